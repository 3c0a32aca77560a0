// Scans, keyword results, rank history and the scrape cache.
#include <gtest/gtest.h>

#include <thread>

#include "db/database.hpp"
#include "db_test_util.hpp"

namespace ostrel::db {
namespace {

using testing::open_db;
using testing::RawDb;
using testing::TempDir;

// Builds a result whose English and translated keywords are the same text. The label follows the
// score: result("edit", 80) is labelled "HIGH opportunity" and a score of 69 would be "LOW
// opportunity". Store and language default to App Store and en.
KeywordResult result(std::string keyword, std::uint8_t score, std::string store = "App Store",
                     std::string language = "en") {
  KeywordResult r;
  r.language = std::move(language);
  r.english_keyword = keyword;
  r.translated_keyword = std::move(keyword);
  r.opportunity_score = score;
  r.score_label = score >= 70 ? "HIGH opportunity" : "LOW opportunity";
  r.top_app_titles = {"First", "Second"};
  r.store = std::move(store);
  return r;
}

// Each test gets its own temporary folder, a Database opened on it and a raw connection to the
// same file for checking rows directly.
class ScansTest : public ::testing::Test {
 protected:
  // Every scan made here has the idea "photo app" and the languages en and de. A project of
  // nullopt leaves the choice of project to create_scan.
  std::uint64_t new_scan(std::optional<std::uint64_t> project = std::nullopt) {
    auto id = db.create_scan("photo app", {"en", "de"}, project);
    EXPECT_TRUE(id) << id.error();
    // A failed create is only recorded by EXPECT_TRUE and yields id 0, so the test goes on and
    // fails at a later check instead of stopping here.
    return static_cast<std::uint64_t>(id.value_or(0));
  }

  // Members are initialised in declaration order, and db and raw both use tmp's path, so tmp must
  // stay first.
  TempDir tmp;
  Database db = open_db(tmp.path());
  RawDb raw{tmp.path()};
};

TEST_F(ScansTest, NewScanWithoutProjectIsFiledUnderADefaultProject) {
  const auto id = new_scan();
  // The joined row shows the languages as "en,de", an error count of 0, project 1, status
  // "scanning" and an empty seed_keywords text, which is the empty tail after the last '|'.
  EXPECT_EQ(raw.value("SELECT app_idea || '|' || chosen_languages || '|' || error_count || '|' || project_id || '|' "
                      "|| status || '|' || seed_keywords FROM scans"),
            "photo app|en,de|0|1|scanning|");
  // The project this scan was filed under was created on demand, with id 1 and the name "Default".
  auto projects = db.get_projects();
  ASSERT_TRUE(projects) << projects.error();
  ASSERT_EQ(projects->size(), 1u);
  EXPECT_EQ((*projects)[0].id, 1u);
  EXPECT_EQ((*projects)[0].name, "Default");

  auto meta = db.get_scan_meta(id);
  ASSERT_TRUE(meta) << meta.error();
  EXPECT_EQ(*meta, (ScanMeta{"photo app", "en,de", ""}));

  // An existing project 1 is used as it is.
  ASSERT_TRUE(db.update_project(1, "Mine", "d").value());
  new_scan();
  EXPECT_EQ(raw.value("SELECT COUNT(*) || '|' || MAX(name) FROM projects"), "1|Mine");
}

TEST_F(ScansTest, ScanUpdatesAndMeta) {
  const auto id = new_scan();
  // The two seed keywords come back from get_scan_meta joined with a comma, as "photo
  // editor,collage".
  ASSERT_TRUE(db.update_scan_seed_keywords(id, {"photo editor", "collage"}));
  ASSERT_TRUE(db.update_scan_status(id, "done"));
  ASSERT_TRUE(db.update_scan_error_count(id, 3));
  auto meta = db.get_scan_meta(id);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->seed_keywords, "photo editor,collage");
  EXPECT_EQ(raw.value("SELECT status || '|' || error_count FROM scans"), "done|3");

  // An id past the last scan gives an error rather than an empty meta.
  auto missing = db.get_scan_meta(id + 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Query returned no rows");
}

TEST_F(ScansTest, HistoryCountsKeywordLanguagePairsAndFiltersByProject) {
  // Project One takes id 1, the project that scans created without a project are filed under, so
  // scan a belongs to it and not to p2.
  ASSERT_EQ(db.create_project("One", "").value(), 1);
  const auto p2 = static_cast<std::uint64_t>(db.create_project("Two", "").value());
  const auto a = new_scan();
  const auto b = new_scan(p2);
  const auto empty = new_scan(p2);
  // One keyword in both stores counts once; another language counts apart.
  const std::vector<KeywordResult> rs = {result("edit", 80, "App Store"), result("edit", 60, "Google Play"),
                                         result("edit", 50, "App Store", "de"), result("crop", 40)};
  // The four results count as three keyword-language pairs. (edit, en) appears in two stores but
  // counts once, and (edit, de) and (crop, en) count once each, which gives the result_count of 3
  // checked below.
  ASSERT_TRUE(db.save_keyword_results(a, rs));
  ASSERT_TRUE(db.save_keyword_result(b, result("x", 10)));
  ASSERT_TRUE(db.update_scan_status(b, "done"));

  // History comes newest scan first: empty, then b, then a. Each has its own result count and
  // status, and a is still "scanning" because its status was never updated.
  auto all = db.get_scan_history(std::nullopt);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].id, empty);
  EXPECT_EQ((*all)[0].result_count, 0u);
  EXPECT_EQ((*all)[1].id, b);
  EXPECT_EQ((*all)[1].status, "done");
  EXPECT_EQ((*all)[2].id, a);
  EXPECT_EQ((*all)[2].result_count, 3u);
  EXPECT_EQ((*all)[2].chosen_languages, "en,de");
  EXPECT_EQ((*all)[2].status, "scanning");

  // Filtering by p2 drops scan a, which is filed under project 1, and keeps the same newest-first
  // order.
  auto only = db.get_scan_history(p2);
  ASSERT_TRUE(only);
  ASSERT_EQ(only->size(), 2u);
  EXPECT_EQ((*only)[0].id, empty);
  EXPECT_EQ((*only)[1].id, b);

  // The brief list holds every scan in the same order as the history, so a is last, at index 2.
  auto brief = db.get_all_scans_brief();
  ASSERT_TRUE(brief);
  ASSERT_EQ(brief->size(), 3u);
  EXPECT_EQ((*brief)[2].id, a);
  EXPECT_EQ((*brief)[2].app_idea, "photo app");
}

TEST_F(ScansTest, ResultsRoundTripAndASecondSaveReplaces) {
  const auto id = new_scan();
  KeywordResult full = result("edit", 80);
  // A missing URL is stored as JSON null in its place, so each URL stays at the same index as its
  // title.
  full.top_app_urls = std::vector<std::optional<std::string>>{std::nullopt, "https://b"};
  full.avg_rating = 4.5;
  full.rating_count = 1200;
  full.download_count = "1M+";
  full.developer = "Dev";
  full.category = "Photo";
  KeywordResult bare = result("crop", 90, "Google Play");
  ASSERT_TRUE(db.save_keyword_result(id, full));
  // A different keyword and store makes a second row rather than replacing the first.
  ASSERT_TRUE(db.save_keyword_result(id, bare));
  EXPECT_EQ(raw.value("SELECT top_app_titles_json || '|' || top_app_urls_json FROM keyword_results WHERE "
                      "translated_keyword = 'edit'"),
            R"(["First","Second"]|[null,"https://b"])");

  // The scan engine saves a result again once volume and difficulty are known.
  full.volume_score = 12.5;
  full.difficulty_score = 40;
  // A save with the same scan, keyword, store and language replaces the earlier row instead of
  // adding one, so the count stays at 2.
  ASSERT_TRUE(db.save_keyword_result(id, full));
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM keyword_results"), "2");

  // Results come back highest score first, so bare (90) comes before full (80). Full now carries
  // the volume and difficulty from its second save.
  auto got = db.get_detailed_scan(id);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (std::vector<KeywordResult>{bare, full}));
  // An id with no results, or with no scan at all, yields an empty list rather than an error.
  EXPECT_EQ(db.get_detailed_scan(id + 1).value(), std::vector<KeywordResult>{});
}

// Results of equal score come in one order, by keyword, then language, then store, whatever
// order they were saved in.
TEST_F(ScansTest, DetailedScanOrdersEqualScoresByKeywordLanguageAndStore) {
  // want is already in the expected order: score descending, then keyword, language and store
  // ascending. So "de" comes before "en", and "App Store" before "Google Play".
  const std::vector<KeywordResult> want = {
      result("zoom", 80),
      result("crop", 50, "App Store", "de"),
      result("crop", 50, "App Store", "en"),
      result("crop", 50, "Google Play", "en"),
      result("edit", 50, "Google Play", "de"),
      result("filter", 50),
      result("blur", 10),
  };
  // Forward, reverse and two mixed orders. A new scan for each order keeps one order's results
  // from mixing with another's.
  const std::vector<std::vector<std::size_t>> saving_orders = {
      {0, 1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1, 0}, {3, 5, 1, 6, 2, 0, 4}, {4, 2, 0, 5, 3, 1, 6}};
  for (const auto& order : saving_orders) {
    const auto id = new_scan();
    for (std::size_t i : order) ASSERT_TRUE(db.save_keyword_result(id, want[i]));
    auto got = db.get_detailed_scan(id);
    ASSERT_TRUE(got) << got.error();
    // The message prints only the first three indices of the order, which is enough to tell the
    // four orders apart.
    EXPECT_EQ(*got, want) << "saved in order " << order[0] << order[1] << order[2];
  }
}

// Rows are written raw, past save_keyword_result, so the stored list texts can be ones it would
// never write.
TEST_F(ScansTest, StoredListColumnsThatDoNotParse) {
  const auto id = new_scan();
  struct Case {
    const char* titles;
    const char* urls;  // SQL literal
    std::vector<std::string> want_titles;
    std::optional<std::vector<std::optional<std::string>>> want_urls;
  };
  // Titles read as a list only when the text is a JSON array of strings, with trailing whitespace
  // allowed but not trailing text; anything else reads as an empty list. URLs must be an array of
  // strings or nulls: NULL, an object or an array holding a number read as no URLs at all, while
  // '[]' reads as an empty list.
  const Case cases[] = {
      {"not json", "NULL", {}, std::nullopt},
      {"[\"a\", 1]", "'{\"a\":1}'", {}, std::nullopt},
      {"[\"a\"]  ", "'[null, 2]'", {"a"}, std::nullopt},
      {"[\"a\"] x", "'[]'", {}, std::vector<std::optional<std::string>>{}},
      {"[]", "'[\"u\", null]'", {}, std::vector<std::optional<std::string>>{"u", std::nullopt}},
  };
  for (const auto& c : cases) {
    // The table is emptied on each round so the scan holds exactly the one row under test.
    raw.exec("DELETE FROM keyword_results");
    raw.exec(std::string("INSERT INTO keyword_results (scan_id, language, english_keyword, translated_keyword, "
                         "opportunity_score, score_label, top_app_titles_json, store, top_app_urls_json) VALUES (") +
             std::to_string(id) + ", 'en', 'k', 'k', 5, 'LOW opportunity', '" + c.titles + "', 'App Store', " +
             c.urls + ")");
    // A column that does not parse does not fail the read, and the result still comes back.
    auto got = db.get_detailed_scan(id);
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].top_app_titles, c.want_titles) << c.titles;
    EXPECT_EQ((*got)[0].top_app_urls, c.want_urls) << c.urls;
  }
}

TEST_F(ScansTest, ManyResultsAreSavedAllOrNothing) {
  const auto id = new_scan();
  std::vector<KeywordResult> rs = {result("a", 1), result("b", 2)};
  KeywordResult bad = result("c", 3);
  // The largest uint64 is beyond SQLite's signed 64-bit integer, so binding the third result fails
  // after the first two were already written in the same call.
  bad.rating_count = std::numeric_limits<std::uint64_t>::max();  // cannot be bound
  rs.push_back(bad);
  auto st = db.save_keyword_results(id, rs);
  ASSERT_FALSE(st);
  // No rows means the two earlier inserts were undone along with the failure.
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM keyword_results"), "0");
  rs.pop_back();
  ASSERT_TRUE(db.save_keyword_results(id, rs));
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM keyword_results"), "2");
}

TEST_F(ScansTest, KeywordTrendIsOldestScanFirstOverStores) {
  const auto a = new_scan();
  const auto b = new_scan();
  // b is given the earlier timestamp though it was created later, so the trend order follows the
  // timestamp and not the id.
  raw.exec("UPDATE scans SET timestamp = '2025-01-02 00:00:00' WHERE id = " + std::to_string(a));
  raw.exec("UPDATE scans SET timestamp = '2025-01-01 00:00:00' WHERE id = " + std::to_string(b));
  ASSERT_TRUE(db.save_keyword_result(a, result("edit", 70)));
  ASSERT_TRUE(db.save_keyword_result(b, result("edit", 30)));
  ASSERT_TRUE(db.save_keyword_result(b, result("edit", 31, "Google Play")));
  // This result has the same keyword but another language, so the en trend leaves it out: 3
  // points, not 4.
  ASSERT_TRUE(db.save_keyword_result(b, result("edit", 99, "App Store", "de")));
  auto trend = db.get_keyword_trend("edit", "en");
  ASSERT_TRUE(trend) << trend.error();
  ASSERT_EQ(trend->size(), 3u);
  // a's point carries the later day, so it comes last; b's two stores share a timestamp and fill
  // the first two places.
  EXPECT_EQ((*trend)[2], (KeywordTrendPoint{70, "2025-01-02 00:00:00", a, "App Store"}));
  EXPECT_EQ((*trend)[0].scan_id, b);
  EXPECT_EQ((*trend)[1].scan_id, b);
}

// A store's trend holds that store's results only; results of the same second follow save order.
TEST_F(ScansTest, KeywordTrendOfOneStore) {
  const auto a = new_scan();
  const auto b = new_scan();
  const auto c = new_scan();
  // b and c share a timestamp, so their order within the trend comes from save order.
  raw.exec("UPDATE scans SET timestamp = '2025-01-01 00:00:00' WHERE id = " + std::to_string(a));
  raw.exec("UPDATE scans SET timestamp = '2025-01-02 00:00:00' WHERE id IN (" + std::to_string(b) + ", " +
           std::to_string(c) + ")");
  ASSERT_TRUE(db.save_keyword_result(a, result("edit", 87, "Google Play")));
  ASSERT_TRUE(db.save_keyword_result(a, result("edit", 14)));
  ASSERT_TRUE(db.save_keyword_result(b, result("edit", 20)));
  ASSERT_TRUE(db.save_keyword_result(c, result("edit", 30)));
  ASSERT_TRUE(db.save_keyword_result(c, result("edit", 80, "Google Play")));
  const std::string day1 = "2025-01-01 00:00:00";
  const std::string day2 = "2025-01-02 00:00:00";

  struct Case {
    std::optional<std::string_view> store;
    std::vector<KeywordTrendPoint> points;
  };
  // An unknown store yields an empty trend, not an error. With no store, day1's Google Play result
  // of 87 comes before App Store's 14 because it was saved first, not because of its score.
  const Case cases[] = {
      {"App Store", {{14, day1, a, "App Store"}, {20, day2, b, "App Store"}, {30, day2, c, "App Store"}}},
      {"Google Play", {{87, day1, a, "Google Play"}, {80, day2, c, "Google Play"}}},
      {"Other", {}},
      {std::nullopt,
       {{87, day1, a, "Google Play"},
        {14, day1, a, "App Store"},
        {20, day2, b, "App Store"},
        {30, day2, c, "App Store"},
        {80, day2, c, "Google Play"}}},
  };
  for (const Case& k : cases) {
    // The failure message names the store, or "(every store)" for the unfiltered case.
    auto trend = db.get_keyword_trend("edit", "en", k.store);
    ASSERT_TRUE(trend) << trend.error();
    EXPECT_EQ(*trend, k.points) << k.store.value_or("(every store)");
  }
}

TEST_F(ScansTest, DeleteScanTakesItsRowsAndLeavesFavourites) {
  const auto id = new_scan();
  const auto other = new_scan();
  ASSERT_TRUE(db.save_keyword_result(id, result("edit", 70)));
  ASSERT_TRUE(db.save_rank("edit", "en", "App Store", 70, id));
  const std::string s = std::to_string(id);
  // The other scan gets a competitor_apps row of its own. competitor_apps is the table here whose
  // foreign key does not cascade (see the schema test), so the check below shows delete_scan
  // removes only this scan's rows from it.
  raw.exec("INSERT INTO competitor_apps (scan_id, app_id, name, store) VALUES (" + s + ", 'a', 'A', 'App Store');"
           "INSERT INTO competitor_apps (scan_id, app_id, name, store) VALUES (" + std::to_string(other) +
           ", 'a', 'A', 'App Store');"
           "INSERT INTO competitor_reviews (scan_id, app_id, store, rating, review_text) VALUES (" + s +
           ", 'a', 'App Store', 1, 'bad');"
           "INSERT INTO review_insights (scan_id, label, description, severity) VALUES (" + s + ", 'l', 'd', 'high');"
           "INSERT INTO competitor_keywords (scan_id, keyword, competitor_name, store) VALUES (" + s +
           ", 'k', 'A', 'App Store');");
  // The favourite points back to the scan through source_scan_id, which has no foreign key, so it
  // stays after the delete.
  FavoriteEntry fav;
  fav.keyword = "edit";
  fav.language = "en";
  fav.source_scan_id = id;
  ASSERT_TRUE(db.add_favorite(fav));

  auto gone = db.delete_scan(id);
  ASSERT_TRUE(gone) << gone.error();
  // true means a scan row was removed.
  EXPECT_TRUE(*gone);
  for (const char* table : {"keyword_results", "rank_history", "competitor_reviews", "review_insights",
                            "competitor_keywords"})
    EXPECT_EQ(raw.value(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
  EXPECT_EQ(raw.value("SELECT group_concat(scan_id) FROM competitor_apps"), std::to_string(other));
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM favorites"), "1");

  // Deleting again succeeds but reports false, since no row is left to remove.
  auto again = db.delete_scan(id);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

// Rows cached some hours ago, read with the scan engine's 24-hour window.
TEST_F(ScansTest, CacheFreshness) {
  // cached_at is an SQL expression, so each time is relative to SQLite's own clock.
  struct Case {
    const char* cached_at;  // SQL expression
    bool fresh;
  };
  // With a 24-hour window, a row exactly 24 hours old is already stale, and a text that is not a
  // date never counts as fresh.
  const Case cases[] = {
      {"datetime('now', '-1 hours')", true},
      {"datetime('now', '-23 hours', '-59 minutes')", true},
      {"datetime('now', '-24 hours')", false},  // the window is strict
      {"datetime('now', '-25 hours')", false},
      {"'not a date'", false},
  };
  for (const auto& c : cases) {
    // INSERT OR REPLACE on the unique (keyword, language, store) key leaves one row per round,
    // replacing the previous case's row.
    raw.exec(std::string("INSERT OR REPLACE INTO scrape_cache (keyword, language, store, results_json, cached_at) "
                         "VALUES ('edit', 'en', 'App Store', '{\"titles\":[]}', ") +
             c.cached_at + ")");
    auto got = db.get_cached_results("edit", "en", "App Store", 24);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->has_value(), c.fresh) << c.cached_at;
    if (c.fresh) {
      EXPECT_EQ(**got, "{\"titles\":[]}");
    }
  }
  // Nothing was ever cached for Google Play, which reads as no value rather than as an error.
  auto never = db.get_cached_results("edit", "en", "Google Play", 24);
  ASSERT_TRUE(never);
  EXPECT_FALSE(never->has_value());
}

TEST_F(ScansTest, CachingAgainReplacesAndRestartsTheAge) {
  // This row is 30 hours old, so it is stale under a 24-hour window.
  raw.exec("INSERT INTO scrape_cache (keyword, language, store, results_json, cached_at) "
           "VALUES ('edit', 'en', 'App Store', 'old', datetime('now', '-30 hours'))");
  // Caching the same key again replaces the stale row and restarts its age, so it reads as fresh.
  // The de entry is a separate key, which gives two rows.
  ASSERT_TRUE(db.cache_results("edit", "en", "App Store", "new"));
  ASSERT_TRUE(db.cache_results("edit", "de", "App Store", "other"));
  EXPECT_EQ(db.cache_size().value(), 2u);
  EXPECT_EQ(db.get_cached_results("edit", "en", "App Store", 24).value(), "new");

  // clear_cache returns the number of rows it removed: 2 here, then 0 on the now empty cache.
  EXPECT_EQ(db.clear_cache().value(), 2u);
  EXPECT_EQ(db.cache_size().value(), 0u);
  EXPECT_EQ(db.clear_cache().value(), 0u);
}

// The desktop shares one Database between the main thread and scan tasks.
TEST_F(ScansTest, CallsFromManyThreadsAreSerialised) {
  // Four threads each save 50 results, read the history and cache one key per thread.
  const auto id = new_scan();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Keywords of the form "k<t>-<i>" are unique across threads, so no save replaces another
        // and all 200 rows must remain.
        EXPECT_TRUE(db.save_keyword_result(id, result("k" + std::to_string(t) + "-" + std::to_string(i), 10)));
        EXPECT_TRUE(db.get_scan_history(std::nullopt));
        // Each thread rewrites the same key (k, its own number, App Store) 50 times, so the cache
        // ends at four rows.
        EXPECT_TRUE(db.cache_results("k", std::to_string(t), "App Store", "[]"));
      }
    });
  }
  // Joining every thread before the checks ensures all writes have finished.
  for (auto& th : threads) th.join();
  EXPECT_EQ(db.get_detailed_scan(id).value().size(), 200u);
  EXPECT_EQ(db.cache_size().value(), 4u);
}

}  // namespace
}  // namespace ostrel::db
