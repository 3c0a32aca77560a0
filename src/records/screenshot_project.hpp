#pragma once
// One set of designed store screenshots. id 0 marks a project not yet stored.
#include <cstdint>
#include <span>
#include <string>

#include "support/json.hpp"
#include "support/result.hpp"

namespace ostrel {

struct ScreenshotProject {
  std::uint64_t id = 0;
  std::string name;
  // JSON texts carried as opaque strings: never parsed here, written as escaped strings.
  std::string slides_json;
  std::string image_assets;
  std::string thumbnail;
  std::string created_at;
  std::string updated_at;

  bool operator==(const ScreenshotProject&) const = default;

  // Strict reader with the same rules as StoreListing::from_json; all seven keys required.
  static Result<ScreenshotProject> from_json(const support::json::Value& v);

  std::string write_json() const;
  static std::string write_json(std::span<const ScreenshotProject> projects);
  std::string write_pretty_json() const;
  static std::string write_pretty_json(std::span<const ScreenshotProject> projects);
};

}  // namespace ostrel
