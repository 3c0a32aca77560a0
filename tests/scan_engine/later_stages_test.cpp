// The steps after the competitor details, each run on its own against a prepared run state and
// the loopback fakes: competitor keywords, review pain points, new keywords (translation and
// searches), volume and difficulty.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "db/database.hpp"
#include "logging.hpp"
#include "gp_http/search.hpp"
#include "scan_engine/pacer.hpp"
#include "scan_engine/scores.hpp"
#include "scan_engine/scan_test_support.hpp"
#include "scan_engine/stages.hpp"
#include "scan_engine/stop_test_support.hpp"

namespace ostrel::scan_engine {
namespace {

using testing::first_wait_of;
using testing::Line;
using testing::StoppingRun;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;


// Builds n identical replies that carry only HTTP status 500, so every App Store search a test
// sends fails; the tests queue more of them than the searches they expect.
std::vector<fakes::Reply> failing_replies(std::size_t n) {
  fakes::Reply r;
  r.status = 500;
  return std::vector<fakes::Reply>(n, r);
}

// Runs one stage at a time against a shared ScanRun built from the fixture's request, database,
// sink, pacer, pool and environment, so each test prepares only the run fields its stage reads.
class Stages : public testing::ScanFixture {
 protected:
  // Members are built in declaration order (request_, env_, pacer_, run_), so everything run_
  // takes already exists. request_ is filled in the body, after run_ holds it, and later tests
  // change request_.languages and request_.store and expect the stages to see it, so run_ must
  // refer to request_ rather than copy it.
  Stages() : env_(env()), pacer_(sleeper_, random_), run_(request_, db_, sink_, pacer_, pool_, env_) {
    request_ = custom({"habit tracker"}, {"en"});
    testing::use_real_clients(run_, sleeper_, random_);
    // A real scan row is needed because reviews, keyword results and competitor apps saved by the
    // stages are keyed by run_.scan_id.
    auto id = db_.create_scan("A habit app", {"en"}, std::nullopt);
    EXPECT_TRUE(id);
    run_.scan_id = static_cast<std::int64_t>(*id);
  }

  // Stores one review under the Google Play store with the given star rating; ASSERT_TRUE in this
  // void helper returns from the helper only, not from the test.
  void review(const std::string& app, std::uint8_t rating, const std::string& text) {
    ASSERT_TRUE(db_.save_competitor_review(static_cast<std::uint64_t>(run_.scan_id), app, "Google Play", rating,
                                           text, std::nullopt));
  }
  // Returns the sink lines from index i to the end, for checking only what a later stage call
  // printed; i must not exceed the current line count.
  std::vector<Line> lines_from(std::size_t i) const {
    return std::vector<Line>(sink_.lines.begin() + static_cast<std::ptrdiff_t>(i), sink_.lines.end());
  }

  ScanRequest request_;
  ScanEnvironment env_;
  Pacer pacer_;
  ScanRun run_;
};

TEST_F(Stages, CompetitorKeywordsAreFilteredAndFollowTheSeeds) {
  run_.seed_keywords = {"habit tracker", "Straße"};
  run_.extraction_input = {{"Habit Pro", "Track habits."}, {"Streaks", "Keep streaks."}};
  // The reply is wrapped in a markdown json fence, so the stage has to strip it before parsing;
  // 'x', 'habit [pro]' and '習慣' appear nowhere in the result below.
  ai_.reply_content(R"(```json
["HABIT TRACKER", " streak app ", "Streak App", "x", "STRASSE", "habit [pro]", "習慣"]
```)");
  competitor_keywords_stage(run_);
  // The seed in other letter case is removed; two spellings of one keyword are both counted but
  // the list keeps the first; lower-casing is not case folding, so STRASSE is new.
  EXPECT_THAT(sink_.lines, ElementsAre(Line{"ai_extract", "AI extracting keywords from competitors...", 0.62f},
                                       Line{"ai_extract", "3 new keywords from competitors", 0.64f}));
  // Seeds stay first and untouched; new keywords follow in reply order, trimmed, with " streak app
  // " kept over its duplicate "Streak App".
  EXPECT_THAT(run_.scan_keywords, ElementsAre("habit tracker", "Straße", "streak app", "STRASSE"));
  EXPECT_EQ(run_.error_count, 0u);
  ASSERT_EQ(ai_.call_count(), 1u);
  // The prompt numbers the listings from 1 and states how many there are, taken from
  // extraction_input.
  EXPECT_THAT(ai_.last_call().user_prompt(),
              HasSubstr("Extract ASO keywords from these 2 competitor app listings:\n\nApp 1: Habit Pro\n"));
  EXPECT_EQ(ai_.last_call().temperature, 0.5);
}

TEST_F(Stages, CompetitorKeywordsWithoutInputOrWithAFailedRequest) {
  run_.seed_keywords = {"habit tracker"};
  competitor_keywords_stage(run_);  // nothing fetched: no request, no line
  EXPECT_TRUE(sink_.lines.empty());
  EXPECT_EQ(ai_.call_count(), 0u);
  EXPECT_THAT(run_.scan_keywords, ElementsAre("habit tracker"));

  run_.extraction_input = {{"Habit Pro", "Track habits."}};
  // A 400 reply with an error body must count one scan error and leave scan_keywords as they were.
  ai_.reply_status(400, R"({"error":{"message":"bad"}})");
  competitor_keywords_stage(run_);
  EXPECT_EQ(run_.error_count, 1u);
  // The start line is still sent before the request, so the error is the second line and carries
  // the stage's end fraction 0.64.
  ASSERT_EQ(sink_.lines.size(), 2u);
  EXPECT_EQ(sink_.lines[1].step, "error");
  EXPECT_THAT(sink_.lines[1].message, ::testing::StartsWith("AI extraction failed: "));
  EXPECT_EQ(sink_.lines[1].fraction, 0.64f);
  EXPECT_THAT(run_.scan_keywords, ElementsAre("habit tracker"));
}

// Twelve apps each get a 2-star and a 5-star review, and app0 a 1-star one: the 13 low-star
// reviews are counted over all twelve apps, while only ten app blocks reach the prompt.
TEST_F(Stages, ReviewPainPointsGroupTenAppsAndStoreTheInsights) {
  for (int app = 0; app < 12; ++app) {
    review("app" + std::to_string(app), 2, "Slow " + std::to_string(app));
    review("app" + std::to_string(app), 5, "Great");  // not low-star
  }
  review("app0", 1, "Crashes");
  // The key is store and app id joined by "::"; it gives app0 the title Habit Pro, used as its
  // heading in the prompt instead of the id.
  run_.competitor_map["Google Play::app0"] = Competitor{{}, "Habit Pro", "en"};
  // Here the JSON comes without a fence; the first insight has no source_apps and is stored with
  // an empty array.
  ai_.reply_content(R"([{"label":"Crashes","description":"It crashes.","severity":"high","keywords":["stable habit app"]},
                        {"label":"Slow","description":"Slow.","severity":"low","keywords":[],"source_apps":["Habit Pro"]}])");
  review_pain_points_stage(run_);
  EXPECT_THAT(sink_.lines, ElementsAre(Line{"step4", "Step 4/5: Analyzing competitor reviews...", 0.66f},
                                       Line{"ai_reviews", "Analyzing 13 reviews from 10 apps...", 0.68f},
                                       Line{"ai_reviews", "2 pain points found.", 0.70f}));
  const std::string user = ai_.last_call().user_prompt();
  // Within a block reviews are ordered by rating, lowest first, so the 1-star Crashes precedes the
  // 2-star Slow 0.
  EXPECT_THAT(user, HasSubstr("## Habit Pro\n[1/5] Crashes\n[2/5] Slow 0\n\n"));  // lowest first, titled
  EXPECT_EQ(ai_.last_call().temperature, 0.4);
  std::size_t blocks = 0;
  // Counts app headings by searching for "## " again from one past each hit.
  for (std::size_t p = user.find("## "); p != std::string::npos; p = user.find("## ", p + 1)) ++blocks;
  EXPECT_EQ(blocks, 10u);
  // Each row is joined with || into one string so label, severity and both JSON columns are
  // compared at once.
  EXPECT_THAT(raw_.rows("SELECT label || '|' || severity || '|' || keywords_json || '|' || source_apps_json "
                        "FROM review_insights ORDER BY id"),
              ElementsAre("Crashes|high|[\"stable habit app\"]|[]", "Slow|low|[]|[\"Habit Pro\"]"));
  EXPECT_EQ(run_.error_count, 0u);
}

TEST_F(Stages, ReviewPainPointsWithoutReviewsOrWithAnUnreadableReply) {
  // With no stored reviews the stage sends no request and ends at 0.70 with its own message.
  review_pain_points_stage(run_);
  EXPECT_THAT(sink_.lines, ElementsAre(Line{"step4", "Step 4/5: Analyzing competitor reviews...", 0.66f},
                                       Line{"step4", "No reviews to analyze.", 0.70f}));
  EXPECT_EQ(ai_.call_count(), 0u);

  sink_.lines.clear();
  review("app1", 3, "Meh");
  // A plain-text reply cannot be parsed; the error line quotes the raw reply after "\nRaw: " and
  // no insight row is written.
  ai_.reply_content("Users dislike ads.");
  review_pain_points_stage(run_);
  ASSERT_EQ(sink_.lines.size(), 3u);
  EXPECT_EQ(sink_.lines[1], (Line{"ai_reviews", "Analyzing 1 reviews from 1 apps...", 0.68f}));
  EXPECT_EQ(sink_.lines[2].step, "error");
  EXPECT_THAT(sink_.lines[2].message, ::testing::StartsWith("Review analysis failed: Failed to parse review insights: "));
  EXPECT_THAT(sink_.lines[2].message, HasSubstr("\nRaw: Users dislike ads."));
  EXPECT_EQ(run_.error_count, 1u);
  EXPECT_EQ(rows("review_insights"), 0u);
}

// The language list has a duplicate en and the progress line still says 4 languages; only de and
// en end up in translations, since every French request fails.
TEST_F(Stages, NewKeywordsAreTheFirstTenNonSeedsTranslatedPerOtherLanguage) {
  request_.languages = {"de", "en", "fr", "en"};
  run_.seed_keywords = {"habit tracker"};
  run_.scan_keywords = {"habit tracker"};
  for (int i = 0; i < 12; ++i) run_.scan_keywords.push_back("kw" + std::to_string(i));
  // Answers every call by looking at its system prompt: 500 for any that mentions French,
  // otherwise the same two-item JSON list.
  ai_.respond([](const fakes::ChatCall& call) {
    fakes::Reply r;
    if (call.system_prompt().find("French") != std::string::npos) {
      r.status = 500;  // this language just gets no searches
    } else {
      r.body = fakes::chat_body({R"(["one", "two"])"});
    }
    return r;
  });
  auto found = translate_new_keywords(run_);
  ASSERT_TRUE(found);
  // Twelve non-seed keywords exist, and only the first ten in scan order are taken.
  ASSERT_EQ(found->keywords.size(), 10u);
  EXPECT_EQ(found->keywords.front(), "kw0");
  EXPECT_EQ(found->keywords.back(), "kw9");
  ASSERT_EQ(found->translations.size(), 2u);
  EXPECT_EQ(found->translations.at("de"), found->keywords);  // the first language, untranslated
  const auto& en = found->translations.at("en");
  ASSERT_EQ(en.size(), 10u);  // padded with the untranslated keywords
  EXPECT_EQ(en[0], "one");
  EXPECT_EQ(en[2], "kw2");
  EXPECT_THAT(sink_.lines, ElementsAre(Line{"step5", "Step 5/5: Scoring keywords (volume + difficulty)...", 0.72f},
                                       Line{"scraping", "Translating 10 new keywords to 4 languages...", 0.73f}));
  EXPECT_EQ(run_.error_count, 0u);

  // Nothing new: only the step line, no request.
  sink_.lines.clear();
  const std::size_t calls = ai_.call_count();
  // The only keyword is the seed in upper case, so seeds are matched regardless of case: nothing
  // is new, the result is empty and no request is sent.
  run_.scan_keywords = {"HABIT TRACKER"};
  EXPECT_FALSE(translate_new_keywords(run_));
  EXPECT_EQ(sink_.lines.size(), 1u);
  EXPECT_EQ(ai_.call_count(), calls);
}

// Two languages times two stores give 6 searches: Serie on Google Play is the cache hit, the other
// five are fetched, and the three App Store ones all fail.
TEST_F(Stages, NewKeywordSearchesUseTheCacheThenTheLanesAndStoreTheApps) {
  // "Serie" is cached as a bare list of titles; the others are fetched; the App Store fails.
  ASSERT_TRUE(db_.cache_results("Serie", "de", "Google Play", R"(["Serie Pro"])"));
  fakes::FakePlayApp app{"g.streak", "Streak App"};
  play_.set_search("streak", {app});
  app_store_.queue_search_replies(failing_replies(30));
  // The de list holds only "Serie", and the result below pairs it with "streak", the first English
  // keyword, by position.
  NewKeywords found{{"streak", "focus"}, {{"en", {"streak", "focus"}}, {"de", {"Serie"}}}};
  logging::Capture capture;
  // The "[5/5]" line counts only the fetched searches, not the cache hit.
  new_keyword_search_stage(run_, found);

  EXPECT_THAT(sink_.lines,
              ElementsAre(Line{"scraping", "6 new-keyword searches: 1 cached, 5 to fetch (3 concurrent)...", 0.74f},
                          Line{"scraping", "[5/5] new-kw searches done...", 0.80f},
                          Line{"scraping", "New keyword scraping done: 3 results", 0.81f}));
  ASSERT_EQ(run_.results.size(), 3u);
  // A cached bare list of titles gives titles only, so the result has no app URLs and no rating.
  const KeywordResult& cached = run_.results[0];  // cache hits come first
  EXPECT_EQ(cached.translated_keyword, "Serie");
  EXPECT_EQ(cached.english_keyword, "streak");
  EXPECT_THAT(cached.top_app_titles, ElementsAre("Serie Pro"));
  EXPECT_FALSE(cached.top_app_urls);
  EXPECT_FALSE(cached.avg_rating);
  EXPECT_EQ(sink_.results, run_.results);
  // The three App Store searches failed and count as scan errors.
  EXPECT_EQ(run_.error_count, 3u);
  EXPECT_EQ(rows("keyword_results"), 3u);
  // Only the app found by a fetched Google Play search is saved as a competitor app; the focus
  // search found none and the App Store searches failed.
  EXPECT_EQ(raw_.rows("SELECT app_id || '|' || store || '|' || project_id FROM competitor_apps"),
            std::vector<std::string>{"g.streak|Google Play|1"});
  // The volume/difficulty stage later looks these answers up by keyword, language and store.
  EXPECT_TRUE(run_.search_result_map.contains(SearchKey{"streak", "en", "Google Play"}));
  // Only the fetched Google Play searches were written to the cache; the hit kept its row.
  EXPECT_EQ(rows("scrape_cache"), 3u);
}

// An unreadable cached value is searched again, as in the competitor search, instead of scoring
// as a search that found no app.
TEST_F(Stages, NewKeywordSearchFetchesAgainWhenTheCachedValueIsNotJson) {
  // Google Play only, so the single search is the only fetch; the unreadable value counts as not
  // cached (0 cached, 1 to fetch) and its row is replaced by a JSON object holding the new titles.
  request_.store = std::string(kGooglePlay);
  ASSERT_TRUE(db_.cache_results("focus", "en", "Google Play", "not json"));
  play_.set_search("focus", {fakes::FakePlayApp{"g.focus", "Focus Timer"}});
  NewKeywords found{{"focus"}, {{"en", {"focus"}}}};
  new_keyword_search_stage(run_, found);

  EXPECT_EQ(sink_.lines.front(),
            (Line{"scraping", "1 new-keyword searches: 0 cached, 1 to fetch (3 concurrent)...", 0.74f}));
  EXPECT_EQ(play_.server().count("/store/search"), 1u);
  ASSERT_EQ(run_.results.size(), 1u);
  EXPECT_THAT(run_.results[0].top_app_titles, ElementsAre("Focus Timer"));
  // Scored as if it had no titles, the keyword would get opportunity 1 and the HIGH label; the
  // fetched title must pull it below that.
  EXPECT_NE(run_.results[0].score_label, "HIGH opportunity");
  EXPECT_THAT(raw_.value("SELECT results_json FROM scrape_cache WHERE keyword = 'focus'"),
              HasSubstr("\"titles\":[\"Focus Timer\"]"));
}

// Five App Store-only searches all fail; after the third the rest are skipped with a warning, and
// each failed search adds one error.
TEST_F(Stages, NewKeywordSearchSkipsTheAppStoreAfterThreeFailures) {
  request_.store = std::string(kAppStore);
  app_store_.queue_search_replies(failing_replies(20));
  NewKeywords found{{"a", "b", "c", "d", "e"}, {{"en", {"a", "b", "c", "d", "e"}}}};
  logging::Capture capture;
  new_keyword_search_stage(run_, found);
  // Three searched (the line at d = 3 is not a multiple of 20), two skipped: no d = t line.
  EXPECT_THAT(sink_.lines,
              ElementsAre(Line{"scraping", "5 new-keyword searches: 0 cached, 5 to fetch (3 concurrent)...", 0.74f},
                          Line{"scraping", "New keyword scraping done: 0 results", 0.81f}));
  EXPECT_TRUE(capture.contains(logging::Level::Warn,
                               "App Store rate limited — skipping remaining new-kw AS searches"));
  EXPECT_EQ(run_.error_count, 3u);
}

// The second Google Play result repeats the first, so the same keyword, language and store is
// scored twice but saved as one row.
TEST_F(Stages, VolumeAndDifficultyRescoreEveryResultInPlace) {
  KeywordResult gp;
  gp.language = "en";
  gp.english_keyword = gp.translated_keyword = "streak";
  gp.store = std::string(kGooglePlay);
  KeywordResult as = gp;
  as.store = std::string(kAppStore);
  run_.results = {gp, as, gp};
  for (const auto& r : run_.results) ASSERT_TRUE(db_.save_keyword_result(static_cast<std::uint64_t>(run_.scan_id), r));
  // Only the Google Play search has a kept answer; with its two titles, both containing 'streak'
  // (T = 25), and the default terms 9 + 0 + 5 + 7.5, the difficulty is 46.5.
  run_.search_result_map[SearchKey{"streak", "en", "Google Play"}] = SearchAnswer{{"Streak Pro", "Streaks"}, {}};
  // Suggestions for the two typed characters "st" include the keyword, which lifts the Google Play
  // volume above 5.
  play_.set_suggestions("st", {"streak"});
  app_store_.set_search("streak", {fakes::FakeStoreApp{"Streak AS", 7}});
  volume_difficulty_stage(run_);

  EXPECT_THAT(sink_.lines,
              ElementsAre(Line{"scoring", "Computing volume/difficulty for 3 results (10 concurrent)...", 0.82f},
                          Line{"scoring", "[3/3] scored...", 0.97f}, Line{"scoring", "Scored 3 results.", 0.97f}));
  ASSERT_EQ(sink_.results.size(), 3u);
  for (const auto& r : run_.results) {
    ASSERT_TRUE(r.volume_score && r.difficulty_score) << r.store;
    EXPECT_GE(*r.volume_score, 5.0);
  }
  EXPECT_GT(*run_.results[0].volume_score, 5.0);  // suggested after two typed characters
  EXPECT_EQ(*run_.results[1].difficulty_score, 30.0);  // no answer kept for the App Store search
  EXPECT_EQ(*run_.results[0].difficulty_score,
            keyword_difficulty("streak", std::vector<std::string>{"Streak Pro", "Streaks"}, {}));
  EXPECT_EQ(raw_.value("SELECT COUNT(*) FROM keyword_results WHERE volume_score IS NOT NULL AND "
                       "difficulty_score IS NOT NULL"),
            "2");  // one row per keyword, language and store
  // Each Google Play estimate waits 50 ms and the App Store estimate 3000 ms, one wait per result.
  auto waits = sleeper_.waits();
  EXPECT_EQ(std::count(waits.begin(), waits.end(), std::chrono::milliseconds(50)), 2);
  EXPECT_EQ(std::count(waits.begin(), waits.end(), std::chrono::milliseconds(3000)), 1);
}

TEST_F(Stages, VolumeStageStopsAfterTheFirstStoredResultAndSkipsWhenNothingToDo) {
  volume_difficulty_stage(run_);  // no results: no line at all
  EXPECT_TRUE(sink_.lines.empty());

  KeywordResult r;
  r.language = "en";
  r.store = std::string(kGooglePlay);
  for (int i = 0; i < 7; ++i) {
    r.english_keyword = r.translated_keyword = "kw" + std::to_string(i);
    run_.results.push_back(r);
  }
  // The sink starts reporting a stop from its third question counted from now.
  sink_.cancel_from = sink_.questions + 3;  // the start, the first result, then stop
  volume_difficulty_stage(run_);
  EXPECT_EQ(sink_.results.size(), 1u);
  std::size_t scored = 0;
  for (const auto& x : run_.results) scored += x.volume_score ? 1 : 0;
  EXPECT_EQ(scored, 1u);
  ASSERT_FALSE(sink_.lines.empty());
  // The closing line still counts every result the stage was given, not only the one scored.
  EXPECT_EQ(sink_.lines.back(), (Line{"scoring", "Scored 7 results.", 0.97f}));
}

// A stop while an estimate waits ends the wait at once: no further request is sent for it and
// the stage ends without storing its score.
TEST_F(Stages, AStopDuringTheVolumeStageEndsTheWaitsOfTheEstimatesInFlight) {
  // Each case stops the run at the first wait of one duration: the 50 ms Google Play pause, the
  // 200 ms wait after the first suggestions, or the 3000 ms App Store pause.
  struct Case {
    const char* name;
    std::string store;
    std::chrono::milliseconds at;  // the wait the stop comes in
    std::vector<std::string> suggestion_terms;
  };
  const std::vector<Case> cases = {
      {"Google Play pause before the estimate", std::string(kGooglePlay), std::chrono::milliseconds(50), {}},
      {"Google Play pause after the first suggestions", std::string(kGooglePlay), std::chrono::milliseconds(200),
       {"st"}},
      {"App Store pause before the estimate", std::string(kAppStore), std::chrono::milliseconds(3000), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fakes keep their requests across cases, so suggestion terms are counted from this point
    // and App Store requests are cleared.
    const std::size_t terms_before = play_.suggestion_terms().size();
    app_store_.server().clear_requests();
    StoppingRun stopping(request_, db_, pool_, env_, first_wait_of(c.at), run_.scan_id);
    ScanRun& run = stopping.run;
    KeywordResult r;
    r.language = "en";
    r.english_keyword = r.translated_keyword = "streak";
    r.store = c.store;
    run.results = {r};

    volume_difficulty_stage(run);
    stopping.expect_cut_short();
    const std::vector<std::string> terms = play_.suggestion_terms();
    // Only the terms sent during this case: none when the stop comes in the first pause, "st" when
    // it comes after the first suggestions.
    EXPECT_EQ(std::vector<std::string>(terms.begin() + static_cast<std::ptrdiff_t>(terms_before), terms.end()),
              c.suggestion_terms);
    EXPECT_EQ(app_store_.server().requests().size(), 0u);
    EXPECT_TRUE(stopping.sink.results.empty());
    EXPECT_FALSE(run.results[0].volume_score);
    ASSERT_FALSE(stopping.sink.lines.empty());
    EXPECT_EQ(stopping.sink.lines.back(), (Line{"scoring", "Scored 1 results.", 0.97f}));
  }
}

// The same for the two search steps, with an App Store that answers 429: a stop during the
// search's own back-off after the first answer sends no retry and no next search, and nothing is
// stored or reported. The pause before a search is 3000 ms (draw 0), the back-off 3500 ms (3000
// + draw 500).
TEST_F(Stages, AStopDuringTheStoreSearchesEndsTheirWaits) {
  // App Store only, answering 429 each time; the draws {0, 500} give the 3000 ms pause and then
  // the 3500 ms back-off, in which the stop lands.
  request_.store = std::string(kAppStore);
  const std::vector<std::pair<const char*, std::function<void(ScanRun&)>>> stages = {
      {"competitor search",
       [](ScanRun& run) {
         run.keyword_table = {{"en", {{"habit tracker", "habit tracker"}, {"mood journal", "mood journal"}}}};
         competitor_search_stage(run);
       }},
      {"new-keyword search",
       [](ScanRun& run) {
         new_keyword_search_stage(run, NewKeywords{{"focus", "sleep"}, {{"en", {"focus", "sleep"}}}});
       }},
  };
  fakes::Reply limited;
  limited.status = 429;
  for (const auto& [name, stage] : stages) {
    SCOPED_TRACE(name);
    app_store_.server().clear_requests();
    app_store_.queue_search_replies(std::vector<fakes::Reply>(10, limited));
    StoppingRun stopping(request_, db_, pool_, env_, first_wait_of(std::chrono::milliseconds(3500)), run_.scan_id,
                         {0, 500});
    stage(stopping.run);
    stopping.expect_cut_short();
    // Exactly the pause and the back-off are waited and one request is sent, so the stop sends no
    // retry and starts no second search.
    EXPECT_EQ(stopping.sleeper.waits(),
              (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(3000), std::chrono::milliseconds(3500)}));
    EXPECT_EQ(app_store_.server().requests().size(), 1u);
    // A search cut short by a stop counts no error, reports no result and writes no cache row.
    EXPECT_EQ(stopping.run.error_count, 0u);
    EXPECT_TRUE(stopping.run.results.empty());
    EXPECT_TRUE(stopping.sink.results.empty());
    EXPECT_EQ(rows("scrape_cache"), 0u);
  }
}

}  // namespace
}  // namespace ostrel::scan_engine
