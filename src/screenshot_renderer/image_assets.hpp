#pragma once
// Inline slide pictures moved into a record's image-asset map ("asset:img_N" references in the
// slides) before it is stored, and put back when it is read.
#include <map>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace ostrel::screenshot_renderer {

// Asset id ("img_1") to the picture's data URL.
using AssetMap = std::map<std::string, std::string>;

struct ExtractedImages {
  std::string slides_json;  // compact, object members in byte order
  AssetMap assets;          // only the pictures found in this call
};

// Replaces every "data:image/" text in props "src", "image" and the members of "responsiveSrc"
// by a reference; equal pictures share one id. Ids count from img_1 and skip every id the slides
// already refer to, so a new picture never takes over an existing reference.
// Error: "Invalid slides JSON: …".
Result<ExtractedImages> extract_inline_images(std::string_view slides_json);

// The existing map ("" or "{}" for none) with the new entries added, same ids replaced.
// Error: "Invalid existing assets JSON: …".
Result<std::string> merge_image_assets(std::string_view existing_assets, const AssetMap& new_assets);

// References replaced by their pictures; unknown ids stay. With no assets the text comes back
// unchanged, even when it is not JSON. Errors: "Invalid assets JSON: …", "Invalid slides JSON: …".
Result<std::string> resolve_asset_refs(std::string_view slides_json, std::string_view image_assets);

}  // namespace ostrel::screenshot_renderer
