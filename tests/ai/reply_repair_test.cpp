#include "ai/reply_repair.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "logging.hpp"

namespace ostrel::ai {
namespace {

using Strings = std::vector<std::string>;

TEST(StripCodeFences, Cases) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"```json\n[\"a\"]\n```", "[\"a\"]"},
      {"```\n{\"a\":1}\n```", "{\"a\":1}"},
      {"```\n{\"a\":1}\n```  ", "```\n{\"a\":1}\n```"},  // the closing fence must end the text
      {"[1, 2]\n```", "[1, 2]"},                         // closing fence only
      {"```json\n[\"a\", \"b", "```json\n[\"a\", \"b"},  // cut off inside the fence
      {"```", "```"},
      {"```json", "```json"},
      {"```JSON\n[1]\n```", "JSON\n[1]"},  // only the lower-case tag goes with the fence
      {"```js\n[1]\n```", "js\n[1]"},
      {"  ```json\n[1]\n```", "```json\n[1]"},  // an opening fence must start the text
      {"  plain text \n", "plain text"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_code_fences(c.in), c.out) << c.in;
}

TEST(SanitizeJson, TrailingCommasAndControlCharacters) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {R"(["a", "b",])", R"(["a", "b"])"},
      {"{\"a\": 1,\n  }", "{\"a\": 1\n  }"},   // the white space stays
      {R"(["a,]", "b"])", R"(["a,]", "b"])"},  // commas inside strings are text
      {R"([1,,])", R"([1,])"},                 // only the comma next to the bracket
      {"[1,", "[1,"},                          // a final comma stays
      {"{\"a\":\"x\ty\nz\"}", "{\"a\":\"x y z\"}"},
      {R"({"a":"x\ny"})", R"({"a":"x\ny"})"},              // an escaped n is two plain characters
      {"{\"a\":\"\\\ty\"}", "{\"a\":\"\\\ty\"}"},          // a control char after a backslash stays
      {"[1,\t2]\n", "[1,\t2]\n"},                          // outside strings nothing changes
      {R"({"a":"q\"",})", R"({"a":"q\""})"},               // escaped quote does not end the string
      {R"({"a":"back\\",})", R"({"a":"back\\"})"},         // an escaped backslash escapes nothing
      {"[\"\xc2\x85\xc3\xa9\x7f\"]", "[\" \xc3\xa9 \"]"},  // U+0085 and U+007F
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_json(c.in), c.out) << c.in;
}

TEST(RepairTruncatedArray, Cases) {
  struct Case {
    const char* in;
    std::optional<Strings> out;
  };
  const Case cases[] = {
      {R"(["fitness app", "workout tracker", "calorie co)",
       Strings{"fitness app", "workout tracker"}},
      {"[\"a\", \"b\",\n", Strings{"a", "b"}},  // cut 0
      {R"(  ["a", "b"  )", Strings{"a", "b"}},
      {R"(["fitn)", std::nullopt},                // stopped in the first entry
      {R"(["a", "b"] trailing])", std::nullopt},  // already ends with ]
      {R"(["a", "b")", Strings{"a", "b"}},
      {R"({"a": "b")", std::nullopt},
      {"", std::nullopt},
      {R"(["a", "say \"hi)", Strings{"a"}},  // unfinished entry with an escaped quote
      {R"(["a \"q\"", "b", "say \"hi)", Strings{"a \"q\"", "b"}},
      {R"(say \"hi)", std::nullopt},
      {R"([1, 2, "x", 3)", std::nullopt},                      // elements must all be texts
      {"[\"caf\xc3\xa9\", \"na\xc3", Strings{"caf\xc3\xa9"}},  // ends inside a character
      {"```json\n[\"a\", \"b", std::nullopt},                  // still fenced
  };
  for (const auto& c : cases) EXPECT_EQ(repair_truncated_json_array(c.in), c.out) << c.in;
}

TEST(RepairTruncatedArray, LooksAtMostTwoHundredCuts) {
  std::string entry = "[\"a\", \"" + std::string(198, 'x');
  EXPECT_EQ(repair_truncated_json_array(entry), (Strings{"a"}));  // "a" ends 199 bytes back
  entry += "x";
  EXPECT_EQ(repair_truncated_json_array(entry), std::nullopt);
}

std::optional<std::string> repaired(std::string_view in) {
  auto v = repair_truncated_json_object(in);
  if (!v) return std::nullopt;
  return v->dump();
}

TEST(RepairTruncatedObject, Cases) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
    const char* log;
  };
  const Case cases[] = {
      {R"({"title": "Fit", "subtitle": "Go",)", R"({"subtitle":"Go","title":"Fit"})",
       "Repaired truncated JSON object (stripped 0 chars from end)"},
      {R"({"title": "Fit", "subtitle": "Go")", R"({"subtitle":"Go","title":"Fit"})",
       "Repaired truncated JSON object (stripped 0 chars from end)"},
      {R"({"title": "Fit", "description": "Track your)", R"({"title":"Fit"})",
       "Repaired truncated JSON object (stripped 27 chars from end)"},
      {R"({"description": "Track your work)", R"({"description":"Track your work"})",
       "Repaired truncated JSON object by closing open string (stripped 0 chars)"},
      {R"({"description": "Track your work  )", R"({"description":"Track your work"})",
       "Repaired truncated JSON object by closing open string (stripped 0 chars)"},
      {R"({"a": 1, "b": 2)", std::nullopt, nullptr},  // numbers only
      {R"({"a": "b"})", std::nullopt, nullptr},       // not truncated
      {R"(["a")", std::nullopt, nullptr},
      {"{", std::nullopt, nullptr},
      {"", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    logging::Capture capture;
    EXPECT_EQ(repaired(c.in), c.out) << c.in;
    if (c.log) {
      EXPECT_TRUE(capture.contains(logging::Level::Warn, c.log)) << c.in;
      for (const auto& e : capture.events()) EXPECT_EQ(e.target, "ostrel::ai");
    }
  }
}

TEST(RepairTruncatedObject, LongValueFallsBackToClosingTheString) {
  // The only complete value lies more than 500 bytes back: phase 2 keeps the partial text.
  std::string reply = R"({"title": "Fit", "description": ")" + std::string(600, 'w');
  auto v = repair_truncated_json_object(reply);
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["title"], "Fit");
  EXPECT_EQ((*v)["description"].get<std::string>().size(), 600u);

  // Within 500 bytes the unfinished key and value go.
  reply = R"({"title": "Fit", "description": ")" + std::string(400, 'w');
  v = repair_truncated_json_object(reply);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->dump(), R"({"title":"Fit"})");

  // A cut inside a character is passed over, never a failure.
  v = repair_truncated_json_object("{\"d\": \"caf\xc3");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->dump(), R"({"d":"caf"})");
}

TEST(ParseKeywordLines, StripsNumbersBulletsAndQuotes) {
  const std::string reply =
      "1. fitness app\r\n2) fitness app\n- fitness app\n* fitness app\n\n   \n"
      "3. Workout planner\n* gym log\n- \"quoted\"\n\"json entry\",\n'single'\n" +
      std::string(100, 'k') + "\n" + std::string(99, 'k') + "\n12.5 km run\nfitness app";
  EXPECT_EQ(parse_keyword_lines(reply),
            (Strings{"fitness app", "fitness app", "fitness app", "fitness app", "Workout planner",
                     "gym log", "\"quoted", "json entry\",", "single", std::string(99, 'k'),
                     "km run", "fitness app"}));
  EXPECT_TRUE(parse_keyword_lines("").empty());
  EXPECT_TRUE(parse_keyword_lines("\n\n1.\n-\n").empty());
}

TEST(ScriptMatchesLanguage, Cases) {
  struct Case {
    const char* text;
    const char* lang;
    bool expected;
  };
  const Case cases[] = {
      {"\xe3\x83\xa9\xe3\x83\xbc\xe3\x83\xa1\xe3\x83\xb3", "ja", true},  // ラーメン
      {"\xe3\x83\xa9\xe3\x83\xbc\xe3\x83\xa1\xe3\x83\xb3", "en", false},
      {"fitness", "ko", false},
      {"\xec\x9a\xb4\xeb\x8f\x99", "ko", true},  // 운동
      {"fitness", "en", true},
      {"", "ja", false},
      {"", "de", true},
      {"\xe6\x97\xa5\xe6\x9c\xac app", "ja-JP", false},  // only the bare codes ask for CJK
      {"\xef\xa4\x80", "ja", true},                      // U+F900
      {"\xd0\xbf\xd1\x80\xd0\xb8", "ru", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(script_matches_language(c.text, c.lang), c.expected) << c.text << " " << c.lang;
  }
}

}  // namespace
}  // namespace ostrel::ai
