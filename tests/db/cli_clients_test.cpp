// Command-line clients and the one-time-password step.
#include <gtest/gtest.h>

#include "db/database.hpp"
#include "db_test_util.hpp"

namespace ostrel::db {
namespace {

using testing::open_db;
using testing::RawDb;
using testing::TempDir;

// Members are built in the order declared, so the folder exists before the Database and the raw
// connection open the file inside it, and it is removed only after both have closed.
class CliClientsTest : public ::testing::Test {
 protected:
  TempDir tmp;
  Database db = open_db(tmp.path());
  RawDb raw{tmp.path()};
};

TEST_F(CliClientsTest, CreatedClientIsListedFirstWithStepZero) {
  auto first = db.create_cli_client("laptop", "cli-totp-1");
  ASSERT_TRUE(first) << first.error();
  // Backdating the first client keeps the order from resting on two stamps taken in the same
  // second; with it, the newer client must come first.
  raw.exec("UPDATE cli_clients SET created_at = '2024-01-01 00:00:00'");
  auto second = db.create_cli_client("server", "cli-totp-2");
  ASSERT_TRUE(second);

  auto list = db.list_cli_clients();
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, static_cast<std::uint64_t>(*second));
  EXPECT_EQ((*list)[0].name, "server");
  EXPECT_EQ((*list)[0].keychain_ref, "cli-totp-2");
  // A new client starts at step zero, so any later step is accepted the first time it is seen.
  EXPECT_EQ((*list)[0].last_used_step, 0u);
  EXPECT_EQ((*list)[1].created_at, "2024-01-01 00:00:00");
}

TEST_F(CliClientsTest, ACredentialNameIsNeverTakenTwice) {
  ASSERT_TRUE(db.create_cli_client("a", "cli-totp-1"));
  // Only the keychain_ref clashes here, since the name differs; SQLite's constraint text comes
  // back as the error and the first row stays the only one.
  auto dup = db.create_cli_client("b", "cli-totp-1");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "UNIQUE constraint failed: cli_clients.keychain_ref");
  auto list = db.list_cli_clients();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].name, "a");
}

// The update succeeds with true only when the step is greater than the stored one; an equal or
// lower step, or an unknown id, gives false rather than an error, and each client keeps its own
// step.
TEST_F(CliClientsTest, StepIsRecordedOnlyWhenLater) {
  const auto id = static_cast<std::uint64_t>(db.create_cli_client("a", "r1").value());
  const auto other = static_cast<std::uint64_t>(db.create_cli_client("b", "r2").value());
  struct Case {
    std::uint64_t id;
    std::uint64_t step;
    bool recorded;
    const char* steps_after;  // "a|b"
  };
  const Case cases[] = {
      {id, 123, true, "123|0"},
      {id, 123, false, "123|0"},  // the same code a second time
      {id, 122, false, "123|0"},
      {id, 124, true, "124|0"},
      {999, 500, false, "124|0"},  // no such client
      {other, 1, true, "124|1"},
  };
  for (const auto& c : cases) {
    auto r = db.update_cli_client_step(c.id, c.step);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.recorded) << c.id << " " << c.step;
    // The inner ORDER BY id fixes the joined order, so the first piece is client a and the second
    // is client b.
    EXPECT_EQ(raw.value("SELECT group_concat(last_used_step, '|') FROM (SELECT last_used_step FROM cli_clients "
                        "ORDER BY id)"),
              c.steps_after);
  }
}

TEST_F(CliClientsTest, RevokeReturnsTheCredentialName) {
  const auto id = static_cast<std::uint64_t>(db.create_cli_client("a", "cli-totp-9").value());
  // Unlike the step update, an unknown id here is an error, not a false result.
  auto missing = db.revoke_cli_client(id + 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Query returned no rows");

  // The removed row's keychain_ref is returned, and the list is empty afterwards.
  auto ref = db.revoke_cli_client(id);
  ASSERT_TRUE(ref) << ref.error();
  EXPECT_EQ(*ref, "cli-totp-9");
  EXPECT_TRUE(db.list_cli_clients().value().empty());
}

}  // namespace
}  // namespace ostrel::db
