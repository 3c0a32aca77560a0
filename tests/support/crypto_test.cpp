#include "support/crypto.hpp"

#include <gtest/gtest.h>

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
}

TEST(Crypto, ConstantTimeEqual) {
  EXPECT_TRUE(c::constant_time_equal("123456", "123456"));
  EXPECT_FALSE(c::constant_time_equal("123456", "123457"));
  EXPECT_FALSE(c::constant_time_equal("123456", "1234567"));
  EXPECT_EQ(c::random_bytes(16).size(), 16u);
}
