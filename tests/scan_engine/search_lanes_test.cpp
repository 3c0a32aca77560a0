// The paced store lanes with stand-in searches: limits, waits drawn in list order, the App Store
// skip rule, and the counting of failures.
#include "scan_engine/search_lanes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "logging.hpp"
#include "scan_engine/pacer.hpp"
#include "support/clock.hpp"
#include "support/worker_pool.hpp"

namespace ostrel::scan_engine {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

std::vector<PendingSearch> items(std::string_view store, std::initializer_list<const char*> keywords) {
  std::vector<PendingSearch> out;
  for (const char* k : keywords) out.push_back({"en", k, k, std::string(store)});
  return out;
}

scraper::StoreSearchResult answer(std::string_view keyword) {
  scraper::StoreSearchResult r;
  r.titles = {std::string(keyword) + " app"};
  r.metadata = {AppMetadata{}};
  return r;
}

std::vector<std::string> keywords_of(const std::vector<FinishedSearch>& done) {
  std::vector<std::string> out;
  for (const auto& d : done) out.push_back(d.search.translated_keyword);
  return out;
}

struct Lanes {
  support::RecordingSleeper sleeper;
  support::SequenceRandom random{{}};
  support::WorkerPool pool{8};
  LaneCounters counters;
  StoreSearchers searchers;

  explicit Lanes(std::vector<std::uint64_t> draws) : random(std::move(draws)) {
    searchers.google_play = [](std::string_view k, std::string_view, std::stop_token) { return Result<scraper::StoreSearchResult>(answer(k)); };
    searchers.app_store = searchers.google_play;
  }
  std::vector<FinishedSearch> run(const std::vector<PendingSearch>& gp, const std::vector<PendingSearch>& as) {
    Pacer pacer(sleeper, random);
    return run_search_lanes(gp, as, counters, pacer, searchers, pool);
  }
};

TEST(SearchLanes, WaitFormulas) {
  EXPECT_EQ(google_play_wait(0), milliseconds(100));
  EXPECT_EQ(google_play_wait(199), milliseconds(299));
  EXPECT_EQ(google_play_wait(200), milliseconds(100));
  EXPECT_EQ(app_store_wait(1999), milliseconds(4999));
  EXPECT_EQ(app_store_wait(UINT64_MAX), milliseconds(3000 + UINT64_MAX % 2000));
}

TEST(SearchLanes, EmptyListsEndAtOnceWithoutWaiting) {
  Lanes lanes({1});
  EXPECT_TRUE(lanes.run({}, {}).empty());
  EXPECT_TRUE(lanes.sleeper.waits().empty());
}

TEST(SearchLanes, AppStoreRunsInListOrderAfterItsWaits) {
  Lanes lanes({0, 1999, 500});
  auto done = lanes.run({}, items("App Store", {"a", "b", "c"}));
  EXPECT_THAT(keywords_of(done), ElementsAre("a", "b", "c"));
  EXPECT_THAT(lanes.sleeper.waits(), ElementsAre(milliseconds(3000), milliseconds(4999), milliseconds(3500)));
  EXPECT_EQ(lanes.counters.errors.load(), 0u);
}

TEST(SearchLanes, EveryItemDrawsItsOwnWait) {
  Lanes lanes({5, 250, 1000, 7, 1});
  auto done = lanes.run(items("Google Play", {"g1", "g2", "g3", "g4"}), items("App Store", {"a1"}));
  EXPECT_THAT(keywords_of(done), UnorderedElementsAre("g1", "g2", "g3", "g4", "a1"));
  // Google Play draws first (3 slots), then the App Store item, then the fourth Google Play item.
  EXPECT_THAT(lanes.sleeper.waits(), UnorderedElementsAre(milliseconds(105), milliseconds(150),
                                                          milliseconds(100), milliseconds(3007),
                                                          milliseconds(101)));
}

// A stand-in that parks the Google Play searches until the test lets them go, and keeps a log.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> log;
  std::vector<std::string> released;
  std::size_t waiting = 0;

  void note(std::string what) {
    std::lock_guard lock(mu);
    log.push_back(std::move(what));
    cv.notify_all();
  }
  bool await_waiting(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return waiting >= n; });
  }
  void release(std::string keyword) {
    std::lock_guard lock(mu);
    released.push_back(std::move(keyword));
    cv.notify_all();
  }
};

class GateSleeper final : public support::Sleeper {
 public:
  explicit GateSleeper(Gate& g) : gate_(g) {}
  using support::Sleeper::sleep_for;
  bool sleep_for(milliseconds d, std::stop_token) override {
    gate_.note("wait " + std::to_string(d.count()));
    return true;
  }

 private:
  Gate& gate_;
};

TEST(SearchLanes, GooglePlayKeepsThreeInFlightAndStartsTheFourthWhenOneIsTaken) {
  Gate gate;
  GateSleeper sleeper(gate);
  support::SequenceRandom random({0, 1, 2, 3});
  support::WorkerPool pool(8);
  LaneCounters counters;
  StoreSearchers searchers;
  searchers.google_play = [&](std::string_view k, std::string_view, std::stop_token) {
    std::unique_lock lock(gate.mu);
    ++gate.waiting;
    gate.cv.notify_all();
    gate.cv.wait(lock, [&] { return std::ranges::find(gate.released, std::string(k)) != gate.released.end(); });
    gate.log.push_back("done " + std::string(k));
    return Result<scraper::StoreSearchResult>(answer(k));
  };
  std::vector<FinishedSearch> done;
  std::thread runner([&] {
    Pacer pacer(sleeper, random);
    done = run_search_lanes(items("Google Play", {"g1", "g2", "g3", "g4"}), {}, counters, pacer, searchers, pool);
  });
  ASSERT_TRUE(gate.await_waiting(3));
  {
    std::lock_guard lock(gate.mu);
    EXPECT_EQ(gate.waiting, 3u);
    EXPECT_EQ(std::ranges::count_if(gate.log, [](const std::string& s) { return s.starts_with("wait"); }), 3);
  }
  gate.release("g2");
  ASSERT_TRUE(gate.await_waiting(4));
  gate.release("g1");
  gate.release("g3");
  gate.release("g4");
  runner.join();
  // The fourth wait (101 ms: the fourth draw) comes only after g2's search ended.
  auto pos = [&](const std::string& s) { return std::ranges::find(gate.log, s) - gate.log.begin(); };
  EXPECT_LT(pos("done g2"), pos("wait 103"));
  EXPECT_EQ(keywords_of(done).front(), "g2");
  EXPECT_EQ(done.size(), 4u);
}

TEST(SearchLanes, ThreeAppStoreFailuresInARowSkipTheRestOnce) {
  Lanes lanes({0});
  int calls = 0;
  lanes.searchers.app_store = [&](std::string_view, std::string_view, std::stop_token) -> Result<scraper::StoreSearchResult> {
    ++calls;
    return std::unexpected(std::string("App Store search failed after 5 attempts: HTTP 429"));
  };
  lanes.searchers.google_play = [](std::string_view, std::string_view, std::stop_token) -> Result<scraper::StoreSearchResult> {
    return std::unexpected(std::string("Google Play rate limit (429)"));
  };
  logging::Capture capture;
  auto done = lanes.run(items("Google Play", {"g1", "g2"}),
                        items("App Store", {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"}));
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(lanes.counters.errors.load(), 5u);  // 3 App Store + 2 Google Play
  EXPECT_EQ(lanes.counters.app_store_failure_run.load(), 3u);
  EXPECT_TRUE(lanes.counters.app_store_skipped.load());
  std::size_t skip_lines = 0, as_errors = 0, gp_errors = 0;
  for (const auto& e : capture.events()) {
    if (e.target != "ostrel::scan_engine") continue;
    skip_lines += e.message == "App Store rate limited — skipping remaining AS searches";
    as_errors += e.message.starts_with("AS error '");
    gp_errors += e.message == "GP error 'g1' [en]: Google Play rate limit (429)" ||
                 e.message == "GP error 'g2' [en]: Google Play rate limit (429)";
  }
  EXPECT_EQ(skip_lines, 1u);
  EXPECT_EQ(as_errors, 3u);
  EXPECT_EQ(gp_errors, 2u);
  // Two Google Play waits and three App Store waits; the skipped items wait for nothing.
  EXPECT_EQ(lanes.sleeper.waits().size(), 5u);
}

TEST(SearchLanes, ASuccessEndsTheFailureRun) {
  Lanes lanes({0});
  std::vector<bool> ok = {false, false, true, false, false, true};
  std::size_t next = 0;
  lanes.searchers.app_store = [&](std::string_view k, std::string_view, std::stop_token) -> Result<scraper::StoreSearchResult> {
    if (ok[next++]) return answer(k);
    return std::unexpected(std::string("boom"));
  };
  auto done = lanes.run({}, items("App Store", {"a1", "a2", "a3", "a4", "a5", "a6"}));
  EXPECT_THAT(keywords_of(done), ElementsAre("a3", "a6"));
  EXPECT_EQ(next, 6u);
  EXPECT_EQ(lanes.counters.errors.load(), 4u);
  EXPECT_EQ(lanes.counters.app_store_failure_run.load(), 0u);
  EXPECT_FALSE(lanes.counters.app_store_skipped.load());
}

// When every search started so far has answered by each take, the order shows the merge alone:
// the lane asked first alternates, Google Play on the first take, and once the App Store lane has
// ended Google Play is taken on every turn.
TEST(SearchLanes, TheMergeAlternatesBetweenTheStoresStartingWithGooglePlay) {
  support::RecordingSleeper sleeper;
  support::SequenceRandom random({0});
  support::WorkerPool pool(1);  // one thread: jobs end in the order they were started
  LaneCounters counters;
  StoreSearchers searchers;
  searchers.google_play = [](std::string_view k, std::string_view, std::stop_token) { return Result<scraper::StoreSearchResult>(answer(k)); };
  searchers.app_store = searchers.google_play;
  LaneHooks hooks;
  hooks.on_item = [&](SearchOutcome) {
    // A job queued behind the started searches ends only after they all handed in their answers.
    std::promise<void> drained;
    pool.submit([&] { drained.set_value(); });
    drained.get_future().wait();
  };
  Pacer pacer(sleeper, random);
  auto done = run_search_lanes(items("Google Play", {"g1", "g2", "g3", "g4", "g5"}),
                               items("App Store", {"a1", "a2", "a3"}), counters, pacer, searchers, pool, hooks);
  EXPECT_THAT(keywords_of(done), ElementsAre("g1", "a1", "g2", "a2", "g3", "a3", "g4", "g5"));
}

// Answers that come one after another never leave the lanes idle, so the stop is looked for at
// each of them too; the timed look is left out here by making it hours apart.
TEST(SearchLanes, AStopSeenAtAnAnswerStartsNoFurtherSearch) {
  Lanes lanes({0});
  std::atomic<bool> stop{false};
  std::vector<std::string> searched;
  lanes.searchers.app_store = [&](std::string_view k, std::string_view, std::stop_token) -> Result<scraper::StoreSearchResult> {
    searched.emplace_back(k);
    stop.store(true);
    return answer(k);
  };
  LaneHooks hooks;
  hooks.stopped = [&] { return stop.load(); };
  hooks.stop_check_every = std::chrono::hours(1);
  Pacer pacer(lanes.sleeper, lanes.random);
  auto done = run_search_lanes({}, items("App Store", {"a1", "a2", "a3"}), lanes.counters, pacer, lanes.searchers,
                               lanes.pool, hooks);
  EXPECT_THAT(searched, ElementsAre("a1"));
  EXPECT_THAT(keywords_of(done), ElementsAre("a1"));
  EXPECT_EQ(lanes.counters.errors.load(), 0u);
}

// A stop requested on the lanes' own stop from anywhere (here a search in flight) ends the run
// even with no timed look: the search is given the stop, no further search starts, and the
// answer it made is dropped.
TEST(SearchLanes, AStopRequestedOnTheirStopEndsTheRun) {
  Lanes lanes({0});
  LaneHooks hooks;
  std::vector<std::string> searched;
  bool given_the_stop = false;
  lanes.searchers.app_store = [&](std::string_view k, std::string_view, std::stop_token stop) -> Result<scraper::StoreSearchResult> {
    searched.emplace_back(k);
    hooks.stop.request_stop();
    given_the_stop = stop.stop_requested();
    return answer(k);
  };
  Pacer pacer(lanes.sleeper, lanes.random);
  auto done = run_search_lanes({}, items("App Store", {"a1", "a2", "a3"}), lanes.counters, pacer, lanes.searchers,
                               lanes.pool, hooks);
  EXPECT_THAT(searched, ElementsAre("a1"));
  EXPECT_TRUE(given_the_stop);
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(lanes.counters.errors.load(), 0u);
  EXPECT_EQ(lanes.sleeper.waits().size(), 1u);  // the pause before a1, none after the stop
}

}  // namespace
}  // namespace ostrel::scan_engine
