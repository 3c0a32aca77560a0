#include "screenshot_renderer/sizes.hpp"

#include <array>

namespace ostrel::screenshot_renderer {
namespace {

const std::array<ScreenshotSize, 8>& rows() {
  static const std::array<ScreenshotSize, 8> table = {{
      {"iphone55", "iPhone 5.5\"", 1242, 2208},
      {"iphone61", "iPhone 6.1\"", 1170, 2532},
      {"iphone63", "iPhone 6.3\"", 1206, 2622},
      {"iphone65", "iPhone 6.5\"", 1284, 2778},
      {"iphone69", "iPhone 6.9\"", 1320, 2868},
      {"ipad129", "iPad Pro 12.9\"", 2048, 2732},
      {"ipad13", "iPad 13\"", 2064, 2752},
      {"android", "Android 16:9", 2160, 3840},
  }};
  return table;
}

}  // namespace

std::span<const ScreenshotSize> screenshot_sizes() { return rows(); }

std::vector<ScreenshotSize> sizes_for(std::string_view key) {
  if (key == "all") return {rows().begin(), rows().end()};
  for (const auto& row : rows()) {
    if (row.key == key) return {row};
  }
  return {};
}

std::optional<std::string> app_store_display_type(std::string_view key) {
  if (key == "iphone55") return "APP_IPHONE_55";
  if (key == "iphone61" || key == "iphone63") return "APP_IPHONE_61";
  if (key == "iphone65") return "APP_IPHONE_65";
  if (key == "iphone69") return "APP_IPHONE_67";
  if (key == "ipad129" || key == "ipad13") return "APP_IPAD_PRO_129";
  return std::nullopt;
}

}  // namespace ostrel::screenshot_renderer
