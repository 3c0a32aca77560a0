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

namespace ostrel::support::json {
class Node;  // support/json_tape.hpp
}

namespace ostrel::gp_http {

// One call's text as it stands in the page, before its data is parsed.
struct RawPageDataBlock {
  std::optional<std::string_view> key;
  std::string_view data;
  bool minus_zero = true;  // whether "-0" appears in the data (as a number or in a string)
};

// One block's data as read: a document of its own, shared by the copies of the block, and read
// in place; its value is built only when asked for.
class BlockData {
 public:
  BlockData() = default;
  explicit operator bool() const { return doc_ != nullptr; }
  // The data to read from, valid while this block (or a copy of it) lives.
  support::json::Node node() const;
  // The data as a value, built on first use.
  const support::json::Value& operator*() const;
  const support::json::Value* operator->() const { return &**this; }

 private:
  struct Document;
  friend BlockData parse_block_data(const RawPageDataBlock& block);
  std::shared_ptr<const Document> doc_;
};

struct PageDataBlock {
  std::optional<std::string> key;  // "ds:4"; absent when the call has none
  BlockData data;                  // never empty
};

// Every block of the page in page order. A block whose data spans lines is not found; one whose
// data is not valid JSON is skipped. Never fails.
std::vector<PageDataBlock> extract_init_data_blocks(std::string_view html);

// The same matches without parsing, views into `html`. The page readers use it to parse only
// the block they need.
std::vector<RawPageDataBlock> find_init_data_blocks(std::string_view html);

// Reads one block's data; empty when it is not one valid JSON value.
BlockData parse_block_data(const RawPageDataBlock& block);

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
