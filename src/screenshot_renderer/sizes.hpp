#pragma once
// The store screenshot sizes and their App Store Connect display types.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::screenshot_renderer {

struct ScreenshotSize {
  std::string key;
  std::string label;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The eight rows, iPhone 5.5" first, Android last.
std::span<const ScreenshotSize> screenshot_sizes();

// The row of that key, all rows for "all", none for any other text.
std::vector<ScreenshotSize> sizes_for(std::string_view key);

// "APP_IPHONE_65" and the like; nothing for "android" and unknown keys.
std::optional<std::string> app_store_display_type(std::string_view key);

}  // namespace ostrel::screenshot_renderer
