// Listing creation with the AI model, end to end with the built program and the fake endpoint.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/cli_test_util.hpp"
#include "fakes/fake_ai.hpp"

namespace ostrel::testing {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;

// Each test runs the built program against the fixture's fake AI endpoint, whose canned chat reply
// becomes the generated listing; the fake lives as long as the test.
class CreateListingCommand : public ProgramTest {
 protected:
  void SetUp() override {
    keyring();
    ProgramTest::SetUp();
    // Turning CLI auth off lets runs go without a one-time code, and apiBaseUrl sends every model
    // request to the fake under model name m1.
    write_settings(fmt::format(R"({{"cliAuthEnabled": false, "apiBaseUrl": "{}", "modelName": "m1"}})", ai.base_url()));
    // Every chat call is answered with this JSON object as its content; its title comes back as
    // the listing's app_name.
    ai.reply_content(Json{{"title", "Meal Planner"}, {"subtitle", "Plan weekly"}, {"description", "Plans meals."}}.dump());
  }

  // One project with one scan of four keyword results: English "meal plan" (80) and "recipes" (90)
  // on Google Play, English "apple only" (99) on the App Store, and German "rezepte" (95) on
  // Google Play, so tests can see picking by store and language and ordering by score.
  std::uint64_t project_with_keywords() {
    auto db = database();
    const auto project = static_cast<std::uint64_t>(db.create_project("P", "").value());
    const auto scan = static_cast<std::uint64_t>(db.create_scan("idea", {"en"}, project).value());
    // The English and translated keyword are the same text, so the expected keyword strings hold
    // whichever of the two the command reads.
    auto result = [](std::string keyword, std::uint8_t score, std::string store, std::string language = "en") {
      KeywordResult r;
      r.language = std::move(language);
      r.english_keyword = keyword;
      r.translated_keyword = std::move(keyword);
      r.opportunity_score = score;
      r.score_label = "label";
      r.store = std::move(store);
      return r;
    };
    for (const auto& r : {result("meal plan", 80, "Google Play"), result("recipes", 90, "Google Play"),
                          result("apple only", 99, "App Store"), result("rezepte", 95, "Google Play", "de")}) {
      EXPECT_TRUE(db.save_keyword_result(scan, r));
    }
    return project;
  }

  // Fails the test with stderr shown if the exit status is not 0, then parses stdout as the
  // listing JSON; non-JSON output makes the parse throw.
  Json created(const RunResult& r) {
    EXPECT_EQ(r.status, 0) << r.err;
    return Json::parse(r.out);
  }

  fakes::FakeAi ai;
};

TEST_F(CreateListingCommand, StoresAndPrintsTheGeneratedListing) {
  const auto shots = database()
                         .save_screenshot_project({0, "Shots", R"([{"id":"s1"}])", R"({"img_1":"data:image/png;base64,AA=="})",
                                                   "", "", ""})
                         .value();
  // The keyword list " meal plan, ,recipes ," is trimmed per item and its empty items dropped,
  // which leaves the two keywords counted in the progress line.
  RunResult r = run({"create-listing", "--app-idea", "Plans meals", "--brand-name", "Chef", "--store", "google_play",
                     "--language", "de", "--keywords", " meal plan, ,recipes ,", "--screenshot-project-id",
                     std::to_string(shots), "--app-url", "https://example.com"});
  Json listing = created(r);
  EXPECT_THAT(r.err, HasSubstr("Generating listing with AI (2 keywords)...\n"));
  EXPECT_EQ(listing["app_name"], "Meal Planner");
  EXPECT_EQ(listing["description"], "Plans meals.");
  EXPECT_EQ(listing["brand_name"], "Chef");
  EXPECT_EQ(listing["store"], "google_play");
  EXPECT_EQ(listing["language"], "de");
  EXPECT_EQ(listing["app_url"], "https://example.com");
  // Target keywords are stored as a JSON array held in a string, not as a nested array.
  EXPECT_EQ(listing["target_keywords"], R"(["meal plan","recipes"])");
  EXPECT_EQ(listing["screenshots_json"], R"([{"id":"s1"}])");
  EXPECT_EQ(listing["image_assets"], R"({"img_1":"data:image/png;base64,AA=="})");
  EXPECT_EQ(listing["screenshot_project_id"], shots);
  // A listing made without a group is its own group, so its group id equals its id.
  EXPECT_EQ(listing["listing_group_id"], listing["id"]);
  EXPECT_THAT(ai.last_call().system_prompt(), HasSubstr("The app is called \"Chef\""));
  // Printed in field order, as the stored listing reads back.
  auto stored = database().get_listing_by_id(listing["id"].get<std::uint64_t>());
  ASSERT_TRUE(stored) << stored.error();
  // Stdout is exactly the stored listing's pretty JSON plus a newline.
  EXPECT_EQ(r.out, stored->write_pretty_json() + "\n");
}

TEST_F(CreateListingCommand, KeywordsFromTheProjectForTheStoreLabel) {
  const auto project = project_with_keywords();
  Json listing = created(run({"create-listing", "--project-id", std::to_string(project), "--store", "google_play"}));
  // Only English Google Play results are taken, highest score first: recipes (90) before meal plan
  // (80). The German rezepte (95) and the App Store keyword are left out.
  EXPECT_EQ(listing["target_keywords"], R"(["recipes","meal plan"])");
  EXPECT_EQ(listing["project_id"], project);
  EXPECT_EQ(listing["screenshots_json"], "[]");
  EXPECT_EQ(listing["image_assets"], "{}");

  // Any other store text, capitals included, reads the App Store's keywords; --keywords wins over the project.
  listing = created(run({"create-listing", "--project-id", std::to_string(project), "--store", "GOOGLE_PLAY"}));
  EXPECT_EQ(listing["target_keywords"], R"(["apple only"])");
  listing = created(run({"create-listing", "--project-id", std::to_string(project), "--keywords", "own"}));
  EXPECT_EQ(listing["target_keywords"], R"(["own"])");

  // No keyword exists for French, so the list is empty. Screenshot project 99 does not exist, yet
  // the listing is still created with empty screenshots and assets.
  RunResult none = run({"create-listing", "--project-id", std::to_string(project), "--language", "fr",
                        "--screenshot-project-id", "99"});
  listing = created(none);
  EXPECT_THAT(none.err, HasSubstr("(0 keywords)"));
  EXPECT_EQ(listing["target_keywords"], "[]");
  EXPECT_EQ(listing["screenshots_json"], "[]");
  EXPECT_EQ(listing["image_assets"], "{}");
}

TEST_F(CreateListingCommand, Failures) {
  // Without an idea, URL or project the command stops before any AI call, which the call count
  // then confirms.
  expect_error({"create-listing", "--store", "google_play"},
               "Provide --app-idea or --app-url, or use --project-id to pull keywords from a research project.");
  EXPECT_EQ(ai.call_count(), 0u);
  ai.reset_replies();
  // After the replies are cleared, the fake answers 401. The run must then fail with exit 1 and
  // empty stdout, and no listing may be stored.
  ai.reply_status(401, R"({"error":{"message":"bad key"}})");
  RunResult r = run({"create-listing", "--app-url", "https://example.com/app", "--store", "google_play"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.last_err_line(), ::testing::StartsWith("Error: "));
  EXPECT_TRUE(database().list_listings().value().empty());
}

}  // namespace
}  // namespace ostrel::testing
