/*
 * Writes the database's records as JSON objects through the support Writer, keys in field order,
 * and reads a FavoriteEntry back from JSON. Reading is table-driven: kFavoriteFields lists each
 * favourite key, whether it is required, and a reader that checks the value's JSON type and range
 * before storing it in the entry. from_json walks that one table for both accepted shapes: in the
 * array form position picks the field, in the object form the key does. Error texts come from
 * invalid_type and read_unsigned, naming what was found and what was expected.
 */
#include "db/records.hpp"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace ostrel::db {

namespace {

using support::json::Value;
using support::json::Writer;

// Writes the key, then either the number or null, so the key is present even when the field is
// absent.
void opt_u64(Writer& w, std::string_view key, const std::optional<std::uint64_t>& v) {
  w.key(key);
  if (v) {
    w.u64(*v);
  } else {
    w.null();
  }
}

void opt_string(Writer& w, std::string_view key, const std::optional<std::string>& v) {
  w.key(key);
  if (v) {
    w.string(*v);
  } else {
    w.null();
  }
}

// The message names the kind of value found, through describe, and the type that was expected.
std::string invalid_type(const Value& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", support::json::describe(v), expected);
}

Status read_text(const Value& v, std::string& out) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  out = v.get<std::string>();
  return {};
}

// null leaves out as it was, so a field that is absent stays absent.
Status read_opt_text(const Value& v, std::optional<std::string>& out) {
  if (v.is_null()) return {};
  out.emplace();
  return read_text(v, *out);
}

// Only plain non-negative integers up to `max`; `name` is the type named in errors.
Result<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view name) {
  // Unsigned integers are range-checked against max: for u32, 4294967295 passes and 4294967296
  // fails with its value in the message.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > max) return fail(fmt::format("invalid value: integer `{}`, expected {}", n, name));
    return n;
  }
  // An integer not held as unsigned, such as -1, fails here with its value, e.g. "invalid value:
  // integer `-1`, expected u64".
  if (v.is_number_integer()) return fail(fmt::format("invalid value: integer `{}`, expected {}", v.get<std::int64_t>(), name));
  // Anything else, including a float such as 1.0 or a numeric string, is reported as a type error.
  return fail(invalid_type(v, name));
}

Status read_id(const Value& v, std::uint64_t& out) {
  // The full u64 range, so the range check cannot fail here; only the value's type and sign can.
  auto n = read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64");
  if (!n) return fail(std::move(n.error()));
  out = *n;
  return {};
}

Status read_opt_id(const Value& v, std::optional<std::uint64_t>& out) {
  if (v.is_null()) return {};
  out.emplace();
  return read_id(v, *out);
}

Status read_opt_score(const Value& v, std::optional<std::uint32_t>& out) {
  if (v.is_null()) return {};
  auto n = read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!n) return fail(std::move(n.error()));
  // The cast loses no bits, because read_unsigned has already rejected anything above the u32
  // maximum.
  out = static_cast<std::uint32_t>(*n);
  return {};
}

// One favourite key: its JSON name, whether the object form must contain it, and a reader that
// stores the checked value into the matching entry field.
struct FavoriteField {
  std::string_view key;
  bool required;
  Status (*read)(const Value& v, FavoriteEntry& out);
};

// Entries follow FavoriteEntry's field order, which the array form depends on: element i is read
// by entry i. The lambdas capture nothing, so each converts to the plain function pointer that the
// struct holds.
constexpr FavoriteField kFavoriteFields[] = {
    {"id", true, [](const Value& v, FavoriteEntry& f) { return read_id(v, f.id); }},
    {"keyword", true, [](const Value& v, FavoriteEntry& f) { return read_text(v, f.keyword); }},
    {"language", true, [](const Value& v, FavoriteEntry& f) { return read_text(v, f.language); }},
    {"score", false, [](const Value& v, FavoriteEntry& f) { return read_opt_score(v, f.score); }},
    {"score_label", false, [](const Value& v, FavoriteEntry& f) { return read_opt_text(v, f.score_label); }},
    {"store", false, [](const Value& v, FavoriteEntry& f) { return read_opt_text(v, f.store); }},
    {"source_scan_id", false, [](const Value& v, FavoriteEntry& f) { return read_opt_id(v, f.source_scan_id); }},
    {"notes", true, [](const Value& v, FavoriteEntry& f) { return read_text(v, f.notes); }},
    {"created_at", true, [](const Value& v, FavoriteEntry& f) { return read_text(v, f.created_at); }},
};
constexpr std::size_t kFavoriteFieldCount = std::size(kFavoriteFields);

}  // namespace

void ScanSummary::write_json(Writer& w) const {
  w.begin_object()
      .field_u64("id", id)
      .field("timestamp", timestamp)
      .field("app_idea", app_idea)
      .field("chosen_languages", chosen_languages)
      .field_u64("result_count", result_count)
      .field_u64("error_count", error_count)
      .field("status", status)
      .end_object();
}

void CliClient::write_json(Writer& w) const {
  w.begin_object()
      .field_u64("id", id)
      .field("name", name)
      .field("keychain_ref", keychain_ref)
      .field_u64("last_used_step", last_used_step)
      .field("created_at", created_at)
      .end_object();
}

void Project::write_json(Writer& w) const {
  w.begin_object()
      .field_u64("id", id)
      .field("name", name)
      .field("description", description)
      .field("created_at", created_at)
      .field("updated_at", updated_at)
      .end_object();
}

void FavoriteEntry::write_json(Writer& w) const {
  w.begin_object().field_u64("id", id).field("keyword", keyword).field("language", language);
  // The u32 score is widened to u64 so that one number helper serves both it and the scan id; an
  // absent score stays absent and writes null.
  opt_u64(w, "score", score ? std::optional<std::uint64_t>(*score) : std::nullopt);
  opt_string(w, "score_label", score_label);
  opt_string(w, "store", store);
  opt_u64(w, "source_scan_id", source_scan_id);
  w.field("notes", notes).field("created_at", created_at).end_object();
}

Result<FavoriteEntry> FavoriteEntry::from_json(const Value& v) {
  FavoriteEntry out;
  // Array form: the length must be exactly kFavoriteFieldCount. Too short and too long give
  // different messages, e.g. eight elements give "invalid length 8, expected struct FavoriteEntry
  // with 9 elements".
  if (v.is_array()) {
    const std::size_t n = v.size();
    if (n < kFavoriteFieldCount)
      return fail(fmt::format("invalid length {}, expected struct FavoriteEntry with {} elements", n,
                              kFavoriteFieldCount));
    if (n > kFavoriteFieldCount) return fail(fmt::format("invalid length {}, expected fewer elements in array", n));
    // Every element is read by position; null passes only for the optional fields, since read_text
    // and read_id reject it.
    for (std::size_t i = 0; i < n; ++i)
      if (auto st = kFavoriteFields[i].read(v[i], out); !st) return fail(std::move(st.error()));
    return out;
  }
  // Anything that is neither an array nor an object is a type error naming struct FavoriteEntry.
  if (!v.is_object()) return fail(invalid_type(v, "struct FavoriteEntry"));
  // A value of the wrong type is reported before a missing key.
  std::optional<std::string> missing;
  // Only the table's keys are looked up, so any other key in the object is skipped.
  for (const FavoriteField& f : kFavoriteFields) {
    auto it = v.find(f.key);
    if (it == v.end()) {
      // Only the first missing required key is remembered and reading goes on, so a wrong-typed
      // value found later is still the error that is returned.
      if (f.required && !missing) missing = fmt::format("missing field `{}`", f.key);
      continue;
    }
    // An optional key given as null goes through its reader, which leaves that field absent.
    if (auto st = f.read(*it, out); !st) return fail(std::move(st.error()));
  }
  if (missing) return fail(std::move(*missing));
  return out;
}

void DailyAIUsage::write_json(Writer& w) const {
  w.begin_object()
      .field("date", date)
      .field_u64("total_tokens", total_tokens)
      .field_u64("call_count", call_count)
      .end_object();
}

void OperationAIUsage::write_json(Writer& w) const {
  w.begin_object()
      .field("operation", operation)
      .field_u64("prompt_tokens", prompt_tokens)
      .field_u64("completion_tokens", completion_tokens)
      .field_u64("total_tokens", total_tokens)
      .field_u64("call_count", call_count)
      .end_object();
}

}  // namespace ostrel::db
