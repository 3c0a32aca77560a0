#pragma once
// A small blocking HTTP client over libcurl. One request per call; callers run it on a worker
// thread. Failures are classed so that callers can word time-outs and refused connections apart.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace ostrel::support::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  // Total time for the whole exchange, connect included.
  std::chrono::milliseconds timeout{30000};
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Up to 10 redirects. On a change of scheme, host or port, Authorization, Proxy-Authorization
  // and Cookie headers and `cookies` are dropped; with carries_secret only Accept,
  // Accept-Language and User-Agent go on, and a body that would be re-sent ends the call.
  bool follow_redirects = true;
  // The request carries a secret (Authorization, an API key): refused over plain http unless the
  // host is a loopback address, and never forwarded to another host on redirect.
  bool carries_secret = false;
  // Cookie header value to send; empty sends none.
  std::string cookies;
};

struct Response {
  int status = 0;
  Headers headers;  // names as the server sent them, in order
  std::string body;
  std::string effective_url;
  // Case-insensitive lookup of the first header of that name.
  std::optional<std::string> header(std::string_view name) const;
};

// Body: the status line and headers of the reply arrived, then reading its body failed (connection
// lost, time-out, bad encoding). Time-outs and failures to connect before that are Timeout,
// Connect and Refused.
enum class ErrorKind { Timeout, Connect, Refused, Body, Other };

struct Error {
  ErrorKind kind = ErrorKind::Other;
  // Short description, e.g. "operation timed out", "error sending request: Connection refused".
  // It names no URL and no secret: callers add what the user needs to see.
  std::string message;
  // With Body: the reply's status and headers (its body left empty).
  std::optional<Response> reply{};
};

std::expected<Response, Error> send(const Request& request);

// Loads libcurl and runs its global set-up now, once per process. The desktop calls it at start-up
// and the command line for the subcommands that send requests, before any other thread exists:
// curl_global_init is not thread-safe, and the TLS library it sets up keeps per-thread state of the
// thread that runs it, which a worker thread would leak. Without it the first request does the
// same, on whichever thread that is.
void global_init();

// Standard reason phrase ("Not Found"); empty for unknown codes.
std::string_view reason_phrase(int status);
// "404 Not Found"; "599 <unknown status code>" when the code has no phrase.
std::string status_text(int status);

// RFC 3986: unreserved characters (ALPHA DIGIT - . _ ~) stay, every other byte becomes %XX
// (upper-case hex).
std::string percent_encode(std::string_view s);
// application/x-www-form-urlencoded value: as percent_encode.
std::string form_encode(std::string_view s);
std::string percent_decode(std::string_view s);

// Host of an absolute URL, lower-cased, without brackets or port; empty when none.
std::string url_host(std::string_view url);
std::string url_scheme(std::string_view url);
// 127.0.0.0/8, ::1 or "localhost".
bool is_loopback_host(std::string_view host);
// The URL without user-info, query or fragment, for logs.
std::string redact_url(std::string_view url);

}  // namespace ostrel::support::http
