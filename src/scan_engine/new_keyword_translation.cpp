// Step 5, first part: up to ten keywords of the scan list that are not seeds, made searchable in
// every scan language (the first one as they are, the others translated by the AI model).
#include <fmt/format.h>

#include <unordered_set>

#include "db/database.hpp"
#include "scan_engine/stages.hpp"
#include "support/text.hpp"

namespace ostrel::scan_engine {
namespace {

constexpr std::size_t kMaxNewKeywords = 10;

}  // namespace

std::optional<NewKeywords> translate_new_keywords(ScanRun& run) {
  run.progress("step5", "Step 5/5: Scoring keywords (volume + difficulty)...", 0.72f);
  std::unordered_set<std::string> seeds;
  for (const auto& s : run.seed_keywords) seeds.insert(support::text::to_lower(s));
  NewKeywords out;
  for (const auto& k : run.scan_keywords) {
    if (out.keywords.size() == kMaxNewKeywords) break;
    if (!seeds.contains(support::text::to_lower(k))) out.keywords.push_back(k);
  }
  if (out.keywords.empty() || run.cancelled()) return std::nullopt;

  const auto& codes = run.request.languages;
  run.progress("scraping",
               fmt::format("Translating {} new keywords to {} languages...", out.keywords.size(),
                           codes.size()),
               0.73f);
  const std::string primary = run.primary_language();
  out.translations[primary] = out.keywords;
  // A failed language is left out: it only loses its new-keyword searches.
  for (const auto& code : codes) {
    if (code == primary) continue;
    auto translated = run.watched([&](std::stop_token) {
      return ai::translate_keywords(out.keywords, code, run.request.ai_config, run.database, run.ai());
    });
    if (translated && !translated->empty()) out.translations[code] = std::move(*translated);
  }
  // A stop during the translations leaves nothing to search; the sink is not asked again here.
  if (run.stop.stop_requested()) return std::nullopt;
  return out;
}

void new_keywords_stage(ScanRun& run) {
  if (auto found = translate_new_keywords(run)) new_keyword_search_stage(run, *found);
}

}  // namespace ostrel::scan_engine
