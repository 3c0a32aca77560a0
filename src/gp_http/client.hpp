#pragma once
// The HTTP client of Google Play's web pages and review RPCs: a desktop Chrome User-Agent, a
// 15-second time-out per request and, when the process has Google Play cookies, a Cookie header.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "support/http.hpp"
#include "support/result.hpp"

namespace ostrel::gp_http {

inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";
inline constexpr std::chrono::milliseconds kRequestTimeout{15000};

class Client {
 public:
  // Sends the request with the client's default headers (added after the request's own) and
  // its time-out.
  std::expected<support::http::Response, support::http::Error> send(
      support::http::Request request) const;

  const support::http::Headers& default_headers() const { return headers_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  friend Result<Client> build_client();
  support::http::Headers headers_;
  std::chrono::milliseconds timeout_ = kRequestTimeout;
};

// Reads the cookie cache without waiting; a taken lock or an unusable text gives a client
// without cookies.
Result<Client> build_client();

// True when every byte may stand in an HTTP header value.
bool is_valid_header_value(std::string_view value);

// GET of one store page with a client from build_client(). A transport fault reads
// "GP <what> request failed: <message>", a 2xx page whose body breaks off "Failed to read GP
// <what> HTML: <message>" and a 429 "Google Play rate limit (429)"; any other status comes back
// for the caller to judge (with an empty body when it broke off).
Result<support::http::Response> get_page(std::string url, std::string_view what);

// Google Play's web host (scheme and authority, no trailing slash), from the process endpoints.
std::string play_base_url();
// "<host>/store/apps/details?id=<id>", the id unchanged.
std::string store_url(std::string_view app_id);
// "503 Service Unavailable"; a code without a standard phrase gets "<unknown status code>".
std::string status_with_reason(int status);

}  // namespace ostrel::gp_http
