#pragma once
// The keyword work the scan asks of the AI model: seed keywords for an app idea, translations
// into a scan language, keywords taken from competing apps, and pain points in their low-star
// reviews. Each operation sends one chat-completion request; calls block (run them on a worker).
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.hpp"
#include "ai/usage_target.hpp"
#include "records/keyword_scan.hpp"
#include "support/result.hpp"

namespace ostrel::ai {

// Seed keywords in `language` for the app idea (the prompt asks for ten; the list is not cut).
// Never empty: "Failed to parse keywords.\nRaw content: …" when no keyword survives the filter.
Result<std::vector<std::string>> brainstorm_keywords(std::string_view app_description,
                                                     std::string_view language,
                                                     const AIConfig& config, UsageTarget usage = {},
                                                     const ClientOptions& options = {});

// Exactly one translation per input keyword, position by position: a short reply is padded with
// the untranslated keywords, a long one cut.
Result<std::vector<std::string>> translate_keywords(std::span<const std::string> keywords,
                                                    std::string_view target_language,
                                                    const AIConfig& config, UsageTarget usage = {},
                                                    const ClientOptions& options = {});

struct CompetitorListing {
  std::string title;
  std::string description;
};

// Keywords the competitors target, in `language`, without the seed keywords (compared
// lower-cased). Possibly empty; no request when there are no competitors.
Result<std::vector<std::string>> extract_competitor_keywords(
    std::span<const CompetitorListing> competitors, std::span<const std::string> seed_keywords,
    std::string_view language, const AIConfig& config, UsageTarget usage = {},
    const ClientOptions& options = {});

struct AppReviews {
  std::string app_name;
  std::string reviews;  // that app's low-star reviews, as the scan assembles them
};

// Pain points in the order of the reply; no request when there are no apps.
Result<std::vector<ReviewInsight>> summarize_reviews(std::span<const AppReviews> reviews_by_app,
                                                     const AIConfig& config, UsageTarget usage = {},
                                                     const ClientOptions& options = {});

}  // namespace ostrel::ai
