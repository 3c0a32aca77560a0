#pragma once
// Cleaning and repair of AI replies that should hold JSON: models wrap it in code fences, leave
// trailing commas and raw line breaks in strings, or stop mid-reply at their token limit.
// All functions are pure and never fail; "no result" is the only negative outcome.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace ostrel::ai {

// Removes a leading "```json" or "```" fence together with a closing "```" that ends the text, and
// trims. Without a closing fence the text comes back whole (trimmed).
std::string strip_code_fences(std::string_view text);

// Outside strings, drops a comma that is followed (after white space) by "}" or "]"; inside
// strings, replaces every unescaped control character (U+0000-U+001F, U+007F-U+009F) by a space.
std::string sanitize_json(std::string_view text);

// For a reply cut off inside a JSON array of texts: the longest prefix (at most 200 cuts tried)
// that ends after a complete entry, closed with "]". Non-empty list or nothing.
std::optional<std::vector<std::string>> repair_truncated_json_array(std::string_view text);

// For a reply cut off inside a JSON object: closes it after the last complete string value (at
// most 500 cuts), else closes the open string where the text stopped. An object with at least one
// key, or nothing. Logs a warning under "ostrel::ai" when it repairs.
std::optional<support::json::Value> repair_truncated_json_object(std::string_view text);

// Reads a reply as one keyword per line, without list numbers, bullets and surrounding quotes;
// keeps lines that are non-empty and shorter than 100 bytes.
std::vector<std::string> parse_keyword_lines(std::string_view text);

// For "ja" and "ko": whether the text holds a CJK or Hangul character; for any other code,
// whether it holds none.
bool script_matches_language(std::string_view text, std::string_view language);

}  // namespace ostrel::ai
