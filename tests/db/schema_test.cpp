// Opening, the schema at version 30 and the migration of older files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/schema.hpp"
#include "db_test_util.hpp"

namespace ostrel::db {
namespace {

using testing::open_db;
using testing::RawDb;
using testing::TempDir;

// Columns as "name TYPE [nn] [= default] [pk]", then foreign keys and UNIQUE constraints.
std::vector<std::string> describe_table(RawDb& raw, const std::string& table) {
  std::vector<std::string> out = raw.rows(
      "SELECT name || ' ' || type || CASE WHEN \"notnull\" THEN ' nn' ELSE '' END || "
      "COALESCE(' = ' || dflt_value, '') || CASE WHEN pk THEN ' pk' ELSE '' END "
      "FROM pragma_table_info('" + table + "') ORDER BY cid");
  // Each foreign key becomes "fk from -> table(to) action", for example "fk scan_id -> scans(id)
  // CASCADE".
  for (auto& fk : raw.rows("SELECT 'fk ' || \"from\" || ' -> ' || \"table\" || '(' || \"to\" || ') ' || on_delete "
                           "FROM pragma_foreign_key_list('" + table + "')"))
    out.push_back(fk);
  // Only indexes with origin 'u', those created by UNIQUE constraints in the table definition, are
  // listed here, with their columns joined by commas. Explicitly created indexes are checked by
  // created_indexes instead.
  for (auto& u : raw.rows("SELECT 'unique(' || (SELECT group_concat(name, ',') FROM pragma_index_info(il.name)) || ')' "
                          "FROM pragma_index_list('" + table + "') il WHERE il.origin = 'u' ORDER BY il.name"))
    out.push_back(u);
  return out;
}

// One expected table: its name and its describe_table lines in order.
struct TableCase {
  std::string table;
  std::vector<std::string> shape;
};

// The expected shape of each table at version 30. Tests also index into this list: kTables[6] is
// competitor_apps.
const std::vector<TableCase> kTables = {
    {"scans",
     {"id INTEGER pk", "timestamp TEXT nn = datetime('now')", "app_idea TEXT nn", "chosen_languages TEXT nn",
      "error_count INTEGER nn = 0", "project_id INTEGER", "status TEXT nn = 'done'", "seed_keywords TEXT = ''",
      "fk project_id -> projects(id) NO ACTION"}},
    {"keyword_results",
     {"id INTEGER pk", "scan_id INTEGER nn", "language TEXT nn", "english_keyword TEXT nn",
      "translated_keyword TEXT nn", "opportunity_score INTEGER nn", "score_label TEXT nn",
      "top_app_titles_json TEXT nn", "store TEXT nn", "avg_rating REAL", "rating_count INTEGER",
      "download_count TEXT", "developer TEXT", "category TEXT", "volume_score REAL", "difficulty_score REAL",
      "top_app_urls_json TEXT", "fk scan_id -> scans(id) CASCADE"}},
    {"favorites",
     {"id INTEGER pk", "keyword TEXT nn", "language TEXT nn", "score INTEGER", "score_label TEXT", "store TEXT",
      "source_scan_id INTEGER", "notes TEXT = ''", "created_at TEXT = datetime('now')",
      "unique(keyword,language,store)"}},
    {"scrape_cache",
     {"id INTEGER pk", "keyword TEXT nn", "language TEXT nn", "store TEXT nn", "results_json TEXT nn",
      "cached_at TEXT = datetime('now')", "unique(keyword,language,store)"}},
    {"projects",
     {"id INTEGER pk", "name TEXT nn", "description TEXT = ''", "created_at TEXT = datetime('now')",
      "updated_at TEXT = datetime('now')"}},
    {"rank_history",
     {"id INTEGER pk", "keyword TEXT nn", "language TEXT nn", "store TEXT nn", "position INTEGER nn",
      "scan_id INTEGER nn", "scanned_at TEXT = datetime('now')", "fk scan_id -> scans(id) CASCADE"}},
    {"competitor_apps",
     {"id INTEGER pk", "scan_id INTEGER nn", "app_id TEXT nn", "name TEXT nn", "store TEXT nn",
      "description TEXT = ''", "developer TEXT", "avg_rating REAL", "rating_count INTEGER", "download_count TEXT",
      "category TEXT", "store_url TEXT", "language TEXT nn = ''", "created_at TEXT = datetime('now')",
      "updated_at TEXT = ''", "project_id INTEGER nn = 0", "fk scan_id -> scans(id) NO ACTION",
      "unique(scan_id,app_id,store)"}},
    {"competitor_reviews",
     {"id INTEGER pk", "scan_id INTEGER nn", "app_id TEXT nn", "store TEXT nn", "rating INTEGER nn",
      "review_text TEXT nn", "author TEXT", "created_at TEXT = datetime('now')", "fk scan_id -> scans(id) CASCADE"}},
    {"review_insights",
     {"id INTEGER pk", "scan_id INTEGER nn", "label TEXT nn", "description TEXT nn", "severity TEXT nn",
      "keywords_json TEXT nn = '[]'", "source_apps_json TEXT = '[]'", "fk scan_id -> scans(id) CASCADE"}},
    {"store_listings",
     {"id INTEGER pk", "project_id INTEGER nn = 0", "store TEXT nn = ''", "language TEXT nn = 'en'",
      "app_name TEXT nn = ''", "description TEXT nn = ''", "subtitle TEXT nn = ''", "keywords TEXT nn = ''",
      "promotional_text TEXT nn = ''", "whats_new TEXT nn = ''", "short_description TEXT nn = ''",
      "screenshots_json TEXT nn = '[]'", "feature_graphic TEXT nn = ''", "preview_video_url TEXT nn = ''",
      "app_url TEXT nn = ''", "screenshot_project_id INTEGER nn = 0", "target_keywords TEXT = '[]'",
      "image_assets TEXT nn = '{}'", "listing_group_id INTEGER nn = 0", "brand_name TEXT nn = ''",
      "created_at TEXT nn = datetime('now')", "updated_at TEXT nn = datetime('now')"}},
    {"screenshot_projects",
     {"id INTEGER pk", "name TEXT nn = 'Untitled'", "slides_json TEXT nn = '[]'", "thumbnail TEXT nn = ''",
      "image_assets TEXT nn = '{}'", "created_at TEXT nn = datetime('now')", "updated_at TEXT nn = datetime('now')"}},
    {"cli_clients",
     {"id INTEGER pk", "name TEXT nn", "keychain_ref TEXT nn", "last_used_step INTEGER nn = 0",
      "created_at TEXT nn = datetime('now')", "unique(keychain_ref)"}},
    {"competitor_keywords",
     {"id INTEGER pk", "scan_id INTEGER nn", "keyword TEXT nn", "competitor_name TEXT nn", "store TEXT nn",
      "language TEXT nn = ''", "created_at TEXT nn = datetime('now')", "fk scan_id -> scans(id) CASCADE",
      "unique(scan_id,keyword,competitor_name,store,language)"}},
    {"ai_usage_log",
     {"id INTEGER pk", "operation TEXT nn", "prompt_tokens INTEGER nn = 0", "completion_tokens INTEGER nn = 0",
      "total_tokens INTEGER nn = 0", "model TEXT nn = ''", "created_at TEXT nn = datetime('now')"}},
    {"schema_version", {"version INTEGER nn"}},
};

// "name table unique columns", columns with their collation when not binary.
const std::vector<std::string> kIndexes = {
    "idx_ai_usage_created ai_usage_log 0 created_at",
    "idx_ca_name_store competitor_apps 0 name NOCASE,store",
    "idx_ca_project competitor_apps 0 project_id",
    "idx_ca_scan competitor_apps 0 scan_id",
    "idx_ck_scan_store_lang competitor_keywords 0 scan_id,store,language",
    "idx_cr_app competitor_reviews 0 app_id,store",
    "idx_cr_scan competitor_reviews 0 scan_id",
    "idx_kr_keyword_lang keyword_results 0 translated_keyword,language,scan_id",
    "idx_kr_scan keyword_results 0 scan_id",
    "idx_kr_store_lang keyword_results 0 store,language,scan_id",
    "idx_kr_unique keyword_results 1 scan_id,translated_keyword,store,language",
    "idx_rh_keyword_scan rank_history 0 keyword,language,store,scan_id",
    "idx_rh_scan rank_history 0 scan_id",
    "idx_ri_scan review_insights 0 scan_id",
    "idx_scans_project scans 0 project_id",
    "idx_sl_group store_listings 0 listing_group_id",
    "idx_sl_project_store_lang store_listings 0 project_id,store,language",
};

std::vector<std::string> created_indexes(RawDb& raw) {
  // Indexes made by UNIQUE constraints or primary keys have NULL sql and are left out. Only key
  // columns (key = 1) are joined, with the collation added when it is not BINARY, as in "name
  // NOCASE".
  return raw.rows(
      "SELECT m.name || ' ' || m.tbl_name || ' ' || il.\"unique\" || ' ' || "
      "(SELECT group_concat(x.name || CASE WHEN x.coll <> 'BINARY' THEN ' ' || x.coll ELSE '' END, ',') "
      " FROM pragma_index_xinfo(m.name) x WHERE x.key = 1) "
      "FROM sqlite_master m JOIN pragma_index_list(m.tbl_name) il ON il.name = m.name "
      "WHERE m.type = 'index' AND m.sql IS NOT NULL ORDER BY m.name");
}

// Ordering by rowid lists versions in insertion order, so a step that ran twice shows up as a
// repeated number.
std::vector<std::string> versions(RawDb& raw) { return raw.rows("SELECT version FROM schema_version ORDER BY rowid"); }

// one_to(3) gives {"1","2","3"}, the version rows expected once steps 1 to n have each run once.
std::vector<std::string> one_to(int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) v.push_back(std::to_string(i));
  return v;
}

TEST(Schema, FreshFolderGetsEveryTableAndIndexAtVersion30) {
  TempDir tmp;
  // None of these folders exist yet, so open has to create them.
  const auto dir = tmp.path() / "not" / "yet" / "there";
  auto db = Database::open(dir);
  ASSERT_TRUE(db) << db.error();

  RawDb raw(dir);
  // Every step from 1 to 30 left exactly one version row.
  EXPECT_EQ(versions(raw), one_to(30));
  std::vector<std::string> tables;
  for (const auto& c : kTables) {
    tables.push_back(c.table);
    EXPECT_EQ(describe_table(raw, c.table), c.shape) << c.table;
  }
  std::sort(tables.begin(), tables.end());
  // Comparing the sorted names with kTables shows there is no table beyond those described.
  // SQLite's internal sqlite_ tables are left out.
  EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
            tables);
  EXPECT_EQ(created_indexes(raw), kIndexes);
  // The file is left in WAL journal mode.
  EXPECT_EQ(raw.value("PRAGMA journal_mode"), "wal");
}

TEST(Schema, ForeignKeysAreEnforcedOnTheConnection) {
  TempDir tmp;
  auto db = open_db(tmp.path());
  // There is no project 99, so the insert fails only if foreign keys are switched on for the
  // Database's connection; SQLite leaves them off by default.
  auto id = db.create_scan("idea", {"en"}, 99);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "FOREIGN KEY constraint failed");
}

TEST(Schema, SecondOpenRunsNoStep) {
  TempDir tmp;
  { auto db = open_db(tmp.path()); }
  RawDb raw(tmp.path());
  // A step that ran again would add a version row; a changed schema would change this text.
  const auto schema_before = raw.rows("SELECT sql FROM sqlite_master ORDER BY name");
  { auto db = open_db(tmp.path()); }
  { auto db = open_db(tmp.path()); }
  // Two more opens added no version row and changed no stored SQL.
  EXPECT_EQ(versions(raw), one_to(30));
  EXPECT_EQ(raw.rows("SELECT sql FROM sqlite_master ORDER BY name"), schema_before);
}

TEST(Schema, NewerFileOpensWithoutRunningSteps) {
  TempDir tmp;
  { auto db = open_db(tmp.path()); }
  RawDb raw(tmp.path());
  // 31 is above every known step, so open has to accept the file as it is.
  raw.exec("INSERT INTO schema_version (version) VALUES (31); DROP TABLE ai_usage_log;");
  auto db = Database::open(tmp.path());
  ASSERT_TRUE(db) << db.error();
  // Step 1 did not run again: the dropped table stays dropped.
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ai_usage_log'"), "0");
}

TEST(Schema, UnreadableVersionFailsTheOpen) {
  struct Case {
    const char* bad_version;
    const char* error;
  };
  // -1 is outside the range the version is read into, and a text value fails as a column type.
  // Both errors come from reading COALESCE(MAX(version), 0).
  const Case cases[] = {
      {"-1", "Integer -1 out of range at index 0"},
      {"'thirty'", "Invalid column type Text at index: 0, name: COALESCE(MAX(version), 0)"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    {
      RawDb raw(tmp.path());
      raw.exec(std::string("CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (") +
               c.bad_version + ");");
    }
    auto db = Database::open(tmp.path());
    ASSERT_FALSE(db) << c.bad_version;
    EXPECT_EQ(db.error(), c.error);
    // Nothing was migrated on a guess.
    RawDb raw(tmp.path());
    // scans does not exist, so open stopped before step 1.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'scans'"), "0");
  }
}

TEST(Schema, PathThatIsNotUnicodeFails) {
  TempDir tmp;
  // This path is not valid UTF-8, so it cannot be turned into a path string and open fails.
  auto db = Database::open(tmp.path() / "bad\xff");
  ASSERT_FALSE(db);
  // rfind from position 0 only tests index 0, so it returns 0 exactly when the error begins with
  // the prefix.
  EXPECT_EQ(db.error().rfind("Invalid path: ", 0), 0u) << db.error();
}

// A file as an older release left it at version 27: competitor_apps without updated_at and
// project_id, rows in place.
void make_version_27(const std::filesystem::path& dir) {
  { auto db = open_db(dir); }
  // The file is first built at version 30, then rolled back by hand. Version rows above 27 are
  // deleted and competitor_apps is recreated in its older form. Dropping the table also drops its
  // indexes, and the migration has to bring those back.
  RawDb raw(dir);
  // Scan 10 has project 4 and scan 11 has none, which gives one competitor app with a project to
  // copy and one without.
  raw.exec(R"sql(
    DELETE FROM schema_version WHERE version > 27;
    DROP TABLE competitor_apps;
    CREATE TABLE competitor_apps (
      id INTEGER PRIMARY KEY AUTOINCREMENT, scan_id INTEGER NOT NULL REFERENCES scans(id),
      app_id TEXT NOT NULL, name TEXT NOT NULL, store TEXT NOT NULL, description TEXT DEFAULT '',
      developer TEXT, avg_rating REAL, rating_count INTEGER, download_count TEXT, category TEXT,
      store_url TEXT, language TEXT NOT NULL DEFAULT '', created_at TEXT DEFAULT (datetime('now')),
      UNIQUE(scan_id, app_id, store));
    CREATE INDEX idx_ca_scan ON competitor_apps(scan_id);
    INSERT INTO projects (id, name) VALUES (4, 'Four');
    INSERT INTO scans (id, app_idea, chosen_languages, project_id) VALUES (10, 'with project', 'en', 4);
    INSERT INTO scans (id, app_idea, chosen_languages, project_id) VALUES (11, 'no project', 'en', NULL);
    INSERT INTO competitor_apps (id, scan_id, app_id, name, store, description, developer, avg_rating,
      rating_count, download_count, category, store_url, language, created_at) VALUES
      (7, 10, 'com.a', 'Alpha', 'Google Play', 'desc', 'Dev', 4.5, 120, '1K+', 'Tools', 'https://a', 'en',
       '2024-05-01 10:00:00'),
      (9, 11, 'com.b', 'Beta', 'App Store', '', NULL, NULL, NULL, NULL, NULL, NULL, 'de', '2024-06-02 11:30:00');
    INSERT INTO keyword_results (id, scan_id, language, english_keyword, translated_keyword, opportunity_score,
      score_label, top_app_titles_json, store) VALUES (3, 10, 'en', 'k', 'k', 50, 'MEDIUM opportunity', '[]', 'App Store');
  )sql");
}

TEST(Schema, Version27MigratesKeepingIdsAndFillingNewColumns) {
  TempDir tmp;
  make_version_27(tmp.path());

  // Opening runs steps 28 to 30 on this file.
  auto db = Database::open(tmp.path());
  ASSERT_TRUE(db) << db.error();
  RawDb raw(tmp.path());
  EXPECT_EQ(versions(raw), one_to(30));
  EXPECT_EQ(describe_table(raw, "competitor_apps"), kTables[6].shape);
  // updated_at is filled from created_at and project_id from the scan's project, while ids 7 and 9
  // stay as they were.
  EXPECT_EQ(raw.rows("SELECT id, scan_id, app_id, name, store, description, developer, avg_rating, rating_count, "
                     "download_count, category, store_url, language, created_at, updated_at, project_id "
                     "FROM competitor_apps ORDER BY id"),
            (std::vector<std::string>{
                "7|10|com.a|Alpha|Google Play|desc|Dev|4.5|120|1K+|Tools|https://a|en|2024-05-01 10:00:00|"
                "2024-05-01 10:00:00|4",
                // The scan has no project: the row keeps 0 instead of failing the step.
                "9|11|com.b|Beta|App Store||NULL|NULL|NULL|NULL|NULL|NULL|de|2024-06-02 11:30:00|"
                "2024-06-02 11:30:00|0"}));
  // The indexes dropped with the old table are back.
  EXPECT_EQ(created_indexes(raw), kIndexes);
  // keyword_results keeps its row and its id through the migration.
  EXPECT_EQ(raw.value("SELECT id || '|' || scan_id FROM keyword_results"), "3|10");

  // A row written now takes '' for updated_at.
  raw.exec("INSERT INTO competitor_apps (scan_id, app_id, name, store) VALUES (10, 'com.c', 'C', 'App Store')");
  // created_at takes the current time by default, so it is checked to fall within the last minute.
  EXPECT_EQ(raw.value("SELECT updated_at = '' AND created_at >= datetime('now', '-1 minute') FROM competitor_apps "
                      "WHERE app_id = 'com.c'"),
            "1");
}

TEST(Schema, FailedStepLeavesNothingAndRunsAgainAtNextOpen) {
  TempDir tmp;
  make_version_27(tmp.path());
  {
    // A leftover table of the wrong shape makes step 28's copy fail.
    RawDb raw(tmp.path());
    raw.exec("CREATE TABLE competitor_apps_new (id INTEGER PRIMARY KEY)");
  }
  auto db = Database::open(tmp.path());
  ASSERT_FALSE(db);
  // The error is SQLite's own message from the failed copy.
  EXPECT_EQ(db.error(), "table competitor_apps_new has no column named scan_id");
  {
    RawDb raw(tmp.path());
    // The failed step was undone: there are still 27 version rows and both competitor rows.
    EXPECT_EQ(versions(raw), one_to(27));
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM competitor_apps"), "2");
    // Dropping the leftover table removes the cause, so the next open can run the steps.
    raw.exec("DROP TABLE competitor_apps_new");
  }
  // The failed result held in db is replaced by a fresh open.
  db = Database::open(tmp.path());
  ASSERT_TRUE(db) << db.error();
  RawDb raw(tmp.path());
  EXPECT_EQ(versions(raw), one_to(30));
  // App 7 takes project 4 from its scan; app 9 keeps 0.
  EXPECT_EQ(raw.rows("SELECT id || ':' || project_id FROM competitor_apps ORDER BY id"),
            (std::vector<std::string>{"7:4", "9:0"}));
}

// Two processes opening an old file at the same moment both read version 27 before either takes
// the write lock. The one that gets the lock second must see the steps the first applied, not run
// them again (duplicate version rows, "duplicate column name").
TEST(Schema, StepsAppliedMeanwhileByAnotherConnectionAreSkipped) {
  TempDir tmp;
  make_version_27(tmp.path());
  // This raw connection is opened while the file is still at 27; it is later handed to migrate
  // along with that stale version as a hint.
  RawDb late(tmp.path());  // read version 27, then lost the race for the lock
  {
    auto first = Database::open(tmp.path());
    ASSERT_TRUE(first) << first.error();
  }
  RawDb raw(tmp.path());
  // The stored SQL is captured after the first open has migrated the file.
  const auto schema_before = raw.rows("SELECT sql FROM sqlite_master ORDER BY name");
  // migrate gets the outdated hint 27. It has to find steps 28 to 30 already recorded and apply
  // none of them.
  auto st = detail::migrate(late.handle(), 27);
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(versions(raw), one_to(30));
  EXPECT_EQ(raw.rows("SELECT sql FROM sqlite_master ORDER BY name"), schema_before);
  // Even a hint of 0 runs nothing on a current file.
  ASSERT_TRUE(detail::migrate(late.handle(), 0));
  // No version row was added.
  EXPECT_EQ(versions(raw), one_to(30));
}

TEST(Schema, Step30KeepsAnExistingProjectColumn) {
  // A file that reached 29 with project_id already present (an earlier form of step 30).
  TempDir tmp;
  { auto db = open_db(tmp.path()); }
  {
    RawDb raw(tmp.path());
    // Only version 30's row is removed, so competitor_apps keeps its project_id column. Scan 5 is
    // under project 2, and its two apps hold 0 and 3.
    raw.exec(R"sql(
      DELETE FROM schema_version WHERE version = 30;
      INSERT INTO projects (id, name) VALUES (2, 'Two');
      INSERT INTO scans (id, app_idea, chosen_languages, project_id) VALUES (5, 'i', 'en', 2);
      INSERT INTO competitor_apps (scan_id, app_id, name, store, project_id) VALUES (5, 'x', 'X', 'App Store', 0);
      INSERT INTO competitor_apps (scan_id, app_id, name, store, project_id) VALUES (5, 'y', 'Y', 'App Store', 3);
    )sql");
  }
  auto db = Database::open(tmp.path());
  ASSERT_TRUE(db) << db.error();
  RawDb raw(tmp.path());
  // Step 30 sets the 0 to the scan's project 2, leaves the nonzero 3 alone and does not fail on
  // the column that already exists.
  EXPECT_EQ(raw.rows("SELECT app_id || ':' || project_id FROM competitor_apps ORDER BY id"),
            (std::vector<std::string>{"x:2", "y:3"}));
  // Version 30 is recorded again, once.
  EXPECT_EQ(versions(raw), one_to(30));
}

}  // namespace
}  // namespace ostrel::db
