// The opportunity value of one search answer: containment, novelty, competition and length terms.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "scan_engine/scores.hpp"
#include "support/text.hpp"

namespace ostrel::scan_engine {
namespace {

namespace text = support::text;

// Stop words are matched as whole words after lower-casing. They count toward a keyword's length
// but not toward its novelty.
constexpr std::array<std::string_view, 19> kStopWords = {
    "a", "an", "or", "to", "in", "on", "of", "by", "my", "the",
    "for", "and", "app", "pro", "top", "with", "your", "free", "best"};

bool is_stop_word(std::string_view word) {
  return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

// Scripts written without spaces between words: Han, kana, Hangul and Thai.
bool is_cjk_type(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x3040 && c <= 0x309F) ||
         (c >= 0x30A0 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) ||
         (c >= 0x0E00 && c <= 0x0E7F);
}

// The keyword's CJK-type characters in order, each as its UTF-8 bytes.
std::vector<std::string_view> cjk_characters(std::string_view s) {
  // decode_at reads the character at i and moves i past it. That is what moves this loop, and the
  // one in common_prefix_chars, forward.
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    if (is_cjk_type(text::decode_at(s, i))) out.push_back(s.substr(at, i - at));
  }
  return out;
}

// This counts matching characters, not bytes, from the start of both words.
std::size_t common_prefix_chars(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0, n = 0;
  while (i < a.size() && j < b.size() && text::decode_at(a, i) == text::decode_at(b, j)) ++n;
  return n;
}

// Equal, or sharing a stem: 4 characters, or 3 when the shorter word is 3 to 5 bytes long.
bool words_match(std::string_view w, std::string_view t) {
  // "cat" and "cats" match through the 3-character rule, and "runner" and "running" share "runn"
  // and match. Words shorter than three bytes match only when equal. Note that the length test
  // counts bytes while the prefix counts characters.
  if (w == t) return true;
  const std::size_t shorter = std::min(w.size(), t.size());
  if (shorter < 3) return false;
  const std::size_t prefix = common_prefix_chars(w, t);
  return prefix >= 4 || (shorter <= 5 && prefix == 3);
}

// No title containing the keyword gives 0.2, one gives 0.06, two give 0.02, and three or more give
// 0.
double containment_term(std::size_t n) {
  if (n == 0) return 0.2;
  return 0.2 * std::min(0.5, std::max(0.0, 0.5 - 0.2 * static_cast<double>(n)));
}

// Share of units not found, 0.25 when every one is found and 1 when none is.
double novelty_term(std::size_t units, std::size_t found) {
  return static_cast<double>(units - found) / static_cast<double>(units) * 0.75 + 0.25;
}

// With matches, the larger of the match count and half the title count is banded: with 10 titles
// and 2 matches, x is 5, which gives 0.105. With no match, fewer than three titles give 0.15, and
// otherwise a third of the title count is banded.
double competition_term(std::size_t matches, std::size_t titles) {
  std::size_t x;
  if (matches > 0) {
    x = std::max(matches, titles / 2);
  } else if (titles < 3) {
    return 0.15;
  } else {
    x = titles / 3;
  }
  if (x <= 3) return 0.1275;
  if (x <= 8) return 0.105;
  if (x <= 15) return 0.0825;
  if (x <= 25) return 0.06;
  if (x <= 40) return 0.0375;
  return 0.0225;
}

// Longer keywords score higher, up to 0.25 at five or more words.
double length_term(std::size_t length) {
  if (length <= 1) return 0.075;
  if (length == 2) return 0.1375;
  if (length == 3) return 0.1875;
  if (length == 4) return 0.225;
  return 0.25;
}

}  // namespace

// The terms sum to at most 1: 0.2 + 0.4 + 0.15 + 0.25. Take "photo editor" with 10 titles, 4 of
// them containing it and both words found: 0 + 0.4 × 0.25 + 0.105 (x = max(6, 5)) + 0.1375 =
// 0.3425. No titles gives 1.
double keyword_opportunity(std::string_view keyword, std::span<const std::string> raw_titles) {
  const std::size_t count = raw_titles.size();
  if (count == 0) return 1;

  const std::string kw = text::to_lower(keyword);
  std::vector<std::string> titles;
  titles.reserve(count);
  for (const std::string& t : raw_titles) titles.push_back(text::to_lower(t));

  std::size_t contained = 0;
  for (const std::string& t : titles) {
    if (t.find(kw) != std::string::npos) ++contained;
  }
  const double d = containment_term(contained);

  double e;
  std::size_t matched;
  std::size_t length;
  const std::vector<std::string_view> cjk = cjk_characters(kw);
  // A single CJK-type character sends the keyword down this branch, and its other characters are
  // then ignored.
  if (!cjk.empty()) {
    // No spaces to split on: neighbouring pairs of the CJK-type characters stand in for words.
    std::vector<std::string> units;
    if (cjk.size() == 1) {
      units.emplace_back(cjk[0]);
    } else {
      // Three characters ABC give the units AB and BC.
      for (std::size_t i = 0; i + 1 < cjk.size(); ++i) units.push_back(std::string(cjk[i]) += cjk[i + 1]);
    }
    // The joining space keeps a pair from spanning the end of one title and the start of the next.
    const std::string joined = text::join(titles, " ");
    std::size_t found = 0;
    for (const std::string& u : units) {
      if (joined.find(u) != std::string::npos) ++found;
    }
    e = novelty_term(units.size(), found);
    // found is capped at the title count before it is added.
    matched = contained + std::min(count, found);
    // Length is half the CJK character count, rounded up, so 3 characters count as 2.
    length = (cjk.size() + 1) / 2;
  } else {
    const std::vector<std::string_view> words = text::split_white_space(kw);
    std::vector<std::string_view> wanted;
    for (const std::string_view w : words) {
      if (!is_stop_word(w)) wanted.push_back(w);
    }
    // A keyword made only of stop words, or of no words at all, scores a flat 0.5.
    if (wanted.empty()) return 0.5;

    std::vector<std::vector<std::string_view>> title_words;
    title_words.reserve(count);
    for (const std::string& t : titles) title_words.push_back(text::split_white_space(t));
    std::size_t found = 0;
    for (const std::string_view w : wanted) {
      const bool hit = std::any_of(title_words.begin(), title_words.end(), [&](const auto& tw) {
        return std::any_of(tw.begin(), tw.end(), [&](std::string_view t) { return words_match(w, t); });
      });
      if (hit) ++found;
    }
    e = novelty_term(wanted.size(), found);
    matched = contained + std::min(count, found);
    length = words.size();
  }

  const double f = competition_term(matched, count);
  const double g = length_term(length);
  double v = ((d + 0.4 * e) + f) + g;
  v = std::max(0.0, v);
  v = std::min(1.0, v);
  return v;
}

OpportunityRating rate_opportunity(double v) {
  const double rounded = std::round(v * 100);
  // Outside 0..100 (and NaN) cannot come from keyword_opportunity; clamp rather than overflow.
  const std::uint8_t score = rounded >= 100 ? 100 : rounded > 0 ? static_cast<std::uint8_t>(rounded) : 0;
  // The label uses v itself, not the rounded score, so 0.696 gives a score of 70 but MEDIUM
  // opportunity.
  if (v >= 0.7) return {score, "HIGH opportunity"};
  if (v >= 0.4) return {score, "MEDIUM opportunity"};
  return {score, "LOW opportunity"};
}

}  // namespace ostrel::scan_engine
