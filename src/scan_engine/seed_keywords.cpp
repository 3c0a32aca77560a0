// Step 1: the keywords the scan starts from, the caller's or brainstormed per language.
#include <fmt/format.h>

#include <unordered_set>

#include "ai/text_helpers.hpp"
#include "db/database.hpp"
#include "logging.hpp"
#include "scan_engine/stages.hpp"
#include "support/text.hpp"

namespace ostrel::scan_engine {
namespace {

constexpr std::string_view kTarget = "ostrel::scan_engine";
// Custom lists longer than this are cut to their first 50 entries, though the progress line below
// still reports the full count given.
constexpr std::size_t kMaxCustomKeywordsUsed = 50;

// Pairs each keyword with itself as both its English and translated form, in order, for lists that
// have no translation step.
std::vector<KeywordPair> as_pairs(const std::vector<std::string>& keywords) {
  std::vector<KeywordPair> pairs;
  pairs.reserve(keywords.size());
  for (const auto& k : keywords) pairs.push_back({k, k});
  return pairs;
}

// The sink hears the list before it is saved on the scan's row; a failed save is only logged, and
// the stage goes on.
void report_seeds(ScanRun& run, const std::vector<std::string>& reported) {
  run.sink.seed_keywords(reported);
  auto saved = run.database.update_scan_seed_keywords(static_cast<std::uint64_t>(run.scan_id), reported);
  if (!saved) logging::warn(kTarget, fmt::format("Failed to save seed keywords: {}", saved.error()));
}

}  // namespace

void seed_keywords_stage(ScanRun& run) {
  run.progress("step1", "Step 1/5: Generating seed keywords...", 0.10f);
  std::vector<std::string> seeds;

  if (run.request.custom_keywords) {
    const auto& given = *run.request.custom_keywords;
    run.progress("keywords_ready", fmt::format("Using {} custom keywords", given.size()), 0.12f);
    std::vector<std::string> kept(given.begin(),
                                  given.begin() + std::min(given.size(), kMaxCustomKeywordsUsed));
    // Every requested language is mapped to the same cut list, so keyword_table holds identical
    // pairs under each code.
    for (const auto& code : run.request.languages) run.keyword_table[code] = as_pairs(kept);
    // These entries are read back once more from keyword_table below; the lower-case dedup at the
    // end drops the repeats.
    seeds = kept;
    report_seeds(run, kept);
  } else {
    const auto& codes = run.request.languages;
    run.progress("brainstorming", fmt::format("Brainstorming keywords for {} languages...", codes.size()),
                 0.11f);
    std::vector<Result<std::vector<std::string>>> outcomes;
    outcomes.reserve(codes.size());
    // Languages are brainstormed one after another; each call goes through watched, so once a stop
    // is seen the remaining calls fail with Stopped and are not sent.
    for (const auto& code : codes) {
      auto outcome = run.watched([&](std::stop_token) {
        return ai::brainstorm_keywords(run.request.idea, code, run.request.ai_config, run.database,
                                       run.ai());
      });
      // A cap of 0 means no cap; with a cap of 20, a list of 35 keeps its first 20.
      if (outcome && run.request.keyword_cap > 0 && outcome->size() > run.request.keyword_cap) {
        outcome->resize(run.request.keyword_cap);
      }
      outcomes.push_back(std::move(outcome));
    }
    std::vector<std::string> reported;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      // A stop ends reporting here, leaving later languages out of keyword_table and of the saved
      // list; a failed brainstorm counts one error and leaves its language out too.
      if (run.cancelled()) break;
      const auto& outcome = outcomes[i];
      if (!outcome) {
        ++run.error_count;
        run.progress("error",
                     fmt::format("Brainstorm for {} failed: {}", ai::language_name(codes[i]), outcome.error()),
                     0.14f);
        continue;
      }
      run.progress("keywords_ready",
                   fmt::format("[{}] {} keywords: {}", codes[i], outcome->size(),
                               support::text::join(*outcome, ", ")),
                   0.14f);
      reported.insert(reported.end(), outcome->begin(), outcome->end());
      run.keyword_table[codes[i]] = as_pairs(*outcome);
    }
    report_seeds(run, reported);
  }

  // keyword_table is a std::map, so seeds are gathered in language-code order rather than request
  // order.
  for (const auto& [code, pairs] : run.keyword_table) {
    for (const auto& p : pairs) seeds.push_back(p.translated);
  }
  // Keeps the first spelling met for each lower-case form: Budget then budget gives just Budget.
  std::unordered_set<std::string> forms;
  for (auto& s : seeds) {
    if (forms.insert(support::text::to_lower(s)).second) run.seed_keywords.push_back(std::move(s));
  }
}

}  // namespace ostrel::scan_engine
