/*
 * Reads and writes StoreListing, whose 22 fields are all required: four ids held as unsigned
 * integers and text for the rest. A single FieldSpec table drives reading, put drives the compact
 * and pretty streaming writers, and to_json builds a generic Value with the same keys. Reading,
 * streaming and Value building each list the keys separately, so a new field must be added to
 * kFields, put and to_json alike, and the array size 22 must match the table.
 */
#include "records/store_listing.hpp"

#include <array>

#include "records/record_reader.hpp"

namespace ostrel {

namespace {

using records_detail::FieldSpec;
using records_detail::WhenMissing;
using support::json::Value;
using support::json::Writer;
using L = StoreListing;

constexpr auto R = WhenMissing::Required;

// Both macros stringify the member name as the key, so a key always equals its member's name.
#define OSTREL_TEXT(k) \
  FieldSpec<L> { #k, R, [](const Value& v, L& o) { return records_detail::read_string(v, o.k); } }
#define OSTREL_ID(k) \
  FieldSpec<L> { #k, R, [](const Value& v, L& o) { return records_detail::read_u64(v, o.k); } }

// In the array form, position follows this order, so screenshot_project_id is the value at index
// 17 and listing_group_id the one at index 19. Fewer than 22 values fails because every field is
// required, and 23 fails with "invalid length 23, expected fewer elements in array".
const std::array<FieldSpec<L>, 22> kFields = {
    OSTREL_ID(id),
    OSTREL_ID(project_id),
    OSTREL_TEXT(store),
    OSTREL_TEXT(language),
    OSTREL_TEXT(brand_name),
    OSTREL_TEXT(app_name),
    OSTREL_TEXT(description),
    OSTREL_TEXT(subtitle),
    OSTREL_TEXT(keywords),
    OSTREL_TEXT(promotional_text),
    OSTREL_TEXT(whats_new),
    OSTREL_TEXT(short_description),
    OSTREL_TEXT(screenshots_json),
    OSTREL_TEXT(image_assets),
    OSTREL_TEXT(feature_graphic),
    OSTREL_TEXT(preview_video_url),
    OSTREL_TEXT(app_url),
    OSTREL_ID(screenshot_project_id),
    OSTREL_TEXT(target_keywords),
    OSTREL_ID(listing_group_id),
    OSTREL_TEXT(created_at),
    OSTREL_TEXT(updated_at),
};

#undef OSTREL_TEXT
#undef OSTREL_ID

// Keys are written in the same order as kFields, so the array form and the object form list fields
// alike.
void put(Writer& w, const L& l) {
  w.begin_object()
      .field_u64("id", l.id)
      .field_u64("project_id", l.project_id)
      .field("store", l.store)
      .field("language", l.language)
      .field("brand_name", l.brand_name)
      .field("app_name", l.app_name)
      .field("description", l.description)
      .field("subtitle", l.subtitle)
      .field("keywords", l.keywords)
      .field("promotional_text", l.promotional_text)
      .field("whats_new", l.whats_new)
      .field("short_description", l.short_description)
      .field("screenshots_json", l.screenshots_json)
      .field("image_assets", l.image_assets)
      .field("feature_graphic", l.feature_graphic)
      .field("preview_video_url", l.preview_video_url)
      .field("app_url", l.app_url)
      .field_u64("screenshot_project_id", l.screenshot_project_id)
      .field("target_keywords", l.target_keywords)
      .field_u64("listing_group_id", l.listing_group_id)
      .field("created_at", l.created_at)
      .field("updated_at", l.updated_at)
      .end_object();
}

}  // namespace

// In the object form a type fault is returned at once, while a missing key is reported only after
// the loop. For example, {"id":"7"} fails on the text id before the missing project_id is
// mentioned.
Result<StoreListing> StoreListing::from_json(const Value& v) {
  return records_detail::read_record<L>(v, "struct StoreListing", kFields);
}

std::string StoreListing::write_json() const { return records_detail::write_one(*this, Writer::Style::Compact, put); }

std::string StoreListing::write_json(std::span<const StoreListing> listings) {
  return records_detail::write_list(listings, Writer::Style::Compact, put);
}

std::string StoreListing::write_pretty_json() const { return records_detail::write_one(*this, Writer::Style::Pretty, put); }

std::string StoreListing::write_pretty_json(std::span<const StoreListing> listings) {
  return records_detail::write_list(listings, Writer::Style::Pretty, put);
}

// Every one of the 22 keys is always present, with the four ids as unsigned numbers. Key order is
// that of the Value type, not the field order that put uses.
Value StoreListing::to_json() const {
  Value o = Value::object();
  o["id"] = id;
  o["project_id"] = project_id;
  o["store"] = store;
  o["language"] = language;
  o["brand_name"] = brand_name;
  o["app_name"] = app_name;
  o["description"] = description;
  o["subtitle"] = subtitle;
  o["keywords"] = keywords;
  o["promotional_text"] = promotional_text;
  o["whats_new"] = whats_new;
  o["short_description"] = short_description;
  o["screenshots_json"] = screenshots_json;
  o["image_assets"] = image_assets;
  o["feature_graphic"] = feature_graphic;
  o["preview_video_url"] = preview_video_url;
  o["app_url"] = app_url;
  o["screenshot_project_id"] = screenshot_project_id;
  o["target_keywords"] = target_keywords;
  o["listing_group_id"] = listing_group_id;
  o["created_at"] = created_at;
  o["updated_at"] = updated_at;
  return o;
}

}  // namespace ostrel
