// Dashboard figures, top movers, rank history and changes, and a project's keyword queries.
#include <gtest/gtest.h>

#include <algorithm>

#include "db/database.hpp"
#include "db_test_util.hpp"

namespace ostrel::db {
namespace {

using testing::open_db;
using testing::RawDb;
using testing::TempDir;

// Builds a result whose english_keyword is the keyword plus " (en)", with one top app title "T".
// The store defaults to App Store and the language to en.
KeywordResult result(std::string keyword, std::uint8_t score, std::string language = "en",
                     std::string store = "App Store") {
  KeywordResult r;
  r.language = std::move(language);
  r.english_keyword = keyword + " (en)";
  r.translated_keyword = std::move(keyword);
  r.opportunity_score = score;
  r.score_label = "label";
  r.top_app_titles = {"T"};
  r.store = std::move(store);
  return r;
}

class AnalyticsTest : public ::testing::Test {
 protected:
  // Creates a project with an empty second argument and returns its id as unsigned.
  std::uint64_t project(std::string_view name) {
    return static_cast<std::uint64_t>(db.create_project(name, "").value());
  }
  // A scan of the project stamped at the given time, holding the given results.
  std::uint64_t scan(std::uint64_t project_id, const std::string& timestamp, const std::vector<KeywordResult>& results) {
    // The timestamp is overwritten through raw SQL so that each test sets the order of its scans
    // explicitly.
    const auto id = static_cast<std::uint64_t>(db.create_scan("idea", {"en"}, project_id).value());
    raw.exec("UPDATE scans SET timestamp = '" + timestamp + "' WHERE id = " + std::to_string(id));
    // EXPECT is used rather than ASSERT because this helper returns a value.
    for (const auto& r : results) EXPECT_TRUE(db.save_keyword_result(id, r));
    return id;
  }

  TempDir tmp;
  Database db = open_db(tmp.path());
  RawDb raw{tmp.path()};
};

// With no rows at all, every figure equals a default-built Analytics.
TEST_F(AnalyticsTest, EmptyStore) {
  auto a = db.get_analytics(std::nullopt, std::nullopt);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(*a, Analytics{});
}

// The bands are: low below 40 (39 and 0), medium from 40 to 69 (40 and 69), and high from 70 (70
// and 100). The average is 318 / 6 = 53.
TEST_F(AnalyticsTest, ScoreBandsAtTheirEdges) {
  const auto p = project("P");
  scan(p, "2025-01-01 00:00:00",
       {result("a", 39), result("b", 40), result("c", 69), result("d", 70), result("e", 100), result("f", 0)});
  auto a = db.get_analytics(p, std::nullopt);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->score_low, 2u);
  EXPECT_EQ(a->score_medium, 2u);
  EXPECT_EQ(a->score_high, 2u);
  EXPECT_EQ(a->total_keywords, 6u);
  EXPECT_DOUBLE_EQ(a->avg_score, (39 + 40 + 69 + 70 + 100 + 0) / 6.0);
}

// Totals across all rows: 3 scans and 5 keywords. High is 80 and 90, medium is 60 and 50, low is
// 20. An empty language behaves like no filter here. A language filter narrows the keyword counts
// but not the scan count, so "fr" still reports 3 scans.
TEST_F(AnalyticsTest, FiltersByProjectAndLanguage) {
  const auto p = project("P");
  const auto q = project("Q");
  scan(p, "2025-01-01 00:00:00", {result("timer", 80, "en"), result("timer", 60, "en", "Google Play"),
                                  result("uhr", 50, "de"), result("clock", 20, "en")});
  scan(p, "2025-01-02 00:00:00", {});
  scan(q, "2025-01-03 00:00:00", {result("other", 90, "en")});

  struct Case {
    const char* name;
    std::optional<std::uint64_t> project;
    std::optional<std::string_view> language;
    std::uint32_t scans, keywords, high, medium, low;
  };
  const Case cases[] = {
      {"everything", std::nullopt, std::nullopt, 3, 5, 2, 2, 1},
      {"project", p, std::nullopt, 2, 4, 1, 2, 1},
      {"project, empty language", p, "", 2, 4, 1, 2, 1},
      {"project and language", p, "en", 2, 3, 1, 1, 1},
      {"language alone still counts every scan", std::nullopt, "en", 3, 4, 2, 1, 1},
      {"language without results", std::nullopt, "fr", 3, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto a = db.get_analytics(c.project, c.language);
    ASSERT_TRUE(a) << c.name << ": " << a.error();
    EXPECT_EQ(a->total_scans, c.scans) << c.name;
    EXPECT_EQ(a->total_keywords, c.keywords) << c.name;
    EXPECT_EQ(a->score_high, c.high) << c.name;
    EXPECT_EQ(a->score_medium, c.medium) << c.name;
    EXPECT_EQ(a->score_low, c.low) << c.name;
  }

  // "timer" in two stores is averaged as (80 + 60) / 2 = 70, with a count of 2. The average over
  // all four results is (80 + 60 + 50 + 20) / 4 = 52.5.
  auto a = db.get_analytics(p, std::nullopt).value();
  // One keyword text over two stores counts once, averaged.
  ASSERT_EQ(a.top_keywords.size(), 3u);
  EXPECT_EQ(a.top_keywords[0], (TopKeyword{"timer", 70.0, 2}));
  EXPECT_EQ(a.top_keywords[1], (TopKeyword{"uhr", 50.0, 1}));
  EXPECT_EQ(a.language_dist, (std::vector<LanguageCount>{{"en", 3}, {"de", 1}}));
  EXPECT_DOUBLE_EQ(a.avg_score, 52.5);
}

// Movers compare the latest score with the previous one for each keyword, language and store. In
// project P: timer en 70 - 55 = 15 and timer de 35 - 30 = 5. "solo" appears in one scan only, so
// it is left out.
TEST_F(AnalyticsTest, TopMovers) {
  const auto p = project("P");
  const auto q = project("Q");
  scan(p, "2025-01-01 00:00:00", {result("timer", 55), result("clock", 40), result("solo", 10), result("timer", 30, "de")});
  scan(p, "2025-01-02 00:00:00", {result("timer", 70), result("clock", 40), result("timer", 35, "de")});
  scan(q, "2025-01-03 00:00:00", {result("timer", 0)});

  auto movers = db.get_top_movers(10, p);
  ASSERT_TRUE(movers) << movers.error();
  ASSERT_EQ(movers->size(), 3u);
  EXPECT_EQ((*movers)[0], (TopMover{"timer", "en", "App Store", 70, 55, 15}));
  EXPECT_EQ((*movers)[1], (TopMover{"timer", "de", "App Store", 35, 30, 5}));
  EXPECT_EQ((*movers)[2], (TopMover{"clock", "en", "App Store", 40, 40, 0}));  // unchanged stays listed

  // A third scan scoring 60 compares against 70; the largest change, up or down, leads.
  scan(p, "2025-01-04 00:00:00", {result("timer", 60), result("clock", 45)});
  movers = db.get_top_movers(10, p);
  ASSERT_TRUE(movers) << movers.error();
  ASSERT_EQ(movers->size(), 3u);
  EXPECT_EQ((*movers)[0], (TopMover{"timer", "en", "App Store", 60, 70, -10}));
  EXPECT_EQ((*movers)[1].delta, 5);

  // Without a project the other project's scan counts too: it comes between, by time.
  auto all = db.get_top_movers(1, std::nullopt);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front(), (TopMover{"timer", "en", "App Store", 60, 0, 60}));
  EXPECT_TRUE(db.get_top_movers(0, std::nullopt).value().empty());
}

// Each store keeps its own history: one scan over both stores is no movement, a keyword seen once
// in each store has no previous result, and of two scans in the same second the later one is newest.
TEST_F(AnalyticsTest, TopMoversCompareWithinOneStore) {
  // Per store: clock on App Store gives 60 - 40 = 20, and on Google Play 65 - 70 = -5. The two
  // scans share a timestamp, and the later-created one counts as newest. "fresh" is seen in only
  // one scan, so it has no mover.
  const auto p = project("P");
  scan(p, "2025-01-01 00:00:00", {result("timer", 87, "en", "Google Play"), result("timer", 14)});
  scan(p, "2025-01-02 00:00:00",
       {result("timer", 87, "en", "Google Play"), result("timer", 14), result("fresh", 50, "en", "Google Play"),
        result("fresh", 20)});
  scan(p, "2025-01-03 00:00:00", {result("clock", 40), result("clock", 70, "en", "Google Play")});
  scan(p, "2025-01-03 00:00:00", {result("clock", 60), result("clock", 65, "en", "Google Play")});

  auto movers = db.get_top_movers(10, p);
  ASSERT_TRUE(movers) << movers.error();
  ASSERT_EQ(movers->size(), 4u);
  EXPECT_EQ((*movers)[0], (TopMover{"clock", "en", "App Store", 60, 40, 20}));
  EXPECT_EQ((*movers)[1], (TopMover{"clock", "en", "Google Play", 65, 70, -5}));
  // The two zero-change entries may come in either order, so they are sorted by store before
  // comparing.
  std::vector<TopMover> unchanged(movers->begin() + 2, movers->end());
  std::sort(unchanged.begin(), unchanged.end(), [](const TopMover& a, const TopMover& b) { return a.store < b.store; });
  EXPECT_EQ(unchanged, (std::vector<TopMover>{{"timer", "en", "App Store", 14, 14, 0},
                                              {"timer", "en", "Google Play", 87, 87, 0}}));
}

// Changes compare each rank of a scan with the previous rank for the same keyword, language and
// store. timer en on App Store goes from 60 to 45, so its delta is -15. Pairs not seen before are
// marked new, with delta 0.
TEST_F(AnalyticsTest, RankChangesAndHistory) {
  const auto p = project("P");
  const auto first = scan(p, "2025-01-01 00:00:00", {});
  const auto second = scan(p, "2025-01-02 00:00:00", {});
  ASSERT_TRUE(db.save_rank("timer", "en", "App Store", 60, first));
  ASSERT_TRUE(db.save_rank("timer", "en", "Google Play", 20, first));
  ASSERT_TRUE(db.save_rank("timer", "en", "App Store", 45, second));
  ASSERT_TRUE(db.save_rank("clock", "en", "App Store", 50, second));  // new in this scan
  ASSERT_TRUE(db.save_rank("timer", "de", "App Store", 70, second));  // new language

  auto changes = db.get_rank_changes_for_scan(second);
  ASSERT_TRUE(changes) << changes.error();
  // The order is not fixed, so results are sorted by keyword and then language.
  std::sort(changes->begin(), changes->end(),
            [](const RankChange& a, const RankChange& b) { return a.keyword + a.language < b.keyword + b.language; });
  EXPECT_EQ(*changes, (std::vector<RankChange>{{"clock", "en", "App Store", 50, 0, true},
                                               {"timer", "de", "App Store", 70, 0, true},
                                               {"timer", "en", "App Store", 45, -15, false}}));
  auto initial = db.get_rank_changes_for_scan(first).value();
  ASSERT_EQ(initial.size(), 2u);
  for (const auto& c : initial) EXPECT_TRUE(c.is_new);
  // An unknown scan id gives an empty list, not an error.
  EXPECT_TRUE(db.get_rank_changes_for_scan(second + 10).value().empty());

  // Derives each scanned_at from its scan id so that the history has known times.
  raw.exec("UPDATE rank_history SET scanned_at = '2025-01-0' || scan_id || ' 00:00:00'");
  auto history = db.get_rank_history("timer", "en", "App Store");
  ASSERT_TRUE(history) << history.error();
  // Only the App Store en rows appear, in scan order. The Google Play row for timer is left out.
  EXPECT_EQ(*history, (std::vector<RankPoint>{{60, "2025-01-0" + std::to_string(first) + " 00:00:00", first},
                                              {45, "2025-01-0" + std::to_string(second) + " 00:00:00", second}}));
  EXPECT_TRUE(db.get_rank_history("never", "en", "App Store").value().empty());
}

TEST_F(AnalyticsTest, ProjectKeywords) {
  const auto p = project("P");
  const auto q = project("Q");
  scan(p, "2025-01-01 00:00:00", {result("timer", 80), result("clock", 50), result("uhr", 90, "de")});
  scan(p, "2025-01-02 00:00:00", {result("timer", 75), result("alarm", 70), result("clock", 55, "en", "Google Play")});
  scan(q, "2025-01-03 00:00:00", {result("foreign", 99)});

  // Keywords come from project P's App Store results, ordered by best score: timer (80), alarm
  // (70), clock (50). The Google Play clock and project Q's keyword are excluded.
  auto en = db.get_project_keywords(p, "App Store", "en", 20);
  ASSERT_TRUE(en) << en.error();
  EXPECT_EQ(*en, (std::vector<std::string>{"timer", "alarm", "clock"}));
  // With no language given, "uhr" (90) leads. The limit of 2 cuts the list after "timer".
  EXPECT_EQ(db.get_project_keywords(p, "App Store", std::nullopt, 2).value(),
            (std::vector<std::string>{"uhr", "timer"}));
  // An empty language still filters, and matches nothing.
  EXPECT_TRUE(db.get_project_keywords(p, "App Store", "", 20).value().empty());

  auto scored = db.get_project_keywords_with_scores(p, "App Store", "en", 50);
  ASSERT_TRUE(scored) << scored.error();
  // Each keyword carries its best score, so timer shows 80 rather than the later 75.
  EXPECT_EQ(*scored, (std::vector<KeywordScore>{{"timer", 80}, {"alarm", 70}, {"clock", 50}}));
  EXPECT_EQ(db.get_project_keywords_with_scores(p, "App Store", "en", 1).value().size(), 1u);
}

TEST_F(AnalyticsTest, LatestKeywordScores) {
  const auto p = project("P");
  auto newer = result("timer", 40);
  newer.volume_score = 12.5;
  newer.top_app_urls = std::vector<std::optional<std::string>>{"https://a.example"};
  std::vector<KeywordResult> excluded;
  // None of these score-99 keywords comes back: "x", or any keyword holding a quote, bracket or
  // brace. A keyword of 41 characters is also left out.
  for (const char* k : {"x", "quote\"d", "br[acket", "br]acket", "br{ace", "br}ace"}) excluded.push_back(result(k, 99));
  excluded.push_back(result(std::string(41, 'k'), 99));
  excluded.push_back(result(std::string(40, 'k'), 30));  // 40 characters still count
  excluded.push_back(result("öß", 20));                  // two characters, four bytes
  excluded.push_back(result("timer", 90));
  scan(p, "2025-01-01 00:00:00", excluded);
  scan(p, "2025-01-02 00:00:00", {newer, result("timer", 10, "de")});

  // The newer scan's timer score of 40 replaces the older 90, and German results are not listed.
  // The list is ordered 40, 30, 20 by score. Titles and URLs come back as JSON array text.
  auto latest = db.get_latest_keyword_scores(p, "App Store", "en");
  ASSERT_TRUE(latest) << latest.error();
  ASSERT_EQ(latest->size(), 3u);
  EXPECT_EQ((*latest)[0], (LatestKeywordScore{"timer", "timer (en)", 40, "[\"T\"]", "[\"https://a.example\"]", 12.5,
                                              std::nullopt}));
  EXPECT_EQ((*latest)[1].translated_keyword, std::string(40, 'k'));
  EXPECT_EQ((*latest)[2].translated_keyword, "öß");

  // Two results of one keyword in scans of the same time: the higher result id wins.
  scan(p, "2025-01-05 00:00:00", {result("timer", 11)});
  // These two scans share a timestamp, so the result created last wins with 22.
  scan(p, "2025-01-05 00:00:00", {result("timer", 22)});
  latest = db.get_latest_keyword_scores(p, "App Store", "en");
  ASSERT_TRUE(latest) << latest.error();
  auto timer = std::find_if(latest->begin(), latest->end(),
                            [](const LatestKeywordScore& l) { return l.translated_keyword == "timer"; });
  ASSERT_NE(timer, latest->end());
  EXPECT_EQ(timer->opportunity_score, 22);
}

// Keys are written in field order, not sorted. A double such as 70 is written as 70.0.
TEST(AnalyticsJson, KeysInFieldOrder) {
  Analytics a;
  a.total_scans = 2;
  a.avg_score = 52.5;
  a.top_keywords = {{"timer", 70.0, 2}};
  a.language_dist = {{"en", 3}};
  support::json::Writer w;
  a.write_json(w);
  EXPECT_EQ(w.str(),
            "{\"total_scans\":2,\"total_keywords\":0,\"avg_score\":52.5,\"top_keywords\":[{\"keyword\":\"timer\","
            "\"avg_score\":70.0,\"count\":2}],\"language_dist\":[{\"language\":\"en\",\"count\":3}],\"score_high\":0,"
            "\"score_medium\":0,\"score_low\":0}");

  support::json::Writer r;
  RankChange{"k", "en", "App Store", 45, -15, false}.write_json(r);
  EXPECT_EQ(r.str(), "{\"keyword\":\"k\",\"language\":\"en\",\"store\":\"App Store\",\"position\":45,\"delta\":-15,"
                     "\"is_new\":false}");

  support::json::Writer m;
  TopMover{"k", "en", "Google Play", 87, 80, 7}.write_json(m);
  EXPECT_EQ(m.str(), "{\"keyword\":\"k\",\"language\":\"en\",\"store\":\"Google Play\",\"latest_score\":87,"
                     "\"prev_score\":80,\"delta\":7}");
}

}  // namespace
}  // namespace ostrel::db
