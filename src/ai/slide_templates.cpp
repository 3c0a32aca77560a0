/*
 * Asks the chat endpoint for a screenshot template in one direct HTTP POST and returns the model's
 * text once it parses as JSON. The request body is built as a generic JSON value: the system
 * prompt describes the canvas and the element schema, the user's prompt is the second message, and
 * the temperature is 0.7. The reply body is parsed and its "usage" counts are recorded when
 * present. The first choice's message content is then unfenced and checked for JSON syntax. No
 * retry is made, and the HTTP status is never examined.
 */
#include "ai/slide_templates.hpp"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "support/http.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace ostrel::ai {

namespace http = support::http;
namespace json = support::json;

namespace {

// The canvas size named in the prompt; the center given to the model is (645,1398), half of each
// side by integer division.
constexpr int kCanvasWidth = 1290;
constexpr int kCanvasHeight = 2796;
constexpr std::string_view kFence = "```";

std::string system_prompt() {
  return fmt::format(
      "You are a screenshot template generator for app store listings. Generate a JSON template "
      "for a {}x{} screenshot. The JSON must have: name, width({}), height({}), and elements "
      "array. Element types: background (fill, opacity, gradient), text (content, x, y, width, "
      "height, fontSize, fontFamily, fontWeight, fontStyle, color, textAlign, opacity, rotation, "
      "letterSpacing, lineHeight, textDecoration), image (src:\"\", x, y, width, height, "
      "objectFit, opacity, rotation, borderRadius, borderWidth, borderColor, shadow, shadowColor, "
      "shadowBlur, shadowOffsetX, shadowOffsetY). x,y is CENTER of element. Canvas center is "
      "({},{}). Use unique ids el_1, el_2, etc. Always start with a background element. Image "
      "src:\"\" shows as placeholder. Respond with ONLY valid JSON, no markdown fences, no "
      "explanation.",
      kCanvasWidth, kCanvasHeight, kCanvasWidth, kCanvasHeight, kCanvasWidth / 2,
      kCanvasHeight / 2);
}

// Reads one token counter. A missing key, a usage value that is not an object, or a count that is
// not an unsigned integer (negative or fractional) all give 0, and a count like 5000000000 clamps
// to 4294967295.
std::uint32_t count_at(const nlohmann::json& usage, const char* key) {
  if (!usage.is_object()) return 0;
  auto it = usage.find(key);
  if (it == usage.end() || !it->is_number_unsigned()) return 0;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(it->get<std::uint64_t>(), std::numeric_limits<std::uint32_t>::max()));
}

// Walks choices[0].message.content. Any missing or mistyped step gives an empty string, which then
// fails the JSON check below as "AI returned invalid JSON".
std::string first_content(const nlohmann::json& reply) {
  if (!reply.is_object()) return {};
  auto choices = reply.find("choices");
  if (choices == reply.end() || !choices->is_array() || choices->empty()) return {};
  const auto& first = (*choices)[0];
  if (!first.is_object()) return {};
  auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return {};
  auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return {};
  return content->get<std::string>();
}

// Unlike strip_code_fences, an opening fence goes even when the closing one is missing.
std::string strip_fences(std::string_view s) {
  // For example, "```json\n{...}\n```" is trimmed, loses "```json" and the closing fence, and is
  // trimmed again to "{...}".
  s = support::text::trim(s);
  while (s.starts_with("```json")) s.remove_prefix(7);
  while (s.starts_with(kFence)) s.remove_prefix(kFence.size());
  while (s.ends_with(kFence)) s.remove_suffix(kFence.size());
  return std::string(support::text::trim(s));
}

}  // namespace

Result<std::string> generate_screenshot_template(std::string_view prompt, const AIConfig& config,
                                                 UsageTarget usage,
                                                 std::chrono::milliseconds timeout) {
  // A generic object: its members are written in key order.
  json::Value body = {
      {"model", config.model_name},
      {"messages",
       json::Value::array({{{"role", "system"}, {"content", system_prompt()}},
                           {{"role", "user"}, {"content", std::string(prompt)}}})},
      {"temperature", 0.7},
  };

  http::Request request;
  request.method = "POST";
  request.url = endpoint_url(config.api_base_url, "/chat/completions");
  request.headers.emplace_back("Content-Type", "application/json");
  // The Authorization header is sent only for a present, non-empty key, and only then is the
  // request marked as carrying a secret.
  if (config.api_key && !config.api_key->empty()) {
    request.headers.emplace_back("Authorization", fmt::format("Bearer {}", *config.api_key));
    request.carries_secret = true;
  }
  request.body = json::write_compact(body);
  request.timeout = timeout;

  auto sent = http::send(request);
  // A transport failure passes the HTTP client's own message through unchanged.
  if (!sent) return fail(sent.error().message);

  // Because the status is never checked, an error reply with a JSON body gets this far and then
  // fails for lack of content.
  const auto parsed_reply = json::parse_generic(sent->body);
  if (!parsed_reply) return fail("error decoding response body");
  const json::Value& reply = *parsed_reply;

  // Usage is recorded before the content is checked, so a reply that ends in "AI returned invalid
  // JSON" still leaves its usage row.
  if (reply.is_object()) {
    if (auto u = reply.find("usage"); u != reply.end()) {
      TokenUsage counts{count_at(*u, "prompt_tokens"), count_at(*u, "completion_tokens"),
                        count_at(*u, "total_tokens")};
      usage.record_always("screenshot_template", counts, config.model_name);
    }
  }

  std::string cleaned = strip_fences(first_content(reply));
  // Any JSON value passes (duplicate keys too); its shape is the front end's business.
  if (!json::parse_generic(cleaned)) {
    auto parsed = json::parse(cleaned);
    return fail(fmt::format("AI returned invalid JSON: {}",
                            parsed ? std::string("syntax error") : parsed.error()));
  }
  return cleaned;
}

}  // namespace ostrel::ai
