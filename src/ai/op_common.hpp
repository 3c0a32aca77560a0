#pragma once
// Internal to the AI operations: request building and reply reading they all share.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.hpp"
#include "support/result.hpp"

namespace ostrel::ai::detail {

inline constexpr std::string_view kTarget = "ostrel::ai";

// model, [system, user], temperature, no max_tokens.
ChatCompletionRequest two_message_request(const AIConfig& config, std::string system,
                                          std::string user, float temperature);

// The whole text must be one JSON array of strings.
Result<std::vector<std::string>> parse_string_array(std::string_view text);

// The keywords of a reply already free of code fences: its JSON array, else what a cut-off
// array still holds, else one keyword a line. Warns `parse_failed` (with the parse error) when
// the array does not parse, and `all_failed`, unless empty, when no fallback finds any.
std::vector<std::string> read_keyword_reply(std::string_view cleaned, std::string_view parse_failed,
                                            std::string_view all_failed);

// Compact JSON array of the texts, for requests and log fields.
std::string string_array_json(std::span<const std::string> items);

// Appends pieces while the whole stays within max_bytes; stops at the first that does not fit.
std::string join_within(std::span<const std::string> pieces, std::size_t max_bytes);

}  // namespace ostrel::ai::detail
