// Step 5, last part: a search-volume estimate from each result's own store and a difficulty from
// the answer of its search; every result stored again and reported again with both.
#include <fmt/format.h>

#include <atomic>

#include "db/database.hpp"
#include "logging.hpp"
#include "scan_engine/paced_lanes.hpp"
#include "scan_engine/scores.hpp"
#include "scan_engine/stages.hpp"
#include "scraper/google_play_suggestions.hpp"

namespace ostrel::scan_engine {
namespace {

constexpr std::string_view kTarget = "ostrel::scan_engine";
constexpr std::size_t kGooglePlayScoring = 5;
constexpr std::size_t kAppStoreScoring = 1;
constexpr std::uint32_t kProgressEvery = 50;
constexpr double kDefaultDifficulty = 30;

struct Scored {
  std::size_t index = 0;
  double volume = 0;
  bool stopped = false;  // the wait was cut short; no estimate
};

Scored score_item(ScanRun& run, const ScoringItem& item, std::chrono::milliseconds wait,
                  ScoringProgress& shared, std::stop_token stop) {
  const bool google_play = item.store == kGooglePlay;
  if (!run.pacer.wait(wait, stop)) return {item.index, 0, true};
  double volume = google_play ? scraper::estimate_google_play_volume(item.keyword, item.language,
                                                                     run.pacer.sleeper(), stop)
                              : scraper::estimate_app_store_volume(item.keyword, item.language,
                                                                   run.app_store, stop);
  // An estimate cut short is not one.
  if (stop.stop_requested()) return {item.index, 0, true};
  const std::uint32_t d = shared.done.fetch_add(1) + 1;
  if (d % kProgressEvery == 0 || d == shared.total) {
    float fraction = (static_cast<float>(d) / static_cast<float>(shared.total)) * 0.15f + 0.82f;
    shared.report(fmt::format("[{}/{}] scored...", d, shared.total), fraction);
  }
  return {item.index, volume, false};
}

}  // namespace

std::chrono::milliseconds google_play_scoring_wait(std::uint64_t x) {
  return std::chrono::milliseconds(50 + x % 150);
}

void volume_difficulty_stage(ScanRun& run) {
  if (run.cancelled() || run.results.empty()) return;
  const std::size_t n = run.results.size();
  run.progress("scoring", fmt::format("Computing volume/difficulty for {} results (10 concurrent)...", n),
               0.82f);
  std::vector<ScoringItem> gp;
  std::vector<ScoringItem> as;
  for (std::size_t i = 0; i < n; ++i) {
    const KeywordResult& r = run.results[i];
    ScoringItem item{r.translated_keyword, r.language, i, r.store};
    (r.store == kGooglePlay ? gp : as).push_back(std::move(item));
  }

  // The items report from the pool; the sink is only called on the scan's thread, so their
  // lines are queued and sent as each output is taken.
  std::mutex lines_mu;
  std::vector<std::pair<std::string, float>> lines;
  ScoringProgress shared;
  shared.total = static_cast<std::uint32_t>(n);
  shared.report = [&](std::string message, float fraction) {
    std::lock_guard lock(lines_mu);
    lines.emplace_back(std::move(message), fraction);
  };
  auto flush = [&] {
    std::vector<std::pair<std::string, float>> pending;
    {
      std::lock_guard lock(lines_mu);
      pending.swap(lines);
    }
    for (const auto& [message, fraction] : pending) run.progress("scoring", message, fraction);
  };

  using Job = std::function<Scored(std::stop_token)>;
  using Started = std::variant<Scored, Job>;
  auto lane = [&](const std::vector<ScoringItem>& items, bool google_play) {
    LaneSpec<Scored> spec;
    spec.count = items.size();
    spec.limit = google_play ? kGooglePlayScoring : kAppStoreScoring;
    spec.start = [&, google_play](std::size_t i) -> Started {
      std::uint64_t x = run.pacer.draw();
      auto wait = google_play ? google_play_scoring_wait(x) : app_store_wait(x);
      const ScoringItem& item = items[i];
      return Job([&run, &item, wait, &shared](std::stop_token stop) {
        return score_item(run, item, wait, shared, stop);
      });
    };
    return spec;
  };

  const auto scan = static_cast<std::uint64_t>(run.scan_id);
  // A stop is looked for while the estimates run too: one can take seconds.
  const LaneStopCheck check{[&] { return run.cancelled(); }, run.env.stop_check_every, run.stop};
  run_paced_lanes<Scored>(lane(gp, true), lane(as, false), run.pool, [&](Scored&& scored) {
    flush();
    if (scored.stopped) return true;
    if (run.cancelled()) return false;
    KeywordResult& r = run.results[scored.index];
    double difficulty = kDefaultDifficulty;
    auto entry = run.search_result_map.find(SearchKey{r.translated_keyword, r.language, r.store});
    if (entry != run.search_result_map.end()) {
      difficulty = keyword_difficulty(r.translated_keyword, entry->second.titles, entry->second.metadata);
    }
    r.volume_score = scored.volume;
    r.difficulty_score = difficulty;
    // The user is shown these scores, so a store that lacks them must be seen in the log.
    if (auto saved = run.database.save_keyword_result(scan, r); !saved) {
      logging::error(kTarget, fmt::format("Failed to save scored result: {}", saved.error()),
                     {logging::num("scan_id", run.scan_id), logging::text("keyword", r.translated_keyword)});
    }
    run.sink.result(r);
    return true;
  }, check);
  flush();
  run.progress("scoring", fmt::format("Scored {} results.", n), 0.97f);
}

}  // namespace ostrel::scan_engine
