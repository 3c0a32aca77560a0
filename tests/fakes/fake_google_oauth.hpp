#pragma once
// A fake Google OAuth 2.0 token endpoint for the JWT bearer grant. It checks every assertion the
// way the real endpoint must be able to trust it: the exact header bytes, the claims in byte
// order, the audience, issuer, scope and lifetime, and the RS256 signature against the test
// key's public half. A good assertion gets an access token; a bad one 400 invalid_grant.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"

namespace ostrel::fakes {

inline constexpr const char* kTestServiceEmail = "publisher@ostrel-test.iam.gserviceaccount.com";
inline constexpr const char* kTestAccessToken = "ya29.test-access-token";

class FakeGoogleOAuth {
 public:
  // Verifies with the public key given (PEM); by default the one of rsa_test_key().
  FakeGoogleOAuth();
  explicit FakeGoogleOAuth(std::string public_pem);
  ~FakeGoogleOAuth();
  FakeGoogleOAuth(const FakeGoogleOAuth&) = delete;
  FakeGoogleOAuth& operator=(const FakeGoogleOAuth&) = delete;

  // "http://127.0.0.1:PORT/token": the audience it expects and where it listens.
  std::string token_uri() const;
  HttpServer& server();

  // The present time the lifetime is judged against (Unix seconds); the system clock by default.
  void set_now(std::int64_t unix_seconds);
  void set_access_token(std::string token);
  // Answers this for every request instead of checking (nullopt: check again).
  void set_reply(std::optional<Reply> reply);

  // A service-account key document aimed at this endpoint, with further members as Google's
  // key files carry them.
  std::string service_account_json(const std::string& private_pem) const;
  std::string service_account_json() const;  // the rsa_test_key()

  // Every assertion received, and why each refused one was refused.
  std::vector<std::string> assertions() const;
  std::vector<std::string> rejections() const;
  std::size_t requests() const;

  struct State;

 private:
  std::unique_ptr<HttpServer> server_;
  std::shared_ptr<State> state_;
};

}  // namespace ostrel::fakes
