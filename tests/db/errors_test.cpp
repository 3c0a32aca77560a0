// The error texts of reads, binds and statements that do not compile.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "db/database.hpp"
#include "db/sql.hpp"
#include "db_test_util.hpp"

namespace ostrel::db {
namespace {

using testing::open_db;
using testing::RawDb;
using testing::TempDir;

// Gives "<no error>" for a success, so a call that wrongly succeeds shows up as a mismatch instead
// of calling error() on a success.
template <class T>
std::string error_of(const Result<T>& r) {
  return r ? std::string("<no error>") : r.error();
}

TEST(Errors, TextsOfFailedReadsAndBinds) {
  struct Case {
    const char* name;
    const char* setup;  // raw SQL run on a fresh file
    std::function<std::string(const Database&)> call;
    const char* error;
  };
  // Type errors name the column index and the column name; range errors give the value and the
  // index only. For example, 300 does not fit an opportunity score's 0 to 255 range, and the
  // maximum unsigned id cannot be bound to the signed third parameter.
  const Case cases[] = {
      {"no row", "", [](const Database& db) { return error_of(db.revoke_cli_client(5)); }, "Query returned no rows"},
      {"negative stored id", "INSERT INTO projects (id, name) VALUES (-5, 'p')",
       [](const Database& db) { return error_of(db.get_projects()); }, "Integer -5 out of range at index 0"},
      {"NULL in a required text", "INSERT INTO projects (name, description) VALUES ('p', NULL)",
       [](const Database& db) { return error_of(db.get_projects()); },
       "Invalid column type Null at index: 2, name: description"},
      {"real where an integer belongs",
       "INSERT INTO favorites (keyword, language, score) VALUES ('k', 'en', 3.5)",
       [](const Database& db) { return error_of(db.get_favorites()); },
       "Invalid column type Real at index: 3, name: score"},
      {"score above 32 bits", "INSERT INTO favorites (keyword, language, score) VALUES ('k', 'en', 4294967296)",
       [](const Database& db) { return error_of(db.get_favorites()); }, "Integer 4294967296 out of range at index 3"},
      {"opportunity score above 255",
       "INSERT INTO scans (id, app_idea, chosen_languages) VALUES (1, 'i', 'en');"
       "INSERT INTO keyword_results (scan_id, language, english_keyword, translated_keyword, opportunity_score, "
       "score_label, top_app_titles_json, store) VALUES (1, 'en', 'k', 'k', 300, 'l', '[]', 'App Store')",
       [](const Database& db) { return error_of(db.get_detailed_scan(1)); }, "Integer 300 out of range at index 3"},
      {"text where a number belongs",
       "INSERT INTO scans (id, app_idea, chosen_languages, error_count) VALUES (1, 'i', 'en', 'many')",
       [](const Database& db) { return error_of(db.get_scan_history(std::nullopt)); },
       "Invalid column type Text at index: 5, name: error_count"},
      {"text that is not UTF-8", "INSERT INTO cli_clients (name, keychain_ref) VALUES (CAST(X'FF' AS TEXT), 'r')",
       [](const Database& db) { return error_of(db.list_cli_clients()); },
       "Conversion error from type Text at index: 1, invalid UTF-8"},
      {"id above the signed range", "",
       [](const Database& db) { return error_of(db.update_project(std::numeric_limits<std::uint64_t>::max(), "n", "d")); },
       "Conversion error: integer 18446744073709551615 is too large for parameter 3"},
      {"constraint", "INSERT INTO cli_clients (name, keychain_ref) VALUES ('a', 'r')",
       [](const Database& db) { return error_of(db.create_cli_client("b", "r")); },
       "UNIQUE constraint failed: cli_clients.keychain_ref"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so no case sees another case's rows.
    TempDir tmp;
    Database db = open_db(tmp.path());
    {
      RawDb raw(tmp.path());
      // An empty setup string runs nothing.
      if (*c.setup) raw.exec(c.setup);
    }
    EXPECT_EQ(c.call(db), c.error) << c.name;
  }
}

// A text that is not UTF-8 is refused when bound, so no row is written that later reads would
// refuse.
TEST(Errors, TextThatIsNotUtf8IsRefusedWhenBound) {
  TempDir tmp;
  Database db = open_db(tmp.path());
  const auto before = db.get_projects();
  ASSERT_TRUE(before) << before.error();
  // A lone 0xE9 byte is not valid UTF-8; parameters count from 1, so the name is parameter 1 and
  // the description parameter 2.
  EXPECT_EQ(error_of(db.create_project("caf\xe9", "d")), "Conversion error: text for parameter 1 is not valid UTF-8");
  EXPECT_EQ(error_of(db.create_project("ok", "Gr\xfc\xdf" "e")),
            "Conversion error: text for parameter 2 is not valid UTF-8");
  auto after = db.get_projects();
  ASSERT_TRUE(after) << after.error();
  // Neither refused call wrote a row.
  EXPECT_EQ(after->size(), before->size());
  // The same é written as the two bytes C3 A9 is valid UTF-8.
  EXPECT_TRUE(db.create_project("caf\xc3\xa9", "")) << "valid UTF-8 is stored";
}

TEST(Errors, StatementThatDoesNotCompileNamesTheOffset) {
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &conn), SQLITE_OK);
  // The error is SQLite's message; for the syntax error below it is followed by the SQL and the
  // offset SQLite reports.
  auto st = detail::Statement::prepare(conn, "SELECT id FROM nowhere");
  ASSERT_FALSE(st);
  // SQLite does not locate this one.
  EXPECT_EQ(st.error(), "no such table: nowhere");
  auto syntax = detail::Statement::prepare(conn, "SELEC 1");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error(), "near \"SELEC\": syntax error in SELEC 1 at offset 0");
  EXPECT_EQ(sqlite3_close(conn), SQLITE_OK);
}

TEST(Errors, OptionalReadsTakeNullAsAbsent) {
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &conn), SQLITE_OK);
  {
    auto st = detail::Statement::prepare(conn, "SELECT NULL, 3, 2.5, 7");
    ASSERT_TRUE(st) << st.error();
    ASSERT_TRUE(st->step().value());
    detail::Row r = st->row();
    // A NULL column gives nullopt to both optional readers, with no error recorded.
    EXPECT_EQ(r.opt_text(0), std::nullopt);
    EXPECT_EQ(r.opt_u64(0), std::nullopt);
    EXPECT_EQ(r.opt_f64(1), 3.0);  // an integer read as a real is converted
    EXPECT_EQ(r.f64(2), 2.5);
    // ok() is still true because none of the reads so far failed.
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.u8(3), 7);
    // Reading the integer column 1 as text fails; it returns an empty string and keeps the error
    // for take_error.
    EXPECT_EQ(r.text(1), "");
    // The column name in the message is the expression text, here the literal 3.
    EXPECT_EQ(r.take_error(), "Invalid column type Integer at index: 1, name: 3");
  }
  // Closes only once the statement is finalized; otherwise the connection stays open for good.
  EXPECT_EQ(sqlite3_close(conn), SQLITE_OK);
}

}  // namespace
}  // namespace ostrel::db
