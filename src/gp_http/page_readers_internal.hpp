#pragma once
// Shared by the page readers: the block chosen from a page without parsing every other block.
#include <memory>
#include <string_view>

#include "gp_http/page_data.hpp"
#include "support/json_tape.hpp"

namespace ostrel::gp_http::detail {

// Reads the one block a page reader needs: straight from simdjson's tape when its data allows,
// else as a value. What it gives stays valid until its next reading or its end.
class BlockReader {
 public:
  // The first block keyed exactly `key` whose data parses; missing when none.
  support::json::Node first_with_key(const std::vector<RawPageDataBlock>& blocks, std::string_view key);
  // The last block whose data parses, whatever its key; missing when none.
  support::json::Node last_parsed(const std::vector<RawPageDataBlock>& blocks);

 private:
  support::json::Node read(std::string_view data);
  support::json::TapeReader tapes_;
  std::shared_ptr<const support::json::Value> value_;
};

inline constexpr std::string_view kTarget = "ostrel::gp_http";

}  // namespace ostrel::gp_http::detail
