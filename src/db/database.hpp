#pragma once
// The local SQLite store "ostrel.db": one connection behind one lock. Every query is a method; each
// takes the lock for its whole run, prepares its fixed SQL for this call, binds its arguments and
// returns its value or the error text (SQLite's message or one of "Query returned no rows",
// "Invalid column type …", "Integer … out of range at index …").
//
// Methods are grouped by table family; each group lives in its own .cpp file of src/db/ (named in
// the group's heading) and is implemented over the plumbing of src/db/sql.hpp. A new family adds
// its group here and its own file there.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.hpp"
#include "db/research_records.hpp"
#include "records/keyword_scan.hpp"
#include "records/screenshot_project.hpp"
#include "records/store_listing.hpp"
#include "support/result.hpp"

namespace ostrel::support {
class Sleeper;
}

namespace ostrel::db {

namespace detail {
struct Connection;
class Session;
}  // namespace detail

struct OpenOptions {
  // How long an opener waits for other processes: for another opener's set-up of the store to
  // make progress, and then (as SQLite's busy time-out) for every statement that finds the file
  // locked.
  std::chrono::milliseconds busy_timeout{5000};
  // What the set-up wait sleeps with; the real sleeper when null.
  support::Sleeper* sleeper = nullptr;
};

class Database {
 public:
  // Opens (creating the folder and the file when missing) "ostrel.db" in the application-data
  // folder and brings it to the current schema version. Each migration step runs in its own
  // transaction. While another process sets the store up, waits for it as long as it makes
  // progress (takes the set-up in turn, applies a step): once it has made none for the busy
  // time-out, fails and opens nothing.
  static Result<Database> open(const std::filesystem::path& app_data_dir, const OpenOptions& options = {});

  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  ~Database();

  // The schema version this build writes.
  static constexpr std::uint32_t kSchemaVersion = 30;

  // ---- Scans (scans.cpp) -------------------------------------------------------------------
  // A scan without a project is filed under project 1, which is created as "Default" first when
  // the store has none. Returns the new scan id.
  Result<std::int64_t> create_scan(std::string_view app_idea, const std::vector<std::string>& languages,
                                   std::optional<std::uint64_t> project_id) const;
  Status update_scan_seed_keywords(std::uint64_t scan_id, const std::vector<std::string>& keywords) const;
  Status update_scan_status(std::uint64_t scan_id, std::string_view status) const;
  Status update_scan_error_count(std::uint64_t scan_id, std::uint32_t error_count) const;
  // Removes the scan's competitor rows and the scan (the rest goes by cascade), in one
  // transaction. false when no scan has the id.
  Result<bool> delete_scan(std::uint64_t scan_id) const;
  // No row fails with "Query returned no rows".
  Result<ScanMeta> get_scan_meta(std::uint64_t scan_id) const;
  // Newest scan first; only the project's scans when one is given.
  Result<std::vector<ScanSummary>> get_scan_history(std::optional<std::uint64_t> project_id) const;
  Result<std::vector<ScanBrief>> get_all_scans_brief() const;

  // ---- Keyword results and rank history (scans.cpp) ----------------------------------------
  // A second save of the same scan, translated keyword, store and language replaces the row.
  Status save_keyword_result(std::uint64_t scan_id, const KeywordResult& result) const;
  // The same for many results, in one transaction: all are saved or none.
  Status save_keyword_results(std::uint64_t scan_id, std::span<const KeywordResult> results) const;
  // Best opportunity score first.
  Result<std::vector<KeywordResult>> get_detailed_scan(std::uint64_t scan_id) const;
  // Every result with this translated keyword and language (and store, when given), oldest scan
  // first; results of the same time in result order.
  Result<std::vector<KeywordTrendPoint>> get_keyword_trend(std::string_view keyword, std::string_view language,
                                                           std::optional<std::string_view> store = std::nullopt) const;
  Status save_rank(std::string_view keyword, std::string_view language, std::string_view store,
                   std::uint32_t position, std::uint64_t scan_id) const;

  // ---- Scrape cache (scans.cpp) ------------------------------------------------------------
  // The cached value while cached_at + hours is later than now; absent otherwise.
  Result<std::optional<std::string>> get_cached_results(std::string_view keyword, std::string_view language,
                                                        std::string_view store, std::uint32_t hours) const;
  // Replaces the entry of the same search and restarts its age.
  Status cache_results(std::string_view keyword, std::string_view language, std::string_view store,
                       std::string_view results_json) const;
  Result<std::uint64_t> cache_size() const;
  // Removes every entry; returns how many there were.
  Result<std::uint64_t> clear_cache() const;

  // ---- Command-line clients (cli_clients.cpp) ----------------------------------------------
  // A keychain_ref already registered fails (UNIQUE constraint) and inserts nothing.
  Result<std::int64_t> create_cli_client(std::string_view name, std::string_view keychain_ref) const;
  // Most recently created first.
  Result<std::vector<CliClient>> list_cli_clients() const;
  // Records the accepted time step only when it is later than the stored one, atomically. true
  // when exactly one row changed; false (the login must then fail) when the client is gone or
  // the step was already used.
  [[nodiscard]] Result<bool> update_cli_client_step(std::uint64_t id, std::uint64_t step) const;
  // Deletes the client and returns its keychain_ref; an unknown id fails with "Query returned
  // no rows".
  Result<std::string> revoke_cli_client(std::uint64_t id) const;

  // ---- Projects and favourites (projects.cpp) ----------------------------------------------
  Result<std::int64_t> create_project(std::string_view name, std::string_view description) const;
  // Lowest id first.
  Result<std::vector<Project>> get_projects() const;
  // false when no project has the id.
  Result<bool> update_project(std::uint64_t id, std::string_view name, std::string_view description) const;
  // Removes the project with its scans (and all that hangs on them) and its competitor rows, in
  // one transaction; store listings and favourites stay. false when no project had the id.
  Result<bool> delete_project(std::uint64_t id) const;
  // Replaces a favourite of the same keyword, language and store (fresh id and created_at).
  // The entry's id and created_at are not used. Returns the new row's id.
  Result<std::int64_t> add_favorite(const FavoriteEntry& fav) const;
  // Newest first.
  Result<std::vector<FavoriteEntry>> get_favorites() const;
  Result<bool> delete_favorite(std::uint64_t id) const;

  // ---- AI usage log (ai_usage.cpp) ---------------------------------------------------------
  // Returns the number of rows written (1).
  Result<std::uint64_t> log_ai_usage(std::string_view operation, std::uint32_t prompt_tokens,
                                     std::uint32_t completion_tokens, std::uint32_t total_tokens,
                                     std::string_view model) const;
  // Rows of the last `days` days (to the second), per UTC day, newest day first.
  Result<std::vector<DailyAIUsage>> get_ai_usage_by_day(std::uint32_t days) const;
  // Rows whose created_at is at or after `since` (compared as text; all rows without it), per
  // operation, largest total first.
  Result<std::vector<OperationAIUsage>> get_ai_usage_by_operation(std::optional<std::string_view> since) const;

  // ---- Competitors, reviews, review insights, competitor keywords (competitors.cpp) --------
  // The first save of an app in a scan and store wins; a later one changes nothing and succeeds.
  Status save_competitor_app(std::uint64_t scan_id, std::string_view app_id, std::string_view name,
                             std::string_view store, std::string_view description,
                             const std::optional<std::string>& developer, std::optional<double> avg_rating,
                             std::optional<std::uint64_t> rating_count,
                             const std::optional<std::string>& download_count,
                             const std::optional<std::string>& category, const std::optional<std::string>& store_url,
                             std::string_view language, std::uint64_t project_id) const;
  Status save_competitor_review(std::uint64_t scan_id, std::string_view app_id, std::string_view store,
                                std::uint8_t rating, std::string_view review_text,
                                const std::optional<std::string>& author) const;
  // The two lists are stored as compact JSON arrays.
  Status save_review_insight(std::uint64_t scan_id, std::string_view label, std::string_view description,
                             std::string_view severity, const std::vector<std::string>& keywords,
                             const std::vector<std::string>& source_apps) const;
  // An identical row already stored makes this a successful no-op.
  Status save_competitor_keyword(std::uint64_t scan_id, std::string_view keyword, std::string_view competitor_name,
                                 std::string_view store, std::string_view language) const;
  // The three updates address the row of (scan, app id, store) and stamp updated_at; a row that
  // is not there changes nothing and is no error.
  Status update_competitor_description(std::uint64_t scan_id, std::string_view app_id, std::string_view store,
                                       std::string_view description, std::string_view language) const;
  // description and language are always replaced; an absent fact keeps the stored one.
  Status update_competitor_detail(std::uint64_t scan_id, std::string_view app_id, std::string_view store,
                                  std::string_view description, std::string_view language,
                                  const std::optional<std::string>& developer, std::optional<double> avg_rating,
                                  std::optional<std::uint64_t> rating_count,
                                  const std::optional<std::string>& download_count,
                                  const std::optional<std::string>& category) const;
  // Fails (UNIQUE constraint) when the scan already holds new_app_id in that store.
  Status update_competitor_app_id(std::uint64_t scan_id, std::string_view old_app_id, std::string_view store,
                                  std::string_view new_app_id, std::string_view store_url) const;
  // Ordered by name, byte order.
  Result<std::vector<CompetitorApp>> get_competitor_apps(std::uint64_t scan_id) const;
  // One entry per (Unicode lower-cased name, store), at the place of its first row; the row with
  // the longest description (then store URL) wins. Unreadable rows are skipped.
  Result<std::vector<ProjectCompetitorApp>> get_project_competitors(std::uint64_t project_id) const;
  // One row per (name, store) of the project still without a description anywhere in the store;
  // most ratings first.
  Result<std::vector<UndescribedCompetitor>> get_competitors_without_description(std::uint64_t project_id) const;
  // Whether any scan holds a non-empty description of the app updated within the last `days`
  // days. Any failure answers false.
  bool has_fresh_competitor_description(std::string_view app_id, std::string_view store, std::uint32_t days) const;
  // Rated 3 or less, lowest first.
  Result<std::vector<CompetitorReview>> get_low_rated_reviews(std::uint64_t scan_id) const;
  // In the order saved; a list column that is not a JSON array of strings reads as empty.
  Result<std::vector<ReviewInsight>> get_review_insights(std::uint64_t scan_id) const;
  // Whether the scan has a competitor keyword map for the store and language. Any failure
  // answers false.
  bool count_competitor_keywords(std::uint64_t scan_id, std::string_view store, std::string_view language) const;
  // The map of the project's newest scan that has one for the store and language (empty when
  // there is none); keywords targeted by the most competitors first.
  Result<std::vector<CompetitorKeywordEntry>> get_competitor_keywords(std::uint64_t project_id, std::string_view store,
                                                                      std::string_view language) const;

  // ---- Store listings and screenshot projects (listings.cpp) -------------------------------
  // Most recently updated first.
  Result<std::vector<StoreListing>> list_listings() const;
  // No row fails with "Query returned no rows".
  Result<StoreListing> get_listing_by_id(std::uint64_t id) const;
  // The listings of one group, by language.
  Result<std::vector<StoreListing>> get_listing_siblings(std::uint64_t listing_group_id) const;
  // By store, then language.
  Result<std::vector<StoreListing>> get_project_listings(std::uint64_t project_id) const;
  // Get or create: the stored listing of the project, store and language, or a new empty one
  // that is the first member of its own group.
  Result<StoreListing> get_listing(std::uint64_t project_id, std::string_view store, std::string_view language) const;
  // Inserts the listing (its id and timestamps are ignored); listing_group_id 0 makes it its own
  // group. Returns the stored row.
  Result<StoreListing> create_listing(const StoreListing& listing) const;
  // Rewrites the editable fields (not project, store, language or created_at) of the listing
  // with its id. An id that names no listing is an error.
  Status update_listing(const StoreListing& listing) const;
  // Returns the number of listings of the group changed.
  Result<std::uint64_t> update_group_app_url(std::uint64_t listing_group_id, std::string_view app_url) const;
  // false when no listing had the id.
  Result<bool> delete_listing(std::uint64_t id) const;
  // Most recently updated first.
  Result<std::vector<ListingSummary>> get_all_listings() const;
  // No row fails with "Query returned no rows".
  Result<ScreenshotProject> get_screenshot_project(std::uint64_t id) const;
  // Most recently updated first, with slides_json "[]" and image_assets "{}" in place of the
  // stored texts.
  Result<std::vector<ScreenshotProject>> get_screenshot_projects() const;
  // id 0 inserts a new project, any other id updates that one (an id that names no project is
  // an error). Returns the project's id.
  Result<std::uint64_t> save_screenshot_project(const ScreenshotProject& project) const;
  Status delete_screenshot_project(std::uint64_t id) const;

  // ---- Analytics, rank history and keyword scores (analytics.cpp) --------------------------
  // Figures over the keyword results of the project's scans (all scans without one) in the
  // language (all without one or with an empty text), read in one hold of the lock.
  Result<Analytics> get_analytics(std::optional<std::uint64_t> project_id,
                                  std::optional<std::string_view> language) const;
  // Keywords (per language and store) with two or more results: the newest against the one
  // before, by scan time and then by result id; largest change first, at most `limit`.
  Result<std::vector<TopMover>> get_top_movers(std::uint32_t limit, std::optional<std::uint64_t> project_id) const;
  // The newest result of each keyword of 2 to 40 characters without quotes, brackets or braces;
  // best score first.
  Result<std::vector<LatestKeywordScore>> get_latest_keyword_scores(std::uint64_t project_id, std::string_view store,
                                                                    std::string_view language) const;
  // Oldest first.
  Result<std::vector<RankPoint>> get_rank_history(std::string_view keyword, std::string_view language,
                                                  std::string_view store) const;
  // Distinct translated keywords, best score first, at most `limit`; a given language (even an
  // empty one) filters.
  Result<std::vector<std::string>> get_project_keywords(std::uint64_t project_id, std::string_view store,
                                                        std::optional<std::string_view> language,
                                                        std::uint32_t limit) const;
  // Each translated keyword with its best score, best first, at most `limit`.
  Result<std::vector<KeywordScore>> get_project_keywords_with_scores(std::uint64_t project_id, std::string_view store,
                                                                     std::string_view language,
                                                                     std::uint32_t limit) const;
  // Each rank of the scan against the same keyword, language and store in the latest earlier scan.
  Result<std::vector<RankChange>> get_rank_changes_for_scan(std::uint64_t scan_id) const;

  // ---- Export and import of all data (export_import.cpp) -----------------------------------
  // Projects, scans, keyword results and favourites as one pretty JSON document. A row that
  // cannot be read fails the export.
  Result<std::string> export_all_data() const;
  // Inserts what the document holds and the store does not, in one transaction: all or nothing.
  // Scans are filed under project 1 ("Default", created when missing).
  Result<ImportCounts> import_data(std::string_view json_data) const;

 private:
  explicit Database(std::unique_ptr<detail::Connection> conn);
  // Takes the lock for the caller's whole method.
  detail::Session session() const;

  std::unique_ptr<detail::Connection> conn_;
};

}  // namespace ostrel::db
