/*
 * Tests how AIConfig::deserialize and parse_response read JSON. show flattens a config result into
 * one string, so a single table can compare successes and the exact error messages.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/client.hpp"

namespace ostrel::ai {
namespace {

std::string show(const Result<AIConfig>& r) {
  if (!r) return "error: " + r.error();
  return "ok: " + r->api_base_url + "|" + (r->api_key ? *r->api_key : "<none>") + "|" +
         r->model_name;
}

// Accepted shapes are an object, whose unknown keys are ignored and whose api_key may be null or
// absent, and an array of exactly three elements in field order. Any other length, type or
// top-level value fails with the message shown.
TEST(AIConfigDeserialize, ObjectsArraysAndReaderErrors) {
  struct Case {
    const char* json;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"api_base_url":"http://h/v1","model_name":"m"})", "ok: http://h/v1|<none>|m"},
      {R"({"api_base_url":"u","api_key":null,"model_name":"m","extra":1})", "ok: u|<none>|m"},
      {R"({"api_base_url":"u","api_key":"","model_name":"m"})", "ok: u||m"},
      {R"({"api_base_url":"u","api_key":"sk","model_name":"m"})", "ok: u|sk|m"},
      {R"(["u",null,"m"])", "ok: u|<none>|m"},
      {R"(["u","k","m"])", "ok: u|k|m"},
      {R"({"api_base_url":"u"})", "error: missing field `model_name`"},
      {R"({"model_name":"m"})", "error: missing field `api_base_url`"},
      {R"({"api_base_url":"u","model_name":7})",
       "error: invalid type: integer `7`, expected a string"},
      {R"({"api_base_url":"u","api_key":false,"model_name":"m"})",
       "error: invalid type: boolean `false`, expected a string"},
      {R"(["u","k"])", "error: invalid length 2, expected struct AIConfig with 3 elements"},
      {R"(["u","k","m","x"])", "error: invalid length 4, expected fewer elements in array"},
      {R"("http://h")", "error: invalid type: string \"http://h\", expected struct AIConfig"},
      {"null", "error: invalid type: null, expected struct AIConfig"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(AIConfig::deserialize(nlohmann::json::parse(c.json))), c.expected) << c.json;
  }
}

// Choices may omit index and role. Usage is optional, and token counts up to 4294967295 (2^32 - 1)
// are accepted.
TEST(ParseResponse, ReadsChoicesAndOptionalUsage) {
  auto r = parse_response(
      R"({"id":"c1","choices":[{"index":0,"message":{"role":"assistant","content":"a"}},)"
      R"({"message":{"content":"b"}}],"usage":{"prompt_tokens":4294967295,"completion_tokens":0,)"
      R"("total_tokens":3,"extra":{}}} )");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->choices.size(), 2u);
  EXPECT_EQ(r->choices[1].message.content, "b");
  ASSERT_TRUE(r->usage);
  EXPECT_EQ(r->usage->prompt_tokens, 4294967295u);
  EXPECT_EQ(r->usage->total_tokens, 3u);

  // A null usage yields an empty optional rather than an error.
  auto none = parse_response(R"({"choices":[],"usage":null})");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->usage);

  // Rejected inputs: one past 2^32 - 1, a count written as a float, choices given as an object,
  // non-string or missing content, arrays and a bare string.
  const char* bad[] = {
      R"({"choices":[],"usage":{"prompt_tokens":4294967296,"completion_tokens":0,"total_tokens":0}})",
      R"({"choices":[],"usage":{"prompt_tokens":1.0,"completion_tokens":0,"total_tokens":0}})",
      R"({"choices":{}})",
      R"({"choices":[{"message":{"content":5}}]})",
      R"({"choices":[{"message":{}}]})",
      R"([[]])",
      R"([[],null,1])",
      R"("text")",
  };
  for (const char* b : bad) EXPECT_FALSE(parse_response(b)) << b;
}

}  // namespace
}  // namespace ostrel::ai
