#pragma once
// Strict JSON reading and the three written forms (compact, pretty, generic). Only the forward
// declarations of nlohmann/json are pulled in here; include <nlohmann/json.hpp> where values are built.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace ostrel::support::json {

// A generic value: objects keep their keys in byte order.
using Value = nlohmann::json;
// Objects keep their keys in insertion order.
using Ordered = nlohmann::ordered_json;

// Whole text must be one JSON value, white space around it allowed. A key given twice in one
// object, trailing text, a byte-order mark, nesting deeper than 128 or a syntax error is refused;
// the error ends with " at line L column C" (column in bytes, both from 1). Integers stay
// integers (unsigned when not negative), anything with a fraction or exponent is a float, and an
// integer past the u64 range is read as a float.
Result<Value> parse(std::string_view text);
Result<Ordered> parse_ordered(std::string_view text);
// The same rules, except that a key given twice is taken, the later value replacing the earlier
// one (in its place). For free-form text such as AI replies; records keep the strict readers.
Result<Value> parse_generic(std::string_view text);
Result<Ordered> parse_generic_ordered(std::string_view text);

namespace detail {
// The readers above take a fast path and fall back to the exact one only for texts it refuses.
// For the benchmarks: every read takes the exact path while on, so both can be timed on the same
// bytes; and the exact path itself.
void set_exact_reader_only(bool on);
Result<Value> parse_exact(std::string_view text);
}  // namespace detail

// Compact: no spaces, no line breaks. Pretty: two-space indent, ": " between key and value, "[]"
// and "{}" for empty containers. Floats are written as by format_f64, non-finite ones as null.
std::string write_compact(const Value& v);
std::string write_pretty(const Value& v);
std::string write_compact(const Ordered& v);
std::string write_pretty(const Ordered& v);

// A JSON string literal with the standard escapes; other characters pass unchanged as UTF-8
// (invalid bytes become U+FFFD).
std::string quote(std::string_view s);
// Shortest text that reads back to the same value; whole numbers get ".0" (4.0); NaN and
// infinities give "null".
std::string format_f64(double v);
// The same for a 32-bit float, shortest as a float (0.1f gives "0.1").
std::string format_f32(float v);

// Hand-ordered writer for records whose key order is fixed. In the pretty style the layout is the
// same as write_pretty's.
class Writer {
 public:
  enum class Style { Compact, Pretty };
  explicit Writer(Style style = Style::Compact);

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view k);
  Writer& string(std::string_view s);
  Writer& u64(std::uint64_t n);
  Writer& i64(std::int64_t n);
  Writer& f64(double v);
  Writer& f32(float v);
  Writer& boolean(bool b);
  Writer& null();
  // Already-written JSON text, inserted as one value and re-written in the writer's style with its
  // key order kept. Text that is not JSON is inserted as given.
  Writer& raw(std::string_view json_text);

  // Convenience: key followed by a value.
  Writer& field(std::string_view k, std::string_view s) { return key(k).string(s); }
  Writer& field(std::string_view k, const char* s) { return key(k).string(s); }
  Writer& field(std::string_view k, const std::string& s) { return key(k).string(s); }
  Writer& field_u64(std::string_view k, std::uint64_t n) { return key(k).u64(n); }
  Writer& field_i64(std::string_view k, std::int64_t n) { return key(k).i64(n); }
  Writer& field_f64(std::string_view k, double v) { return key(k).f64(v); }
  Writer& field_bool(std::string_view k, bool b) { return key(k).boolean(b); }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent();
  Style style_;
  std::string out_;
  // One entry per open container: number of values written so far in it.
  std::vector<std::size_t> counts_;
  bool after_key_ = false;
};

// "null", "boolean `true`", "integer `-1`", "floating point `2.0`", "string \"x\"", "sequence", "map":
// the words the readers' errors use for what they met.
std::string describe(const Value& v);

// Typed readers of single values; `expected` names what was wanted ("a string", "u64", ...).
Result<std::string> as_string(const Value& v);
// Only a plain non-negative integer (no fraction, no exponent, no string).
Result<std::uint64_t> as_u64(const Value& v);
Result<std::int64_t> as_i64(const Value& v);
// Any JSON number, integers included.
Result<double> as_f64(const Value& v);
Result<bool> as_bool(const Value& v);
// An array whose every element is a string.
Result<std::vector<std::string>> as_string_list(const Value& v);

// Reads the fields of one record from an object. Errors are worded like
//   missing field `updated_at`
//   invalid type: null, expected a string
//   invalid type: string "x", expected struct StoreListing
class FieldReader {
 public:
  // Fails with "invalid type: <what>, expected struct <record>" when v is not an object. A record
  // given with a space in it ("struct AppSettings", "a map") is used as it stands.
  static Result<FieldReader> object(const Value& v, std::string_view record);

  const Value* find(std::string_view key) const;
  bool has(std::string_view key) const { return find(key) != nullptr; }

  Result<std::string> string(std::string_view key) const;
  Result<std::uint64_t> u64(std::string_view key) const;
  Result<std::int64_t> i64(std::string_view key) const;
  Result<double> f64(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::vector<std::string>> string_list(std::string_view key) const;

  // Missing key or null give nullopt; a value of the wrong type is an error.
  Result<std::optional<std::string>> opt_string(std::string_view key) const;
  Result<std::optional<std::uint64_t>> opt_u64(std::string_view key) const;
  Result<std::optional<double>> opt_f64(std::string_view key) const;
  Result<std::optional<bool>> opt_boolean(std::string_view key) const;
  Result<std::optional<std::vector<std::string>>> opt_string_list(std::string_view key) const;

 private:
  explicit FieldReader(const Value* v) : v_(v) {}
  const Value* v_;
};

}  // namespace ostrel::support::json
