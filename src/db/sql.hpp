#pragma once
// The module's own SQLite plumbing, shared by every table-family file of src/db/. Not part of the
// public face: only .cpp files of this module (and its tests) include it.
//
// A query method of Database reads like this:
//
//   auto s = session();                       // holds the one lock until s goes away
//   return s.query_list("SELECT id, name FROM projects ORDER BY id ASC",
//                       [](Row& r) { return Project{r.u64(0), r.text(1)}; });
//
// Arguments bind to ?1, ?2, … in the order they are passed. A row mapper reads columns through Row,
// which keeps the first mapping error; the helpers turn it into the method's error.
#include <sqlite3.h>

#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/database.hpp"
#include "db/lock_file.hpp"
#include "support/result.hpp"

namespace ostrel::db::detail {

inline constexpr std::string_view kNoRows = "Query returned no rows";

// The one connection and the lock that guards it. Closed when destroyed.
struct Connection {
  explicit Connection(sqlite3* handle) : db(handle) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  std::mutex mutex;
  sqlite3* db;
  // This store's opening of the lock file: it holds the bytes of the scans this Database runs.
  std::unique_ptr<LockFile> locks;
};

// "Null", "Integer", "Real", "Text" or "Blob".
std::string_view storage_class_name(int sqlite_type);
// SQLite's message for the connection's last failure.
std::string last_error(sqlite3* db);

// Column readers over the current row of a statement. Each reader returns a plain value; the first
// failure (wrong storage class, out of range, invalid UTF-8) is kept and later readers still run.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  bool is_null(int col) const;

  std::string text(int col);
  std::optional<std::string> opt_text(int col);
  std::int64_t i64(int col);
  std::optional<std::int64_t> opt_i64(int col);
  std::uint64_t u64(int col);
  std::optional<std::uint64_t> opt_u64(int col);
  std::uint32_t u32(int col);
  std::optional<std::uint32_t> opt_u32(int col);
  std::uint8_t u8(int col);
  // A stored integer is converted; text or blob is a type error.
  double f64(int col);
  std::optional<double> opt_f64(int col);

  bool ok() const { return !error_; }
  // The first failure, if any; clears it.
  std::optional<std::string> take_error() { return std::exchange(error_, std::nullopt); }

 private:
  bool type_is(int col, int wanted);
  std::optional<std::int64_t> int_in(int col, std::int64_t lo, std::int64_t hi, bool optional);
  void set_error(std::string message);

  sqlite3_stmt* stmt_;
  std::optional<std::string> error_;
};

// A text known to be UTF-8 (read by the JSON readers, which check it) that stays alive until the
// statement is reset: bound in place, neither checked again nor copied.
struct CheckedText {
  std::string_view text;
};

// One prepared statement, finalised when destroyed.
class Statement {
 public:
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Compiles one statement. An error that SQLite locates reads "<message> in <sql> at offset <n>".
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  Status bind_text(int index, std::string_view value);
  Status bind_checked_text(int index, CheckedText value);
  Status bind_i64(int index, std::int64_t value);
  // Values above the largest signed 64-bit integer fail before anything runs.
  Status bind_u64(int index, std::uint64_t value);
  Status bind_f64(int index, double value);
  Status bind_null(int index);

  // Binds one value of any supported type: texts, integers, reals, nullptr, std::optional of these.
  template <class T>
  Status bind(int index, const T& value);
  // Binds ?1, ?2, … in order.
  template <class... A>
  Status bind_all(const A&... args);

  // true while a row is ready, false when done.
  Result<bool> step();
  // Steps to the end, ignoring rows.
  Status run();
  // Ready for another run with new bindings.
  void reset();

  Row row() { return Row(stmt_); }
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Status check_bind(int rc);

  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// Rolls back unless committed. BEGIN IMMEDIATE takes the write lock up front, so a second process
// waits at the start (busy time-out) instead of failing half-way.
class Transaction {
 public:
  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  static Result<Transaction> begin(sqlite3* db);
  // A read-only snapshot: takes no write lock, so other connections can still write.
  static Result<Transaction> begin_read(sqlite3* db);
  Status commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// Runs a batch of statements one after another (rows are ignored).
Status exec_batch(sqlite3* db, const char* sql);

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class F>
using mapped_t = std::remove_cvref_t<std::invoke_result_t<F&, Row&>>;

// The lock held for one Database method, with the connection it guards.
class Session {
 public:
  explicit Session(Connection& c) : lock_(c.mutex), db_(c.db) {}

  sqlite3* handle() const { return db_; }
  std::int64_t last_insert_id() const { return sqlite3_last_insert_rowid(db_); }
  std::uint64_t changes() const { return static_cast<std::uint64_t>(sqlite3_changes64(db_)); }

  Result<Statement> prepare(std::string_view sql) const { return Statement::prepare(db_, sql); }
  Status exec(const char* batch) const { return exec_batch(db_, batch); }

  // A write run once: nothing, the number of changed rows, or the new row's id.
  template <class... A>
  Status run(std::string_view sql, const A&... args) const {
    auto st = prepared(sql, args...);
    if (!st) return fail(std::move(st.error()));
    return st->run();
  }
  template <class... A>
  Result<std::uint64_t> changed(std::string_view sql, const A&... args) const {
    if (auto r = run(sql, args...); !r) return fail(std::move(r.error()));
    return changes();
  }
  template <class... A>
  Result<std::int64_t> insert(std::string_view sql, const A&... args) const {
    if (auto r = run(sql, args...); !r) return fail(std::move(r.error()));
    return last_insert_id();
  }

  // Every row mapped in order; the first row that fails to map fails the whole list.
  template <class F, class... A>
  Result<std::vector<mapped_t<F>>> query_list(std::string_view sql, F&& map, const A&... args) const {
    auto st = prepared(sql, args...);
    if (!st) return fail(std::move(st.error()));
    std::vector<mapped_t<F>> out;
    for (;;) {
      auto more = st->step();
      if (!more) return fail(std::move(more.error()));
      if (!*more) break;
      Row r = st->row();
      auto value = map(r);
      if (auto e = r.take_error()) return fail(std::move(*e));
      out.push_back(std::move(value));
    }
    return out;
  }

  // The first row, or absent when there is none.
  template <class F, class... A>
  Result<std::optional<mapped_t<F>>> query_optional(std::string_view sql, F&& map, const A&... args) const {
    auto st = prepared(sql, args...);
    if (!st) return fail(std::move(st.error()));
    auto more = st->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) return std::optional<mapped_t<F>>();
    Row r = st->row();
    auto value = map(r);
    if (auto e = r.take_error()) return fail(std::move(*e));
    return std::optional<mapped_t<F>>(std::move(value));
  }

  // The first row; none fails with "Query returned no rows".
  template <class F, class... A>
  Result<mapped_t<F>> query_one(std::string_view sql, F&& map, const A&... args) const {
    auto row = query_optional(sql, std::forward<F>(map), args...);
    if (!row) return fail(std::move(row.error()));
    if (!*row) return fail(std::string(kNoRows));
    return std::move(**row);
  }

  // Runs body (which returns a Result or Status) inside one transaction: committed when body
  // succeeds, rolled back when it fails or the commit fails.
  template <class F>
  std::invoke_result_t<F&> transaction(F&& body) const {
    auto tx = Transaction::begin(db_);
    if (!tx) return fail(std::move(tx.error()));
    auto result = body();
    if (!result) return result;
    if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
    return result;
  }

 private:
  template <class... A>
  Result<Statement> prepared(std::string_view sql, const A&... args) const {
    auto st = Statement::prepare(db_, sql);
    if (!st) return st;
    if (auto b = st->bind_all(args...); !b) return fail(std::move(b.error()));
    return st;
  }

  std::unique_lock<std::mutex> lock_;
  sqlite3* db_;
};

// Work without a project is filed under project 1; this creates it as "Default" when the store
// has none. Run it in the same transaction as the insert that names project 1.
inline Status ensure_default_project(const Session& s) {
  return s.run("INSERT OR IGNORE INTO projects (id, name) VALUES (1, 'Default')");
}

// Marks "error" every scan still "scanning" whose owner's lock is free: its process is gone (or
// ended without writing the status). Its saved rows stay. Scans of live processes are left alone.
Status fail_abandoned_scans(sqlite3* db, const LockFile& locks);

template <class T>
Status Statement::bind(int index, const T& value) {
  if constexpr (is_optional<T>::value) {
    if (!value) return bind_null(index);
    return bind(index, *value);
  } else if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t>) {
    return bind_null(index);
  } else if constexpr (std::is_same_v<T, bool>) {
    return bind_i64(index, value ? 1 : 0);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && sizeof(T) == 8) {
    return bind_u64(index, value);
  } else if constexpr (std::is_integral_v<T>) {
    return bind_i64(index, static_cast<std::int64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    return bind_f64(index, static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, CheckedText>) {
    return bind_checked_text(index, value);
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>, "unsupported parameter type");
    return bind_text(index, std::string_view(value));
  }
}

template <class... A>
Status Statement::bind_all(const A&... args) {
  Status status;
  int index = 0;
  // Stops at the first failure; later arguments are not bound.
  ((status ? (status = bind(++index, args), 0) : 0), ...);
  return status;
}

}  // namespace ostrel::db::detail
