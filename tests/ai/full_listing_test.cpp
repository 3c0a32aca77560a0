/*
 * Checks generate_full_listing against a fake chat endpoint whose answers are scripted per kind of
 * request. A Google Play listing needs a single listing request whose subtitle becomes
 * short_description. An App Store listing sends the listing, keyword, promotional text and
 * release-note requests at the same time and merges the answers into one JSON object. The tests
 * also pin the per-field length cuts, token limits and usage operation names, how a failed field
 * or a failed listing is reported, and how the language code and keyword list shape each prompt.
 */
#include "ai/full_listing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "ai/listing_test_util.hpp"
#include "fakes/fake_ai.hpp"
#include "logging.hpp"

namespace ostrel::ai {
namespace {

using listing_testing::content_reply;
using listing_testing::Kind;
using listing_testing::kind_of;
using listing_testing::listing_json;
using listing_testing::QuietOptions;
using listing_testing::status_reply;

// Builds multi-byte titles for the case that counts characters: each "ä" is two bytes in UTF-8.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Scripted answers per kind of request; a kind left out answers 500.
class FullListingTest : public ::testing::Test {
 protected:
  // Installs the default responder, which looks up the scripted answer for the call's kind. The
  // lock guards that lookup because App Store requests are answered at the same time.
  void SetUp() override {
    ai.respond([this](const fakes::ChatCall& call) {
      std::lock_guard lock(mu);
      auto it = answers.find(kind_of(call));
      return it == answers.end() ? status_reply(500) : it->second;
    });
  }
  void answer(Kind kind, std::string content) { answers[kind] = content_reply(std::move(content)); }
  void answer_listing(std::string title, std::string subtitle, std::string description) {
    answer(Kind::Listing, listing_json(std::move(title), std::move(subtitle), std::move(description)));
  }
  // Only store, language, keywords and app info vary between tests. The second argument is always
  // empty, and usage and options are the fixture's.
  Result<support::json::Value> run(std::string_view store, std::string_view language = "en",
                                   std::vector<std::string> keywords = {"meal planner"},
                                   std::string_view app_info = "Plans meals") {
    return generate_full_listing(app_info, "", keywords, store, language, ai.config(), &usage,
                                 quiet.get());
  }
  // Picks out the recorded calls of one kind, so a test can read the latest request of that kind
  // after several runs.
  std::vector<fakes::ChatCall> calls_of(Kind kind) {
    std::vector<fakes::ChatCall> out;
    for (auto& c : ai.calls()) {
      if (kind_of(c) == kind) out.push_back(c);
    }
    return out;
  }
  // The expected key lists are written alphabetically, the order in which the result object yields
  // its keys.
  static std::vector<std::string> keys(const support::json::Value& v) {
    std::vector<std::string> out;
    for (const auto& [k, _] : v.items()) out.push_back(k);
    return out;
  }

  std::mutex mu;
  std::map<Kind, fakes::Reply> answers;
  fakes::FakeAi ai;
  fakes::RecordingUsage usage;
  QuietOptions quiet;
};

// Google Play gets no keywords, promotional text or release notes: the listing's subtitle becomes
// short_description.
TEST_F(FullListingTest, GooglePlayMakesOneRequest) {
  answer_listing("Meal Planner", "Plan your week of meals", "Plan meals.");
  auto r = run("google_play");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(ai.call_count(), 1u);
  EXPECT_EQ(keys(*r), (std::vector<std::string>{"app_name", "description", "short_description"}));
  EXPECT_EQ((*r)["short_description"], "Plan your week of meals");
  // The listing request carries Google Play's subtitle rule.
  EXPECT_NE(ai.last_call().system_prompt().find("MAXIMUM 80 characters. Google Play short"),
            std::string::npos);
}

// If the four requests did not overlap, each would wait out its second alone and most would stay
// below 4.
TEST_F(FullListingTest, AppStoreMakesFourRequestsAtOnce) {
  // Every request is held until all four are in flight (or a second has passed).
  std::mutex gate_mu;
  std::condition_variable gate;
  int in_flight = 0;
  int most = 0;
  ai.respond([&](const fakes::ChatCall& call) {
    std::unique_lock lock(gate_mu);
    // most records the peak number of overlapping requests. notify_all wakes the waiting requests
    // so they re-check once the fourth arrives.
    most = std::max(most, ++in_flight);
    gate.notify_all();
    gate.wait_for(lock, std::chrono::seconds(1), [&] { return most >= 4; });
    --in_flight;
    switch (kind_of(call)) {
      case Kind::Listing: return content_reply(listing_json("Meal Planner", "Weekly meals", "Plan."));
      case Kind::Keywords: return content_reply("meals,recipes");
      case Kind::Promo: return content_reply("\"Plan a week of meals.\"");
      case Kind::WhatsNew: return content_reply("- Faster **sync**");
      default: return status_reply(500);
    }
  });
  auto r = run("app_store");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(most, 4);
  EXPECT_EQ(keys(*r), (std::vector<std::string>{"app_name", "description", "keywords",
                                                "promotional_text", "subtitle", "whats_new"}));
  EXPECT_EQ((*r)["app_name"], "Meal Planner");
  EXPECT_EQ((*r)["keywords"], "meals,recipes");
  // The quotes around the promotional reply and the ** markers in the release notes are removed by
  // the generator.
  EXPECT_EQ((*r)["promotional_text"], "Plan a week of meals.");
  EXPECT_EQ((*r)["whats_new"], "- Faster sync");

  std::vector<std::string> operations;
  for (const auto& row : usage.rows()) operations.push_back(row.operation);
  // Sorted because concurrent requests finish, and record usage, in no fixed order.
  std::sort(operations.begin(), operations.end());
  EXPECT_EQ(operations, (std::vector<std::string>{"keywords", "listing", "promotional_text",
                                                  "whats_new"}));
  // One entry per kind: each kind is requested once in this run.
  std::map<Kind, std::uint64_t> max_tokens;
  for (const auto& c : ai.calls()) max_tokens[kind_of(c)] = c.max_tokens.value_or(0);
  EXPECT_EQ(max_tokens[Kind::Listing], 8000u);
  EXPECT_EQ(max_tokens[Kind::Keywords], 1000u);
  EXPECT_EQ(max_tokens[Kind::Promo], 1000u);
  EXPECT_EQ(max_tokens[Kind::WhatsNew], 4000u);
}

TEST_F(FullListingTest, CutsToStoreLimitsAtCommaOrBlank) {
  std::string keywords;  // 12 words of 9 characters and their commas: 119 characters
  for (int i = 0; i < 12; ++i) keywords += (i ? "," : "") + std::string("keyword") + char('a' + i) + char('a' + i);
  ASSERT_EQ(keywords.size(), 119u);
  const std::string promo(200, 'p');
  answer_listing("Plan your meals with one app", "Meal plans and recipes for the whole family",
                 "Plan meals.");
  answer(Kind::Keywords, keywords);
  answer(Kind::Promo, promo);
  answer(Kind::WhatsNew, std::string(600, 'w'));
  auto r = run("app_store");
  ASSERT_TRUE(r) << r.error();
  // First 100 characters, then before the last comma among them: ten whole keywords.
  EXPECT_EQ((*r)["keywords"], keywords.substr(0, 99));
  EXPECT_EQ((*r)["promotional_text"], promo.substr(0, 170));  // no blank to go back to
  EXPECT_EQ((*r)["subtitle"], "Meal plans and recipes for");   // 30 chars, then the last blank
  EXPECT_EQ((*r)["whats_new"], std::string(600, 'w'));          // never cut

  struct Case {
    std::string title;
    std::string app_name;
  };
  const Case titles[] = {
      {"Plan your meals with one app", "Plan your meals with one app"},  // within the limit
      {"Plan healthy meals with recipes", "Plan healthy meals with"},  // 31 characters
      {std::string(30, 'a'), std::string(30, 'a')},
      {std::string(40, 'a'), std::string(30, 'a')},
      {repeat("ä", 29) + " x", repeat("ä", 29)},  // characters, not bytes
  };
  for (const auto& c : titles) {
    SCOPED_TRACE(c.title);
    answer_listing(c.title, "Meal plans", "Plan meals.");
    auto t = run("google_play");
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ((*t)["app_name"], c.app_name);
  }

  // The first 80 characters end on the blank after "more", so cutting back to the last blank keeps
  // 79 characters and drops " recipes".
  answer_listing("Meals", std::string(70, 'x') + " and more recipes", "Plan meals.");
  auto gp = run("google_play");
  ASSERT_TRUE(gp) << gp.error();
  EXPECT_EQ((*gp)["short_description"], std::string(70, 'x') + " and more");
}

// A failed keyword request only leaves keywords empty. A listing that cannot be parsed fails the
// whole run, but only after the other requests have ended.
TEST_F(FullListingTest, FailedFieldIsEmptyAndFailedListingWaitsForTheFields) {
  answer_listing("Meal Planner", "Weekly meals", "Plan.");
  answer(Kind::Promo, "Plan better.");
  answer(Kind::WhatsNew, "Bug fixes.");
  auto r = run("app_store");  // the keyword request answers 500 throughout
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["keywords"], "");
  EXPECT_EQ((*r)["promotional_text"], "Plan better.");

  ai.reset_replies();
  answers.clear();
  // Reinstalls the map-based responder after the reset and the cleared answers.
  SetUp();
  // Only the listing reply is unusable. The run still fails with a listing parse error even though
  // the three small requests succeed.
  answer(Kind::Listing, "not a listing");
  answer(Kind::Keywords, "a,b");
  answer(Kind::Promo, "Plan better.");
  answer(Kind::WhatsNew, "Bug fixes.");
  const auto before = ai.call_count();
  auto failed = run("app_store");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Failed to parse listing JSON: ")) << failed.error();
  EXPECT_EQ(ai.call_count() - before, 4u);  // every small request had ended
}

// "en" adds no language lines. Another code adds "Write in <language> only." to the system prompt
// and an IMPORTANT line to the user prompt. That line sits after the instructions for keywords but
// opens the release-notes prompt.
TEST_F(FullListingTest, LanguageInstructionAndKeywordFallback) {
  answer_listing("Meal Planner", "Weekly meals", "Plan.");
  answer(Kind::Keywords, "a");
  answer(Kind::Promo, "b");
  answer(Kind::WhatsNew, "c");

  ASSERT_TRUE(run("app_store", "en"));
  for (Kind k : {Kind::Keywords, Kind::Promo, Kind::WhatsNew}) {
    auto c = calls_of(k).back();
    // English system prompts end right after the formatting rule, with its trailing blank.
    EXPECT_TRUE(c.system_prompt().ends_with("bullet lists with - or • are OK. "));
    EXPECT_EQ(c.user_prompt().find("IMPORTANT"), std::string::npos);
  }

  ASSERT_TRUE(run("app_store", "de"));
  auto keywords_call = calls_of(Kind::Keywords).back();
  EXPECT_TRUE(keywords_call.system_prompt().ends_with("are OK. Write in German only."));
  EXPECT_NE(keywords_call.user_prompt().find(
                "phrases.\nIMPORTANT: Write EVERYTHING in German. Do NOT write in English.\nApp "
                "info: Plans meals\nTarget keywords to include: meal planner\n"),
            std::string::npos);
  EXPECT_TRUE(calls_of(Kind::WhatsNew).back().user_prompt().starts_with(
      "IMPORTANT: Write EVERYTHING in German. Do NOT write in English.\nWrite App Store release "
      "notes (\"What's New\" section)."));

  // Only the exact code "en" counts as English; an unknown code names itself.
  ASSERT_TRUE(run("app_store", "EN"));
  EXPECT_TRUE(calls_of(Kind::Promo).back().user_prompt().find(
                  "IMPORTANT: Write EVERYTHING in EN.") != std::string::npos);

  // No keywords: the app information is the one keyword, everywhere.
  ASSERT_TRUE(run("app_store", "en", {}, "Habit tracker"));
  EXPECT_NE(calls_of(Kind::Listing).back().system_prompt().find("keyword (\"Habit tracker\") here."),
            std::string::npos);
  EXPECT_NE(calls_of(Kind::Promo).back().user_prompt().find("Target keywords: Habit tracker\n"),
            std::string::npos);

  // Neither: empty keyword lines and "app" as the primary keyword.
  ASSERT_TRUE(run("app_store", "en", {}, ""));
  EXPECT_NE(calls_of(Kind::Listing).back().system_prompt().find("keyword (\"app\") here."),
            std::string::npos);
  EXPECT_NE(calls_of(Kind::Keywords).back().user_prompt().find("App info: \nTarget keywords to include: \n"),
            std::string::npos);
}

}  // namespace
}  // namespace ostrel::ai
