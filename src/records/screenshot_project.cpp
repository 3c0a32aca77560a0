/*
 * Reads and writes ScreenshotProject through the shared record reader and the streaming Writer.
 * One table of seven required fields drives reading, either by key in an object or by position in
 * an array, so an array must hold exactly seven values. A single put writes all seven keys in
 * field order and serves both compact and pretty output, for one project or a list.
 */
#include "records/screenshot_project.hpp"

#include <array>

#include "records/record_reader.hpp"

namespace ostrel {

namespace {

using records_detail::FieldSpec;
using records_detail::WhenMissing;
using support::json::Value;
using support::json::Writer;
using P = ScreenshotProject;

constexpr auto R = WhenMissing::Required;

#define OSTREL_TEXT(k) \
  FieldSpec<P> { #k, R, [](const Value& v, P& o) { return records_detail::read_string(v, o.k); } }

// Table order is the array-form order: id, name, slides_json and so on. A six-value array fails
// with "invalid length 6, expected struct ScreenshotProject with 7 elements", and an eight-value
// array fails with "invalid length 8, expected fewer elements in array".
const std::array<FieldSpec<P>, 7> kFields = {
    FieldSpec<P>{"id", R, [](const Value& v, P& o) { return records_detail::read_u64(v, o.id); }},
    OSTREL_TEXT(name),
    OSTREL_TEXT(slides_json),
    OSTREL_TEXT(image_assets),
    OSTREL_TEXT(thumbnail),
    OSTREL_TEXT(created_at),
    OSTREL_TEXT(updated_at),
};

#undef OSTREL_TEXT

void put(Writer& w, const P& p) {
  w.begin_object()
      .field_u64("id", p.id)
      .field("name", p.name)
      .field("slides_json", p.slides_json)
      .field("image_assets", p.image_assets)
      .field("thumbnail", p.thumbnail)
      .field("created_at", p.created_at)
      .field("updated_at", p.updated_at)
      .end_object();
}

}  // namespace

Result<ScreenshotProject> ScreenshotProject::from_json(const Value& v) {
  return records_detail::read_record<P>(v, "struct ScreenshotProject", kFields);
}

std::string ScreenshotProject::write_json() const { return records_detail::write_one(*this, Writer::Style::Compact, put); }

std::string ScreenshotProject::write_json(std::span<const ScreenshotProject> projects) {
  return records_detail::write_list(projects, Writer::Style::Compact, put);
}

std::string ScreenshotProject::write_pretty_json() const {
  return records_detail::write_one(*this, Writer::Style::Pretty, put);
}

std::string ScreenshotProject::write_pretty_json(std::span<const ScreenshotProject> projects) {
  return records_detail::write_list(projects, Writer::Style::Pretty, put);
}

}  // namespace ostrel
