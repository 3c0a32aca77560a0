/*
 * Localises one listing field per model request. field_rule maps the field key and target store to
 * a prompt label, an optional character limit, a token budget and a short or long form.
 * translate_listing_field builds the system and user prompts from that rule and sends them through
 * the usage target. It then unquotes and strips the reply and cuts it to the limit. A blank source
 * never reaches the model, and a failed request returns the source text, so each call yields a
 * value for its field.
 */
#include "ai/listing_localisation.hpp"

#include <fmt/format.h>

#include <optional>

#include "ai/listing_text.hpp"
#include "ai/text_helpers.hpp"
#include "logging.hpp"
#include "support/text.hpp"

namespace ostrel::ai {

namespace text = support::text;

namespace {

enum class Form { Short, Long };

// description names the field in the user prompt; limit, when set, is stated in the prompt and
// also enforced on the reply; max_tokens caps the reply length.
struct FieldRule {
  std::string_view description;
  std::optional<std::size_t> limit;
  std::uint32_t max_tokens;
  Form form;
};

// Unknown keys fall through to a plain "text" rule with no limit and a 2000-token budget; only
// app_name looks at target_store.
FieldRule field_rule(std::string_view key, std::string_view target_store) {
  if (key == "app_name") {
    return {target_store == "google_play" ? "Google Play app title" : "App Store app name", 30,
            500, Form::Short};
  }
  if (key == "subtitle") return {"App Store subtitle — a short catchy tagline", 30, 500, Form::Short};
  if (key == "short_description") return {"Google Play short description", 80, 500, Form::Short};
  if (key == "keywords") {
    return {"App Store keyword field (comma-separated, no spaces after commas)", 100, 500,
            Form::Long};
  }
  if (key == "promotional_text") return {"App Store promotional text", 170, 1000, Form::Long};
  if (key == "description") return {"full app description", std::nullopt, 4000, Form::Long};
  if (key == "whats_new") return {"release notes (What's New)", std::nullopt, 4000, Form::Long};
  return {"text", std::nullopt, 2000, Form::Long};
}

}  // namespace

std::pair<std::string, std::string> translate_listing_field(
    std::string_view field_key, std::string_view source_text, std::string_view target_language,
    std::string_view target_store, std::string_view context_text, const AIConfig& config,
    UsageTarget usage, const ClientOptions& options) {
  const std::string key(field_key);
  if (text::trim(source_text).empty()) return {key, std::string()};

  const std::string lang_name = language_name(target_language);
  const FieldRule rule = field_rule(field_key, target_store);
  const bool short_form = rule.form == Form::Short;

  const std::string limit_hint =
      rule.limit ? fmt::format(" Keep it under {} characters.", *rule.limit) : std::string();
  const std::string_view format_hint =
      field_key == "keywords" ? " Maintain the comma-separated format with NO spaces after commas."
                              : "";
  // Context is added only for short fields and only when a description was passed; long fields are
  // sent alone.
  const std::string context_block =
      short_form && !context_text.empty()
          ? fmt::format("\n\nFor context, this is the app's full description (DO NOT translate "
                        "this, use it only to understand the app):\n{}",
                        context_text)
          : std::string();

  std::string system =
      short_form
          ? fmt::format(
                "You are a professional app store localizer specializing in short-form copy. Your "
                "job is to LOCALIZE, not literally translate. The result must sound like a native "
                "{} copywriter wrote it — punchy, catchy, and natural. Do NOT translate "
                "word-by-word. Capture the MEANING and rewrite it idiomatically in {}. Return ONLY "
                "the localized text — no quotes, no explanation, no markdown. Plain text only.",
                lang_name, lang_name)
          : fmt::format(
                "You are a professional app store localizer. Your job is to LOCALIZE, not "
                "literally translate. The result must read as if a native {} speaker wrote it "
                "from scratch — natural, fluent, and idiomatic. Preserve the original meaning and "
                "tone, but adapt phrasing to sound natural in {}. Preserve formatting (bullet "
                "points, line breaks). Return ONLY the localized text — no quotes, no "
                "explanation, no markdown (no **bold**, no ## headings). Plain text only.",
                lang_name, lang_name);
  std::string user = fmt::format(
      "Localize this {} to {}. It must sound natural and fluent, not like a translation.{}{}\n\n"
      "{}{}",
      rule.description, lang_name, limit_hint, format_hint, source_text, context_block);

  logging::info("ostrel::ai", "Translating listing field",
                {logging::text("field", field_key), logging::text("target", target_language)});

  ChatCompletionRequest request;
  request.model = config.model_name;
  request.messages = {{"system", std::move(system)}, {"user", std::move(user)}};
  request.temperature = short_form ? 0.5f : 0.3f;
  request.max_tokens = rule.max_tokens;

  // Usage is recorded under "translate_" plus the key, e.g. "translate_subtitle".
  auto reply = usage.chat("translate_" + key, config, request, options);
  // A failed request only logs a warning and hands back the untranslated source.
  if (!reply) {
    logging::warn("ostrel", "Failed to translate field, using source",
                  {logging::text("field", field_key), logging::display("error", reply.error())});
    return {key, std::string(source_text)};
  }
  std::string localized = strip_markdown(listing_text::unquote_reply(*reply));
  // Keywords are cut at the last comma within the limit, other fields at the last space. Example:
  // subtitle limit 30 and reply "Track every habit, every single day" (35 characters): the first
  // 30 are "Track every habit, every singl", whose last space is at index 24, leaving "Track every
  // habit, every".
  if (rule.limit) {
    localized =
        listing_text::cut_to_limit(localized, *rule.limit, field_key == "keywords" ? ',' : ' ');
  }
  return {key, std::move(localized)};
}

}  // namespace ostrel::ai
