/*
 * Checks the screenshot size table. sizes_for gives all eight sizes for "all", one size for an
 * exact key and none for anything else. app_store_display_type maps each key to a display type,
 * and some keys share one.
 */
#include "screenshot_renderer/sizes.hpp"

#include <gtest/gtest.h>

namespace sr = ostrel::screenshot_renderer;

TEST(ScreenshotSizes, SizesForTakesAllOneKeyOrNothing) {
  const auto all = sr::sizes_for("all");
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all.front(), (sr::ScreenshotSize{"iphone55", "iPhones 5.5\"", 1242, 2208}));
  EXPECT_EQ(all.back(), (sr::ScreenshotSize{"android", "Android 16:9", 2160, 3840}));
  const auto ipad = sr::sizes_for("ipad13");
  ASSERT_EQ(ipad.size(), 1u);
  EXPECT_EQ(ipad[0].width, 2064u);
  EXPECT_EQ(ipad[0].height, 2752u);
  // Matching is exact: an empty key, a different case, a leading blank, a bare prefix and an
  // unknown key all give nothing.
  for (const char* none : {"", "ALL", "iphone67", "ipad", " iphone55"}) EXPECT_TRUE(sr::sizes_for(none).empty()) << none;
}

TEST(ScreenshotSizes, DisplayTypesShareWhereTheStoreDoes) {
  // iphone63 shares iphone61's type, iphone69 maps to APP_IPHONE_67, and both iPad keys map to one
  // type.
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"iphone55", "APP_IPHONE_55"},    {"iphone61", "APP_IPHONE_61"}, {"iphone63", "APP_IPHONE_61"},
      {"iphone65", "APP_IPHONE_65"},    {"iphone69", "APP_IPHONE_67"}, {"ipad129", "APP_IPAD_PRO_129"},
      {"ipad13", "APP_IPAD_PRO_129"},   {"android", std::nullopt},     {"IPHONE55", std::nullopt},
      {"all", std::nullopt},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(sr::app_store_display_type(key), type) << key;
  // Every size but android has a type.
  for (const auto& s : sr::SCREENSHOT_SIZES) EXPECT_EQ(sr::app_store_display_type(s.key).has_value(), s.key != "android");
}
