// The tray image, drawn from distances to its shape so that the edges come out soft.
#include <algorithm>
#include <cmath>

#include "lib/desktop.hpp"

namespace ostrel::lib {

namespace {

float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
  const float dx = bx - ax;
  const float dy = by - ay;
  const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

}  // namespace

std::vector<std::uint8_t> tray_icon_rgba() {
  constexpr int n = kTrayIconSize;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * n * 4);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const float px = static_cast<float>(x) + 0.5f;
      const float py = static_cast<float>(y) + 0.5f;
      // Lens ring, handle, and three lines of text inside the lens (distance minus half width).
      float d = std::abs(std::hypot(px - 18.0f, py - 18.0f) - 13.0f) - 2.0f;
      d = std::min(d, segment_distance(px, py, 28.0f, 28.0f, 39.0f, 39.0f) - 3.0f);
      d = std::min(d, segment_distance(px, py, 11.0f, 13.0f, 25.0f, 13.0f) - 1.1f);
      d = std::min(d, segment_distance(px, py, 11.0f, 18.0f, 25.0f, 18.0f) - 1.1f);
      d = std::min(d, segment_distance(px, py, 11.0f, 23.0f, 20.0f, 23.0f) - 1.1f);
      const float coverage = std::clamp(0.5f - d, 0.0f, 1.0f);
      std::uint8_t* p = &out[(static_cast<std::size_t>(y) * n + x) * 4];
      p[0] = p[1] = p[2] = 255;
      p[3] = static_cast<std::uint8_t>(std::lround(coverage * 255.0f));
    }
  }
  return out;
}

}  // namespace ostrel::lib
