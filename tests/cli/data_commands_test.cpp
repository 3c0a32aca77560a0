// The data subcommands run as a user runs them: the exact JSON they print, what they change, and
// their errors (on standard error, with nothing on standard output).
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/cli_test_util.hpp"
#include "records/keyword_scan.hpp"
#include "records/screenshot_project.hpp"
#include "records/store_listing.hpp"

namespace ostrel::testing {
namespace {

using ::testing::HasSubstr;

// Every test here runs with the login check off, so each run goes straight to its subcommand, and
// each test gets a fresh temporary application folder from ProgramTest.
class DataCommands : public ProgramTest {
 protected:
  // ProgramTest::SetUp must come first: it creates root_, and disable_auth writes settings.json
  // under app_dir(), which lies inside root_.
  void SetUp() override {
    ProgramTest::SetUp();
    disable_auth();
  }

  // Stores a listing with every text field filled, including a quoted name, a line break and a
  // non-ASCII letter, so that the printed JSON shows its escaping. Returns the record that
  // create_listing gave back, whose id and timestamps the tests then place in their expected
  // output.
  StoreListing add_listing(std::uint64_t project_id, std::string store, std::string language) {
    StoreListing l;
    l.project_id = project_id;
    l.store = std::move(store);
    l.language = std::move(language);
    l.brand_name = "Brand";
    l.app_name = "Focus \"Flow\"";
    l.description = "Line one\nLine two é";
    l.subtitle = "Stay on task";
    l.keywords = "focus,timer";
    l.promotional_text = "promo";
    l.whats_new = "fixes";
    l.short_description = "short";
    l.screenshots_json = "[]";
    // A data URL in image_assets: get-listing leaves this field out unless --include-assets is
    // given, and list-listings prints it in full.
    l.image_assets = R"({"img-1":"data:image/png;base64,AAAA"})";
    l.feature_graphic = "fg";
    l.preview_video_url = "https://example.invalid/v";
    l.app_url = "https://example.invalid/app";
    l.target_keywords = R"(["focus"])";
    // database() opens the database file afresh on each call; the program run later opens the same
    // file under app_dir().
    auto created = database().create_listing(l);
    EXPECT_TRUE(created) << created.error();
    return *created;
  }
};

// create-project prints a compact object with only id and name, while list-projects prints
// indented objects with every field. The timestamps are set by the program, so they are read back
// from the database instead of written out.
TEST_F(DataCommands, ProjectsCreateListDelete) {
  expect_output({"list-projects"}, "[]");
  expect_output({"create-project", "--name", "A"}, R"({"id":1,"name":"A"})");
  // In the --name=value form the value is everything after the first "=", and its embedded quotes
  // come back escaped in the JSON.
  expect_output({"create-project", "--name=Zwei \"B\""}, R"({"id":2,"name":"Zwei \"B\""})");

  // The expected text takes project [0] as id 1 and [1] as id 2, so it relies on get_projects
  // returning them in the order list-projects prints them.
  auto projects = database().get_projects();
  ASSERT_TRUE(projects);
  ASSERT_EQ(projects->size(), 2u);
  // Doubled braces are literal braces for fmt; the four {} fields are filled in order with
  // created_at and updated_at of project 1, then of project 2.
  expect_output({"list-projects"}, fmt::format(R"([
  {{
    "id": 1,
    "name": "A",
    "description": "",
    "created_at": "{}",
    "updated_at": "{}"
  }},
  {{
    "id": 2,
    "name": "Zwei \"B\"",
    "description": "",
    "created_at": "{}",
    "updated_at": "{}"
  }}
])",
                                               (*projects)[0].created_at, (*projects)[0].updated_at,
                                               (*projects)[1].created_at, (*projects)[1].updated_at));

  // The printed value is the id given on the command line, not a count of removed rows, as the two
  // runs below show.
  expect_output({"delete-project", "--id", "1"}, R"({"deleted":1})");
  // An id that names nothing is still "deleted"; a negative one too.
  expect_output({"delete-project", "--id", "1"}, R"({"deleted":1})");
  // A negative id is parsed as a signed number and echoed back like any other.
  expect_output({"delete-project", "--id=-7"}, R"({"deleted":-7})");
  // After deleting id 1 twice and -7, exactly project 2 remains, so the misses removed nothing
  // else.
  projects = database().get_projects();
  ASSERT_TRUE(projects);
  ASSERT_EQ(projects->size(), 1u);
  EXPECT_EQ((*projects)[0].name, "Zwei \"B\"");
}

// get-listing prints its keys in alphabetical order, unlike list-listings, which keeps record
// field order.
TEST_F(DataCommands, GetListingPrintsSortedKeysWithoutAssetsUnlessAsked) {
  auto project = database().create_project("P", "");
  ASSERT_TRUE(project);
  StoreListing l = add_listing(static_cast<std::uint64_t>(*project), "app_store", "en");

  // Placeholders: {0} is created_at, {1} the listing id, used twice because listing_group_id
  // equals id for this newly created listing, {2} the project id and {3} updated_at. add_listing
  // leaves screenshot_project_id unset, and it prints as 0.
  const std::string without_assets = fmt::format(R"({{
  "app_name": "Focus \"Flow\"",
  "app_url": "https://example.invalid/app",
  "brand_name": "Brand",
  "created_at": "{0}",
  "description": "Line one\nLine two é",
  "feature_graphic": "fg",
  "id": {1},
  "keywords": "focus,timer",
  "language": "en",
  "listing_group_id": {1},
  "preview_video_url": "https://example.invalid/v",
  "project_id": {2},
  "promotional_text": "promo",
  "screenshot_project_id": 0,
  "screenshots_json": "[]",
  "short_description": "short",
  "store": "app_store",
  "subtitle": "Stay on task",
  "target_keywords": "[\"focus\"]",
  "updated_at": "{3}",
  "whats_new": "fixes"
}})",
                                                 l.created_at, l.id, *project, l.updated_at);
  expect_output({"get-listing", "--id", std::to_string(l.id)}, without_assets);

  // With the flag, image_assets appears as a string holding the JSON text, placed alphabetically
  // just before "keywords".
  RunResult with = run({"get-listing", "--id", std::to_string(l.id), "--include-assets"});
  EXPECT_EQ(with.status, 0) << with.err;
  EXPECT_THAT(with.out, HasSubstr(R"(  "image_assets": "{\"img-1\":\"data:image/png;base64,AAAA\"}",)" "\n"
                                  R"(  "keywords": "focus,timer",)"));

  // An id that names no row and a negative id both end in the database's no-row message as the
  // error.
  expect_error({"get-listing", "--id", "999"}, "Query returned no rows");
  expect_error({"get-listing", "--id=-1"}, "Query returned no rows");
}

// Without --project-id every listing is printed; with it, only that project's listings, sorted by
// store and then language.
TEST_F(DataCommands, ListListingsAllOrByProject) {
  auto p1 = database().create_project("P1", "");
  auto p2 = database().create_project("P2", "");
  ASSERT_TRUE(p1 && p2);
  StoreListing a = add_listing(static_cast<std::uint64_t>(*p1), "google_play", "en");
  StoreListing b = add_listing(static_cast<std::uint64_t>(*p1), "app_store", "ja");
  StoreListing c = add_listing(static_cast<std::uint64_t>(*p2), "app_store", "en");

  // The full document is compared with the library's own write_pretty_json of what the database
  // lists, so its order and format come from the library rather than from a literal.
  auto all = database().list_listings();
  ASSERT_TRUE(all);
  expect_output({"list-listings"}, StoreListing::write_pretty_json(*all));

  // By store, then language; full image_assets, record field order.
  std::vector<StoreListing> of_p1{b, a};
  // b comes before a because sorting is by store first: "app_store" sorts before "google_play",
  // and the languages (ja, en) decide nothing here.
  expect_output({"list-listings", "--project-id", std::to_string(*p1)}, StoreListing::write_pretty_json(of_p1));
  RunResult r = run({"list-listings", "--project-id", std::to_string(*p1)});
  // Checks record field order: id first and project_id second, which alphabetical order would not
  // give.
  EXPECT_THAT(r.out, HasSubstr("[\n  {\n    \"id\": " + std::to_string(b.id) + ",\n    \"project_id\": "));
  EXPECT_THAT(r.out, HasSubstr(R"("image_assets": "{\"img-1\":\"data:image/png;base64,AAAA\"}")"));

  // An unknown project id, or a negative one, gives an empty array rather than an error.
  expect_output({"list-listings", "--project-id", "999"}, "[]");
  expect_output({"list-listings", "--project-id=-2"}, "[]");
  (void)c;
}

// Fields left off the command line keep their stored values; a field given with an empty value is
// set to empty.
TEST_F(DataCommands, UpdateListingReplacesOnlyTheGivenFields) {
  auto project = database().create_project("P", "");
  ASSERT_TRUE(project);
  StoreListing l = add_listing(static_cast<std::uint64_t>(*project), "app_store", "en");
  const std::string id = std::to_string(l.id);

  // expected starts as the created listing and changes only in the fields passed on the command
  // line.
  StoreListing expected = l;
  // "--subtitle=" with nothing after the "=" clears the field, which differs from leaving the
  // option out.
  expected.subtitle = "";
  expect_output({"update-listing", "--id", id, "--subtitle="}, expected.write_pretty_json());
  auto stored = database().get_listing_by_id(l.id);
  ASSERT_TRUE(stored);
  // updated_at is copied from the stored row before the whole records are compared, so the
  // equality checks every other field.
  expected.updated_at = stored->updated_at;
  EXPECT_EQ(*stored, expected);

  // The second round starts from the stored row, so the cleared subtitle carries over.
  expected = *stored;
  expected.app_name = "New name";
  expected.keywords = "a,b";
  expected.promotional_text = "p2";
  expected.description = "d2";
  expected.whats_new = "w2";
  expected.short_description = "s2";
  // screenshots_json is stored as given, with no check that it is JSON.
  expected.screenshots_json = "not json, kept as given";
  expect_output({"update-listing", "--id", id, "--app-name", "New name", "--keywords", "a,b", "--promotional-text",
                 "p2", "--description", "d2", "--whats-new", "w2", "--short-description", "s2", "--screenshots-json",
                 "not json, kept as given"},
                expected.write_pretty_json());
  stored = database().get_listing_by_id(l.id);
  ASSERT_TRUE(stored);
  expected.updated_at = stored->updated_at;
  EXPECT_EQ(*stored, expected);

  // Nothing given: rewritten unchanged, printed as read.
  expect_output({"update-listing", "--id", id}, stored->write_pretty_json());

  // Updating an id that names no row fails with the same no-row message as get-listing.
  expect_error({"update-listing", "--id", "999", "--subtitle", "x"}, "Query returned no rows");
}

// Like delete-project, delete-listing echoes the id it was given, whether or not a row existed.
TEST_F(DataCommands, DeleteListing) {
  auto project = database().create_project("P", "");
  ASSERT_TRUE(project);
  StoreListing l = add_listing(static_cast<std::uint64_t>(*project), "app_store", "en");
  expect_output({"delete-listing", "--id", std::to_string(l.id)}, fmt::format(R"({{"deleted":{}}})", l.id));
  // After the delete, looking the id up returns a failed result.
  EXPECT_FALSE(database().get_listing_by_id(l.id));
  expect_output({"delete-listing", "--id", "424242"}, R"({"deleted":424242})");
}

// list-screenshots prints each project with its contents blanked out; get-screenshot prints one
// project as stored.
TEST_F(DataCommands, ScreenshotProjectsListedWithoutContentsAndShownWhole) {
  expect_output({"list-screenshots"}, "[]");
  ScreenshotProject p;
  p.name = "Set";
  p.slides_json = R"([{"id":"s1"}])";
  p.image_assets = R"({"a":"data:image/png;base64,QUJD"})";
  p.thumbnail = "thumb";
  // save_screenshot_project returns the new id, and the stored row is read back only to get its
  // timestamps.
  auto id = database().save_screenshot_project(p);
  ASSERT_TRUE(id);
  auto stored = database().get_screenshot_project(*id);
  ASSERT_TRUE(stored);

  // In the list, slides_json prints as "[]" and image_assets as "{}" whatever is stored, while
  // name and thumbnail are kept as stored.
  expect_output({"list-screenshots"}, fmt::format(R"([
  {{
    "id": {},
    "name": "Set",
    "slides_json": "[]",
    "image_assets": "{{}}",
    "thumbnail": "thumb",
    "created_at": "{}",
    "updated_at": "{}"
  }}
])",
                                                  *id, stored->created_at, stored->updated_at));
  expect_output({"get-screenshot", "--id", std::to_string(*id)}, fmt::format(R"({{
  "id": {},
  "name": "Set",
  "slides_json": "[{{\"id\":\"s1\"}}]",
  "image_assets": "{{\"a\":\"data:image/png;base64,QUJD\"}}",
  "thumbnail": "thumb",
  "created_at": "{}",
  "updated_at": "{}"
}})",
                                                                             *id, stored->created_at,
                                                                             stored->updated_at));
  // An unknown screenshot id is an error, not an empty document.
  expect_error({"get-screenshot", "--id", "77"}, "Query returned no rows");
}

// list-scans prints a summary per scan, newest first; show-scan prints a scan's keyword results.
TEST_F(DataCommands, ScansListedAndShown) {
  expect_output({"list-scans"}, "[]");
  // show-scan for a scan id that does not exist prints an empty array rather than an error.
  expect_output({"show-scan", "--scan-id", "5"}, "[]");

  // The scans are created in this order, so second is the newer one and should lead the history.
  auto first = database().create_scan("old idea", {"en"}, std::nullopt);
  auto second = database().create_scan("new idea", {"ja", "en"}, std::nullopt);
  ASSERT_TRUE(first && second);

  KeywordResult full;
  full.language = "ja";
  full.english_keyword = "timer";
  full.translated_keyword = "タイマー";
  full.opportunity_score = 81;
  full.score_label = "Great";
  full.top_app_titles = {"One", "Two"};
  full.top_app_urls = std::vector<std::optional<std::string>>{"https://a.invalid", std::nullopt};
  full.store = "App Store";
  full.avg_rating = 4.0;
  full.rating_count = 1200;
  full.download_count = "10K+";
  full.developer = "Dev";
  full.category = "Productivity";
  full.volume_score = 3.75;
  full.difficulty_score = 0.1;
  KeywordResult bare;
  bare.language = "en";
  bare.english_keyword = "focus";
  bare.translated_keyword = "focus";
  bare.opportunity_score = 12;
  bare.score_label = "Poor";
  bare.store = "Google Play";
  // bare is saved before full, yet show-scan prints full first, so the output order is not the
  // order of saving.
  const std::vector<KeywordResult> results{bare, full};
  ASSERT_TRUE(database().save_keyword_results(static_cast<std::uint64_t>(*second), results));

  // bare's optional fields that were never set (rating, counts, developer, scores, top_app_urls)
  // are left out, while top_app_titles still prints as []. avg_rating 4.0 keeps its decimal point,
  // and the null in top_app_urls stays in place.
  expect_output({"show-scan", "--scan-id", std::to_string(*second)}, R"([
  {
    "language": "ja",
    "english_keyword": "timer",
    "translated_keyword": "タイマー",
    "opportunity_score": 81,
    "score_label": "Great",
    "top_app_titles": [
      "One",
      "Two"
    ],
    "top_app_urls": [
      "https://a.invalid",
      null
    ],
    "store": "App Store",
    "avg_rating": 4.0,
    "rating_count": 1200,
    "download_count": "10K+",
    "developer": "Dev",
    "category": "Productivity",
    "volume_score": 3.75,
    "difficulty_score": 0.1
  },
  {
    "language": "en",
    "english_keyword": "focus",
    "translated_keyword": "focus",
    "opportunity_score": 12,
    "score_label": "Poor",
    "top_app_titles": [],
    "store": "Google Play"
  }
])");

  // The history supplies the timestamp and status that the program set, and the assertion confirms
  // that the newest scan comes first.
  auto history = database().get_scan_history(std::nullopt);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 2u);
  const auto& newest = history->front();
  ASSERT_EQ(newest.id, static_cast<std::uint64_t>(*second));
  // chosen_languages is the languages joined with commas in the given order, and result_count 2
  // counts the two results saved above.
  expect_output({"list-scans", "--limit", "1"}, fmt::format(R"([
  {{
    "id": {},
    "timestamp": "{}",
    "app_idea": "new idea",
    "chosen_languages": "ja,en",
    "result_count": 2,
    "error_count": 0,
    "status": "{}"
  }}
])",
                                                            newest.id, newest.timestamp, newest.status));
  // A limit of 0 gives an empty array, not every scan.
  expect_output({"list-scans", "--limit", "0"}, "[]");
  // Without --limit both scans appear, newest first.
  RunResult all = run({"list-scans"});
  auto parsed = nlohmann::json::parse(all.out);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0]["id"], *second);
  EXPECT_EQ(parsed[1]["id"], *first);
  // Filtering by a project id that names nothing gives an empty array.
  expect_output({"list-scans", "--project-id", "999"}, "[]");
}

// Standard output must parse as the JSON document alone, whatever else the run prints.
TEST_F(DataCommands, StandardOutputHoldsOnlyTheDocument) {
  // Notices (here the settings log line) go to standard error only.
  RunResult r = run({"list-projects"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[]\n");
  // With the check off, any code or none runs the subcommand.
  expect_output({"--otp", "not-a-code", "list-projects"}, "[]");
  // An empty --otp value is accepted too while the check is off.
  expect_output({"--otp", "", "list-projects"}, "[]");
}

// A directory placed where the database file belongs makes opening fail. The message prefix is
// fixed but the system detail after it varies, so only the start is compared.
TEST_F(DataCommands, UnopenableDatabaseIsReported) {
  // A folder where the database file should be.
  std::filesystem::create_directories(app_dir() / "ostrel.db");
  RunResult r = run({"list-projects"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.last_err_line(), ::testing::StartsWith("Error: DB init failed: "));
}

}  // namespace
}  // namespace ostrel::testing
