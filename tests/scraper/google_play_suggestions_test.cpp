#include "scraper/google_play_suggestions.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/fake_google_play.hpp"
#include "gp_http/test_util.hpp"
#include "logging.hpp"
#include "support/http.hpp"

namespace ostrel::scraper {
namespace {

using fakes::FakeGooglePlay;
using fakes::Reply;
using gp_http::testing::PlayAt;
using gp_http::testing::real_fixture;
using gp_http::testing::status_reply;
using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

constexpr std::string_view kBodyTemplate =
    "f.req=%5B%5B%5B%22IJ4APc%22%2C%22%5B%5Bnull%2C%5B%5C%22{}%5C%22%5D%2C%5B10%5D%2C%5B2%5D%2C4%5D%5D%22%5D%5D%5D";

TEST(GooglePlaySuggestionsBody, PlainTextsGiveTheWebClientsBytes) {
  for (std::string term : {"pand", "photo editor", "m\xc3\xbcnchen", "a-b.c_d~"}) {
    EXPECT_EQ(build_google_play_suggestions_body(term),
              fmt::format(fmt::runtime(kBodyTemplate), support::http::percent_encode(term)));
  }
  // A quote or backslash stays inside the JSON string instead of breaking the arguments.
  EXPECT_EQ(build_google_play_suggestions_body("a\"b"),
            fmt::format(fmt::runtime(kBodyTemplate), "a%5C%5C%5C%22b"));
}

TEST(GooglePlaySuggestionsParse, RealReplyAndShapes) {
  EXPECT_EQ(parse_google_play_suggestions(real_fixture("suggest_pand.txt")),
            (Strings{"pandora", "panda express app", "panda", "panda vpn", "panda games"}));

  // Without the guard the reply is read all the same.
  std::string reply = FakeGooglePlay::suggestions_reply({"one", "two"});
  ASSERT_TRUE(reply.starts_with(")]}'"));
  EXPECT_EQ(parse_google_play_suggestions(reply.substr(4)), (Strings{"one", "two"}));

  // At most 10; entries that are empty or hold no text at [0] are skipped and not counted.
  Strings fifteen;
  for (int i = 1; i <= 15; ++i) fifteen.push_back("s" + std::to_string(i));
  EXPECT_EQ(parse_google_play_suggestions(FakeGooglePlay::suggestions_reply(fifteen)),
            (Strings{"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10"}));
  EXPECT_EQ(parse_google_play_suggestions(
                R"()]}'
[["wrb.fr","IJ4APc","[[[[],[5],[\"a\"],[null,\"b\"],[\"c\",1]]]]"]])"),
            (Strings{"a", "c"}));

  for (std::string bad : {"", ")]}'", "<html>", ")]}'\n[]", ")]}'\n[[\"wrb.fr\",\"IJ4APc\",null]]",
                          ")]}'\n[[\"wrb.fr\",\"IJ4APc\",\"not json\"]]", ")]}'\n[[\"wrb.fr\",\"IJ4APc\",\"[[]]\"]]",
                          ")]}'\n12\n[[\"wrb.fr\",\"IJ4APc\",\"[[[[\\\"a\\\"]]]]\"]]"}) {
    EXPECT_TRUE(parse_google_play_suggestions(bad).empty()) << bad;
  }
}

class GooglePlaySuggestions : public ::testing::Test {
 protected:
  FakeGooglePlay fake;
  PlayAt play{fake.base_url()};
  support::RecordingSleeper sleeper;
};

TEST_F(GooglePlaySuggestions, SendsTheRpcAndReadsTheReply) {
  fake.set_suggestions("pand", {"pandora", "panda"});
  auto list = fetch_google_play_suggestions("pand", "ja");
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_EQ(*list, (Strings{"pandora", "panda"}));
  auto req = fake.server().requests().at(0);
  EXPECT_EQ(req.target, "/_/PlayStoreUi/data/batchexecute?rpcids=IJ4APc&hl=ja&gl=jp");
  EXPECT_EQ(req.header("content-type"), "application/x-www-form-urlencoded;charset=UTF-8");
  EXPECT_EQ(req.header("user-agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");
  EXPECT_EQ(req.header("cookie"), std::nullopt);
}

TEST_F(GooglePlaySuggestions, StatusErrorsGiveAnEmptyList) {
  Reply oops = status_reply(500);
  oops.body = "oops";
  fake.queue_suggestion_replies({status_reply(429), oops});
  for (int i = 0; i < 2; ++i) {
    auto list = fetch_google_play_suggestions("pand", "en");
    ASSERT_TRUE(list.has_value());
    EXPECT_TRUE(list->empty());
  }
}

TEST(GooglePlaySuggestionsOffline, RefusedConnectionIsAnError) {
  PlayAt play("http://127.0.0.1:" + std::to_string(fakes::closed_port()));
  auto list = fetch_google_play_suggestions("pand", "en");
  ASSERT_FALSE(list.has_value());
  EXPECT_TRUE(list.error().starts_with("Google Play suggestions request failed: ")) << list.error();
}

TEST_F(GooglePlaySuggestions, VolumeAsksPrefixesInOrderAndWaitsAfterEach) {
  struct Case {
    std::string keyword;
    Strings terms;
  };
  const Case cases[] = {
      {"Photo Editor", {"ph", "pho", "phot", "photo editor"}},
      {"x", {"x"}},
      {"abc", {"ab", "abc"}},
      {"ABCD", {"ab", "abc", "abcd"}},
      {"\xc3\x9c" "ber", {"\xc3\xbc" "b", "\xc3\xbc" "be", "\xc3\xbc" "ber"}},  // counted in characters
  };
  for (const Case& c : cases) {
    FakeGooglePlay local;
    PlayAt at(local.base_url());
    support::RecordingSleeper waits;
    EXPECT_EQ(estimate_google_play_volume(c.keyword, "en", waits), 5.0) << c.keyword;
    EXPECT_EQ(local.suggestion_terms(), c.terms) << c.keyword;
    EXPECT_EQ(waits.waits(), std::vector<milliseconds>(c.terms.size(), milliseconds(200)));
  }
}

TEST_F(GooglePlaySuggestions, VolumeScores) {
  // Shortest prefix from one list, best position from another.
  fake.set_suggestions("ph", {"phone", "photos", "photo editor"});
  fake.set_suggestions("photo editor", {"photo editor", "photo editor pro"});
  EXPECT_EQ(estimate_google_play_volume("Photo Editor", "en", sleeper), 100.0);

  // Only the whole keyword of 8 characters, at position 6.
  fake.set_suggestions("notebook", {"a1", "a2", "a3", "a4", "a5", "NoteBook Pro"});
  EXPECT_EQ(estimate_google_play_volume("notebook", "en", sleeper), 25.0);

  // "photo" is contained in the keyword; found at prefix length 3 position 2.
  fake.set_suggestions("pho", {"phone", "photo"});
  fake.set_suggestions("photo editor", {});
  fake.set_suggestions("ph", {});
  EXPECT_EQ(estimate_google_play_volume("photo editor", "en", sleeper), 40.0 + 42.0);

  // Every request failing scores like a keyword never suggested.
  fake.queue_suggestion_replies(
      {status_reply(429), status_reply(429), status_reply(429), status_reply(429)});
  logging::Capture capture;
  EXPECT_EQ(estimate_google_play_volume("notebook", "en", sleeper), 5.0);
  bool logged = false;
  for (const auto& e : capture.events()) {
    if (e.message != "GP volume estimate") continue;
    logged = e.field("in_suggest") == "false" && e.field("keyword") == "notebook";
    for (const auto& f : e.fields) {
      EXPECT_NE(f.name, "best_position");
      EXPECT_NE(f.name, "min_prefix_len");
    }
  }
  EXPECT_TRUE(logged);
}

TEST(GooglePlayVolumeTable, PrefixAndPositionParts) {
  // Found at the whole keyword of length L (its shorter prefixes suggest nothing), position P.
  struct Case {
    std::string keyword;
    std::size_t position;
    double score;
  };
  const Case cases[] = {
      {"a", 1, 100}, {"ab", 2, 92},   {"abc", 3, 75},   {"abcd", 4, 58},    {"abcde", 5, 42},
      {"abcdef", 6, 35}, {"abcdef", 7, 35}, {"abcdefg", 8, 20}, {"abcdefghij", 9, 20},
      {"abcdefgh", 10, 20}, {"abcdefghi", 1, 60},
      // An empty keyword asks once, with the empty prefix (length 0, part 10), and matches
      // whatever comes first.
      {"", 1, 60},
  };
  for (const Case& c : cases) {
    FakeGooglePlay fake;
    PlayAt at(fake.base_url());
    Strings list;
    for (std::size_t i = 1; i < c.position; ++i) list.push_back("zz" + std::to_string(i));
    list.push_back(c.keyword);
    fake.set_suggestions(c.keyword, list);
    support::RecordingSleeper waits;
    EXPECT_EQ(estimate_google_play_volume(c.keyword, "en", waits), c.score) << c.keyword;
  }
}

TEST_F(GooglePlaySuggestions, VolumeMatchRuleAndLogFields) {
  // 'weather radar': nothing for 'we'; 'weather' (the keyword starts with it) third for 'wea';
  // first for the whole keyword. Shortest prefix 3 (40) plus best position 1 (50).
  fake.set_suggestions("wea", {"wear os", "weasel", "Weather"});
  fake.set_suggestions("weat", {"weatherproof"});  // neither contains the other
  fake.set_suggestions("weather radar", {"Weather Radar Live"});
  logging::Capture capture;
  EXPECT_EQ(estimate_google_play_volume("Weather Radar", "en", sleeper), 90.0);
  bool logged = false;
  for (const auto& e : capture.events()) {
    if (e.message != "GP volume estimate") continue;
    logged = true;
    EXPECT_EQ(e.level, logging::Level::Debug);
    EXPECT_EQ(e.field("keyword"), "Weather Radar");
    EXPECT_EQ(e.field("in_suggest"), "true");
    EXPECT_EQ(e.field("best_position"), "1");
    EXPECT_EQ(e.field("min_prefix_len"), "3");
  }
  EXPECT_TRUE(logged);

  // An empty suggestion is contained in every keyword, so it matches where it stands.
  fake.set_suggestions("no", {"nothing", "", "notebook"});
  EXPECT_EQ(estimate_google_play_volume("notebook", "en", sleeper), 50.0 + 42.0);
}

}  // namespace
}  // namespace ostrel::scraper
