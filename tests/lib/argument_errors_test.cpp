// Every argument type's wrong forms, one table per type: each call ends with the exact argument
// error and changes nothing.
#include <gtest/gtest.h>

#include "lib/command_driver.hpp"

namespace ostrel::lib {
namespace {

using testing::arg_error;
using testing::CommandDriver;
using testing::Value;

struct Bad {
  const char* args;
  const char* reason;
};

// Runs each case of a table against one command and key.
// The bytes-payload case applies when the key is the command's first argument.
void expect_errors(CommandDriver& d, std::string_view command, std::string_view key, std::initializer_list<Bad> cases,
                   bool first_key = true) {
  for (const Bad& c : cases) {
    EXPECT_EQ(d.error(command, c.args), arg_error(command, key, c.reason)) << c.args;
  }
  if (!first_key) return;
  const std::string bytes = "command " + std::string(command) + " expected a value for key " + std::string(key) +
                            " but the IPC call used a bytes payload";
  EXPECT_EQ(d.error(command, "", true), arg_error(command, key, bytes));
}

class ArgumentErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(d.ok("cmd_create_project", R"({"name": "P", "description": "d"})").is_number());
    fav_id = d.ok("cmd_add_favorite",
                  R"({"fav": {"id": 0, "keyword": "k", "language": "en", "notes": "", "created_at": ""}})")
                 .get<std::uint64_t>();
  }
  // What the tables must leave as it was.
  std::string snapshot() {
    return support::json::write_compact(d.ok("cmd_get_projects")) + support::json::write_compact(d.ok("cmd_get_favorites")) +
           support::json::write_compact(d.ok("cmd_get_screenshot_projects")) +
           support::json::write_compact(d.ok("cmd_get_all_listings"));
  }
  CommandDriver d;
  std::uint64_t fav_id = 0;
};

TEST_F(ArgumentErrors, Id) {
  const std::string before = snapshot();
  expect_errors(d, "cmd_delete_favorite", "id",
                {{"{}", "command cmd_delete_favorite missing required key id"},
                 {R"({"id": -1})", "invalid value: integer `-1`, expected u64"},
                 {R"({"id": 1.5})", "invalid type: floating point `1.5`, expected u64"},
                 {R"({"id": 1.0})", "invalid type: floating point `1.0`, expected u64"},
                 {R"({"id": "1"})", "invalid type: string \"1\", expected u64"},
                 {R"({"id": null})", "invalid type: null, expected u64"},
                 {R"({"id": true})", "invalid type: boolean `true`, expected u64"},
                 {R"({"id": [1]})", "invalid type: sequence, expected u64"},
                 {R"({"id": {"v": 1}})", "invalid type: map, expected u64"}});
  EXPECT_EQ(snapshot(), before);
  // Ids beyond the store's range are read, and the store refuses them.
  EXPECT_EQ(d.ok("cmd_delete_favorite", R"({"id": 9223372036854775807})"), false);
  EXPECT_EQ(d.error("cmd_delete_favorite", R"({"id": 18446744073709551615})"),
            "Conversion error: integer 18446744073709551615 is too large for parameter 1");
}

TEST_F(ArgumentErrors, OptionalId) {
  expect_errors(d, "cmd_get_scan_history", "projectId",
                {{R"({"projectId": -1})", "invalid value: integer `-1`, expected u64"},
                 {R"({"projectId": 1.5})", "invalid type: floating point `1.5`, expected u64"},
                 {R"({"projectId": "1"})", "invalid type: string \"1\", expected u64"},
                 {R"({"projectId": false})", "invalid type: boolean `false`, expected u64"}});
  EXPECT_EQ(d.ok("cmd_get_scan_history", R"({"projectId": null})"), d.ok("cmd_get_scan_history"));
}

TEST_F(ArgumentErrors, OptionalCount) {
  expect_errors(d, "cmd_get_top_movers", "limit",
                {{R"({"limit": -1})", "invalid value: integer `-1`, expected u32"},
                 {R"({"limit": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
                 {R"({"limit": 2.5})", "invalid type: floating point `2.5`, expected u32"},
                 {R"({"limit": "10"})", "invalid type: string \"10\", expected u32"},
                 {R"({"limit": [10]})", "invalid type: sequence, expected u32"}});
  EXPECT_TRUE(d.ok("cmd_get_top_movers", R"({"limit": 4294967295, "projectId": null})").is_array());
  EXPECT_EQ(d.error("cmd_get_ai_usage", R"({"days": -3})"),
            arg_error("cmd_get_ai_usage", "days", "invalid value: integer `-3`, expected u32"));
}

TEST_F(ArgumentErrors, Text) {
  const std::string before = snapshot();
  expect_errors(d, "cmd_create_project", "name",
                {{R"({"description": "d"})", "command cmd_create_project missing required key name"},
                 {R"({"name": null, "description": "d"})", "invalid type: null, expected a string"},
                 {R"({"name": 5, "description": "d"})", "invalid type: integer `5`, expected a string"},
                 {R"({"name": ["a"], "description": "d"})", "invalid type: sequence, expected a string"}});
  // The second text is read only after the first, and fails the same way.
  EXPECT_EQ(d.error("cmd_create_project", R"({"name": "n", "description": null})"),
            arg_error("cmd_create_project", "description", "invalid type: null, expected a string"));
  EXPECT_EQ(d.error("cmd_update_project", R"({"id": 1, "name": "n", "description": null})"),
            arg_error("cmd_update_project", "description", "invalid type: null, expected a string"));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ArgumentErrors, OptionalText) {
  expect_errors(d, "cmd_get_analytics", "language",
                {{R"({"language": 5})", "invalid type: integer `5`, expected a string"},
                 {R"({"language": ["en"]})", "invalid type: sequence, expected a string"}},
                false);
  // A bad earlier argument wins.
  EXPECT_EQ(d.error("cmd_get_analytics", R"({"projectId": "x", "language": 5})"),
            arg_error("cmd_get_analytics", "projectId", "invalid type: string \"x\", expected u64"));
  EXPECT_EQ(d.error("cmd_get_project_keywords", R"({"projectId": 1, "store": "App Store", "language": 1})"),
            arg_error("cmd_get_project_keywords", "language", "invalid type: integer `1`, expected a string"));
  EXPECT_EQ(d.error("cmd_get_keyword_trend", R"({"keyword": "k", "language": "en", "store": 2})"),
            arg_error("cmd_get_keyword_trend", "store", "invalid type: integer `2`, expected a string"));
}

TEST_F(ArgumentErrors, FavoriteRecord) {
  const std::string before = snapshot();
  expect_errors(d, "cmd_add_favorite", "fav",
                {{R"({})", "command cmd_add_favorite missing required key fav"},
                 {R"({"fav": null})", "invalid type: null, expected struct FavoriteEntry"},
                 {R"({"fav": "k"})", "invalid type: string \"k\", expected struct FavoriteEntry"},
                 {R"({"fav": {"id": 0, "keyword": "k", "language": "en", "created_at": ""}})", "missing field `notes`"},
                 {R"({"fav": {"id": 0, "keyword": "k", "language": "en", "notes": ""}})",
                  "missing field `created_at`"},
                 {R"({"fav": {"id": 0, "keyword": null, "language": "en", "notes": "", "created_at": ""}})",
                  "invalid type: null, expected a string"},
                 {R"({"fav": {"id": 0, "keyword": "k", "language": "en", "score": -1, "notes": "", "created_at": ""}})",
                  "invalid value: integer `-1`, expected u32"}});
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ArgumentErrors, ListingAndScreenshotProjectRecords) {
  const std::string before = snapshot();
  auto listing = d.ok("cmd_get_listing", R"({"projectId": 1, "store": "app_store"})");
  const std::string stored = snapshot();
  Value no_assets = listing;
  no_assets.erase("image_assets");
  Value null_text = listing;
  null_text["app_name"] = nullptr;
  Value bad_id = listing;
  bad_id["id"] = -4;
  const std::string wrap = R"({"listing": )";
  expect_errors(d, "cmd_save_listing", "listing",
                {{(wrap + support::json::write_compact(no_assets) + "}").c_str(), "missing field `image_assets`"},
                 {(wrap + support::json::write_compact(null_text) + "}").c_str(), "invalid type: null, expected a string"},
                 {(wrap + support::json::write_compact(bad_id) + "}").c_str(),
                  "invalid value: integer `-4`, expected u64"},
                 {R"({"listing": []})", "invalid length 0, expected struct StoreListing with 22 elements"}});
  expect_errors(d, "cmd_save_screenshot_project", "project",
                {{R"({"project": {"id": 0, "name": "n", "slides_json": "[]", "image_assets": "{}", "thumbnail": "",
                   "created_at": ""}})",
                  "missing field `updated_at`"},
                 {R"({"project": {"id": 0, "name": null, "slides_json": "[]", "image_assets": "{}", "thumbnail": "",
                   "created_at": "", "updated_at": ""}})",
                  "invalid type: null, expected a string"},
                 {R"({"project": {"id": 0.5, "name": "n", "slides_json": "[]", "image_assets": "{}", "thumbnail": "",
                   "created_at": "", "updated_at": ""}})",
                  "invalid type: floating point `0.5`, expected u64"}});
  EXPECT_EQ(snapshot(), stored);
  EXPECT_NE(stored, before);  // the get created the listing
}

}  // namespace
}  // namespace ostrel::lib
