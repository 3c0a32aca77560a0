#pragma once
// simdjson's own reading, for the few large documents read straight from its tape (the backup
// import) instead of into values. Pulls in simdjson.h: include it only where it is used.
#include <simdjson.h>

#include <optional>
#include <string_view>

namespace ostrel::support::json {

// The text as read by `parser` (valid while the parser and the text live), when parse() would
// take it as it stands: no key given twice, nesting within the cap, no byte-order mark and no
// integer -0 (which the tape cannot tell from 0). Nothing otherwise: parse() then gives the value
// or the error.
std::optional<simdjson::dom::element> read_tape(simdjson::dom::parser& parser, std::string_view text);

}  // namespace ostrel::support::json
