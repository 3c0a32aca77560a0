// Screenshot headline rewriting: prompt, reply reading, repetition guard, accent markup and the
// slides JSON walks.
#include "ai/slide_texts.hpp"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>

#include "ai/text_helpers.hpp"
#include "support/text.hpp"
#include "ops_test_support.hpp"

namespace ostrel::ai {
namespace {

using logging::Level;
using nlohmann::json;

// parse_accent_markup removes each "**" marker and returns half-open runs over the plain text,
// counted in UTF-16 units. "Ç" is two UTF-8 bytes but one unit, so "Ça " ends at 3 and "marche"
// spans 3..9; the emoji is four bytes but two units, which gives 3..6. A marker pair around
// nothing ("****", "x**") leaves no run. Single asterisks stay as text. "ab**c" yields no run,
// although its markers are still removed.
TEST(AccentMarkup, RunsInUtf16Units) {
  struct Case {
    std::string headline;
    std::string plain;
    std::vector<std::pair<std::size_t, std::size_t>> runs;
  };
  const Case cases[] = {
      {"Track your **workouts** easily", "Track your workouts easily", {{11, 19}}},
      {"\xc3\x87" "a **marche**", "\xc3\x87" "a marche", {{3, 9}}},
      // U+1F525 takes two UTF-16 units.
      {"\xf0\x9f\x94\xa5 **hot** deal", "\xf0\x9f\x94\xa5 hot deal", {{3, 6}}},
      {"**A** and **B**", "A and B", {{0, 1}, {6, 7}}},
      {"a **b*c** d", "a b*c d", {{2, 5}}},
      {"****", "", {}},
      {"ab**c", "abc", {}},
      {"x**", "x", {}},
      {"Go **fast", "Go fast", {{3, 7}}},  // never closed: the run covers the rest
      {"no markers * here", "no markers * here", {}},
  };
  for (const auto& c : cases) {
    // The fill passed here is copied onto every run, and the loop checks each one.
    const AccentMarkup m = parse_accent_markup(c.headline, "#4ade80");
    EXPECT_EQ(m.plain, c.plain) << c.headline;
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (const auto& r : m.runs) {
      runs.emplace_back(r.start, r.end);
      EXPECT_EQ(r.fill, "#4ade80");
    }
    EXPECT_EQ(runs, c.runs) << c.headline;
  }
}

// Each helper drops replies queued before, queues the given reply for the fake model, and calls
// the function under test with the app name "Trackly". The prompt that call built can then be read
// back with system_prompt().
class SlideTextsTest : public test::AiOpsTest {
 protected:
  Result<std::vector<TextPair>> rewrite(std::vector<TextPair> texts, std::string reply,
                                        std::set<std::string> accents = {},
                                        std::string language = "en") {
    ai.reset_replies();
    ai.reply_content(std::move(reply));
    return rewrite_screenshot_texts(texts, "Trackly", language, config(), accents, &usage, options());
  }
  std::string rewrite_slides(std::string_view slides, std::string reply) {
    ai.reset_replies();
    ai.reply_content(std::move(reply));
    return lib::rewrite_slide_texts(slides, "Trackly", "en", config(), &usage, options());
  }
};

// Turns a result into "id=text;" for each pair in order, so a whole table row compares as one
// string. An empty success prints "" and a failure prints its error.
std::string show(const Result<std::vector<TextPair>>& r) {
  if (!r) return "error: " + r.error();
  std::string out;
  for (const auto& p : *r) out += p.id + "=" + p.text + ";";
  return out;
}

// The limit after each line is the text's length in characters, not bytes: "Ça marche" is ten
// UTF-8 bytes yet gets "max 9 chars", the same as "Save time". Only ids in the accent set get
// "[has accent]" and the accent block. The code "de" becomes the language name German. The
// one-line reply only has to succeed.
TEST_F(SlideTextsTest, PromptWithAccentsAndLanguage) {
  ASSERT_TRUE(rewrite({{"a", "Save time"}, {"b", "\xc3\x87" "a marche"}}, "1. x", {"a"}, "de"));
  EXPECT_EQ(system_prompt(),
            "IMPORTANT: Write ALL headlines in German. Do NOT use English.\n\n"
            "Write 2 app screenshot headlines for: Trackly\n"
            "\nFor lines marked [has accent], wrap ONE key word or short phrase in **double "
            "asterisks** to highlight it.\n"
            "Choose the most impactful word that conveys the core meaning. Do NOT accent the entire "
            "line.\n"
            "For lines without [has accent], do NOT use ** markers.\n"
            "\nEXAMPLE \xe2\x80\x94 for a fitness app:\n"
            "1. Track your **workouts** easily\n"
            "2. Set daily fitness goals\n"
            "3. See your **progress** over time\n\n"
            "NOW write 2 different headlines for: Trackly\n"
            "Each headline must be 3-6 words, complete sentence or phrase.\n"
            "Character limits:\n"
            "1. [main value proposition] max 9 chars [has accent]\n"
            "2. [key feature highlight] max 9 chars\n"
            "\nReply ONLY numbered lines:");
  EXPECT_EQ(user_prompt(), "Rewrite all texts now. One per line, numbered.");
  // The request must carry temperature 0.8, and its usage row is filed under
  // "rewrite_screenshots".
  EXPECT_DOUBLE_EQ(ai.last_call().temperature.value_or(0), 0.8);
  EXPECT_EQ(usage.rows().back().operation, "rewrite_screenshots");
}

TEST_F(SlideTextsTest, PromptWithoutAccentsInEnglishAndLaterRoles) {
  std::vector<TextPair> texts;
  for (int i = 0; i < 12; ++i) texts.push_back({"t" + std::to_string(i), "Hi"});
  ASSERT_TRUE(rewrite(texts, "1. x"));
  const std::string prompt = system_prompt();
  EXPECT_TRUE(prompt.starts_with("Write 12 app screenshot headlines for: Trackly\n\nEXAMPLE"));
  EXPECT_EQ(prompt.find("[has accent]"), std::string::npos);
  EXPECT_NE(prompt.find("10. [emotional benefit] max 2 chars\n11. [feature highlight] max 2 chars\n"
                        "12. [feature highlight] max 2 chars\n\nReply"),
            std::string::npos);
  // "EN" is not English: it gets the instruction, with the code as the name.
  ASSERT_TRUE(rewrite(texts, "1. x", {}, "EN"));
  EXPECT_TRUE(system_prompt().starts_with("IMPORTANT: Write ALL headlines in EN. Do NOT use English.\n\n"));
}

// Numbered lines are taken in the order they appear and given to the texts in order, whatever
// number they carry: "2. Second" before "1. First" fills a, then b. Both "1)" and "1." count as
// markers, and a trailing CR is dropped. "Step 1. Go" and "1) Track it. Now" are both skipped.
// Surrounding quotes are stripped, an empty "\"\"" still fills its slot with "", and a bare ".
// Bare" is taken. Lines past the last text are dropped. A reply with no numbered line is an empty
// success.
TEST_F(SlideTextsTest, NumberedReplyReading) {
  const std::vector<TextPair> three{{"a", "x"}, {"b", "y"}, {"c", "z"}};
  struct Case {
    std::string reply;
    std::string expected;
  };
  const Case cases[] = {
      {"1) Go\r\n2) Run\r\n3) Win", "a=Go;b=Run;c=Win;"},
      {"Here you go:\n2. Second\n1. First", "a=Second;b=First;"},
      {"Step 1. Go\n1) Track it. Now\n1. Kept", "a=Kept;"},
      {"1. \"Quoted line\"\n2. \"\"\n. Bare", "a=Quoted line;b=;c=Bare;"},
      {"1. A one\n2. B two\n3. C three\n4. D four", "a=A one;b=B two;c=C three;"},
      {"no numbers at all", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(show(rewrite(three, c.reply)), c.expected) << c.reply;
  EXPECT_TRUE(logged(Level::Info, "Screenshot text rewrite complete"));

  // An empty text list returns an empty success without a model call, so the call count does not
  // move.
  const auto calls = ai.call_count();
  EXPECT_EQ(show(rewrite_screenshot_texts({}, "x", "en", config(), {}, &usage, options())), "");
  EXPECT_EQ(ai.call_count(), calls);
}

// A rejected reply's error names the word and how often it occurs. In these cases the counted word
// is the last word of each line, case and trailing punctuation aside: "save" opening two lines
// passes, while "now" ending two of three lines fails. "time" ending two of four lines passes,
// three of four fails. With only two lines there is no check.
TEST_F(SlideTextsTest, RepetitionGuard) {
  const std::vector<TextPair> four{{"a", "x"}, {"b", "y"}, {"c", "z"}, {"d", "w"}};
  struct Case {
    std::string reply;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"1. Save time\n2. Save money\n3. Feel great", ""},
      {"1. Start today\n2. Plan today\n3. Win today!", "'today' repeated 3 times"},
      {"1. Do it now\n2. Try it NOW.\n3. Feel great", "'now' repeated 2 times"},
      {"1. Save time\n2. Gain time\n3. Feel great\n4. Be happy", ""},
      {"1. Save time\n2. Gain time\n3. Kill time\n4. Be happy", "'time' repeated 3 times"},
      // An unnumbered chatter line counts for the guard.
      {"Sure, here you go\n1. Go\n2. Feel great", "'go' repeated 2 times"},
      {"1. Go\n2. Run", ""},  // fewer than 3 lines: no check
  };
  for (const auto& c : cases) {
    auto r = rewrite(four, c.reply);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.reply << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.reply;
      EXPECT_EQ(r.error(), "AI produced repetitive output (" + c.error + "). Try a larger model.");
    }
  }
  EXPECT_TRUE(logged(Level::Warn, "Detected repetitive AI output, rejecting"));
}

// Only el_1, el_2 and el_3 are text elements with a string id and non-empty content or text, so
// three headlines are asked for. el_4's empty content, the image, the numeric id, the string slide
// and the slide whose elements is not an array are all passed over and must come back untouched.
constexpr std::string_view kSlides = R"([
  {"id": "s1", "background": {"fill": "#000"}, "elements": [
    {"id": "el_1", "type": "text", "x": 5,
     "props": {"content": "Log your workouts", "styledRuns": [{"start": 0, "end": 3, "fontWeight": 400},
              {"start": 4, "end": 8, "fill": "#ff0000", "fontWeight": 700, "extra": 1}]}},
    {"id": "el_2", "type": "text", "props": {"content": "Plan meals", "styledRuns": [{"start": 0, "end": 4, "fontWeight": 400}]}},
    {"id": "el_3", "type": "text", "props": {"text": "Hello"}},
    {"id": "el_4", "type": "text", "props": {"content": "", "styledRuns": [{"start": 0, "end": 1, "fill": "#00f"}]}},
    {"id": "img", "type": "image", "props": {"content": "not a text"}},
    {"id": 7, "type": "text", "props": {"content": "numeric id"}}
  ]},
  "not a slide",
  {"elements": "none"}
])";

// The prompt limits follow each sent text's length: "Log your workouts" 17, "Plan meals" 10, and
// "Hello" 5, because el_3 has only "text" and is sent with that value. Only el_1 is marked for an
// accent, since only it has a run with a fill.
TEST_F(SlideTextsTest, RewriteWritesTextsAndAccentRunsBack) {
  const std::string out = rewrite_slides(
      kSlides, "1. Track your **workouts** easily\n2. Plan your **meals** fast\n3. Say hi");
  const std::string prompt = system_prompt();
  EXPECT_NE(prompt.find("1. [main value proposition] max 17 chars [has accent]\n"
                        "2. [key feature highlight] max 10 chars\n"
                        "3. [how it works] max 5 chars\n\nReply"),
            std::string::npos);

  const json slides = json::parse(out);
  const json& els = slides[0]["elements"];
  // Accent element: the first run with a fill gives fill and weight; other keys of it do not.
  EXPECT_EQ(els[0]["props"]["content"], "Track your workouts easily");
  // The run's offsets come from the reply's markers: "workouts" sits at 11..19 of the plain
  // headline, not at el_1's old 4..8.
  EXPECT_EQ(els[0]["props"]["styledRuns"],
            json::parse(R"([{"start":11,"end":19,"fill":"#ff0000","fontWeight":700}])"));
  // Keys outside props, such as x, stay in place.
  EXPECT_EQ(els[0]["x"], 5);
  // No accent (a run without fill is none): markers removed, runs emptied.
  EXPECT_EQ(els[1]["props"]["content"], "Plan your meals fast");
  EXPECT_EQ(els[1]["props"]["styledRuns"], json::array());
  // A text-only element gains content and runs and keeps its text.
  EXPECT_EQ(els[2]["props"], json::parse(R"({"text":"Hello","content":"Say hi","styledRuns":[]})"));
  // Not sent: kept as it was.
  EXPECT_EQ(els[3], json::parse(kSlides)[0]["elements"][3]);
  EXPECT_EQ(els[4]["props"]["content"], "not a text");
  EXPECT_EQ(els[5]["props"]["content"], "numeric id");
  EXPECT_EQ(slides[1], "not a slide");
  EXPECT_EQ(slides[0]["background"]["fill"], "#000");
}

// Every case must return its input string unchanged. Empty, non-array, unparsable or text-free
// input returns before any request is made. Only the last case reaches the model, which fails
// because fail_requests() holds for the whole loop, and only that case logs the warning.
TEST_F(SlideTextsTest, RewriteKeepsSlidesWhenItCannotHelp) {
  struct Case {
    const char* name;
    std::string slides;
    bool request;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"empty array", "[]", false},
      {"object", R"({"elements": []})", false},
      {"not JSON", "[{", false},
      {"no text element", R"([ {"elements": [{"id": "i", "type": "image"}]} ])", false},
      {"model fails", std::string(kSlides), true},
  };
  fail_requests();
  for (const auto& c : cases) {
    const auto before = ai.call_count();
    // This capture lives for one iteration, so the warning check sees only the current case's
    // events.
    logging::Capture local;
    EXPECT_EQ(lib::rewrite_slide_texts(c.slides, "Trackly", "en", config(), &usage, options()), c.slides)
        << c.name;
    EXPECT_EQ(ai.call_count() - before, c.request ? 1u : 0u) << c.name;
    EXPECT_EQ(local.contains(Level::Warn, "Failed to rewrite screenshot texts \xe2\x80\x94 keeping originals"),
              c.request)
        << c.name;
  }
  // The fixture-wide capture still holds that warning, and its error field carries the model's
  // refusal text.
  const auto events = capture.events();
  const auto warned = std::find_if(events.begin(), events.end(), [](const logging::Event& e) {
    return e.target == "ostrel" && e.level == Level::Warn;
  });
  ASSERT_NE(warned, events.end());
  EXPECT_EQ(warned->field("error"), kRefused);

  // A repetitive reply is a failure too.
  EXPECT_EQ(rewrite_slides(kSlides, "1. Go now\n2. Run now\n3. Win now"), kSlides);
}

// A quoted empty headline and a headline of markers alone both come out empty. An empty headline
// leaves its element exactly as it was, runs included, while the third element is still rewritten.
TEST_F(SlideTextsTest, EmptyHeadlineLeavesItsElement) {
  const std::string out = rewrite_slides(kSlides, "1. \"\"\n2. ****\n3. Say hi");
  const json slides = json::parse(out);
  const json original = json::parse(kSlides);
  EXPECT_EQ(slides[0]["elements"][0], original[0]["elements"][0]);
  EXPECT_EQ(slides[0]["elements"][1], original[0]["elements"][1]);
  EXPECT_EQ(slides[0]["elements"][2]["props"]["content"], "Say hi");
}

// With an empty context string, the keywords joined by ", " name the app. Once a context is given,
// the context is used and the keywords are not.
TEST_F(SlideTextsTest, KeywordsNameTheAppWhenTheContextIsEmpty) {
  ai.reply_content("1. x");
  const std::vector<std::string> keywords{"budget", "expenses"};
  lib::rewrite_slide_texts(kSlides, "", keywords, "en", config(), &usage, options());
  EXPECT_TRUE(system_prompt().starts_with("Write 3 app screenshot headlines for: budget, expenses\n"));
  lib::rewrite_slide_texts(kSlides, "Trackly", keywords, "en", config(), &usage, options());
  EXPECT_TRUE(system_prompt().starts_with("Write 3 app screenshot headlines for: Trackly\n"));
}

// Only elements with non-blank content are sent: a's "Log workouts" is, but b's spaces and c's
// text-only props are not. So one headline is asked for and the reply's second line goes unused.
// The app name and subtitle are joined by " — ", and the keywords are not used. The new run over
// "every" at 6..11 keeps the old run's fill. b and c come back unchanged, and c gains no content
// key.
TEST_F(SlideTextsTest, RegenerateTakesOnlyNonBlankContent) {
  const std::string slides = R"([{"elements": [
    {"id": "a", "type": "text", "props": {"content": "Log workouts", "styledRuns": [{"start": 0, "end": 3, "fill": "#4ade80"}]}},
    {"id": "b", "type": "text", "props": {"content": "   "}},
    {"id": "c", "type": "text", "props": {"text": "Hello"}}
  ]}])";
  ai.reply_content("1. Track **every** rep\n2. Never used");
  auto out = regenerate_slide_texts(slides, "Trackly", "Habit tracker", std::vector<std::string>{"x"},
                                    "en", config(), &usage, options());
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(system_prompt().starts_with(
      "Write 1 app screenshot headlines for: Trackly \xe2\x80\x94 Habit tracker\n"));
  const json result = json::parse(*out);
  EXPECT_EQ(result[0]["elements"][0]["props"],
            json::parse(R"({"content":"Track every rep","styledRuns":[{"start":6,"end":11,"fill":"#4ade80"}]})"));
  EXPECT_EQ(result[0]["elements"][1]["props"]["content"], "   ");
  EXPECT_EQ(result[0]["elements"][2]["props"], json::parse(R"({"text":"Hello"})"));

  // Without a subtitle the keywords name the app, and the app name is left out.
  const std::vector<std::string> keywords{"budget", "expenses"};
  ASSERT_TRUE(regenerate_slide_texts(slides, "Trackly", "", keywords, "en", config(), &usage, options()));
  EXPECT_TRUE(system_prompt().starts_with("Write 1 app screenshot headlines for: budget, expenses\n"));
}

// rewrite_slide_texts hands bad input back, but regenerate_slide_texts reports it: empty,
// unparsable and non-array input each fail with an "Invalid slides JSON: " error.
TEST_F(SlideTextsTest, RegenerateReportsFailures) {
  const std::vector<std::string> none;
  for (const std::string bad : {"", "[{", R"({"a":1})"}) {
    auto r = regenerate_slide_texts(bad, "A", "B", none, "en", config(), &usage, options());
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("Invalid slides JSON: ")) << r.error();
  }
  const auto calls = ai.call_count();
  // Input with nothing non-blank to send comes back byte for byte, "[ ]" keeping its blank, and
  // the model is never called.
  for (const std::string same : {"[]", "[ ]", R"([{"elements":[{"id":"b","type":"text","props":{"content":" "}}]}])"}) {
    auto r = regenerate_slide_texts(same, "A", "B", none, "en", config(), &usage, options());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, same);
  }
  EXPECT_EQ(ai.call_count(), calls);

  // With requests failing, the model's refusal text is the error itself.
  fail_requests();
  auto r = regenerate_slide_texts(kSlides, "A", "B", none, "en", config(), &usage, options());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kRefused);
}

// Pairs match elements by id. Of the two "a" pairs the later one wins, "zz" matches nothing, b has
// no pair and keeps "Keep", and c's empty props gain content. Each run moves to where its words
// stand in the new text, or is dropped; "Verfolge deine " is 15 units, so "Workouts" lands at
// 15..23. A run with no start or end, like {"fill":"#abc"}, is kept as it is. A moved run keeps
// all its keys, including the string fontWeight "900".
TEST(TranslatedTexts, ContentReplacedAndRunsMovedOntoTheirWords) {
  const std::string slides = R"([{"elements": [
    {"id": "a", "type": "text", "props": {"content": "Track your workouts easily",
      "styledRuns": [{"start": 0, "end": 5, "fill": "#f00"}, {"start": 11, "end": 20, "fill": "#0f0", "fontWeight": "900"},
                     {"fill": "#abc"}]}},
    {"id": "b", "type": "text", "props": {"content": "Keep"}},
    {"id": "c", "type": "text", "props": {}}
  ]}])";
  auto out = write_translated_texts(
      slides, std::vector<TextPair>{{"a", "wrong"}, {"a", "Verfolge deine Workouts ganz einfach"}, {"c", "Neu"}, {"zz", "?"}});
  ASSERT_TRUE(out) << out.error();
  const json result = json::parse(*out);
  // "Track" is gone and its run with it; "workouts " (its blank left out) is found as "Workouts".
  EXPECT_EQ(result[0]["elements"][0]["props"],
            json::parse(R"({"content":"Verfolge deine Workouts ganz einfach",
                            "styledRuns":[{"start":15,"end":23,"fill":"#0f0","fontWeight":"900"},{"fill":"#abc"}]})"));
  EXPECT_EQ(result[0]["elements"][1]["props"]["content"], "Keep");
  EXPECT_EQ(result[0]["elements"][2]["props"]["content"], "Neu");

  // Unparsable slides give an error rather than the input back.
  EXPECT_FALSE(write_translated_texts("nope", {}));
}

// Each case builds one text element whose single run covers the accent in the old text, then
// checks where the run lands after translation, if anywhere. Matching ignores case ("Pro" finds
// "pro" at 6..9, after "Heute ") and counts UTF-16 units (the emoji covers 0..2). When the
// accented word is absent, or appears only inside a longer word, the run is dropped rather than
// kept at its old offsets.
TEST(TranslatedTexts, AnAccentStaysOnlyOnItsOwnWords) {
  struct Case {
    std::string old_text;
    std::string accent;
    std::string translated;
    json runs;  // [start, end] of each kept run, in UTF-16 units
  };
  const std::vector<Case> cases = {
      // The accented word survives translation: the run follows it.
      {"Plan your day with AI", "AI", "AI\u3067\u4e00\u65e5\u3092\u8a08\u753b", json::parse("[[0, 2]]")},
      {"\U0001F525 Streaks that last", "\U0001F525", "\U0001F525 Serien, die halten", json::parse("[[0, 2]]")},
      {"Go Pro today", "Pro", "Heute pro werden", json::parse("[[6, 9]]")},
      // Not found: cut to the new length it would land mid-word (and in Bengali inside a cluster).
      {"Track your habits", "habits",
       "\u0986\u09aa\u09a8\u09be\u09b0 \u0985\u09ad\u09cd\u09af\u09be\u09b8 "
       "\u099f\u09cd\u09b0\u09cd\u09af\u09be\u0995 \u0995\u09b0\u09c1\u09a8",
       json::array()},
      {"Sleep better tonight", "better", "Dormez mieux ce soir", json::array()},
      // Only as a whole word: "in" inside "einloggen" is not the accented "in".
      {"Log in fast", "in", "Schnell einloggen", json::array()},
  };
  for (const auto& c : cases) {
    const std::string& old_text = c.old_text;
    const std::string& accent = c.accent;
    const std::string& translated = c.translated;
    // Offsets of the accent in UTF-16 units.
    const auto units = [](const std::string& s) { return support::text::count_utf16(s); };
    // find gives a byte offset, so the prefix before the accent is cut in bytes and then counted
    // in UTF-16 units. For "Go Pro today" this gives 3, and the emoji accent is two units long.
    const std::size_t start = units(old_text.substr(0, old_text.find(accent)));
    const json slide = {{{"elements",
                          {{{"id", "t"},
                            {"type", "text"},
                            {"props",
                             {{"content", old_text},
                              {"styledRuns", {{{"start", start}, {"end", start + units(accent)}, {"fill", "#f0f"}}}}}}}}}}};
    auto out = write_translated_texts(slide.dump(), std::vector<TextPair>{{"t", translated}});
    ASSERT_TRUE(out) << out.error();
    const json written = json::parse(*out);
    json got = json::array();
    // Only the start and end of each surviving run are compared.
    for (const auto& run : written[0]["elements"][0]["props"]["styledRuns"]) got.push_back(json::array({run["start"], run["end"]}));
    EXPECT_EQ(got, c.runs) << c.old_text << " -> " << c.translated;
  }
}

// The plain rule, offset by offset: a run's words (blanks at its ends left out) go to the first
// place of the new text where they stand as whole words, case aside, that no earlier run took.
json runs_by_plain_scan(const std::string& old_text, const json& runs, const std::string& new_text) {
  // Works on UTF-16 copies of both texts, with a root-locale word break iterator over the new one.
  // Each run is tried at every offset of the new text in turn: both ends must be word boundaries,
  // all units must match after case folding, and the span must not overlap one taken by an earlier
  // run. The first hit keeps a copy of the run with the new start and end. A run with no hit is
  // dropped.
  const icu::UnicodeString before = icu::UnicodeString::fromUTF8(old_text);
  const icu::UnicodeString after = icu::UnicodeString::fromUTF8(new_text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  words->setText(after);
  std::vector<std::pair<int32_t, int32_t>> taken;
  json kept = json::array();
  for (const json& run : runs) {
    const auto s = run["start"].get<std::int64_t>();
    const auto e = run["end"].get<std::int64_t>();
    // Negative, empty, reversed or past-the-end ranges, measured in old-text UTF-16 units, are
    // dropped, not clipped.
    if (s < 0 || s >= e || e > before.length()) continue;
    int32_t from = static_cast<int32_t>(s);
    int32_t to = static_cast<int32_t>(e);
    while (from < to && u_isUWhiteSpace(before[from])) ++from;
    while (to > from && u_isUWhiteSpace(before[to - 1])) --to;
    const int32_t n = to - from;
    if (n == 0) continue;
    for (int32_t at = 0; at + n <= after.length(); ++at) {
      if (!words->isBoundary(at) || !words->isBoundary(at + n)) continue;
      bool same = true;
      for (int32_t i = 0; i < n && same; ++i) {
        // Folding one UTF-16 unit at a time keeps both sides n units long: "über" matches "ÜBER"
        // and "habit" matches "HABIT".
        same = u_foldCase(after[at + i], U_FOLD_CASE_DEFAULT) == u_foldCase(before[from + i], U_FOLD_CASE_DEFAULT);
      }
      bool free = true;
      // Spans are half-open, so a span that ends where a taken one starts is still free.
      for (const auto& [ts, te] : taken) free = free && (at + n <= ts || te <= at);
      if (!same || !free) continue;
      taken.emplace_back(at, at + n);
      // Copying the whole run keeps fill and n, and only start and end are replaced.
      json moved = run;
      moved["start"] = at;
      moved["end"] = at + n;
      kept.push_back(moved);
      break;
    }
  }
  return kept;
}

// Many runs over long texts, of repeated words in several scripts and cases, single and spanning
// words, overlapping one another, some cut mid-word or out of range: each lands where the plain
// rule puts it.
TEST(TranslatedTexts, ManyRunsLandWhereThePlainRuleSaysOnLongTexts) {
  // These words make case variants, "ß", CJK, a surrogate-pair emoji, a Bengali cluster and "in"
  // inside "einloggen" recur many times.
  const std::vector<std::string> vocabulary = {"habit", "Habits", "HABIT", "daily", "in", "einloggen",
                                               "\u00fcber", "\u00dcBER", "Stra\u00dfe", "\u65e5\u672c",
                                               "\U0001F525", "\u0995\u09b0\u09c1\u09a8", "a", "A"};
  // A fixed seed and a 64-bit linear congruential step make the texts and runs the same on every
  // run; only bits from 33 up feed the modulo.
  std::uint64_t seed = 42;
  const auto next = [&](std::uint64_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((seed >> 33) % n);
  };
  // Joins count random words, separated by ", " when next(5) is 0 and by " " otherwise. units
  // tracks the UTF-16 offset, and gap.size() can stand for units because the gaps are ASCII. When
  // spans is given, it receives each word's [start, end).
  const auto sentence = [&](int count, std::vector<std::pair<std::size_t, std::size_t>>* spans) {
    std::string out;
    std::size_t units = 0;
    for (int i = 0; i < count; ++i) {
      if (i > 0) {
        const std::string gap = next(5) == 0 ? ", " : " ";
        out += gap;
        units += gap.size();
      }
      const std::string& w = vocabulary[next(vocabulary.size())];
      const std::size_t len = support::text::count_utf16(w);
      if (spans) spans->emplace_back(units, units + len);
      out += w;
      units += len;
    }
    return out;
  };
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  const std::string old_text = sentence(600, &spans);
  // The new text is a separate draw of 700 words, so old words recur in it at unrelated places,
  // often several times.
  const std::string new_text = sentence(700, nullptr);
  const auto old_units = static_cast<std::int64_t>(support::text::count_utf16(old_text));
  json runs = json::array();
  for (int i = 0; i < 800; ++i) {
    std::int64_t start = 0;
    std::int64_t end = 0;
    switch (next(4)) {
      case 0:  // whole words, with the blank before them
      case 1: {
        // A run covers one to three words in a row. When next(2) gives 0 and the run is not at the
        // first word, its start moves back one unit onto the preceding blank, which the trimming
        // must remove.
        const std::size_t first = next(spans.size());
        const std::size_t last = std::min(spans.size() - 1, first + next(3));
        start = static_cast<std::int64_t>(spans[first].first) - (first > 0 && next(2) == 0 ? 1 : 0);
        end = static_cast<std::int64_t>(spans[last].second);
        break;
      }
      case 2:  // anywhere, mid-word too
        start = static_cast<std::int64_t>(next(static_cast<std::uint64_t>(old_units)));
        // end is 1 to 8 units past start, so a run near the end of the text can pass it and be
        // dropped.
        end = start + 1 + static_cast<std::int64_t>(next(8));
        break;
      default:  // empty or reaching past the text
        start = static_cast<std::int64_t>(next(static_cast<std::uint64_t>(old_units)));
        // Either an empty run or one ending a unit past the text; both must be dropped.
        end = next(2) == 0 ? start : old_units + 1;
    }
    // "n" holds each run's index, so comparing by value also checks that kept runs stay in input
    // order with their other keys.
    runs.push_back({{"start", start}, {"end", end}, {"fill", "#f0f"}, {"n", i}});
  }
  const json slide = {
      {{"elements", {{{"id", "t"}, {"type", "text"}, {"props", {{"content", old_text}, {"styledRuns", runs}}}}}}}};
  auto out = write_translated_texts(slide.dump(), std::vector<TextPair>{{"t", new_text}});
  ASSERT_TRUE(out) << out.error();
  const json got = json::parse(*out)[0]["elements"][0]["props"]["styledRuns"];
  const json expected = runs_by_plain_scan(old_text, runs, new_text);
  // Rules out a draw where nearly every run is dropped and the comparison would prove little.
  EXPECT_GT(expected.size(), 100u);  // the case is one where many runs move
  EXPECT_EQ(got, expected);
}

TEST(TranslatedTexts, ContentPairsForTranslation) {
  // Walks every slide and returns (id, content) for text elements with non-blank content, in
  // document order and with the content as written, so " Hi " keeps its spaces. Blank content,
  // text-only props and non-text elements are skipped, and a non-array root is an error.
  auto pairs = collect_content_pairs(R"([{"elements": [
    {"id": "a", "type": "text", "props": {"content": " Hi "}},
    {"id": "b", "type": "text", "props": {"content": " "}},
    {"id": "c", "type": "text", "props": {"text": "Hello"}},
    {"id": "d", "type": "image", "props": {"content": "img"}}
  ]}, {"elements": [{"id": "e", "type": "text", "props": {"content": "Two"}}]}])");
  ASSERT_TRUE(pairs) << pairs.error();
  EXPECT_EQ(*pairs, (std::vector<TextPair>{{"a", " Hi "}, {"e", "Two"}}));
  EXPECT_FALSE(collect_content_pairs("{}"));

  // Slide JSON with a key given twice is read, the last value counting.
  const std::string doubled =
      R"([{"elements": [{"id": "a", "type": "text", "props": {"content": "Old", "content": "New"}}]}])";
  pairs = collect_content_pairs(doubled);
  ASSERT_TRUE(pairs) << pairs.error();
  EXPECT_EQ(*pairs, (std::vector<TextPair>{{"a", "New"}}));
  // Writing back leaves a single content key holding the new value.
  auto written = write_translated_texts(doubled, std::vector<TextPair>{{"a", "Neu"}});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(json::parse(*written)[0]["elements"][0]["props"], json::parse(R"({"content":"Neu"})"));
}

}  // namespace
}  // namespace ostrel::ai
