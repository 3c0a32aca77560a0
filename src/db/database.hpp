#pragma once
// The local SQLite store "ostrel.db": one connection behind one lock. Every query is a method; each
// takes the lock for its whole run, prepares its fixed SQL for this call, binds its arguments and
// returns its value or the error text (SQLite's message or one of "Query returned no rows",
// "Invalid column type …", "Integer … out of range at index …").
//
// Methods are grouped by table family; each group lives in its own .cpp file of src/db/ (named in
// the group's heading) and is implemented over the plumbing of src/db/sql.hpp. A new family adds
// its group here and its own file there.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.hpp"
#include "records/keyword_scan.hpp"
#include "support/result.hpp"

namespace ostrel::db {

namespace detail {
struct Connection;
class Session;
}  // namespace detail

class Database {
 public:
  // Opens (creating the folder and the file when missing) "ostrel.db" in the application-data
  // folder and brings it to the current schema version. Each migration step runs in its own
  // transaction.
  static Result<Database> open(const std::filesystem::path& app_data_dir);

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
  // Every result with this translated keyword and language, oldest scan first.
  Result<std::vector<KeywordTrendPoint>> get_keyword_trend(std::string_view keyword,
                                                           std::string_view language) const;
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

 private:
  explicit Database(std::unique_ptr<detail::Connection> conn);
  // Takes the lock for the caller's whole method.
  detail::Session session() const;

  std::unique_ptr<detail::Connection> conn_;
};

}  // namespace ostrel::db
