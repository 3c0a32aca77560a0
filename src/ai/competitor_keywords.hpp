#pragma once
// Keywords a competitor targets, read from the text of its store listing (title, description,
// metadata) by the AI model. Blocks; run it on a worker.
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.hpp"
#include "ai/usage_target.hpp"
#include "support/result.hpp"

namespace ostrel::ai {

// The model's keywords in its order (not deduplicated, not limited). Only the first 4000 bytes of
// the listing text are sent. An empty or unreadable reply fails with
// "Failed to parse competitor keywords.\nRaw: …".
Result<std::vector<std::string>> extract_keywords_from_competitor_text(
    std::string_view listing_text, const AIConfig& config, UsageTarget usage = {},
    const ClientOptions& options = {});

}  // namespace ostrel::ai
