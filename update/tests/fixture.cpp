/*
 * Helpers the updater's tests share. ScratchDir is a temporary folder that is removed with
 * everything in it when the object is destroyed. SigningKey is an Ed25519 key pair made fresh for
 * each object. Installation ties these together: it points KAN_REGISTRY_DIR at a registry folder
 * inside its scratch folder, writes the installed version and the host path there, and fills
 * UpdateSettings with the server address, the key's public half, a host program name and a lock of
 * its own. publish serves a setup together with a signed version file giving its SHA-256 and size.
 * The destructor puts KAN_REGISTRY_DIR back as it was.
 */
#include "fixture.h"

#include "signature.h"
#include "winport/registry.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kanupdate_test {

ScratchDir::ScratchDir()
{
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used when it is set and not empty. mkdtemp replaces the six X's in place, which is
    // why it is given the string's own writable buffer.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kanupdate-XXXXXX";
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp");
    path_ = templ;
}

ScratchDir::~ScratchDir()
{
    // FTW_DEPTH visits a folder's contents before the folder itself, so remove() meets each folder
    // empty. FTW_PHYS removes links themselves instead of following them out of the scratch
    // folder. 16 is the most descriptors nftw keeps open at once.
    nftw(path_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

SigningKey::SigningKey()
{
    // A new key is made for each object, so tests never share a key, and a stranger's key is one
    // construction away.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key) != 1)
        throw std::runtime_error("Ed25519 key generation");
    EVP_PKEY_CTX_free(ctx);
    key_ = key;
}

SigningKey::~SigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string SigningKey::public_base64() const
{
    // An Ed25519 public key is 32 raw bytes; len comes back as the number of bytes written.
    unsigned char raw[32];
    size_t len = sizeof raw;
    EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), raw, &len);
    return kanupdate::base64_encode(std::string(reinterpret_cast<char*>(raw), len));
}

std::string SigningKey::sign(const std::string& data) const
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 signs the whole message, so no digest is named in the init call, and a signature is
    // 64 bytes.
    unsigned char sig[64];
    size_t len = sizeof sig;
    if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_)) != 1 ||
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        throw std::runtime_error("Ed25519 signing");
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(sig), len);
}

void write_text(const std::string& path, const std::string& text, bool executable)
{
    // The temporary stream is flushed and closed at the end of this statement, before chmod runs.
    std::ofstream(path, std::ios::binary) << text;
    if (executable)
        chmod(path.c_str(), 0755);
}

std::string sha256_hex(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string out;
    char two[3];
    // Each byte becomes two lower-case hex digits; for example 0x0a gives "0a". The buffer of 3
    // leaves room for the terminator snprintf writes.
    for (unsigned char c : digest) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened gives an empty string rather than an error.
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool eventually(const std::function<bool()>& done)
{
    // The check runs up to 200 times, 50 ms apart, which is about ten seconds, with one last look
    // after the final sleep.
    for (int i = 0; i < 200; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

std::string marker_script(const std::string& marker)
{
    // Each run appends one line "ran", so a file holding exactly "ran\n" shows exactly one run.
    return "#!/bin/sh\necho ran >> '" + marker + "'\n";
}

Installation::Installation(const std::string& installed_version)
{
    // Whether the variable was set, and to what, is remembered so the destructor can restore it or
    // unset it.
    if (const char* d = std::getenv("KAN_REGISTRY_DIR")) {
        had_registry_dir_ = true;
        saved_registry_dir_ = d;
    }
    folder = dir / "update/";
    host_dir = dir / "host/";
    mkdir(folder.c_str(), 0755);
    mkdir(host_dir.c_str(), 0755);
    mkdir((dir / "registry").c_str(), 0755);
    // From here on, registry writes land in this installation's own registry folder. The variable
    // belongs to the whole process, so a later Installation redirects it again.
    setenv("KAN_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    winport::registry_write_string(winport::RegistryHive::local_machine, "SOFTWARE\\VELISTRA\\Kantemor", "app_path",
                                   host_dir);
    set_installed(installed_version);
    settings.folder = folder;
    settings.server = server.base();
    settings.public_key = key.public_base64();
    // A name of this installation's own: its stand-in host, never a host
    // program that other tests (other installations among them) run
    // meanwhile.
    static int made = 0;
    // For example, the first installation made in process 4242 names its host "acad4242-1.exe".
    settings.host_program = "acad" + std::to_string(getpid()) + "-" + std::to_string(++made) + ".exe";
    // Tests run side by side: each installation has its own lock.
    settings.lock_file = dir / "update.lock";
}

Installation::~Installation()
{
    if (had_registry_dir_)
        setenv("KAN_REGISTRY_DIR", saved_registry_dir_.c_str(), 1);
    else
        unsetenv("KAN_REGISTRY_DIR");
}

void Installation::set_installed(const std::string& v_info)
{
    winport::registry_write_string(winport::RegistryHive::local_machine, "SOFTWARE\\VELISTRA\\Kantemor", "v_info",
                                   v_info);
}

std::string Installation::setup_address(const std::string& name) const { return server.base() + "/files/" + name; }

// Publishing unsigned removes the .sig document, so a signature left from an earlier publish
// cannot vouch for the new text.
void Installation::put_version_file(const std::string& text, bool signed_)
{
    Document d;
    d.body = text;
    server.put(kanupdate::kVersionFilePath, d);
    if (signed_) {
        Document sig;
        sig.body = key.sign(text);
        server.put(std::string(kanupdate::kVersionFilePath) + ".sig", sig);
    } else {
        server.remove(std::string(kanupdate::kVersionFilePath) + ".sig");
    }
}

std::string Installation::version_file(int wersja, int subwersja, int pomoc, const std::string& address,
                                       const std::string& setup_body) const
{
    // Lines end in CRLF. The hash and size are those of the setup body; a 2000-byte body gives
    // rozmiar=2000.
    return "[kantemor]\r\nwersja=" + std::to_string(wersja) + "\r\nsubwersja=" + std::to_string(subwersja) +
           "\r\npomoc=" + std::to_string(pomoc) + "\r\nsetup=" + address + "\r\nsha256=" + sha256_hex(setup_body) +
           "\r\nrozmiar=" + std::to_string(setup_body.size()) + "\r\n";
}

void Installation::publish(int wersja, int subwersja, int pomoc, const std::string& name,
                           const std::string& setup_body, bool signed_)
{
    // Both the version file and the setup are in place before any request the test makes
    // afterwards.
    put_version_file(version_file(wersja, subwersja, pomoc, setup_address(name), setup_body), signed_);
    Document setup;
    setup.body = setup_body;
    server.put("/files/" + name, setup);
}

std::vector<std::string> Installation::private_folders() const
{
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        // rfind starting at position 0 matches only the prefix.
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind("kantemor-update-", 0) == 0)
                out.push_back(folder + e->d_name + "/");
        closedir(d);
    }
    return out;
}

} // namespace kanupdate_test
