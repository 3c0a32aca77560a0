// Expected values are the formulas worked by hand, term by term; the literals are the exact
// doubles those sums give in IEEE arithmetic (0.825 comes out as 0.8250000000000001), so every
// row also checks that the terms are added in their fixed order.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "scan_engine/scores.hpp"

namespace ostrel::scan_engine {
namespace {

using Titles = std::vector<std::string>;

Titles repeat(std::size_t n, const std::string& title) { return Titles(n, title); }

Titles concat(Titles a, const Titles& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  std::string keyword;
  Titles titles;
  double value;
};

void expect_values(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(keyword_opportunity(c.keyword, c.titles), c.value)
        << "keyword '" << c.keyword << "' with " << c.titles.size() << " titles";
  }
}

TEST(KeywordOpportunity, WorkedAnswers) {
  expect_values({
      // n = 3, d = 0; both words match, e = 0.25; n' = 5, x = 5, f = 0.105; L = 2, g = 0.1375.
      {"habit tracker",
       {"Habit Tracker - Daily Goals", "Gamified Tasks", "Streak Keeper", "Simple Habit Tracker",
        "Productive - Habit Tracker"},
       0.3425},
      // n = 2, d = 0.02; 'cal' matches 'calendar', e = 0.25; n' = 3, f = 0.1275; g = 0.075.
      {"cal", {"Calendar", "Calm"}, 0.3225},
      // n = 0, d = 0.2; e = 1; n' = 0 with N = 2, f = 0.15; g = 0.1375.
      {"sleep sounds", {"Focus Timer", "Rain Radio"}, 0.8875000000000002},
      // Units 家計 and 計簿 both found, e = 0.25; n = 2, d = 0.02; n' = 4, f = 0.105; c = 3, L = 2.
      {"家計簿", {"家計簿 Money", "マネー ノート", "家計簿アプリ Wallet"}, 0.3625},
  });
}

TEST(KeywordOpportunity, NoTitlesAndNoWordsToCompare) {
  expect_values({
      {"habit tracker", {}, 1},
      {"", {}, 1},
      {"the best app", {}, 1},
      // Stop words only, empty or white space only: 0.5 whatever the titles hold.
      {"the best app", {"The Best App", "Other"}, 0.5},
      {"The Best APP", {"x"}, 0.5},
      {"", {"Anything"}, 0.5},
      {" \t\u00A0\u3000", {"Anything"}, 0.5},
  });
}

TEST(KeywordOpportunity, ContainmentTerm) {
  // Keyword 'zzqx' in n of 8 titles. n = 0: e = 1, x = 8 / 3 = 2, f = 0.1275. n >= 1: m = 1,
  // e = 0.25, x = max(n + 1, 4) <= 5, f = 0.105. g = 0.075 throughout.
  std::vector<Case> cases;
  const double expected[] = {
      0.8025,  // d = 0.2
      0.34,    // d = 0.2 × (0.5 − 0.2) = 0.06
      0.3,     // d = 0.2 × 0.1 = 0.02
      0.28,    // 0.5 − 0.6 < 0: d = 0
      0.28,
  };
  for (std::size_t n = 0; n <= 4; ++n) {
    cases.push_back({"zzqx", concat(repeat(n, "zzqx"), repeat(8 - n, "Filler")), expected[n]});
  }
  expect_values(cases);
}

TEST(KeywordOpportunity, WordMatchRule) {
  // One keyword word against one title word. Matched: e = 0.25, f = 0.1275, so v = d + 0.3025
  // (0.5025 when the title does not contain the keyword, 0.3625 when it does). Not matched:
  // 0.825 when not contained (f = 0.15), 0.6625 when contained (n' = 1, f = 0.1275, e = 1).
  constexpr double kMatch = 0.5025000000000001;
  constexpr double kMatchContained = 0.3625;
  constexpr double kNone = 0.8250000000000001;
  constexpr double kNoneContained = 0.6625;
  struct Row {
    const char* word;
    const char* title;
    double value;
  };
  const Row rows[] = {
      {"go", "go", kMatchContained},           // equal, though under 3 bytes
      {"go", "google", kNoneContained},        // shorter word 2 bytes, not equal
      {"ab", "abd", kNoneContained},
      {"cal", "calendar", kMatchContained},    // shorter 3 bytes, prefix 3
      {"abc", "abd", kNone},                   // prefix 2
      {"cat", "car", kNone},
      {"calc", "calendar", kMatch},            // shorter 4 bytes, prefix 3
      {"abcd", "abce", kMatch},
      {"notes", "notion", kMatch},             // shorter 5 bytes, prefix 3
      {"abcde", "abcxyz", kMatch},
      {"abcdef", "abcxyz", kNone},             // shorter 6 bytes, prefix 3
      {"travel", "trader", kNone},
      {"abcdef", "abcdxx", kMatch},            // prefix 4
      {"photos", "photography", kMatch},       // prefix 5
      {"photo", "photography", kMatchContained},
      {"tracker", "track", kMatch},            // the shorter word may be the title's
      {"track", "tracker", kMatchContained},
      // Prefixes in characters, lengths in bytes.
      {"übers", "übelkeit", kNone},            // prefix 3 characters (4 bytes), shorter 6 bytes
      {"äöüs", "äöüt", kNone},                 // prefix 3 characters, shorter 4 characters but 7 bytes
      {"äöü", "äöüs", kNoneContained},         // shorter 3 characters but 6 bytes
      {"ñu", "ñus", kNoneContained},           // shorter 3 bytes, prefix only 2 characters
      // Compared after full lower-casing: final sigma, not per-character σ.
      {"HABIT", "habit", kMatchContained},
      {"ΟΔΟΣ", "οδος", kMatchContained},
      {"calm", "the", kNone},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(keyword_opportunity(r.word, Titles{r.title}), r.value) << r.word << " / " << r.title;
  }
}

TEST(KeywordOpportunity, WordsOfTheKeywordAndTitles) {
  expect_values({
      // Stop words leave W but still count in L: W = (tracker), n' = 1, L = 2.
      {"the tracker", {"Tracker"}, 0.5650000000000001},
      // A repeated word counts twice in W and in m; L = 3. n = 0: d = 0.2, e = 0.25,
      // n' = min(1, 3) = 1, f = 0.1275, g = 0.1875.
      {"run run tracker", {"Run Tracker"}, 0.615},
      // Three words matching one title: n' = 1 + min(N = 1, m = 3) = 2, so x = 2, f = 0.1275.
      {"red blue green", {"Red Blue Green"}, 0.475},
      // Title words are split on Unicode White_Space (a no-break space here): 'radio' is a word
      // and matches 'radios' by its prefix.
      {"radios", {"FM\u00A0Radio"}, 0.5025000000000001},
      // ... and on nothing else: 'radio-fm' is one word, which 'fm' (2 bytes) does not match.
      {"fm", {"Radio-FM"}, 0.6625},
      // Keyword words likewise: 'sleep' and 'sounds' are two words, only 'sounds' is found,
      // e = 0.625; n' = 1; L = 2.
      {"sleep\u2003sounds", {"Sounds"}, 0.7150000000000001},
  });
}

TEST(KeywordOpportunity, CompetitionBands) {
  // Nothing matches 'zzqx' (n' = 0): f = 0.15 below 3 titles, else the band of x = N / 3.
  // d = 0.2, e = 1, g = 0.075: v = 0.675 + f.
  std::vector<Case> cases;
  const std::pair<std::size_t, double> no_match[] = {
      {1, 0.8250000000000001}, {2, 0.8250000000000001},  // f = 0.15
      {3, 0.8025},  {11, 0.8025},                          // x = 1, 3: 0.1275
      {12, 0.78},   {26, 0.78},                            // x = 4, 8: 0.105
      {27, 0.7575000000000001}, {47, 0.7575000000000001},  // x = 9, 15: 0.0825
      {48, 0.7350000000000001}, {77, 0.7350000000000001},  // x = 16, 25: 0.06
      {78, 0.7125}, {122, 0.7125},                         // x = 26, 40: 0.0375
      {123, 0.6975},                                       // x = 41: 0.0225
  };
  for (const auto& [n, v] : no_match) cases.push_back({"zzqx", repeat(n, "filler"), v});
  // One title is the keyword (n = 1, m = 1, n' = 2): x = max(2, N / 2). d = 0.06, e = 0.25:
  // v = 0.235 + f.
  const std::pair<std::size_t, double> one_match[] = {
      {7, 0.3625},  {8, 0.34},   // x = 3, 4
      {17, 0.34},   {18, 0.3175},  // x = 8, 9
      {31, 0.3175}, {32, 0.295},   // x = 15, 16
      {51, 0.295},  {52, 0.2725},  // x = 25, 26
      {81, 0.2725}, {82, 0.2575},  // x = 40, 41
  };
  for (const auto& [n, v] : one_match) cases.push_back({"zzqx", concat({"zzqx"}, repeat(n - 1, "filler")), v});
  // n' above N / 2: every title is the keyword.
  cases.push_back({"zzqx", repeat(2, "zzqx"), 0.3225});  // n' = 3, x = 3; d = 0.02
  cases.push_back({"zzqx", repeat(4, "zzqx"), 0.28});    // n' = 5, x = 5; d = 0
  expect_values(cases);
}

TEST(KeywordOpportunity, LengthBands) {
  // Two unrelated titles: d = 0.2, e = 1, f = 0.15, v = 0.75 + g.
  const Titles none = {"filler", "filler"};
  expect_values({
      {"qq", none, 0.8250000000000001},                // L = 1
      {"qq rr", none, 0.8875000000000002},             // L = 2
      {"the qq", none, 0.8875000000000002},            // stop words count in L
      {"qq rr ss", none, 0.9375000000000001},          // L = 3
      {"qq rr ss tt", none, 0.9750000000000001},       // L = 4
      {"qq rr ss tt uu", none, 1},                     // L = 5: 0.75 + 0.25
      {"qq rr ss tt uu vv", none, 1},
      // CJK keyword: L = ⌈c ÷ 2⌉ over its CJK-type characters.
      {"あ", none, 0.8250000000000001},                 // c = 1, L = 1
      {"あい", none, 0.8250000000000001},               // c = 2, L = 1
      {"あいう", none, 0.8875000000000002},             // c = 3, L = 2
      {"あいうえ", none, 0.8875000000000002},
      {"あいうえお", none, 0.9375000000000001},         // c = 5, L = 3
      {"あいうえおか", none, 0.9375000000000001},
      {"あいうえおかき", none, 0.9750000000000001},     // c = 7, L = 4
      {"あいうえおかきく", none, 0.9750000000000001},
      {"あいうえおかきくけ", none, 1},                  // c = 9, L = 5
  });
}

TEST(KeywordOpportunity, CjkUnits) {
  expect_values({
      // One CJK-type character is the only unit; found, e = 0.25; n = 1, n' = 2; L = 1.
      {"猫", {"猫カフェ", "Dogs"}, 0.3625},
      // Mixed keyword: only 日本 is a unit, 'abc' is dropped; n = 0, n' = 1; L = 1.
      {"abc日本", {"日本 guide"}, 0.5025000000000001},
      // Characters separated by others become neighbours: 日 本 gives the unit 日本.
      {"日 本", {"日本"}, 0.5025000000000001},
      // Titles are joined with a space, so a unit does not straddle two titles: h = 0.
      {"日本", {"日", "本"}, 0.8250000000000001},
      // Units 日本, 本日, 日本: the repeated one counts twice, h = 2, e = 0.5; n' = min(1, 2); L = 2.
      {"日本日本", {"日本"}, 0.665},
      // Four units all found, n = 1: n' = 1 + min(N = 1, 4) = 2, f = 0.1275; L = 3.
      {"日本日本日", {"日本日本日"}, 0.475},
      // Hangul: units 지도 (found) and 도앱 (not), e = 0.625; n' = 1; L = 2.
      {"지도 앱", {"지도 Maps"}, 0.7150000000000001},
      // Thai: six code points (marks included), five units, all found; L = 3.
      {"แผนที่", {"แผนที่ฟรี"}, 0.475},
      // Latin words beside CJK ones play no part in units or L; titles of mixed scripts.
      {"Photo 编辑", {"Photo 编辑器 Pro", "Editor"}, 0.3625},
  });
}

TEST(KeywordOpportunity, CjkTypeRanges) {
  // "X X": as a CJK keyword one unit and L = 1 (0.825); otherwise two words, L = 2 (0.8875).
  constexpr double kCjk = 0.8250000000000001;
  constexpr double kOther = 0.8875000000000002;
  struct Row {
    const char* c;
    double value;
  };
  const Row rows[] = {
      {"\u0DFF", kOther}, {"\u0E00", kCjk}, {"\u0E7F", kCjk}, {"\u0E80", kOther},  // Thai
      {"\u10FF", kOther}, {"\u1100", kCjk}, {"\u11FF", kCjk}, {"\u1200", kOther},  // Hangul Jamo
      {"\u303F", kOther}, {"\u3040", kCjk}, {"\u30FF", kCjk}, {"\u3100", kOther},  // kana
      {"\u33FF", kOther}, {"\u3400", kCjk}, {"\u4DBF", kCjk}, {"\u4DC0", kOther},  // extension A
      {"\u4E00", kCjk},   {"\u9FFF", kCjk}, {"\uA000", kOther},                    // unified ideographs
      {"\uABFF", kOther}, {"\uAC00", kCjk}, {"\uD7AF", kCjk}, {"\uD7B0", kOther},  // Hangul syllables
  };
  for (const Row& r : rows) {
    const std::string keyword = std::string(r.c) + " " + r.c;
    EXPECT_EQ(keyword_opportunity(keyword, Titles{"filler", "filler"}), r.value) << keyword;
  }
}

TEST(RateOpportunity, ScoreRoundsHalvesAwayAndLabelUsesTheUnroundedValue) {
  struct Row {
    double v;
    int score;
    const char* label;
  };
  const Row rows[] = {
      {1, 100, "HIGH opportunity"},
      {0.7, 70, "HIGH opportunity"},
      {std::nextafter(0.7, 0.0), 70, "MEDIUM opportunity"},
      {0.6999, 70, "MEDIUM opportunity"},
      {0.4, 40, "MEDIUM opportunity"},
      {std::nextafter(0.4, 0.0), 40, "LOW opportunity"},
      {0.3999, 40, "LOW opportunity"},
      {0.125, 13, "LOW opportunity"},     // 12.5 exactly: away from zero, not to even
      {0.625, 63, "MEDIUM opportunity"},  // 62.5
      {0.875, 88, "HIGH opportunity"},    // 87.5
      {0.285, 28, "LOW opportunity"},     // 0.285 × 100 is 28.499999999999996 in doubles
      {0.8875000000000002, 89, "HIGH opportunity"},
      {0.3425, 34, "LOW opportunity"},
      {0, 0, "LOW opportunity"},
  };
  for (const Row& r : rows) {
    const OpportunityRating rating = rate_opportunity(r.v);
    EXPECT_EQ(rating.score, r.score) << r.v;
    EXPECT_EQ(rating.label, r.label) << r.v;
  }
}

}  // namespace
}  // namespace ostrel::scan_engine
