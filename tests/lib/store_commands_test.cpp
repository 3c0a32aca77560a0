// Suggestions, publishing, competitor details and feedback through the dispatcher, against the
// loopback stores and back end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/fake_app_store.hpp"
#include "fakes/fake_google_play.hpp"
#include "fakes/http_server.hpp"
#include "lib/command_driver.hpp"
#include "support/endpoints.hpp"

namespace ostrel::lib {
namespace {

using support::json::Value;
using testing::arg_error;
using testing::CommandDriver;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Fixture that starts a fake App Store, a fake Google Play and a feedback server, and points the
// process-wide endpoints at them for the length of one test; the destructor puts back the
// endpoints saved at construction, so later tests see the original values.
class StoreCommands : public ::testing::Test {
 protected:
  // saved_ is filled in the initializer list, before the body calls point_at, so it holds the
  // endpoints as they were before this fixture touched them; the fakes are already constructed
  // when the body runs, so their base URLs are valid.
  StoreCommands() : saved_(support::endpoints()) { point_at(app_store_.base_url(), play_.base_url()); }
  ~StoreCommands() override { support::set_endpoints(saved_); }

  // Starts from saved_ rather than from the current endpoints, so each call swaps both store URLs
  // while every other field keeps its pre-test value. The hints endpoint shares the App Store URL,
  // and feedback always goes to feedback_ with the fixed token that the feedback test expects in
  // its bearer header.
  void point_at(const std::string& itunes, const std::string& play) {
    support::Endpoints e = saved_;
    e.itunes = itunes;
    e.itunes_hints = itunes;
    e.play = play;
    e.feedback = feedback_.base_url();
    e.feedback_token = "test-token";
    support::set_endpoints(e);
  }
  // Turns a JSON array answer into strings, so that both order and exact letter case can be
  // compared.
  static std::vector<std::string> texts(const Value& v) { return v.get<std::vector<std::string>>(); }

  support::Endpoints saved_;
  fakes::FakeAppStore app_store_;
  fakes::FakeGooglePlay play_;
  fakes::HttpServer feedback_;
  CommandDriver d_;
};

TEST_F(StoreCommands, SuggestionsPerStoreAndMerged) {
  app_store_.set_hints("hab", {"habit tracker", "Habit Coach", "habitica"});
  play_.set_suggestions("hab", {"HABIT TRACKER", "habit app"});
  auto ask = [&](std::string_view term, std::string_view store) {
    return d_.ok("cmd_get_suggestions", R"({"term":")" + std::string(term) + R"(","store":")" + std::string(store) +
                                            R"(","language":"en"})");
  };
  // A one-letter term answers an empty list, and the next check shows that the fake Google Play
  // recorded no suggestion term for it.
  EXPECT_TRUE(texts(ask("h", "")).empty());
  EXPECT_TRUE(play_.suggestion_terms().empty());
  EXPECT_THAT(texts(ask("hab", "google_play")), ElementsAre("HABIT TRACKER", "habit app"));
  EXPECT_THAT(texts(ask("hab", "app_store")), ElementsAre("habit tracker", "Habit Coach", "habitica"));
  // Both stores: the App Store first, a case-only duplicate kept as the App Store wrote it.
  EXPECT_THAT(texts(ask("hab", "App Store")), ElementsAre("habit tracker", "Habit Coach", "habitica", "habit app"));

  std::vector<std::string> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back("term " + std::to_string(i));
  app_store_.set_hints("ter", twelve);
  // Twelve hints go in and only ten come back, so the answer is capped at ten entries.
  EXPECT_EQ(texts(ask("ter", "app_store")).size(), 10u);

  // Google Play unreachable: alone it fails, merged it contributes nothing.
  point_at(app_store_.base_url(), "http://127.0.0.1:1");
  // With an empty store value the merged answer is just the three App Store hints, and the failed
  // Google Play request raises no error.
  EXPECT_THAT(texts(ask("hab", "")), ElementsAre("habit tracker", "Habit Coach", "habitica"));
  EXPECT_FALSE(d_.error("cmd_get_suggestions", R"({"term":"hab","store":"google_play","language":"en"})").empty());
  // A store given as a number is refused while the arguments are decoded, with the type message
  // arg_error builds for that field.
  EXPECT_EQ(d_.error("cmd_get_suggestions", R"({"term":"hab","store":5})"),
            arg_error("cmd_get_suggestions", "store", "invalid type: integer `5`, expected a string"));
}

// Builds one listing object with the text fields a publisher reads; `extra` goes in before the
// closing brace, so listing("play", R"("screenshots":null)") ends in
// ,"short_description":"S","screenshots":null}.
std::string listing(std::string_view store, std::string_view extra = "") {
  std::string l = R"({"store":")" + std::string(store) +
                  R"(","language":"en","app_id":"com.example","app_name":"A","description":"D","subtitle":"",)"
                  R"("keywords":"","promotional_text":"","whats_new":"","short_description":"S")";
  if (!extra.empty()) l += "," + std::string(extra);
  return l + "}";
}

TEST_F(StoreCommands, PublishChecksTheListAndPicksThePublisherByTheFirstListing) {
  const std::string cmd = "cmd_publish_to_store";
  EXPECT_EQ(d_.error(cmd, R"({"listings":[]})"), "No listings to publish");
  // Store names must be exactly "play" or "apple": neither "app_store" nor "Apple" is accepted,
  // and with two listings the error names the first one's store.
  EXPECT_EQ(d_.error(cmd, R"({"listings":[)" + listing("app_store") + "]}"),
            "Unknown store: app_store. Use 'play' or 'apple'.");
  EXPECT_EQ(d_.error(cmd, R"({"listings":[)" + listing("Apple") + "," + listing("play") + "]}"),
            "Unknown store: Apple. Use 'play' or 'apple'.");
  // Each input fails while the listings argument is decoded: an object in place of an array, a
  // null screenshots field, and a listing without short_description.
  for (const std::string& bad :
       {std::string(R"({"listings":{}})"), R"({"listings":[)" + listing("play", R"("screenshots":null)") + "]}",
        std::string(R"({"listings":[{"store":"play","language":"en","app_id":"x","app_name":"A","description":"D",)"
                    R"("subtitle":"","keywords":"","promotional_text":"","whats_new":""}]})")}) {
    EXPECT_THAT(d_.error(cmd, bad), StartsWith("invalid args `listings` for command `cmd_publish_to_store`: ")) << bad;
  }
  // A "play" list with an "apple" listing second goes whole to the Google Play publisher, which
  // refuses to publish to two stores in one run before any request.
  const auto mixed = d_.error(cmd, R"({"listings":[)" + listing("play") + "," + listing("apple") + "]}");
  // Listings are counted from one in the message, so the second listing is the one named.
  EXPECT_THAT(mixed, StartsWith("Listing 2 "));
  EXPECT_THAT(mixed, ::testing::HasSubstr("a run publishes one app in one store"));
}

TEST_F(StoreCommands, CompetitorDetailByIdAndByName) {
  fakes::FakePlayApp habit{"g.habit", "Habit Tracker Pro"};
  play_.add_app(habit);
  play_.set_search("habit tracker PRO", {habit});
  app_store_.add_app(fakes::FakeStoreApp{"Habit AS", 101});
  app_store_.set_search("habit", {fakes::FakeStoreApp{"Habit ASX", 102}});
  auto detail = [&](std::string_view app_id, std::string_view name, std::string_view store) {
    return R"({"scanId":1,"appId":")" + std::string(app_id) + R"(","name":")" + std::string(name) +
           R"(","store":")" + std::string(store) + R"(","language":""})";
  };
  // With the display store name an appId is looked up directly, for either store, and the detail
  // comes back as a non-empty string.
  EXPECT_FALSE(d_.ok("cmd_fetch_competitor_detail", detail("g.habit", "x", "Google Play")).get<std::string>().empty());
  EXPECT_FALSE(d_.ok("cmd_fetch_competitor_detail", detail("101", "x", "App Store")).get<std::string>().empty());
  // Found by name, in another letter case.
  EXPECT_FALSE(
      d_.ok("cmd_fetch_competitor_detail", detail("Habit Tracker Pro", "habit tracker PRO", "Google Play"))
          .get<std::string>()
          .empty());
  // "google_play" is not the display name: the App Store way, by name.
  EXPECT_EQ(d_.error("cmd_fetch_competitor_detail", detail("g.habit", "Habit", "google_play")),
            "App 'Habit' not found in search results");
  // An App Store id that the fake does not know ends in a fetch failure, not in the not-found
  // message used for searches by name.
  EXPECT_THAT(d_.error("cmd_fetch_competitor_detail", detail("999", "x", "App Store")),
              StartsWith("Failed to fetch AS detail: "));
  // scanId must fit an unsigned 64-bit integer, so -1 is refused during decoding.
  EXPECT_EQ(d_.error("cmd_fetch_competitor_detail", R"({"scanId":-1})"),
            arg_error("cmd_fetch_competitor_detail", "scanId", "invalid value: integer `-1`, expected u64"));
}

// A listing written straight to the database with no project link makes the keyword-gap command
// fail before any store is asked.
TEST_F(StoreCommands, KeywordGapsNeedALinkedProject) {
  StoreListing l;
  l.store = "app_store";
  l.language = "en";
  l.screenshots_json = "[]";
  auto stored = d_.db().create_listing(l);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(d_.error("cmd_get_keyword_gaps", R"({"listingId":)" + std::to_string(stored->id) + "}"),
            "Listing has no linked project.");
}

TEST_F(StoreCommands, FeedbackGoesToTheConfiguredBackEndOnly) {
  std::vector<fakes::RecordedRequest> seen;
  bool success = true;
  // The handler keeps every request it gets and answers success or failure from the current value
  // of `success`, so one route serves both checks.
  feedback_.on("POST", "/functions/v1/submit-feedback", [&](const fakes::RecordedRequest& r) {
    seen.push_back(r);
    fakes::Reply reply;
    reply.body = success ? R"({"success":true})" : R"({"success":false})";
    return reply;
  });
  EXPECT_TRUE(d_.ok("cmd_submit_feedback", R"({"feedbackType":"bug","message":"a \"q\" \\ b\nc"})").is_null());
  ASSERT_EQ(seen.size(), 1u);
  // The quote, backslash and newline in the message reach the body escaped once more, the keys
  // come out in alphabetical order, and the app version and OS details are added by the command.
  EXPECT_EQ(seen[0].body,
            R"({"app_version":"0.1.0","feedback_type":"bug","message":"a \"q\" \\ b\nc","os_info":"windows x86_64"})");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer test-token");
  success = false;
  // A delivered request whose reply carries success false still turns into this error.
  EXPECT_EQ(d_.error("cmd_submit_feedback", R"({"feedbackType":"bug","message":"m"})"), "Feedback submission failed.");

  // Not configured: nothing is sent.
  support::Endpoints off = support::endpoints();
  // Only the feedback URL is emptied; the token and the store URLs stay as the fixture set them.
  off.feedback.clear();
  support::set_endpoints(off);
  EXPECT_EQ(d_.error("cmd_submit_feedback", R"({"feedbackType":"bug","message":"m"})"),
            "Unable to submit feedback. Please check your internet connection.");
  // The count is still two: the unconfigured call sent nothing, and its error is the connection
  // message rather than the submission failure.
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace ostrel::lib
