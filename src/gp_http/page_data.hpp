#pragma once
// Page data of Google Play's HTML pages: the JSON values that the page hands to its scripts in
// calls of AF_initDataCallback({key: 'ds:4', hash: '7', data: ..., sideChannel: {}}).
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace ostrel::gp_http {

struct PageDataBlock {
  std::optional<std::string> key;                      // "ds:4"; absent when the call has none
  std::shared_ptr<const support::json::Value> data;    // never null
};

// One call's text as it stands in the page, before its data is parsed.
struct RawPageDataBlock {
  std::optional<std::string_view> key;
  std::string_view data;
};

// Every block of the page in page order. A block whose data spans lines is not found; one whose
// data is not valid JSON is skipped. Never fails.
std::vector<PageDataBlock> extract_init_data_blocks(std::string_view html);

// The same matches without parsing, views into `html`. The page readers use it to parse only
// the block they need.
std::vector<RawPageDataBlock> find_init_data_blocks(std::string_view html);

// Parses one block's data; nothing when it is not one valid JSON value.
std::shared_ptr<const support::json::Value> parse_block_data(std::string_view data);

// The element reached by applying the indices in turn, each to an array long enough; else null.
const support::json::Value* value_at(const support::json::Value& v,
                                     std::span<const std::size_t> path);
inline const support::json::Value* value_at(const support::json::Value& v,
                                            std::initializer_list<std::size_t> path) {
  return value_at(v, std::span<const std::size_t>(path.begin(), path.size()));
}

// The text at the end of the path, or "Index 5 not found in path [0, 5]" /
// "Expected string at path [0, 0]".
Result<std::string> json_string_at(const support::json::Value& v,
                                   std::span<const std::size_t> path);
inline Result<std::string> json_string_at(const support::json::Value& v,
                                          std::initializer_list<std::size_t> path) {
  return json_string_at(v, std::span<const std::size_t>(path.begin(), path.size()));
}

}  // namespace ostrel::gp_http
