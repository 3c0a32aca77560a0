// The chat-completion exchange: attempts, back-off, rate-limit waits, usage accounting.
#include "ai/client.hpp"

#include <fmt/format.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <limits>

#include "logging.hpp"
#include "support/http.hpp"
#include "support/text.hpp"

namespace ostrel::ai {

namespace http = support::http;

namespace {

constexpr std::string_view kTarget = "ostrel::ai";
constexpr std::uint32_t kMaxAttempts = 3;
constexpr std::uint64_t kDefaultRetryAfterSeconds = 2;

// "503 Service Unavailable"; codes without a standard phrase say so.
std::string status_label(int status) {
  std::string_view phrase = http::reason_phrase(status);
  return fmt::format("{} {}", status, phrase.empty() ? "<unknown status code>" : phrase);
}

bool auth_sent(const AIConfig& config) { return config.api_key && !config.api_key->empty(); }

void add_auth(http::Request& req, const AIConfig& config) {
  if (!auth_sent(config)) return;
  req.headers.emplace_back("Authorization", "Bearer " + *config.api_key);
  // Keeps the key off plain http to remote hosts and off redirects to other hosts.
  req.carries_secret = true;
}

// The charset parameter of a Content-Type value, lower-cased; empty when none.
std::string charset_of(std::string_view content_type) {
  std::string lower;
  for (char c : content_type) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  auto pos = lower.find("charset=");
  if (pos == std::string::npos) return {};
  std::string value = lower.substr(pos + 8);
  value = value.substr(0, value.find(';'));
  value = std::string(support::text::trim(value));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// A reply body as text: by the declared charset, UTF-8 otherwise, invalid bytes replaced.
std::string body_text(const http::Response& response) {
  std::string charset = charset_of(response.header("content-type").value_or(""));
  if (charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "us-ascii") {
    return support::text::from_lossy(response.body);
  }
  // Bodies this large are not worth converting; they only end up in an error text.
  if (response.body.size() > (1u << 26)) return support::text::from_lossy(response.body);
  UErrorCode status = U_ZERO_ERROR;
  std::string out(response.body.size() * 4 + 4, '\0');
  int32_t n =
      ucnv_convert("UTF-8", charset.c_str(), out.data(), static_cast<int32_t>(out.size()),
                   response.body.data(), static_cast<int32_t>(response.body.size()), &status);
  if (U_FAILURE(status) || n < 0) return support::text::from_lossy(response.body);
  out.resize(static_cast<std::size_t>(n));
  return support::text::from_lossy(out);
}

// Seconds of a usable "retry-after" value: visible ASCII reading as an unsigned decimal integer
// (optional "+", digits only, within 64 bits); anything else is unusable.
std::optional<std::uint64_t> parse_retry_after(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 0x20 && u <= 0x7e))) return std::nullopt;
  }
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// False when a stop came before or during the wait; a stopped call begins no wait.
bool wait(support::Sleeper& sleeper, std::chrono::milliseconds d, const std::stop_token& stop) {
  if (stop.stop_requested()) return false;
  return d.count() <= 0 || sleeper.sleep_for(d, stop);
}

}  // namespace

std::string endpoint_url(std::string_view api_base_url, std::string_view path) {
  // The path goes before a query or fragment of the base ("/v1?k=v" gives "/v1/models?k=v").
  std::string_view base = api_base_url.substr(0, api_base_url.find_first_of("?#"));
  const std::string_view rest = api_base_url.substr(base.size());
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url(base);
  url += path;
  url += rest;
  return url;
}

Result<std::string> chat_completion(std::string_view operation, const AIConfig& config,
                                    const ChatCompletionRequest& request, UsageSink* usage,
                                    const ClientOptions& options) {
  support::Sleeper& sleeper = options.sleeper ? *options.sleeper : support::real_sleeper();
  const std::string url = endpoint_url(config.api_base_url, "/chat/completions");
  const std::string body = write_request_json(request);
  std::string last_error;

  for (std::uint32_t attempt = 0; attempt < kMaxAttempts; ++attempt) {
    if (options.stop.stop_requested()) return fail(support::kStoppedError);
    if (attempt > 0) {
      const std::int64_t backoff_ms = 1000LL << (attempt - 1);
      logging::warn(
          kTarget, "Retrying AI request",
          {logging::num("attempt", std::uint64_t{attempt}), logging::num("backoff_ms", backoff_ms),
           logging::text("operation", operation)});
      if (!wait(sleeper, std::chrono::milliseconds(backoff_ms), options.stop)) {
        return fail(support::kStoppedError);
      }
    }

    http::Request req;
    req.method = "POST";
    req.url = url;
    req.headers.emplace_back("Content-Type", "application/json");
    add_auth(req, config);
    req.body = body;
    req.timeout = options.request_timeout;

    auto sent = http::send(req);
    if (!sent && sent.error().kind == http::ErrorKind::Body && sent.error().reply) {
      const int status = sent.error().reply->status;
      if (status >= 200 && status <= 299) {
        return fail(fmt::format("Failed to parse AI response JSON: {}", sent.error().message));
      }
      // Any other status is handled as usual, its unreadable body taken as empty.
      http::Response headers_only = std::move(*sent.error().reply);
      sent = std::move(headers_only);
    }
    if (!sent) {
      last_error = fmt::format("HTTP request failed: {}", sent.error().message);
      const auto kind = sent.error().kind;
      // A refused connection is a failure to connect like any other.
      if (kind == http::ErrorKind::Timeout || kind == http::ErrorKind::Connect ||
          kind == http::ErrorKind::Refused) {
        logging::warn(kTarget, "Retryable network error",
                      {logging::num("attempt", std::uint64_t{attempt}),
                       logging::display("error", sent.error().message),
                       logging::text("operation", operation)});
        continue;
      }
      logging::error(
          kTarget, "Non-retryable HTTP error",
          {logging::display("error", sent.error().message), logging::text("operation", operation)});
      return fail(last_error);
    }

    const http::Response& response = *sent;
    const int status = response.status;
    if (status == 429) {
      std::uint64_t seconds = kDefaultRetryAfterSeconds;
      if (auto header = response.header("retry-after")) {
        seconds = parse_retry_after(*header).value_or(kDefaultRetryAfterSeconds);
      }
      seconds = std::min(seconds, kMaxRetryAfterSeconds);
      last_error = fmt::format("Rate limited (429), retry after {}s", seconds);
      logging::warn(kTarget, "Rate limited by API",
                    {logging::num("attempt", std::uint64_t{attempt}),
                     logging::num("retry_after", std::uint64_t{seconds}),
                     logging::text("operation", operation)});
      if (!wait(sleeper, std::chrono::seconds(seconds), options.stop)) return fail(support::kStoppedError);
      continue;
    }
    if (status >= 500 && status <= 599) {
      last_error = fmt::format("Server error {}: {}", status_label(status), body_text(response));
      logging::warn(kTarget, "Retryable server error",
                    {logging::num("attempt", std::uint64_t{attempt}),
                     logging::display("status", status_label(status)),
                     logging::text("operation", operation)});
      continue;
    }
    if (status < 200 || status > 299) {
      logging::error(kTarget, "AI API returned error",
                     {logging::display("status", status_label(status)),
                      logging::text("operation", operation)});
      return fail(fmt::format("AI API returned {}: {}", status_label(status), body_text(response)));
    }

    auto parsed = parse_response(response.body);
    if (!parsed) return fail("Failed to parse AI response JSON: error decoding response body");

    const TokenUsage counts = parsed->usage.value_or(TokenUsage{});
    logging::info(kTarget, "AI token usage",
                  {logging::text("operation", operation),
                   logging::num("prompt_tokens", std::uint64_t{counts.prompt_tokens}),
                   logging::num("completion_tokens", std::uint64_t{counts.completion_tokens}),
                   logging::num("total_tokens", std::uint64_t{counts.total_tokens})});
    if (usage && counts.total_tokens != 0) usage->record_usage(operation, counts, request.model);

    if (parsed->choices.empty()) return fail("AI returned no choices");
    return std::string(support::text::trim(parsed->choices.front().message.content));
  }
  return fail(fmt::format("{} failed after {} retries: {}", operation, kMaxAttempts, last_error));
}

Result<std::string> test_connection(const AIConfig& config, const ClientOptions& options) {
  const std::string url = endpoint_url(config.api_base_url, "/models");
  logging::info(kTarget, "Testing AI connection", {logging::display("url", http::redact_url(url))});

  http::Request req;
  req.method = "GET";
  req.url = url;
  add_auth(req, config);
  req.timeout = options.connection_test_timeout;
  if (options.stop.stop_requested()) return fail(support::kStoppedError);

  auto sent = http::send(req);
  if (!sent) {
    logging::error(kTarget, "AI connection test failed",
                   {logging::display("error", sent.error().message)});
    return fail(fmt::format("Connection failed: {}", sent.error().message));
  }
  if (sent->status < 200 || sent->status > 299) {
    logging::warn(kTarget, "AI connection test returned error",
                  {logging::display("status", status_label(sent->status))});
    return fail(fmt::format("API returned {}: {}", status_label(sent->status), body_text(*sent)));
  }
  logging::info(kTarget, "AI connection test successful");
  return std::string("Connection successful! API is reachable.");
}

}  // namespace ostrel::ai
