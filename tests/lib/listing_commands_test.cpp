// Store listings and screenshot projects through the dispatcher: pictures move out of the slides
// on save and back in on read.
#include <gtest/gtest.h>

#include "lib/command_driver.hpp"

namespace ostrel::lib {
namespace {

using testing::CommandDriver;
using testing::Value;

// Two different data addresses, so the tests can tell whether one picture used twice shares a
// single asset key and whether two different pictures get separate keys.
constexpr const char* kPng = "data:image/png;base64,iVBORw0KGgo=";
constexpr const char* kJpg = "data:image/jpeg;base64,/9j/4AAQ";

// Builds a slides array with one slide holding two image elements. The picture sits under "src" in
// the first and under "image" in the second, next to the plain prop "x". This shows that both prop
// names are swapped for asset keys and back, and that other props are kept. The output is compact
// JSON, so stored text can be compared byte for byte.
std::string slides_with(const std::string& a, const std::string& b) {
  Value slides = Value::array();
  slides.push_back({{"elements", Value::array({Value{{"type", "image"}, {"props", {{"src", a}}}},
                                               Value{{"type", "image"}, {"props", {{"image", b}, {"x", 1.5}}}}})}});
  return support::json::write_compact(slides);
}

// Builds the one-key argument object the save commands take; for example wrap("listing", r) gives
// {"listing": } followed by r in compact JSON and a closing brace.
std::string wrap(const char* key, const Value& record) {
  return std::string(R"({")") + key + R"(": )" + support::json::write_compact(record) + "}";
}

// A null language is stored as "en", and a new listing is its own group because listing_group_id
// equals its id. The full record has 22 keys; the second get returns the same id instead of
// creating another listing.
TEST(ListingCommands, GetCreatesAnEmptyListingOnceThenReadsIt) {
  CommandDriver d;
  auto created = d.ok("cmd_get_listing", R"({"projectId": 1, "store": "google_play", "language": null})");
  EXPECT_EQ(created["language"], "en");
  EXPECT_EQ(created["store"], "google_play");
  EXPECT_EQ(created["listing_group_id"], created["id"]);
  EXPECT_EQ(created["screenshot_project_id"], 0);
  EXPECT_EQ(created["screenshots_json"], "[]");
  EXPECT_EQ(created["image_assets"], "{}");
  EXPECT_EQ(created["target_keywords"], "[]");
  EXPECT_EQ(created.size(), 22u);
  auto again = d.ok("cmd_get_listing", R"({"projectId": 1, "store": "google_play"})");
  EXPECT_EQ(again["id"], created["id"]);
  // An empty language is kept as "" and not turned into "en", so this call creates a second
  // listing. That is why the count below is 2.
  EXPECT_EQ(d.ok("cmd_get_listing", R"({"projectId": 1, "store": "google_play", "language": ""})")["language"], "");
  EXPECT_EQ(d.ok("cmd_get_all_listings").size(), 2u);
  // The rows of the all-listings command are a shorter record of 10 keys, not the 22 of a single
  // listing.
  EXPECT_EQ(d.ok("cmd_get_all_listings")[0].size(), 10u);
}

TEST(ListingCommands, SaveExtractsPicturesOnceAndReadsPutThemBack) {
  CommandDriver d;
  auto listing = d.ok("cmd_get_listing", R"({"projectId": 1, "store": "app_store", "language": "de"})");
  // The id as JSON text, ready to be spliced into the argument strings below.
  const std::string id = support::json::write_compact(listing["id"]);
  listing["screenshots_json"] = slides_with(kPng, kPng);
  listing["app_name"] = "Notes";
  listing["store"] = "google_play";  // not written by a save
  // A successful save answers null, not the listing.
  EXPECT_EQ(d.ok("cmd_save_listing", wrap("listing", listing)), Value());

  // Reads the row straight from the database to see the stored form, with no pictures restored.
  auto stored = d.db().get_listing_by_id(listing["id"].get<std::uint64_t>()).value();
  EXPECT_EQ(stored.store, "app_store");
  EXPECT_EQ(stored.app_name, "Notes");
  // The same picture used twice is kept once, as img_1, and both slides point at "asset:img_1".
  EXPECT_EQ(stored.image_assets, std::string(R"({"img_1":")") + kPng + "\"}");
  EXPECT_EQ(stored.screenshots_json, slides_with("asset:img_1", "asset:img_1"));

  // Each read path puts the pictures back: by id, by store and language, and per project.
  auto by_id = d.ok("cmd_get_listing_by_id", R"({"id": )" + id + "}");
  EXPECT_EQ(by_id["screenshots_json"], slides_with(kPng, kPng));
  EXPECT_EQ(by_id["image_assets"], stored.image_assets);
  EXPECT_EQ(d.ok("cmd_get_listing", R"({"projectId": 1, "store": "app_store", "language": "de"})")["screenshots_json"],
            slides_with(kPng, kPng));
  auto project_listings = d.ok("cmd_get_project_listings", R"({"projectId": 1})");
  ASSERT_EQ(project_listings.size(), 1u);
  EXPECT_EQ(project_listings[0]["screenshots_json"], slides_with(kPng, kPng));
  // Siblings come as stored.
  auto siblings = d.ok("cmd_get_listing_siblings", R"({"listingGroupId": )" + id + "}");
  ASSERT_EQ(siblings.size(), 1u);
  EXPECT_EQ(siblings[0]["screenshots_json"], stored.screenshots_json);
}

// Each failing save must leave the stored row exactly as it was, including the changed app_name
// that travels with the bad request.
TEST(ListingCommands, SaveFailuresStoreNothing) {
  CommandDriver d;
  auto listing = d.ok("cmd_get_listing", R"({"projectId": 1, "store": "app_store"})");
  const auto before = d.db().get_listing_by_id(listing["id"].get<std::uint64_t>()).value();
  Value bad = listing;
  // An empty string is not valid JSON, so the slides cannot be read.
  bad["screenshots_json"] = "";
  bad["app_name"] = "changed";
  EXPECT_TRUE(d.error("cmd_save_listing", wrap("listing", bad)).starts_with("Invalid slides JSON: "));
  bad["screenshots_json"] = slides_with(kPng, kJpg);
  // "[1]" is valid JSON but not an object, so the existing-assets check fails, even though the
  // slides now parse.
  bad["image_assets"] = "[1]";
  EXPECT_TRUE(d.error("cmd_save_listing", wrap("listing", bad)).starts_with("Invalid existing assets JSON: "));
  // Compares the whole record, so no field was written by either failed save.
  EXPECT_EQ(d.db().get_listing_by_id(before.id).value(), before);
  // A listing that is not stored is an error, not a silent success.
  Value gone = listing;
  // This id names no row, so the save fails instead of inserting a new listing; the count of 1
  // below confirms that.
  gone["id"] = 4242;
  EXPECT_FALSE(d.error("cmd_save_listing", wrap("listing", gone)).empty());
  EXPECT_EQ(d.ok("cmd_get_all_listings").size(), 1u);
}

TEST(ListingCommands, ReadsFailWithTheResolversText) {
  CommandDriver d;
  auto listing = d.ok("cmd_get_listing", R"({"projectId": 1, "store": "app_store"})");
  // Writes the table directly, without the commands, to store text that a save would refuse.
  db::testing::RawDb raw(d.app_dir());
  raw.exec("UPDATE store_listings SET screenshots_json = 'not json', image_assets = '{}';");
  const std::string id = support::json::write_compact(listing["id"]);
  // No pictures: the slides come back unread.
  EXPECT_EQ(d.ok("cmd_get_listing_by_id", R"({"id": )" + id + "}")["screenshots_json"], "not json");
  // Once an asset exists, the slides have to be parsed to restore pictures, so unreadable slides
  // now fail every read path.
  raw.exec("UPDATE store_listings SET image_assets = '{\"img_1\": \"x\"}';");
  EXPECT_TRUE(d.error("cmd_get_listing_by_id", R"({"id": )" + id + "}").starts_with("Invalid slides JSON: "));
  EXPECT_TRUE(d.error("cmd_get_project_listings", R"({"projectId": 1})").starts_with("Invalid slides JSON: "));
  // Text that is not JSON fails the assets parse first. Reads report "Invalid assets JSON", which
  // differs from the "Invalid existing assets JSON" reported by a save.
  raw.exec("UPDATE store_listings SET image_assets = 'nope';");
  EXPECT_TRUE(d.error("cmd_get_listing", R"({"projectId": 1, "store": "app_store"})").starts_with("Invalid assets JSON: "));
  // An unknown id answers the database's own no-rows text.
  EXPECT_EQ(d.error("cmd_get_listing_by_id", R"({"id": 999})"), "Query returned no rows");
}

TEST(ListingCommands, DeleteAndGroupAddress) {
  CommandDriver d;
  auto en = d.ok("cmd_get_listing", R"({"projectId": 1, "store": "app_store"})");
  const auto group = en["id"].get<std::uint64_t>();
  // Adds a "de" and an "fr" listing through the database under the group of the "en" listing,
  // making a group of three.
  for (const char* lang : {"de", "fr"}) {
    StoreListing l;
    l.project_id = 1;
    l.store = "app_store";
    l.language = lang;
    l.screenshots_json = "[]";
    l.image_assets = "{}";
    l.target_keywords = "[]";
    l.listing_group_id = group;
    ASSERT_TRUE(d.db().create_listing(l));
  }
  const std::string g = std::to_string(group);
  // The command answers the number of rows changed: 3 for this group, and 0 for a group id with no
  // listings.
  EXPECT_EQ(d.ok("cmd_update_group_app_url", R"({"listingGroupId": )" + g + R"(, "appUrl": "https://x.test/app"})"), 3);
  EXPECT_EQ(d.ok("cmd_update_group_app_url", R"({"listingGroupId": 999, "appUrl": ""})"), 0);
  auto siblings = d.ok("cmd_get_listing_siblings", R"({"listingGroupId": )" + g + "}");
  ASSERT_EQ(siblings.size(), 3u);
  // The "de" listing comes first, not the "en" listing created first, so siblings are not in order
  // of creation.
  EXPECT_EQ(siblings[0]["language"], "de");
  for (const auto& s : siblings) EXPECT_EQ(s["app_url"], "https://x.test/app");
  // A delete answers whether a row was removed, so the second delete answers false. The other two
  // listings keep the deleted listing's id as their group id and can still be found by it.
  EXPECT_EQ(d.ok("cmd_delete_listing", R"({"id": )" + g + "}"), true);
  EXPECT_EQ(d.ok("cmd_delete_listing", R"({"id": )" + g + "}"), false);
  EXPECT_EQ(d.ok("cmd_get_listing_siblings", R"({"listingGroupId": )" + g + "}").size(), 2u);
}

TEST(ScreenshotProjectCommands, SaveListGetAndDelete) {
  CommandDriver d;
  // Id 0 saves a new project, so saving the same record twice makes two projects with different
  // ids.
  Value project = {{"id", 0},           {"name", "Set"},       {"slides_json", slides_with(kPng, kJpg)},
                   {"image_assets", "{}"}, {"thumbnail", "data:t"}, {"created_at", "x"},
                   {"updated_at", "y"}};
  const auto first = d.ok("cmd_save_screenshot_project", wrap("project", project));
  const auto second = d.ok("cmd_save_screenshot_project", wrap("project", project));
  EXPECT_NE(first, second);
  const std::string id = support::json::write_compact(first);

  auto stored = d.db().get_screenshot_project(first.get<std::uint64_t>()).value();
  // Two different pictures get keys in order of appearance: img_1 for the PNG and img_2 for the
  // JPEG.
  EXPECT_EQ(stored.slides_json, slides_with("asset:img_1", "asset:img_2"));
  EXPECT_EQ(stored.image_assets, std::string(R"({"img_1":")") + kPng + R"(","img_2":")" + kJpg + "\"}");

  // Uses the raw call so the answer's key order can be checked on the text, not only on the parsed
  // value.
  auto list = d.call("cmd_get_screenshot_projects");
  auto rows = support::json::parse(list->json).value();
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& r : rows) {
    // The list command blanks slides and assets to "[]" and "{}" but keeps the thumbnail.
    EXPECT_EQ(r["slides_json"], "[]");
    EXPECT_EQ(r["image_assets"], "{}");
    EXPECT_EQ(r["thumbnail"], "data:t");
  }
  EXPECT_EQ(list->json.substr(0, 7), R"([{"id":)");

  auto got = d.ok("cmd_get_screenshot_project", R"({"id": )" + id + "}");
  EXPECT_EQ(got["slides_json"], slides_with(kPng, kJpg));
  EXPECT_EQ(got["image_assets"], stored.image_assets);

  // An update keeps the id; one of a project that is gone is an error.
  project["id"] = first;
  project["name"] = "Renamed";
  // Saving with an existing id answers that same id and overwrites the row.
  EXPECT_EQ(d.ok("cmd_save_screenshot_project", wrap("project", project)), first);
  EXPECT_EQ(d.db().get_screenshot_project(first.get<std::uint64_t>())->name, "Renamed");
  project["id"] = 4242;
  EXPECT_FALSE(d.error("cmd_save_screenshot_project", wrap("project", project)).empty());

  // Deleting answers null whether or not the project existed.
  EXPECT_EQ(d.ok("cmd_delete_screenshot_project", R"({"id": )" + id + "}"), Value());
  EXPECT_EQ(d.ok("cmd_delete_screenshot_project", R"({"id": 4242})"), Value());
  EXPECT_EQ(d.ok("cmd_get_screenshot_projects").size(), 1u);
  EXPECT_EQ(d.error("cmd_get_screenshot_project", R"({"id": )" + id + "}"), "Query returned no rows");
}

// A broken assets text fails the read even when the slides are an empty array.
TEST(ScreenshotProjectCommands, UnreadablePicturesFailTheRead) {
  CommandDriver d;
  Value project = {{"id", 0},           {"name", "Set"}, {"slides_json", "[]"}, {"image_assets", "{}"},
                   {"thumbnail", ""},   {"created_at", ""}, {"updated_at", ""}};
  const auto id = support::json::write_compact(d.ok("cmd_save_screenshot_project", wrap("project", project)));
  db::testing::RawDb raw(d.app_dir());
  raw.exec("UPDATE screenshot_projects SET image_assets = '{broken';");
  EXPECT_TRUE(d.error("cmd_get_screenshot_project", R"({"id": )" + id + "}").starts_with("Invalid assets JSON: "));
}

}  // namespace
}  // namespace ostrel::lib
