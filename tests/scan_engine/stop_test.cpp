// Stop ends every wait of a scan: each step against stores and an AI endpoint that answer 429,
// stopped at a chosen wait, sends no request and begins no wait after the stop; and a whole scan
// stopped in an App Store back-off returns without the back-offs that would follow.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stop_token>

#include "db/database.hpp"
#include "scan_engine/scan_test_support.hpp"
#include "scan_engine/stages.hpp"
#include "scan_engine/stop_test_support.hpp"

namespace ostrel::scan_engine {
namespace {

using std::chrono::milliseconds;
using testing::StoppingRun;
using testing::wait_number;

fakes::Reply status(int code, std::string body = "") {
  fakes::Reply r;
  r.status = code;
  r.body = std::move(body);
  return r;
}

class StopWaits : public testing::ScanFixture {
 protected:
  StopWaits() {
    auto id = db_.create_scan("A habit app", {"en"}, std::nullopt);
    EXPECT_TRUE(id);
    scan_id_ = static_cast<std::int64_t>(*id);
  }
  // Every request that reached a fake so far.
  std::size_t requests() {
    return play_.server().requests().size() + app_store_.server().requests().size() +
           ai_.server().requests().size();
  }

  std::int64_t scan_id_ = 0;
};

TEST_F(StopWaits, AStopAtAWaitOfAnyStepEndsItsRequestsAndWaits) {
  struct Case {
    const char* name;
    std::optional<std::string> store;   // the scan's store; absent: both
    std::size_t stop_at;                 // the wait the stop comes in, from 1
    std::size_t requests_before;         // requests sent before the stop
    std::function<void(ScanRun&)> step;  // prepares the run and runs the step
  };
  // Every store and AI answer is a 429; the AI one asks for a 2 s wait.
  ai_.reply_rate_limited();
  const auto competitor = [](std::string title) { return Competitor{{}, std::move(title), "en"}; };
  const std::vector<Case> cases = {
      {"brainstorm: the AI retry wait", std::nullopt, 1, 1,
       [](ScanRun& run) { seed_keywords_stage(run); }},
      {"competitor search, App Store: the back-off after the first answer", std::string(kAppStore), 2, 1,
       [](ScanRun& run) {
         run.keyword_table = {{"en", {{"habit tracker", "habit tracker"}, {"mood journal", "mood journal"}}}};
         competitor_search_stage(run);
       }},
      {"competitor search, Google Play: the pause before the search", std::string(kGooglePlay), 1, 0,
       [](ScanRun& run) {
         run.keyword_table = {{"en", {{"habit tracker", "habit tracker"}}}};
         competitor_search_stage(run);
       }},
      {"competitor details, Google Play: the reviews' retry wait", std::nullopt, 2, 2,
       [&](ScanRun& run) {
         run.competitor_map = {{"Google Play::g.one", competitor("One")},
                               {"Google Play::g.two", competitor("Two")},
                               {"App Store::101", competitor("Three")}};
         competitor_details_stage(run);
       }},
      {"competitor keywords: the AI retry wait", std::nullopt, 1, 1,
       [](ScanRun& run) {
         run.seed_keywords = {"habit tracker"};
         run.extraction_input = {{"Habit Pro", "Track habits."}};
         competitor_keywords_stage(run);
       }},
      {"review pain points: the AI retry wait", std::nullopt, 1, 1,
       [](ScanRun& run) { review_pain_points_stage(run); }},
      {"new keywords: the AI retry wait of the first translation", std::nullopt, 1, 1,
       [](ScanRun& run) {
         run.seed_keywords = {"habit tracker"};
         run.scan_keywords = {"habit tracker", "focus timer"};
         EXPECT_FALSE(translate_new_keywords(run));
       }},
      {"new-keyword search, App Store: the back-off after the first answer", std::string(kAppStore), 2, 1,
       [](ScanRun& run) {
         new_keyword_search_stage(run, NewKeywords{{"focus", "sleep"}, {{"en", {"focus", "sleep"}}}});
       }},
      {"volume, App Store: the pause before the estimate", std::nullopt, 1, 0,
       [](ScanRun& run) {
         KeywordResult r;
         r.language = "en";
         r.translated_keyword = "streak";
         r.store = std::string(kAppStore);
         run.results = {r, r};
         volume_difficulty_stage(run);
       }},
      {"volume, Google Play: the wait after the first suggestions", std::nullopt, 2, 1,
       [](ScanRun& run) {
         KeywordResult r;
         r.language = "en";
         r.translated_keyword = "streak";
         r.store = std::string(kGooglePlay);
         run.results = {r};
         volume_difficulty_stage(run);
       }},
  };
  play_.add_app(fakes::FakePlayApp{"g.one", "One"});
  play_.add_app(fakes::FakePlayApp{"g.two", "Two"});
  app_store_.add_app(fakes::FakeStoreApp{"Three", 101});
  ASSERT_TRUE(db_.save_competitor_review(static_cast<std::uint64_t>(scan_id_), "g.one", "Google Play", 1,
                                         "Crashes", std::nullopt));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_store_.queue_search_replies(std::vector<fakes::Reply>(10, status(429)));
    play_.queue_search_replies(std::vector<fakes::Reply>(10, status(429)));
    play_.queue_review_replies(std::vector<fakes::Reply>(10, status(429)));
    play_.queue_suggestion_replies(std::vector<fakes::Reply>(10, status(429)));
    ScanRequest request = custom({}, {"en", "de"});
    request.custom_keywords.reset();
    request.store = c.store;
    std::size_t at_stop = 0;
    const std::size_t at_start = requests();
    StoppingRun stopping(request, db_, pool_, env(), wait_number(c.stop_at), scan_id_);
    stopping.sleeper.on_stop = [&] { at_stop = requests(); };
    c.step(stopping.run);
    stopping.expect_cut_short();
    EXPECT_EQ(stopping.sleeper.waits_after_stop(), 0u);
    EXPECT_EQ(stopping.sleeper.waits().size(), c.stop_at);
    EXPECT_EQ(at_stop - at_start, c.requests_before);
    EXPECT_EQ(requests(), at_stop) << "requests were sent after the stop";
    // What a stop cut short is not a failure.
    EXPECT_EQ(stopping.run.error_count, 0u);
    for (const auto& line : stopping.sink.lines) EXPECT_NE(line.step, "error") << line.message;
  }
}

// A whole scan of two keywords in the App Store, which answers 429 every time: the stop comes in
// the back-off after the first answer (the second wait of 3000 ms: the pause before the search is
// one too), either from the sink or from the environment's stop. The scan returns at once: no
// further search is sent and no back-off begun.
TEST_F(StopWaits, AWholeScanReturnsWithoutTheBackOffs) {
  ScanRequest request = custom({"habit tracker", "mood journal"});
  request.store = std::string(kAppStore);
  gp_http::lock_cookie_cache().set(std::string("NID=1"));
  const std::vector<milliseconds> until_stop = {milliseconds(3000), milliseconds(3000)};

  {
    SCOPED_TRACE("stopped by the sink");
    app_store_.queue_search_replies(std::vector<fakes::Reply>(10, status(429)));
    std::size_t seen = 0;
    testing::FlagSink sink;
    testing::StopAtWait sleeper(
        [&seen](std::size_t, milliseconds d) { return d == milliseconds(3000) && ++seen == 2; }, sink);
    ScanEnvironment e = env();
    e.sleeper = &sleeper;
    e.stop_check_every = milliseconds(1);
    auto outcome = run_scan(request, db_, sink, e);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_TRUE(sleeper.cut_short());
    EXPECT_FALSE(sleeper.unstoppable());
    EXPECT_EQ(sleeper.waits(), until_stop);
    EXPECT_EQ(app_store_.server().requests().size(), 1u);
    EXPECT_TRUE(outcome->results.empty());
    EXPECT_EQ(raw_.value("SELECT status || '|' || error_count FROM scans WHERE id = " +
                         std::to_string(outcome->scan_id)),
              "error|0");
  }
  {
    SCOPED_TRACE("stopped through the environment");
    app_store_.server().clear_requests();
    app_store_.queue_search_replies(std::vector<fakes::Reply>(10, status(429)));
    std::stop_source stop;
    std::size_t seen = 0;
    sleeper_.on_wait([&](milliseconds d) {
      if (d == milliseconds(3000) && ++seen == 2) stop.request_stop();
    });
    ScanEnvironment e = env();
    e.stop = stop.get_token();
    auto outcome = run_scan(request, db_, sink_, e);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(sleeper_.waits(), until_stop);
    EXPECT_EQ(sleeper_.stopped_waits(), 1u);
    EXPECT_EQ(app_store_.server().requests().size(), 1u);
    EXPECT_TRUE(outcome->results.empty());
  }
}

// The cookie bootstrap's waits (Chrome's, given only the sleeper) end at a stop from the sink too;
// the scan then ends before it has a row, and nothing is sent.
TEST_F(StopWaits, AStopDuringTheCookieBootstrapEndsTheScanBeforeItsRow) {
  testing::FlagSink sink;
  testing::StopAtWait sleeper(testing::wait_number(1), sink);
  ScanEnvironment e = env();
  e.sleeper = &sleeper;
  e.stop_check_every = milliseconds(1);
  e.bootstrap_cookies = [](const std::optional<std::string>&, bool, support::Sleeper& s) -> Result<std::string> {
    for (int i = 0; i < 2; ++i) {
      if (!s.sleep_for(milliseconds(3000), std::stop_token{})) return std::unexpected(std::string("Stopped"));
    }
    return std::string("NID=1");
  };
  const std::size_t scans = rows("scans");
  auto outcome = run_scan(custom({"habit tracker"}), db_, sink, e);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->scan_id, 0);
  EXPECT_TRUE(sleeper.cut_short());
  EXPECT_FALSE(sleeper.unstoppable());
  EXPECT_EQ(sleeper.waits_after_stop(), 0u);
  EXPECT_EQ(rows("scans"), scans);
  EXPECT_EQ(requests(), 0u);
}

}  // namespace
}  // namespace ostrel::scan_engine
