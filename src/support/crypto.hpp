#pragma once
// Encodings and keyed hashes on OpenSSL.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::support::crypto {

using Bytes = std::vector<std::uint8_t>;

std::string base64_encode(std::string_view data);
std::optional<std::string> base64_decode(std::string_view text);
// URL-safe alphabet, no padding (as JWTs use it).
std::string base64url_encode(std::string_view data);
// RFC 4648 base32, upper case with "=" padding.
std::string base32_encode(std::string_view data);
// Case-insensitive; padding and white space allowed; nullopt for any other character.
std::optional<std::string> base32_decode(std::string_view text);

std::string hmac_sha1(std::string_view key, std::string_view message);
std::string hmac_sha256(std::string_view key, std::string_view message);
std::string sha256(std::string_view data);
std::string hex_lower(std::string_view data);

// Comparison whose time does not depend on where the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

// Cryptographically secure random bytes.
std::string random_bytes(std::size_t n);

}  // namespace ostrel::support::crypto
