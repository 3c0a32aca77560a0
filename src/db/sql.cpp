/*
 * Implements the SQLite wrappers that the module's table files share. Statement compiles and
 * binds, Row reads typed columns of the current row, Transaction brackets writes, and exec_batch
 * runs text that has no parameters. Failures become Status or Result values that carry SQLite's
 * message. A Row reader does not stop at a bad column: it returns zero or empty and records only
 * the first error, which the caller collects after mapping the row. Destructors finalise
 * statements and roll back uncommitted transactions, so an early return releases both.
 */
#include "db/sql.hpp"

#include <fmt/format.h>

#include <limits>

#include "support/text.hpp"

namespace ostrel::db::detail {

namespace {

// sqlite3_column_name can return null when memory runs out, so the message then shows an empty
// name.
std::string column_name(sqlite3_stmt* stmt, int col) {
  const char* name = sqlite3_column_name(stmt, col);
  return name ? name : "";
}

}  // namespace

Connection::~Connection() {
  // sqlite3_close_v2 defers the real close until open statements are finalised, so Statement
  // objects may outlive this.
  if (db) sqlite3_close_v2(db);
}

std::string_view storage_class_name(int sqlite_type) {
  switch (sqlite_type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

std::string last_error(sqlite3* db) {
  // A null handle, like a null message, is reported as "out of memory".
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  return msg ? msg : "out of memory";
}

// ---- Row -----------------------------------------------------------------------------------

bool Row::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

void Row::set_error(std::string message) {
  // Later failures on the same row are dropped, so the message names the first bad column.
  if (!error_) error_ = std::move(message);
}

bool Row::type_is(int col, int wanted) {
  // Checks the stored value's storage class, not the declared column type.
  const int t = sqlite3_column_type(stmt_, col);
  if (t == wanted) return true;
  set_error(fmt::format("Invalid column type {} at index: {}, name: {}", storage_class_name(t), col,
                        column_name(stmt_, col)));
  return false;
}

std::string Row::text(int col) {
  if (!type_is(col, SQLITE_TEXT)) return {};
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  // The byte count is taken after sqlite3_column_text, so it measures that UTF-8 text, and
  // embedded NUL bytes are kept.
  std::string value(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
  if (!support::text::is_valid_utf8(value)) {
    set_error(fmt::format("Conversion error from type Text at index: {}, invalid UTF-8", col));
    return {};
  }
  return value;
}

std::optional<std::string> Row::opt_text(int col) {
  // NULL is checked first because text() would report it as a type error.
  if (is_null(col)) return std::nullopt;
  return text(col);
}

// Shared by every integer reader. With optional set, NULL gives nullopt and no error; otherwise
// NULL is a type error. Example: u32 on a stored 5000000000 is above 4294967295, so it records a
// range error and the caller gets 0.
std::optional<std::int64_t> Row::int_in(int col, std::int64_t lo, std::int64_t hi, bool optional) {
  if (optional && is_null(col)) return std::nullopt;
  if (!type_is(col, SQLITE_INTEGER)) return std::nullopt;
  const std::int64_t v = sqlite3_column_int64(stmt_, col);
  if (v < lo || v > hi) {
    set_error(fmt::format("Integer {} out of range at index {}", v, col));
    return std::nullopt;
  }
  return v;
}

std::int64_t Row::i64(int col) {
  return int_in(col, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), false)
      .value_or(0);
}

std::optional<std::int64_t> Row::opt_i64(int col) {
  return int_in(col, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), true);
}

std::uint64_t Row::u64(int col) {
  // Negative values are rejected, not wrapped: a stored -1 records an error and yields 0.
  return static_cast<std::uint64_t>(int_in(col, 0, std::numeric_limits<std::int64_t>::max(), false).value_or(0));
}

std::optional<std::uint64_t> Row::opt_u64(int col) {
  auto v = int_in(col, 0, std::numeric_limits<std::int64_t>::max(), true);
  if (!v) return std::nullopt;
  return static_cast<std::uint64_t>(*v);
}

std::uint32_t Row::u32(int col) {
  return static_cast<std::uint32_t>(int_in(col, 0, std::numeric_limits<std::uint32_t>::max(), false).value_or(0));
}

std::optional<std::uint32_t> Row::opt_u32(int col) {
  auto v = int_in(col, 0, std::numeric_limits<std::uint32_t>::max(), true);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::uint8_t Row::u8(int col) {
  return static_cast<std::uint8_t>(int_in(col, 0, std::numeric_limits<std::uint8_t>::max(), false).value_or(0));
}

double Row::f64(int col) {
  const int t = sqlite3_column_type(stmt_, col);
  // Integers are accepted before the type check, so a stored 4 reads as 4.0 instead of failing.
  if (t == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, col));
  if (!type_is(col, SQLITE_FLOAT)) return 0.0;
  return sqlite3_column_double(stmt_, col);
}

std::optional<double> Row::opt_f64(int col) {
  if (is_null(col)) return std::nullopt;
  return f64(col);
}

// ---- Statement -----------------------------------------------------------------------------

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // A null tail pointer means any text after the first statement is ignored.
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = last_error(db);
    const int offset = sqlite3_error_offset(db);
    if (stmt) sqlite3_finalize(stmt);
    // sqlite3_error_offset is -1 when the error has no place in the text; then only the message is
    // returned.
    if (offset >= 0) return fail(fmt::format("{} in {} at offset {}", msg, sql, offset));
    return fail(std::move(msg));
  }
  // Only white space or a comment: nothing to run.
  if (!stmt) return fail(fmt::format("Empty statement: {}", sql));
  return Statement(db, stmt);
}

Status Statement::check_bind(int rc) {
  if (rc == SQLITE_OK) return {};
  return fail(last_error(db_));
}

Status Statement::bind_text(int index, std::string_view value) {
  // Stored bytes that are not UTF-8 could never be read back as text.
  if (!support::text::is_valid_utf8(value))
    return fail(fmt::format("Conversion error: text for parameter {} is not valid UTF-8", index));
  // A null data pointer would bind NULL instead of the empty text.
  const char* data = value.data() ? value.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go away right after
  // binding.
  return check_bind(
      sqlite3_bind_text64(stmt_, index, data, static_cast<sqlite3_uint64>(value.size()), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_checked_text(int index, CheckedText value) {
  const char* data = value.text.data() ? value.text.data() : "";
  // SQLITE_STATIC binds in place with no copy and no UTF-8 check; the text must outlive the
  // statement's next reset or finalise.
  return check_bind(
      sqlite3_bind_text64(stmt_, index, data, static_cast<sqlite3_uint64>(value.text.size()), SQLITE_STATIC, SQLITE_UTF8));
}

Status Statement::bind_i64(int index, std::int64_t value) { return check_bind(sqlite3_bind_int64(stmt_, index, value)); }

Status Statement::bind_u64(int index, std::uint64_t value) {
  // Example: 9223372036854775808 fails here instead of binding as a negative number.
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return fail(fmt::format("Conversion error: integer {} is too large for parameter {}", value, index));
  return bind_i64(index, static_cast<std::int64_t>(value));
}

Status Statement::bind_f64(int index, double value) { return check_bind(sqlite3_bind_double(stmt_, index, value)); }

Status Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index)); }

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(last_error(db_));
}

Status Statement::run() {
  for (;;) {
    auto more = step();
    // Any failing step ends the run; rows already produced are dropped.
    if (!more) return fail(std::move(more.error()));
    if (!*more) return {};
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // Reset alone keeps old values bound; clearing them makes every parameter not bound again NULL.
  sqlite3_clear_bindings(stmt_);
}

// ---- Transaction ---------------------------------------------------------------------------

Result<Transaction> Transaction::begin(sqlite3* db) {
  if (auto st = exec_batch(db, "BEGIN IMMEDIATE"); !st) return fail(std::move(st.error()));
  return Transaction(db);
}

Result<Transaction> Transaction::begin_read(sqlite3* db) {
  if (auto st = exec_batch(db, "BEGIN DEFERRED"); !st) return fail(std::move(st.error()));
  return Transaction(db);
}

Status Transaction::commit() {
  // After a successful commit db_ is null, so a second commit returns success and does nothing.
  if (!db_) return {};
  if (auto st = exec_batch(db_, "COMMIT"); !st) return st;  // the destructor rolls back
  db_ = nullptr;
  return {};
}

Transaction::~Transaction() {
  // The autocommit check skips ROLLBACK when no transaction is open any more; its result is
  // ignored.
  if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Status exec_batch(sqlite3* db, const char* sql) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return {};
  // The message comes from SQLite's allocator, so it is copied and then freed with sqlite3_free.
  std::string msg = err ? err : last_error(db);
  sqlite3_free(err);
  return fail(std::move(msg));
}

}  // namespace ostrel::db::detail
