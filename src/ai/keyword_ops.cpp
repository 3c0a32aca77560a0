// The four keyword operations of the scan.
#include "ai/keyword_ops.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "ai/op_common.hpp"
#include "ai/reply_repair.hpp"
#include "ai/text_helpers.hpp"
#include "logging.hpp"
#include "support/text.hpp"

namespace ostrel::ai {

namespace text = support::text;
using detail::kTarget;

namespace {

// Keyword lengths are counted in characters, not bytes, so a two-character CJK keyword passes
// despite its byte length.
constexpr std::size_t kMinKeywordChars = 2;
constexpr std::size_t kMaxKeywordChars = 40;
// Each competitor description is cut to this many bytes before it joins the extraction prompt.
constexpr std::size_t kDescriptionBytes = 500;
// Each app's review text is cut to this many bytes before it joins the review prompt.
constexpr std::size_t kReviewBytes = 1000;
// Byte budget handed to join_within for the body of the extraction and review user messages.
constexpr std::size_t kPromptBodyBytes = 6000;

// Trimmed keywords of sensible length, free of JSON debris, written in the language's script.
std::vector<std::string> filter_keywords(const std::vector<std::string>& keywords,
                                         std::string_view language) {
  std::vector<std::string> out;
  for (const auto& raw : keywords) {
    // Trims before counting, so "  ab " becomes "ab" (2 chars) and passes, while "a" is dropped.
    // Order is kept and duplicates are not removed.
    const std::string_view k = text::trim(raw);
    const std::size_t chars = text::count_chars(k);
    if (chars < kMinKeywordChars || chars > kMaxKeywordChars) continue;
    // Quotes or brackets mark fragments of broken JSON that leaked through the fallback parsers.
    if (k.find_first_of("\"[]{}") != std::string_view::npos) continue;
    // A keyword is dropped whenever script_matches_language rejects it for the target language.
    if (!script_matches_language(k, language)) continue;
    out.emplace_back(k);
  }
  return out;
}

// Six placeholders, filled in order with name, code, name, name, code, name.
std::string brainstorm_system_prompt(std::string_view name, std::string_view code) {
  return fmt::format(
      "You are an ASO (App Store Optimization) expert. Given an app description (which may be in "
      "ANY language), generate exactly 10 highly relevant keywords in {} ({}) that real native "
      "{}-speaking users would type into the App Store or Google Play to find this type of app. "
      "CRITICAL: ALL keywords MUST be written in {} ({}). Even if the input text is in a different "
      "language, you MUST output keywords in {}. For example, if input is Japanese but target "
      "language is English, output English keywords like \"meal planner\", \"recipe app\", NOT "
      "Japanese words. NEVER output app names, brand names, or company names. Only generic search "
      "terms. Each keyword should be 2-5 words (or 2-10 characters for CJK languages). Return "
      "ONLY a JSON array of strings, no markdown, no explanation.",
      name, code, name, name, code, name);
}

// The order instruction matters: translate_keywords pairs translations with inputs by index.
std::string translate_system_prompt(std::string_view name, std::string_view code) {
  return fmt::format(
      "You are a professional translator specializing in app store optimization (ASO). Translate "
      "the given keywords/phrases into {} (language code: {}). The input keywords may be in any "
      "language — detect the source language automatically. Each translation should be what a "
      "native {}-speaking user would actually type when searching for this type of app in their "
      "language's app store. The output MUST be in {} only. Do NOT keep words in other languages. "
      "Return ONLY a JSON array of translated strings in the SAME ORDER as the input. No markdown, "
      "no explanation.",
      name, code, name, name);
}

// The language code fills both language slots; seeds arrive already joined with ", ".
std::string extraction_system_prompt(std::string_view code, std::string_view seeds) {
  return fmt::format(
      "You are an ASO (App Store Optimization) keyword researcher. You will receive titles and "
      "descriptions from multiple competitor apps in the {} app stores. Your task: extract 20-30 "
      "unique ASO keywords/phrases that these competitors are collectively targeting. Rules:"
      "1. Focus on keywords real users would type to search for these types of apps."
      "2. Include both short keywords (1-2 words) and long-tail phrases (3-4 words)."
      "3. Extract keywords in the SAME LANGUAGE as the competitor text (which is {})."
      "4. DO NOT include any of these existing seed keywords: [{}]"
      "5. Prioritize keywords that appear across multiple competitors (shared targeting)."
      "6. Include niche keywords that only specific competitors target (opportunity gaps)."
      "7. NEVER include app names, brand names, developer names, or company names."
      "8. Each keyword must be a generic search term, not a specific product name."
      "Return ONLY a JSON array of keyword strings, no markdown, no explanation.",
      code, code, seeds);
}

// Has no placeholders, so it is sent as is rather than formatted.
constexpr std::string_view kReviewsSystemPrompt =
    "You are a product analyst specializing in app store competitive intelligence. You will "
    "receive low-star (1-3 star) reviews from competing apps, grouped by app name. Your task: "
    "extract the top pain points and feature gaps that users complain about. For each pain point, "
    "provide:1. A short label (2-5 words)2. A description (1-2 sentences) explaining what users "
    "are unhappy about3. A 'severity' rating: 'high' (many users mention it), 'medium' (some "
    "mention it), or 'low' (rare but notable)4. Suggested keywords that an app solving this pain "
    "point could target5. source_apps: which competitor app(s) have this pain point (use the "
    "exact app names from the headings)Return a JSON array of objects with fields: label, "
    "description, severity, keywords (array of strings), source_apps (array of strings). Return "
    "5-10 pain points, ordered by severity. No markdown, no explanation.";

}  // namespace

Result<std::vector<std::string>> brainstorm_keywords(std::string_view app_description,
                                                     std::string_view language,
                                                     const AIConfig& config, UsageTarget usage,
                                                     const ClientOptions& options) {
  // The display name from language_name goes into the prompts; the raw code is passed alongside
  // it.
  const std::string name = language_name(language);
  logging::info(kTarget, "Brainstorming keywords via AI",
                {logging::text("prompt", app_description), logging::text("language", language),
                 logging::text("lang_name", name), logging::text("model", config.model_name)});

  // Higher temperature than the other operations, for varied brainstorming.
  auto request = detail::two_message_request(
      config, brainstorm_system_prompt(name, language),
      fmt::format("Generate 10 ASO keywords in {} for this app idea:\n\n{}\n\nREMINDER: Output "
                  "keywords ONLY in {}. Do NOT use any other language.",
                  name, app_description, name),
      0.7f);
  auto reply = usage.chat("brainstorm", config, request, options);
  if (!reply) return fail(reply.error());

  const std::string cleaned = strip_code_fences(*reply);
  // read_keyword_reply takes two log messages for its fallback stages; its output is then filtered
  // to sensible keywords in the target script.
  std::vector<std::string> keywords = filter_keywords(
      detail::read_keyword_reply(cleaned, "AI brainstorm JSON parse failed, trying fallbacks",
                                 "All brainstorm parse fallbacks failed"),
      language);
  // Unlike competitor extraction, an empty result is an error here, so a reply whose keywords are
  // all in the wrong script fails and carries the raw reply.
  if (keywords.empty()) return fail(fmt::format("Failed to parse keywords.\nRaw content: {}", cleaned));
  logging::info(kTarget, "AI brainstorm returned keywords",
                {logging::num("count", std::uint64_t{keywords.size()})});
  logging::debug(kTarget, "Brainstormed keywords",
                 {logging::display("keywords", detail::string_array_json(keywords))});
  return keywords;
}

Result<std::vector<std::string>> translate_keywords(std::span<const std::string> keywords,
                                                    std::string_view target_language,
                                                    const AIConfig& config, UsageTarget usage,
                                                    const ClientOptions& options) {
  const std::string name = language_name(target_language);
  logging::info(kTarget, "Translating keywords via AI",
                {logging::text("target_language", target_language), logging::text("lang_name", name),
                 logging::num("count", std::uint64_t{keywords.size()})});

  auto request = detail::two_message_request(
      config, translate_system_prompt(name, target_language),
      fmt::format("Translate these keywords to {}:\n{}", name, detail::string_array_json(keywords)),
      0.3f);
  auto reply = usage.chat("translate", config, request, options);
  if (!reply) return fail(reply.error());

  const std::string cleaned = strip_code_fences(*reply);
  // Structured parsing and truncation repair work on the sanitized text; the line fallback reads
  // the unsanitized one.
  const std::string sanitized = sanitize_json(cleaned);
  std::vector<std::string> translations;
  if (auto parsed = detail::parse_string_array(sanitized)) {
    translations = std::move(*parsed);
  } else {
    logging::warn(kTarget, "JSON parse failed, trying fallbacks",
                  {logging::display("error", parsed.error()),
                   logging::text("target_language", target_language)});
    if (auto repaired = repair_truncated_json_array(sanitized)) {
      translations = std::move(*repaired);
      logging::info(kTarget, "Recovered translations from truncated JSON",
                    {logging::num("recovered", std::uint64_t{translations.size()}),
                     logging::text("target_language", target_language)});
    } else {
      // Last resort; only if it also yields nothing does the call fail, reporting the first parse
      // error.
      translations = parse_keyword_lines(cleaned);
      if (translations.empty()) {
        logging::error(kTarget, "Failed to parse translations JSON",
                       {logging::text("raw", cleaned),
                        logging::text("target_language", target_language)});
        return fail(fmt::format("Failed to parse translations JSON: {}\nRaw content: {}",
                                parsed.error(), cleaned));
      }
      logging::warn(kTarget, "Fell back to text list parsing for translations",
                    {logging::num("count", std::uint64_t{translations.size()}),
                     logging::text("target_language", target_language)});
    }
  }

  // Keeps the result aligned with the input by index: extras are cut, and missing tail entries are
  // filled with the untranslated keyword. With 5 keywords and 3 translations, positions 3 and 4
  // get keywords[3] and keywords[4]. No filtering is applied here, so positions stay paired.
  if (translations.size() != keywords.size()) {
    logging::warn(kTarget, "Translation count mismatch, padding/truncating",
                  {logging::num("expected", std::uint64_t{keywords.size()}),
                   logging::num("got", std::uint64_t{translations.size()}),
                   logging::text("target_language", target_language)});
    if (translations.size() > keywords.size()) translations.resize(keywords.size());
    for (std::size_t i = translations.size(); i < keywords.size(); ++i) {
      translations.push_back(keywords[i]);
    }
  }

  logging::info(kTarget, "Translation complete",
                {logging::text("target_language", target_language),
                 logging::num("count", std::uint64_t{translations.size()})});
  logging::debug(kTarget, "Translated keywords",
                 {logging::display("translations", detail::string_array_json(translations))});
  return translations;
}

Result<std::vector<std::string>> extract_competitor_keywords(
    std::span<const CompetitorListing> competitors, std::span<const std::string> seed_keywords,
    std::string_view language, const AIConfig& config, UsageTarget usage,
    const ClientOptions& options) {
  // No competitors means no request is sent and the result is empty.
  if (competitors.empty()) return std::vector<std::string>{};
  logging::info(kTarget, "Extracting keywords from competitors via AI",
                {logging::num("competitor_count", std::uint64_t{competitors.size()}),
                 logging::num("seed_count", std::uint64_t{seed_keywords.size()}),
                 logging::text("language", language)});

  std::vector<std::string> pieces;
  pieces.reserve(competitors.size());
  // Apps are numbered from 1 in the prompt.
  for (std::size_t i = 0; i < competitors.size(); ++i) {
    pieces.push_back(fmt::format("App {}: {}\n{}\n\n", i + 1, competitors[i].title,
                                 text::cut_bytes(competitors[i].description, kDescriptionBytes)));
  }
  const std::string listings = detail::join_within(pieces, kPromptBodyBytes);

  auto request = detail::two_message_request(
      config, extraction_system_prompt(language, text::join(seed_keywords, ", ")),
      fmt::format("Extract ASO keywords from these {} competitor app listings:\n\n{}",
                  competitors.size(), listings),
      0.5f);
  // An empty keyword list after filtering is still a success here.
  auto reply = usage.chat("extract_from_competitors", config, request, options);
  if (!reply) return fail(reply.error());

  const std::string cleaned = strip_code_fences(*reply);
  std::vector<std::string> keywords = filter_keywords(
      detail::read_keyword_reply(
          cleaned, "AI competitor extraction JSON parse failed, trying fallbacks", ""),
      language);
  // Seeds are removed by exact match ignoring case: seed "Diet App" removes "diet app" but not
  // "diet apps".
  std::vector<std::string> seeds_lower;
  seeds_lower.reserve(seed_keywords.size());
  for (const auto& s : seed_keywords) seeds_lower.push_back(text::to_lower(s));
  std::erase_if(keywords, [&](const std::string& k) {
    return std::find(seeds_lower.begin(), seeds_lower.end(), text::to_lower(k)) != seeds_lower.end();
  });

  logging::info(kTarget, "Extracted competitor keywords (deduped)",
                {logging::num("count", std::uint64_t{keywords.size()})});
  logging::debug(kTarget, "Competitor-extracted keywords",
                 {logging::display("keywords", detail::string_array_json(keywords))});
  return keywords;
}

Result<std::vector<ReviewInsight>> summarize_reviews(std::span<const AppReviews> reviews_by_app,
                                                     const AIConfig& config, UsageTarget usage,
                                                     const ClientOptions& options) {
  // No apps means no request is sent and the result is empty.
  if (reviews_by_app.empty()) return std::vector<ReviewInsight>{};
  logging::info(kTarget, "Summarizing competitor reviews via AI",
                {logging::num("app_count", std::uint64_t{reviews_by_app.size()})});

  std::vector<std::string> sections;
  sections.reserve(reviews_by_app.size());
  for (const auto& app : reviews_by_app) {
    // The "## name" headings are what the system prompt tells the model to copy into source_apps.
    sections.push_back(
        fmt::format("## {}\n{}\n\n", app.app_name, text::cut_bytes(app.reviews, kReviewBytes)));
  }

  auto request = detail::two_message_request(
      config, std::string(kReviewsSystemPrompt),
      fmt::format("Analyze these low-star competitor reviews and extract pain points:\n\n{}",
                  detail::join_within(sections, kPromptBodyBytes)),
      0.4f);
  auto reply = usage.chat("summarize_reviews", config, request, options);
  if (!reply) return fail(reply.error());

  const std::string cleaned = strip_code_fences(*reply);
  // The parser receives both the sanitized and the raw reply; its error is returned unchanged.
  auto insights = read_review_insights_reply(sanitize_json(cleaned), cleaned);
  if (!insights) return insights;
  logging::info(kTarget, "Review insights extracted",
                {logging::num("count", std::uint64_t{insights->size()})});
  return insights;
}

}  // namespace ostrel::ai
