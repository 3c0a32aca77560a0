// Screenshot template generation: one direct request, fence cleaning, the JSON check, usage rows.
#include "ai/slide_templates.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "db/database.hpp"
#include "ops_test_support.hpp"

namespace ostrel::ai {
namespace {

using std::chrono::milliseconds;

// The fixture's members start fresh for each test.
class SlideTemplatesTest : public test::AiOpsTest {
 protected:
  // Queues one reply with the given token counts (1, 2, 3 unless stated) and runs the fixed
  // description with a 2000 ms timeout.
  Result<std::string> generate(std::string content, std::optional<TokenUsage> counts = TokenUsage{1, 2, 3}) {
    ai.reset_replies();
    ai.reply_content(std::move(content), counts);
    return generate_screenshot_template("A dark fitness slide", config(), &usage, milliseconds(2000));
  }
};

// Checks the single request. Two extra slashes on the base URL still give the path
// /v1/chat/completions. A key is sent as a Bearer token, and an empty key sends no Authorization
// header.
TEST_F(SlideTemplatesTest, OneRequestWithAGenericBody) {
  AIConfig cfg = config();
  cfg.api_base_url += "//";
  cfg.api_key = "sk-1";
  ai.reply_content(R"({"name":"t","elements":[]})");
  auto r = generate_screenshot_template("A dark fitness slide", cfg, &usage, milliseconds(2000));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, R"({"name":"t","elements":[]})");

  const auto call = ai.last_call();
  EXPECT_EQ(call.request.path, "/v1/chat/completions");
  EXPECT_EQ(call.authorization(), "Bearer sk-1");
  EXPECT_EQ(call.request.header("content-type"), "application/json");
  const std::string system =
      "You are a screenshot template generator for app store listings. Generate a JSON template "
      "for a 1290x2796 screenshot. The JSON must have: name, width(1290), height(2796), and "
      "elements array. Element types: background (fill, opacity, gradient), text (content, x, y, "
      "width, height, fontSize, fontFamily, fontWeight, fontStyle, color, textAlign, opacity, "
      "rotation, letterSpacing, lineHeight, textDecoration), image (src:\"\", x, y, width, height, "
      "objectFit, opacity, rotation, borderRadius, borderWidth, borderColor, shadow, shadowColor, "
      "shadowBlur, shadowOffsetX, shadowOffsetY). x,y is CENTER of element. Canvas center is "
      "(645,1398). Use unique ids el_1, el_2, etc. Always start with a background element. Image "
      "src:\"\" shows as placeholder. Respond with ONLY valid JSON, no markdown fences, no "
      "explanation.";
  // The body holds its keys in sorted order (messages, model, temperature, and content before role
  // in each message), with temperature 0.7 and no max_tokens field.
  EXPECT_EQ(call.request.body,
            R"({"messages":[{"content":)" + nlohmann::json(system).dump() +
                R"(,"role":"system"},{"content":"A dark fitness slide","role":"user"}],)"
                R"("model":"test-model","temperature":0.7})");

  ASSERT_EQ(usage.rows().size(), 1u);
  EXPECT_EQ(usage.rows()[0].operation, "screenshot_template");
  // The row's total of 15 comes from the usage carried by the fake's reply, because no counts were
  // given here.
  EXPECT_EQ(usage.rows()[0].usage.total_tokens, 15u);

  // An empty string counts the same as no key: no Authorization header.
  cfg.api_key = "";
  ASSERT_TRUE(generate_screenshot_template("p", cfg, &usage, milliseconds(2000)));
  EXPECT_FALSE(ai.last_call().authorization());
}

// Fences are stripped from both ends, even when repeated, but a "json" tag is removed only right
// after the first fence. Any valid JSON value is returned as the reply text, including an array, a
// string or an object with a repeated key. Anything else fails with the "AI returned invalid JSON"
// prefix.
TEST_F(SlideTemplatesTest, ContentCleaningAndCheck) {
  struct Case {
    std::string content;
    std::string expected;  // "error: …" prefix for failures
  };
  const Case cases[] = {
      {"```json\n{\"name\":\"a\"}\n```", R"({"name":"a"})"},
      {"```json\n{\"name\":\"a\"}", R"({"name":"a"})"},
      {"```json```json{\"a\":1}``````", R"({"a":1})"},
      {"``````json{\"a\":1}", "error: AI returned invalid JSON: "},  // the tag goes only first
      {"[1, 2]", "[1, 2]"},
      {"\"just a string\"", "\"just a string\""},
      {R"({"a":1,"a":2})", R"({"a":1,"a":2})"},
      {"Here is your template: {", "error: AI returned invalid JSON: "},
      {"{\"name\":\"cut", "error: AI returned invalid JSON: "},
      {"", "error: AI returned invalid JSON: "},
  };
  // Prefix match, because the parser's detail after the colon is not fixed.
  for (const auto& c : cases) {
    auto r = generate(c.content);
    const std::string got = r ? *r : "error: " + r.error();
    EXPECT_TRUE(got.starts_with(c.expected)) << c.content << " -> " << got;
  }
  // Exactly one request per case: an invalid reply is never retried.
  EXPECT_EQ(ai.call_count(), std::size(cases));
}

// Covers usage parsing, error statuses, undecodable bodies and timeouts against running call and
// row counts.
TEST_F(SlideTemplatesTest, UsageRowsAndOddReplies) {
  // Only total_tokens: the other counts are 0.
  ai.reply_body(R"({"choices":[{"message":{"content":"{}"}}],"usage":{"total_tokens":9}})");
  ASSERT_TRUE(generate_screenshot_template("p", config(), &usage, milliseconds(2000)));
  ASSERT_EQ(usage.rows().size(), 1u);
  EXPECT_EQ(usage.rows()[0].usage.prompt_tokens, 0u);
  EXPECT_EQ(usage.rows()[0].usage.completion_tokens, 0u);
  EXPECT_EQ(usage.rows()[0].usage.total_tokens, 9u);

  // A 500 with an error object: no content, no usage, no retry.
  ai.reset_replies();
  // The error object holds no content, so it fails as invalid JSON. No usage row is added, and the
  // call count rising to 2 shows a single attempt.
  ai.reply_body(R"({"error":{"message":"boom"}})", 500);
  auto r = generate_screenshot_template("p", config(), &usage, milliseconds(2000));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("AI returned invalid JSON: ")) << r.error();
  EXPECT_EQ(usage.rows().size(), 1u);
  EXPECT_EQ(ai.call_count(), 2u);

  ai.reset_replies();
  // A 200 whose body is not JSON fails before any content check, with the decoding message.
  ai.reply_status(200, "not json");
  r = generate_screenshot_template("p", config(), &usage, milliseconds(2000));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error decoding response body");

  // Past the time-out: the client's description, one attempt.
  ai.reset_replies();
  // The reply arrives after 300 ms against a 100 ms timeout. The error is whatever the client
  // reports, after one attempt, which brings the count to 4.
  ai.reply_delayed(milliseconds(300), "{}");
  r = generate_screenshot_template("p", config(), &usage, milliseconds(100));
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(ai.call_count(), 4u);
}

// Writes usage to a real database in a temporary directory, showing that a call with all counts at
// zero is still stored as one row.
TEST_F(SlideTemplatesTest, ZeroCountsStillLeaveARowInTheDatabase) {
  // mkdtemp overwrites the XXXXXX in place with a unique name and creates the directory.
  char dir_template[] = "/tmp/ostrel-template-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir(dir_template);
  {
    // The database lives in the inner block, so it is closed before the directory is removed.
    auto db = db::Database::open(dir);
    ASSERT_TRUE(db) << db.error();
    ai.reply_content("{}", TokenUsage{0, 0, 0});
    ASSERT_TRUE(generate_screenshot_template("p", config(), &*db, milliseconds(2000)));
    auto ops = db->get_ai_usage_by_operation(std::nullopt);
    ASSERT_TRUE(ops) << ops.error();
    ASSERT_EQ(ops->size(), 1u);
    EXPECT_EQ((*ops)[0].operation, "screenshot_template");
    EXPECT_EQ((*ops)[0].call_count, 1u);
    // The call is counted even though its token total is 0.
    EXPECT_EQ((*ops)[0].total_tokens, 0u);
  }
  // Removes the temporary directory and everything the database wrote into it.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ostrel::ai
