/*
 * Converts slide JSON between inline picture data URLs and "asset:" references backed by a
 * separate id-to-picture map. walk_images is the single traversal that all three public functions
 * share, so extraction and resolution touch the same props in the same order.
 * extract_inline_images walks twice, first collecting ids already referenced and then swapping
 * pictures for fresh ids. merge_image_assets folds the new pictures into the stored map, and
 * resolve_asset_refs reverses the swap when slides are read.
 */
#include "lib/image_assets.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>

#include "support/json.hpp"

namespace ostrel::lib {
namespace {

using support::json::Value;

// Slides are free-form JSON (a key given twice takes the later value); picture maps are read strictly.
constexpr std::string_view kInline = "data:image/";
constexpr std::string_view kRef = "asset:";

// Calls f on every image value of the slides, in the fixed walking order.
template <class F>
void walk_images(Value& doc, F&& f) {
  // Slides that are not an array, and slides, elements or props of the wrong type, are skipped
  // rather than rejected.
  if (!doc.is_array()) return;
  for (Value& slide : doc) {
    if (!slide.is_object()) continue;
    auto elements = slide.find("elements");
    if (elements == slide.end() || !elements->is_array()) continue;
    for (Value& element : *elements) {
      if (!element.is_object()) continue;
      auto props = element.find("props");
      if (props == element.end() || !props->is_object()) continue;
      // Within an element the order is src, then image, then every string value of responsiveSrc;
      // this order decides which picture gets the lowest new id.
      for (const char* key : {"src", "image"}) {
        auto v = props->find(key);
        if (v != props->end() && v->is_string()) f(*v);
      }
      auto responsive = props->find("responsiveSrc");
      if (responsive == props->end() || !responsive->is_object()) continue;
      // A generic object iterates in byte order of its keys.
      for (auto& [k, v] : responsive->items()) {
        (void)k;
        if (v.is_string()) f(v);
      }
    }
  }
}

// Strict reading: the text must be a JSON object whose every value is a string; each error puts
// `prefix` before the parser's message or the type found.
Result<std::map<std::string, std::string>> read_asset_map(std::string_view text, std::string_view prefix) {
  auto parsed = support::json::parse(text);
  if (!parsed) return fail(fmt::format("{}{}", prefix, parsed.error()));
  if (!parsed->is_object()) {
    return fail(fmt::format("{}invalid type: {}, expected a map", prefix, support::json::describe(*parsed)));
  }
  std::map<std::string, std::string> out;
  for (auto& [id, data] : parsed->items()) {
    if (!data.is_string()) {
      return fail(fmt::format("{}invalid type: {}, expected a string", prefix, support::json::describe(data)));
    }
    out.emplace(id, data.get<std::string>());
  }
  return out;
}

// Only the exact texts "" and "{}" count as no map; "{ }" is parsed like any other map.
bool no_assets(std::string_view text) { return text.empty() || text == "{}"; }

}  // namespace

Result<ExtractedImages> extract_inline_images(std::string_view slides_json) {
  auto parsed = support::json::parse_generic(slides_json);
  if (!parsed) return fail(fmt::format("Invalid slides JSON: {}", parsed.error()));
  Value doc = std::move(*parsed);

  // First pass: the ids that kept references already use, so that new ids never collide with them.
  std::set<std::string> referenced;
  walk_images(doc, [&](Value& v) {
    const auto& s = v.get_ref<const std::string&>();
    if (s.starts_with(kRef)) referenced.insert(s.substr(kRef.size()));
  });

  ExtractedImages out;
  std::map<std::string, std::string> id_of;  // data URL -> id
  std::uint64_t counter = 0;
  walk_images(doc, [&](Value& v) {
    const auto& s = v.get_ref<const std::string&>();
    if (!s.starts_with(kInline)) return;
    auto known = id_of.find(s);
    std::string id;
    if (known != id_of.end()) {
      id = known->second;
    } else {
      // Example: the slides already reference asset:img_1 and hold one inline picture twice; the
      // counter skips img_1, both copies become asset:img_2, and assets gets a single entry.
      do {
        id = fmt::format("img_{}", ++counter);
      } while (referenced.contains(id));
      id_of.emplace(s, id);
      out.assets.emplace(id, s);
    }
    v = std::string(kRef) + id;
  });
  try {
    out.slides_json = support::json::write_compact(doc);
  } catch (const std::exception& e) {
    return fail(fmt::format("Failed to serialize cleaned slides: {}", e.what()));
  }
  return out;
}

Result<std::string> merge_image_assets(std::string_view existing_assets,
                                       const std::map<std::string, std::string>& assets) {
  std::map<std::string, std::string> merged;
  if (!no_assets(existing_assets)) {
    auto read = read_asset_map(existing_assets, "Invalid existing assets JSON: ");
    if (!read) return fail(read.error());
    merged = std::move(*read);
  }
  // A new entry replaces an existing one with the same id; because the std::map orders ids by
  // bytes, the output keys come out sorted.
  for (const auto& [id, data] : assets) merged[id] = data;
  Value out = Value::object();
  for (auto& [id, data] : merged) out[id] = data;
  try {
    return support::json::write_compact(out);
  } catch (const std::exception& e) {
    return fail(fmt::format("Failed to serialize merged assets: {}", e.what()));
  }
}

Result<std::string> resolve_asset_refs(std::string_view slides_json, std::string_view image_assets) {
  // With no map the slides text is returned without being parsed, so even invalid slides JSON
  // comes back unchanged.
  if (no_assets(image_assets)) return std::string(slides_json);
  auto assets = read_asset_map(image_assets, "Invalid assets JSON: ");
  if (!assets) return fail(assets.error());
  if (assets->empty()) return std::string(slides_json);
  auto parsed = support::json::parse_generic(slides_json);
  if (!parsed) return fail(fmt::format("Invalid slides JSON: {}", parsed.error()));
  Value doc = std::move(*parsed);
  walk_images(doc, [&](Value& v) {
    const auto& s = v.get_ref<const std::string&>();
    if (!s.starts_with(kRef)) return;
    auto found = assets->find(s.substr(kRef.size()));
    if (found != assets->end()) v = found->second;
  });
  try {
    return support::json::write_compact(doc);
  } catch (const std::exception& e) {
    return fail(fmt::format("Failed to serialize resolved slides: {}", e.what()));
  }
}

}  // namespace ostrel::lib
