#pragma once
// Slides drawn into store-size images by the render page in a headless Chrome of their own.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screenshot_renderer/sizes.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace ostrel::screenshot_renderer {

// Size key to data URLs, one per slide in slide order.
using RenderedImages = std::map<std::string, std::vector<std::string>>;

struct RenderOptions {
  // The browser to start; empty or none: the installed Chrome or Chromium.
  std::optional<std::string> chrome_path;
  // Waits for the page's script go through these, bounded by page_ready_timeout.
  support::Sleeper* sleeper = &support::real_sleeper();
  const support::Clock* clock = &support::system_clock();
  std::chrono::milliseconds page_ready_timeout{10000};
  std::chrono::milliseconds poll_interval{20};
  std::chrono::milliseconds command_timeout{30000};
  // The page to draw with (tests give a broken one).
  std::optional<std::string> page_html;
};

// Draws every slide of the JSON array at every size, slide by slide, in one Chrome started for
// this call. The format is "jpeg" or "png". The page lives in a private temporary folder; the
// folder and the browser are gone when the call returns, whatever its outcome. Errors: "Invalid
// slides JSON: …", "Unsupported screenshot format: …", "Failed to create temp dir: …", "Failed to
// write renderer HTML: …", "Chrome config error: …", "Failed to launch Chrome: …", "Failed to open
// page: …", "Failed to render slide N: …", "Failed to get data for slide N: …".
Result<RenderedImages> render_slides(std::string_view slides_json, const std::vector<ScreenshotSize>& sizes,
                                     std::string_view format, const RenderOptions& options);

// The same with the browser of the settings (chromePath).
Result<RenderedImages> render_slides(std::string_view slides_json, const std::vector<ScreenshotSize>& sizes,
                                     std::string_view format);

}  // namespace ostrel::screenshot_renderer
