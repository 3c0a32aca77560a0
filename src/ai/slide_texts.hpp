#pragma once
// Screenshot headlines: the AI rewrite of slide texts for an app and a language, and the slides
// JSON walks around it. Slide text elements keep their text in props "content" and their inline
// styles in props "styledRuns" ({"start", "end", "fill", …}, offsets in UTF-16 code units); a run
// with a string "fill" marks the element's accent word. Calls that reach the model block.
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.hpp"
#include "ai/usage_target.hpp"
#include "support/result.hpp"

namespace ostrel::ai {

// One text element of the slides: its id and its text.
struct TextPair {
  std::string id;
  std::string text;

  bool operator==(const TextPair&) const = default;
};

// Asks the model for one new headline per text (no longer than the current one, in `language`,
// with one "**accented**" word for ids in accent_ids). The result pairs headlines with the input
// ids by position; it may be shorter than the input. An empty input sends nothing. A reply whose
// lines mostly end in the same word fails with
// "AI produced repetitive output ('…' repeated N times). Try a larger model.".
Result<std::vector<TextPair>> rewrite_screenshot_texts(std::span<const TextPair> texts,
                                                       std::string_view app_context,
                                                       std::string_view language,
                                                       const AIConfig& config,
                                                       const std::set<std::string>& accent_ids,
                                                       UsageTarget usage = {},
                                                       const ClientOptions& options = {});

// The rewrite behind the listing page's "regenerate texts" action: like lib::rewrite_slide_texts,
// but it takes only non-blank "content" texts, names the app as "{app_name} — {subtitle}" (or by
// the keywords joined with ", " when the subtitle is empty) and reports every failure:
// "Invalid slides JSON: …" or the error of rewrite_screenshot_texts. Slides without such texts
// come back unchanged, with no request.
Result<std::string> regenerate_slide_texts(std::string_view slides_json, std::string_view app_name,
                                           std::string_view subtitle,
                                           std::span<const std::string> keywords,
                                           std::string_view language, const AIConfig& config,
                                           UsageTarget usage = {},
                                           const ClientOptions& options = {});

// The text elements whose "content" is a string that is not blank, in slide and element order
// (content untrimmed). "Invalid slides JSON: …" when the text is not a JSON array.
Result<std::vector<TextPair>> collect_content_pairs(std::string_view slides_json);

// Sets "content" of every text element whose id has a translation (a later pair for the same id
// wins). A styled run moves onto the words it covered where the new text holds them (whole words,
// case aside); every other run with a range is dropped. Everything else passes through.
// "Invalid slides JSON: …" when the text is not a JSON array.
Result<std::string> write_translated_texts(std::string_view slides_json,
                                           std::span<const TextPair> translations);

}  // namespace ostrel::ai

namespace ostrel::lib {

// Rewrites the headlines of the slides' text elements for the app and language and returns the
// slides JSON to store. Never fails: empty text, "[]", unreadable slides, slides without texts
// and any AI failure give back the input unchanged (the failure is logged). An empty new headline
// leaves its element as it was.
std::string rewrite_slide_texts(std::string_view slides_json, std::string_view app_context,
                                std::string_view language, const ai::AIConfig& config,
                                ai::UsageTarget usage = {}, const ai::ClientOptions& options = {});

// The same, for callers that also hold the listing's keywords: they name the app in the prompt
// (joined with ", ") when the app context is empty.
std::string rewrite_slide_texts(std::string_view slides_json, std::string_view app_context,
                                std::span<const std::string> keywords, std::string_view language,
                                const ai::AIConfig& config, ai::UsageTarget usage = {},
                                const ai::ClientOptions& options = {});

}  // namespace ostrel::lib
