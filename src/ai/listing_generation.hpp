#pragma once
// The three core texts of a store listing (title, subtitle, description) for one app in one
// language, written by the AI model in one request. The reply is read even when it is fenced,
// truncated or not quite JSON. Calls block; run them on a worker thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.hpp"
#include "ai/usage_target.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace ostrel::ai {

inline constexpr std::string_view kIncompleteListingError =
    "AI returned incomplete listing: missing title, subtitle, or description.\n"
    "The AI model may have hit its output token limit — try a model with higher max output "
    "tokens.";

// The two prompts of one listing request.
struct ListingPrompts {
  std::string system;
  std::string user;
};

// `tone`: "playful", "casual" or anything else (professional). `store`: "google_play", any other
// store (the App Store), or absent; it sets the subtitle limit and hint of the system prompt.
ListingPrompts listing_prompts(const std::vector<std::string>& keywords, std::string_view language,
                               std::string_view tone, std::string_view app_name,
                               std::optional<std::string_view> store);

// One chat completion (operation "listing", temperature 0.7, max_tokens 8000). The result is the
// model's object with "title", "subtitle" and "description" as non-empty strings without markdown;
// other members stay as the model gave them. Over-long texts and missing keywords are only logged.
Result<support::json::Value> generate_listing(const std::vector<std::string>& keywords,
                                              std::string_view language, std::string_view tone,
                                              std::string_view app_name, const AIConfig& config,
                                              UsageTarget usage,
                                              std::optional<std::string_view> store,
                                              const ClientOptions& options = {});

// The reply-reading chain on its own: fences stripped, sanitised, parsed; a truncated object
// repaired; else each field pulled out by pattern (its JSON escapes decoded). Fails with
// "Failed to parse listing JSON: {error}\nRaw: {reply}" when nothing can be read.
Result<support::json::Value> read_listing_reply(std::string_view reply);

}  // namespace ostrel::ai
