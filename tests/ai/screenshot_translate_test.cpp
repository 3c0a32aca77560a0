// Screenshot text translation against the fake endpoint.
#include "ai/screenshot_translate.hpp"

#include <gtest/gtest.h>

#include "ops_test_support.hpp"

namespace ostrel::ai {
namespace {

using logging::Level;

// Builds on AiOpsTest, which supplies the fake endpoint, the usage recorder, the log capture and
// client options with a recording sleeper.
class ScreenshotTranslateTest : public test::AiOpsTest {
 protected:
  // Clears earlier replies, queues the given one and translates the two fixed pairs into "de".
  Result<std::vector<TextPair>> translate(std::string reply) {
    ai.reset_replies();
    ai.reply_content(std::move(reply));
    return translate_screenshot_texts(kPairs, "de", config(), &usage, options());
  }
  // Both pairs are sent in every test that calls translate.
  const std::vector<TextPair> kPairs{{"el_1", "Track your workouts"}, {"el_2", "Set goals"}};
};

// Success flattens to "id=text;" for each pair in the returned order; failure flattens to "error:
// " followed by the message.
std::string show(const Result<std::vector<TextPair>>& r) {
  if (!r) return "error: " + r.error();
  std::string out;
  for (const auto& p : *r) out += p.id + "=" + p.text + ";";
  return out;
}

TEST_F(ScreenshotTranslateTest, RequestCarriesThePairsAsCompactJson) {
  ASSERT_TRUE(translate("[]"));
  const auto call = ai.last_call();
  EXPECT_EQ(call.user_prompt(),
            R"([{"id":"el_1","text":"Track your workouts"},{"id":"el_2","text":"Set goals"}])");
  EXPECT_EQ(call.system_prompt(),
            "You are a professional app store localizer. Translate the following screenshot text "
            "elements to de.\n\nRULES:\n- Keep translations concise \xe2\x80\x94 they must fit the "
            "same visual space as the original\n- Maintain the same tone and marketing impact\n- For "
            "short taglines, prioritize impact over literal translation\n- Do NOT translate app "
            "names or brand names\n- Return ONLY a valid JSON array with the same structure: "
            "[{\"id\": \"...\", \"text\": \"translated text\"}]\n- No markdown fences, no "
            "explanation");
  EXPECT_DOUBLE_EQ(call.temperature.value_or(0), 0.3);
  EXPECT_FALSE(call.max_tokens);
  EXPECT_EQ(usage.rows().back().operation, "screenshot_translate");
}

// The cases show that fences and trailing commas are cleaned away before parsing. Elements lacking
// a string id and a string text are dropped, while unknown and repeated ids are kept, and the
// order follows the reply. A repeated key takes its last value. A cut-off reply or an object fails
// with the "Failed to parse translation JSON" prefix.
TEST_F(ScreenshotTranslateTest, ReplyShapes) {
  struct Case {
    const char* name;
    std::string reply;
    std::string expected;  // "error: …" prefix for failures
  };
  const Case cases[] = {
      {"fenced with trailing comma",
       "```json\n[{\"id\":\"el_1\",\"text\":\"Training\"},{\"id\":\"el_2\",\"text\":\"Ziele\"},]\n```",
       "el_1=Training;el_2=Ziele;"},
      {"odd elements skipped, unknown ids kept",
       R"([{"id":"el_1","text":5},{"text":"no id"},"x",{"id":"el_9","text":"Neu"},{"id":"el_9","text":"Neu"}])",
       "el_9=Neu;el_9=Neu;"},
      {"reordered", R"([{"text":"Ziele","id":"el_2"},{"id":"el_1","text":"Training"}])",
       "el_2=Ziele;el_1=Training;"},
      {"a key given twice: the last one counts",
       R"([{"id":"el_1","text":"Training","text":"Workouts"},{"id":"el_2","id":"el_2","text":"Ziele"}])",
       "el_1=Workouts;el_2=Ziele;"},
      {"truncated", R"([{"id":"el_1","text":"Train)", "error: Failed to parse translation JSON: "},
      {"object", R"({"id":"el_1","text":"Training"})",
       "error: Failed to parse translation JSON: invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    const std::string got = show(translate(c.reply));
    // A prefix match lets error cases check only the stable start of the message.
    EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
  }
  // The capture spans every case, so this finds the error logged for the truncated reply; its
  // "raw" field keeps the reply text.
  const auto events = capture.events();
  const auto parse_error = std::find_if(events.begin(), events.end(), [](const logging::Event& e) {
    return e.level == Level::Error && e.message == "Failed to parse translation JSON";
  });
  ASSERT_NE(parse_error, events.end());
  EXPECT_NE(parse_error->field("raw").find("Train"), std::string::npos);
}

// An empty list succeeds with no pairs and sends no request. A 400 reply is returned as the
// client's message, word for word.
TEST_F(ScreenshotTranslateTest, EmptyInputAndEndpointErrors) {
  auto none = translate_screenshot_texts({}, "de", config(), &usage, options());
  ASSERT_TRUE(none && none->empty());
  EXPECT_EQ(ai.call_count(), 0u);

  fail_requests();
  auto r = translate_screenshot_texts(kPairs, "de", config(), &usage, options());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kRefused);
}

}  // namespace
}  // namespace ostrel::ai
