/*
 * Verifies Ed25519 signatures with OpenSSL and parses the keys, signatures and hashes checked
 * against. base64_decode is strict, and decode_public_key and decode_signature use it after
 * trimming blanks, taking a raw or prefixed key and a raw or base64 signature. signature_valid
 * refuses mismatched sizes before OpenSSL sees them. sha256_of_file and sha256_from_hex both yield
 * the digest as 32 raw bytes.
 */
#include "signature.h"

#include <openssl/evp.h>

#include <memory>

#include <unistd.h>

namespace kanupdate {

namespace {

// Sizes in bytes of a raw Ed25519 public key and signature.
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;
// The DER form of an Ed25519 public key: this fixed prefix, then the key.
const std::string kDerPrefix("\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00", 12);

// The standard base64 alphabet; digit_value is its inverse, giving -1 for any other character.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int digit_value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strips spaces, tabs, CR and LF at both ends; all-blank input gives an empty view, which
// base64_decode then refuses.
std::string_view trimmed(std::string_view s)
{
    const char* blanks = " \t\r\n";
    auto b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos)
        return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

} // namespace

// Each three bytes become four characters, and a short last group is padded with "=": the bytes
// "Ma" give "TWE=".
std::string base64_encode(std::string_view bytes)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text)
{
    // "TWE" fails here while "TWE=" decodes to two bytes.
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int d[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // "=" only closes the last group: "x===" and "xx=y" are refused.
            if (c == '=' && i + 4 == text.size() && k >= 2 && (k == 3 || text[i + 3] == '=')) {
                d[k] = 0;
                ++pad;
                continue;
            }
            d[k] = digit_value(c);
            if (d[k] < 0)
                return std::nullopt;
        }
        // Padding digits count as zero and the bytes they would fill are dropped: one "=" leaves
        // two bytes of the group, two leave one.
        unsigned v = (d[0] << 18) | (d[1] << 12) | (d[2] << 6) | d[3];
        out += static_cast<char>((v >> 16) & 0xff);
        if (pad < 2) out += static_cast<char>((v >> 8) & 0xff);
        if (pad < 1) out += static_cast<char>(v & 0xff);
    }
    return out;
}

// Returns the 32 key bytes whether given bare or after kDerPrefix; any other length or prefix
// gives no key.
std::optional<std::string> decode_public_key(std::string_view base64_text)
{
    auto bytes = base64_decode(trimmed(base64_text));
    if (!bytes)
        return std::nullopt;
    if (bytes->size() == kKeyBytes)
        return bytes;
    if (bytes->size() == kDerPrefix.size() + kKeyBytes && bytes->compare(0, kDerPrefix.size(), kDerPrefix) == 0)
        return bytes->substr(kDerPrefix.size());
    return std::nullopt;
}

std::optional<std::string> decode_signature(std::string_view fetched)
{
    // A body of exactly 64 bytes is taken as the raw signature before any base64 reading;
    // otherwise it must decode to exactly 64 bytes.
    if (fetched.size() == kSignatureBytes)
        return std::string(fetched);
    auto bytes = base64_decode(trimmed(fetched));
    if (bytes && bytes->size() == kSignatureBytes)
        return bytes;
    return std::nullopt;
}

bool signature_valid(std::string_view data, std::string_view signature, std::string_view key)
{
    // Wrong sizes read as an invalid signature rather than an error.
    if (signature.size() != kSignatureBytes || key.size() != kKeyBytes)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key.data()), key.size()),
        EVP_PKEY_free);
    if (!pkey)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, so the digest type is null and EVP_DigestVerify checks the
    // whole message in one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                            data.size()) == 1;
}

// Reads with pread from offset 0 in 64 KiB blocks, so the descriptor's own position is neither
// used nor moved; a read or digest failure gives no value.
std::optional<std::string> sha256_of_file(int fd)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    char buffer[64 * 1024];
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), buffer, static_cast<std::size_t>(n)) != 1)
            return std::nullopt;
        at += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return std::nullopt;
    return std::string(reinterpret_cast<char*>(digest), length);
}

// Needs exactly 64 hex digits of either case after trimming; each pair becomes one byte, so "ab"
// gives 171.
std::optional<std::string> sha256_from_hex(std::string_view text)
{
    text = trimmed(text);
    if (text.size() != 64)
        return std::nullopt;
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

} // namespace kanupdate
