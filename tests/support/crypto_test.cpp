#include "support/crypto.hpp"

#include <gtest/gtest.h>

#include "fakes/test_keys.hpp"

namespace c = ostrel::support::crypto;

TEST(Crypto, Base64RoundTripsAndRfcVectors) {
  struct Case { const char* raw; const char* b64; const char* b32; };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "MY======"},
      {"fo", "Zm8=", "MZXQ===="},
      {"foo", "Zm9v", "MZXW6==="},
      {"foob", "Zm9vYg==", "MZXW6YQ="},
      {"fooba", "Zm9vYmE=", "MZXW6YTB"},
      {"foobar", "Zm9vYmFy", "MZXW6YTBOI======"},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(c::base64_encode(tc.raw), tc.b64) << tc.raw;
    EXPECT_EQ(c::base64_decode(tc.b64), tc.raw) << tc.raw;
    EXPECT_EQ(c::base32_encode(tc.raw), tc.b32) << tc.raw;
    EXPECT_EQ(c::base32_decode(tc.b32), tc.raw) << tc.raw;
  }
  EXPECT_EQ(c::base32_decode("mzxw6ytboi"), "foobar");
  EXPECT_FALSE(c::base32_decode("MZXW1").has_value());
  EXPECT_FALSE(c::base64_decode("Zm9v!").has_value());
  EXPECT_EQ(c::base64url_encode("\xfb\xff"), "-_8");
}

TEST(Crypto, HmacMatchesRfc2202And4231) {
  EXPECT_EQ(c::hex_lower(c::hmac_sha1(std::string(20, '\x0b'), "Hi There")),
            "b617318655057264e28bc0b6fb378c8ef146be00");
  EXPECT_EQ(c::hex_lower(c::hmac_sha256(std::string(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(c::hex_lower(c::sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(c::hex_lower(c::md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

// Fed in parts of any size, the same digest as the whole.
TEST(Crypto, Sha256InPartsIsTheWholesDigest) {
  std::string data;
  for (int i = 0; i < 100000; ++i) data += static_cast<char>(i * 7);
  for (std::size_t part : {1u, 63u, 64u, 65u, 4096u, 100000u}) {
    c::Sha256 hasher;
    for (std::size_t at = 0; at < data.size(); at += part) hasher.update(std::string_view(data).substr(at, part));
    EXPECT_EQ(hasher.finish(), c::sha256(data)) << part;
  }
  EXPECT_EQ(c::Sha256().finish(), c::sha256(""));
}

TEST(Crypto, ConstantTimeEqual) {
  EXPECT_TRUE(c::constant_time_equal("123456", "123456"));
  EXPECT_FALSE(c::constant_time_equal("123456", "123457"));
  EXPECT_FALSE(c::constant_time_equal("123456", "1234567"));
  EXPECT_EQ(c::random_bytes(16).size(), 16u);
}

TEST(Crypto, StrictBase64TakesOnlyCanonicalStandardText) {
  EXPECT_EQ(c::base64_decode_strict(""), std::string());
  EXPECT_EQ(c::base64_decode_strict("Zm9vYg=="), "foob");
  EXPECT_EQ(c::base64_decode_strict("Zm9vYmE="), "fooba");
  EXPECT_EQ(c::base64_decode_strict("+/+/"), "\xfb\xff\xbf");
  struct Bad { const char* text; const char* error; };
  const Bad bad[] = {
      {"Zm9vYg", "Invalid input length 6."},
      {"Zm9vYg=", "Invalid input length 7."},
      {"Zm9v YmFy", "Invalid input length 9."},
      {"Zm9-", "Invalid symbol 45, offset 3."},    // URL alphabet
      {"Zm9_", "Invalid symbol 95, offset 3."},
      {"Zm9\nYmE=", "Invalid symbol 10, offset 3."},  // no line breaks
      {"Z=9v", "Invalid padding, offset 1."},
      {"Zm9vY===", "Invalid padding, offset 5."},
      {"Zh==", "Invalid last symbol 104, offset 1."},  // stray bits
      {"Zm9=", "Invalid last symbol 57, offset 2."},
  };
  for (const auto& b : bad) {
    auto r = c::base64_decode_strict(b.text);
    ASSERT_FALSE(r.has_value()) << b.text;
    EXPECT_EQ(r.error(), b.error) << b.text;
  }
}

TEST(Crypto, Rs256JwtVerifiesWithThePublicKey) {
  const auto& key = ostrel::fakes::rsa_test_key();
  auto pk = c::read_private_key_pem(key.private_pem, c::PrivateKey::Kind::Rsa);
  ASSERT_TRUE(pk.has_value()) << pk.error();
  auto jwt = c::sign_jwt(*pk, R"({"typ":"JWT","alg":"RS256"})", R"({"a":1})");
  ASSERT_TRUE(jwt.has_value()) << jwt.error();
  const auto first = jwt->find('.');
  const auto second = jwt->find('.', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(jwt->substr(0, first), c::base64url_encode(R"({"typ":"JWT","alg":"RS256"})"));
  EXPECT_EQ(jwt->substr(first + 1, second - first - 1), c::base64url_encode(R"({"a":1})"));
  auto sig = c::base64_decode(jwt->substr(second + 1));
  ASSERT_TRUE(sig.has_value());
  EXPECT_EQ(sig->size(), 256u);
  EXPECT_TRUE(ostrel::fakes::verify_rs256(key.public_pem, jwt->substr(0, second), *sig));
  EXPECT_FALSE(ostrel::fakes::verify_rs256(ostrel::fakes::other_rsa_test_key().public_pem, jwt->substr(0, second), *sig));
}

TEST(Crypto, Es256SignatureIsRawRAndS) {
  const auto& key = ostrel::fakes::ec_test_key();
  auto pk = c::read_private_key_pem(key.private_pem, c::PrivateKey::Kind::EcP256);
  ASSERT_TRUE(pk.has_value()) << pk.error();
  for (int i = 0; i < 8; ++i) {  // short R or S values must still come out 32 bytes each
    const std::string msg = "message " + std::to_string(i);
    auto sig = c::sign_sha256(*pk, msg);
    ASSERT_TRUE(sig.has_value()) << sig.error();
    ASSERT_EQ(sig->size(), 64u);
    EXPECT_TRUE(ostrel::fakes::verify_es256(key.public_pem, msg, *sig));
  }
}

TEST(Crypto, PrivateKeysThatCannotServeAreRefused) {
  using Kind = c::PrivateKey::Kind;
  struct Case { std::string pem; Kind kind; std::string error_part; };
  const Case cases[] = {
      {"not a key", Kind::Rsa, ""},
      {"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", Kind::Rsa, ""},
      {ostrel::fakes::ec_test_key().private_pem, Kind::Rsa, "not an RSA key"},
      {ostrel::fakes::rsa_test_key().private_pem, Kind::EcP256, "not a P-256 EC key"},
      {ostrel::fakes::encrypted_rsa_pem(), Kind::Rsa, ""},  // no prompt for a pass phrase
      {ostrel::fakes::rsa_test_key().public_pem, Kind::Rsa, ""},
  };
  for (const auto& tc : cases) {
    auto r = c::read_private_key_pem(tc.pem, tc.kind);
    ASSERT_FALSE(r.has_value()) << tc.pem;
    EXPECT_FALSE(r.error().empty());
    if (!tc.error_part.empty()) { EXPECT_EQ(r.error(), tc.error_part); }
  }
}
