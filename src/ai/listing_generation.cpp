/*
 * Asks the model for a title, subtitle and description that cover a keyword list, then checks the
 * reply. listing_prompts builds the system and user prompts from the limits, tone, brand and store
 * rules. generate_listing sends them as one chat request and passes the reply to
 * read_listing_reply. That function tries three stages in turn: parse the cleaned JSON, repair a
 * truncated object, and finally salvage each field by regex through field_value_start and
 * raw_string_body. Overlong fields and missing keywords are only logged. An empty or missing
 * field, or one that is only markdown, fails with kIncompleteListingError, and stripped markdown
 * replaces the model's text in the returned object.
 */
#include "ai/listing_generation.hpp"

// pcre2.h requires the code unit width to be defined before it is included; 8 selects the byte API
// used with the PCRE2_SPTR casts below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <fmt/format.h>
#include <pcre2.h>

#include <array>
#include <memory>
#include <nlohmann/json.hpp>

#include "ai/listing_text.hpp"
#include "ai/reply_repair.hpp"
#include "ai/text_helpers.hpp"
#include "logging.hpp"
#include "support/text.hpp"

namespace ostrel::ai {

namespace json = support::json;
namespace text = support::text;

namespace {

constexpr std::string_view kTarget = "ostrel::ai";
constexpr std::size_t kTitleLimit = 30;
// This threshold is used only for logging after generation. The subtitle warns only above 80, even
// when the App Store prompt asked for 30.
constexpr std::size_t kSubtitleWarnLimit = 80;
constexpr std::size_t kDescriptionLimit = 4000;
// The fields a reply must carry. Regex salvage, the completeness check and markdown stripping all
// walk them in this order.
constexpr std::array<std::string_view, 3> kFields = {"title", "subtitle", "description"};

// Any tone not listed, including an empty one, gets the professional instructions.
std::string_view tone_text(std::string_view tone) {
  if (tone == "playful") {
    return "Write in a playful, energetic, fun tone. Use creative language, light humor, "
           "exclamation marks sparingly, and emoji where natural (1-2 max in description). Make "
           "it feel exciting and inviting.";
  }
  if (tone == "casual") {
    return "Write in a casual, friendly, conversational tone. Use contractions, second-person "
           "('you/your'), and approachable language. Avoid corporate jargon.";
  }
  return "Write in a professional, authoritative tone. Use clear, confident language. Avoid slang "
         "and contractions. Convey trust and expertise.";
}

struct SubtitleRule {
  int limit;
  std::string_view hint;
};

// Without a store, the rule is a generic 80-character hint. Any store other than "google_play" is
// treated as the App Store with a limit of 30.
SubtitleRule subtitle_rule(std::optional<std::string_view> store) {
  if (!store) return {80, "Short tagline below the title"};
  if (*store == "google_play") return {80, "Google Play short description"};
  return {30, "App Store subtitle — a short catchy tagline"};
}

// These deleters let unique_ptr free the PCRE2 objects on every return path of field_value_start.
struct Pcre2CodeFree {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct Pcre2DataFree {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

// Byte offset just after the leftmost match of `"field"\s*:\s*"` in s, if any.
std::optional<std::size_t> field_value_start(std::string_view s, std::string_view field) {
  // The field name goes into the pattern verbatim, so it must contain no regex metacharacters; the
  // names in kFields contain none.
  const std::string pattern = fmt::format("\"{}\"\\s*:\\s*\"", field);
  int err = 0;
  PCRE2_SIZE err_offset = 0;
  std::unique_ptr<pcre2_code, Pcre2CodeFree> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &err,
                    &err_offset, nullptr));
  // A pattern that fails to compile, or match data that cannot be allocated, counts as no match.
  if (!code) return std::nullopt;
  std::unique_ptr<pcre2_match_data, Pcre2DataFree> data(
      pcre2_match_data_create_from_pattern(code.get(), nullptr));
  if (!data) return std::nullopt;
  const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0,
                             data.get(), nullptr);
  if (rc < 0) return std::nullopt;
  // ovector[1] is the end offset of the whole match, which is the index just inside the value's
  // opening quote. E.g. in {"title": "Fit"}, matching title gives 11, the index of F.
  return static_cast<std::size_t>(pcre2_get_ovector_pointer(data.get())[1]);
}

// The raw string body from `start` to the first unescaped quote (or the end of the text).
std::string_view raw_string_body(std::string_view s, std::size_t start) {
  std::size_t i = start;
  while (i < s.size()) {
    // A backslash skips the character after it, so an escaped quote does not end the body. A
    // trailing lone backslash pushes i past the end, which ends the loop.
    if (s[i] == '\\') {
      i += 2;
      continue;
    }
    if (s[i] == '"') return s.substr(start, i - start);
    ++i;
  }
  // With no closing quote, as in a reply cut off mid-string, the body runs to the end of the text,
  // so a partial description is still salvaged.
  return s.substr(start);
}

std::string string_member(const json::Value& v, std::string_view key) {
  // A reply that parsed to a non-object, e.g. an array, reads as empty here and then fails the
  // completeness check.
  if (!v.is_object()) return {};
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

ListingPrompts listing_prompts(const std::vector<std::string>& keywords, std::string_view language,
                               std::string_view tone, std::string_view app_name,
                               std::optional<std::string_view> store) {
  const std::string lang_name(language_name(language));
  const std::string keyword_text = text::join(keywords, ", ");
  // The first keyword is the primary one named in the title rule. With no keywords, the prompt
  // names "app" instead.
  const std::string primary = keywords.empty() ? std::string("app") : keywords.front();
  std::string brand_block;
  // The brand block is added only for a non-empty name; otherwise the system prompt carries no
  // brand rules.
  if (!app_name.empty()) {
    brand_block = fmt::format(
        "\nAPP NAME: The app is called \"{}\". This is a brand name — use it EXACTLY as written. "
        "Do NOT translate, transliterate, or modify the app name in any way, regardless of the "
        "target language. Include it in the title as-is. Reference it naturally in the subtitle "
        "and description.\n",
        app_name);
  }
  const SubtitleRule subtitle = subtitle_rule(store);

  ListingPrompts p;
  p.system =
      "You are a world-class ASO (App Store Optimization) copywriter with deep expertise in both "
      "Apple App Store and Google Play Store ranking algorithms.\n\nYour task: generate an "
      "optimized app store listing in **";
  p.system += lang_name;
  p.system +=
      "** that naturally incorporates the provided keywords to maximize search visibility and "
      "conversion rate.\nIMPORTANT: Write ALL text (title, subtitle, description) in ";
  p.system += lang_name;
  p.system += ". Do NOT write in English unless the target language IS English.\n";
  p.system += brand_block;
  p.system +=
      "\nSTRICT CHARACTER LIMITS (enforced — count carefully):\n- title: MAXIMUM 30 characters. "
      "The app name shown in search results. Use the single most important keyword (\"";
  p.system += primary;
  p.system += "\") here.\n- subtitle: MAXIMUM ";
  // Only this limit changes with the store. The closing self-check and the user prompt still state
  // 80 for the subtitle.
  p.system += std::to_string(subtitle.limit);
  p.system += " characters. ";
  p.system += subtitle.hint;
  p.system +=
      ". Work in 2-3 secondary keywords naturally.\n- description: MAXIMUM 4000 characters. Full "
      "app store description.\n\nTONE:\n";
  p.system += tone_text(tone);
  p.system +=
      "\n\nKEYWORD STRATEGY — THIS IS CRITICAL:\nTarget keywords (MUST ALL appear in the listing): ";
  p.system += keyword_text;
  p.system +=
      "\n\nASO best practices:\n1. Title: Include the primary keyword naturally. Must read like a "
      "real app name, not a keyword list. Memorable and brandable.\n2. Subtitle: Incorporate 2-3 "
      "of the most important secondary keywords. Clearly communicate the app's value "
      "proposition.\n3. Description:\n   - Open with a compelling hook in the first 3 lines "
      "(visible before \"Read More\").\n   - MANDATORY: EVERY keyword from the list above MUST "
      "appear at least once in the description. Non-negotiable for ASO ranking.\n   - Distribute "
      "keywords naturally throughout — front-load the most important ones in the first "
      "paragraph.\n   - Target keyword density of 2-3%.\n   - Structure with short paragraphs "
      "(2-3 sentences each).\n   - Include a features/benefits section using line breaks.\n   - "
      "End with a clear call-to-action encouraging download.\n   - Use line breaks (\\n) between "
      "paragraphs for readability.\n\nCRITICAL FORMATTING RULE:\nApp stores render PLAIN TEXT. "
      "Do NOT use markdown formatting: no **bold**, no ## headings, no [links](url). You MAY use "
      "bullet lists with - or • for features sections. Plain text with line breaks.\n\nSELF-CHECK "
      "BEFORE RESPONDING:\nGo through the keyword list one by one and verify each keyword appears "
      "in your title, subtitle, or description. If any keyword is missing, revise the description "
      "to include it naturally.\n\nOUTPUT FORMAT:\nReturn ONLY a valid JSON object with exactly "
      "these three string fields:\n{\"title\": \"...\", \"subtitle\": \"...\", \"description\": "
      "\"...\"}\n\nNo markdown fences, no explanation, no extra fields. Just the raw JSON "
      "object.\nDouble-check character counts before responding:\n- title must be <= 30 "
      "characters\n- subtitle must be <= 80 characters\n- description must be <= 4000 characters";

  p.user =
      "Generate an optimized app store listing for an app targeting these keywords:\n\nKeywords "
      "(ALL must appear in the listing): ";
  p.user += keyword_text;
  p.user += "\n\nLanguage: ";
  p.user += lang_name;
  p.user += "\nTone: ";
  // The tone is passed here verbatim, even when tone_text fell back to the professional text.
  p.user += tone;
  p.user += "\n\nIMPORTANT: Write EVERYTHING in ";
  p.user += lang_name;
  p.user +=
      ". Every single keyword above must appear at least once across title + subtitle + "
      "description.\nCharacter limits: title <= 30, subtitle <= 80, description <= 4000.\nReturn "
      "only the JSON object.";
  return p;
}

Result<json::Value> read_listing_reply(std::string_view reply) {
  // Fences are removed before sanitizing. The failure message later shows this cleaned but
  // unsanitized text.
  const std::string cleaned = strip_code_fences(reply);
  const std::string sanitized = sanitize_json(cleaned);
  auto parsed = json::parse_generic(sanitized);
  if (parsed) return std::move(*parsed);
  const std::string& parse_error = parsed.error();

  // Second stage: an object cut off before its end may be completed by
  // repair_truncated_json_object. Its result is returned as is, and generate_listing checks
  // completeness.
  if (auto repaired = repair_truncated_json_object(sanitized)) {
    logging::warn(kTarget, "Repaired truncated listing JSON from AI",
              {logging::display("error", parse_error)});
    return std::move(*repaired);
  }

  logging::warn(kTarget, "JSON parse failed, attempting regex extraction",
            {logging::display("error", parse_error)});
  // Third stage: only fields whose opening quote can be found are salvaged. E.g. a reply cut
  // inside the description yields title, subtitle and the partial description.
  json::Value extracted = json::Value::object();
  for (std::string_view field : kFields) {
    const auto start = field_value_start(sanitized, field);
    if (!start) continue;
    // Salvaged values are still JSON string bodies; decode them like the parser would have.
    extracted[std::string(field)] =
        listing_text::decode_json_escapes(raw_string_body(sanitized, *start));
  }
  // This is the only failure of read_listing_reply: no stage produced anything. The error carries
  // the original parse error and the cleaned reply.
  if (extracted.empty()) {
    logging::error(kTarget, "Failed to parse listing JSON",
               {logging::display("error", parse_error), logging::text("raw", cleaned)});
    return fail(fmt::format("Failed to parse listing JSON: {}\nRaw: {}", parse_error, cleaned));
  }
  std::vector<std::string> names;
  for (const auto& [key, value] : extracted.items()) names.push_back(key);
  logging::warn(kTarget, "Extracted listing fields via regex fallback",
            {logging::display("fields", listing_text::quoted_list(names))});
  return extracted;
}

Result<json::Value> generate_listing(const std::vector<std::string>& keywords,
                                     std::string_view language, std::string_view tone,
                                     std::string_view app_name, const AIConfig& config,
                                     UsageTarget usage, std::optional<std::string_view> store,
                                     const ClientOptions& options) {
  const std::string lang_name(language_name(language));
  logging::info(kTarget, "Generating listing via AI",
            {logging::text("language", language), logging::text("lang_name", lang_name),
             logging::text("tone", tone), logging::num("keyword_count", std::uint64_t{keywords.size()}),
             logging::text("app_name", app_name)});

  ListingPrompts prompts = listing_prompts(keywords, language, tone, app_name, store);
  ChatCompletionRequest request;
  request.model = config.model_name;
  request.messages = {{"system", std::move(prompts.system)}, {"user", std::move(prompts.user)}};
  request.temperature = 0.7f;
  request.max_tokens = 8000;

  // The "listing" label tags this request's usage. Request errors are passed on unchanged.
  auto reply = usage.chat("listing", config, request, options);
  if (!reply) return fail(reply.error());

  auto value = read_listing_reply(*reply);
  if (!value) return value;

  const std::string title = string_member(*value, "title");
  const std::string subtitle = string_member(*value, "subtitle");
  const std::string description = string_member(*value, "description");
  // A missing, non-string or empty field fails the whole generation, so a salvaged reply that
  // lacks a field is not returned.
  if (title.empty() || subtitle.empty() || description.empty()) {
    return fail(std::string(kIncompleteListingError));
  }

  // These lengths come from count_chars and are only logged; an overlong field is still returned.
  // They are measured before markdown stripping.
  const std::size_t title_len = text::count_chars(title);
  const std::size_t subtitle_len = text::count_chars(subtitle);
  const std::size_t description_len = text::count_chars(description);
  auto warn_length = [](std::string_view message, std::size_t len, std::size_t max) {
    logging::warn(kTarget, message,
              {logging::num("len", std::uint64_t{len}), logging::num("max", std::uint64_t{max})});
  };
  if (title_len > kTitleLimit) {
    warn_length("Generated title exceeds character limit", title_len, kTitleLimit);
  }
  if (subtitle_len > kSubtitleWarnLimit) {
    warn_length("Generated subtitle exceeds character limit", subtitle_len, kSubtitleWarnLimit);
  }
  if (description_len > kDescriptionLimit) {
    warn_length("Generated description exceeds character limit", description_len,
                kDescriptionLimit);
  }

  // Coverage is a case-insensitive substring search over the three fields joined by spaces. So
  // "run" counts as present inside "running", and a two-word keyword can match across the
  // title-subtitle join.
  const std::string combined = text::to_lower(title + " " + subtitle + " " + description);
  std::vector<std::string> missing;
  for (const auto& keyword : keywords) {
    if (combined.find(text::to_lower(keyword)) == std::string::npos) missing.push_back(keyword);
  }
  if (!missing.empty()) {
    logging::warn(kTarget, "Generated listing is missing some target keywords",
              {logging::num("missing_count", std::uint64_t{missing.size()}),
               logging::num("total", std::uint64_t{keywords.size()}),
               logging::display("missing_keywords", listing_text::quoted_list(missing))});
  }

  json::Value result = std::move(*value);
  for (std::string_view field : kFields) {
    auto it = result.find(field);
    // The completeness check above ensures each field exists as a string, so find needs no end
    // check here.
    const std::string original = it->get<std::string>();
    std::string stripped = strip_markdown(original);
    // The field is replaced only when stripping changed it, and each replacement is logged with
    // the field name.
    if (stripped != original) {
      logging::warn(kTarget, "Stripped markdown formatting from AI-generated listing field",
                {logging::text("field", field)});
      *it = std::move(stripped);
    }
    // A text that was nothing but markup is as good as missing.
    if (text::trim(it->get_ref<const std::string&>()).empty()) {
      return fail(std::string(kIncompleteListingError));
    }
  }

  // Coverage is logged as found/total, e.g. 8 of 10 keywords present gives "8/10".
  logging::info(kTarget, "AI listing generation complete",
            {logging::num("title_len", std::uint64_t{title_len}),
             logging::num("subtitle_len", std::uint64_t{subtitle_len}),
             logging::num("description_len", std::uint64_t{description_len}),
             logging::text("keyword_coverage",
                       fmt::format("{}/{}", keywords.size() - missing.size(), keywords.size()))});
  return result;
}

}  // namespace ostrel::ai
