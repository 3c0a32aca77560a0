// Keywords from one competitor's listing text.
#include "ai/competitor_keywords.hpp"

#include <gtest/gtest.h>

#include "ops_test_support.hpp"

namespace ostrel::ai {
namespace {

using logging::Level;

class CompetitorTextTest : public test::AiOpsTest {
 protected:
  // Resets earlier replies first so each case parses only its own reply, then runs the extraction
  // with the fixture's config, usage pointer and options.
  Result<std::vector<std::string>> extract(std::string reply, std::string_view text = "Listing") {
    ai.reset_replies();
    ai.reply_content(std::move(reply));
    return extract_keywords_from_competitor_text(text, config(), &usage, options());
  }
};

// Flattens a result into one comparable string, with each keyword in brackets or the error text
// after "error: ". Success and failure cases can then share one expected column.
std::string show(const Result<std::vector<std::string>>& r) {
  if (!r) return "error: " + r.error();
  std::string out;
  for (const auto& k : *r) out += "[" + k + "]";
  return out;
}

// Twenty keywords come back unchanged, so there is no cap at twenty and no case-folding or
// de-duplication. A cut-off array keeps only its complete strings. An empty array or unusable text
// fails, with the raw reply appended to the message.
TEST_F(CompetitorTextTest, ReplyShapes) {
  std::string twenty = "[";
  std::string twenty_shown;
  for (int i = 0; i < 20; ++i) {
    twenty += (i ? ",\"k" : "\"k") + std::to_string(i) + "\"";
    twenty_shown += "[k" + std::to_string(i) + "]";
  }
  twenty += "]";
  struct Case {
    const char* name;
    std::string reply;
    std::string expected;
  };
  const Case cases[] = {
      {"fenced", "```json\n[\"fitness tracker\", \"gym log\"]\n```", "[fitness tracker][gym log]"},
      {"twenty, unfiltered", twenty, twenty_shown},
      {"kept as given", R"(["Gym Log", "gym log", "x"])", "[Gym Log][gym log][x]"},
      {"empty array", "[]", "error: Failed to parse competitor keywords.\nRaw: []"},
      {"cut inside the second", R"(["fitness tracker", "gym l)", "[fitness tracker]"},
      {"numbered lines", "1. fitness tracker\n2. gym log", "[fitness tracker][gym log]"},
      {"nothing usable", std::string(150, 'z'),
       "error: Failed to parse competitor keywords.\nRaw: " + std::string(150, 'z')},
  };
  for (const auto& c : cases) EXPECT_EQ(show(extract(c.reply)), c.expected) << c.name;
  // The first warning needs a reply that is not plain JSON. The second needs the cases where every
  // fallback fails: the empty array and the 150 'z' characters.
  EXPECT_TRUE(logged(Level::Warn, "AI competitor keyword extraction JSON parse failed, trying fallbacks"));
  EXPECT_TRUE(logged(Level::Warn, "All competitor keyword parse fallbacks failed"));
}

// The 5000-byte listing is cut to its first 4000 bytes and appended to the fixed prompt head.
TEST_F(CompetitorTextTest, RequestAndTextLimit) {
  ASSERT_TRUE(extract("[\"a b\"]", std::string(5000, 'a')));
  const auto call = ai.last_call();
  const std::string head = "Extract ASO keywords from this competitor app listing:\n\n";
  EXPECT_EQ(call.user_prompt(), head + std::string(4000, 'a'));
  // The exact system prompt length is pinned, so any change to its wording must update this count.
  EXPECT_EQ(call.system_prompt().size(), 374u);
  EXPECT_TRUE(call.system_prompt().ends_with(
      "Example: [\"fitness tracker\", \"workout planner\", \"gym log\"]"));
  EXPECT_DOUBLE_EQ(call.temperature.value_or(0), 0.5);
  EXPECT_EQ(usage.rows().back().operation, "competitor_extract");

  // Byte 4000 falls inside a two-byte character: the cut comes before it.
  ASSERT_TRUE(extract("[\"a b\"]", std::string(3999, 'a') + "\xc3\xa9" + "b"));
  EXPECT_EQ(user_prompt(), head + std::string(3999, 'a'));
  // Empty listing text is not an error: the prompt is the head alone.
  ASSERT_TRUE(extract("[\"a b\"]", ""));
  EXPECT_EQ(user_prompt(), head);

  // Once requests fail, the request's error comes back unchanged as kRefused, not the
  // parse-failure message.
  fail_requests();
  EXPECT_EQ(extract_keywords_from_competitor_text("t", config(), &usage, options()).error(), kRefused);
}

}  // namespace
}  // namespace ostrel::ai
