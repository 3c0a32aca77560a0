#pragma once
// Small text rules shared by the listing operations (not a public face of the module).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::ai::listing_text {

// A one-field reply as the model wrote it, made plain: trimmed, every leading and trailing double
// quote removed, trimmed again.
std::string unquote_reply(std::string_view reply);

// A text over `limit` characters keeps its first `limit` characters and then only what comes
// before the last `separator` among them (the separator goes too); without one, the limit
// characters stay. Texts within the limit come back unchanged.
std::string cut_to_limit(std::string_view text, std::size_t limit, char separator);

// The JSON escapes of a string body taken raw out of a reply (\n, \", \uXXXX ...) decoded. An
// escape the reply cut off or wrote wrongly keeps its character without the backslash.
std::string decode_json_escapes(std::string_view raw);

// ["a", "b"]: names as JSON strings, for log fields that list them.
std::string quoted_list(const std::vector<std::string>& names);

}  // namespace ostrel::ai::listing_text
