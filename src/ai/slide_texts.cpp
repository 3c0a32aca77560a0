// The headline rewrite request: prompt, repetition guard and numbered-reply reading.
#include "ai/slide_texts.hpp"

#include <fmt/format.h>

#include <array>
#include <map>
#include <optional>

#include "ai/op_common.hpp"
#include "ai/text_helpers.hpp"
#include "logging.hpp"
#include "support/text.hpp"

namespace ostrel::ai {

namespace text = support::text;
using detail::kTarget;

namespace {

// Roles are assigned to headlines by position: the first text is the main value proposition, the
// tenth the emotional benefit.
constexpr std::array<std::string_view, 10> kRoles{
    "main value proposition", "key feature highlight", "how it works", "user benefit",
    "social proof or trust",  "unique differentiator", "ease of use",  "call to action",
    "secondary feature",      "emotional benefit",
};

// Every text past the tenth gets the generic role.
std::string_view role_of(std::size_t i) { return i < kRoles.size() ? kRoles[i] : "feature highlight"; }

constexpr std::string_view kAccentBlock =
    "\nFor lines marked [has accent], wrap ONE key word or short phrase in **double asterisks** to "
    "highlight it.\nChoose the most impactful word that conveys the core meaning. Do NOT accent "
    "the entire line.\nFor lines without [has accent], do NOT use ** markers.\n";

std::string system_prompt(std::span<const TextPair> texts, std::string_view app_context,
                          std::string_view language, const std::set<std::string>& accent_ids) {
  std::string out;
  // Any language except "en" gets an explicit instruction naming the language, placed at the very
  // start of the prompt.
  if (language != "en") {
    out += fmt::format("IMPORTANT: Write ALL headlines in {}. Do NOT use English.\n\n",
                       language_name(language));
  }
  out += fmt::format("Write {} app screenshot headlines for: {}\n", texts.size(), app_context);
  bool any_accent = false;
  // The accent instructions are added only when at least one input id is in accent_ids; otherwise
  // the prompt never mentions ** markers.
  for (const auto& t : texts) any_accent = any_accent || accent_ids.contains(t.id);
  if (any_accent) out += kAccentBlock;
  out += fmt::format(
      "\nEXAMPLE — for a fitness app:\n1. Track your **workouts** easily\n2. Set daily fitness "
      "goals\n3. See your **progress** over time\n\nNOW write {} different headlines for: {}\n"
      "Each headline must be 3-6 words, complete sentence or phrase.\nCharacter limits:\n",
      texts.size(), app_context);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Each line's limit is the current text's character count; for example, a 19-character first
    // text gives "1. [main value proposition] max 19 chars", plus " [has accent]" when its id is
    // accented.
    out += fmt::format("{}. [{}] max {} chars{}\n", i + 1, role_of(i),
                       text::count_chars(texts[i].text),
                       accent_ids.contains(texts[i].id) ? " [has accent]" : "");
  }
  out += "\nReply ONLY numbered lines:";
  return out;
}

// The reply's lines, trimmed, without the empty ones.
std::vector<std::string_view> reply_lines(std::string_view reply) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The reply is split on '\n'. A trailing newline adds no empty line, because start then moves
  // past the end.
  while (start < reply.size()) {
    std::size_t end = reply.find('\n', start);
    if (end == std::string_view::npos) end = reply.size();
    std::string_view line = reply.substr(start, end - start);
    start = end + 1;
    // A CRLF line ending leaves a '\r', which is cut off before trimming.
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// The four ranges are ! to /, : to @, [ to ` and { to ~, so non-ASCII punctuation is not stripped.
bool is_ascii_punct(char c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
         (c >= 123 && c <= 126);
}

// The line's last word, lower-cased, without trailing punctuation.
std::string last_word(std::string_view line) {
  while (!line.empty() && is_ascii_punct(line.back())) line.remove_suffix(1);
  line = text::trim_end(line);
  std::size_t word_start = 0;
  for (std::size_t i = 0; i < line.size();) {
    if (text::is_white_space(text::decode_at(line, i))) word_start = i;
  }
  return text::to_lower(line.substr(word_start));
}

// Small models tend to end every headline with the same word; such replies are refused.
Status check_repetition(const std::vector<std::string_view>& lines) {
  // Fewer than three lines are never judged repetitive.
  if (lines.size() < 3) return {};
  std::vector<std::string> words;
  words.reserve(lines.size());
  // Words are lower-cased with their trailing punctuation removed, so "easily." and "Easily" count
  // as the same word.
  for (auto line : lines) words.push_back(last_word(line));
  std::map<std::string, std::size_t> counts;
  for (const auto& w : words) ++counts[w];

  std::string best;
  std::size_t best_count = 0;
  for (const auto& w : words) {
    // Iterating over words in line order with >= means that, for example, "goals" and "time" each
    // ending two of five lines gives whichever of them ends the later line.
    if (counts[w] >= best_count) {  // on a tie the later line wins
      best = w;
      best_count = counts[w];
    }
  }
  // A reply is refused only when one word ends more than half of the lines: with 5 lines, 3
  // matches fail (3 > 2), but with 4 lines, 2 matches pass (2 > 2 is false).
  if (best_count <= lines.size() / 2) return {};
  logging::warn(kTarget, "Detected repetitive AI output, rejecting",
                {logging::text("repeated_word", best), logging::num("count", std::uint64_t{best_count})});
  return fail(fmt::format("AI produced repetitive output ('{}' repeated {} times). Try a larger model.",
                          best, best_count));
}

bool all_ascii_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "1. Headline" or "1) Headline" → the headline; other lines give nothing.
std::optional<std::string> numbered_headline(std::string_view line) {
  // Only the first ". " is considered. If it exists but its prefix is not all digits, the line is
  // dropped without trying ") "; for example, "Step 1. Go" gives nothing.
  std::size_t at = line.find(". ");
  if (at == std::string_view::npos) at = line.find(") ");
  if (at == std::string_view::npos || !all_ascii_digits(line.substr(0, at))) return std::nullopt;
  // Quotes are stripped from both ends of the headline, so 2. "Save time" gives Save time.
  std::string_view headline = text::trim(line.substr(at + 2));
  while (!headline.empty() && headline.front() == '"') headline.remove_prefix(1);
  while (!headline.empty() && headline.back() == '"') headline.remove_suffix(1);
  return std::string(headline);
}

}  // namespace

Result<std::vector<TextPair>> rewrite_screenshot_texts(std::span<const TextPair> texts,
                                                       std::string_view app_context,
                                                       std::string_view language,
                                                       const AIConfig& config,
                                                       const std::set<std::string>& accent_ids,
                                                       UsageTarget usage,
                                                       const ClientOptions& options) {
  // An empty input returns at once, so no request is made.
  if (texts.empty()) return std::vector<TextPair>{};
  logging::info(kTarget, "Rewriting screenshot texts for app",
                {logging::num("count", std::uint64_t{texts.size()}),
                 logging::text("language", language),
                 logging::text("lang_name", language_name(language))});

  auto request = detail::two_message_request(
      config, system_prompt(texts, app_context, language, accent_ids),
      "Rewrite all texts now. One per line, numbered.", 0.8f);
  auto reply = usage.chat("rewrite_screenshots", config, request, options);
  if (!reply) return fail(reply.error());
  // The whole raw reply is logged before any checks are made.
  logging::info(kTarget, "Screenshot rewrite AI response", {logging::text("raw_response", *reply)});

  const auto lines = reply_lines(*reply);
  // Repetition is judged over every non-blank line, including unnumbered lines and lines beyond
  // the number of texts.
  if (auto repeated = check_repetition(lines); !repeated) return fail(repeated.error());

  std::vector<TextPair> out;
  for (auto line : lines) {
    // Headlines are paired with ids in the order they are accepted, not by their printed numbers:
    // "1. A" and "3. C" give A to the first id and C to the second. Lines after the last id is
    // filled are ignored.
    if (out.size() == texts.size()) break;
    if (auto headline = numbered_headline(line)) out.push_back({texts[out.size()].id, std::move(*headline)});
  }
  logging::info(kTarget, "Screenshot text rewrite complete",
                {logging::num("expected", std::uint64_t{texts.size()}),
                 logging::num("got", std::uint64_t{out.size()})});
  // Getting fewer headlines than texts is not an error; the shortfall only shows in the logged
  // counts.
  return out;
}

}  // namespace ostrel::ai
