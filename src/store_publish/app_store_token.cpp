// The App Store Connect bearer token (ES256).
#include <fmt/format.h>

#include "store_publish/store_publish.hpp"
#include "support/crypto.hpp"
#include "support/text.hpp"

namespace ostrel::store_publish {
namespace {

// Whole seconds since the epoch; fractions are truncated toward zero by duration_cast.
long long unix_seconds(support::SysTime t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

// Whitespace-only ids fail before the key is parsed. The header carries kid and the claims carry
// iss, iat, exp = iat + kAppStoreTokenLifetime and the fixed audience. The PEM must hold an EC
// P-256 key.
Result<std::string> make_app_store_jwt(std::string_view issuer_id, std::string_view key_id,
                                       std::string_view private_key, support::SysTime now) {
  if (support::text::trim(issuer_id).empty()) return fail("Invalid Apple credentials: the issuer ID is empty");
  if (support::text::trim(key_id).empty()) return fail("Invalid Apple credentials: the key ID is empty");
  const long long iat = unix_seconds(now);
  support::json::Writer header;
  header.begin_object().field("alg", "ES256").field("typ", "JWT").field("kid", key_id).end_object();
  support::json::Writer claims;
  claims.begin_object()
      .field("iss", issuer_id)
      .field_i64("iat", iat)
      .field_i64("exp", iat + kAppStoreTokenLifetime)
      .field("aud", "appstoreconnect-v1")
      .end_object();

  auto key = support::crypto::read_private_key_pem(private_key, support::crypto::PrivateKey::Kind::EcP256);
  if (!key) return fail("Invalid Apple P8 key: " + key.error());
  auto jwt = support::crypto::sign_jwt(*key, header.str(), claims.str());
  if (!jwt) return fail("Failed to sign Apple JWT: " + jwt.error());
  return jwt;
}

AppStoreToken::AppStoreToken(std::string issuer_id, std::string key_id, std::string private_key,
                             const support::Clock& clock)
    : issuer_id_(std::move(issuer_id)), key_id_(std::move(key_id)), private_key_(std::move(private_key)), clock_(clock) {}

// Reuses the cached token while at least kAppStoreTokenMargin seconds remain: with expires_ at
// 1000 and now at 950, 50 seconds remain and are compared to the margin. An empty token_ always
// mints.
Result<std::string> AppStoreToken::get() {
  const support::SysTime now = clock_.now();
  if (!token_.empty() && expires_ - unix_seconds(now) >= kAppStoreTokenMargin) return token_;
  auto jwt = make_app_store_jwt(issuer_id_, key_id_, private_key_, now);
  // A failed mint returns the error and leaves the previous token and expiry as they were.
  if (!jwt) return fail(jwt.error());
  token_ = std::move(*jwt);
  // Uses the same now as the iat claim, so expires_ equals the token's exp.
  expires_ = unix_seconds(now) + kAppStoreTokenLifetime;
  return token_;
}

}  // namespace ostrel::store_publish
