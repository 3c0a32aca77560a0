#pragma once
// Every AI-written text of one store listing in one language: app name, subtitle or short
// description and description from the listing request, and for the App Store also the keyword
// field, the promotional text and the release notes, each from a small request of its own. All
// requests are in flight together; the result is cut to the store's character limits.
// Calls block; run them on a worker thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/client.hpp"
#include "ai/usage_target.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace ostrel::ai {

// One small request of the App Store listing. `field` is the result key and the operation label:
// "keywords", "promotional_text" or "whats_new".
struct ListingFieldJob {
  std::string field;
  std::string system_prompt;
  std::string user_prompt;
  std::uint32_t max_tokens = 0;
};

// The small requests for a store, in job order; none for "google_play". `keywords` is the list
// the listing is written for (see generate_full_listing).
std::vector<ListingFieldJob> listing_field_jobs(std::string_view app_info,
                                                const std::vector<std::string>& keywords,
                                                std::string_view store, std::string_view language);

// Sends one job (temperature 0.7). Never fails: the text is the reply without surrounding white
// space and double quotes, or empty (with a warning) when the request fails.
std::pair<std::string, std::string> generate_listing_field(const ListingFieldJob& job,
                                                           const AIConfig& config,
                                                           UsageTarget usage = {},
                                                           const ClientOptions& options = {});

// The result's keys: "app_name", "short_description", "description" for "google_play"; for any
// other store "app_name", "subtitle", "description", "keywords", "promotional_text", "whats_new".
// Without keywords the app information serves as the one keyword. Only the listing request can
// fail the operation, and it answers only once every request has ended.
Result<support::json::Value> generate_full_listing(std::string_view app_info,
                                                   std::string_view app_name,
                                                   const std::vector<std::string>& keywords,
                                                   std::string_view store,
                                                   std::string_view language,
                                                   const AIConfig& config, UsageTarget usage = {},
                                                   const ClientOptions& options = {});

}  // namespace ostrel::ai
