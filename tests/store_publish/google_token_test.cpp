#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/test_keys.hpp"
#include "test_support.hpp"

namespace ostrel::store_publish::testing {
namespace {

namespace crypto = support::crypto;

ServiceAccount account_for(const fakes::FakeGoogleOAuth& oauth,
                           const std::string& pem = fakes::rsa_test_key().private_pem) {
  return ServiceAccount{fakes::kTestServiceEmail, pem, oauth.token_uri()};
}

TEST(ServiceAccountKey, ReadsTheThreeFieldsAndRefusesTheRest) {
  auto ok = parse_service_account(
      R"({"type":"service_account","client_email":"a@b.c","private_key":"PEM","token_uri":"https://oauth2.googleapis.com/token","x":1})");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->client_email, "a@b.c");
  EXPECT_EQ(ok->private_key, "PEM");
  EXPECT_EQ(ok->token_uri, "https://oauth2.googleapis.com/token");
  EXPECT_TRUE(parse_service_account(R"(["a@b.c","PEM","https://o.example/token"])").has_value());
  EXPECT_TRUE(parse_service_account(R"({"client_email":"a","private_key":"k","token_uri":"http://127.0.0.1:9/t"})"));

  const std::pair<const char*, const char*> bad[] = {
      {R"({"client_email":"a","private_key":"k"})", "missing field `token_uri`"},
      {R"({"client_email":"a","private_key":null,"token_uri":"https://o/t"})", "invalid type: null, expected a string"},
      {"5", "invalid type: integer `5`, expected struct ServiceAccount"},
      {R"(["a","k"])", "invalid length 2, expected struct ServiceAccount with 3 elements"},
      {R"({"client_email":"a","client_email":"b","private_key":"k","token_uri":"https://o/t"})",
       "duplicate field `client_email`"},
      {"not json", " at line 1 column "},
      {R"({"client_email":"a","private_key":"k","token_uri":"http://oauth.example.com/token"})",
       "token_uri must be an https URL (plain http only to a loopback address)"},
      {R"({"client_email":"a","private_key":"k","token_uri":"ftp://127.0.0.1/token"})", "token_uri must be an https URL"},
      {R"({"client_email":"a","private_key":"k","token_uri":"/token"})", "token_uri must be an https URL"},
  };
  for (const auto& [text, part] : bad) {
    auto r = parse_service_account(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_TRUE(r.error().starts_with("Invalid service account JSON: ")) << r.error();
    EXPECT_NE(r.error().find(part), std::string::npos) << r.error();
  }
}

TEST(GoogleSignInToken, HeaderBytesClaimOrderLifetimeAndSignature) {
  const ServiceAccount account{"svc@example.iam.gserviceaccount.com", fakes::rsa_test_key().private_pem,
                               "https://oauth2.googleapis.com/token"};
  auto jwt = google_sign_in_token(account, support::SysTime(std::chrono::seconds(kNow)));
  ASSERT_TRUE(jwt.has_value()) << jwt.error();
  const auto a = jwt->find('.');
  const auto b = jwt->find('.', a + 1);
  EXPECT_EQ(crypto::base64_decode(jwt->substr(0, a)), R"({"typ":"JWT","alg":"RS256"})");
  EXPECT_EQ(crypto::base64_decode(jwt->substr(a + 1, b - a - 1)),
            R"({"aud":"https://oauth2.googleapis.com/token","exp":1800003600,"iat":1800000000,)"
            R"("iss":"svc@example.iam.gserviceaccount.com","scope":"https://www.googleapis.com/auth/androidpublisher"})");
  EXPECT_EQ(jwt->find('='), std::string::npos);
  auto sig = crypto::base64_decode(jwt->substr(b + 1));
  ASSERT_TRUE(sig.has_value());
  EXPECT_TRUE(fakes::verify_rs256(fakes::rsa_test_key().public_pem, jwt->substr(0, b), *sig));
}

TEST(GoogleSignInToken, UnusableKeysFailBeforeAnyRequest) {
  fakes::FakeGoogleOAuth oauth;
  const std::pair<std::string, std::string> cases[] = {
      {"not a key", "Invalid private key in service account: "},
      {fakes::ec_test_key().private_pem, "Invalid private key in service account: not an RSA key"},
      {fakes::encrypted_rsa_pem(), "Invalid private key in service account: "},
  };
  for (const auto& [pem, error] : cases) {
    auto r = get_google_access_token(account_for(oauth, pem));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with(error)) << r.error();
    EXPECT_GT(r.error().size(), std::string_view("Invalid private key in service account: ").size());
  }
  EXPECT_EQ(oauth.requests(), 0u);
}

TEST(GoogleAccessToken, ExchangesAVerifiedAssertionForTheToken) {
  fakes::FakeGoogleOAuth oauth;
  oauth.set_now(kNow);
  support::FakeClock clock{support::SysTime(std::chrono::seconds(kNow))};
  auto token = get_google_access_token(account_for(oauth), clock);
  ASSERT_TRUE(token.has_value()) << token.error();
  EXPECT_EQ(*token, fakes::kTestAccessToken);
  EXPECT_TRUE(oauth.rejections().empty());
  const auto requests = oauth.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=" +
                          oauth.assertions().at(0));
}

TEST(GoogleAccessToken, EndpointRefusalsAndBadAnswers) {
  support::FakeClock clock{support::SysTime(std::chrono::seconds(kNow))};
  struct Case { const char* what; std::optional<fakes::Reply> reply; std::string error; };
  fakes::Reply refused;
  refused.status = 400;
  refused.body = R"({"error":"invalid_grant","error_description":"Invalid JWT Signature."})";
  fakes::Reply no_token;
  no_token.body = R"({"token_type":"Bearer","expires_in":3599})";
  fakes::Reply extra;
  extra.body = R"({"access_token":"tok","expires_in":3599,"id_token":"x"})";
  fakes::Reply html;
  html.body = "<html>";
  html.content_type = "text/html";
  fakes::Reply dropped;
  dropped.drop = true;
  const Case cases[] = {
      {"400", refused, "Google OAuth2 token error: " + refused.body},
      {"no access_token", no_token, "Failed to parse token response: missing field `access_token`"},
      {"not JSON", html, "Failed to parse token response: "},
      {"dropped", dropped, "Token request failed: "},
  };
  for (const auto& tc : cases) {
    fakes::FakeGoogleOAuth oauth;
    oauth.set_reply(tc.reply);
    auto r = get_google_access_token(account_for(oauth), clock);
    ASSERT_FALSE(r.has_value()) << tc.what;
    EXPECT_TRUE(r.error().starts_with(tc.error)) << tc.what << ": " << r.error();
  }
  fakes::FakeGoogleOAuth oauth;
  oauth.set_reply(extra);
  EXPECT_EQ(get_google_access_token(account_for(oauth), clock), "tok");

  ServiceAccount nobody{"a", fakes::rsa_test_key().private_pem, "http://127.0.0.1:" + std::to_string(fakes::closed_port()) + "/token"};
  auto r = get_google_access_token(nobody, clock);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("Token request failed: ")) << r.error();
}

TEST(GoogleAccessToken, TheFakeTellsBadAssertionsApart) {
  // The program's own assertion passes only with the right key, audience and time: the fake is
  // what the publishing tests lean on, so it must refuse what the real endpoint would.
  fakes::FakeGoogleOAuth oauth;
  oauth.set_now(kNow);
  support::FakeClock clock{support::SysTime(std::chrono::seconds(kNow))};
  EXPECT_FALSE(get_google_access_token(account_for(oauth, fakes::other_rsa_test_key().private_pem), clock));
  support::FakeClock late{support::SysTime(std::chrono::seconds(kNow - 3600))};
  EXPECT_FALSE(get_google_access_token(account_for(oauth), late));
  ServiceAccount other_issuer = account_for(oauth);
  other_issuer.client_email = "someone@else";
  EXPECT_FALSE(get_google_access_token(other_issuer, clock));
  EXPECT_EQ(oauth.rejections(), (std::vector<std::string>{"bad signature", "token not valid now", "iss is not the service account"}));
}

TEST(GoogleAccessToken, PlainHttpTokenUriElsewhereIsNeverContacted) {
  ServiceAccount account{"a", fakes::rsa_test_key().private_pem, "http://oauth.example.com/token"};
  auto r = get_google_access_token(account);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Token request failed: token_uri must be an https URL (plain http only to a loopback address)");
}

}  // namespace
}  // namespace ostrel::store_publish::testing
