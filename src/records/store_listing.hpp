#pragma once
// One store listing of one app in one store ("app_store" or "google_play") and one language, as
// the front end edits it, the command line prints it and the database stores it. Every field is
// always present in every JSON form.
#include <cstdint>
#include <span>
#include <string>

#include "support/json.hpp"
#include "support/result.hpp"

namespace ostrel {

struct StoreListing {
  std::uint64_t id = 0;
  std::uint64_t project_id = 0;
  std::string store;
  std::string language;
  std::string brand_name;
  std::string app_name;
  std::string description;
  std::string subtitle;
  std::string keywords;
  std::string promotional_text;
  std::string whats_new;
  std::string short_description;
  // JSON texts carried as opaque strings: never parsed here, written as escaped strings.
  std::string screenshots_json;
  std::string image_assets;
  std::string feature_graphic;
  std::string preview_video_url;
  std::string app_url;
  std::uint64_t screenshot_project_id = 0;
  std::string target_keywords;
  std::uint64_t listing_group_id = 0;
  std::string created_at;
  std::string updated_at;

  bool operator==(const StoreListing&) const = default;

  // Strict reader: an object with all twenty-two keys (or an array of the values in field
  // order). Unknown keys are skipped; ids take only integers 0..2^64-1, texts only strings.
  // Duplicate keys are refused by support::json::parse, which produces the value.
  static Result<StoreListing> from_json(const support::json::Value& v);

  // Compact: keys in field order, no spaces or line breaks.
  std::string write_json() const;
  static std::string write_json(std::span<const StoreListing> listings);
  // Pretty: two-space indent, keys in field order; a list indents its objects one level further.
  std::string write_pretty_json() const;
  static std::string write_pretty_json(std::span<const StoreListing> listings);
  // Generic value: an object whose keys come out in byte order (app_name first).
  support::json::Value to_json() const;
};

}  // namespace ostrel
