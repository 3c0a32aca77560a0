/*
 * Implements the non-template side of the shared record reader. RecordSource lets read_record
 * address fields by key in an object or by position in an array; the error builders fix the
 * wording of length and type faults; and the field readers are called by the records' FieldSpec
 * tables. Each field reader converts through a support::json accessor and assigns its target only
 * on success, passing the accessor's error text through unchanged.
 */
#include "records/record_reader.hpp"

#include <fmt/format.h>

namespace ostrel::records_detail {

namespace sj = support::json;

Result<RecordSource> RecordSource::open(const Value& v, std::string_view record) {
  if (v.is_object()) return RecordSource(&v, false);
  if (v.is_array()) return RecordSource(&v, true);
  return fail(fmt::format("invalid type: {}, expected {}", sj::describe(v), record));
}

std::size_t RecordSource::size() const { return v_->size(); }

const Value* RecordSource::get(std::size_t index, std::string_view key) const {
  // The array form ignores the key. read_record checks the length before calling this, so the
  // out-of-range null is not reached from there.
  if (array_) return index < v_->size() ? &(*v_)[index] : nullptr;
  auto it = v_->find(key);
  return it == v_->end() ? nullptr : &*it;
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

// For example, too_short(3, "struct ReviewInsight", 5) gives "invalid length 3, expected struct
// ReviewInsight with 5 elements".
std::string too_short(std::size_t got, std::string_view record, std::size_t fields) {
  return fmt::format("invalid length {}, expected {} with {} elements", got, record, fields);
}

std::string too_long(std::size_t got) {
  return fmt::format("invalid length {}, expected fewer elements in array", got);
}

std::string not_sequence(const Value& v) {
  return fmt::format("invalid type: {}, expected a sequence", sj::describe(v));
}

Status read_string(const Value& v, std::string& out) {
  auto r = sj::as_string(v);
  if (!r) return fail(r.error());
  out = std::move(*r);
  return {};
}

Status read_u64(const Value& v, std::uint64_t& out) {
  auto r = sj::as_u64(v);
  if (!r) return fail(r.error());
  out = *r;
  return {};
}

Status read_string_list(const Value& v, std::vector<std::string>& out) {
  auto r = sj::as_string_list(v);
  if (!r) return fail(r.error());
  out = std::move(*r);
  return {};
}

// Null resets out to absent, even if an earlier value was set. Any other type must convert, or the
// error is returned and out is left as it was.
Status read_opt_string(const Value& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  auto r = sj::as_string(v);
  if (!r) return fail(r.error());
  out = std::move(*r);
  return {};
}

Status read_opt_u64(const Value& v, std::optional<std::uint64_t>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  auto r = sj::as_u64(v);
  if (!r) return fail(r.error());
  out = *r;
  return {};
}

Status read_opt_f64(const Value& v, std::optional<double>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  auto r = sj::as_f64(v);
  if (!r) return fail(r.error());
  out = *r;
  return {};
}

}  // namespace ostrel::records_detail
