#pragma once
// Records that the database hands out for scans, command-line clients, projects, favourites and
// AI usage, with their JSON forms. Fields are in declaration order, which is also the key order of
// each JSON form.
#include <cstdint>
#include <optional>
#include <string>

#include "support/json.hpp"
#include "support/result.hpp"

namespace ostrel::db {

// One line of the scan history.
struct ScanSummary {
  std::uint64_t id = 0;
  std::string timestamp;
  std::string app_idea;
  std::string chosen_languages;  // as stored: codes joined with ","
  // Distinct (translated keyword, language) pairs among the scan's results.
  std::uint32_t result_count = 0;
  std::uint32_t error_count = 0;
  std::string status;  // "scanning", "done" or "error"

  bool operator==(const ScanSummary&) const = default;
  void write_json(support::json::Writer& w) const;
};

struct ScanBrief {
  std::uint64_t id = 0;
  std::string timestamp;
  std::string app_idea;

  bool operator==(const ScanBrief&) const = default;
};

// What a scan started from.
struct ScanMeta {
  std::string app_idea;
  std::string chosen_languages;
  std::string seed_keywords;  // joined with ","; "" until known

  bool operator==(const ScanMeta&) const = default;
};

// One keyword result of one scan, for the keyword's trend over scans in one store.
struct KeywordTrendPoint {
  std::uint8_t opportunity_score = 0;
  std::string timestamp;
  std::uint64_t scan_id = 0;
  std::string store;

  bool operator==(const KeywordTrendPoint&) const = default;
};

// A command-line client allowed to log in with one-time passwords.
struct CliClient {
  std::uint64_t id = 0;
  std::string name;
  // Account name of the client's secret in the system credential store.
  std::string keychain_ref;
  // Last 30-second time step in which a code of this client was accepted; 0 = never.
  std::uint64_t last_used_step = 0;
  std::string created_at;

  bool operator==(const CliClient&) const = default;
  void write_json(support::json::Writer& w) const;
};

struct Project {
  std::uint64_t id = 0;
  std::string name;
  std::string description;
  std::string created_at;
  std::string updated_at;

  bool operator==(const Project&) const = default;
  void write_json(support::json::Writer& w) const;
};

// A keyword the user saved from scan results; one per keyword, language and store.
struct FavoriteEntry {
  std::uint64_t id = 0;
  std::string keyword;
  std::string language;
  std::optional<std::uint32_t> score;
  std::optional<std::string> score_label;
  std::optional<std::string> store;
  std::optional<std::uint64_t> source_scan_id;
  std::string notes;
  std::string created_at;

  bool operator==(const FavoriteEntry&) const = default;
  // All nine keys; an absent field is written as null.
  void write_json(support::json::Writer& w) const;
  // An object (id, keyword, language, notes and created_at required; a missing or null optional
  // key gives absent; other keys skipped) or an array of exactly nine values in field order.
  static Result<FavoriteEntry> from_json(const support::json::Value& v);
};

// Tokens and calls of one UTC day.
struct DailyAIUsage {
  std::string date;
  std::uint64_t total_tokens = 0;
  std::uint64_t call_count = 0;

  bool operator==(const DailyAIUsage&) const = default;
  void write_json(support::json::Writer& w) const;
};

// Tokens and calls of one AI task.
struct OperationAIUsage {
  std::string operation;
  std::uint64_t prompt_tokens = 0;
  std::uint64_t completion_tokens = 0;
  std::uint64_t total_tokens = 0;
  std::uint64_t call_count = 0;

  bool operator==(const OperationAIUsage&) const = default;
  void write_json(support::json::Writer& w) const;
};

}  // namespace ostrel::db
