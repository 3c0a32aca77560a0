#pragma once
// Encodings, keyed hashes and JWT signatures on OpenSSL. OpenSSL's headers stay in crypto.cpp.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

struct evp_pkey_st;
struct evp_md_ctx_st;

namespace ostrel::support::crypto {

using Bytes = std::vector<std::uint8_t>;

std::string base64_encode(std::string_view data);
std::optional<std::string> base64_decode(std::string_view text);
// RFC 4648 standard alphabet only ("+" and "/"), "=" padding required, no white space, and the
// unused bits of the last symbol zero. The error names the fault and its byte offset.
Result<std::string> base64_decode_strict(std::string_view text);
// URL-safe alphabet, no padding (as JWTs use it).
std::string base64url_encode(std::string_view data);
// RFC 4648 base32, upper case with "=" padding.
std::string base32_encode(std::string_view data);
// Case-insensitive; padding and white space allowed; nullopt for any other character.
std::optional<std::string> base32_decode(std::string_view text);

std::string hmac_sha1(std::string_view key, std::string_view message);
std::string hmac_sha256(std::string_view key, std::string_view message);
std::string sha256(std::string_view data);
// SHA-256 of what is fed in piece by piece (a file read in parts), as sha256() gives it whole.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view data);
  // The 32 bytes; the hasher is spent.
  std::string finish();

 private:
  evp_md_ctx_st* ctx_;
};
// For upload checksums that stores ask for, not for security.
std::string md5(std::string_view data);
std::string hex_lower(std::string_view data);

// Comparison whose time does not depend on where the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

// A private key read from PEM text (PKCS#8 or the traditional RSA/EC forms).
class PrivateKey {
 public:
  enum class Kind { Rsa, EcP256 };
  Kind kind() const { return kind_; }
  evp_pkey_st* get() const { return key_.get(); }

 private:
  friend Result<PrivateKey> read_private_key_pem(std::string_view pem, Kind kind);
  PrivateKey(std::shared_ptr<evp_pkey_st> key, Kind kind) : key_(std::move(key)), kind_(kind) {}
  std::shared_ptr<evp_pkey_st> key_;
  Kind kind_;
};

// Fails with OpenSSL's reason when the text holds no readable private key (an encrypted one
// included: nothing ever prompts for a pass phrase), or "not an RSA key" / "not a P-256 EC key"
// when the key is of another kind.
Result<PrivateKey> read_private_key_pem(std::string_view pem, PrivateKey::Kind kind);

// RS256 for an RSA key (RSASSA-PKCS1-v1_5 with SHA-256); ES256 for a P-256 key, written as the
// raw 64 bytes R||S that JWTs use, not DER.
Result<std::string> sign_sha256(const PrivateKey& key, std::string_view message);

// Compact JWT: base64url(header) "." base64url(claims) "." base64url(signature over the two).
// The header must name the algorithm that the key's kind signs with.
Result<std::string> sign_jwt(const PrivateKey& key, std::string_view header_json, std::string_view claims_json);

// Cryptographically secure random bytes.
std::string random_bytes(std::size_t n);

}  // namespace ostrel::support::crypto
