#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/test_keys.hpp"
#include "test_support.hpp"

namespace ostrel::store_publish::testing {
namespace {

namespace crypto = support::crypto;

struct Parts {
  std::string header, claims, signing_input, signature;
};

Parts split_jwt(const std::string& jwt) {
  const auto a = jwt.find('.');
  const auto b = jwt.find('.', a + 1);
  return {crypto::base64_decode(jwt.substr(0, a)).value_or(""), crypto::base64_decode(jwt.substr(a + 1, b - a - 1)).value_or(""),
          jwt.substr(0, b), crypto::base64_decode(jwt.substr(b + 1)).value_or("")};
}

TEST(AppStoreJwt, Es256HeaderClaimsAndRawSignature) {
  auto jwt = make_app_store_jwt("69a6de70-03db-47e3-e053-5b8c7c11a4d1", "2X9R4HXF34", fakes::ec_test_key().private_pem,
                                support::SysTime(std::chrono::seconds(kNow)));
  ASSERT_TRUE(jwt.has_value()) << jwt.error();
  const Parts p = split_jwt(*jwt);
  EXPECT_EQ(p.header, R"({"alg":"ES256","typ":"JWT","kid":"2X9R4HXF34"})");
  EXPECT_EQ(p.claims, R"({"iss":"69a6de70-03db-47e3-e053-5b8c7c11a4d1","iat":1800000000,"exp":1800001200,)"
                      R"("aud":"appstoreconnect-v1"})");
  ASSERT_EQ(p.signature.size(), 64u);
  EXPECT_TRUE(fakes::verify_es256(fakes::ec_test_key().public_pem, p.signing_input, p.signature));
}

TEST(AppStoreJwt, UnusableCredentialsAreRefused) {
  const support::SysTime now{std::chrono::seconds(kNow)};
  const std::string pem = fakes::ec_test_key().private_pem;
  struct Case { std::string issuer, key_id, pem, error; };
  const Case cases[] = {
      {"", "KEY", pem, "Invalid Apple credentials: the issuer ID is empty"},
      {"ISS", "  ", pem, "Invalid Apple credentials: the key ID is empty"},
      {"ISS", "KEY", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", "Invalid Apple P8 key: "},
      {"ISS", "KEY", fakes::rsa_test_key().private_pem, "Invalid Apple P8 key: not a P-256 EC key"},
  };
  for (const auto& tc : cases) {
    auto r = make_app_store_jwt(tc.issuer, tc.key_id, tc.pem, now);
    ASSERT_FALSE(r.has_value()) << tc.error;
    EXPECT_TRUE(r.error().starts_with(tc.error)) << r.error();
  }
}

TEST(AppStoreJwt, TheRunTokenIsRenewedBeforeItsLastMinute) {
  support::FakeClock clock{support::SysTime(std::chrono::seconds(kNow))};
  AppStoreToken token("ISS", "KEY", fakes::ec_test_key().private_pem, clock);
  auto first = token.get();
  ASSERT_TRUE(first.has_value()) << first.error();
  clock.advance(std::chrono::seconds(1140));  // exactly 60 s left: still good
  EXPECT_EQ(token.get(), first);
  clock.advance(std::chrono::seconds(1));  // 59 s left: a new one
  auto second = token.get();
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, *first);
  EXPECT_NE(split_jwt(*second).claims.find("\"iat\":1800001141"), std::string::npos);
  EXPECT_EQ(token.get(), second);

  AppStoreToken bad("ISS", "KEY", "nope", clock);
  EXPECT_TRUE(bad.get().error().starts_with("Invalid Apple P8 key: "));
}

TEST(JsonApiHelpers, FindByLocaleAndIds) {
  const auto data = support::json::parse(R"([
    "not an object",
    {"id":"a","attributes":"not an object"},
    {"id":"b","attributes":{"locale":"EN-US"}},
    {"id":7,"attributes":{"locale":"en-US"}},
    {"id":"d","attributes":{"locale":"en-US"}}
  ])").value();
  const auto* hit = find_by_locale(&data, "en-US");
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(json_id(hit), std::nullopt);  // the first match, whose id is a number
  EXPECT_EQ(json_id(find_by_locale(&data, "EN-US")), "b");
  EXPECT_EQ(find_by_locale(&data, "de-DE"), nullptr);
  EXPECT_EQ(find_by_locale(nullptr, "en-US"), nullptr);
  const auto object = support::json::parse(R"({"attributes":{"locale":"en-US"}})").value();
  EXPECT_EQ(find_by_locale(&object, "en-US"), nullptr);
  EXPECT_EQ(json_id(nullptr), std::nullopt);
  EXPECT_EQ(json_id(&data), std::nullopt);

  const std::string noted = append_locked_note("Published to App Store: EN");
  EXPECT_EQ(noted.size(), std::string_view("Published to App Store: EN").size() + 92);
  EXPECT_TRUE(noted.ends_with(". Note: App name & subtitle were not updated \xE2\x80\x94 these can only be changed on a new version."));
}

}  // namespace
}  // namespace ostrel::store_publish::testing
