#pragma once
// Signing keys made at test time (never committed), one of each kind per process, with the
// verification that the token fakes apply to what the program signs.
#include <string>
#include <string_view>

namespace ostrel::fakes {

struct TestKey {
  std::string private_pem;  // PKCS#8 "BEGIN PRIVATE KEY", as Google's and Apple's key files hold
  std::string public_pem;
};

// RSA 2048.
const TestKey& rsa_test_key();
// Another RSA key, for "signed with the wrong key" cases.
const TestKey& other_rsa_test_key();
// EC P-256.
const TestKey& ec_test_key();
// The RSA key's PKCS#8 PEM encrypted with a pass phrase.
std::string encrypted_rsa_pem();

// RSASSA-PKCS1-v1_5 with SHA-256 over message.
bool verify_rs256(std::string_view public_pem, std::string_view message, std::string_view signature);
// ECDSA P-256 with SHA-256; signature is the raw 64-byte R||S form.
bool verify_es256(std::string_view public_pem, std::string_view message, std::string_view signature);

}  // namespace ostrel::fakes
