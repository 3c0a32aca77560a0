/*
 * Holds the SQL of the migration steps that change the schema and picks which one to run for a
 * step number. kStep1 builds every table and index of a new file. Steps 28 to 30 then rebuild
 * competitor_apps without updated_at and project_id, add updated_at back, and finally add and fill
 * project_id. Each step goes through exec_batch, which stops at the first failing statement, so a
 * half-done step is undone only by the transaction the caller opens around it and its version row.
 */
#include "db/schema.hpp"

#include "db/sql.hpp"

namespace ostrel::db::detail {

namespace {

// Every table and index of the first version, in order; each index follows its table.
constexpr const char* kStep1 = R"sql(
CREATE TABLE IF NOT EXISTS scans (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  timestamp TEXT NOT NULL DEFAULT (datetime('now')),
  app_idea TEXT NOT NULL,
  chosen_languages TEXT NOT NULL,
  error_count INTEGER NOT NULL DEFAULT 0,
  project_id INTEGER REFERENCES projects(id),
  status TEXT NOT NULL DEFAULT 'done',
  seed_keywords TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_scans_project ON scans(project_id);

CREATE TABLE IF NOT EXISTS keyword_results (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,
  language TEXT NOT NULL,
  english_keyword TEXT NOT NULL,
  translated_keyword TEXT NOT NULL,
  opportunity_score INTEGER NOT NULL,
  score_label TEXT NOT NULL,
  top_app_titles_json TEXT NOT NULL,
  store TEXT NOT NULL,
  avg_rating REAL,
  rating_count INTEGER,
  download_count TEXT,
  developer TEXT,
  category TEXT,
  volume_score REAL,
  difficulty_score REAL,
  top_app_urls_json TEXT
);
CREATE INDEX IF NOT EXISTS idx_kr_scan ON keyword_results(scan_id);
CREATE UNIQUE INDEX IF NOT EXISTS idx_kr_unique ON keyword_results(scan_id, translated_keyword, store, language);
CREATE INDEX IF NOT EXISTS idx_kr_store_lang ON keyword_results(store, language, scan_id);
CREATE INDEX IF NOT EXISTS idx_kr_keyword_lang ON keyword_results(translated_keyword, language, scan_id);

CREATE TABLE IF NOT EXISTS favorites (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  keyword TEXT NOT NULL,
  language TEXT NOT NULL,
  score INTEGER,
  score_label TEXT,
  store TEXT,
  source_scan_id INTEGER,
  notes TEXT DEFAULT '',
  created_at TEXT DEFAULT (datetime('now')),
  UNIQUE(keyword, language, store)
);

CREATE TABLE IF NOT EXISTS scrape_cache (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  keyword TEXT NOT NULL,
  language TEXT NOT NULL,
  store TEXT NOT NULL,
  results_json TEXT NOT NULL,
  cached_at TEXT DEFAULT (datetime('now')),
  UNIQUE(keyword, language, store)
);

CREATE TABLE IF NOT EXISTS projects (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  description TEXT DEFAULT '',
  created_at TEXT DEFAULT (datetime('now')),
  updated_at TEXT DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS rank_history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  keyword TEXT NOT NULL,
  language TEXT NOT NULL,
  store TEXT NOT NULL,
  position INTEGER NOT NULL,
  scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,
  scanned_at TEXT DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_rh_keyword_scan ON rank_history(keyword, language, store, scan_id);
CREATE INDEX IF NOT EXISTS idx_rh_scan ON rank_history(scan_id);

CREATE TABLE IF NOT EXISTS competitor_apps (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  scan_id INTEGER NOT NULL REFERENCES scans(id),
  app_id TEXT NOT NULL,
  name TEXT NOT NULL,
  store TEXT NOT NULL,
  description TEXT DEFAULT '',
  developer TEXT,
  avg_rating REAL,
  rating_count INTEGER,
  download_count TEXT,
  category TEXT,
  store_url TEXT,
  language TEXT NOT NULL DEFAULT '',
  created_at TEXT DEFAULT (datetime('now')),
  updated_at TEXT DEFAULT (datetime('now')),
  project_id INTEGER NOT NULL DEFAULT 0,
  UNIQUE(scan_id, app_id, store)
);
CREATE INDEX IF NOT EXISTS idx_ca_scan ON competitor_apps(scan_id);
CREATE INDEX IF NOT EXISTS idx_ca_project ON competitor_apps(project_id);
CREATE INDEX IF NOT EXISTS idx_ca_name_store ON competitor_apps(name COLLATE NOCASE, store);

CREATE TABLE IF NOT EXISTS competitor_reviews (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,
  app_id TEXT NOT NULL,
  store TEXT NOT NULL,
  rating INTEGER NOT NULL,
  review_text TEXT NOT NULL,
  author TEXT,
  created_at TEXT DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_cr_scan ON competitor_reviews(scan_id);
CREATE INDEX IF NOT EXISTS idx_cr_app ON competitor_reviews(app_id, store);

CREATE TABLE IF NOT EXISTS review_insights (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,
  label TEXT NOT NULL,
  description TEXT NOT NULL,
  severity TEXT NOT NULL,
  keywords_json TEXT NOT NULL DEFAULT '[]',
  source_apps_json TEXT DEFAULT '[]'
);
CREATE INDEX IF NOT EXISTS idx_ri_scan ON review_insights(scan_id);

CREATE TABLE IF NOT EXISTS store_listings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL DEFAULT 0,
  store TEXT NOT NULL DEFAULT '',
  language TEXT NOT NULL DEFAULT 'en',
  app_name TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  subtitle TEXT NOT NULL DEFAULT '',
  keywords TEXT NOT NULL DEFAULT '',
  promotional_text TEXT NOT NULL DEFAULT '',
  whats_new TEXT NOT NULL DEFAULT '',
  short_description TEXT NOT NULL DEFAULT '',
  screenshots_json TEXT NOT NULL DEFAULT '[]',
  feature_graphic TEXT NOT NULL DEFAULT '',
  preview_video_url TEXT NOT NULL DEFAULT '',
  app_url TEXT NOT NULL DEFAULT '',
  screenshot_project_id INTEGER NOT NULL DEFAULT 0,
  target_keywords TEXT DEFAULT '[]',
  image_assets TEXT NOT NULL DEFAULT '{}',
  listing_group_id INTEGER NOT NULL DEFAULT 0,
  brand_name TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_sl_project_store_lang ON store_listings(project_id, store, language);
CREATE INDEX IF NOT EXISTS idx_sl_group ON store_listings(listing_group_id);

CREATE TABLE IF NOT EXISTS screenshot_projects (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT 'Untitled',
  slides_json TEXT NOT NULL DEFAULT '[]',
  thumbnail TEXT NOT NULL DEFAULT '',
  image_assets TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS cli_clients (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  keychain_ref TEXT NOT NULL UNIQUE,
  last_used_step INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS competitor_keywords (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,
  keyword TEXT NOT NULL,
  competitor_name TEXT NOT NULL,
  store TEXT NOT NULL,
  language TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE(scan_id, keyword, competitor_name, store, language)
);
CREATE INDEX IF NOT EXISTS idx_ck_scan_store_lang ON competitor_keywords(scan_id, store, language);

CREATE TABLE IF NOT EXISTS ai_usage_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  operation TEXT NOT NULL,
  prompt_tokens INTEGER NOT NULL DEFAULT 0,
  completion_tokens INTEGER NOT NULL DEFAULT 0,
  total_tokens INTEGER NOT NULL DEFAULT 0,
  model TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_ai_usage_created ON ai_usage_log(created_at);
)sql";

// competitor_apps without updated_at and project_id; ids and values are kept.
constexpr const char* kStep28 = R"sql(
CREATE TABLE IF NOT EXISTS competitor_apps_new (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  scan_id INTEGER NOT NULL REFERENCES scans(id),
  app_id TEXT NOT NULL,
  name TEXT NOT NULL,
  store TEXT NOT NULL,
  description TEXT DEFAULT '',
  developer TEXT,
  avg_rating REAL,
  rating_count INTEGER,
  download_count TEXT,
  category TEXT,
  store_url TEXT,
  language TEXT NOT NULL DEFAULT '',
  created_at TEXT DEFAULT (datetime('now')),
  UNIQUE(scan_id, app_id, store)
);
INSERT INTO competitor_apps_new (id, scan_id, app_id, name, store, description, developer, avg_rating,
  rating_count, download_count, category, store_url, language, created_at)
  SELECT id, scan_id, app_id, name, store, description, developer, avg_rating, rating_count,
  download_count, category, store_url, language, created_at FROM competitor_apps;
DROP TABLE competitor_apps;
ALTER TABLE competitor_apps_new RENAME TO competitor_apps;
CREATE INDEX IF NOT EXISTS idx_ca_scan ON competitor_apps(scan_id);
CREATE INDEX IF NOT EXISTS idx_ca_name_store ON competitor_apps(name COLLATE NOCASE, store);
)sql";

// Puts updated_at back after step 28 removed it. ALTER TABLE gives every existing row the default
// '', and the UPDATE then copies each row's created_at into it, so an old competitor starts with
// updated_at equal to created_at. Rows that already hold a value other than '' are left alone.
constexpr const char* kStep29 = R"sql(
ALTER TABLE competitor_apps ADD COLUMN updated_at TEXT DEFAULT '';
UPDATE competitor_apps SET updated_at = created_at WHERE updated_at = '';
)sql";

// A competitor whose scan has no project (or no longer exists) keeps project 0 instead of
// breaking the NOT NULL constraint.
constexpr const char* kStep30Fill = R"sql(
UPDATE competitor_apps SET project_id = COALESCE(
  ( SELECT s.project_id FROM scans s WHERE s.id = competitor_apps.scan_id ), 0) WHERE project_id = 0;
CREATE INDEX IF NOT EXISTS idx_ca_project ON competitor_apps(project_id);
)sql";

// Makes sure competitor_apps has project_id, then fills it. The probe compiles a query that names
// the column but never runs it. If it fails to compile, the column is taken to be missing. The
// probe's statement lives only in a temporary, so it is finalised at the end of the condition,
// before the ALTER runs.
Status run_step30(sqlite3* db) {
  // Files that went through an earlier form of this step already have the column.
  if (!Statement::prepare(db, "SELECT project_id FROM competitor_apps LIMIT 0")) {
    // SQLite accepts a new NOT NULL column only with a non-null default. The default 0 gives every
    // existing row project 0, which kStep30Fill then replaces.
    if (auto st = exec_batch(db, "ALTER TABLE competitor_apps ADD COLUMN project_id INTEGER NOT NULL DEFAULT 0;"); !st)
      return st;
  }
  // Runs whether or not the column was just added, so rows that an earlier form of this step left
  // at 0 are filled too. Example: a competitor of scan 5, whose scan has project_id 3, gets 3. One
  // whose scan has project_id NULL keeps 0. Rows already non-zero are not touched.
  return exec_batch(db, kStep30Fill);
}

}  // namespace

// Maps one step number to its statements. It neither begins nor commits a transaction and writes
// no version row; both are left to the caller.
Status run_migration_step(sqlite3* db, std::uint32_t step) {
  // Any number without a case, including 0 and anything above 30, returns success with no
  // statement run.
  switch (step) {
    // Every CREATE uses IF NOT EXISTS, so tables already present are tolerated. scans names
    // projects(id) before projects exists, which SQLite accepts because a foreign key's target is
    // looked up only when the key is enforced.
    case 1: return exec_batch(db, kStep1);
    // Rebuilds competitor_apps by create, copy, drop and rename. Copying id keeps every
    // competitor's id. Dropping the old table drops its indexes too, which is why two are
    // recreated; idx_ca_project returns only in step 30.
    case 28: return exec_batch(db, kStep28);
    // Needs step 28 first: on the table step 1 creates, updated_at already exists and this ADD
    // COLUMN fails.
    case 29: return exec_batch(db, kStep29);
    // SQLite has no ADD COLUMN IF NOT EXISTS, so this step checks for the column in C++ instead of
    // in one batch.
    case 30: return run_step30(db);
    default: return {};  // steps 2 to 27 only record their version
  }
}

}  // namespace ostrel::db::detail
