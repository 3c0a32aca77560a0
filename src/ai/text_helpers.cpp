/*
 * Maps language codes to English names and cleans text written by models. strip_markdown chains
 * three passes, each building a new string from the previous one's output: heading markers go
 * first, then every "**" and "__", then links become their labels. parse_accent_markup decodes the
 * headline into code points and copies them to the plain text while counting UTF-16 units. It
 * records a run with the given fill for each span between "**" pairs.
 */
#include "ai/text_helpers.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "support/text.hpp"

namespace ostrel::ai {

namespace text = support::text;

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kLanguageNames{{
    {"en", "English"},    {"it", "Italian"},   {"es", "Spanish"},   {"hi", "Hindi"},
    {"bn", "Bengali"},    {"pt", "Portuguese"}, {"ru", "Russian"},  {"ko", "Korean"},
    {"de", "German"},     {"fr", "French"},    {"nl", "Dutch"},     {"pl", "Polish"},
    {"sv", "Swedish"},    {"ja", "Japanese"},  {"da", "Danish"},    {"no", "Norwegian"},
    {"fi", "Finnish"},    {"cs", "Czech"},     {"ro", "Romanian"},  {"el", "Greek"},
    {"hu", "Hungarian"},  {"uk", "Ukrainian"}, {"tr", "Turkish"},   {"vi", "Vietnamese"},
    {"th", "Thai"},       {"id", "Indonesian"}, {"ms", "Malay"},    {"fil", "Filipino"},
}};

// Code points above U+FFFF take a surrogate pair in UTF-16, so run offsets advance by 2 for them:
// U+1F600 counts 2, 'é' counts 1.
std::size_t utf16_units(char32_t c) { return c > 0xFFFF ? 2 : 1; }

}  // namespace

std::string language_name(std::string_view code) {
  for (const auto& [c, name] : kLanguageNames) {
    if (c == code) return std::string(name);
  }
  return std::string(code);
}

namespace {

std::string strip_headings(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t end = s.find('\n', start);
    std::string_view line = s.substr(start, end == std::string_view::npos ? s.npos : end - start);
    if (line.starts_with('#')) {
      // For a line made only of '#', find_first_not_of gives npos, which min clamps to the line
      // size, so "###" becomes an empty line.
      line.remove_prefix(std::min(line.find_first_not_of('#'), line.size()));
      line = text::trim_start(line);
    }
    out += line;
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string remove_all(std::string_view s, std::string_view mark) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s.substr(i, mark.size()) == mark) {
      i += mark.size();
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::string strip_links(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '[') {
      out += s[i++];
      continue;
    }
    const std::size_t close = s.find(']', i + 1);
    if (close == std::string_view::npos) {
      out += s.substr(i);
      break;
    }
    const std::string_view label = s.substr(i + 1, close - i - 1);
    if (close + 1 < s.size() && s[close + 1] == '(') {
      out += label;
      const std::size_t paren = s.find(')', close + 2);
      // Only a ']' directly followed by '(' makes a link; if its ')' is missing, everything after
      // the label is dropped, e.g. "[a](b" → "a".
      i = paren == std::string_view::npos ? s.size() : paren + 1;
    } else {
      out += s.substr(i, close - i + 1);
      i = close + 1;
    }
  }
  return out;
}

}  // namespace

std::string strip_markdown(std::string_view s) {
  // Links are resolved last, so a label's bold markers are already gone: "[**Go**](u)" → "Go".
  return strip_links(remove_all(remove_all(strip_headings(s), "**"), "__"));
}

AccentMarkup parse_accent_markup(std::string_view headline, std::string_view fill) {
  std::vector<char32_t> chars;
  for (std::size_t i = 0; i < headline.size();) chars.push_back(text::decode_at(headline, i));
  const std::size_t n = chars.size();
  auto is_pair = [&](std::size_t i) { return i + 1 < n && chars[i] == U'*' && chars[i + 1] == U'*'; };

  AccentMarkup out;
  std::size_t p = 0;  // UTF-16 length of the plain text so far
  auto put = [&](char32_t c) {
    text::append_utf8(out.plain, c);
    p += utf16_units(c);
  };
  auto add_run = [&](std::size_t start) {
    // A "****" pair leaves p unmoved, so the empty span adds no run.
    if (p > start) out.runs.push_back({start, p, std::string(fill)});
  };

  std::size_t i = 0;
  while (i < n) {
    if (!is_pair(i)) {
      put(chars[i++]);
      continue;
    }
    // n - (i + 2) counts the code points after this marker; with fewer than two it is dropped,
    // e.g. "ab**c" → "abc" with no run.
    if (n - (i + 2) < 2) {  // too close to the end to open anything
      i += 2;
      continue;
    }
    const std::size_t start = p;
    std::size_t j = i + 2;
    while (j < n && !is_pair(j)) put(chars[j++]);
    add_run(start);
    i = j < n ? j + 2 : n;
  }
  return out;
}

}  // namespace ostrel::ai
