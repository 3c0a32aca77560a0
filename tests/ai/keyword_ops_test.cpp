// The scan's keyword operations against the fake endpoint: prompts, reply fallbacks, filters.
#include "ai/keyword_ops.hpp"

#include <gtest/gtest.h>

#include "ai/text_helpers.hpp"
#include "ops_test_support.hpp"
#include "support/text.hpp"

namespace ostrel::ai {
namespace {

using logging::Level;
using Keywords = std::vector<std::string>;

// Each helper runs one operation on the given reply text with the fixture's config, usage recorder
// and options, so the loops below can call it once per case.
class KeywordOpsTest : public test::AiOpsTest {
 protected:
  // The idea text is fixed as "A meal planning app", which the prompt test expects verbatim. Only
  // the reply and the target language vary.
  Result<Keywords> brainstorm(std::string reply, std::string language = "en") {
    ai.reset_replies();
    ai.reply_content(std::move(reply));
    return brainstorm_keywords("A meal planning app", language, config(), &usage, options());
  }
  // Always translates to "de", which is why the request test expects "German" in both prompts.
  Result<Keywords> translate(std::string reply, const Keywords& keywords) {
    ai.reset_replies();
    ai.reply_content(std::move(reply));
    return translate_keywords(keywords, "de", config(), &usage, options());
  }
};

// Renders a result as one string that can be compared directly. Each keyword is wrapped in
// brackets, so leading and trailing spaces stay visible (" t1 " shows as "[ t1 ]"). An empty list
// gives "", and a failure gives "error: " plus its message.
std::string show(const Result<Keywords>& r) {
  if (!r) return "error: " + r.error();
  std::string out;
  for (const auto& k : *r) out += "[" + k + "]";
  return out;
}

// Pins the brainstorm request: the model, a 0.7 temperature with no token cap, a system message
// then a user message both naming German, and one usage row labelled "brainstorm".
TEST_F(KeywordOpsTest, BrainstormRequestCarriesLanguageAndLabel) {
  ASSERT_TRUE(brainstorm(R"(["Rezeptplaner", "Essensplan"])", "de"));
  const auto call = ai.last_call();
  EXPECT_EQ(call.model, "test-model");
  // value_or(0) turns a missing temperature into a plain mismatch instead of reading an empty
  // optional.
  EXPECT_DOUBLE_EQ(call.temperature.value_or(0), 0.7);
  EXPECT_FALSE(call.max_tokens);
  ASSERT_EQ(call.messages.size(), 2u);
  EXPECT_EQ(call.messages[0].role, "system");
  EXPECT_TRUE(call.system_prompt().starts_with(
      "You are an ASO (App Store Optimization) expert. Given an app description (which may be in "
      "ANY language), generate exactly 10 highly relevant keywords in German (de) that real native "
      "German-speaking users would type"));
  EXPECT_NE(call.system_prompt().find("keywords like \"meal planner\", \"recipe app\", NOT Japanese"),
            std::string::npos);
  EXPECT_EQ(call.user_prompt(),
            "Generate 10 ASO keywords in German for this app idea:\n\nA meal planning app\n\n"
            "REMINDER: Output keywords ONLY in German. Do NOT use any other language.");
  ASSERT_EQ(usage.rows().size(), 1u);
  EXPECT_EQ(usage.rows()[0].operation, "brainstorm");
}

TEST_F(KeywordOpsTest, BrainstormReplyShapes) {
  struct Case {
    const char* name;
    std::string reply;
    std::string language;
    std::string expected;
    bool parse_warning;
  };
  // A code fence and a trailing comma still parse without the fallback warning. A reply cut off
  // mid-entry keeps its three whole entries and drops "food jo", and both "1." and "3)" list
  // markers are stripped. Entries are trimmed, but repeats survive. English words for ja and
  // Japanese words for en both end in the parse error that carries the raw reply, and an empty
  // reply fails only after the fallbacks.
  const Case cases[] = {
      {"fenced with trailing comma", "```json\n[\"meal planner\", \"recipe app\",]\n```", "en",
       "[meal planner][recipe app]", false},
      {"cut off after three entries", R"(["meal planner", "recipe app", "diet log", "food jo)",
       "en", "[meal planner][recipe app][diet log]", true},
      {"numbered lines", "1. meal planner\n2. recipe app\n3) grocery list", "en",
       "[meal planner][recipe app][grocery list]", true},
      {"entries trimmed, duplicates kept", R"(["  meal planner ", "meal planner"])", "en",
       "[meal planner][meal planner]", false},
      {"English words for ja", R"(["meal planner", "recipe app"])", "ja",
       "error: Failed to parse keywords.\nRaw content: [\"meal planner\", \"recipe app\"]", false},
      {"Japanese words for en", "[\"\xe7\x8c\xae\xe7\xab\x8b\", \"\xe6\x96\x99\xe7\x90\x86\"]",
       "en",
       "error: Failed to parse keywords.\nRaw content: [\"\xe7\x8c\xae\xe7\xab\x8b\", "
       "\"\xe6\x96\x99\xe7\x90\x86\"]",
       false},
      {"Japanese words for ja", "[\"\xe7\x8c\xae\xe7\xab\x8b\xe8\xa1\xa8\"]", "ja",
       "[\xe7\x8c\xae\xe7\xab\x8b\xe8\xa1\xa8]", false},
      {"nothing readable", "", "en", "error: Failed to parse keywords.\nRaw content: ", true},
  };
  for (const auto& c : cases) {
    // Scoped to one iteration, so a warning from an earlier case can neither satisfy nor spoil
    // this case's check.
    logging::Capture local;
    EXPECT_EQ(show(brainstorm(c.reply, c.language)), c.expected) << c.name;
    EXPECT_EQ(local.contains(Level::Warn, "AI brainstorm JSON parse failed, trying fallbacks"),
              c.parse_warning)
        << c.name;
  }
  // Checked once after the loop, outside the per-case captures: at least one failing case ran out
  // of fallbacks.
  EXPECT_TRUE(logged(Level::Warn, "All brainstorm parse fallbacks failed"));
}

// Nine candidates go in and four come out. "c" is too short and the 41-character entry too long,
// and entries holding brackets, braces or double quotes are dropped. The 40-character entry that
// takes 80 bytes stays, which shows the limit of 40 counts characters.
TEST_F(KeywordOpsTest, BrainstormKeywordFilter) {
  const std::string forty(40, 'a');
  const std::string forty_one(41, 'b');
  // 40 two-byte characters are 80 bytes but still 40 characters.
  std::string forty_wide;
  for (int i = 0; i < 40; ++i) forty_wide += "\xc3\xa9";
  // The doubled escapes make the JSON text contain \"hi\", which decodes to the keyword say "hi"
  // with real quotes.
  const std::string reply = "[\"ab\", \"c\", \"" + forty + "\", \"" + forty_one + "\", \"" +
                            forty_wide + "\", \"x [y]\", \"x {y}\", \"say \\\"hi\\\"\", \"ok go\"]";
  EXPECT_EQ(show(brainstorm(reply)), "[ab][" + forty + "][" + forty_wide + "][ok go]");
}

// Five keywords go in, so five always come out. A short reply is padded with the untranslated
// originals in their places, and a long one is cut to its first five. Either mismatch logs a
// warning.
TEST_F(KeywordOpsTest, TranslationCountRule) {
  const Keywords input{"k1", "k2", "k3", "k4", "k5"};
  struct Case {
    const char* name;
    std::string reply;
    std::string expected;
    bool mismatch;
  };
  // In "truncated" the partial third string is lost, leaving t1 and t2, so k3 to k5 fill the rest.
  // "plain lines" reads one translation per line without a mismatch. Unlike brainstorm results,
  // translations are neither trimmed nor filtered, so " t1 ", "x" and "[]" all survive.
  const Case cases[] = {
      {"exact", R"(["t1","t2","t3","t4","t5"])", "[t1][t2][t3][t4][t5]", false},
      {"three for five", R"(["t1","t2","t3"])", "[t1][t2][t3][k4][k5]", true},
      {"seven for five", R"(["t1","t2","t3","t4","t5","t6","t7"])", "[t1][t2][t3][t4][t5]", true},
      {"truncated", R"(["t1","t2","t)", "[t1][t2][k3][k4][k5]", true},
      {"plain lines", "t1\nt2\nt3\nt4\nt5", "[t1][t2][t3][t4][t5]", false},
      {"untrimmed and unfiltered", R"([" t1 ","x","[]","t4","t5"])", "[ t1 ][x][[]][t4][t5]", false},
  };
  for (const auto& c : cases) {
    logging::Capture local;
    EXPECT_EQ(show(translate(c.reply, input)), c.expected) << c.name;
    EXPECT_EQ(local.contains(Level::Warn, "Translation count mismatch, padding/truncating"), c.mismatch)
        << c.name;
  }
  EXPECT_TRUE(logged(Level::Warn, "Fell back to text list parsing for translations"));
  EXPECT_TRUE(logged(Level::Info, "Recovered translations from truncated JSON"));
}

// An empty reply cannot be read even by the line fallback, so the translation fails outright, with
// the empty raw reply after "\nRaw content: ".
TEST_F(KeywordOpsTest, TranslationRequestAndUnreadableReply) {
  auto r = translate("", {"meal planner", "say \"hi\""});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to parse translations JSON: ")) << r.error();
  EXPECT_TRUE(r.error().ends_with("\nRaw content: ")) << r.error();
  EXPECT_TRUE(logged(Level::Error, "Failed to parse translations JSON"));

  const auto call = ai.last_call();
  // The keywords travel as a compact JSON array, so the quote inside say "hi" arrives escaped.
  EXPECT_EQ(call.user_prompt(), "Translate these keywords to German:\n[\"meal planner\",\"say \\\"hi\\\"\"]");
  EXPECT_TRUE(call.system_prompt().starts_with(
      "You are a professional translator specializing in app store optimization (ASO). Translate "
      "the given keywords/phrases into German (language code: de). The input keywords may be in "
      "any language \xe2\x80\x94 detect"));
  EXPECT_DOUBLE_EQ(call.temperature.value_or(0), 0.3);
  // A usage row is still recorded for the completed request, even though the operation returned an
  // error.
  EXPECT_EQ(usage.rows().back().operation, "translate");
}

// Forty listings of 400 bytes cannot all fit. Each piece is "App N: name\n", the description and a
// blank line, and pieces are added in order while the total stays within 6000 bytes. Apps 1 to 14
// take 513 + 8×414 + 415 + 4×416 = 5904 bytes, and App 15's 416 bytes would reach 6320.
TEST_F(KeywordOpsTest, CompetitorListingsStayWithinTheirBudget) {
  std::vector<CompetitorListing> competitors;
  for (int i = 0; i < 40; ++i) competitors.push_back({"App" + std::to_string(i), std::string(400, 'd')});
  // 499 ASCII bytes and then a two-byte character: the cut falls before it.
  competitors[0].description = std::string(499, 'x') + "\xc3\xa9" + "tail";
  ai.reply_content("[]");
  // An empty JSON array is a valid reply and yields an empty keyword list, not an error.
  auto r = extract_competitor_keywords(competitors, Keywords{"Meal Planner", "budget"}, "en", config(),
                                       &usage, options());
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->empty());

  const std::string prompt = user_prompt();
  // The header counts all 40 competitors, even though only 14 listings make it into the text.
  const std::string head = "Extract ASO keywords from these 40 competitor app listings:\n\n";
  ASSERT_TRUE(prompt.starts_with(head));
  const std::string listings = prompt.substr(head.size());
  // The first description loses its two-byte character and its tail, keeping exactly the 499 x's.
  EXPECT_TRUE(listings.starts_with("App 1: App0\n" + std::string(499, 'x') + "\n\nApp 2: App1\n"));
  EXPECT_LE(listings.size(), 6000u);
  // The piece of the next app would have passed 6000 bytes, and none after it was added.
  const std::size_t piece = std::string("App 15: App14\n\n\n").size() + 400;
  EXPECT_GT(listings.size() + piece, 6000u);
  EXPECT_EQ(listings.find("App 15: App14"), std::string::npos);
  EXPECT_NE(listings.find("App 14: App13"), std::string::npos);

  const std::string system = system_prompt();
  // Both the store line and the language rule use the raw code "en", not the language name. The
  // seeds appear as a bracketed, comma-separated list.
  EXPECT_NE(system.find("competitor apps in the en app stores."), std::string::npos);
  EXPECT_NE(system.find("(which is en).4. DO NOT include any of these existing seed keywords: "
                        "[Meal Planner, budget]5. Prioritize"),
            std::string::npos);
  EXPECT_EQ(usage.rows().back().operation, "extract_from_competitors");
}

// Seeds are compared ignoring case, so "meal planner" and "MEAL PLANNER" are both dropped against
// "Meal Planner". Other repeats are all kept, even ones differing only in case, and the one-letter
// "x" is dropped.
TEST_F(KeywordOpsTest, CompetitorKeywordsDropSeedsButKeepRepeats) {
  const std::vector<CompetitorListing> one{{"Planner", "Plan meals"}};
  struct Case {
    std::string reply;
    std::string expected;
  };
  // A reply cut off mid-entry and a reply of 120 z's both give an empty list rather than an error,
  // since once the seed and the unusable text are gone nothing is left.
  const Case cases[] = {
      {R"(["meal planner", "recipe app", "Recipe App", "recipe app", "x"])",
       "[recipe app][Recipe App][recipe app]"},
      {R"(["meal planner", "grocery li)", ""},
      {"1. grocery list\n2. MEAL PLANNER", "[grocery list]"},
      {std::string(120, 'z'), ""},
  };
  for (const auto& c : cases) {
    ai.reset_replies();
    ai.reply_content(c.reply);
    auto r = extract_competitor_keywords(one, Keywords{"Meal Planner"}, "en", config(), &usage, options());
    EXPECT_EQ(show(r), c.expected) << c.reply;
  }

  // With no competitors the call returns an empty list before any request is sent, so the call
  // count does not change.
  const auto calls = ai.call_count();
  auto none = extract_competitor_keywords({}, Keywords{"x"}, "en", config(), &usage, options());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(ai.call_count(), calls);
}

// Insights parse from a fenced list with a trailing comma, from a lone object, which is wrapped
// into a one-item list with a warning, and from an array of arrays. An insight without keywords,
// or a list cut off mid-object, fails the whole call.
TEST_F(KeywordOpsTest, ReviewInsightReplies) {
  const std::vector<AppReviews> apps{{"Mealy", "Crashes on start"}, {"Cookr", std::string(1500, 'r')}};
  const std::string full =
      R"({"label":"Crashes","description":"App crashes.","severity":"high","keywords":["stable app"],"source_apps":["Mealy"]})";
  const std::string bare = R"({"label":"Ads","description":"Too many ads.","severity":"odd","keywords":[]})";
  struct Case {
    const char* name;
    std::string reply;
    std::size_t count;  // 0 with an error
    bool wrapped;
  };
  const Case cases[] = {
      {"list", "```json\n[" + full + ", " + bare + ",]\n```", 2, false},
      {"single object", full, 1, true},
      {"array form", R"([["Sync","Loses data.","medium",["backup"]]])", 1, false},
      {"missing keywords", R"([{"label":"x","description":"y","severity":"low"}])", 0, false},
      {"truncated list", "[" + full + ", {\"label\":\"A", 0, false},
  };
  for (const auto& c : cases) {
    ai.reset_replies();
    ai.reply_content(c.reply);
    logging::Capture local;
    auto r = summarize_reviews(apps, config(), &usage, options());
    // A count of 0 marks a failing case. Its error must end with "\nRaw: " followed by the trimmed
    // reply.
    if (c.count == 0) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(r.error().starts_with("Failed to parse review insights: ")) << r.error();
      EXPECT_TRUE(r.error().ends_with("\nRaw: " + std::string(support::text::trim(c.reply))))
          << c.name << ": " << r.error();
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    ASSERT_EQ(r->size(), c.count) << c.name;
    EXPECT_EQ(local.contains(Level::Warn,
                             "AI returned single review insight object instead of array, wrapping"),
              c.wrapped)
        << c.name;
  }

  // The last good list: the second insight got an empty source_apps and its severity unchanged.
  ai.reset_replies();
  ai.reply_content("[" + full + "," + bare + "]");
  auto list = summarize_reviews(apps, config(), &usage, options());
  ASSERT_TRUE(list && list->size() == 2);
  EXPECT_EQ((*list)[0].source_apps, Keywords{"Mealy"});
  EXPECT_EQ((*list)[1].severity, "odd");
  EXPECT_TRUE((*list)[1].source_apps.empty());

  const std::string prompt = user_prompt();
  // Each app becomes "## name", its review text and a blank line. Cookr's 1500-character text is
  // cut to its first 1000 characters, while Mealy's short text is untouched.
  EXPECT_EQ(prompt, "Analyze these low-star competitor reviews and extract pain points:\n\n"
                    "## Mealy\nCrashes on start\n\n## Cookr\n" +
                        std::string(1000, 'r') + "\n\n");
  EXPECT_TRUE(system_prompt().ends_with("ordered by severity. No markdown, no explanation."));
  EXPECT_DOUBLE_EQ(ai.last_call().temperature.value_or(0), 0.4);
  EXPECT_EQ(usage.rows().back().operation, "summarize_reviews");

  // No apps means no request and an empty result.
  const auto calls = ai.call_count();
  auto none = summarize_reviews({}, config(), &usage, options());
  ASSERT_TRUE(none && none->empty());
  EXPECT_EQ(ai.call_count(), calls);
}

// Every operation returns the endpoint's refusal text unchanged, and a failed request leaves no
// usage row.
TEST_F(KeywordOpsTest, EndpointErrorsPassThrough) {
  fail_requests();
  const Keywords kw{"a"};
  const std::vector<CompetitorListing> comp{{"t", "d"}};
  const std::vector<AppReviews> apps{{"a", "r"}};
  EXPECT_EQ(brainstorm_keywords("idea", "en", config(), &usage, options()).error(), kRefused);
  EXPECT_EQ(translate_keywords(kw, "de", config(), &usage, options()).error(), kRefused);
  EXPECT_EQ(extract_competitor_keywords(comp, kw, "en", config(), &usage, options()).error(), kRefused);
  EXPECT_EQ(summarize_reviews(apps, config(), &usage, options()).error(), kRefused);
  EXPECT_TRUE(usage.rows().empty());
}

// Known codes map to English names. The lookup is exact, so "EN" and "en-US" come back as given,
// as do the unlisted "zh" and the empty string.
TEST(LanguageName, TableAndPassThrough) {
  const std::pair<const char*, const char*> cases[] = {
      {"en", "English"}, {"fil", "Filipino"}, {"no", "Norwegian"}, {"el", "Greek"},
      {"ms", "Malay"},   {"EN", "EN"},        {"en-US", "en-US"},  {"zh", "zh"},
      {"", ""},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(language_name(code), name) << code;
}

}  // namespace
}  // namespace ostrel::ai
