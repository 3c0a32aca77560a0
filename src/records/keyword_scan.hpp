#pragma once
// The records a keyword scan produces: the store facts of one competing app, one scored keyword
// in one language and store, and one pain point found in low-rated reviews. Absent optional
// values are distinct from empty ones.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace ostrel {

struct AppMetadata {
  std::optional<double> avg_rating;
  std::optional<std::uint64_t> rating_count;
  std::optional<std::string> download_count;
  std::optional<std::string> developer;
  std::optional<std::string> category;
  std::optional<std::string> app_id;
  std::optional<std::string> store_url;

  bool operator==(const AppMetadata&) const = default;

  // List reader: an array of objects (or arrays of values in field order). Missing keys and null
  // give absent; avg_rating takes any number, rating_count only integers 0..2^64-1. One bad
  // element fails the whole list.
  static Result<std::vector<AppMetadata>> from_json(const support::json::Value& v);
  // List writer: an array of objects with all seven keys (byte order), absent or non-finite as null.
  static support::json::Value to_json(std::span<const AppMetadata> list);
};

// The titles list stored beside the metadata: an array of strings; reading fails unless every
// element is a string.
support::json::Value titles_to_json(std::span<const std::string> titles);
Result<std::vector<std::string>> titles_from_json(const support::json::Value& v);

// One cached store search: titles and metadata of its apps in rank order.
struct ScrapeCacheValue {
  std::vector<std::string> titles;
  std::vector<AppMetadata> metadata;

  bool operator==(const ScrapeCacheValue&) const = default;
};

// Reads a cached value. An error only when the text is not JSON (the parse error): callers treat
// that as a cache miss. Otherwise it never fails: a value that is not an object is read as the
// titles list (empty when that fails) with no metadata; an object gives `titles` and `metadata`,
// each read on its own, a missing or unreadable one giving an empty list for that key alone.
Result<ScrapeCacheValue> read_scrape_cache_value(std::string_view text);
// Compact text {"metadata":[...],"titles":[...]}, every key in byte order.
std::string write_scrape_cache_value(std::span<const std::string> titles,
                                     std::span<const AppMetadata> metadata);

struct KeywordResult {
  std::string language;
  std::string english_keyword;
  std::string translated_keyword;
  std::uint8_t opportunity_score = 0;
  std::string score_label;
  std::vector<std::string> top_app_titles;
  // One entry per app of the search; an entry is absent for an app without an address.
  std::optional<std::vector<std::optional<std::string>>> top_app_urls;
  std::string store;
  // Of the top-ranked app of the search; all absent when the search gave no metadata.
  std::optional<double> avg_rating;
  std::optional<std::uint64_t> rating_count;
  std::optional<std::string> download_count;
  std::optional<std::string> developer;
  std::optional<std::string> category;
  // Added in the scan's last step.
  std::optional<double> volume_score;
  std::optional<double> difficulty_score;

  bool operator==(const KeywordResult&) const = default;

  // Compact, keys in field order; absent optional fields leave their key out; non-finite floats
  // are written as null.
  std::string write_json() const;
  static std::string write_json(std::span<const KeywordResult> results);
  // An array of objects with the same keys and omissions, keys in byte order.
  static support::json::Value to_json(std::span<const KeywordResult> results);
};

struct ReviewInsight {
  std::string label;
  std::string description;
  std::string severity;  // "high", "medium" or "low" as asked for; any text is kept
  std::vector<std::string> keywords;
  std::vector<std::string> source_apps;

  bool operator==(const ReviewInsight&) const = default;

  // Compact, all five keys in field order.
  std::string write_json() const;
  static std::string write_json(std::span<const ReviewInsight> insights);

  // Strict reader of one record: label, description, severity and keywords are required; a
  // missing source_apps gives an empty list; no field accepts null.
  static Result<ReviewInsight> from_json(const support::json::Value& v);
  // The same from text: the whole text must be one value (syntax errors carry line and column).
  static Result<ReviewInsight> from_json_text(std::string_view text);
  // Lists: an array whose every element is read as above.
  static Result<std::vector<ReviewInsight>> list_from_json(const support::json::Value& v);
  static Result<std::vector<ReviewInsight>> list_from_json_text(std::string_view text);
};

// Reads the AI model's review summary: `text` as an array of insights, else as one insight
// object (logging the warning "AI returned single review insight object instead of array,
// wrapping" under "ostrel::ai" and returning a list of one). When both fail the error is
// "Failed to parse review insights: <error of the array read>\nRaw: <raw>"; `raw` is the reply as
// it is to be shown (before sanitising), `text` when not given.
Result<std::vector<ReviewInsight>> read_review_insights_reply(std::string_view text,
                                                              std::optional<std::string_view> raw = {});

}  // namespace ostrel
