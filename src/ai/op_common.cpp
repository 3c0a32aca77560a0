/*
 * Request and reply helpers shared by the AI operations: a two-message chat request, a strict
 * string-array parse, a keyword reader that falls back from a JSON array to a truncated-array
 * repair to one keyword per line, and two ways of joining string lists.
 */
#include "ai/op_common.hpp"

#include <nlohmann/json.hpp>

#include "ai/reply_repair.hpp"
#include "logging.hpp"
#include "support/json.hpp"

namespace ostrel::ai::detail {

namespace json = support::json;

ChatCompletionRequest two_message_request(const AIConfig& config, std::string system,
                                          std::string user, float temperature) {
  ChatCompletionRequest request;
  request.model = config.model_name;
  request.messages = {{"system", std::move(system)}, {"user", std::move(user)}};
  request.temperature = temperature;
  return request;
}

Result<std::vector<std::string>> parse_string_array(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return fail(value.error());
  return json::as_string_list(*value);
}

std::vector<std::string> read_keyword_reply(std::string_view cleaned, std::string_view parse_failed,
                                            std::string_view all_failed) {
  // Parsing and the array repair read the sanitised text; the line fallback reads the cleaned text
  // as given.
  const std::string sanitized = sanitize_json(cleaned);
  auto parsed = parse_string_array(sanitized);
  if (parsed) return std::move(*parsed);
  logging::warn(kTarget, parse_failed, {logging::display("error", parsed.error())});
  if (auto repaired = repair_truncated_json_array(sanitized)) return std::move(*repaired);
  std::vector<std::string> keywords = parse_keyword_lines(cleaned);
  if (keywords.empty() && !all_failed.empty()) logging::warn(kTarget, all_failed);
  return keywords;
}

std::string string_array_json(std::span<const std::string> items) {
  json::Writer w;
  w.begin_array();
  for (const auto& item : items) w.string(item);
  w.end_array();
  return w.take();
}

// Counts bytes; the first piece that would overflow ends the join, even when a later, shorter
// piece would still fit.
std::string join_within(std::span<const std::string> pieces, std::size_t max_bytes) {
  std::string out;
  for (const auto& piece : pieces) {
    if (out.size() + piece.size() > max_bytes) break;
    out += piece;
  }
  return out;
}

}  // namespace ostrel::ai::detail
