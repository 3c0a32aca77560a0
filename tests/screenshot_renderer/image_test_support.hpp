#pragma once
// Images for the rendering tests: data URLs to bytes, stored sizes read from the PNG and JPEG
// headers, and pixels decoded by ImageMagick's convert.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scraper/chrome_process.hpp"
#include "scraper/chrome_test_support.hpp"
#include "support/crypto.hpp"

namespace ostrel::screenshot_renderer::testing {

// The decoded bytes after the comma of a base64 data URL; empty when it is not one.
inline std::string data_url_bytes(std::string_view url) {
  const auto comma = url.find(";base64,");
  if (comma == std::string_view::npos) return {};
  return support::crypto::base64_decode(url.substr(comma + 8)).value_or("");
}

inline std::uint32_t be(std::string_view b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Width and height from the IHDR chunk.
inline std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(std::string_view b) {
  if (b.size() < 24 || b.substr(0, 8) != "\x89PNG\r\n\x1a\n" || b.substr(12, 4) != "IHDR") return std::nullopt;
  return std::pair{be(b, 16, 4), be(b, 20, 4)};
}

// Width and height from the first start-of-frame marker.
inline std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_size(std::string_view b) {
  if (b.size() < 4 || be(b, 0, 2) != 0xFFD8) return std::nullopt;
  std::size_t at = 2;
  while (at + 9 < b.size()) {
    if (static_cast<unsigned char>(b[at]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<unsigned char>(b[at + 1]);
    const std::uint32_t length = be(b, at + 2, 2);
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) return std::pair{be(b, at + 7, 2), be(b, at + 5, 2)};
    at += 2 + length;
  }
  return std::nullopt;
}

struct Rgba {
  int r = 0, g = 0, b = 0, a = 0;
};

struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgba;  // 4 bytes a pixel, rows top to bottom

  Rgba at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    auto u = [&](std::size_t k) { return static_cast<int>(static_cast<unsigned char>(rgba[i + k])); };
    return {u(0), u(1), u(2), u(3)};
  }
};

// Any image file's bytes as RGBA pixels, through ImageMagick.
inline std::optional<Pixels> decode(const std::string& bytes, std::uint32_t width, std::uint32_t height) {
  scraper::testing::TempDir dir;
  const auto file = dir.path() / "image";
  {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
  }
  auto out = scraper::run_captured("convert", {file.string(), "-depth", "8", "RGBA:-"});
  if (!out || out->exit_code != 0 || out->out.size() != std::size_t{width} * height * 4) return std::nullopt;
  return Pixels{width, height, std::move(out->out)};
}

// A PNG made by ImageMagick, for example {"-size", "200x100", "xc:red", "xc:blue", "+append"}.
inline std::string make_png_data_url(std::vector<std::string> args) {
  args.push_back("png:-");
  auto out = scraper::run_captured("convert", args);
  if (!out || out->exit_code != 0) return {};
  return "data:image/png;base64," + support::crypto::base64_encode(out->out);
}

}  // namespace ostrel::screenshot_renderer::testing
