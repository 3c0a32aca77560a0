/*
 * Builds the HTTP client for Google Play and runs one page fetch with it. build_client gives the
 * client a User-Agent header and, when the shared cookie cache yields usable text, a Cookie
 * header. send appends those headers and sets the time-out on each request. get_page sorts the
 * outcome into an error or a response, and the URL helpers build store addresses from the process
 * endpoints.
 */
#include "gp_http/client.hpp"

#include <fmt/format.h>

#include "gp_http/cookie_cache.hpp"
#include "support/endpoints.hpp"

namespace ostrel::gp_http {

namespace http = support::http;

bool is_valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    // Tab and every byte from 32 up, except 127, pass. Any other control byte, such as CR or LF,
    // fails the whole text, while empty text passes.
    if (c == '\t' || (c >= 32 && c != 127)) continue;
    return false;
  }
  return true;
}

Result<Client> build_client() {
  Client client;
  client.headers_.emplace_back("User-Agent", std::string(kUserAgent));
  // cached_cookies never waits, so a client built while a bootstrap holds the cache gets no Cookie
  // header. Empty text or text with a forbidden byte is dropped rather than sent.
  if (std::optional<std::string> cookie = cached_cookies();
      cookie && !cookie->empty() && is_valid_header_value(*cookie)) {
    client.headers_.emplace_back("Cookie", std::move(*cookie));
  }
  return client;
}

std::expected<http::Response, http::Error> Client::send(http::Request request) const {
  request.headers.insert(request.headers.end(), headers_.begin(), headers_.end());
  request.timeout = timeout_;
  return http::send(request);
}

Result<http::Response> get_page(std::string url, std::string_view what) {
  Result<Client> client = build_client();
  if (!client) return fail(client.error());

  http::Request request;
  request.url = std::move(url);
  auto response = client->send(std::move(request));
  // A Body error that carries a reply means the status and headers arrived but the body broke off.
  if (!response && response.error().kind == http::ErrorKind::Body && response.error().reply) {
    // The status answers first; only a page that came with success is missing its text.
    http::Response headers_only = std::move(*response.error().reply);
    const int status = headers_only.status;
    if (status >= 200 && status <= 299)
      return fail(fmt::format("Failed to read GP {} HTML: {}", what, response.error().message));
    // A non-2xx status is still reported, so a 404 whose body broke off reaches the caller as a
    // 404 response instead of a transport failure.
    response = std::move(headers_only);
  }
  if (!response) return fail(fmt::format("GP {} request failed: {}", what, response.error().message));
  // Only 429 is judged here; 404, 500 and the like are returned for the caller to handle.
  if (response->status == 429) return fail("Google Play rate limit (429)");
  return std::move(*response);
}

std::string play_base_url() { return support::endpoints().play; }

std::string store_url(std::string_view app_id) {
  return fmt::format("{}/store/apps/details?id={}", play_base_url(), app_id);
}

std::string status_with_reason(int status) {
  std::string_view phrase = http::reason_phrase(status);
  return fmt::format("{} {}", status, phrase.empty() ? "<unknown status code>" : phrase);
}

}  // namespace ostrel::gp_http
