// Reading App Store Connect's JSON:API documents.
#include <nlohmann/json.hpp>

#include "store_publish/store_publish.hpp"

namespace ostrel::store_publish {

const support::json::Value* find_by_locale(const support::json::Value* data, std::string_view locale) {
  if (data == nullptr || !data->is_array()) return nullptr;
  for (const auto& e : *data) {
    // Non-object elements, and ones without object attributes, are skipped rather than refused, so
    // one odd element does not hide a match after it.
    if (!e.is_object()) continue;
    const auto attrs = e.find("attributes");
    if (attrs == e.end() || !attrs->is_object()) continue;
    const auto found = attrs->find("locale");
    // The comparison is exact: "en-us" does not match "en-US".
    if (found != attrs->end() && found->is_string() && found->get_ref<const std::string&>() == locale) return &e;
  }
  return nullptr;
}

std::optional<std::string> json_id(const support::json::Value* resource) {
  if (resource == nullptr || !resource->is_object()) return std::nullopt;
  const auto id = resource->find("id");
  // A numeric id such as 42 gives nothing, not "42".
  if (id == resource->end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

std::string append_locked_note(std::string message) {
  message += ". Note: App name & subtitle were not updated \u2014 these can only be changed on a new version.";
  return message;
}

}  // namespace ostrel::store_publish
