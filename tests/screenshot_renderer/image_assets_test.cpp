/*
 * Tests the same three functions on realistic element shapes, built by the helpers el and slide.
 * The cases cover walk order across slides, sharing of equal pictures, skipping of ids the slides
 * already use, accepted and refused map texts, and a full round trip. Together they show the
 * intended sequence: extract the inline pictures, merge them into the stored map, then resolve the
 * references to get the slides back.
 */
#include "screenshot_renderer/image_assets.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ostrel::screenshot_renderer {
namespace {

const std::string A = "data:image/png;base64,AAAA";
const std::string B = "data:image/jpeg;base64,BBBB";
const std::string C = "data:image/webp;base64,CCCC";

// The keys are already in sorted order, so the compact rewrite leaves the helpers' text unchanged,
// and expected outputs can be built with the same helpers.
std::string el(const std::string& props) { return R"({"id":"e","props":)" + props + R"(,"type":"image"})"; }
std::string slide(const std::string& elements) { return R"({"elements":[)" + elements + R"(],"width":1})"; }

TEST(ExtractInlineImages, NumbersPicturesInWalkOrderAndSharesEqualOnes) {
  struct Case {
    const char* name;
    std::string slides;
    std::string cleaned;
    AssetMap assets;
  };
  // In the responsiveSrc case src is visited first, so C takes img_1. Key 1242x2208 sorts before
  // 1284x2778, so B gets img_2 and the later C reuses img_1. In the odd-shapes case numbers are
  // reformatted: 1.50 becomes 1.5 and 1e2 becomes 100.0.
  const Case cases[] = {
      {"empty", "[]", "[]", {}},
      {"order: src, image, next slide",
       "[" + slide(el(R"({"src":")" + A + R"(","image":")" + B + R"("})")) + "," + slide(el(R"({"src":")" + C + R"("})")) + "]",
       R"([{"elements":[{"id":"e","props":{"image":"asset:img_2","src":"asset:img_1"},"type":"image"}],"width":1},)"
       R"({"elements":[{"id":"e","props":{"src":"asset:img_3"},"type":"image"}],"width":1}])",
       {{"img_1", A}, {"img_2", B}, {"img_3", C}}},
      {"responsiveSrc in key order, shared with src",
       "[" + slide(el(R"({"responsiveSrc":{"1284x2778":")" + C + R"(","1242x2208":")" + B + R"("},"src":")" + C + R"("})")) + "]",
       R"([{"elements":[{"id":"e","props":{"responsiveSrc":{"1242x2208":"asset:img_2","1284x2778":"asset:img_1"},"src":"asset:img_1"},"type":"image"}],"width":1}])",
       {{"img_1", C}, {"img_2", B}}},
      {"other media types and links stay",
       "[" + slide(el(R"({"src":"data:text/plain;base64,AA","image":"https://example.com/a.png"})")) + "]",
       R"([{"elements":[{"id":"e","props":{"image":"https://example.com/a.png","src":"data:text/plain;base64,AA"},"type":"image"}],"width":1}])",
       {}},
      {"odd shapes pass through, numbers keep their values",
       R"([3,{"elements":{"a":1}},{"elements":[null,{"props":[1]},{"props":{"src":7,"x":1.50,"y":-2,"z":1e2}}]}])",
       R"([3,{"elements":{"a":1}},{"elements":[null,{"props":[1]},{"props":{"src":7,"x":1.5,"y":-2,"z":100.0}}]}])",
       {}},
      {"not an array is not walked", R"({"src":")" + A + R"("})", R"({"src":")" + A + R"("})", {}},
      {"a key given twice keeps its last value", R"([{"elements":[],"elements":[{"props":{"src":")" + A + R"("}}]}])",
       R"([{"elements":[{"props":{"src":"asset:img_1"}}]}])", {{"img_1", A}}},
  };
  // The trace names the case in any failure inside the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = extract_inline_images(c.slides);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->slides_json, c.cleaned);
    EXPECT_EQ(out->assets, c.assets);
  }
}

// img_1 and img_3 are already referenced, so the new A takes img_2, and the new B, next in walk
// order, skips img_3 and takes img_4.
TEST(ExtractInlineImages, SkipsIdsTheSlidesAlreadyReferTo) {
  // A kept reference to img_1 and img_3 must not be taken over by the new pictures.
  const std::string slides = "[" +
                             slide(el(R"({"src":"asset:img_1"})") + "," + el(R"({"src":")" + A + R"("})") + "," +
                                   el(R"({"image":"asset:img_3","src":")" + B + R"("})")) +
                             "]";
  auto out = extract_inline_images(slides);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->assets, (AssetMap{{"img_2", A}, {"img_4", B}}));
  // The old pictures for img_1 and img_3 survive the merge because extraction returned no entries
  // under those ids.
  auto merged = merge_image_assets(R"({"img_1":"data:image/png;base64,OLD1","img_3":"data:image/png;base64,OLD3"})",
                                   out->assets);
  ASSERT_TRUE(merged) << merged.error();
  auto resolved = resolve_asset_refs(out->slides_json, *merged);
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(*resolved, "[" +
                           slide(el(R"({"src":"data:image/png;base64,OLD1"})") + "," + el(R"({"src":")" + A + R"("})") +
                                 "," + el(R"({"image":"data:image/png;base64,OLD3","src":")" + B + R"("})")) +
                           "]");
}

TEST(ExtractInlineImages, RefusesInvalidJson) {
  auto out = extract_inline_images("[{");
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().starts_with("Invalid slides JSON: ")) << out.error();
}

TEST(MergeImageAssets, AddsAndReplacesEntries) {
  struct Case {
    std::string existing;
    AssetMap added;
    std::string merged;
  };
  // An empty text merges as an empty map. Added entries replace those with equal ids and the rest
  // stay. Spaces in the stored text are dropped by the compact rewrite.
  const Case cases[] = {
      {"", {}, "{}"},
      {"{}", {}, "{}"},
      {"{}", {{"img_1", A}}, R"({"img_1":")" + A + R"("})"},
      {R"({"img_1":"x","img_2":"y","img_3":"z"})", {{"img_1", A}, {"img_2", B}},
       R"({"img_1":")" + A + R"(","img_2":")" + B + R"(","img_3":"z"})"},
      {R"( { "img_1" : "x" } )", {}, R"({"img_1":"x"})"},
  };
  for (const auto& c : cases) {
    auto out = merge_image_assets(c.existing, c.added);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, c.merged) << c.existing;
  }
}

TEST(MergeImageAssets, RefusesMapsThatAreNotTextsByName) {
  // A repeated key is refused here, whereas in slides the later value wins.
  for (const char* bad : {"[1]", R"({"img_1":2})", "{", R"({"a":"x","a":"y"})"}) {
    auto out = merge_image_assets(bad, {});
    ASSERT_FALSE(out) << bad;
    EXPECT_TRUE(out.error().starts_with("Invalid existing assets JSON: ")) << out.error();
  }
}

TEST(ResolveAssetRefs, PutsPicturesBackAndLeavesUnknownReferences) {
  struct Case {
    const char* name;
    std::string slides;
    std::string assets;
    std::string resolved;
  };
  // When the map has no entries, the slides come back byte for byte, spacing included. Otherwise
  // they are parsed and rewritten compactly with sorted keys.
  const Case cases[] = {
      {"no assets: unchanged, even when not JSON", "not json", "{}", "not json"},
      {"empty text: unchanged", R"([ {"b":1, "a":2} ])", "", R"([ {"b":1, "a":2} ])"},
      {"map without entries: unchanged", "[ ]", " { } ", "[ ]"},
      {"references resolved, unknown kept, rewritten compactly",
       "[ " + slide(el(R"({"src":"asset:img_1","image":"asset:img_9","responsiveSrc":{"1x1":"asset:img_1"}})")) + " ]",
       R"({"img_1":")" + A + R"("})",
       "[" + slide(el(R"({"image":"asset:img_9","responsiveSrc":{"1x1":")" + A + R"("},"src":")" + A + R"("})")) + "]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = resolve_asset_refs(c.slides, c.assets);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, c.resolved);
  }
}

// Extracting again from the resolved slides gives the same ids, because ids follow walk order and
// equal pictures share one.
TEST(ResolveAssetRefs, RoundTripsWhatExtractionTookOut) {
  const std::string slides =
      "[" + slide(el(R"({"src":")" + A + R"(","responsiveSrc":{"2x2":")" + B + R"("}})") + "," +
                  el(R"({"src":")" + A + R"("})")) +
      "]";
  auto out = extract_inline_images(slides);
  ASSERT_TRUE(out);
  auto merged = merge_image_assets("", out->assets);
  ASSERT_TRUE(merged);
  auto resolved = resolve_asset_refs(out->slides_json, *merged);
  ASSERT_TRUE(resolved);
  auto again = extract_inline_images(*resolved);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->slides_json, out->slides_json);
  EXPECT_EQ(again->assets, out->assets);
}

TEST(ResolveAssetRefs, ReportsWhichDocumentIsBroken) {
  // With valid slides, a number in the map is reported against the assets document.
  auto bad_assets = resolve_asset_refs("[]", R"({"img_1":1})");
  ASSERT_FALSE(bad_assets);
  EXPECT_TRUE(bad_assets.error().starts_with("Invalid assets JSON: ")) << bad_assets.error();
  // With a usable map, slides that do not parse are reported against the slides document.
  auto bad_slides = resolve_asset_refs("[", R"({"img_1":"x"})");
  ASSERT_FALSE(bad_slides);
  EXPECT_TRUE(bad_slides.error().starts_with("Invalid slides JSON: ")) << bad_slides.error();
}

}  // namespace
}  // namespace ostrel::screenshot_renderer
