#include "screenshot_renderer/sizes.hpp"

#include <gtest/gtest.h>

namespace ostrel::screenshot_renderer {
namespace {

TEST(ScreenshotSizes, LooksUpOneRowOrAll) {
  struct Case {
    const char* key;
    std::uint32_t width;
    std::uint32_t height;
    const char* display_type;  // nullptr: none
  };
  const Case rows[] = {
      {"iphone55", 1242, 2208, "APP_IPHONE_55"}, {"iphone61", 1170, 2532, "APP_IPHONE_61"},
      {"iphone63", 1206, 2622, "APP_IPHONE_61"}, {"iphone65", 1284, 2778, "APP_IPHONE_65"},
      {"iphone69", 1320, 2868, "APP_IPHONE_67"}, {"ipad129", 2048, 2732, "APP_IPAD_PRO_129"},
      {"ipad13", 2064, 2752, "APP_IPAD_PRO_129"}, {"android", 2160, 3840, nullptr},
  };
  const auto all = sizes_for("all");
  ASSERT_EQ(all.size(), std::size(rows));
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& c = rows[i];
    SCOPED_TRACE(c.key);
    EXPECT_EQ(all[i].key, c.key);
    const auto one = sizes_for(c.key);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].width, c.width);
    EXPECT_EQ(one[0].height, c.height);
    EXPECT_EQ(app_store_display_type(c.key), c.display_type ? std::optional<std::string>(c.display_type) : std::nullopt);
  }
  EXPECT_EQ(sizes_for("android")[0].label, "Android 16:9");
  EXPECT_TRUE(sizes_for("ALL").empty());
  EXPECT_TRUE(sizes_for("").empty());
  EXPECT_FALSE(app_store_display_type("all"));
}

}  // namespace
}  // namespace ostrel::screenshot_renderer
