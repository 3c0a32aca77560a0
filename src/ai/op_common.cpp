#include "ai/op_common.hpp"

#include <nlohmann/json.hpp>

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

std::string string_array_json(std::span<const std::string> items) {
  json::Writer w;
  w.begin_array();
  for (const auto& item : items) w.string(item);
  w.end_array();
  return w.take();
}

std::string join_within(std::span<const std::string> pieces, std::size_t max_bytes) {
  std::string out;
  for (const auto& piece : pieces) {
    if (out.size() + piece.size() > max_bytes) break;
    out += piece;
  }
  return out;
}

}  // namespace ostrel::ai::detail
