/*
 * Turns a size key into rows of SCREENSHOT_SIZES and into an App Store display type. Each lookup
 * scans a fixed table linearly, and the first exact match wins.
 */
#include "screenshot_renderer/sizes.hpp"

#include <utility>

namespace ostrel::screenshot_renderer {

std::vector<ScreenshotSize> sizes_for(std::string_view key) {
  if (key == "all") return {SCREENSHOT_SIZES.begin(), SCREENSHOT_SIZES.end()};
  for (const auto& s : SCREENSHOT_SIZES) {
    if (s.key == key) return {s};
  }
  return {};
}

std::optional<std::string_view> app_store_display_type(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes{{
      {"iphone55", "APP_IPHONE_55"},
      {"iphone61", "APP_IPHONE_61"},
      {"iphone63", "APP_IPHONE_61"},
      {"iphone65", "APP_IPHONE_65"},
      {"iphone69", "APP_IPHONE_67"},
      {"ipad129", "APP_IPAD_PRO_129"},
      {"ipad13", "APP_IPAD_PRO_129"},
  }};
  // "android" has no pair in this table, so it falls through to nullopt like any unknown key.
  for (const auto& [size, type] : kTypes) {
    if (size == key) return type;
  }
  return std::nullopt;
}

}  // namespace ostrel::screenshot_renderer
