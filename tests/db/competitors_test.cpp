// Competitor apps of scans, reviews, review insights and the competitor keyword map.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "db/database.hpp"
#include "db_test_util.hpp"

namespace ostrel::db {
namespace {

using testing::open_db;
using testing::RawDb;
using testing::TempDir;

// The fields the tests vary; brace initialisation fills them in order (id, name, store,
// description, URL, rating count), so later ones can be left out and keep these defaults.
struct App {
  std::string app_id{};
  std::string name{};
  std::string store = "App Store";
  std::string description{};
  std::optional<std::string> store_url{};
  std::optional<std::uint64_t> rating_count{};
};

class CompetitorsTest : public ::testing::Test {
 protected:
  std::uint64_t project(std::string_view name) {
    return static_cast<std::uint64_t>(db.create_project(name, "").value());
  }
  std::uint64_t scan(std::uint64_t project_id) {
    return static_cast<std::uint64_t>(db.create_scan("chess timer", {"en"}, project_id).value());
  }
  void save(std::uint64_t scan_id, std::uint64_t project_id, const App& a) {
    // Developer, rating 4.5, category and language are the same for every app saved through here.
    // The ASSERT inside this helper returns only from the helper, not from the calling test.
    auto st = db.save_competitor_app(scan_id, a.app_id, a.name, a.store, a.description, "Dev", 4.5, a.rating_count,
                                     std::nullopt, "Games", a.store_url, "en", project_id);
    ASSERT_TRUE(st) << st.error();
  }

  // Declared first so the folder outlives both connections to the file in it.
  TempDir tmp;
  Database db = open_db(tmp.path());
  RawDb raw{tmp.path()};
};

TEST_F(CompetitorsTest, FirstSaveOfAnAppInAScanWinsAndReadsBackInNameOrder) {
  const auto p = project("P");
  const auto s = scan(p);
  save(s, p, {"id.b", "beta", "App Store", "first"});
  // The same app id, store and scan again: the call succeeds, but the stored description stays
  // "first".
  save(s, p, {"id.b", "beta", "App Store", "second"});  // ignored, still a success
  save(s, p, {"id.a", "Zeta"});
  // Every optional value is absent, so each must read back as nullopt.
  ASSERT_TRUE(db.save_competitor_app(s, "id.c", "Alpha", "Google Play", "", std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt, "de", p));
  auto apps = db.get_competitor_apps(s);
  ASSERT_TRUE(apps) << apps.error();
  ASSERT_EQ(apps->size(), 3u);
  // Byte order: capitals first.
  EXPECT_EQ((*apps)[0].name, "Alpha");
  // "Zeta" sorts before "beta" because 'Z' is 0x5A and 'b' is 0x62.
  EXPECT_EQ((*apps)[1].name, "Zeta");
  EXPECT_EQ((*apps)[2].name, "beta");
  EXPECT_EQ((*apps)[2].description, "first");
  // Fields in order: app id, name, store, description, developer, rating, rating count, download
  // count, category, store URL, language.
  EXPECT_EQ((*apps)[0], (CompetitorApp{"id.c", "Alpha", "Google Play", "", std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt, std::nullopt, "de"}));
  // Never touched by an update: updated_at is the empty default.
  EXPECT_EQ(raw.value("SELECT updated_at FROM competitor_apps WHERE app_id = 'id.c'"), "");

  // A scan that does not exist is refused, even with OR IGNORE.
  auto orphan = db.save_competitor_app(s + 100, "x", "X", "App Store", "", std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt, std::nullopt, "en", p);
  // Scan s + 100 has no row, so the foreign key rejects the insert instead of it being dropped as
  // a duplicate.
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");
}

// Within one project, rows with the same store whose names match under full case folding collapse
// to one; a longer description wins, with equal descriptions a longer store URL wins, and a tie
// keeps the first row.
TEST_F(CompetitorsTest, ProjectListMergesNamesByUnicodeCaseAndKeepsTheRicherRow) {
  const auto p = project("P");
  const auto other = project("Other");
  const auto s1 = scan(p);
  const auto s2 = scan(p);
  save(s1, p, {"cc1", "Chess Clock", "App Store", "short"});
  save(s2, p, {"cc2", "chess clock", "App Store", "a much longer description"});
  // Same name as cc1 but in Google Play, so it stays a row of its own.
  save(s1, p, {"cc3", "Chess Clock", "Google Play", "other store"});
  // NOCASE folds only ASCII, so these come in byte order (É, Ö, Ü, é, ü) and the two spellings
  // of one name are not next to each other; the full case mapping still joins them.
  save(s1, p, {"e1", "ÉCHECS", "App Store", "", "https://a.example/x"});
  save(s2, p, {"e2", "échecs", "App Store", "", "https://a.example/longer"});  // same description, longer URL
  save(s1, p, {"o1", "Östrich"});
  save(s1, p, {"u1", "Über", "App Store", "abc"});
  save(s2, p, {"u2", "über", "App Store", "xyz"});  // equal score: the first row stays
  // Another project's row is not considered even though its description is the longest, so cc2
  // still wins for P.
  save(scan(other), other, {"cc9", "Chess Clock", "App Store", "the longest description of all of them"});

  auto list = db.get_project_competitors(p);
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> seen;
  // App id and scan id together show which of the merged rows was kept.
  for (const auto& c : *list) seen.push_back(c.app.app_id + "#" + std::to_string(c.scan_id));
  ASSERT_EQ(seen.size(), 5u);
  // Names equal under NOCASE come in no defined order among themselves.
  std::vector<std::string> first_two(seen.begin(), seen.begin() + 2);
  std::sort(first_two.begin(), first_two.end());
  EXPECT_EQ(first_two, (std::vector<std::string>{"cc2#" + std::to_string(s2), "cc3#" + std::to_string(s1)}));
  // In UTF-8, É (C3 89) sorts before Ö (C3 96) while é (C3 A9) comes after Ü, so the merged group
  // sits where its first member É stood.
  EXPECT_EQ(seen[2], "e2#" + std::to_string(s2));  // replaced in place, before Östrich
  EXPECT_EQ(seen[3], "o1#" + std::to_string(s1));
  // über ties with Über on description length, so u1 is kept at Ü's place.
  EXPECT_EQ(seen[4], "u1#" + std::to_string(s1));
  for (const auto& c : *list) {
    // The kept row carries its own spelling of the name, not the spelling of the first row saved.
    if (c.app.app_id == "cc2") {
      EXPECT_EQ(c.app.name, "chess clock");
      EXPECT_EQ(c.app.description, "a much longer description");
    }
  }
}

TEST_F(CompetitorsTest, ProjectListSkipsUnreadableRowsAndReadsNullTextsAsEmpty) {
  const auto p = project("P");
  const auto s = scan(p);
  save(s, p, {"ok", "Good"});
  // The fixture's save binds a string description, so a NULL one has to come from raw SQL.
  raw.exec("INSERT INTO competitor_apps (scan_id, app_id, name, store, description, language, project_id) VALUES (" +
           std::to_string(s) + ", 'n', 'Nulls', 'App Store', NULL, 'en', " + std::to_string(p) + ")");
  // A blob is no text.
  raw.exec("UPDATE competitor_apps SET language = X'656E' WHERE app_id = 'n'");
  // A negative rating count cannot be read as an unsigned value, so this row is left out of the
  // project list.
  raw.exec("INSERT INTO competitor_apps (scan_id, app_id, name, store, rating_count, project_id) VALUES (" +
           std::to_string(s) + ", 'bad', 'Bad', 'App Store', -5, " + std::to_string(p) + ")");
  auto list = db.get_project_competitors(p);
  ASSERT_TRUE(list) << list.error();
  // Only "Good" and "Nulls" remain, in name order.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].app.app_id, "ok");
  EXPECT_EQ((*list)[1].app.app_id, "n");
  EXPECT_EQ((*list)[1].app.description, "");
  EXPECT_EQ((*list)[1].app.language, "");

  // The per-scan list fails as a whole on the same bad row.
  auto apps = db.get_competitor_apps(s);
  ASSERT_FALSE(apps);
}

TEST_F(CompetitorsTest, UpdatesStampTheRowAndFreshnessFollowsThem) {
  const auto p = project("P");
  const auto s = scan(p);
  save(s, p, {"app", "Clock", "App Store", "", std::nullopt, 10});
  // Save leaves updated_at empty, so a freshly saved row does not count as fresh.
  EXPECT_FALSE(db.has_fresh_competitor_description("app", "App Store", 7));

  // The stamp and freshness are matched by app id and store; the same app in the other store stays
  // unfresh.
  ASSERT_TRUE(db.update_competitor_description(s, "app", "App Store", "Counts down.", "fr"));
  EXPECT_TRUE(db.has_fresh_competitor_description("app", "App Store", 7));
  EXPECT_FALSE(db.has_fresh_competitor_description("app", "Google Play", 7));
  // Stamped exactly seven days ago is not fresh; a second later is.
  raw.exec("UPDATE competitor_apps SET updated_at = datetime('now', '-7 days')");
  EXPECT_FALSE(db.has_fresh_competitor_description("app", "App Store", 7));
  // Two seconds keep the row inside the window even if the clock moves on between this statement
  // and the check.
  raw.exec("UPDATE competitor_apps SET updated_at = datetime('now', '-7 days', '+2 seconds')");
  EXPECT_TRUE(db.has_fresh_competitor_description("app", "App Store", 7));

  // No optional value: only description, language and the stamp change.
  ASSERT_TRUE(db.update_competitor_detail(s, "app", "App Store", "", "de", std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt));
  // The empty description replaced "Counts down.", so an empty string counts as a value, while the
  // absent optionals kept what save stored; the last column is 1 once updated_at is set.
  EXPECT_EQ(raw.value("SELECT description || '|' || language || '|' || developer || '|' || avg_rating || '|' || "
                      "rating_count || '|' || category || '|' || (updated_at > '') FROM competitor_apps"),
            "|de|Dev|4.5|10|Games|1");
  // Given values replace the old ones; the absent category keeps "Games", and the real 3.0 reads
  // back as text "3.0".
  ASSERT_TRUE(db.update_competitor_detail(s, "app", "App Store", "Full.", "en", "New Dev", 3.0, 99, "1M+", std::nullopt));
  EXPECT_EQ(raw.value("SELECT description || '|' || developer || '|' || avg_rating || '|' || rating_count || '|' || "
                      "download_count || '|' || category FROM competitor_apps"),
            "Full.|New Dev|3.0|99|1M+|Games");

  // A row that is not there: nothing changes, no error.
  EXPECT_TRUE(db.update_competitor_description(s, "missing", "App Store", "x", "en"));

  save(s, p, {"other", "Other"});
  // Renames the app id in that scan and store and sets its store URL.
  ASSERT_TRUE(db.update_competitor_app_id(s, "other", "App Store", "resolved", "https://apps.example/resolved"));
  EXPECT_EQ(raw.value("SELECT store_url FROM competitor_apps WHERE app_id = 'resolved'"), "https://apps.example/resolved");
  // "app" already exists in this scan and store, so the rename breaks uniqueness; the test checks
  // only that the message contains the constraint text.
  auto clash = db.update_competitor_app_id(s, "resolved", "App Store", "app", "u");
  ASSERT_FALSE(clash);
  EXPECT_NE(clash.error().find("UNIQUE constraint failed"), std::string::npos) << clash.error();
}

// Lists the project's rows with an empty description, leaving out apps whose id equals their name
// and apps whose name, ignoring case, has a description in the same store in any project.
TEST_F(CompetitorsTest, CompetitorsWithoutDescription) {
  const auto p = project("P");
  const auto other = project("Other");
  const auto s = scan(p);
  save(s, p, {"few", "Few Ratings", "App Store", "", std::nullopt, 5});
  save(s, p, {"many", "Many Ratings", "App Store", "", std::nullopt, 500});
  save(s, p, {"none", "No Count"});
  save(s, p, {"Same Name", "Same Name"});        // app id equals the name: left out
  save(s, p, {"desc", "Described", "App Store", "has one"});
  save(s, p, {"elsewhere", "Known App"});        // described under another project
  save(scan(other), other, {"k2", "KNOWN APP", "App Store", "described"});
  save(s, p, {"gp", "Known App", "Google Play"});  // the other store does not count

  auto list = db.get_competitors_without_description(p);
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> ids;
  for (const auto& c : *list) ids.push_back(c.app_id);
  // The larger rating count comes first, and the rows without a count follow.
  EXPECT_EQ(ids, (std::vector<std::string>{"many", "few", "gp", "none"}));
  EXPECT_EQ((*list)[0], (UndescribedCompetitor{s, "many", "Many Ratings", "App Store", "en"}));
}

TEST_F(CompetitorsTest, ReviewsAndInsights) {
  const auto p = project("P");
  const auto s = scan(p);
  for (std::uint8_t rating : {5, 3, 1, 4, 2}) {
    // The rating-1 review gets no value for the last argument, which reads back as nullopt.
    ASSERT_TRUE(db.save_competitor_review(s, "app", "App Store", rating, "text " + std::to_string(rating),
                                          rating == 1 ? std::nullopt : std::optional<std::string>("me")));
  }
  // Reviews rated 3 or lower come back, lowest first; the ratings 5 and 4 are left out.
  auto low = db.get_low_rated_reviews(s);
  ASSERT_TRUE(low) << low.error();
  ASSERT_EQ(low->size(), 3u);
  EXPECT_EQ((*low)[0], (CompetitorReview{"app", "App Store", 1, "text 1", std::nullopt}));
  EXPECT_EQ((*low)[1].rating, 2);
  EXPECT_EQ((*low)[2].rating, 3);

  // Lists are stored as JSON arrays: the quotes and the newline are escaped, ü is kept as it is,
  // and the empty list becomes [].
  ASSERT_TRUE(db.save_review_insight(s, "Crashes", "It \"crashes\"", "high", {"crash", "für\n"}, {}));
  ASSERT_TRUE(db.save_review_insight(s, "Ads", "Too many", "low", {}, {"A", "B"}));
  EXPECT_EQ(raw.value("SELECT keywords_json || ' ' || source_apps_json FROM review_insights WHERE label = 'Crashes'"),
            "[\"crash\",\"für\\n\"] []");

  // Stored lists that are not arrays of strings read as empty, the row stays.
  const std::string sid = std::to_string(s);
  // Three rows that save_review_insight would not write: a list that is not JSON, an array of
  // numbers, and arrays with trailing text.
  raw.exec("INSERT INTO review_insights (scan_id, label, description, severity, keywords_json, source_apps_json) VALUES "
           "(" + sid + ", 'not json', 'd', 'low', 'crash', NULL), (" + sid + ", 'numbers', 'd', 'low', '[1]', '[\"x\"]'),"
           "(" + sid + ", 'trailing', 'd', 'low', '[\"a\"] x', '[\"y\"]  ')");
  auto insights = db.get_review_insights(s);
  ASSERT_TRUE(insights) << insights.error();
  // Rows come back in the order they were written, and none is dropped because of a bad list.
  ASSERT_EQ(insights->size(), 5u);
  EXPECT_EQ((*insights)[0], (ReviewInsight{"Crashes", "It \"crashes\"", "high", {"crash", "für\n"}, {}}));
  EXPECT_EQ((*insights)[1].source_apps, (std::vector<std::string>{"A", "B"}));
  // A NULL list and a list that is not JSON both read as empty.
  EXPECT_EQ((*insights)[2], (ReviewInsight{"not json", "d", "low", {}, {}}));
  // An array of numbers reads as empty, while the valid list in the same row is kept.
  EXPECT_EQ((*insights)[3].keywords, std::vector<std::string>{});
  EXPECT_EQ((*insights)[3].source_apps, std::vector<std::string>{"x"});
  // Text after the array makes that list empty; only spaces after the other array are accepted.
  EXPECT_EQ((*insights)[4].keywords, std::vector<std::string>{});
  EXPECT_EQ((*insights)[4].source_apps, std::vector<std::string>{"y"});
}

TEST_F(CompetitorsTest, KeywordMapOfTheNewestScanWithOne) {
  const auto p = project("P");
  const auto older = scan(p);
  const auto newer = scan(p);
  const auto newest = scan(p);  // has a map only for another language
  // Gives each scan a timestamp ending in its id, so a higher id means a later scan; this needs
  // ids below 10.
  raw.exec("UPDATE scans SET timestamp = '2025-01-0' || id || ' 00:00:00'");
  ASSERT_TRUE(db.save_competitor_keyword(older, "old", "A", "App Store", "en"));
  // The keyword "timer" gets three competitor names, one containing "||" and one empty.
  for (const char* name : {"A", "B||C", ""}) ASSERT_TRUE(db.save_competitor_keyword(newer, "timer", name, "App Store", "en"));
  ASSERT_TRUE(db.save_competitor_keyword(newer, "clock", "A", "App Store", "en"));
  ASSERT_TRUE(db.save_competitor_keyword(newer, "clock", "A", "App Store", "en"));  // no-op
  ASSERT_TRUE(db.save_competitor_keyword(newer, "alarm", "B", "App Store", "en"));
  ASSERT_TRUE(db.save_competitor_keyword(newest, "uhr", "A", "App Store", "de"));

  // For the newest scan, which holds only a de entry, the en check comes out false.
  EXPECT_TRUE(db.count_competitor_keywords(newer, "App Store", "en"));
  EXPECT_FALSE(db.count_competitor_keywords(newest, "App Store", "en"));

  // The map comes from the newest scan with entries for this store and language, so the middle
  // scan is used: "old" from the older scan and "uhr" from the newest do not appear.
  auto map = db.get_competitor_keywords(p, "App Store", "en");
  ASSERT_TRUE(map) << map.error();
  ASSERT_EQ(map->size(), 3u);
  // As expected here, timer, with the most names, comes first; alarm and clock, one name each,
  // follow in name order.
  EXPECT_EQ((*map)[0].keyword, "timer");
  auto names = (*map)[0].competitors;
  // Names within an entry come in no fixed order, hence the sort.
  std::sort(names.begin(), names.end());
  // "B||C" comes back as two names; the empty name as an empty piece.
  EXPECT_EQ(names, (std::vector<std::string>{"", "A", "B", "C"}));
  EXPECT_EQ((*map)[1], (CompetitorKeywordEntry{"alarm", {"B"}}));
  EXPECT_EQ((*map)[2], (CompetitorKeywordEntry{"clock", {"A"}}));

  // No scan has entries for this store, which gives an empty list rather than an error.
  auto none = db.get_competitor_keywords(p, "Google Play", "en");
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
}

// The infinite rating is written as null like the absent optionals, and scan_id follows all the
// app keys.
TEST(CompetitorJson, ProjectFormHasTheAppKeysThenTheScan) {
  ProjectCompetitorApp c{{"id1", "Clock", "App Store", "", std::nullopt, std::numeric_limits<double>::infinity(), 12,
                          std::nullopt, "Board", std::nullopt, "en"},
                         7};
  support::json::Writer w;
  c.write_json(w);
  EXPECT_EQ(w.str(),
            "{\"app_id\":\"id1\",\"name\":\"Clock\",\"store\":\"App Store\",\"description\":\"\",\"developer\":null,"
            "\"avg_rating\":null,\"rating_count\":12,\"download_count\":null,\"category\":\"Board\",\"store_url\":null,"
            "\"language\":\"en\",\"scan_id\":7}");
}

}  // namespace
}  // namespace ostrel::db
