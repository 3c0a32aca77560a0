/*
 * Tests translate_listing_field against a fake AI endpoint, always with German as the target
 * language. Each test queues replies on FakeAi and calls the fixture's run helper. It then checks
 * the returned key/value pair, the request the fake recorded (prompts, max_tokens, temperature),
 * the usage rows and the captured log. Together the cases cover field-specific prompt wording,
 * limits and token budgets, cleaning and cutting of replies, keeping the source when the request
 * fails, replies that clean down to nothing, and blank sources that never reach the endpoint.
 */
#include "ai/listing_localisation.hpp"

#include <gtest/gtest.h>

#include "ai/listing_test_util.hpp"
#include "fakes/fake_ai.hpp"
#include "logging.hpp"

namespace ostrel::ai {
namespace {

using listing_testing::QuietOptions;

// Fixture whose members are rebuilt for every test, so queued replies, recorded calls and usage
// rows never leak between tests.
class LocaliseFieldTest : public ::testing::Test {
 protected:
  // The store defaults to "app_store" and the context to empty. The result is the field key paired
  // with the text the function settled on.
  std::pair<std::string, std::string> run(std::string_view key, std::string_view source,
                                          std::string_view store = "app_store",
                                          std::string_view context = "") {
    return translate_listing_field(key, source, "de", store, context, ai.config(), &usage,
                                   quiet.get());
  }

  // Endpoint double; config() points the client at it, and replies are queued with reply_content
  // or reply_status.
  fakes::FakeAi ai;
  // Receives one row per request, read back through rows().
  fakes::RecordingUsage usage;
  // Supplies client options whose sleeper records waits instead of sleeping.
  QuietOptions quiet;
};

// Table test: the field key and store alone decide the user prompt wording, the character limit,
// the token budget, the temperature and the system prompt opening.
TEST_F(LocaliseFieldTest, PromptFormLimitAndBudgetFollowTheField) {
  // short_form picks both the expected temperature (0.5 against 0.3) and which system prompt
  // opening is expected.
  struct Case {
    std::string key;
    std::string store;
    std::string context;
    std::string user;  // the whole user prompt
    bool short_form;
    std::uint64_t max_tokens;
  };
  // Only the subtitle case expects this block in its prompt, even though the keywords and
  // description cases also pass a context.
  const std::string ctx_block =
      "\n\nFor context, this is the app's full description (DO NOT translate this, use it only to "
      "understand the app):\nA full description.";
  // The app_name wording depends on the store ("Google Play app title" against "App Store app
  // name"). Limits are 30 for the short fields and 100 for keywords, with none stated for a
  // description or an unknown key. Budgets are 500, 4000 or 2000 tokens.
  const Case cases[] = {
      {"app_name", "google_play", "",
       "Localize this Google Play app title to German. It must sound natural and fluent, not like "
       "a translation. Keep it under 30 characters.\n\nSOURCE",
       true, 500},
      {"app_name", "app_store", "",
       "Localize this App Store app name to German. It must sound natural and fluent, not like a "
       "translation. Keep it under 30 characters.\n\nSOURCE",
       true, 500},
      {"subtitle", "app_store", "A full description.",
       "Localize this App Store subtitle — a short catchy tagline to German. It must sound natural "
       "and fluent, not like a translation. Keep it under 30 characters.\n\nSOURCE" + ctx_block,
       true, 500},
      {"keywords", "app_store", "A full description.",
       "Localize this App Store keyword field (comma-separated, no spaces after commas) to German. "
       "It must sound natural and fluent, not like a translation. Keep it under 100 characters. "
       "Maintain the comma-separated format with NO spaces after commas.\n\nSOURCE",
       false, 500},
      {"description", "app_store", "A full description.",
       "Localize this full app description to German. It must sound natural and fluent, not like a "
       "translation.\n\nSOURCE",
       false, 4000},
      {"feature_graphic", "app_store", "",
       "Localize this text to German. It must sound natural and fluent, not like a "
       "translation.\n\nSOURCE",
       false, 2000},
  };
  for (const auto& c : cases) {
    // Labels any failure with the case's key and store.
    SCOPED_TRACE(c.key + " " + c.store);
    // Clears replies left by the previous case, so the single reply queued below is the one
    // consumed.
    ai.reset_replies();
    ai.reply_content("Übersetzt");
    // The source "SOURCE" makes its place in the prompt visible: right after the blank line, ahead
    // of any context block.
    auto [key, value] = run(c.key, "SOURCE", c.store, c.context);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(value, "Übersetzt");
    const auto call = ai.last_call();
    EXPECT_EQ(call.user_prompt(), c.user);
    EXPECT_EQ(call.max_tokens, c.max_tokens);
    // Dereferences the optional temperature, so every field is expected to send one.
    EXPECT_NEAR(*call.temperature, c.short_form ? 0.5 : 0.3, 1e-6);
    EXPECT_TRUE(call.system_prompt().starts_with(
        c.short_form ? "You are a professional app store localizer specializing in short-form "
                       "copy. Your job is to LOCALIZE, not literally translate. The result must "
                       "sound like a native German copywriter"
                     : "You are a professional app store localizer. Your job is to LOCALIZE, not "
                       "literally translate. The result must read as if a native German speaker"));
    // The usage operation is "translate_" plus the field key, e.g. "translate_subtitle".
    EXPECT_EQ(usage.rows().back().operation, "translate_" + c.key);
  }
}

// Replies lose surrounding quotes, ** markers and outer white space, and are then cut to the
// field's limit. A 5000-character description comes back whole.
TEST_F(LocaliseFieldTest, CleansAndCutsTheReply) {
  struct Case {
    std::string key;
    std::string reply;
    std::string expected;
  };
  // Word i occupies indices 10*i to 10*i+8 and its comma sits at 10*i+9. The character at index 99
  // is therefore a comma, and the expected 99 characters are exactly ten whole words.
  std::string keywords;  // 13 words of 9 characters and their commas: 129 characters
  for (int i = 0; i < 13; ++i) keywords += (i ? "," : "") + std::string("schluss") + char('a' + i) + char('a' + i);
  const Case cases[] = {
      {"keywords", keywords, keywords.substr(0, 99)},
      {"subtitle", "\"Rezepte für jeden Tag\"", "Rezepte für jeden Tag"},
      {"subtitle", "  **Rezepte** für jeden Tag und die ganze Woche  ", "Rezepte für jeden Tag und die"},
      {"description", std::string(5000, 'd'), std::string(5000, 'd')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + ": " + c.reply.substr(0, 40));
    ai.reset_replies();
    ai.reply_content(c.reply);
    EXPECT_EQ(run(c.key, "source").second, c.expected);
  }
}

// When the request fails, the untouched source comes back, trailing space included, and a warning
// names the field.
TEST_F(LocaliseFieldTest, KeepsTheSourceWhenTheRequestFails) {
  logging::Capture capture;
  // Only a 503 status is queued, so any retries the client makes see the same failure; the
  // recording sleeper keeps them from waiting.
  ai.reply_status(503);
  EXPECT_EQ(run("subtitle", "Meals for every day ").second, "Meals for every day ");
  bool warned = false;
  for (const auto& e : capture.events()) {
    if (e.message == "Failed to translate field, using source") {
      warned = true;
      EXPECT_EQ(e.target, "ostrel");
      EXPECT_EQ(e.field("field"), "subtitle");
    }
  }
  EXPECT_TRUE(warned);

}

// Each of these replies is empty once quotes, white space and ** are removed. The field then
// becomes empty rather than falling back to the source, and no warning is logged.
TEST_F(LocaliseFieldTest, AnEmptyReplyGivesAnEmptyField) {
  for (const char* reply : {"\"\"", "   ", "\" \"", "**"}) {
    SCOPED_TRACE(reply);
    logging::Capture capture;
    ai.reset_replies();
    ai.reply_content(reply);
    EXPECT_EQ(run("subtitle", "Meals for every day"), (std::pair<std::string, std::string>{"subtitle", ""}));
    EXPECT_FALSE(capture.contains(logging::Level::Warn, "Failed to translate field, using source"));
  }
}

// A source that is only white space yields an empty value, and no request is sent.
TEST_F(LocaliseFieldTest, BlankSourceSendsNothing) {
  EXPECT_EQ(run("subtitle", "   "), (std::pair<std::string, std::string>{"subtitle", ""}));
  EXPECT_EQ(ai.call_count(), 0u);
}

}  // namespace
}  // namespace ostrel::ai
