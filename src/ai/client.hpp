#pragma once
// The one road to the AI model: a chat-completion request to any OpenAI-compatible endpoint, with
// retries, rate-limit waits and token-usage accounting, and the endpoint's connection test.
// Calls block; run them on a worker thread. Every wait goes through the given Sleeper.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "support/clock.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace ostrel::ai {

// The user's AI endpoint settings.
struct AIConfig {
  std::string api_base_url;            // e.g. "http://localhost:11434/v1"; trailing "/" ignored
  std::optional<std::string> api_key;  // sent as a bearer token only when present and not empty
  std::string model_name;

  // Reads the command argument `aiConfig`: an object with "api_base_url" and "model_name" (text)
  // and "api_key" (text, null or absent), or an array of the three in that order.
  static Result<AIConfig> deserialize(const support::json::Value& value);
};

struct ChatMessage {
  std::string role;  // "system" or "user"
  std::string content;
};

struct ChatCompletionRequest {
  std::string model;
  std::vector<ChatMessage> messages;
  float temperature = 0.7f;
  std::optional<std::uint32_t> max_tokens;
};

struct TokenUsage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  std::uint32_t total_tokens = 0;
};

struct ResponseMessage {
  std::string content;
};

struct Choice {
  ResponseMessage message;
};

struct ChatCompletionResponse {
  std::vector<Choice> choices;
  std::optional<TokenUsage> usage;
};

// The request body: compact JSON, keys "model", "messages", "temperature", "max_tokens" (left
// out when absent) in that order; a non-finite temperature is written as null.
std::string write_request_json(const ChatCompletionRequest& request);

// Reads a reply body. "choices" is required, "usage" optional (absent or null); unknown keys are
// skipped; a record may also come as an array of its fields in order. The error names the fault.
Result<ChatCompletionResponse> parse_response(std::string_view body);

// Where the token usage of answered requests goes (the usage table, or a test recorder). Only
// called with a non-zero total; must not fail the request.
class UsageSink {
 public:
  virtual ~UsageSink() = default;
  virtual void record_usage(std::string_view operation, const TokenUsage& usage,
                            std::string_view model) = 0;
};

struct ClientOptions {
  // Back-off and retry-after waits; the real sleeper when null.
  support::Sleeper* sleeper = nullptr;
  // Whole exchange of one chat-completion attempt, connecting included.
  std::chrono::milliseconds request_timeout{60000};
  std::chrono::milliseconds connection_test_timeout{10000};
  // A stop requested here ends a wait at once and begins no further attempt: the call then fails
  // with "Stopped". An attempt already sent is answered, but not retried.
  std::stop_token stop;
};

// Longest retry-after wait honoured; a server asking for more waits this long.
inline constexpr std::uint64_t kMaxRetryAfterSeconds = 300;

// POSTs the request to "{base}/chat/completions" (up to 3 attempts) and returns the trimmed content
// of the first choice, or the error text. `operation` labels the log events, the usage row and the
// final error ("listing", "brainstorm", ...). Usage with a non-zero total goes to `usage` if given.
Result<std::string> chat_completion(std::string_view operation, const AIConfig& config,
                                    const ChatCompletionRequest& request,
                                    UsageSink* usage = nullptr, const ClientOptions& options = {});

// One GET of "{base}/models": "Connection successful! API is reachable." on any 2xx status.
Result<std::string> test_connection(const AIConfig& config, const ClientOptions& options = {});

// "{base without trailing slashes}{path}", the path going before the base's query or fragment.
std::string endpoint_url(std::string_view api_base_url, std::string_view path);

}  // namespace ostrel::ai
