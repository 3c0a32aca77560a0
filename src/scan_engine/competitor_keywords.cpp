// Step 3, second half: the keywords the fetched competitors target, asked of the AI model, added
// after the seeds to form the scan keyword list.
#include <fmt/format.h>

#include <unordered_set>

#include "db/database.hpp"
#include "scan_engine/stages.hpp"
#include "support/text.hpp"

namespace ostrel::scan_engine {

void dedupe_by_lower_case(std::vector<std::string>& keywords) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> kept;
  kept.reserve(keywords.size());
  for (auto& k : keywords) {
    if (seen.insert(support::text::to_lower(k)).second) kept.push_back(std::move(k));
  }
  keywords = std::move(kept);
}

void competitor_keywords_stage(ScanRun& run) {
  run.scan_keywords = run.seed_keywords;
  if (!run.extraction_input.empty() && !run.cancelled()) {
    run.progress("ai_extract", "AI extracting keywords from competitors...", 0.62f);
    auto extracted = run.watched([&](std::stop_token) {
      return ai::extract_competitor_keywords(run.extraction_input, run.seed_keywords,
                                             run.primary_language(), run.request.ai_config,
                                             run.database, run.ai());
    });
    if (extracted) {
      run.progress("ai_extract", fmt::format("{} new keywords from competitors", extracted->size()),
                   0.64f);
      run.scan_keywords.insert(run.scan_keywords.end(), extracted->begin(), extracted->end());
    } else if (!run.cancelled()) {  // a stopped extraction is not a failure
      ++run.error_count;
      run.progress("error", fmt::format("AI extraction failed: {}", extracted.error()), 0.64f);
    }
  }
  dedupe_by_lower_case(run.scan_keywords);
}

}  // namespace ostrel::scan_engine
