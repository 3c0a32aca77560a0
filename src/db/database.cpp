#include "db/database.hpp"

#include <fmt/format.h>

#include <system_error>

#include "db/lock_file.hpp"
#include "db/schema.hpp"
#include "db/sql.hpp"
#include "support/clock.hpp"
#include "support/file.hpp"
#include "support/text.hpp"

namespace ostrel::db {

namespace {

Result<std::uint32_t> read_version(sqlite3* db) {
  auto st = detail::Statement::prepare(db, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
  if (!st) return fail(std::move(st.error()));
  auto more = st->step();
  if (!more) return fail(std::move(more.error()));
  if (!*more) return fail(std::string(detail::kNoRows));
  detail::Row row = st->row();
  const std::uint32_t version = row.u32(0);
  if (auto e = row.take_error()) return fail(std::move(*e));
  return version;
}

// Before the first connection: SQLite sets 20 pages aside per connection up front, which costs a
// short command more than the pages it reads. Pages are then taken as they are needed.
void configure_sqlite_once() {
  static const int configured = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
  (void)configured;  // refused once SQLite is initialised, which only loses the saving
}

}  // namespace

namespace detail {

Status migrate(sqlite3* db, std::uint32_t seen_version, const std::function<void()>& on_step) {
  if (seen_version >= Database::kSchemaVersion) return {};
  for (;;) {
    // One step and its version row, all or nothing, so a failed step can run again at the next
    // open. The step is chosen from the version read under the write lock: another process
    // opening the same file may have applied steps since the caller looked.
    auto tx = detail::Transaction::begin(db);
    if (!tx) return fail(std::move(tx.error()));
    auto version = read_version(db);
    if (!version) return fail(std::move(version.error()));
    if (*version >= Database::kSchemaVersion) return tx->commit();
    const std::uint32_t step = *version + 1;
    if (auto st = detail::run_migration_step(db, step); !st) return st;
    auto insert = detail::Statement::prepare(db, "INSERT INTO schema_version (version) VALUES (?1)");
    if (!insert) return fail(std::move(insert.error()));
    if (auto st = insert->bind_all(step); !st) return st;
    if (auto st = insert->run(); !st) return st;
    if (auto st = tx->commit(); !st) return st;
    if (on_step) on_step();
  }
}

}  // namespace detail

Result<Database> Database::open(const std::filesystem::path& app_data_dir, const OpenOptions& options) {
  // Made for the owner alone, so other local users cannot read the store. Ignored on failure:
  // opening the file then reports the problem.
  (void)support::file::create_private_directories(app_data_dir);

  const std::filesystem::path file = app_data_dir / "ostrel.db";
  const std::string path = file.string();
  // SQLite takes UTF-8 file names.
  if (!support::text::is_valid_utf8(path)) return fail(fmt::format("Invalid path: {}", path));

  auto opened = detail::LockFile::open(app_data_dir / "ostrel.db-lock");
  if (!opened) return fail(std::move(opened.error()));
  auto locks = std::make_unique<detail::LockFile>(std::move(*opened));
  // One opener sets the store up at a time: the first one's switch to WAL needs the file to
  // itself, and SQLite answers "database is locked" at once there instead of waiting. A holder
  // that hangs or is stopped keeps the byte: the wait ends once the holder has shown no progress
  // for the busy time-out. A slow set-up (a slow disk, many openers in turn) is waited for.
  support::Sleeper& sleeper = options.sleeper ? *options.sleeper : support::real_sleeper();
  auto taken = locks->lock_setup_within(options.busy_timeout, sleeper);
  if (!taken) return fail(std::move(taken.error()));
  if (!*taken) {
    return fail(fmt::format("Another Ostrel process is setting up the store {} and has made no progress for {} ms",
                            path, options.busy_timeout.count()));
  }
  // Taking the byte is progress too: openers queued behind this one see the queue move.
  locks->count_setup_progress();
  struct SetupDone {
    const detail::LockFile& locks;
    ~SetupDone() { locks.unlock(detail::kSetupByte); }
  } setup_done{*locks};

  configure_sqlite_once();
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // From here the connection is closed on every way out, failures included.
  auto conn = std::make_unique<detail::Connection>(raw);
  if (rc != SQLITE_OK) return fail(detail::last_error(raw));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, static_cast<int>(options.busy_timeout.count()));

  if (auto st = detail::exec_batch(raw, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"); !st)
    return fail(std::move(st.error()));
  if (auto st = detail::exec_batch(raw, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);"); !st)
    return fail(std::move(st.error()));

  // A version that cannot be read is an error: taking it for 0 would re-run every step.
  auto version = read_version(raw);
  if (!version) return fail(std::move(version.error()));
  // Read before the write lock, so only a hint: an up-to-date file needs no write lock at all.
  const detail::LockFile& held = *locks;
  if (auto st = detail::migrate(raw, *version, [&held] { held.count_setup_progress(); }); !st)
    return fail(std::move(st.error()));
  // This opening holds no scan yet, so each free byte it finds belongs to no one.
  if (auto st = detail::fail_abandoned_scans(raw, *locks); !st) return fail(std::move(st.error()));
  conn->locks = std::move(locks);
  return Database(std::move(conn));
}

Database::Database(std::unique_ptr<detail::Connection> conn) : conn_(std::move(conn)) {}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

detail::Session Database::session() const { return detail::Session(*conn_); }

}  // namespace ostrel::db
