/*
 * Runs a scan's store searches as two paced lanes on the worker pool and gathers their answers.
 * Each item draws a random pause when it starts, waits it out through the Pacer unless stopped,
 * then calls its store's searcher. Shared atomic counters record failures and the run of
 * consecutive App Store failures that turns later App Store items into skips. run_paced_lanes
 * hands the outputs back on the caller's thread, where found answers are appended, on_item is told
 * each outcome, and the stop hook may end the run.
 */
#include "scan_engine/search_lanes.hpp"

#include <fmt/format.h>

#include <optional>

#include "logging.hpp"
#include "scan_engine/pacer.hpp"
#include "scan_engine/paced_lanes.hpp"

namespace ostrel::scan_engine {
namespace {

constexpr std::string_view kTarget = "ostrel::scan_engine";

// found is empty for a failed or stopped search as well as for a skipped one; skipped tells them
// apart for on_item.
struct ItemOutput {
  std::optional<FinishedSearch> found;
  bool skipped = false;
};

ItemOutput run_item(const PendingSearch& item, bool app_store, std::chrono::milliseconds wait,
                    LaneCounters& counters, Pacer& pacer, const StoreSearchers& searchers,
                    std::stop_token stop) {
  // A stopped search is dropped unsent; it is neither a failure nor an answer.
  if (!pacer.wait(wait, stop)) return {};
  const StoreSearch& search = app_store ? searchers.app_store : searchers.google_play;
  Result<scraper::StoreSearchResult> answer = search(item.translated_keyword, item.language, stop);
  // Stopped on the way: no answer, and no failure either.
  if (stop.stop_requested()) return {};
  // Every failure counts toward errors; an App Store failure also lengthens the consecutive run
  // that leads to skipping.
  if (!answer) {
    counters.errors.fetch_add(1);
    if (app_store) counters.app_store_failure_run.fetch_add(1);
    logging::warn(kTarget, fmt::format("{} error '{}' [{}]: {}", app_store ? "AS" : "GP",
                                       item.translated_keyword, item.language, answer.error()));
    return {};
  }
  // Any App Store success resets the run, so only three failures in a row, not three in total,
  // lead to skipping.
  if (app_store) counters.app_store_failure_run.store(0);
  return {FinishedSearch{item, std::move(answer->titles), std::move(answer->metadata)}, false};
}

}  // namespace

// Range 100..299 ms; e.g. r = 1234 gives 100 + 34 = 134 ms.
std::chrono::milliseconds google_play_wait(std::uint64_t r) {
  return std::chrono::milliseconds(100 + r % 200);
}

// Range 3000..4999 ms; e.g. r = 1234 gives 3000 + 1234 = 4234 ms.
std::chrono::milliseconds app_store_wait(std::uint64_t r) {
  return std::chrono::milliseconds(3000 + r % 2000);
}

std::vector<FinishedSearch> run_search_lanes(const std::vector<PendingSearch>& google_play,
                                             const std::vector<PendingSearch>& app_store,
                                             LaneCounters& counters, Pacer& pacer,
                                             const StoreSearchers& searchers,
                                             support::WorkerPool& pool, const LaneHooks& hooks) {
  using Started = std::variant<ItemOutput, std::function<ItemOutput(std::stop_token)>>;
  auto lane = [&](const std::vector<PendingSearch>& items, bool as) {
    LaneSpec<ItemOutput> spec;
    spec.count = items.size();
    spec.limit = as ? kAppStoreInFlight : kGooglePlayInFlight;
    // App Store items start one at a time after the previous output was taken, so the failure
    // run read here is final for the item.
    spec.start = [&items, as, &counters, &pacer, &searchers, &hooks](std::size_t i) -> Started {
      const PendingSearch& item = items[i];
      // Skipped items never run, so once the limit is reached nothing resets the run and every
      // later App Store item is skipped without a draw or a wait.
      if (as && counters.app_store_failure_run.load() >= kAppStoreFailuresBeforeSkip) {
        // exchange lets only the first skip log the warning for this counters object.
        if (!counters.app_store_skipped.exchange(true)) logging::warn(kTarget, hooks.skip_warning);
        return ItemOutput{std::nullopt, true};
      }
      // The draw is taken here when the item starts, not inside the task, so the draws follow list
      // order within each lane.
      std::uint64_t r = pacer.draw();
      auto wait = as ? app_store_wait(r) : google_play_wait(r);
      return std::function<ItemOutput(std::stop_token)>(
          [&item, as, wait, &counters, &pacer, &searchers](std::stop_token stop) {
            return run_item(item, as, wait, counters, pacer, searchers, std::move(stop));
          });
    };
    return spec;
  };

  std::vector<FinishedSearch> arrived;
  // Without a stop hook, or with a zero interval, the hook is never asked per output; the timed
  // check passed below is then also off.
  const bool checking = hooks.stopped && hooks.stop_check_every.count() > 0;
  run_paced_lanes<ItemOutput>(lane(google_play, false), lane(app_store, true), pool,
                              [&](ItemOutput&& out) {
                                if (hooks.on_item) {
                                  hooks.on_item(out.skipped ? SearchOutcome::skipped
                                                : out.found ? SearchOutcome::found
                                                            : SearchOutcome::failed);
                                }
                                if (out.found) arrived.push_back(std::move(*out.found));
                                // Answers can come faster than the timed look for a stop.
                                return !(checking && hooks.stopped());
                              },
                              LaneStopCheck{hooks.stopped, hooks.stop_check_every, hooks.stop});
  return arrived;
}

}  // namespace ostrel::scan_engine
