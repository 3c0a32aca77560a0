// Whole scans against the loopback fakes: the progress lines, the stored rows, the waits, the
// cancellation points and the refusals before anything is sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "logging.hpp"
#include "scan_engine/scan_test_support.hpp"

namespace ostrel::scan_engine {
namespace {

using std::chrono::milliseconds;
using testing::Line;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

float result_fraction(std::size_t i, std::size_t n) {
  return (0.30f * static_cast<float>(i)) / static_cast<float>(std::max<std::size_t>(n, 1)) + 0.16f;
}

class ScanRun : public testing::ScanFixture {
 protected:
  void stock_stores() {
    fakes::FakePlayApp habit{"g.habit", "Habit Tracker Pro"};
    fakes::FakePlayApp other{"g.other", "Daily Goals"};
    other.description = "";
    fakes::FakePlayApp plan{"g.plan", "Planner"};
    play_.set_search("habit tracker", {habit, other});
    play_.set_search("daily planner", {plan, habit});
    play_.add_app(habit);
    play_.add_app(other);  // g.plan has no details page: 404
    play_.set_reviews("g.habit", 3, {{"Crashes a lot", 1}});
    play_.set_reviews("g.habit", 2, {{"Crashes a lot", 1}, {"Love it", 5}});
    app_store_.set_search("habit tracker", {fakes::FakeStoreApp{"Habit AS", 101}});
    app_store_.add_app(fakes::FakeStoreApp{"Habit AS", 101});
    app_store_.set_reviews(101, {{"Too pricey", "2"}});
  }
};

TEST_F(ScanRun, BrainstormedScanOverBothStores) {
  stock_stores();
  ai_.respond([](const fakes::ChatCall& call) {
    fakes::Reply r;
    const std::string system = call.system_prompt();
    // The competitors and their reviews give nothing new.
    const bool later_step = system.find("keyword researcher") != std::string::npos ||
                            system.find("product analyst") != std::string::npos;
    r.body = fakes::chat_body({later_step ? "[]"
                               : system.find("German") != std::string::npos
                                   ? "{}"
                                   : R"(["habit tracker", "daily planner"])"});
    return r;
  });
  bootstrap_error_ = "Chrome not found. Please install Chrome or set the path in Settings.";
  ScanRequest request = custom({}, {"en", "de"});
  request.custom_keywords.reset();
  logging::Capture capture;
  auto outcome = run(request);
  ASSERT_TRUE(outcome) << outcome.error();
  ASSERT_EQ(sink_.ids.size(), 1u);
  EXPECT_EQ(outcome->scan_id, sink_.ids[0]);
  EXPECT_EQ(outcome->results.size(), 4u);  // 2 keywords × 2 stores, English only
  EXPECT_TRUE(last_headless_);

  const std::string id = std::to_string(outcome->scan_id);
  std::vector<Line> opening = {
      {"init", "Starting scan for: A habit app", 0.00f},
      {"init", "Languages: [\"en\", \"de\"], AI: test-model @ " + ai_.base_url(), 0.02f},
      {"connectivity", "Checking AI endpoint connectivity...", 0.09f},
      {"connectivity", "AI endpoint reachable", 0.10f},
      {"cookies", "Bootstrapping Google Play cookies via Chrome...", 0.06f},
      {"cookies", "Cookie bootstrap failed — continuing without cookies", 0.08f},
      {"init", "Scan ID: " + id, 0.05f},
      {"step1", "Step 1/5: Generating seed keywords...", 0.10f},
      {"brainstorming", "Brainstorming keywords for 2 languages...", 0.11f},
      {"keywords_ready", "[en] 2 keywords: habit tracker, daily planner", 0.14f},
      {"error", "Brainstorm for German failed: Failed to parse keywords.\nRaw content: {}", 0.14f},
      {"step2", "Step 2/5: Finding competitors...", 0.16f},
      {"scraping", "4 total searches: 0 cached, 4 to fetch (3 concurrent)...", 0.16f},
  };
  ASSERT_GE(sink_.lines.size(), opening.size() + 4);
  EXPECT_THAT(std::vector<Line>(sink_.lines.begin(), sink_.lines.begin() + opening.size()),
              ElementsAreArray(opening));

  // The four results come in arrival order; their numbers and fractions follow the order.
  std::vector<std::string> result_messages;
  for (std::size_t i = 0; i < 4; ++i) {
    const Line& l = sink_.lines[opening.size() + i];
    EXPECT_EQ(l.step, "result");
    EXPECT_EQ(l.fraction, result_fraction(i + 1, 4));
    EXPECT_TRUE(l.message.starts_with("[" + std::to_string(i + 1) + "/4] ")) << l.message;
    result_messages.push_back(l.message.substr(6));
  }
  EXPECT_THAT(result_messages, ::testing::UnorderedElementsAre(
                                   ::testing::StartsWith("GP 'habit tracker' [en]: score "),
                                   ::testing::StartsWith("GP 'daily planner' [en]: score "),
                                   ::testing::StartsWith("AS 'habit tracker' [en]: score "),
                                   "AS 'daily planner' [en]: score 100"));

  std::vector<Line> closing = {
      {"step2", "Found 4 unique competitor apps.", 0.46f},
      {"step3", "Step 3/5: Extracting keywords from competitors...", 0.48f},
      {"detail_scrape", "Fetching GP app 1/3: g.habit", 0.48f},
      {"detail_scrape", "Fetching GP app 2/3: g.other", (0.12f * 1) / 4 + 0.48f},
      {"detail_scrape", "Fetching GP app 3/3: g.plan", (0.12f * 2) / 4 + 0.48f},
      {"detail_scrape", "Fetching AS app 1/1: 101", (0.12f * 3) / 4 + 0.48f},
      {"step3", "Scraped 2 competitor detail pages.", 0.60f},
      {"ai_extract", "AI extracting keywords from competitors...", 0.62f},
      {"ai_extract", "0 new keywords from competitors", 0.64f},
      {"step4", "Step 4/5: Analyzing competitor reviews...", 0.66f},
      {"ai_reviews", "Analyzing 2 reviews from 2 apps...", 0.68f},
      {"ai_reviews", "0 pain points found.", 0.70f},
      {"step5", "Step 5/5: Scoring keywords (volume + difficulty)...", 0.72f},
      {"scoring", "Computing volume/difficulty for 4 results (10 concurrent)...", 0.82f},
      {"scoring", "[4/4] scored...", 0.97f},
      {"scoring", "Scored 4 results.", 0.97f},
      {"error", "2 search errors (some store lookups failed)", 0.99f},
      {"done", "Scan complete! 4 results from 2 keywords (2 seed + 0 from competitors) x 2 languages.", 1.00f},
  };
  EXPECT_THAT(std::vector<Line>(sink_.lines.begin() + opening.size() + 4, sink_.lines.end()),
              ElementsAreArray(closing));
  EXPECT_THAT(sink_.seeds, ElementsAre(ElementsAre("habit tracker", "daily planner")));
  // Each result is reported when found and again once scored, in place.
  ASSERT_EQ(sink_.results.size(), 8u);
  EXPECT_THAT(std::vector<KeywordResult>(sink_.results.begin() + 4, sink_.results.end()),
              UnorderedElementsAreArray(outcome->results));
  for (const auto& r : outcome->results) EXPECT_TRUE(r.volume_score && r.difficulty_score);

  // Pacing: two Google Play and two App Store search waits, 300 ms before the second and third
  // Google Play app, 200 ms before each review request of the two apps whose page loaded; then
  // the volume estimates: 50 ms and 3000 ms before each, 200 ms after each of the four
  // suggestion requests of a Google Play estimate.
  auto waits = sleeper_.waits();
  std::ranges::sort(waits);
  std::vector<milliseconds> expected = {milliseconds(50), milliseconds(50), milliseconds(100), milliseconds(100)};
  expected.insert(expected.end(), 12, milliseconds(200));
  expected.insert(expected.end(), {milliseconds(300), milliseconds(300), milliseconds(3000), milliseconds(3000),
                                   milliseconds(3000), milliseconds(3000)});
  EXPECT_THAT(waits, ElementsAreArray(expected));

  EXPECT_EQ(raw_.value("SELECT status || '|' || error_count || '|' || seed_keywords FROM scans"),
            "done|2|habit tracker,daily planner");
  EXPECT_EQ(rows("keyword_results"), 4u);
  EXPECT_EQ(rows("rank_history"), 4u);
  EXPECT_EQ(rows("scrape_cache"), 4u);
  // No project given: the competitor rows are filed with the scan, under project 1.
  EXPECT_EQ(raw_.rows("SELECT DISTINCT project_id FROM competitor_apps"), std::vector<std::string>{"1"});
  EXPECT_THAT(raw_.rows("SELECT app_id || '|' || store || '|' || description || '|' || IFNULL(language, '') "
                        "FROM competitor_apps ORDER BY app_id"),
              ElementsAre("101|App Store|An example app.\n\nWith two paragraphs.|en",
                          ::testing::StartsWith("g.habit|Google Play|An example app."),
                          "g.other|Google Play||en", "g.plan|Google Play||en"));
  EXPECT_THAT(raw_.rows("SELECT app_id || '|' || rating || '|' || review_text FROM competitor_reviews "
                        "ORDER BY id"),
              ElementsAre("g.habit|1|Crashes a lot", "g.habit|5|Love it", "101|2|Too pricey"));
  EXPECT_EQ(raw_.value("SELECT COUNT(*) FROM ai_usage_log WHERE operation = 'brainstorm'"), "2");

  EXPECT_TRUE(capture.contains(logging::Level::Warn,
                               "Cookie bootstrap failed (will use cookieless requests): Chrome not found. "
                               "Please install Chrome or set the path in Settings."));
  EXPECT_TRUE(capture.contains(logging::Level::Warn, "GP detail error g.plan: App not found: g.plan"));
  EXPECT_TRUE(capture.contains(logging::Level::Info, "GP competitor scraped"));
}

TEST_F(ScanRun, CachedSearchesAreAnsweredFirstAndKeepTheirAge) {
  gp_http::lock_cookie_cache().set(std::string("NID=1"));
  ASSERT_TRUE(db_.cache_results("habit tracker", "en", "Google Play",
                                R"({"metadata":[],"titles":["Habit Tracker Pro"]})"));
  ASSERT_TRUE(db_.cache_results("daily planner", "en", "Google Play", "not json"));
  raw_.exec("UPDATE scrape_cache SET cached_at = datetime('now', '-2 hours')");
  const std::string aged = raw_.value("SELECT cached_at FROM scrape_cache WHERE keyword = 'habit tracker'");
  play_.set_search("daily planner", {fakes::FakePlayApp{"g.plan", "Planner"}});

  ScanRequest request = custom({"habit tracker", "daily planner"});
  request.store = "Google Play";
  auto outcome = run(request);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(bootstraps_, 0);  // cookies already cached: no line, no bootstrap
  EXPECT_FALSE(sink_.has("Bootstrapping Google Play cookies via Chrome..."));
  EXPECT_TRUE(sink_.has("2 total searches: 1 cached, 1 to fetch (3 concurrent)..."));
  EXPECT_THAT(sink_.messages(), ::testing::Contains(::testing::StartsWith("[1/2] GP 'habit tracker' [en]: score ")));
  EXPECT_THAT(sink_.messages(), ::testing::Contains(::testing::StartsWith("[2/2] GP 'daily planner' [en]: score ")));
  // Only the miss went to the store; the hit's row is untouched, the unreadable one replaced.
  EXPECT_EQ(play_.server().count("/store/search"), 1u);
  EXPECT_EQ(raw_.value("SELECT cached_at FROM scrape_cache WHERE keyword = 'habit tracker'"), aged);
  EXPECT_THAT(raw_.value("SELECT results_json FROM scrape_cache WHERE keyword = 'daily planner'"),
              HasSubstr("\"titles\":[\"Planner\"]"));
  EXPECT_EQ(raw_.value("SELECT COUNT(*) FROM keyword_results WHERE store = 'Google Play'"), "2");
}

TEST_F(ScanRun, RateLimitedAppStoreTripsTheSkipRule) {
  gp_http::lock_cookie_cache().set(std::string("NID=1"));
  fakes::Reply limited;
  limited.status = 429;
  app_store_.queue_search_replies(std::vector<fakes::Reply>(40, limited));
  ScanRequest request = custom({"one", "two", "three", "four", "five"});
  request.store = "App Store";
  logging::Capture capture;
  auto outcome = run(request);
  ASSERT_TRUE(outcome) << outcome.error();
  // Three searches of five attempts each, then nothing more is asked of the App Store.
  EXPECT_EQ(app_store_.server().count("/search"), 15u);
  EXPECT_TRUE(sink_.has("5 total searches: 0 cached, 5 to fetch (3 concurrent)..."));
  EXPECT_TRUE(sink_.has("3 search errors (some store lookups failed)"));
  std::size_t skips = 0;
  for (const auto& e : capture.events()) {
    skips += e.message == "App Store rate limited — skipping remaining AS searches";
  }
  EXPECT_EQ(skips, 1u);
  // No result: the row is gone and the id is 0.
  EXPECT_EQ(outcome->scan_id, 0);
  EXPECT_TRUE(outcome->results.empty());
  EXPECT_EQ(rows("scans"), 0u);
  EXPECT_EQ(sink_.lines.back().message,
            "Scan complete! 0 results from 5 keywords (5 seed + 0 from competitors) x 1 languages.");
}

TEST_F(ScanRun, GooglePlayPageWithoutDataIsOneCountedError) {
  gp_http::lock_cookie_cache().set(std::string("NID=1"));
  fakes::Reply page;
  page.body = "<html><body>Nothing here</body></html>";
  page.content_type = "text/html";
  // Whichever search reaches the store first gets the page without data.
  play_.queue_search_replies({page});
  ai_.reply_content("[]");  // nothing new from the competitors
  play_.set_search("habit tracker", {fakes::FakePlayApp{"g.habit", "Habit"}});
  play_.set_search("daily planner", {fakes::FakePlayApp{"g.plan", "Planner"}});
  play_.add_app(fakes::FakePlayApp{"g.habit", "Habit"});
  play_.add_app(fakes::FakePlayApp{"g.plan", "Planner"});
  ScanRequest request = custom({"habit tracker", "daily planner"});
  request.store = "Google Play";
  logging::Capture capture;
  auto outcome = run(request);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->results.size(), 1u);
  EXPECT_THAT(sink_.messages(), ::testing::Contains(::testing::StartsWith("[1/2] GP '")));
  EXPECT_THAT(sink_.messages(), ::testing::Not(::testing::Contains(::testing::StartsWith("[2/2]"))));
  EXPECT_TRUE(sink_.has("1 search errors (some store lookups failed)"));
  bool logged = false;
  for (const auto& e : capture.events()) {
    logged = logged || (e.level == logging::Level::Warn && e.message.starts_with("GP error '") &&
                        e.message.find("' [en]: ") != std::string::npos);
  }
  EXPECT_TRUE(logged);
  EXPECT_EQ(raw_.value("SELECT error_count FROM scans"), "1");
}

TEST_F(ScanRun, EmptyCustomListEndsWithoutResultsAndDeletesTheRow) {
  ScanRequest request = custom({});
  request.ai_config.api_base_url = "http://user:secret@127.0.0.1:1/v1?key=abc";
  auto outcome = run(request);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->scan_id, 0);
  EXPECT_TRUE(outcome->results.empty());
  EXPECT_EQ(rows("scans"), 0u);
  EXPECT_EQ(ai_.models_requests().size(), 0u);
  const std::string id = std::to_string(sink_.ids.at(0));
  EXPECT_THAT(sink_.lines,
              ElementsAre(Line{"init", "Starting scan for: A habit app", 0.00f},
                          Line{"init", "Languages: [\"en\"], AI: test-model @ http://127.0.0.1:1/v1", 0.02f},
                          Line{"cookies", "Bootstrapping Google Play cookies via Chrome...", 0.06f},
                          Line{"cookies", "GP cookies ready", 0.08f}, Line{"init", "Scan ID: " + id, 0.05f},
                          Line{"step1", "Step 1/5: Generating seed keywords...", 0.10f},
                          Line{"keywords_ready", "Using 0 custom keywords", 0.12f},
                          Line{"step2", "Step 2/5: Finding competitors...", 0.16f},
                          Line{"scraping", "0 total searches: 0 cached, 0 to fetch (3 concurrent)...", 0.16f},
                          Line{"step2", "Found 0 unique competitor apps.", 0.46f},
                          Line{"step3", "Step 3/5: Extracting keywords from competitors...", 0.48f},
                          Line{"step3", "Scraped 0 competitor detail pages.", 0.60f},
                          Line{"step4", "Step 4/5: Analyzing competitor reviews...", 0.66f},
                          Line{"step4", "No reviews to analyze.", 0.70f},
                          Line{"step5", "Step 5/5: Scoring keywords (volume + difficulty)...", 0.72f},
                          Line{"done", "Scan complete! 0 results from 0 keywords (0 seed + 0 from competitors) x 1 languages.", 1.00f}));
  EXPECT_THAT(sink_.seeds, ElementsAre(::testing::IsEmpty()));
}

TEST_F(ScanRun, CustomKeywordsAreCutToFiftyAndKeptAsGiven) {
  gp_http::lock_cookie_cache().set(std::string("NID=1"));
  std::vector<std::string> given;
  for (int i = 0; i < 60; ++i) given.push_back("kw" + std::to_string(i));
  given[1] = "KW0";  // same lower-case form as the first: searched, but one seed
  ScanRequest request = custom(given);
  request.store = "Google Play";
  auto outcome = run(request);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(sink_.has("Using 60 custom keywords"));
  ASSERT_EQ(sink_.seeds.size(), 1u);
  EXPECT_EQ(sink_.seeds[0].size(), 50u);
  EXPECT_EQ(sink_.seeds[0][1], "KW0");
  EXPECT_TRUE(sink_.has("50 total searches: 0 cached, 50 to fetch (3 concurrent)..."));
  EXPECT_EQ(outcome->results.size(), 50u);
  EXPECT_EQ(sink_.lines.back().message,
            "Scan complete! 50 results from 49 keywords (49 seed + 0 from competitors) x 1 languages.");
}

TEST_F(ScanRun, UnreachableAiEndpointStopsBeforeAnyRow) {
  fakes::Reply down;
  down.status = 500;
  ai_.models_reply(down);
  ScanRequest request = custom({});
  request.custom_keywords.reset();
  auto outcome = run(request);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("Pre-scan check failed: AI endpoint unreachable. ")) << outcome.error();
  EXPECT_EQ(sink_.lines.size(), 3u);
  EXPECT_EQ(bootstraps_, 0);
  EXPECT_EQ(rows("scans"), 0u);
}

TEST_F(ScanRun, InputThatCannotBeScannedIsRefusedBeforeAnyRequest) {
  struct Case {
    const char* name;
    std::function<void(ScanRequest&)> spoil;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"idea not UTF-8", [](ScanRequest& r) { r.idea = "caf\xC3"; },
       "Invalid scan request: the app idea is not valid UTF-8"},
      {"keyword not UTF-8", [](ScanRequest& r) { r.custom_keywords = {"ok", "\xFF\xFE"}; },
       "Invalid scan request: a custom keyword is not valid UTF-8"},
      {"language not UTF-8", [](ScanRequest& r) { r.languages = {"e\x80"}; },
       "Invalid scan request: a language code is not valid UTF-8"},
      {"unknown project", [](ScanRequest& r) { r.project_id = 42; },
       "Invalid scan request: project 42 does not exist"},
      {"oversized list", [](ScanRequest& r) { r.custom_keywords = std::vector<std::string>(1001, "kw"); },
       "Invalid scan request: 1001 custom keywords given, at most 1000 are accepted"},
      {"brainstorm, idea not UTF-8", [](ScanRequest& r) { r.custom_keywords.reset(); r.idea = "\xC0\xAF"; },
       "Invalid scan request: the app idea is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.lines.clear();
    ScanRequest request = custom({"habit tracker"});
    c.spoil(request);
    auto outcome = run(request);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.error);
    EXPECT_TRUE(sink_.lines.empty());
  }
  EXPECT_EQ(bootstraps_, 0);
  EXPECT_EQ(ai_.models_requests().size() + ai_.call_count(), 0u);
  EXPECT_EQ(play_.server().requests().size() + app_store_.server().requests().size(), 0u);
  EXPECT_EQ(rows("scans"), 0u);
}

TEST_F(ScanRun, AGivenProjectFilesTheScanAndItsCompetitors) {
  gp_http::lock_cookie_cache().set(std::string("NID=1"));
  auto project = db_.create_project("Mine", "");
  ASSERT_TRUE(project);
  play_.set_search("habit tracker", {fakes::FakePlayApp{"g.habit", "Habit"}});
  ScanRequest request = custom({"habit tracker"});
  request.store = "Google Play";
  request.project_id = *project;
  auto outcome = run(request);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(raw_.value("SELECT project_id FROM scans"), std::to_string(*project));
  EXPECT_EQ(raw_.value("SELECT project_id FROM competitor_apps"), std::to_string(*project));
}

// Each question of is_cancelled in a scan of one keyword in both stores, with one competitor
// per store, and what a stop at that question leaves behind. A stop once seen is kept: the sink
// is not asked again.
TEST_F(ScanRun, CancellationAtEachCheckPoint) {
  struct Case {
    std::size_t cancel_from;
    bool deleted;
    std::size_t results;
    const char* status;
    std::string last_line;
    std::size_t ranks = 0;
  };
  const std::string complete = "Scan complete! 2 results from 1 keywords (1 seed + 0 from competitors) x 1 languages.";
  const std::vector<Case> cases = {
      {1, true, 0, "", "Using 1 custom keywords"},                 // end of step 1
      {2, false, 0, "error", "Found 0 unique competitor apps."},   // before the first search
      {3, false, 1, "done", "Found 1 unique competitor apps."},    // before the second search
      {4, false, 2, "done", "Found 2 unique competitor apps."},    // start of step 3
      {5, false, 2, "done", "Scraped 0 competitor detail pages."}, // before the Google Play app
      {6, false, 2, "done", "Scraped 1 competitor detail pages."}, // before the App Store app
      {7, false, 2, "done", "Scraped 2 competitor detail pages."}, // before the extraction
      {8, false, 2, "done", "0 new keywords from competitors"},    // start of step 4
      {9, false, 2, "done", "No reviews to analyze."},             // start of step 5
      {10, false, 2, "done", complete, 2},                        // start of the scoring
      {11, false, 2, "done", complete, 2},                        // before the first rescored result
  };
  ai_.reply_content("[]");  // nothing new from the competitors
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cancel_from);
    raw_.exec("DELETE FROM scrape_cache; DELETE FROM competitor_reviews; DELETE FROM competitor_apps; "
              "DELETE FROM keyword_results; DELETE FROM rank_history; DELETE FROM scans;");
    gp_http::lock_cookie_cache().set(std::string("NID=1"));
    fakes::FakePlayApp habit{"g.habit", "Habit Tracker Pro"};
    play_.set_search("habit tracker", {habit});
    play_.add_app(habit);
    app_store_.set_search("habit tracker", {fakes::FakeStoreApp{"Habit AS", 101}});
    app_store_.add_app(fakes::FakeStoreApp{"Habit AS", 101});
    sink_ = testing::RecordingSink{};
    sink_.cancel_from = c.cancel_from;
    auto outcome = run(custom({"habit tracker"}));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(sink_.questions, c.cancel_from);
    EXPECT_EQ(outcome->scan_id == 0, c.deleted);
    EXPECT_EQ(outcome->results.size(), c.results);
    EXPECT_EQ(sink_.lines.back().message, c.last_line);
    if (c.deleted) {
      EXPECT_EQ(rows("scans"), 0u);
    } else {
      EXPECT_EQ(raw_.value("SELECT status || '|' || error_count FROM scans"), std::string(c.status) + "|0");
    }
    EXPECT_EQ(rows("rank_history"), c.ranks);
  }
  // Never stopped: the same scan runs to its end with rank history.
  raw_.exec("DELETE FROM competitor_apps; DELETE FROM rank_history; DELETE FROM scans; DELETE FROM scrape_cache;");
  sink_ = testing::RecordingSink{};
  auto outcome = run(custom({"habit tracker"}));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(sink_.questions, 12u);
  EXPECT_EQ(rows("rank_history"), 2u);
  EXPECT_EQ(sink_.lines.back().message,
            "Scan complete! 2 results from 1 keywords (1 seed + 0 from competitors) x 1 languages.");
}

}  // namespace
}  // namespace ostrel::scan_engine

namespace ostrel::scan_engine {
namespace {

// The brainstorm path: the cap cuts each language's list, and a stop seen while the outcomes are
// applied drops the rest, still reports and saves what was applied, then deletes the scan.
TEST_F(ScanRun, BrainstormCapAndAStopWhileApplyingOutcomes) {
  gp_http::lock_cookie_cache().set(std::string("NID=1"));
  ai_.reply_content(R"(["habit tracker", "daily planner", "mood journal"])");
  ScanRequest request = custom({}, {"en", "de"});
  request.custom_keywords.reset();
  request.keyword_cap = 2;
  sink_.cancel_from = 2;  // the first outcome is applied, the second meets the stop
  auto outcome = run(request);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(ai_.call_count(), 2u);  // every language is asked before any outcome is applied
  EXPECT_EQ(outcome->scan_id, 0);
  EXPECT_EQ(sink_.questions, 2u);  // the stop once seen is not asked again
  EXPECT_TRUE(sink_.has("[en] 2 keywords: habit tracker, daily planner"));
  EXPECT_FALSE(sink_.has("[de] 2 keywords: habit tracker, daily planner"));
  EXPECT_THAT(sink_.seeds, ElementsAre(ElementsAre("habit tracker", "daily planner")));
  EXPECT_EQ(sink_.lines.back().message, "[en] 2 keywords: habit tracker, daily planner");
  EXPECT_EQ(rows("scans"), 0u);
  EXPECT_EQ(play_.server().requests().size() + app_store_.server().requests().size(), 0u);
}

}  // namespace
}  // namespace ostrel::scan_engine

namespace ostrel::scan_engine {
namespace {

// Ten Google Play competitors: eight are visited; one described by an earlier scan within the
// cache days is passed over, one described longer ago is fetched again (0 cache days act as 1).
TEST_F(ScanRun, CompetitorDetailsVisitEightAndSkipFreshDescriptions) {
  gp_http::lock_cookie_cache().set(std::string("NID=1"));
  settings_.competitorCacheDays = 0;
  std::vector<fakes::FakePlayApp> apps;
  for (int i = 0; i < 10; ++i) {
    apps.push_back(fakes::FakePlayApp{"g" + std::to_string(i), "App " + std::to_string(i)});
    play_.add_app(apps.back());
  }
  play_.set_search("habit tracker", apps);
  auto earlier = db_.create_scan("earlier", {"en"}, std::nullopt);
  ASSERT_TRUE(earlier);
  const auto earlier_id = static_cast<std::uint64_t>(*earlier);
  for (const char* id : {"g0", "g1"}) {
    ASSERT_TRUE(db_.save_competitor_app(earlier_id, id, id, "Google Play", "", std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, "en", 1));
    ASSERT_TRUE(db_.update_competitor_description(earlier_id, id, "Google Play", "Stored text", "en"));
  }
  raw_.exec("UPDATE competitor_apps SET updated_at = datetime('now', '-2 days') WHERE app_id = 'g1'");

  ScanRequest request = custom({"habit tracker"}, {"ja", "en"});
  request.store = "Google Play";
  auto outcome = run(request);
  ASSERT_TRUE(outcome) << outcome.error();

  std::vector<Line> details;
  for (const auto& l : sink_.lines) {
    if (l.step == "detail_scrape") details.push_back(l);
  }
  ASSERT_EQ(details.size(), 8u);
  EXPECT_EQ(details[0], (Line{"detail_scrape", "GP app 1/8: g0 (cached)", 0.48f}));
  EXPECT_EQ(details[1], (Line{"detail_scrape", "Fetching GP app 2/8: g1", (0.12f * 1) / 8 + 0.48f}));
  EXPECT_EQ(details[7], (Line{"detail_scrape", "Fetching GP app 8/8: g7", (0.12f * 7) / 8 + 0.48f}));
  // Both languages' searches found the same apps; the second app still waits after a cached first.
  EXPECT_TRUE(sink_.has("Scraped 7 competitor detail pages."));
  auto waits = sleeper_.waits();
  EXPECT_EQ(std::ranges::count(waits, milliseconds(300)), 7);
  // 200 ms before each review request, and after each of the four suggestion requests of the two
  // volume estimates.
  EXPECT_EQ(std::ranges::count(waits, milliseconds(200)), 22);
  // Fetched in the first language of the scan, and stored with it.
  for (const auto& r : play_.server().requests_to("/store/apps/details")) EXPECT_EQ(r.param("hl"), "ja");
  const std::string scan = std::to_string(outcome->scan_id);
  EXPECT_EQ(raw_.value("SELECT COUNT(*) FROM competitor_apps WHERE scan_id = " + scan +
                       " AND language = 'ja' AND length(description) > 0"),
            "7");
  EXPECT_EQ(raw_.value("SELECT COUNT(*) FROM competitor_apps WHERE scan_id = " + scan +
                       " AND app_id = 'g0' AND description = ''"),
            "1");
}

}  // namespace
}  // namespace ostrel::scan_engine
