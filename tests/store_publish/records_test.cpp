#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "store_publish/store_publish.hpp"
#include "support/crypto.hpp"
#include "support/json.hpp"

namespace sp = ostrel::store_publish;
namespace json = ostrel::support::json;

TEST(PublishLocales, PlayAndAppStoreTablesCompareExactly) {
  const std::pair<const char*, const char*> play[] = {
      {"en", "en-US"}, {"pt", "pt-BR"}, {"no", "no-NO"}, {"uk", "uk-UA"}, {"bn", "bn-BD"}, {"el", "el-GR"},
      {"cs", "cs-CZ"}, {"fil", "fil-PH"}, {"zh", "zh"}, {"EN", "EN"}, {"", ""}, {"en-GB", "en-GB"}, {" en", " en"},
  };
  for (const auto& [lang, locale] : play) EXPECT_EQ(sp::play_locale(lang), locale) << lang;
  const std::pair<const char*, const char*> apple[] = {
      {"en", "en-US"}, {"es", "es-ES"}, {"pt", "pt-BR"}, {"fr", "fr-FR"}, {"de", "de-DE"}, {"nl", "nl-NL"},
      {"it", "it"}, {"ja", "ja"}, {"fil", "fil"}, {"en-GB", "en-GB"}, {"NL", "NL"},
  };
  for (const auto& [lang, locale] : apple) EXPECT_EQ(sp::app_store_locale(lang), locale) << lang;
}

TEST(PublishLocales, EveryOneOfTheTwentyEightCodesHasAPlayRegion) {
  const char* codes[] = {"en", "it", "es", "hi", "bn", "pt", "ru", "ja", "ko", "de", "fr", "nl", "pl", "sv",
                         "da", "no", "fi", "cs", "ro", "el", "hu", "uk", "tr", "vi", "th", "id", "ms", "fil"};
  for (const char* code : codes) {
    EXPECT_TRUE(sp::is_known_language(code)) << code;
    EXPECT_EQ(sp::play_locale(code).rfind(std::string(code) + "-", 0), 0u) << code;
  }
  for (const char* other : {"xx", "zh", "EN", "", "en-US"}) EXPECT_FALSE(sp::is_known_language(other)) << other;
}

namespace {

json::Value listing_json() {
  return json::parse(R"({"store":"play","language":"en","app_id":"com.example.notes","app_name":"Notes",
    "description":"d","subtitle":"","keywords":"","promotional_text":"","whats_new":"","short_description":"s",
    "extra":{"ignored":true}})").value();
}

}  // namespace

TEST(PublishListingJson, OptionalImageFieldsAndUnknownKeys) {
  auto l = sp::PublishListingData::from_json(listing_json());
  ASSERT_TRUE(l.has_value()) << l.error();
  EXPECT_EQ(l->app_id, "com.example.notes");
  EXPECT_EQ(l->subtitle, "");
  EXPECT_TRUE(l->screenshots.empty());
  EXPECT_TRUE(l->screenshot_sets.empty());

  auto v = listing_json();
  v["screenshots"] = {"data:image/png;base64,AAAA", "BBBB"};
  v["screenshot_sets"] = {{"APP_IPHONE_65", {"x", "y"}}, {"APP_IPAD_PRO_129", json::Value::array()}};
  l = sp::PublishListingData::from_json(v);
  ASSERT_TRUE(l.has_value()) << l.error();
  EXPECT_EQ(l->screenshots, (std::vector<std::string>{"data:image/png;base64,AAAA", "BBBB"}));
  EXPECT_EQ(l->screenshot_sets.at("APP_IPHONE_65"), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(l->screenshot_sets.at("APP_IPAD_PRO_129").empty());
}

TEST(PublishListingJson, FaultsNameTheFieldAndRefuseTheWholeList) {
  struct Case { const char* what; void (*edit)(json::Value&); std::string error; };
  const Case cases[] = {
      {"null subtitle", [](json::Value& v) { v["subtitle"] = nullptr; }, "invalid type: null, expected a string"},
      {"no short description", [](json::Value& v) { v.erase("short_description"); }, "missing field `short_description`"},
      {"number app id", [](json::Value& v) { v["app_id"] = 42; }, "invalid type: integer `42`, expected a string"},
      {"screenshot not text", [](json::Value& v) { v["screenshots"] = {1}; }, "invalid type: integer `1`, expected a string"},
      {"sets not a map", [](json::Value& v) { v["screenshot_sets"] = json::Value::array(); },
       "invalid type: sequence, expected a map"},
      {"set not a list", [](json::Value& v) { v["screenshot_sets"] = {{"APP_IPHONE_65", "x"}}; },
       "invalid type: string \"x\", expected a sequence"},
  };
  for (const auto& tc : cases) {
    json::Value bad = listing_json();
    tc.edit(bad);
    auto one = sp::PublishListingData::from_json(bad);
    ASSERT_FALSE(one.has_value()) << tc.what;
    EXPECT_EQ(one.error(), tc.error) << tc.what;
    json::Value list = json::Value::array({listing_json(), bad});
    auto all = sp::PublishListingData::list_from_json(list);
    ASSERT_FALSE(all.has_value()) << tc.what;
    EXPECT_EQ(all.error(), tc.error) << tc.what;
  }
  EXPECT_FALSE(sp::PublishListingData::from_json(json::Value("x")).has_value());
  // A key given twice never reaches the record: the reader refuses the document.
  EXPECT_FALSE(json::parse(R"({"store":"play","store":"apple"})").has_value());
}

TEST(PublishResultJson, WritesSuccessThenMessage) {
  EXPECT_EQ((sp::PublishResult{true, "Published to Google Play: en"}).write_json(),
            R"({"success":true,"message":"Published to Google Play: en"})");
}

TEST(PublishImages, DataUrlOrBareBase64AndTheBytesDecideTheType) {
  namespace crypto = ostrel::support::crypto;
  const std::string png("\x89PNG\r\n\x1a\nrest", 12);
  const std::string jpeg("\xFF\xD8\xFF\xE0rest", 8);
  struct Case { std::string text; std::string bytes; std::string_view type; };
  const Case cases[] = {
      {"data:image/png;base64," + crypto::base64_encode(png), png, "image/png"},
      {crypto::base64_encode(png), png, "image/png"},  // no comma: decoded whole
      {"data:image/jpeg;base64," + crypto::base64_encode(jpeg), jpeg, "image/jpeg"},
      {"data:image/png;base64," + crypto::base64_encode(jpeg), jpeg, "image/jpeg"},  // mislabelled
  };
  for (const auto& tc : cases) {
    auto bytes = sp::decode_image_data(tc.text);
    ASSERT_TRUE(bytes.has_value()) << tc.text;
    EXPECT_EQ(*bytes, tc.bytes);
    ASSERT_TRUE(sp::image_kind(*bytes).has_value());
    EXPECT_EQ(sp::image_kind(*bytes)->content_type, tc.type);
    EXPECT_EQ(sp::image_kind(*bytes)->extension, tc.type == "image/png" ? ".png" : ".jpg");
  }
  EXPECT_FALSE(sp::image_kind("GIF89a....").has_value());
  EXPECT_FALSE(sp::image_kind("").has_value());
  auto bad = sp::decode_image_data("data:image/png;base64,iVBO!!!!");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "Invalid symbol 33, offset 4.");
  EXPECT_FALSE(sp::decode_image_data("data:image/png;base64,iVBORw0").has_value());  // unpadded
}
