/*
 * Moves inline data: pictures in slide JSON into an id-keyed asset map and puts them back on read.
 * All three public functions walk the same values through for_each_picture_value, so extraction
 * and resolution touch exactly the same places. Extraction scans twice: first to collect ids
 * already referenced, then to replace pictures. Maps are std::map, so merged output lists ids in
 * byte order.
 */
#include "screenshot_renderer/image_assets.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "support/json.hpp"

namespace ostrel::screenshot_renderer {
namespace {

namespace json = support::json;
using json::Value;

constexpr std::string_view kPicturePrefix = "data:image/";
constexpr std::string_view kRefPrefix = "asset:";

// Calls f on every picture-bearing value: per slide, per element, "src", "image", then the
// members of "responsiveSrc" in key order. Other shapes are passed over.
template <class F>
void for_each_picture_value(Value& doc, F&& f) {
  if (!doc.is_array()) return;
  for (auto& slide : doc) {
    if (!slide.is_object()) continue;
    auto elements = slide.find("elements");
    if (elements == slide.end() || !elements->is_array()) continue;
    for (auto& element : *elements) {
      if (!element.is_object()) continue;
      auto props = element.find("props");
      if (props == element.end() || !props->is_object()) continue;
      for (const char* key : {"src", "image"}) {
        if (auto v = props->find(key); v != props->end()) f(*v);
      }
      if (auto sizes = props->find("responsiveSrc"); sizes != props->end() && sizes->is_object()) {
        for (auto& [size, v] : sizes->items()) f(v);
      }
    }
  }
}

bool starts_with(const Value& v, std::string_view prefix) {
  return v.is_string() && v.get_ref<const std::string&>().starts_with(prefix);
}

Result<Value> read_slides(std::string_view text) {
  auto doc = json::parse_generic(text);
  if (!doc) return fail(fmt::format("Invalid slides JSON: {}", doc.error()));
  return doc;
}

// Every value must be a string; the first value of another type fails the whole map.
Result<AssetMap> read_assets(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return fail(doc.error());
  if (!doc->is_object()) return fail(fmt::format("invalid type: {}, expected a map", json::describe(*doc)));
  AssetMap out;
  for (const auto& [id, data] : doc->items()) {
    auto s = json::as_string(data);
    if (!s) return fail(s.error());
    out.emplace(id, std::move(*s));
  }
  return out;
}

// Only the two literal texts count as empty; "{ }" goes through parsing and becomes an empty map.
bool no_assets(std::string_view text) { return text.empty() || text == "{}"; }

}  // namespace

Result<ExtractedImages> extract_inline_images(std::string_view slides_json) {
  auto doc = read_slides(slides_json);
  if (!doc) return fail(doc.error());

  // If the slides already refer to asset:img_1, the first new picture gets img_2, so an old
  // reference never points at new data.
  std::set<std::string> referenced;
  for_each_picture_value(*doc, [&](Value& v) {
    if (starts_with(v, kRefPrefix)) referenced.insert(v.get<std::string>().substr(kRefPrefix.size()));
  });

  ExtractedImages out;
  std::unordered_map<std::string, std::string> id_of_data;
  std::uint64_t counter = 0;
  for_each_picture_value(*doc, [&](Value& v) {
    if (!starts_with(v, kPicturePrefix)) return;
    std::string& data = v.get_ref<std::string&>();
    // The key is the full data URL, so byte-identical pictures share one id and are stored once.
    auto [slot, fresh] = id_of_data.try_emplace(data);
    if (fresh) {
      std::string id;
      do {
        id = fmt::format("img_{}", ++counter);
      } while (referenced.contains(id));
      slot->second = id;
      out.assets.emplace(id, data);
    }
    // The value is rewritten in place inside the parsed document, which is serialized afterwards.
    v = std::string(kRefPrefix) + slot->second;
  });
  out.slides_json = json::write_compact(*doc);
  return out;
}

Result<std::string> merge_image_assets(std::string_view existing_assets, const AssetMap& new_assets) {
  AssetMap merged;
  if (!no_assets(existing_assets)) {
    auto existing = read_assets(existing_assets);
    if (!existing) return fail(fmt::format("Invalid existing assets JSON: {}", existing.error()));
    merged = std::move(*existing);
  }
  // Entries from the new map override existing ones with the same id.
  for (const auto& [id, data] : new_assets) merged[id] = data;
  json::Writer w;
  w.begin_object();
  for (const auto& [id, data] : merged) w.field(id, data);
  w.end_object();
  return w.take();
}

Result<std::string> resolve_asset_refs(std::string_view slides_json, std::string_view image_assets) {
  if (no_assets(image_assets)) return std::string(slides_json);
  auto assets = read_assets(image_assets);
  if (!assets) return fail(fmt::format("Invalid assets JSON: {}", assets.error()));
  // An empty parsed map, such as "{ }", returns the slides untouched without parsing them.
  if (assets->empty()) return std::string(slides_json);
  auto doc = read_slides(slides_json);
  if (!doc) return fail(doc.error());
  for_each_picture_value(*doc, [&](Value& v) {
    if (!starts_with(v, kRefPrefix)) return;
    auto found = assets->find(v.get_ref<const std::string&>().substr(kRefPrefix.size()));
    // Ids missing from the map keep their "asset:" reference.
    if (found != assets->end()) v = found->second;
  });
  return json::write_compact(*doc);
}

}  // namespace ostrel::screenshot_renderer
