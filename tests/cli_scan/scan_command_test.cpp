// `scan`, `rescan` and `show-scan` of the built program against the loopback fakes, with a private
// data folder. The program paces its store requests with real waits, so the scans are kept to the
// fewest searches that still pass through all five steps: one seed keyword per language, one
// keyword from the competitors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/cli_test_util.hpp"
#include "db/db_test_util.hpp"
#include "fakes/fake_ai.hpp"
#include "fakes/fake_app_store.hpp"
#include "fakes/fake_google_play.hpp"

namespace ostrel::testing {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;

// Fixture that runs the built program against three loopback fakes for the AI endpoint, the App
// Store and Google Play. The fakes live as long as the fixture, so each test stocks them before
// running a command. The settings turn CLI auth off and send AI calls to the fake's base URL under
// the model name "test-model".
class ScanCommand : public ProgramTest {
 protected:
  void SetUp() override {
    keyring();  // the AI key lookup goes to this process's private Secret Service
    ProgramTest::SetUp();
    // The settings go in only after the base SetUp has run. dump() turns the JSON object into the
    // text that write_settings expects.
    write_settings(json{{"cliAuthEnabled", false}, {"apiBaseUrl", ai_.base_url()}, {"modelName", "test-model"}}
                       .dump());
  }

  // Points the program's store traffic at the fakes through environment variables. Both App Store
  // variables, for search and for hints, go to the same fake. The 180000 ms limit is three
  // minutes, which leaves room for the paced store requests.
  RunOptions options() {
    RunOptions o;
    o.env["OSTREL_ITUNES_URL"] = app_store_.base_url();
    o.env["OSTREL_ITUNES_HINTS_URL"] = app_store_.base_url();
    o.env["OSTREL_PLAY_URL"] = play_.base_url();
    o.timeout = std::chrono::milliseconds(180000);
    return o;
  }

  // Stocks one app per store, reachable from the "habit tracker" search, each with a few reviews.
  // Google Play's suggestion for "ha" also returns "habit tracker", so the brainstormed seed
  // matches what the stores know.
  void stock() {
    fakes::FakePlayApp habit{"g.habit", "Habit Tracker Pro"};
    play_.set_search("habit tracker", {habit});
    play_.add_app(habit);
    play_.set_reviews("g.habit", 3, {{"Crashes a lot", 1}});
    play_.set_reviews("g.habit", 2, {{"Crashes a lot", 1}, {"Love it", 5}});
    play_.set_suggestions("ha", {"habit tracker"});
    app_store_.set_search("habit tracker", {fakes::FakeStoreApp{"Habit AS", 101}});
    app_store_.add_app(fakes::FakeStoreApp{"Habit AS", 101});
    app_store_.set_reviews(101, {{"Too pricey", "2"}});
    // Picks the AI reply by looking for text in the system prompt, in order. The keyword
    // researcher gets the competitor keyword "streak app", the product analyst gets one pain
    // point, and the translator gets "Serien-App". Any other prompt is a brainstorm: it gets
    // "gewohnheiten" when the prompt mentions German and "habit tracker" otherwise. Because the
    // German check sits in the last branch, a translator prompt that names German still gets
    // "Serien-App".
    ai_.respond([](const fakes::ChatCall& call) {
      const std::string system = call.system_prompt();
      std::string content;
      if (system.find("keyword researcher") != std::string::npos) {
        content = R"(["streak app"])";
      } else if (system.find("product analyst") != std::string::npos) {
        content = R"([{"label":"Crashes","description":"The app crashes.","severity":"high",)"
                  R"("keywords":["stable habit app"],"source_apps":["Habit Tracker Pro"]}])";
      } else if (system.find("professional translator") != std::string::npos) {
        content = R"(["Serien-App"])";
      } else {
        content = system.find("German") != std::string::npos ? R"(["gewohnheiten"])" : R"(["habit tracker"])";
      }
      // The chosen text is wrapped by chat_body into a chat reply body.
      fakes::Reply r;
      r.body = fakes::chat_body({content});
      return r;
    });
  }

  // Opens a fresh raw connection to the program's data folder on each call, so it reads whatever
  // the finished run left there.
  std::vector<std::string> rows(const std::string& sql) {
    db::testing::RawDb raw(app_dir());
    return raw.rows(sql);
  }

  fakes::FakeAi ai_;
  fakes::FakeAppStore app_store_;
  fakes::FakeGooglePlay play_;
};

// Collects an object's keys in the order nlohmann::json iterates them.
std::vector<std::string> keys(const json& result) {
  std::vector<std::string> out;
  for (auto it = result.begin(); it != result.end(); ++it) out.push_back(it.key());
  return out;
}

// Expected count: two seeds ("habit tracker" in en, "gewohnheiten" in de) plus one competitor
// keyword in two languages. That makes 4 keyword-language pairs, and over 2 stores that is 8
// results.
TEST_F(ScanCommand, TwoLanguageScanThenARescanFromTheCacheThenShowScan) {
  stock();
  // A trailing comma names no language.
  RunResult scan = run({"scan", "--idea", "A habit app", "--langs", "en, de,"}, options());
  ASSERT_EQ(scan.status, 0) << scan.err;
  const json doc = json::parse(scan.out);
  EXPECT_EQ(doc["idea"], "A habit app");
  EXPECT_EQ(doc["languages"], json::array({"en", "de"}));
  // The first scan in a new data folder gets id 1.
  EXPECT_EQ(doc["scan_id"], 1);
  // Two seeds and one competitor keyword (translated for German), in both stores.
  ASSERT_EQ(doc["result_count"], 8);
  ASSERT_EQ(doc["results"].size(), 8u);
  // Every result must carry both scores once step 5 has run.
  for (const auto& r : doc["results"]) {
    EXPECT_TRUE(r.contains("volume_score") && r.contains("difficulty_score")) << r.dump();
    auto k = keys(r);
    EXPECT_TRUE(std::is_sorted(k.begin(), k.end())) << r.dump();
  }
  // Joins keyword, language and store so that each search can be matched as one string.
  std::vector<std::string> searched;
  for (const auto& r : doc["results"]) {
    searched.push_back(r["translated_keyword"].get<std::string>() + "|" + r["language"].get<std::string>() + "|" +
                       r["store"].get<std::string>());
  }
  EXPECT_THAT(searched, ::testing::UnorderedElementsAre(
                            "habit tracker|en|Google Play", "habit tracker|en|App Store", "gewohnheiten|de|Google Play",
                            "gewohnheiten|de|App Store", "streak app|en|Google Play", "streak app|en|App Store",
                            "Serien-App|de|Google Play", "Serien-App|de|App Store"));

  // Progress on standard error, worded and numbered as the engine reports it.
  for (const char* line : {"[0%] Starting scan for: A habit app\n", "[16%] Step 2/5: Finding competitors...\n",
                           "[16%] 4 total searches: 0 cached, 4 to fetch (3 concurrent)...\n",
                           "[62%] AI extracting keywords from competitors...\n",
                           "[64%] 1 new keywords from competitors\n", "[66%] Step 4/5: Analyzing competitor reviews...\n",
                           "[68%] Analyzing 2 reviews from 2 apps...\n", "[70%] 1 pain points found.\n",
                           "[72%] Step 5/5: Scoring keywords (volume + difficulty)...\n",
                           "[73%] Translating 1 new keywords to 2 languages...\n",
                           "[74%] 4 new-keyword searches: 0 cached, 4 to fetch (3 concurrent)...\n",
                           "[81%] New keyword scraping done: 8 results\n",
                           "[82%] Computing volume/difficulty for 8 results (10 concurrent)...\n",
                           "[97%] Scored 8 results.\n",
                           "[100%] Scan complete! 8 results from 3 keywords (2 seed + 1 from competitors) x 2 "
                           "languages.\n"}) {
    // Each progress line must appear exactly as written. For example, "4 total searches" is 2
    // seeds times 2 stores, and "4 new-keyword searches" is 1 new keyword times 2 languages times
    // 2 stores. Together these give 8 scored results.
    EXPECT_THAT(scan.err, HasSubstr(line));
  }
  // A successful scan writes no line containing ERROR.
  EXPECT_EQ(scan.err.find("ERROR"), std::string::npos) << scan.err;

  // Languages are stored comma-joined, without the empty entry that the trailing comma left.
  EXPECT_EQ(rows("SELECT status || '|' || error_count || '|' || chosen_languages FROM scans"),
            std::vector<std::string>{"done|0|en,de"});
  EXPECT_EQ(rows("SELECT COUNT(*) FROM keyword_results WHERE volume_score IS NOT NULL AND difficulty_score IS NOT NULL"),
            std::vector<std::string>{"8"});
  // Each scored result adds one rank_history row.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM rank_history"), std::vector<std::string>{"8"});
  // As text, "101" sorts before "g.habit", so the App Store app comes first.
  EXPECT_THAT(rows("SELECT app_id || '|' || store FROM competitor_apps ORDER BY app_id"),
              ::testing::ElementsAre("101|App Store", "g.habit|Google Play"));
  // Reviews are listed in insertion order: the Google Play ones first, then the App Store one.
  EXPECT_THAT(rows("SELECT app_id || '|' || rating FROM competitor_reviews ORDER BY id"),
              ::testing::ElementsAre("g.habit|1", "g.habit|5", "101|2"));
  // The pain point's keywords are stored as JSON array text.
  EXPECT_EQ(rows("SELECT label || '|' || severity || '|' || keywords_json FROM review_insights"),
            std::vector<std::string>{"Crashes|high|[\"stable habit app\"]"});

  // The rescan brainstorms again and finds every seed search in the cache; its competitors'
  // descriptions are fresh, so no page is fetched and nothing new comes from them.
  const std::size_t ai_calls = ai_.call_count();
  // A rescan takes the stored idea and languages of scan 1 and runs them as a new scan.
  RunResult rescan = run({"rescan", "--scan-id", "1"}, options());
  ASSERT_EQ(rescan.status, 0) << rescan.err;
  EXPECT_THAT(rescan.err, HasSubstr("Re-scanning #1: A habit app [en,de]\n"));
  // All 4 seed searches (2 seeds times 2 stores) are answered from the cache saved by the first
  // scan.
  EXPECT_THAT(rescan.err, HasSubstr("[16%] 4 total searches: 4 cached, 0 to fetch (3 concurrent)...\n"));
  EXPECT_THAT(rescan.err, HasSubstr("[70%] No reviews to analyze.\n"));
  // Only the 4 seed results are scored, because no competitor keyword is added this time.
  EXPECT_THAT(rescan.err, HasSubstr("[97%] Scored 4 results.\n"));
  const json again = json::parse(rescan.out);
  // The rescan is saved as scan 2, and scan 1 stays as it was.
  EXPECT_EQ(again["scan_id"], 2);
  EXPECT_EQ(again["result_count"], 4);
  EXPECT_EQ(ai_.call_count(), ai_calls + 2);  // the two brainstorms only
  // The rank history grows by the rescan's 4 results, from 8 to 12.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM rank_history"), std::vector<std::string>{"12"});

  // show-scan prints a bare array of the results of one scan, 8 for the first and 4 for the
  // rescan.
  for (const auto& [id, count] : {std::pair{"1", 8u}, std::pair{"2", 4u}}) {
    RunResult shown = run({"show-scan", "--scan-id", id}, options());
    ASSERT_EQ(shown.status, 0) << shown.err;
    const json results = json::parse(shown.out);
    ASSERT_EQ(results.size(), count) << id;
    for (const auto& r : results) EXPECT_TRUE(r.contains("volume_score")) << r.dump();
  }
}

// Progress lines and notices escape what could steer a terminal; the stored idea stays as given.
TEST_F(ScanCommand, ControlCharactersInTheIdeaAreEscapedOnTheTerminal) {
  stock();
  // The idea holds an ESC and a BEL byte with plain text around them.
  const std::string idea = "a\x1b[2Jb\a";
  RunResult scan = run({"scan", "--idea", idea, "--langs", "en"}, options());
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_THAT(scan.err, HasSubstr("[0%] Starting scan for: a\\u{1b}[2Jb\\u{7}\n"));
  // Standard output is JSON, so the idea parses back to the exact bytes given.
  EXPECT_EQ(json::parse(scan.out)["idea"], idea);
  RunResult rescan = run({"rescan", "--scan-id", "1"}, options());
  ASSERT_EQ(rescan.status, 0) << rescan.err;
  EXPECT_THAT(rescan.err, HasSubstr("Re-scanning #1: a\\u{1b}[2Jb\\u{7} [en]\n"));
  for (const std::string& err : {scan.err, rescan.err}) {
    // Neither raw byte may appear anywhere on standard error, in either run.
    EXPECT_EQ(err.find_first_of("\x1b\a"), std::string::npos) << err;
  }
  // The database keeps the idea exactly as given.
  EXPECT_EQ(rows("SELECT app_idea FROM scans WHERE id = 1"), std::vector<std::string>{idea});
}

// Each refusal is checked against its exact error message.
TEST_F(ScanCommand, RefusalsPrintNothingOnStandardOutput) {
  // A rescan of an id that has no scan row.
  expect_error({"rescan", "--scan-id", "99"}, "Scan #99 not found");
  // A scan needs either an idea or a listing.
  expect_error({"scan", "--langs", "en"}, "Provide --idea or --listing-id.");
  // The message ends with the text of the failed row lookup.
  expect_error({"scan", "--listing-id", "5"}, "Listing #5 not found: Query returned no rows");
}

}  // namespace
}  // namespace ostrel::testing
