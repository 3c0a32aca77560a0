// Listing and screenshot-project records: strict readers and the three written forms.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sstream>

#include "records/screenshot_project.hpp"
#include "records/store_listing.hpp"
#include "support/json.hpp"

namespace ostrel {
namespace {

using support::json::Value;
using ::testing::HasSubstr;

// All 22 StoreListing keys in field order. They drive the ordering checks, the one-key-missing
// loop and the positional-array test.
const char* const kListingKeys[] = {
    "id",           "project_id",        "store",           "language",
    "brand_name",   "app_name",          "description",     "subtitle",
    "keywords",     "promotional_text",  "whats_new",       "short_description",
    "screenshots_json", "image_assets",  "feature_graphic", "preview_video_url",
    "app_url",      "screenshot_project_id", "target_keywords", "listing_group_id",
    "created_at",   "updated_at"};

// Covers the edge values: a quote in app_name, control characters and non-ASCII text in
// description, and embedded JSON kept as plain strings. It also has an empty feature_graphic, a
// zero screenshot_project_id and the largest uint64 listing_group_id.
StoreListing sample_listing() {
  StoreListing l;
  l.id = 7;
  l.project_id = 2;
  l.store = "app_store";
  l.language = "de";
  l.brand_name = "Ostrel";
  l.app_name = "Habit \"Pro\"";
  l.description = "Line one\nLine two\t\u00e9\u00df \xf0\x9f\x98\x80";
  l.subtitle = "Sub";
  l.keywords = "habit,tracker";
  l.promotional_text = "Promo";
  l.whats_new = "Fixes";
  l.short_description = "Short";
  l.screenshots_json = "[]";
  l.image_assets = R"({"img_1":"data:image/png;base64,AA=="})";
  l.feature_graphic = "";
  l.preview_video_url = "https://example.com/v.mp4";
  l.app_url = "https://apps.apple.com/app/id1";
  l.screenshot_project_id = 0;
  l.target_keywords = R"(["habit"])";
  l.listing_group_id = 18446744073709551615ull;
  l.created_at = "2025-03-01 14:05:09";
  l.updated_at = "2025-03-02 08:00:00";
  return l;
}

Value sample_listing_value() {
  // Parses the compact writer's output so tests can change or remove keys on a known-good object.
  auto v = support::json::parse(sample_listing().write_json());
  EXPECT_TRUE(v.has_value()) << v.error();
  return *v;
}

// Keys of an object in the order they appear in a text, one per pretty line.
std::vector<std::string> keys_of_pretty(const std::string& text, const std::string& indent) {
  std::vector<std::string> keys;
  std::istringstream in(text);
  std::string line;
  const std::string lead = indent + "\"";
  while (std::getline(in, line)) {
    if (line.rfind(lead, 0) != 0) continue;
    auto end = line.find('"', lead.size());
    keys.push_back(line.substr(lead.size(), end - lead.size()));
  }
  return keys;
}

TEST(StoreListingWrite, CompactHasEveryKeyInFieldOrderAndOpaqueTextsAsStrings) {
  StoreListing l = sample_listing();
  // A short description keeps the expected literal readable. The embedded JSON fields appear as
  // escaped strings, not nested objects.
  l.description = "d";
  const std::string expected =
      R"({"id":7,"project_id":2,"store":"app_store","language":"de","brand_name":"Ostrel",)"
      R"("app_name":"Habit \"Pro\"","description":"d","subtitle":"Sub","keywords":"habit,tracker",)"
      R"("promotional_text":"Promo","whats_new":"Fixes","short_description":"Short","screenshots_json":"[]",)"
      R"("image_assets":"{\"img_1\":\"data:image/png;base64,AA==\"}","feature_graphic":"",)"
      R"("preview_video_url":"https://example.com/v.mp4","app_url":"https://apps.apple.com/app/id1",)"
      R"("screenshot_project_id":0,"target_keywords":"[\"habit\"]","listing_group_id":18446744073709551615,)"
      R"("created_at":"2025-03-01 14:05:09","updated_at":"2025-03-02 08:00:00"})";
  EXPECT_EQ(l.write_json(), expected);
}

TEST(StoreListingWrite, PrettyKeepsFieldOrderOneKeyPerLine) {
  const std::string text = sample_listing().write_pretty_json();
  EXPECT_EQ(text.rfind("{\n  \"id\": 7,\n  \"project_id\": 2,\n", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with(",\n  \"updated_at\": \"2025-03-02 08:00:00\"\n}")) << text;
  EXPECT_THAT(keys_of_pretty(text, "  "), ::testing::ElementsAreArray(kListingKeys));
}

TEST(StoreListingWrite, ListsCompactAndPretty) {
  StoreListing a = sample_listing();
  StoreListing b = sample_listing();
  b.id = 8;
  const std::vector<StoreListing> both{a, b};
  EXPECT_EQ(StoreListing::write_json(both), "[" + a.write_json() + "," + b.write_json() + "]");
  const std::string pretty = StoreListing::write_pretty_json(both);
  EXPECT_EQ(pretty.rfind("[\n  {\n    \"id\": 7,\n", 0), 0u) << pretty;
  EXPECT_THAT(pretty, HasSubstr("\n  },\n  {\n    \"id\": 8,\n"));
  // In the pretty list each object's keys sit four spaces deep, so two listings give 2 × 22 = 44
  // key lines.
  EXPECT_EQ(keys_of_pretty(pretty, "    ").size(), 44u);
  EXPECT_EQ(StoreListing::write_json(std::vector<StoreListing>{}), "[]");
}

TEST(StoreListingWrite, GenericValueOrdersKeysByBytes) {
  // to_json builds a generic Value whose keys come out byte-sorted, so pretty output starts with
  // app_name. Opaque texts stay strings, and the uint64 maximum is held exactly.
  const Value v = sample_listing().to_json();
  const std::string text = support::json::write_pretty(v);
  EXPECT_EQ(text.rfind("{\n  \"app_name\": ", 0), 0u) << text;
  std::vector<std::string> sorted(std::begin(kListingKeys), std::end(kListingKeys));
  std::sort(sorted.begin(), sorted.end());
  EXPECT_THAT(keys_of_pretty(text, "  "), ::testing::ElementsAreArray(sorted));
  EXPECT_TRUE(v["image_assets"].is_string());
  EXPECT_EQ(v["listing_group_id"].get<std::uint64_t>(), 18446744073709551615ull);
}

// The compact, pretty and generic-Value forms all read back to an equal listing.
TEST(StoreListingRead, RoundTripsEveryForm) {
  const StoreListing l = sample_listing();
  auto from_compact = StoreListing::from_json(sample_listing_value());
  ASSERT_TRUE(from_compact.has_value()) << from_compact.error();
  EXPECT_EQ(*from_compact, l);
  auto pretty = support::json::parse(l.write_pretty_json());
  ASSERT_TRUE(pretty.has_value());
  EXPECT_EQ(StoreListing::from_json(*pretty).value(), l);
  EXPECT_EQ(StoreListing::from_json(l.to_json()).value(), l);
}

TEST(StoreListingRead, EveryKeyIsRequiredAndNamedWhenMissing) {
  for (const char* key : kListingKeys) {
    Value v = sample_listing_value();
    // Removing one key at a time must give exactly "missing field `key`" for that key.
    v.erase(key);
    auto r = StoreListing::from_json(v);
    ASSERT_FALSE(r.has_value()) << key;
    EXPECT_EQ(r.error(), fmt::format("missing field `{}`", key));
  }
}

// Swaps one key's value in a valid listing for value_json and states whether reading must still
// succeed.
struct FieldCase {
  const char* name;
  const char* key;
  const char* value_json;  // replaces the key's value
  bool ok;
  const char* error_part;
};

class StoreListingFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(StoreListingFieldTest, ReadsOrRefuses) {
  const FieldCase& c = GetParam();
  Value v = sample_listing_value();
  v[c.key] = Value::parse(c.value_json);
  auto r = StoreListing::from_json(v);
  if (c.ok) {
    ASSERT_TRUE(r.has_value()) << r.error();
  } else {
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error(), HasSubstr(c.error_part));
  }
}

// Null is refused for both texts and ids. Ids must be non-negative integer literals: 2.0 and 1e2
// fail as floating point, a string fails, and 18446744073709551616 is out of range. Zero and the
// uint64 maximum are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreListingFieldTest,
    ::testing::Values(
        FieldCase{"updated_at_null", "updated_at", "null", false, "invalid type: null, expected a string"},
        FieldCase{"feature_graphic_null", "feature_graphic", "null", false, "invalid type: null"},
        FieldCase{"text_as_number", "app_name", "5", false, "invalid type: integer `5`"},
        FieldCase{"id_negative", "screenshot_project_id", "-1", false, "invalid"},
        FieldCase{"id_with_fraction", "screenshot_project_id", "2.0", false, "floating point"},
        FieldCase{"id_with_exponent", "id", "1e2", false, "floating point"},
        FieldCase{"id_as_string", "project_id", "\"3\"", false, "invalid type: string"},
        FieldCase{"id_null", "listing_group_id", "null", false, "invalid type: null"},
        FieldCase{"id_beyond_u64", "id", "18446744073709551616", false, ""},
        FieldCase{"id_zero", "screenshot_project_id", "0", true, ""},
        FieldCase{"id_max", "id", "18446744073709551615", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Unknown keys with any nested value and keys differing only in case are ignored, leaving the
// record unchanged.
TEST(StoreListingRead, ExtraKeysAreSkippedWhateverTheirValue) {
  Value v = sample_listing_value();
  v["unknown"] = Value::parse(R"({"nested":[1,null,{"id":"x"}]})");
  v["ID"] = "case differs";
  auto r = StoreListing::from_json(v);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, sample_listing());
}

// The null updated_at is reported even though id is also missing, so the type error wins over the
// missing key.
TEST(StoreListingRead, WrongTypeIsReportedBeforeAMissingKey) {
  Value v = sample_listing_value();
  v.erase("id");
  v["updated_at"] = nullptr;
  auto r = StoreListing::from_json(v);
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error(), HasSubstr("invalid type: null"));
}

TEST(StoreListingRead, DuplicateKeyInTheTextIsRefused) {
  std::string text = sample_listing().write_json();
  // Inserting after the opening brace duplicates "store", and parsing already refuses it before
  // from_json is reached.
  text.insert(1, R"("store":"google_play",)");
  EXPECT_FALSE(support::json::parse(text).has_value());
}

TEST(StoreListingRead, NonObjectNamesTheRecord) {
  for (const char* text : {R"("x")", "null", "5", "true"}) {
    auto r = StoreListing::from_json(Value::parse(text));
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_THAT(r.error(), HasSubstr("expected struct StoreListing")) << text;
  }
}

TEST(StoreListingRead, AcceptsAnArrayOfValuesInFieldOrder) {
  const Value obj = sample_listing_value();
  Value arr = Value::array();
  // Builds the positional form by taking each value in field order.
  for (const char* key : kListingKeys) arr.push_back(obj[key]);
  auto r = StoreListing::from_json(arr);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, sample_listing());

  Value short_arr = arr;
  // Value::erase with an index removes that element, here the last one, leaving 21.
  short_arr.erase(short_arr.size() - 1);
  auto too_short = StoreListing::from_json(short_arr);
  ASSERT_FALSE(too_short.has_value());
  EXPECT_EQ(too_short.error(), "invalid length 21, expected struct StoreListing with 22 elements");

  Value long_arr = arr;
  long_arr.push_back("extra");
  EXPECT_FALSE(StoreListing::from_json(long_arr).has_value());

  Value bad = arr;
  // A negative id at position 0 fails just as it does in object form.
  bad[0] = -1;
  EXPECT_FALSE(StoreListing::from_json(bad).has_value());
}

// Id 0 and slides_json holding nested JSON text check that the project keeps them as given.
ScreenshotProject sample_project() {
  ScreenshotProject p;
  p.id = 0;
  p.name = "Launch set";
  p.slides_json = R"([{"elements":[{"type":"text","props":{"text":"Hi"}}]}])";
  p.image_assets = "{}";
  p.thumbnail = "data:image/png;base64,AA==";
  p.created_at = "2025-03-01 14:05:09";
  p.updated_at = "2025-03-01 14:05:09";
  return p;
}

TEST(ScreenshotProjectRecord, WritesCompactAndPrettyInFieldOrder) {
  const ScreenshotProject p = sample_project();
  EXPECT_EQ(p.write_json(),
            R"({"id":0,"name":"Launch set","slides_json":"[{\"elements\":[{\"type\":\"text\",\"props\":{\"text\":\"Hi\"}}]}]",)"
            R"("image_assets":"{}","thumbnail":"data:image/png;base64,AA==","created_at":"2025-03-01 14:05:09",)"
            R"("updated_at":"2025-03-01 14:05:09"})");
  EXPECT_THAT(keys_of_pretty(p.write_pretty_json(), "  "),
              ::testing::ElementsAre("id", "name", "slides_json", "image_assets", "thumbnail", "created_at",
                                     "updated_at"));
  const std::vector<ScreenshotProject> list{p};
  EXPECT_EQ(ScreenshotProject::write_json(list), "[" + p.write_json() + "]");
  // The pretty list nests each project one level deeper, as with listings.
  EXPECT_EQ(ScreenshotProject::write_pretty_json(list).rfind("[\n  {\n    \"id\": 0,\n", 0), 0u);
}

TEST(ScreenshotProjectRecord, ReadsIdZeroAndRequiresEveryKey) {
  const Value v = Value::parse(sample_project().write_json());
  auto r = ScreenshotProject::from_json(v);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, sample_project());
  EXPECT_EQ(r->id, 0u);

  // Each of the seven keys is required, and its removal names it in the error.
  for (const char* key : {"id", "name", "slides_json", "image_assets", "thumbnail", "created_at", "updated_at"}) {
    Value missing = v;
    missing.erase(key);
    auto m = ScreenshotProject::from_json(missing);
    ASSERT_FALSE(m.has_value()) << key;
    EXPECT_EQ(m.error(), fmt::format("missing field `{}`", key));
  }
  Value null_thumb = v;
  null_thumb["thumbnail"] = nullptr;
  EXPECT_FALSE(ScreenshotProject::from_json(null_thumb).has_value());
  // [1] is a one-value positional array, too short for the seven fields.
  auto not_obj = ScreenshotProject::from_json(Value::parse("[1]"));
  ASSERT_FALSE(not_obj.has_value());
  auto str = ScreenshotProject::from_json(Value("p"));
  ASSERT_FALSE(str.has_value());
  EXPECT_THAT(str.error(), HasSubstr("expected struct ScreenshotProject"));
}

}  // namespace
}  // namespace ostrel
