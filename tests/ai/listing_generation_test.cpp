/*
 * Covers the two halves of listing generation. listing_prompts builds the system and user prompt
 * texts, and generate_listing sends one chat request and turns the reply into a JSON object. The
 * prompt tests compare fixed fragments of the text across stores, languages, tones and brand
 * names. The fixture runs generate_listing for English, a professional tone, no brand and the App
 * Store. It also finds log events by message, so tests can check warnings and the completion
 * event's fields next to the returned object, for replies that were repaired, mined by pattern or
 * rejected as incomplete.
 */
#include "ai/listing_generation.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/listing_test_util.hpp"
#include "fakes/fake_ai.hpp"
#include "logging.hpp"

namespace ostrel::ai {
namespace {

using listing_testing::listing_json;
using listing_testing::QuietOptions;

// The first keyword is the one the prompt names as the single most important.
const std::vector<std::string> kKeywords = {"meal planner", "recipes"};

// Only the subtitle limit line depends on the store. google_play gives 80 with its own hint,
// app_store and the empty string both give 30, and an absent store gives 80 with a generic hint.
TEST(ListingPromptsTest, StoreSetsSubtitleLimitAndHintOfTheSystemPromptOnly) {
  struct Case {
    std::optional<std::string_view> store;
    std::string limit_line;
  };
  const Case cases[] = {
      {"google_play", "- subtitle: MAXIMUM 80 characters. Google Play short description. Work"},
      {"app_store", "- subtitle: MAXIMUM 30 characters. App Store subtitle — a short catchy tagline. Work"},
      {"", "- subtitle: MAXIMUM 30 characters. App Store subtitle — a short catchy tagline. Work"},
      {std::nullopt, "- subtitle: MAXIMUM 80 characters. Short tagline below the title. Work"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.store ? std::string(*c.store) : "absent");
    auto p = listing_prompts(kKeywords, "de", "professional", "", c.store);
    EXPECT_NE(p.system.find(c.limit_line), std::string::npos);
    // The closing check list and the user prompt say 80 whatever the store.
    EXPECT_NE(p.system.find("- subtitle must be <= 80 characters\n"), std::string::npos);
    EXPECT_NE(p.user.find("Character limits: title <= 30, subtitle <= 80, description <= 4000."),
              std::string::npos);
  }
}

// Japanese appears as the bold language name and in the user prompt, and the first keyword becomes
// the primary one. The user prompt repeats the tone as given, while the system prompt falls back
// to the professional wording.
TEST(ListingPromptsTest, LanguageKeywordsBrandAndTone) {
  auto p = listing_prompts(kKeywords, "ja", "Playful", "", "app_store");
  EXPECT_TRUE(p.system.starts_with(
      "You are a world-class ASO (App Store Optimization) copywriter with deep expertise in both "
      "Apple App Store and Google Play Store ranking algorithms.\n\nYour task: generate an "
      "optimized app store listing in **Japanese** that"));
  // No brand block: the IMPORTANT line runs straight into the limits.
  EXPECT_NE(p.system.find("in Japanese. Do NOT write in English unless the target language IS "
                          "English.\n\nSTRICT CHARACTER LIMITS"),
            std::string::npos);
  EXPECT_NE(p.system.find("Use the single most important keyword (\"meal planner\") here."),
            std::string::npos);
  EXPECT_NE(p.system.find("Target keywords (MUST ALL appear in the listing): meal planner, recipes\n"),
            std::string::npos);
  // Tone is matched exactly: "Playful" is not "playful".
  EXPECT_NE(p.system.find("TONE:\nWrite in a professional, authoritative tone."), std::string::npos);
  // A backslash and n, not a line feed.
  EXPECT_NE(p.system.find("Use line breaks (\\n) between paragraphs"), std::string::npos);
  EXPECT_TRUE(p.system.ends_with("- description must be <= 4000 characters"));
  EXPECT_EQ(p.user,
            "Generate an optimized app store listing for an app targeting these keywords:\n\n"
            "Keywords (ALL must appear in the listing): meal planner, recipes\n\nLanguage: "
            "Japanese\nTone: Playful\n\nIMPORTANT: Write EVERYTHING in Japanese. Every single "
            "keyword above must appear at least once across title + subtitle + description.\n"
            "Character limits: title <= 30, subtitle <= 80, description <= 4000.\nReturn only the "
            "JSON object.");

  // A brand name adds an APP NAME block between the language rule and the limits. This call also
  // has no keywords, to show the empty case.
  auto branded = listing_prompts({}, "en", "casual", "Mealio", std::nullopt);
  EXPECT_NE(branded.system.find(
                "IS English.\n\nAPP NAME: The app is called \"Mealio\". This is a brand name — use "
                "it EXACTLY as written."),
            std::string::npos);
  EXPECT_NE(branded.system.find("Reference it naturally in the subtitle and description.\n\n"
                                "STRICT CHARACTER LIMITS"),
            std::string::npos);
  EXPECT_NE(branded.system.find("TONE:\nWrite in a casual, friendly"), std::string::npos);
  // No keywords: "app" is the primary keyword and the keyword lines are empty.
  EXPECT_NE(branded.system.find("keyword (\"app\") here."), std::string::npos);
  EXPECT_NE(branded.system.find("(MUST ALL appear in the listing): \n\n"), std::string::npos);
  EXPECT_NE(branded.user.find("Language: English\nTone: casual"), std::string::npos);
}

class GenerateListingTest : public ::testing::Test {
 protected:
  // Defaults to English, a professional tone, no brand and the App Store, so the App Store limits
  // apply, such as the 30-character title.
  Result<support::json::Value> run(const std::vector<std::string>& keywords = kKeywords) {
    return generate_listing(keywords, "en", "professional", "", ai.config(), &usage, "app_store",
                            quiet.get());
  }
  // Refreshes events from the capture and returns the first event with this exact message, or
  // nullptr if there is none. The pointer points into events, so it stays valid only until the
  // next call replaces that vector.
  const logging::Event* find_event(std::string_view message) {
    events = capture.events();
    for (const auto& e : events) {
      if (e.message == message) return &e;
    }
    return nullptr;
  }

  fakes::FakeAi ai;
  fakes::RecordingUsage usage;
  QuietOptions quiet;
  logging::Capture capture;
  std::vector<logging::Event> events;
};

// Members beyond the three listing fields stay in the result. Coverage 2/2 shows that keyword
// matching ignores case, since "meal planner" appears only as "Meal Planner" in the title.
TEST_F(GenerateListingTest, SendsOneRequestAndKeepsOtherMembers) {
  ai.reply_content(R"({"title": "Meal Planner", "subtitle": "Recipes for every day",
                       "description": "Plan meals with recipes.", "extra": 5})");
  auto r = run();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["title"], "Meal Planner");
  EXPECT_EQ((*r)["extra"], 5);
  ASSERT_EQ(ai.call_count(), 1u);
  const auto call = ai.last_call();
  EXPECT_EQ(call.model, "test-model");
  ASSERT_EQ(call.messages.size(), 2u);
  EXPECT_EQ(call.messages[0].role, "system");
  EXPECT_EQ(call.messages[1].role, "user");
  EXPECT_NEAR(*call.temperature, 0.7, 1e-6);
  EXPECT_EQ(call.max_tokens, 8000u);
  ASSERT_EQ(usage.rows().size(), 1u);
  EXPECT_EQ(usage.rows()[0].operation, "listing");
  auto done = find_event("AI listing generation complete");
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->field("keyword_coverage"), "2/2");
}

TEST_F(GenerateListingTest, ReadsFencedSanitisedRepairedAndSalvagedReplies) {
  struct Case {
    std::string name;
    std::string reply;
    std::string description;     // expected
    std::string warning;         // expected warning, or empty
  };
  const std::string head = R"({"title": "Meal Planner", "subtitle": "Recipes daily", )";
  const std::string long_text(600, 'x');
  // Every case must still yield the same title and subtitle. A raw line break inside a string
  // becomes a space, and a key given twice keeps its last value. The two cut-off cases are rescued
  // in different ways, by closing the JSON or by pattern matching, and their warnings tell the two
  // apart.
  const Case cases[] = {
      {"fenced", "```json\n" + head + R"("description": "Plan meals."})" + "\n```", "Plan meals.",
       ""},
      {"trailing comma", head + R"("description": "Plan meals.",
})",
       "Plan meals.", ""},
      {"a key given twice: the last one counts",
       head + R"("description": "Draft", "description": "Plan meals."})", "Plan meals.", ""},
      {"raw line break in a string", head + "\"description\": \"Line one\nLine two\"}",
       "Line one Line two", ""},
      {"cut off late inside the description",
       head + R"("description": "Plan meals. )" + long_text, "Plan meals. " + long_text,
       "Repaired truncated listing JSON from AI"},
      // Opens with a fence, never closes it: not repaired (no "{" first), mined by pattern; the
      // last value runs to the end and its escapes are decoded.
      {"fenced and cut off",
       "```json\n" + head + R"("description": "Plan \"meals\".\nEat well)",
       "Plan \"meals\".\nEat well", "Extracted listing fields via regex fallback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ai.reset_replies();
    ai.reply_content(c.reply);
    auto r = run({});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["title"], "Meal Planner");
    EXPECT_EQ((*r)["subtitle"], "Recipes daily");
    EXPECT_EQ((*r)["description"], c.description);
    if (!c.warning.empty()) {
      EXPECT_NE(find_event(c.warning), nullptr);
    }
  }
  // The capture spans all the cases. The pattern-matching event lists the recovered fields by name
  // in alphabetical order.
  auto mined = find_event("Extracted listing fields via regex fallback");
  ASSERT_NE(mined, nullptr);
  EXPECT_EQ(mined->field("fields"), R"(["description", "subtitle", "title"])");
}

TEST_F(GenerateListingTest, UnusableRepliesFail) {
  const std::string incomplete(kIncompleteListingError);
  struct Case {
    std::string name;
    std::string reply;
    std::string error;
  };
  // Every case but the last fails with the same incomplete-listing error. An array is not an
  // object, keys are case-sensitive, a numeric title and an empty subtitle are refused, and a
  // title made only of markdown is empty once stripped. A reply with no JSON at all gives the
  // parse error that carries the raw reply.
  const Case cases[] = {
      {"empty array", "[]", incomplete},
      {"title is a number", R"({"title": 7, "subtitle": "s", "description": "d"})", incomplete},
      {"capitalised key", R"({"Title": "t", "subtitle": "s", "description": "d"})", incomplete},
      {"empty subtitle", R"({"title": "t", "subtitle": "", "description": "d"})", incomplete},
      // Cut off shortly after the description began: the repair drops the unfinished member.
      {"cut off early", R"({"title": "t", "subtitle": "s", "description": "Plan mea)", incomplete},
      // Nothing but markup is no title once the markup is gone.
      {"markup only", R"({"title": "****", "subtitle": "s", "description": "d"})", incomplete},
      {"no JSON", "Sorry, I cannot help.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ai.reset_replies();
    ai.reply_content(c.reply);
    auto r = run();
    ASSERT_FALSE(r);
    // The parse error has a variable middle, so only its fixed start and end are checked.
    if (c.name == "no JSON") {
      EXPECT_TRUE(r.error().starts_with("Failed to parse listing JSON: ")) << r.error();
      EXPECT_TRUE(r.error().ends_with("\nRaw: Sorry, I cannot help.")) << r.error();
      EXPECT_NE(find_event("Failed to parse listing JSON"), nullptr);
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// Calls chat_completion directly with the same failing status to get the client's own error text.
// generate_listing must then return that text unchanged.
TEST_F(GenerateListingTest, ClientErrorPassesThroughUnchanged) {
  ai.reply_status(503);
  auto direct = chat_completion("listing", ai.config(), ChatCompletionRequest{}, nullptr, quiet.get());
  ASSERT_FALSE(direct);
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), direct.error());
}

// The 31-character title is logged against the limit of 30 but kept as it is. "**Plan** meals"
// becomes "Plan meals". "groceries" is reported missing, while "Meal Planner" matches "meal
// planner" in the description.
TEST_F(GenerateListingTest, WarnsAboutLengthsAndKeywordsAndStripsMarkdown) {
  const std::string title(31, 'T');
  ai.reply_content(listing_json(title, "**Plan** meals", "The best meal planner app."));
  auto r = run({"Meal Planner", "groceries"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["title"], title);  // warned about, never cut here
  EXPECT_EQ((*r)["subtitle"], "Plan meals");

  auto too_long = find_event("Generated title exceeds character limit");
  ASSERT_NE(too_long, nullptr);
  EXPECT_EQ(too_long->field("len"), "31");
  EXPECT_EQ(too_long->field("max"), "30");
  auto stripped = find_event("Stripped markdown formatting from AI-generated listing field");
  ASSERT_NE(stripped, nullptr);
  EXPECT_EQ(stripped->field("field"), "subtitle");
  auto missing = find_event("Generated listing is missing some target keywords");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->field("missing_count"), "1");
  EXPECT_EQ(missing->field("missing_keywords"), R"(["groceries"])");
  auto done = find_event("AI listing generation complete");
  ASSERT_NE(done, nullptr);
  // 14 is the length of "**Plan** meals", against 10 for the stripped "Plan meals".
  EXPECT_EQ(done->field("subtitle_len"), "14");  // counted before the markdown went
  EXPECT_EQ(done->field("keyword_coverage"), "1/2");
}

// The title is 17 characters but 51 bytes in UTF-8. A byte count would pass the limit of 30 and
// log a warning; none is logged and title_len reads 17. With no keywords, coverage reads 0/0.
TEST_F(GenerateListingTest, CountsCharactersNotBytes) {
  ai.reply_content(listing_json("食事プランナーとレシピのアプリです", "毎日の献立", "献立を作る。"));
  auto r = run({});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(find_event("Generated title exceeds character limit"), nullptr);
  EXPECT_EQ(find_event("AI listing generation complete")->field("title_len"), "17");
  EXPECT_EQ(find_event("AI listing generation complete")->field("keyword_coverage"), "0/0");
}

}  // namespace
}  // namespace ostrel::ai
