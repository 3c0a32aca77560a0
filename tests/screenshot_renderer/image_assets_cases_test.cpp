/*
 * Table tests for three steps on slide JSON. extract_inline_images swaps the inline image data
 * URLs in an element's src, image and responsiveSrc props for asset:img_N references and returns
 * the pictures by id. merge_image_assets folds those pictures into a stored id-to-picture map, and
 * resolve_asset_refs puts the known pictures back. Output JSON is rewritten compactly with keys in
 * sorted order, so the expected texts list keys alphabetically even where the input did not.
 */
#include "screenshot_renderer/image_assets.hpp"

#include <gtest/gtest.h>

namespace ostrel::screenshot_renderer {
namespace {

constexpr const char* kA = "data:image/png;base64,AAAA";
constexpr const char* kB = "data:image/jpeg;base64,BBBB";

// Wraps the given props in one slide holding one element, the shape the walk looks into.
std::string one_element(const std::string& props) { return R"([{"elements":[{"props":)" + props + "}]}]"; }

TEST(ExtractInlineImages, NumbersPicturesInWalkingOrder) {
  struct Case {
    std::string slides;
    std::string cleaned;
    std::map<std::string, std::string> assets;
  };
  const std::string a = kA, b = kB;
  // Worked first case: src holds B, so B becomes img_1; image holds A, which becomes img_2.
  // responsiveSrc key a (B) and key b (A) then reuse those ids because their pictures are equal.
  for (const auto& c : std::vector<Case>{
           // src, image, then responsiveSrc by key; equal pictures share an id.
           {one_element(R"({"responsiveSrc":{"b":")" + a + R"(","a":")" + b + R"("},"image":")" + a + R"(","src":")" + b +
                        R"("})"),
            one_element(R"({"image":"asset:img_2","responsiveSrc":{"a":"asset:img_1","b":"asset:img_2"},)"
                        R"("src":"asset:img_1"})"),
            {{"img_1", b}, {"img_2", a}}},
           // Not pictures: web addresses, other media, references, numbers; odd shapes are passed over.
           {R"([1,{"elements":{}},{"elements":[2,{"props":[]},{"props":{"src":"https://x","image":"data:text/plain,x",)"
            R"("responsiveSrc":"data:image/png"}}]}])",
            R"([1,{"elements":{}},{"elements":[2,{"props":[]},{"props":{"image":"data:text/plain,x",)"
            R"("responsiveSrc":"data:image/png","src":"https://x"}}]}])",
            {}},
           // A document that is not an array is only rewritten.
           {R"({"src":")" + a + R"(","n":1.50})", R"({"n":1.5,"src":")" + a + R"("})", {}},
           // An id the slides already reference is not given to a new picture.
           {R"([{"elements":[{"props":{"src":"asset:img_1"}},{"props":{"src":")" + a + R"("}}]}])",
            R"([{"elements":[{"props":{"src":"asset:img_1"}},{"props":{"src":"asset:img_2"}}]}])",
            {{"img_2", a}}},
       }) {
    auto r = extract_inline_images(c.slides);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->slides_json, c.cleaned) << c.slides;
    EXPECT_EQ(r->assets, c.assets) << c.slides;
  }
  // Empty input is not JSON and gives the slides error.
  EXPECT_TRUE(extract_inline_images("").error().starts_with("Invalid slides JSON: "));
  // Slides are generic JSON: a repeated key takes its later value.
  EXPECT_EQ(extract_inline_images(one_element(R"({"src":"x","src":")" + a + R"("})")).value().slides_json,
            one_element(R"({"src":"asset:img_1"})"));
}

TEST(MergeImageAssets, AddsAndReplaces) {
  // An empty existing text counts as an empty map.
  EXPECT_EQ(merge_image_assets("", {{"img_1", kA}}).value(), std::string(R"({"img_1":")") + kA + "\"}");
  EXPECT_EQ(merge_image_assets("{}", {}).value(), "{}");
  EXPECT_EQ(merge_image_assets(R"({"img_1":"old","img_9":"kept"})", {{"img_1", "new"}}).value(),
            R"({"img_1":"new","img_9":"kept"})");
  // Only an object whose values are all strings is accepted. An array, a number value, broken text
  // and null all fail with the existing-assets prefix.
  for (const char* bad : {"[]", R"({"img_1": 5})", "{", "null"}) {
    EXPECT_TRUE(merge_image_assets(bad, {}).error().starts_with("Invalid existing assets JSON: ")) << bad;
  }
}

TEST(ResolveAssetRefs, PutsKnownPicturesBack) {
  const std::string slides = one_element(R"({"src":"asset:img_1","image":"asset:img_7","responsiveSrc":{"x":"asset:img_1"}})");
  // img_7 has no picture in the map, so its reference stays as written, while both img_1
  // references are resolved.
  EXPECT_EQ(resolve_asset_refs(slides, std::string(R"({"img_1":")") + kA + "\"}").value(),
            one_element(std::string(R"({"image":"asset:img_7","responsiveSrc":{"x":")") + kA + R"("},"src":")" + kA +
                        "\"}"));
  // No pictures: the slides are not even read.
  for (const char* none : {"", "{}", "{ }"}) EXPECT_EQ(resolve_asset_refs("not json", none).value(), "not json");
  // Once the map has entries, the slides must parse.
  EXPECT_TRUE(resolve_asset_refs("not json", R"({"img_1":"x"})").error().starts_with("Invalid slides JSON: "));
  // An assets text that is not an object, or has a non-string value, fails before the slides are
  // used.
  EXPECT_TRUE(resolve_asset_refs("[]", "[1]").error().starts_with("Invalid assets JSON: "));
  EXPECT_TRUE(resolve_asset_refs("[]", R"({"img_1":1})").error().starts_with("Invalid assets JSON: "));
}

}  // namespace
}  // namespace ostrel::screenshot_renderer
