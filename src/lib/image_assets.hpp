#pragma once
// Slide images between the editor and the store: the editor keeps pictures inline in a slide's
// props as data URLs; the store keeps "asset:img_N" references and the pictures in a separate
// map (the record's image_assets text). Only props "src", "image" and the values of
// "responsiveSrc" of each element of each slide are touched.
#include <map>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace ostrel::lib {

struct ExtractedImages {
  std::string slides_json;                    // compact, object keys in byte order
  std::map<std::string, std::string> assets;  // new asset id -> data URL
};

// Replaces every inline picture by a reference. Ids are numbered from img_1 in walking order, an
// equal picture reusing its id; ids that the slides already reference are skipped, so a kept
// reference never comes to point at another picture.
// Errors: "Invalid slides JSON: {}", "Failed to serialize cleaned slides: {}".
Result<ExtractedImages> extract_inline_images(std::string_view slides_json);

// The existing map (empty or "{}" for none) with the new entries added, replacing equal ids.
// Errors: "Invalid existing assets JSON: {}", "Failed to serialize merged assets: {}".
Result<std::string> merge_image_assets(std::string_view existing_assets,
                                       const std::map<std::string, std::string>& assets);

// Puts the pictures back in place of their references (unknown ids stay references). Empty,
// "{}" or an object without entries returns the slides text unread.
// Errors: "Invalid assets JSON: {}", "Invalid slides JSON: {}", "Failed to serialize resolved slides: {}".
Result<std::string> resolve_asset_refs(std::string_view slides_json, std::string_view image_assets);

}  // namespace ostrel::lib
