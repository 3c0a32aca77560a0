#pragma once
// Records that the database hands out for competitor research, store listings, the analytics
// screens and the data export. Fields are in declaration order, which is also the key order of
// each JSON form.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace ostrel::db {

// ---- Competitors -----------------------------------------------------------------------------

// One competitor app of one scan.
struct CompetitorApp {
  std::string app_id;
  std::string name;
  std::string store;        // "Google Play" or "App Store"
  std::string description;  // empty until a detail page was fetched
  std::optional<std::string> developer;
  std::optional<double> avg_rating;
  std::optional<std::uint64_t> rating_count;
  std::optional<std::string> download_count;
  std::optional<std::string> category;
  std::optional<std::string> store_url;
  std::string language;

  bool operator==(const CompetitorApp&) const = default;
  // All eleven keys; absent values (and a rating that is not finite) as null.
  void write_json(support::json::Writer& w) const;
};

// A competitor of a whole project: the kept row and the scan it belongs to.
struct ProjectCompetitorApp {
  CompetitorApp app;
  std::uint64_t scan_id = 0;

  bool operator==(const ProjectCompetitorApp&) const = default;
  // The eleven keys of CompetitorApp, then "scan_id".
  void write_json(support::json::Writer& w) const;
};

// A competitor whose store description is still missing.
struct UndescribedCompetitor {
  std::uint64_t scan_id = 0;
  std::string app_id;
  std::string name;
  std::string store;
  std::string language;

  bool operator==(const UndescribedCompetitor&) const = default;
  void write_json(support::json::Writer& w) const;
};

// One stored store review.
struct CompetitorReview {
  std::string app_id;
  std::string store;
  std::uint8_t rating = 0;
  std::string review_text;
  std::optional<std::string> author;

  bool operator==(const CompetitorReview&) const = default;
};
// The scan engine's name for the rows of get_low_rated_reviews.
using LowRatedReview = CompetitorReview;

// One line of the competitor keyword map: a keyword and the competitors that target it.
struct CompetitorKeywordEntry {
  std::string keyword;
  std::vector<std::string> competitors;

  bool operator==(const CompetitorKeywordEntry&) const = default;
};

// ---- Store listings --------------------------------------------------------------------------

// The short form of a listing for overview lists (no large columns).
struct ListingSummary {
  std::uint64_t id = 0;
  std::uint64_t project_id = 0;
  std::string store;
  std::string language;
  std::string app_name;
  std::string description;
  std::string app_url;
  std::uint64_t screenshot_project_id = 0;
  std::string created_at;
  std::string updated_at;

  bool operator==(const ListingSummary&) const = default;
  void write_json(support::json::Writer& w) const;
};

// ---- Analytics, ranks and keyword scores -----------------------------------------------------

struct TopKeyword {
  std::string keyword;
  double avg_score = 0;
  std::uint32_t count = 0;

  bool operator==(const TopKeyword&) const = default;
  void write_json(support::json::Writer& w) const;
};

struct LanguageCount {
  std::string language;
  std::uint32_t count = 0;

  bool operator==(const LanguageCount&) const = default;
};

// Dashboard figures of a project and language (or of everything).
struct Analytics {
  std::uint32_t total_scans = 0;
  std::uint32_t total_keywords = 0;
  double avg_score = 0;
  std::vector<TopKeyword> top_keywords;
  std::vector<LanguageCount> language_dist;
  std::uint32_t score_high = 0;    // opportunity score 70 and above
  std::uint32_t score_medium = 0;  // 40 to 69
  std::uint32_t score_low = 0;     // below 40

  bool operator==(const Analytics&) const = default;
  void write_json(support::json::Writer& w) const;
};

// The language distribution as a list of {"language", "count"} objects.
void write_language_dist(support::json::Writer& w, std::span<const LanguageCount> dist);

// A keyword whose score changed between its two newest results in one store.
struct TopMover {
  std::string keyword;
  std::string language;
  std::string store;
  std::uint8_t latest_score = 0;
  std::uint8_t prev_score = 0;
  std::int32_t delta = 0;  // latest minus previous

  bool operator==(const TopMover&) const = default;
  void write_json(support::json::Writer& w) const;
};

// One recorded position of a keyword.
struct RankPoint {
  std::uint32_t position = 0;
  std::string scanned_at;
  std::uint64_t scan_id = 0;

  bool operator==(const RankPoint&) const = default;
  void write_json(support::json::Writer& w) const;
};

// What one scan changed for one keyword, language and store.
struct RankChange {
  std::string keyword;
  std::string language;
  std::string store;
  std::uint32_t position = 0;
  std::int32_t delta = 0;  // 0 when new
  bool is_new = false;     // no earlier scan recorded this keyword, language and store

  bool operator==(const RankChange&) const = default;
  void write_json(support::json::Writer& w) const;
};

// The newest result of one keyword of a project, store and language.
struct LatestKeywordScore {
  std::string translated_keyword;
  std::string english_keyword;
  std::uint8_t opportunity_score = 0;
  std::string top_app_titles_json;
  std::optional<std::string> top_app_urls_json;
  std::optional<double> volume_score;
  std::optional<double> difficulty_score;

  bool operator==(const LatestKeywordScore&) const = default;
};

// A translated keyword and its best opportunity score.
struct KeywordScore {
  std::string keyword;
  std::uint8_t score = 0;

  bool operator==(const KeywordScore&) const = default;
  void write_json(support::json::Writer& w) const;
};
// The desktop commands' name for the same record.
using ScoredKeyword = KeywordScore;

// ---- Import ----------------------------------------------------------------------------------

// What one import inserted (imported projects are not counted).
struct ImportCounts {
  std::uint32_t scans = 0;
  std::uint32_t keyword_results = 0;
  std::uint32_t favorites = 0;

  bool operator==(const ImportCounts&) const = default;
};

}  // namespace ostrel::db
