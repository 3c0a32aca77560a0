/*
 * Fakes Google's OAuth token endpoint for a service account. A single POST /token handler unpacks
 * a form holding grant_type then assertion, records the assertion, and checks the RS256 JWT byte
 * for byte against the public key given at construction. It answers with a bearer access token, or
 * with a 400 invalid_grant carrying the reason. service_account_json builds a key file whose
 * token_uri points at this server, so a client reading it posts here. A configured reply overrides
 * every check, and the setters and recorders share one State under one mutex.
 */
#include "fakes/fake_google_oauth.hpp"

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>

#include "fakes/test_keys.hpp"
#include "support/crypto.hpp"
#include "support/http.hpp"

namespace ostrel::fakes {

// When reply is set, it answers every token request before anything is checked or recorded.
struct FakeGoogleOAuth::State {
  std::mutex mu;
  std::string public_pem;
  std::string token_uri;
  // Unset means system time.
  std::optional<std::int64_t> now;
  std::string access_token = kTestAccessToken;
  std::optional<Reply> reply;
  std::vector<std::string> assertions;
  std::vector<std::string> rejections;
};

namespace {

using Ordered = nlohmann::ordered_json;
namespace crypto = support::crypto;

// Keeps empty pieces: a&&b gives a, an empty piece and b, and an empty string gives one empty
// piece.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

// Accepts only the URL-safe alphabet, so padding, + and / fail; an empty string passes.
bool is_base64url(const std::string& s) {
  for (char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Empty when the assertion is good, else the reason.
std::string check_assertion(const std::string& jwt, const FakeGoogleOAuth::State& st, std::int64_t now) {
  const auto parts = split(jwt, '.');
  if (parts.size() != 3) return "not three parts";
  for (const auto& p : parts) {
    if (!is_base64url(p)) return "a part is not unpadded base64url";
  }
  // The header is compared as encoded bytes, so its keys must come in this order with no spaces.
  if (parts[0] != crypto::base64url_encode(R"({"typ":"JWT","alg":"RS256"})")) return "header bytes differ";
  const auto claims_text = crypto::base64_decode(parts[1]);
  if (!claims_text) return "claims not decodable";
  Ordered claims;
  try {
    claims = Ordered::parse(*claims_text);
  } catch (const std::exception&) {
    return "claims not JSON";
  }
  if (!claims.is_object()) return "claims not an object";
  std::vector<std::string> keys;
  for (auto it = claims.begin(); it != claims.end(); ++it) keys.push_back(it.key());
  // ordered_json keeps the key order as sent, which must be exactly this alphabetical list.
  if (keys != std::vector<std::string>{"aud", "exp", "iat", "iss", "scope"}) return "claims keys or order differ";
  // Re-serialising must reproduce the decoded text, so any whitespace or differing escape is
  // refused.
  if (claims.dump() != *claims_text) return "claims not compact JSON";
  if (claims["aud"] != st.token_uri) return "aud is not the token endpoint";
  if (claims["iss"] != kTestServiceEmail) return "iss is not the service account";
  if (claims["scope"] != "https://www.googleapis.com/auth/androidpublisher") return "wrong scope";
  if (!claims["iat"].is_number_integer() || !claims["exp"].is_number_integer()) return "iat or exp not integers";
  const auto iat = claims["iat"].get<std::int64_t>();
  const auto exp = claims["exp"].get<std::int64_t>();
  // The lifetime must be exactly 3600 seconds, and iat may run at most 60 seconds ahead of now.
  if (exp - iat != 3600) return "lifetime is not one hour";
  if (iat > now + 60 || exp <= now) return "token not valid now";
  const auto sig = crypto::base64_decode(parts[2]);
  if (!sig || !verify_rs256(st.public_pem, parts[0] + "." + parts[1], *sig)) return "bad signature";
  return {};
}

Reply json_reply(int status, const nlohmann::json& body) {
  Reply r;
  r.status = status;
  r.body = body.dump();
  return r;
}

}  // namespace

FakeGoogleOAuth::FakeGoogleOAuth() : FakeGoogleOAuth(rsa_test_key().public_pem) {}

FakeGoogleOAuth::FakeGoogleOAuth(std::string public_pem)
    : server_(std::make_unique<HttpServer>()), state_(std::make_shared<State>()) {
  state_->public_pem = std::move(public_pem);
  state_->token_uri = server_->base_url() + "/token";
  server_->on("POST", "/token", [st = state_](const RecordedRequest& req) {
    std::lock_guard lock(st->mu);
    // An override answers before the form is read, so no assertion is recorded or rejected.
    if (st->reply) return *st->reply;
    const auto reject = [&](const std::string& why) {
      st->rejections.push_back(why);
      return json_reply(400, {{"error", "invalid_grant"}, {"error_description", why}});
    };
    if (req.header("content-type") != "application/x-www-form-urlencoded") return reject("not a form");
    const auto fields = split(req.body, '&');
    // The grant type value must appear form-encoded, and as the first field.
    const std::string grant = "grant_type=" + support::http::form_encode("urn:ietf:params:oauth:grant-type:jwt-bearer");
    if (fields.size() != 2 || fields[0] != grant || !fields[1].starts_with("assertion=")) {
      return reject("form is not grant_type then assertion");
    }
    // Skips the ten characters of assertion= before percent-decoding.
    const std::string jwt = support::http::percent_decode(fields[1].substr(10));
    // Stored before checking, so refused assertions are kept too.
    st->assertions.push_back(jwt);
    const std::int64_t now = st->now.value_or(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    if (auto why = check_assertion(jwt, *st, now); !why.empty()) return reject(why);
    // expires_in is 3599 even though the assertion lifetime is 3600.
    return json_reply(200, {{"access_token", st->access_token}, {"expires_in", 3599}, {"token_type", "Bearer"}});
  });
}

FakeGoogleOAuth::~FakeGoogleOAuth() = default;

std::string FakeGoogleOAuth::token_uri() const { return state_->token_uri; }
HttpServer& FakeGoogleOAuth::server() { return *server_; }

void FakeGoogleOAuth::set_now(std::int64_t unix_seconds) {
  std::lock_guard lock(state_->mu);
  state_->now = unix_seconds;
}

void FakeGoogleOAuth::set_access_token(std::string token) {
  std::lock_guard lock(state_->mu);
  state_->access_token = std::move(token);
}

void FakeGoogleOAuth::set_reply(std::optional<Reply> reply) {
  std::lock_guard lock(state_->mu);
  state_->reply = std::move(reply);
}

// Keys are written in this fixed order and indented by two; token_uri leads a client to this
// server.
std::string FakeGoogleOAuth::service_account_json(const std::string& private_pem) const {
  Ordered key;
  key["type"] = "service_account";
  key["project_id"] = "ostrel-test";
  key["private_key_id"] = "0123456789abcdef";
  key["private_key"] = private_pem;
  key["client_email"] = kTestServiceEmail;
  key["client_id"] = "100000000000000000001";
  key["auth_uri"] = "https://accounts.google.com/o/oauth2/auth";
  key["token_uri"] = state_->token_uri;
  return key.dump(2);
}

// Uses the default key pair, which matches the public key the default constructor verifies with.
std::string FakeGoogleOAuth::service_account_json() const { return service_account_json(rsa_test_key().private_pem); }

std::vector<std::string> FakeGoogleOAuth::assertions() const {
  std::lock_guard lock(state_->mu);
  return state_->assertions;
}

std::vector<std::string> FakeGoogleOAuth::rejections() const {
  std::lock_guard lock(state_->mu);
  return state_->rejections;
}

// Taken from the server's own request log, not from the recorded assertions.
std::size_t FakeGoogleOAuth::requests() const { return server_->requests().size(); }

}  // namespace ostrel::fakes
