// Authenticity of what the update server publishes: a detached Ed25519
// signature of the version file, checked against the updater's public key,
// and the SHA-256 of the setup program that the signed file names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kanupdate {

// The key's base64 text: either the 32 bytes of the raw key, or the one
// line between the "PUBLIC KEY" lines of a PEM file (the DER form). The raw
// key's 32 bytes, or none when the text is not such a key.
std::optional<std::string> decode_public_key(std::string_view base64_text);

// The signature as fetched: its 64 raw bytes, or their base64 text (blanks
// and line ends around it allowed). None when it is neither.
std::optional<std::string> decode_signature(std::string_view fetched);

// True only when signature (64 bytes) is key's (32 bytes) signature of data.
bool signature_valid(std::string_view data, std::string_view signature, std::string_view key);

// The SHA-256 of everything the open file holds (read from its start, the
// file's offset left alone): 32 raw bytes, or none when it cannot be read.
std::optional<std::string> sha256_of_file(int fd);
// The 32 bytes that 64 hexadecimal digits (either case) stand for, or none.
std::optional<std::string> sha256_from_hex(std::string_view text);

// Base64 without line breaks; decoding refuses anything else.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

} // namespace kanupdate
