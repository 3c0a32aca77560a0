#pragma once
// The paced store searches of a scan: a Google Play lane (three in flight) and an App Store lane
// (one in flight, left alone after three failures in a row), merged into one stream of answers.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "records/keyword_scan.hpp"
#include "scraper/store_search_result.hpp"
#include "support/result.hpp"

namespace ostrel::support {
class WorkerPool;
}

namespace ostrel::scan_engine {

class Pacer;

struct PendingSearch {
  std::string language;
  std::string english_keyword;
  std::string translated_keyword;  // the text sent to the store
  std::string store;

  bool operator==(const PendingSearch&) const = default;
};

struct FinishedSearch {
  PendingSearch search;
  std::vector<std::string> titles;
  std::vector<AppMetadata> metadata;  // may be shorter than titles
};

inline constexpr std::size_t kGooglePlayInFlight = 3;
inline constexpr std::size_t kAppStoreInFlight = 1;
inline constexpr std::uint32_t kAppStoreFailuresBeforeSkip = 3;

// Pause before one search: 100 + r mod 200 ms (Google Play), 3000 + r mod 2000 ms (App Store).
std::chrono::milliseconds google_play_wait(std::uint64_t r);
std::chrono::milliseconds app_store_wait(std::uint64_t r);

// Counters shared by every item of one run of the lanes.
struct LaneCounters {
  std::atomic<std::uint32_t> errors{0};
  std::atomic<std::uint32_t> app_store_failure_run{0};
  std::atomic<bool> app_store_skipped{false};
};

// The store calls of the items; the real clients unless a test replaces them. A stop on the token
// ends the call's own waits and retries.
using StoreSearch = std::function<Result<scraper::StoreSearchResult>(
    std::string_view keyword, std::string_view lang, std::stop_token stop)>;
struct StoreSearchers {
  StoreSearch google_play;
  StoreSearch app_store;
};

// What one item of the lanes came to.
enum class SearchOutcome { found, failed, skipped };

struct LaneHooks {
  // Logged once, at the first skipped App Store item.
  std::string_view skip_warning = "App Store rate limited — skipping remaining AS searches";
  // Called on the caller's thread for every item, as its output is taken.
  std::function<void(SearchOutcome)> on_item;
  // Asked on the caller's thread after each output and each time `stop_check_every` passes without
  // one (never when that is zero); true ends the run at once: no further item starts and the items
  // in flight give nothing.
  std::function<bool()> stopped;
  std::chrono::milliseconds stop_check_every{0};
  // The stop the items are given: requested when `stopped` sees one, and a stop requested on it
  // elsewhere ends the run the same way.
  std::stop_source stop;
};

// Runs both lists to their end on the pool and returns the answers in the order the merge hands
// them on: each request for an output asks the preferred lane first (alternating, Google Play
// first) and takes the other's when the preferred has none ready. Failed and skipped searches give
// nothing. The random numbers are drawn when an item starts, in list order per lane. After a stop
// seen by `hooks.stopped` the answers are those that came before it.
std::vector<FinishedSearch> run_search_lanes(const std::vector<PendingSearch>& google_play,
                                             const std::vector<PendingSearch>& app_store,
                                             LaneCounters& counters, Pacer& pacer,
                                             const StoreSearchers& searchers,
                                             support::WorkerPool& pool,
                                             const LaneHooks& hooks = {});

}  // namespace ostrel::scan_engine
