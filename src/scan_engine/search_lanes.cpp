#include "scan_engine/search_lanes.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "logging.hpp"
#include "scan_engine/pacer.hpp"
#include "support/worker_pool.hpp"

namespace ostrel::scan_engine {
namespace {

constexpr std::string_view kTarget = "ostrel::scan_engine";

struct Lane {
  Lane(const std::vector<PendingSearch>& items, std::size_t limit, bool app_store)
      : items(items), slots(limit), app_store(app_store) {}
  const std::vector<PendingSearch>& items;
  support::CountingSemaphore slots;
  bool app_store;
  std::size_t next = 0;
  std::size_t in_flight = 0;  // from the start of the wait until the output is taken
  std::deque<std::optional<FinishedSearch>> ready;

  bool ended() const { return next == items.size() && in_flight == 0 && ready.empty(); }
};

std::optional<FinishedSearch> run_item(const PendingSearch& item, bool app_store,
                                       std::chrono::milliseconds wait, LaneCounters& counters,
                                       Pacer& pacer, const StoreSearchers& searchers) {
  pacer.wait(wait);
  const StoreSearch& search = app_store ? searchers.app_store : searchers.google_play;
  Result<scraper::StoreSearchResult> answer = search(item.translated_keyword, item.language);
  if (!answer) {
    counters.errors.fetch_add(1);
    if (app_store) counters.app_store_failure_run.fetch_add(1);
    logging::warn(kTarget, fmt::format("{} error '{}' [{}]: {}", app_store ? "AS" : "GP",
                                       item.translated_keyword, item.language, answer.error()));
    return std::nullopt;
  }
  if (app_store) counters.app_store_failure_run.store(0);
  return FinishedSearch{item, std::move(answer->titles), std::move(answer->metadata)};
}

}  // namespace

std::chrono::milliseconds google_play_wait(std::uint64_t r) {
  return std::chrono::milliseconds(100 + r % 200);
}

std::chrono::milliseconds app_store_wait(std::uint64_t r) {
  return std::chrono::milliseconds(3000 + r % 2000);
}

std::vector<FinishedSearch> run_search_lanes(const std::vector<PendingSearch>& google_play,
                                             const std::vector<PendingSearch>& app_store,
                                             LaneCounters& counters, Pacer& pacer,
                                             const StoreSearchers& searchers,
                                             support::WorkerPool& pool) {
  std::mutex mu;
  std::condition_variable cv;
  Lane gp(google_play, kGooglePlayInFlight, false);
  Lane as(app_store, kAppStoreInFlight, true);

  // Called with `mu` held. App Store items start one at a time after the previous output was
  // taken, so the failure run read here is final for the item.
  auto start_items = [&](Lane& lane) {
    while (lane.next < lane.items.size() && lane.slots.try_acquire()) {
      const PendingSearch& item = lane.items[lane.next++];
      ++lane.in_flight;
      if (lane.app_store &&
          counters.app_store_failure_run.load() >= kAppStoreFailuresBeforeSkip) {
        if (!counters.app_store_skipped.exchange(true)) {
          logging::warn(kTarget, "App Store rate limited — skipping remaining AS searches");
        }
        lane.ready.emplace_back(std::nullopt);
        continue;
      }
      std::uint64_t r = pacer.draw();
      auto wait = lane.app_store ? app_store_wait(r) : google_play_wait(r);
      Lane* target = &lane;
      pool.submit([&, target, &item = item, wait] {
        std::optional<FinishedSearch> out =
            run_item(item, target->app_store, wait, counters, pacer, searchers);
        std::lock_guard lock(mu);
        target->ready.push_back(std::move(out));
        cv.notify_all();  // under the lock: the loop may return as soon as it is released
      });
    }
  };

  std::vector<FinishedSearch> arrived;
  bool prefer_gp = true;
  std::unique_lock lock(mu);
  for (;;) {
    start_items(gp);
    start_items(as);
    if (gp.ended() && as.ended()) break;
    cv.wait(lock, [&] { return !gp.ready.empty() || !as.ready.empty(); });
    Lane& first = prefer_gp ? gp : as;
    Lane& second = prefer_gp ? as : gp;
    prefer_gp = !prefer_gp;
    Lane& from = first.ready.empty() ? second : first;
    std::optional<FinishedSearch> out = std::move(from.ready.front());
    from.ready.pop_front();
    --from.in_flight;
    from.slots.release();
    if (out) arrived.push_back(std::move(*out));
  }
  return arrived;
}

}  // namespace ostrel::scan_engine
