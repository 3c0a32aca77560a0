#pragma once
// The keyword gaps of a stored listing: search keywords that competing apps rank for or use in
// their texts, set against the keywords the listing targets. The competitor keyword map behind
// them is extracted by the AI model once per scan, store and language and kept in the database.
// Calls block; run them on a worker thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ai/client.hpp"
#include "ai/usage_target.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace ostrel::db {
class Database;
}

namespace ostrel::ai {

// One competitor app as the extraction sees it.
struct CompetitorText {
  std::string name;
  std::string description;
};

// One keyword of the model's map with the competitor apps that contain it.
struct KwEntry {
  std::string keyword;
  std::vector<std::string> competitors;

  bool operator==(const KwEntry&) const = default;
};

struct GapCompetitor {
  std::string name;
  std::optional<std::string> url;  // the app's store page when known

  bool operator==(const GapCompetitor&) const = default;
};

struct KeywordGap {
  std::string keyword;
  std::vector<GapCompetitor> competitors;
  bool is_yours = false;  // the listing targets it

  bool operator==(const KeywordGap&) const = default;
  // {"keyword", "competitors": [{"name", "url"}], "is_yours"}, keys in this order.
  void write_json(support::json::Writer& w) const;
  static std::string write_json(std::span<const KeywordGap> gaps);
};

// One chat completion (operation "extract_keyword_map", temperature 0.3, no token limit) over the
// competitors' names and descriptions (each cut to 1,000 bytes, 12,000 bytes in all). A reply that
// is not a JSON array of {"keyword", "competitors"} is read as a list of keywords, each then
// credited to every competitor. Names the model made up are dropped, and entries left without
// one. Fails only when the request fails.
Result<std::vector<KwEntry>> extract_keyword_map(std::span<const CompetitorText> competitors,
                                                 const AIConfig& config, UsageTarget usage = {},
                                                 const ClientOptions& options = {});

// The keyword gaps of the listing: the project's scored keywords for the listing's store and
// language, then the stored competitor keyword map, then the listing's remaining target keywords;
// each keyword once (compared lower-cased). Extracts and stores the map first when the project's
// newest scan of the listing's language has none yet, with the AI settings of the settings file
// and the credential store's AI key; an extraction failure is only logged. Fails with the
// database's error, or "Listing has no linked project.".
Result<std::vector<KeywordGap>> refresh_competitor_keyword_map(std::uint64_t listing_id,
                                                               const db::Database& database,
                                                               const ClientOptions& options = {});

}  // namespace ostrel::ai
