/*
 * Checks how token usage from model calls reaches the database. With a database, chat_completion
 * adds a row under the operation name for an answered request, but not when the reply carries zero
 * or no usage. Without a database it records nothing. record_usage called on its own likewise
 * skips a zero total.
 */
#include "ai/usage.hpp"

#include <gtest/gtest.h>

#include "db/database.hpp"
#include "db/db_test_util.hpp"
#include "fakes/fake_ai.hpp"

namespace ostrel::ai {
namespace {

TEST(DatabaseUsage, AnsweredRequestsLeaveOneRowEach) {
  db::testing::TempDir dir;
  auto database = db::testing::open_db(dir.path());
  fakes::FakeAi fake;
  // Replies are served in order: a has usage, b has zeros, c has none, and d goes to the call made
  // without a database.
  fake.reply_content("a", TokenUsage{10, 5, 15})
      .reply_content("b", TokenUsage{0, 0, 0})
      .reply_content("c", std::nullopt)
      .reply_content("d", TokenUsage{1, 2, 3});

  ChatCompletionRequest request{"req-model", {{"user", "hi"}}, 0.2f, std::nullopt};
  ClientOptions options;
  options.request_timeout = std::chrono::milliseconds(2000);
  for (const char* expected : {"a", "b", "c"}) {
    auto got = chat_completion("listing", fake.config(), request, &database, options);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, expected);
  }
  // Without a database nothing is recorded.
  ASSERT_TRUE(chat_completion("listing", fake.config(), request, nullptr, options));

  auto rows = database.get_ai_usage_by_operation(std::nullopt);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  // Only a's request left a row, holding its three token numbers and 1.
  EXPECT_EQ((*rows)[0], (db::OperationAIUsage{"listing", 10, 5, 15, 1}));

  // record_usage on its own skips zero totals too.
  record_usage(database, "translate", TokenUsage{4, 0, 0}, "m");
  record_usage(database, "translate", TokenUsage{4, 0, 4}, "m");
  rows = database.get_ai_usage_by_operation(std::nullopt);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[1], (db::OperationAIUsage{"translate", 4, 0, 4, 1}));
}

}  // namespace
}  // namespace ostrel::ai
