/*
 * Sends the screenshot text elements to the chat model in one request and reads back translated
 * (id, text) pairs. The system prompt carries the target language and the rules, and the user
 * message carries the elements as a JSON array of {"id","text"} objects. The reply is unfenced,
 * sanitized and parsed, and collect_id_text_pairs keeps only its well-formed entries. The returned
 * pairs follow the reply's order, not the input's, so matching them to elements is left to the
 * caller.
 */
#include "ai/screenshot_translate.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "ai/op_common.hpp"
#include "ai/reply_repair.hpp"
#include "logging.hpp"

namespace ostrel::ai {

namespace json = support::json;
using detail::kTarget;

namespace {

// The language string goes into the prompt exactly as given; unlike the headline rewrite prompt,
// no code-to-name mapping is done here.
std::string system_prompt(std::string_view language) {
  return fmt::format(
      "You are a professional app store localizer. Translate the following screenshot text "
      "elements to {}.\n\nRULES:\n- Keep translations concise — they must fit the same visual "
      "space as the original\n- Maintain the same tone and marketing impact\n- For short taglines, "
      "prioritize impact over literal translation\n- Do NOT translate app names or brand names\n"
      "- Return ONLY a valid JSON array with the same structure: [{{\"id\": \"...\", \"text\": "
      "\"translated text\"}}]\n- No markdown fences, no explanation",
      language);
}

std::string payload(std::span<const TextPair> texts) {
  json::Writer w;
  w.begin_array();
  // Each element becomes one object with "id" before "text", the same shape the prompt asks the
  // model to send back.
  for (const auto& t : texts) w.begin_object().field("id", t.id).field("text", t.text).end_object();
  w.end_array();
  return w.take();
}

}  // namespace

std::vector<TextPair> collect_id_text_pairs(const json::Value& array) {
  std::vector<TextPair> out;
  if (!array.is_array()) return out;
  for (const auto& item : array) {
    if (!item.is_object()) continue;
    auto id = item.find("id");
    auto text = item.find("text");
    if (id == item.end() || text == item.end() || !id->is_string() || !text->is_string()) continue;
    out.push_back({id->get<std::string>(), text->get<std::string>()});
  }
  return out;
}

Result<std::vector<TextPair>> translate_screenshot_texts(std::span<const TextPair> texts,
                                                         std::string_view target_language,
                                                         const AIConfig& config, UsageTarget usage,
                                                         const ClientOptions& options) {
  // An empty input returns at once, so no request is made and no usage is recorded.
  if (texts.empty()) return std::vector<TextPair>{};
  logging::info(kTarget, "Translating screenshot texts via AI",
                {logging::num("count", std::uint64_t{texts.size()}),
                 logging::text("target_language", target_language)});

  auto request =
      detail::two_message_request(config, system_prompt(target_language), payload(texts), 0.3f);
  auto reply = usage.chat("screenshot_translate", config, request, options);
  if (!reply) return fail(reply.error());

  // Fences are stripped before sanitizing, and this unfenced text is what the error log shows as
  // "raw".
  const std::string unfenced = strip_code_fences(*reply);
  auto parsed = json::parse_generic(sanitize_json(unfenced));
  std::string error;
  if (!parsed) {
    error = parsed.error();
  } else if (!parsed->is_array()) {
    error = fmt::format("invalid type: {}, expected a sequence", json::describe(*parsed));
  }
  if (!error.empty()) {
    logging::error(kTarget, "Failed to parse translation JSON",
                   {logging::display("error", error), logging::text("raw", unfenced)});
    return fail(fmt::format("Failed to parse translation JSON: {}", error));
  }

  // Entries without a string id and a string text are dropped silently, so the result can be
  // shorter than the input with no error.
  auto pairs = collect_id_text_pairs(*parsed);
  logging::info(kTarget, "Screenshot text translation complete",
                {logging::num("count", std::uint64_t{pairs.size()})});
  return pairs;
}

}  // namespace ostrel::ai
