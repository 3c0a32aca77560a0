// The Google Play access token: a service-account JWT exchanged at the key's token endpoint
// (OAuth 2.0 JWT bearer grant).
#include <array>
#include <nlohmann/json.hpp>

#include "records/record_reader.hpp"
#include "store_publish/store_publish.hpp"
#include "support/crypto.hpp"
#include "support/http.hpp"

namespace ostrel::store_publish {
namespace {

namespace rd = records_detail;
namespace http = support::http;
using support::json::Value;

const std::array<rd::FieldSpec<ServiceAccount>, 3> kAccountFields = {{
    {"client_email", rd::WhenMissing::Required,
     [](const Value& v, ServiceAccount& o) { return rd::read_string(v, o.client_email); }},
    {"private_key", rd::WhenMissing::Required,
     [](const Value& v, ServiceAccount& o) { return rd::read_string(v, o.private_key); }},
    {"token_uri", rd::WhenMissing::Required,
     [](const Value& v, ServiceAccount& o) { return rd::read_string(v, o.token_uri); }},
}};

struct TokenResponse {
  std::string access_token;
};

const std::array<rd::FieldSpec<TokenResponse>, 1> kTokenFields = {{
    {"access_token", rd::WhenMissing::Required,
     [](const Value& v, TokenResponse& o) { return rd::read_string(v, o.access_token); }},
}};

// The sign-in token is a bearer secret: it may only travel encrypted, or stay on this machine.
bool safe_token_uri(std::string_view uri) {
  const std::string scheme = http::url_scheme(uri);
  const std::string host = http::url_host(uri);
  if (host.empty()) return false;
  return scheme == "https" || (scheme == "http" && http::is_loopback_host(host));
}

// The JSON reader quotes the text it read last; of a key or a token answer that can be the
// secret itself, so that part is left out.
std::string without_quoted_input(std::string message) {
  const auto at = message.find("; last read: '");
  if (at == std::string::npos) return message;
  auto end = message.rfind(" at line ");
  if (end == std::string::npos || end < at) end = message.size();
  message.erase(at, end - at);
  return message;
}

constexpr std::string_view kHeader = R"({"typ":"JWT","alg":"RS256"})";
constexpr std::string_view kGrantType = "urn:ietf:params:oauth:grant-type:jwt-bearer";

}  // namespace

Result<ServiceAccount> parse_service_account(std::string_view json_text) {
  auto doc = support::json::parse(json_text);
  if (!doc) return fail("Invalid service account JSON: " + without_quoted_input(doc.error()));
  auto account = rd::read_record<ServiceAccount>(*doc, "struct ServiceAccount", kAccountFields);
  if (!account) return fail("Invalid service account JSON: " + account.error());
  if (!safe_token_uri(account->token_uri)) {
    return fail("Invalid service account JSON: token_uri must be an https URL "
                "(plain http only to a loopback address)");
  }
  return account;
}

Result<std::string> google_sign_in_token(const ServiceAccount& account, support::SysTime now) {
  const long long iat = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  Value claims = Value::object();  // written in byte order: aud, exp, iat, iss, scope
  claims["aud"] = account.token_uri;
  claims["exp"] = iat + kSignInLifetime;
  claims["iat"] = iat;
  claims["iss"] = account.client_email;
  claims["scope"] = kAndroidPublisherScope;

  auto key = support::crypto::read_private_key_pem(account.private_key, support::crypto::PrivateKey::Kind::Rsa);
  if (!key) return fail("Invalid private key in service account: " + key.error());
  auto jwt = support::crypto::sign_jwt(*key, kHeader, support::json::write_compact(claims));
  if (!jwt) return fail("Failed to sign JWT: " + jwt.error());
  return jwt;
}

Result<std::string> get_google_access_token(const ServiceAccount& account, const support::Clock& clock) {
  // A key built in code skips parse_service_account: check the address here as well.
  if (!safe_token_uri(account.token_uri)) {
    return fail("Token request failed: token_uri must be an https URL (plain http only to a loopback address)");
  }
  auto jwt = google_sign_in_token(account, clock.now());
  if (!jwt) return fail(jwt.error());

  http::Request req;
  req.method = "POST";
  req.url = account.token_uri;
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  req.body = "grant_type=" + http::form_encode(kGrantType) + "&assertion=" + http::form_encode(*jwt);
  req.timeout = kRequestTimeout;
  req.carries_secret = true;
  auto res = http::send(req);
  if (!res) return fail("Token request failed: " + res.error().message);
  if (res->status < 200 || res->status > 299) return fail("Google OAuth2 token error: " + res->body);

  auto doc = support::json::parse(res->body);
  if (!doc) return fail("Failed to parse token response: " + without_quoted_input(doc.error()));
  auto token = rd::read_record<TokenResponse>(*doc, "struct TokenResponse", kTokenFields);
  if (!token) return fail("Failed to parse token response: " + token.error());
  return std::move(token->access_token);
}

}  // namespace ostrel::store_publish
