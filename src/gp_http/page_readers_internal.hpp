#pragma once
// Shared by the page readers: the block chosen from a page without parsing every other block.
#include <memory>
#include <string_view>

#include "gp_http/page_data.hpp"

namespace ostrel::gp_http::detail {

// The first block keyed exactly `key` whose data parses; null when none.
std::shared_ptr<const support::json::Value> first_block_with_key(
    const std::vector<RawPageDataBlock>& blocks, std::string_view key);
// The last block whose data parses, whatever its key; null when none.
std::shared_ptr<const support::json::Value> last_parsed_block(
    const std::vector<RawPageDataBlock>& blocks);

inline constexpr std::string_view kTarget = "ostrel::gp_http";

}  // namespace ostrel::gp_http::detail
