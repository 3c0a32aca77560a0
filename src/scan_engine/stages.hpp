#pragma once
// The state one scan run hands from step to step, and the steps the run calls in order.
#include <atomic>
#include <condition_variable>
#include <expected>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ai/keyword_ops.hpp"
#include "scan_engine/pacer.hpp"
#include "scan_engine/scan.hpp"
#include "scan_engine/search_lanes.hpp"
#include "scraper/app_store.hpp"
#include "support/clock.hpp"
#include "support/worker_pool.hpp"

namespace ostrel::scan_engine {

struct KeywordPair {
  std::string english;
  std::string translated;
};

struct Competitor {
  AppMetadata metadata;
  std::string title;
  std::string language;
};

struct SearchAnswer {
  std::vector<std::string> titles;
  std::vector<AppMetadata> metadata;
};

// Key: (translated keyword, language, store).
using SearchKey = std::tuple<std::string, std::string, std::string>;

struct ScanRun {
  ScanRun(const ScanRequest& request, const db::Database& database, ScanEventSink& sink,
          Pacer& pacer, support::WorkerPool& pool, const ScanEnvironment& env)
      : request(request), database(database), sink(sink), pacer(pacer), pool(pool), env(env),
        outside_stop(env.stop, [this] { stop.request_stop(); }) {}

  const ScanRequest& request;
  const db::Database& database;
  ScanEventSink& sink;
  Pacer& pacer;
  support::WorkerPool& pool;
  const ScanEnvironment& env;
  StoreSearchers searchers;
  scraper::AppStoreContext app_store;
  ai::ClientOptions ai_options;

  // The scan's stop, requested at the first stop seen; every wait and request of the steps is
  // given its token, so that a stop ends the current wait at once and begins no further request.
  std::stop_source stop;
  std::stop_callback<std::function<void()>> outside_stop;

  std::int64_t scan_id = 0;
  std::uint32_t error_count = 0;
  std::vector<KeywordResult> results;
  // Language code to keyword pairs; one entry per distinct code, the later list winning.
  std::map<std::string, std::vector<KeywordPair>> keyword_table;
  std::vector<std::string> seed_keywords;  // distinct by lower-case form
  std::vector<std::string> scan_keywords;  // seeds plus the competitors' keywords
  // "{store}::{app id}" to the first sighting.
  std::map<std::string, Competitor> competitor_map;
  std::map<SearchKey, SearchAnswer> search_result_map;
  // Title and description of every competitor fetched this run (Google Play first).
  std::vector<ai::CompetitorListing> extraction_input;

  void progress(std::string_view step, std::string_view message, float fraction) {
    sink.progress(step, message, fraction);
  }
  // True once the scan is stopped. Until then asks the sink (so only on the scan's thread), and
  // requests `stop` when it says so.
  bool cancelled() {
    if (stop.stop_requested()) return true;
    if (!sink.is_cancelled()) return false;
    stop.request_stop();
    return true;
  }
  // Whether the scan is stopped, asked before a call is begun: of the sink too where the run looks
  // for a stop while calls are in flight (a stop_check_every), else of the scan's own stop alone.
  bool stopped_before_call() {
    return env.stop_check_every.count() > 0 ? cancelled() : stop.stop_requested();
  }
  // The AI client's options, with the scan's stop.
  ai::ClientOptions ai() const {
    ai::ClientOptions o = ai_options;
    o.stop = stop.get_token();
    return o;
  }
  // Runs a blocking call that is given the scan's stop. With a stop_check_every, it runs on the
  // pool while this thread asks the sink for a stop at that pace, so that a stop ends the call's
  // waits without waiting for its answer; the call's result is returned once it ends. A stop that
  // came before it keeps the call from starting: it then fails with "Stopped".
  template <class Call>
  std::invoke_result_t<Call&, std::stop_token> watched(Call&& call) {
    using Out = std::invoke_result_t<Call&, std::stop_token>;
    static_assert(std::is_constructible_v<Out, std::unexpected<std::string>>);
    if (stopped_before_call()) return Out(std::unexpected(std::string(support::kStoppedError)));
    const std::stop_token token = stop.get_token();
    if (env.stop_check_every.count() <= 0) return call(token);
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Out> out;
    pool.submit([&] {
      Out made = call(token);
      std::lock_guard lock(mu);
      out.emplace(std::move(made));
      cv.notify_all();  // under the lock: this frame may end as soon as it is released
    });
    std::unique_lock lock(mu);
    while (!cv.wait_for(lock, env.stop_check_every, [&] { return out.has_value(); })) {
      lock.unlock();
      cancelled();
      lock.lock();
    }
    return std::move(*out);
  }
  // "GP" for Google Play, "AS" for anything else.
  static std::string_view store_mark(std::string_view store);
  std::string primary_language() const;
  // The project a scan's competitor rows are filed under: its own, or 1 for a scan without one.
  std::uint64_t project_value() const;
};

struct OpportunityRating;
// The result of one processed search, before volume and difficulty.
KeywordResult build_result(const FinishedSearch& done, const OpportunityRating& rating);
// The scrape cache's answer to a search, if one younger than 24 hours is stored. No row, a failed
// read and a value that is not valid JSON are all misses, to be fetched again.
std::optional<FinishedSearch> cached_search(const db::Database& database, const PendingSearch& search);
// Keeps the first of the entries with one lower-case form, in order.
void dedupe_by_lower_case(std::vector<std::string>& keywords);

// Start + span × done ÷ max(total, 1), evaluated in that order in single precision.
float stage_fraction(float start, float span, std::size_t done, std::size_t total);

// Step 1.
void seed_keywords_stage(ScanRun& run);
// Step 2.
void competitor_search_stage(ScanRun& run);
// Step 3, first half.
void competitor_details_stage(ScanRun& run);
// Step 3, second half: builds the scan keyword list.
void competitor_keywords_stage(ScanRun& run);
// Step 4.
void review_pain_points_stage(ScanRun& run);
// Step 5: the new keywords translated, then searched.
struct NewKeywords {
  std::vector<std::string> keywords;  // at most ten, not seeds
  // Language code to one text per new keyword, position by position.
  std::map<std::string, std::vector<std::string>> translations;
};
// Nothing when there is nothing to search (or the scan was stopped).
std::optional<NewKeywords> translate_new_keywords(ScanRun& run);
void new_keyword_search_stage(ScanRun& run, const NewKeywords& found);
void new_keywords_stage(ScanRun& run);
void volume_difficulty_stage(ScanRun& run);

// One result to estimate the volume of.
struct ScoringItem {
  std::string keyword;  // the translated keyword
  std::string language;
  std::size_t index = 0;  // in the result list
  std::string store;
};
// Shared by the scoring items of both lanes; `report` queues a progress line.
struct ScoringProgress {
  std::atomic<std::uint32_t> done{0};
  std::uint32_t total = 0;
  std::function<void(std::string message, float fraction)> report;
};
// Pause before one Google Play estimate: 50 + x mod 150 ms.
std::chrono::milliseconds google_play_scoring_wait(std::uint64_t x);

}  // namespace ostrel::scan_engine
