// What the updater's tests share: a scratch folder laid out like an
// installation, a signing key of their own, and a server that publishes
// versions and setups.
#pragma once

#include "http_server.h"
#include "update.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kanupdate_test {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class SigningKey {
public:
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;
    // Base64 of the raw public key, as the updater's settings hold it.
    std::string public_base64() const;
    // The 64 raw bytes of the signature of data.
    std::string sign(const std::string& data) const;

private:
    void* key_ = nullptr;
};

void write_text(const std::string& path, const std::string& text, bool executable = false);
// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(const std::string& bytes);
std::string read_text(const std::string& path);
bool exists(const std::string& path);
// Polls until done() or about ten seconds have passed.
bool eventually(const std::function<bool()>& done);

// A shell script that records that it ran by writing marker.
std::string marker_script(const std::string& marker);

// An installation in a scratch folder: "update/" is the updater's folder,
// "registry/" the registry (KAN_REGISTRY_DIR) with `v_info` and `app_path`
// ("host/"), and a server publishing the version file.
class Installation {
public:
    explicit Installation(const std::string& installed_version = "2.5.10");
    ~Installation();

    ScratchDir dir;
    TestHttpServer server;
    SigningKey key;
    std::string folder;     // ".../update/"
    std::string host_dir;   // ".../host/"
    kanupdate::UpdateSettings settings;

    void set_installed(const std::string& v_info);
    // Publishes the setup at /files/<name> and the version file naming it
    // with its SHA-256 and size, signed by the key unless told otherwise.
    void publish(int wersja, int subwersja, int pomoc, const std::string& name, const std::string& setup_body,
                 bool signed_ = true);
    std::string setup_address(const std::string& name) const;
    // The version file as given, with its signature (by the key, or none).
    void put_version_file(const std::string& text, bool signed_ = true);
    // The text of a version file (what publish puts, before signing).
    std::string version_file(int wersja, int subwersja, int pomoc, const std::string& address,
                             const std::string& setup_body) const;
    // The download folders the updater made in its folder.
    std::vector<std::string> private_folders() const;

private:
    std::string saved_registry_dir_;
    bool had_registry_dir_ = false;
};

} // namespace kanupdate_test
