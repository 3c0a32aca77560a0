/*
 * Reads PublishListingData records strictly from JSON through the shared record reader, driven by
 * a table of field specs. It also writes PublishResult back as a small JSON object.
 */
#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>

#include "records/record_reader.hpp"
#include "store_publish/store_publish.hpp"

namespace ostrel::store_publish {
namespace {

namespace rd = records_detail;
using L = PublishListingData;
using support::json::Value;

// Any non-object is refused with its described type. The map is cleared first, so a reused record
// keeps no old display types, and one value that is not a string list refuses the whole map.
Status read_sets(const Value& v, std::map<std::string, std::vector<std::string>>& out) {
  if (!v.is_object()) return fail(fmt::format("invalid type: {}, expected a map", support::json::describe(v)));
  out.clear();
  for (auto it = v.begin(); it != v.end(); ++it) {
    auto images = support::json::as_string_list(it.value());
    if (!images) return fail(images.error());
    out.emplace(it.key(), std::move(*images));
  }
  return {};
}

// Builds a required string field whose JSON key is the stringized member name, so the key and the
// member cannot drift apart.
#define OSTREL_TEXT(k) \
  rd::FieldSpec<L> { #k, rd::WhenMissing::Required, [](const Value& v, L& o) { return rd::read_string(v, o.k); } }

// Ten required texts and two optional image fields; when a Keep field is absent, the default empty
// list or map stays.
const std::array<rd::FieldSpec<L>, 12> kFields = {
    OSTREL_TEXT(store),
    OSTREL_TEXT(language),
    OSTREL_TEXT(app_id),
    OSTREL_TEXT(app_name),
    OSTREL_TEXT(description),
    OSTREL_TEXT(subtitle),
    OSTREL_TEXT(keywords),
    OSTREL_TEXT(promotional_text),
    OSTREL_TEXT(whats_new),
    OSTREL_TEXT(short_description),
    rd::FieldSpec<L>{"screenshots", rd::WhenMissing::Keep,
                     [](const Value& v, L& o) { return rd::read_string_list(v, o.screenshots); }},
    rd::FieldSpec<L>{"screenshot_sets", rd::WhenMissing::Keep,
                     [](const Value& v, L& o) { return read_sets(v, o.screenshot_sets); }},
};

#undef OSTREL_TEXT

}  // namespace

Result<PublishListingData> PublishListingData::from_json(const Value& v) {
  return rd::read_record<L>(v, "struct PublishListingData", kFields);
}

Result<std::vector<PublishListingData>> PublishListingData::list_from_json(const Value& v) {
  return rd::read_list<L>(v, [](const Value& e) { return from_json(e); });
}

std::string PublishResult::write_json() const {
  support::json::Writer w;
  w.begin_object().field_bool("success", success).field("message", message).end_object();
  return w.take();
}

}  // namespace ostrel::store_publish
