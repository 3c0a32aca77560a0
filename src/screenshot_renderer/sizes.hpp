#pragma once
// The store screenshot sizes and the App Store display type each size is published under.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ostrel::screenshot_renderer {

struct ScreenshotSize {
  std::string_view key;
  std::string_view label;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const ScreenshotSize&) const = default;
};

// In the order the editor and the exports list them; the labels end in an inch mark (").
inline constexpr std::array<ScreenshotSize, 8> SCREENSHOT_SIZES{{
    {"iphone55", "iPhones 5.5\"", 1242, 2208},
    {"iphone61", "iPhones 6.1\"", 1170, 2532},
    {"iphone63", "iPhones 6.3\"", 1206, 2622},
    {"iphone65", "iPhones 6.5\"", 1284, 2778},
    {"iphone69", "iPhones 6.9\"", 1320, 2868},
    {"ipad129", "iPad Pro 12.9\"", 2048, 2732},
    {"ipad13", "iPad 13\"", 2064, 2752},
    {"android", "Android 16:9", 2160, 3840},
}};

// "all" gives every row, a size key its one row, any other text (compared exactly) none.
std::vector<ScreenshotSize> sizes_for(std::string_view key);

// "iphone61" and "iphone63" share APP_IPHONE_61, "ipad129" and "ipad13" APP_IPAD_PRO_129, and
// "iphone69" goes as APP_IPHONE_67; "android" and unknown keys have none.
std::optional<std::string_view> app_store_display_type(std::string_view key);

}  // namespace ostrel::screenshot_renderer
