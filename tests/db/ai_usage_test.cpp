// The AI usage log and its two summaries.
#include <gtest/gtest.h>

#include <limits>

#include "db/database.hpp"
#include "db_test_util.hpp"

namespace ostrel::db {
namespace {

using testing::open_db;
using testing::RawDb;
using testing::TempDir;

// Fixture with two connections to one data folder: Database for the code under test, and RawDb for
// planting rows that Database would never write.
class AiUsageTest : public ::testing::Test {
 protected:
  // Inserts a row with 1 prompt and 2 completion tokens. created_at_sql is spliced in as raw SQL,
  // so callers pass either a quoted literal or a datetime(...) call.
  void row_at(const std::string& operation, int total, const std::string& created_at_sql) {
    raw.exec("INSERT INTO ai_usage_log (operation, prompt_tokens, completion_tokens, total_tokens, model, created_at) "
             "VALUES ('" + operation + "', 1, 2, " + std::to_string(total) + ", 'm', " + created_at_sql + ")");
  }

  TempDir tmp;
  Database db = open_db(tmp.path());
  RawDb raw{tmp.path()};
};

TEST_F(AiUsageTest, LoggedRowKeepsItsCountsAndTakesTheTime) {
  const auto max = std::numeric_limits<std::uint32_t>::max();
  // Both calls return 1, so the value is not a growing row id.
  EXPECT_EQ(db.log_ai_usage("seed_keywords", max, max, max, "llama3").value(), 1u);
  EXPECT_EQ(db.log_ai_usage("seed_keywords", max, 0, max, "llama3").value(), 1u);
  // created_at is filled in by the database with the current time.
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM ai_usage_log WHERE created_at >= datetime('now', '-1 minute')"), "2");

  auto ops = db.get_ai_usage_by_operation(std::nullopt);
  ASSERT_TRUE(ops) << ops.error();
  ASSERT_EQ(ops->size(), 1u);
  // Sums beyond 32 bits come back whole.
  EXPECT_EQ((*ops)[0], (OperationAIUsage{"seed_keywords", 2ull * max, max, 2ull * max, 2}));
  // A one-day window still includes rows logged just now.
  auto days = db.get_ai_usage_by_day(1);
  ASSERT_TRUE(days) << days.error();
  ASSERT_EQ(days->size(), 1u);
  EXPECT_EQ((*days)[0].total_tokens, 2ull * max);
  EXPECT_EQ((*days)[0].call_count, 2u);
}

TEST_F(AiUsageTest, DailyWindowAndDays) {
  row_at("a", 10, "datetime('now', '-7 days', '-1 seconds')");  // just outside 7 days
  row_at("a", 20, "datetime('now', '-6 days', '-23 hours')");
  row_at("a", 30, "'2024-03-01 23:59:30'");
  row_at("a", 40, "'2024-03-02 00:00:30'");
  // Of the four rows, only the one 6 days and 23 hours old falls inside the 7-day window, giving a
  // total of 20. The two rows with fixed timestamps are far older.
  auto week = db.get_ai_usage_by_day(7);
  ASSERT_TRUE(week) << week.error();
  ASSERT_EQ(week->size(), 1u);
  EXPECT_EQ((*week)[0].total_tokens, 20u);
  // A day is the calendar date of created_at.
  EXPECT_EQ((*week)[0].date, raw.value("SELECT DATE('now', '-6 days', '-23 hours')"));

  // Two calls a minute apart around midnight UTC fall on two days, newest first.
  auto all = db.get_ai_usage_by_day(100000);
  ASSERT_TRUE(all) << all.error();
  ASSERT_GE(all->size(), 3u);
  const std::size_t n = all->size();
  EXPECT_EQ((*all)[n - 2], (DailyAIUsage{"2024-03-02", 40, 1}));
  EXPECT_EQ((*all)[n - 1], (DailyAIUsage{"2024-03-01", 30, 1}));
}

// since is compared as text. A date-only bound sorts before every timestamp of that day, so the
// row at midnight is kept and the row one second earlier is dropped. Operations are grouped
// case-sensitively and listed in byte order, so "Translate" comes before "seed", which comes
// before "translate".
TEST_F(AiUsageTest, OperationWindowIsATextComparison) {
  row_at("translate", 5, "'2024-03-01 00:00:00'");
  row_at("translate", 5, "'2024-02-29 23:59:59'");
  row_at("Translate", 100, "'2024-03-05 12:00:00'");
  row_at("seed", 50, "'2024-03-05 12:00:00'");
  struct Case {
    std::optional<std::string_view> since;
    std::vector<OperationAIUsage> want;
  };
  const Case cases[] = {
      {"2024-03-01", {{"Translate", 1, 2, 100, 1}, {"seed", 1, 2, 50, 1}, {"translate", 1, 2, 5, 1}}},
      {"2024-03-05 12:00:01", {}},
      {std::nullopt, {{"Translate", 1, 2, 100, 1}, {"seed", 1, 2, 50, 1}, {"translate", 2, 4, 10, 2}}},
  };
  // A bound one second after the newest rows returns nothing, and no bound returns every row.
  for (const auto& c : cases) {
    auto got = db.get_ai_usage_by_operation(c.since);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.want) << c.since.value_or("(none)");
  }
}

// A single bad value fails the whole summary rather than being skipped. The -5 row and the 1 row
// sum to -4, which is out of range for the unsigned total at column index 3.
TEST_F(AiUsageTest, BadRowFailsTheWholeSummary) {
  row_at("a", 1, "datetime('now')");
  row_at("a", -5, "datetime('now')");
  auto got = db.get_ai_usage_by_operation(std::nullopt);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Integer -4 out of range at index 3");
  raw.exec("INSERT INTO ai_usage_log (operation, total_tokens) VALUES (X'01', 1)");
  // The day summary sums today's totals, 1 - 5 + 1 = -3, at its column index 1.
  auto days = db.get_ai_usage_by_day(1);
  ASSERT_FALSE(days);
  EXPECT_EQ(days.error(), "Integer -3 out of range at index 1");
  raw.exec("DELETE FROM ai_usage_log WHERE total_tokens < 0");
  // With the negative row gone, the blob operation value is what fails, at column index 0.
  got = db.get_ai_usage_by_operation(std::nullopt);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Invalid column type Blob at index: 0, name: operation");
}

}  // namespace
}  // namespace ostrel::db
