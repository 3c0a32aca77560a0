#pragma once
// Shared by the record readers (records, store_publish): one reading loop for every record, so
// the object form and the array-of-values form follow the same rules and word their errors alike.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/json.hpp"

namespace ostrel::records_detail {

using support::json::Value;

enum class WhenMissing {
  Required,  // "missing field `key`"
  Keep,      // the record's default stays (absent optional, empty list)
};

template <class R>
struct FieldSpec {
  std::string_view key;
  WhenMissing missing;
  // Reads a present value (null included) into the record.
  Status (*read)(const Value& v, R& out);
};

// Where the fields of one record come from: an object by key, or an array by position.
class RecordSource {
 public:
  // Fails with "invalid type: <what>, expected <record>" unless v is an object or an array.
  static Result<RecordSource> open(const Value& v, std::string_view record);

  bool is_array() const { return array_; }
  std::size_t size() const;
  // Object: the value under key; array: the element at index. Null pointer when absent.
  const Value* get(std::size_t index, std::string_view key) const;

 private:
  RecordSource(const Value* v, bool array) : v_(v), array_(array) {}
  const Value* v_;
  bool array_;
};

std::string missing_field(std::string_view key);
std::string too_short(std::size_t got, std::string_view record, std::size_t fields);
std::string too_long(std::size_t got);
// "invalid type: <what>, expected a sequence"
std::string not_sequence(const Value& v);

// Object form: keys not named are skipped; the first value of the wrong type wins over a missing
// key, as a streaming reader meets type faults before it can know a key is missing. Array form:
// values in field order; trailing fields that need not be present may be left off.
template <class R>
Result<R> read_record(const Value& v, std::string_view record, std::span<const FieldSpec<R>> fields) {
  auto src = RecordSource::open(v, record);
  if (!src) return fail(src.error());
  R out{};
  if (src->is_array()) {
    const std::size_t n = src->size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= n) {
        if (fields[i].missing == WhenMissing::Required) return fail(too_short(n, record, fields.size()));
        continue;
      }
      if (auto st = fields[i].read(*src->get(i, fields[i].key), out); !st) return fail(st.error());
    }
    if (n > fields.size()) return fail(too_long(n));
    return out;
  }
  std::optional<std::string> first_missing;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Value* fv = src->get(i, fields[i].key);
    if (fv == nullptr) {
      if (fields[i].missing == WhenMissing::Required && !first_missing)
        first_missing = missing_field(fields[i].key);
      continue;
    }
    if (auto st = fields[i].read(*fv, out); !st) return fail(st.error());
  }
  if (first_missing) return fail(*first_missing);
  return out;
}

// An array whose every element is read by `one`; one bad element fails the whole list.
template <class R, class F>
Result<std::vector<R>> read_list(const Value& v, F&& one) {
  if (!v.is_array()) return fail(not_sequence(v));
  std::vector<R> out;
  out.reserve(v.size());
  for (const Value& e : v) {
    auto r = one(e);
    if (!r) return fail(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

// A record, or a list of them, written through the record's own `put`.
template <class R>
std::string write_one(const R& r, support::json::Writer::Style style,
                      void (*put)(support::json::Writer&, const std::type_identity_t<R>&)) {
  support::json::Writer w(style);
  put(w, r);
  return w.take();
}

template <class R>
std::string write_list(std::span<const R> items, support::json::Writer::Style style,
                       void (*put)(support::json::Writer&, const std::type_identity_t<R>&)) {
  support::json::Writer w(style);
  w.begin_array();
  for (const R& r : items) put(w, r);
  w.end_array();
  return w.take();
}

// Field readers shared by the records.
Status read_string(const Value& v, std::string& out);
Status read_u64(const Value& v, std::uint64_t& out);
Status read_string_list(const Value& v, std::vector<std::string>& out);
// Null gives absent.
Status read_opt_string(const Value& v, std::optional<std::string>& out);
Status read_opt_u64(const Value& v, std::optional<std::uint64_t>& out);
Status read_opt_f64(const Value& v, std::optional<double>& out);

}  // namespace ostrel::records_detail
