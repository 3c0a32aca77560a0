/*
 * Cleans and repairs model replies meant to hold JSON. As read_keyword_reply uses them, fences
 * come off first, then sanitize_json drops trailing commas and blanks raw control characters
 * inside strings, then the text is parsed, and the truncation repairs run on failure. The repairs
 * try shorter and shorter prefixes, closed with "]" or "}", until one parses. The comma and
 * control-character passes both follow quotes and backslash escapes to know when they are inside a
 * string.
 */
#include "ai/reply_repair.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "logging.hpp"
#include "support/text.hpp"

namespace ostrel::ai {

namespace json = support::json;
namespace text = support::text;

namespace {

constexpr std::string_view kFence = "```";
// At most this many trailing bytes are tried as cut points, so the last complete entry must end
// within the last 200 bytes (500 for objects).
constexpr std::size_t kArrayCuts = 200;
constexpr std::size_t kObjectCuts = 500;

// Cutting here would split a UTF-8 sequence.
bool inside_char(std::string_view s, std::size_t pos) {
  // A byte of the form 10xxxxxx continues a multi-byte UTF-8 sequence, so cutting before it would
  // split a character.
  return pos > 0 && pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80;
}

std::string_view strip_trailing_commas(std::string_view s) {
  while (!s.empty() && s.back() == ',') s.remove_suffix(1);
  return s;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The byte after the white space that starts at `i`.
std::size_t skip_white_space(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    std::size_t next = i;
    if (!text::is_white_space(text::decode_at(s, next))) break;
    i = next;
  }
  return i;
}

// Example: {"a": [1, 2, ], } becomes {"a": [1, 2 ] }; a comma inside a string such as "x, ]" stays
// because quotes and escapes are tracked.
std::string drop_trailing_commas(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == ',') {
      const std::size_t j = skip_white_space(s, i + 1);
      if (j < s.size() && (s[j] == '}' || s[j] == ']')) continue;
    }
    out += c;
  }
  return out;
}

// Works on decoded code points, so a two-byte control such as U+0085 becomes one space; the code
// point right after a backslash is copied unchanged.
std::string blank_control_chars(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_string = false;
  bool escaped = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const char32_t c = text::decode_at(s, i);
    const std::string_view bytes = s.substr(start, i - start);
    if (!in_string) {
      if (c == U'"') in_string = true;
    } else if (escaped) {
      escaped = false;
    } else if (c == U'\\') {
      escaped = true;
    } else if (c == U'"') {
      in_string = false;
    } else if (is_control(c)) {
      out += ' ';
      continue;
    }
    out += bytes;
  }
  return out;
}

std::optional<json::Value> object_with_members(const std::string& candidate) {
  auto v = json::parse_generic(candidate);
  if (v && v->is_object() && !v->empty()) return std::move(*v);
  return std::nullopt;
}

// Strips the leading run of characters for which `pred` holds.
template <class Pred>
std::string_view strip_leading(std::string_view s, Pred pred) {
  while (!s.empty() && pred(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view strip_both(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string strip_code_fences(std::string_view reply) {
  std::string_view rest = reply;
  // Only a fence at the very start is seen, so leading white space keeps it. Example:
  // "```json\n[\"a\"]\n```" leaves [\"a\"].
  if (reply.starts_with("```json")) {
    rest = reply.substr(7);
  } else if (reply.starts_with(kFence)) {
    rest = reply.substr(3);
  }
  // Without a closing fence, or with fewer than three bytes after the opening one, the fence stays
  // in the result.
  if (rest.size() < 3) return std::string(text::trim(reply));
  if (rest.ends_with(kFence)) return std::string(text::trim(rest.substr(0, rest.size() - 3)));
  return std::string(text::trim(reply));
}

std::string sanitize_json(std::string_view reply) {
  return blank_control_chars(drop_trailing_commas(reply));
}

std::optional<std::vector<std::string>> repair_truncated_json_array(std::string_view reply) {
  const std::string_view t = text::trim(reply);
  if (t.empty() || t.front() != '[' || t.back() == ']') return std::nullopt;

  // Stopped inside a string holding an escaped quote: drop that unfinished string whole.
  std::string_view work = t;
  const std::size_t last_quote = t.rfind('"');
  // Example: ["a", "say \"hi ends on an escaped quote; the nearest quote at least two bytes
  // earlier opens "say, so work becomes ["a", and the loop below gives ["a"].
  if (last_quote != std::string_view::npos && last_quote > 0 && t[last_quote - 1] == '\\') {
    if (last_quote < 2) return std::nullopt;
    const std::size_t opening = t.rfind('"', last_quote - 2);
    if (opening == std::string_view::npos) return std::nullopt;
    work = t.substr(0, opening);
  }

  const std::size_t cuts = std::min(work.size(), kArrayCuts);
  // Cuts go from the whole text downward, so the first non-empty list found comes from the longest
  // prefix. Example: for ["a", "b", "c the cut n = 0 does not end in a quote, n = 1 gives the
  // invalid ["a", "b", "] and n = 2 leaves ["a", "b" after trimming, closed to ["a", "b"].
  for (std::size_t n = 0; n < cuts; ++n) {
    const std::size_t len = work.size() - n;
    if (inside_char(work, len)) continue;
    std::string_view candidate = text::trim_end(work.substr(0, len));
    candidate = text::trim_end(strip_trailing_commas(candidate));
    if (candidate.empty() || candidate.back() != '"') continue;
    auto v = json::parse(std::string(candidate) + "]");
    if (!v) continue;
    auto list = json::as_string_list(*v);
    if (list && !list->empty()) return std::move(*list);
  }
  return std::nullopt;
}

std::optional<json::Value> repair_truncated_json_object(std::string_view reply) {
  const std::string_view t = text::trim(reply);
  if (t.empty() || t.front() != '{' || t.back() == '}') return std::nullopt;
  const std::size_t cuts = std::min(t.size(), kObjectCuts);

  // Close after the last complete value.
  for (std::size_t j = 0; j < cuts && t.size() - j >= 2; ++j) {
    const std::size_t len = t.size() - j;
    if (inside_char(t, len)) continue;
    const std::string_view candidate = text::trim_end(strip_trailing_commas(t.substr(0, len)));
    if (candidate.empty() || candidate.back() != '"') continue;
    if (auto obj = object_with_members(std::string(candidate) + "}")) {
      logging::warn("ostrel::ai",
                    fmt::format("Repaired truncated JSON object (stripped {} chars from end)", j));
      return obj;
    }
  }

  // Close the string the reply stopped in.
  for (std::size_t k = 0; k < cuts && t.size() - k >= 2; ++k) {
    const std::size_t len = t.size() - k;
    if (inside_char(t, len)) continue;
    const std::string_view candidate = text::trim_end(t.substr(0, len));
    if (auto obj = object_with_members(std::string(candidate) + "\"}")) {
      logging::warn("ostrel::ai",
                    fmt::format("Repaired truncated JSON object by closing open string "
                                "(stripped {} chars)",
                                k));
      return obj;
    }
  }
  return std::nullopt;
}

std::vector<std::string> parse_keyword_lines(std::string_view reply) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The <= lets the text after the last newline, even an empty one, be read as a line; start then
  // passes the end and the loop stops.
  while (start <= reply.size()) {
    std::size_t end = reply.find('\n', start);
    if (end == std::string_view::npos) end = reply.size();
    std::string_view line = reply.substr(start, end - start);
    start = end + 1;
    if (end < reply.size() && line.ends_with('\r')) line.remove_suffix(1);

    line = text::trim(line);
    // Prefixes go in this order, each only at the very start: digits and dots, then ")", then "-",
    // then "*". So "1) foo" becomes ") foo", then " foo", and the final trim leaves "foo".
    line = strip_leading(line, [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    line = strip_leading(line, [](char c) { return c == ')'; });
    line = strip_leading(line, [](char c) { return c == '-'; });
    line = strip_leading(line, [](char c) { return c == '*'; });
    line = strip_both(line, '"');
    line = strip_both(line, '\'');
    line = text::trim(line);
    // The cap counts bytes, so it admits fewer characters of a multi-byte script.
    if (!line.empty() && line.size() < 100) out.emplace_back(line);
  }
  return out;
}

bool script_matches_language(std::string_view s, std::string_view language) {
  bool east_asian = false;
  // The scan stops at the first code point in U+3000 to U+9FFF, U+F900 to U+FAFF or U+AC00 to
  // U+D7AF.
  for (std::size_t i = 0; i < s.size() && !east_asian;) {
    const char32_t c = text::decode_at(s, i);
    east_asian = (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
                 (c >= 0xAC00 && c <= 0xD7AF);
  }
  if (language == "ja" || language == "ko") return east_asian;
  return !east_asian;
}

}  // namespace ostrel::ai
