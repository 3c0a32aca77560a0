/*
 * Tests the UTF-8 helpers in support/text. They cover ICU case mapping in the root locale,
 * White_Space trimming and splitting, validation and lossy repair, character and UTF-16 counts,
 * cuts on character boundaries, decoding, encoding, quoting, escaping and the multi-pattern
 * finder. Malformed bytes appear in many cases; each is expected to become U+FFFD or to stay as a
 * unit of its own.
 */
#include "support/text.hpp"

#include <gtest/gtest.h>

#include <unicode/uloc.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace t = ostrel::support::text;

TEST(Text, FullCaseMappingInTheRootLocale) {
  struct Case {
    const char* in;
    const char* lower;
    const char* upper;
  };
  // Full mappings may change length: ß and ﬁ become two letters in upper case, and İ lowers to i
  // followed by a combining mark.
  const Case cases[] = {
      {"Hello World", "hello world", "HELLO WORLD"},
      {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},                 // final sigma
      {"ΣΑΣ ΣΑΣ", "σας σας", "ΣΑΣ ΣΑΣ"},
      {"İstanbul", "i\xCC\x87stanbul", "İSTANBUL"},  // dotted capital I keeps its dot
      {"Iı", "iı", "II"},                             // no Turkish rules
      {"straße", "straße", "STRASSE"},
      {"ﬁ", "ﬁ", "FI"},
      {"ÀÉÎõü", "àéîõü", "ÀÉÎÕÜ"},
      {"日本語 123", "日本語 123", "日本語 123"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t::to_lower(c.in), c.lower) << c.in;
    EXPECT_EQ(t::to_upper(c.in), c.upper) << c.in;
  }
  // Bad bytes do not stop the mapping.
  EXPECT_EQ(t::to_lower("A\xFF" "B"), "a\xEF\xBF\xBD" "b");
}

TEST(Text, CaseMappingIgnoresTheDefaultLocale) {
  UErrorCode err = U_ZERO_ERROR;
  // The ICU default locale is process-wide, so the old one is saved here and put back at the end;
  // the same err carries into the restoring call.
  const std::string saved = uloc_getDefault();
  uloc_setDefault("tr_TR", &err);
  ASSERT_TRUE(U_SUCCESS(err));
  EXPECT_EQ(t::to_lower("I"), "i");
  EXPECT_EQ(t::to_upper("i"), "I");
  uloc_setDefault(saved.c_str(), &err);
}

TEST(Text, WhiteSpaceIsUnicodeWhiteSpace) {
  for (const char32_t c : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
                           U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(t::is_white_space(c)) << static_cast<unsigned>(c);
  }
  // U+200B, U+180E and U+FEFF lack the White_Space property, and 0x110000 is beyond the last code
  // point.
  for (const char32_t c : {U'a', U'\u200B', U'\u180E', U'\uFEFF', U'\u0000', char32_t{0x110000}}) {
    EXPECT_FALSE(t::is_white_space(c)) << static_cast<unsigned>(c);
  }
  struct Case {
    const char* in;
    const char* both;
    const char* start;
    const char* end;
  };
  const Case cases[] = {
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\u00A0\u3000x\u2028\u2029", "x", "x\u2028\u2029", "\u00A0\u3000x"},
      {"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},
      {" \t\n", "", "", ""},
      {"", "", "", ""},
      {" \xFF ", "\xFF", "\xFF ", " \xFF"},  // a bad byte is not space
      {"x \xC2", "x \xC2", "x \xC2", "x \xC2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t::trim(c.in), c.both) << c.in;
    EXPECT_EQ(t::trim_start(c.in), c.start) << c.in;
    EXPECT_EQ(t::trim_end(c.in), c.end) << c.in;
  }
}

TEST(Text, SplitsOnRunsOfUnicodeWhiteSpace) {
  using Words = std::vector<std::string_view>;
  struct Case {
    const char* in;
    Words words;
  };
  const Case cases[] = {
      {"to do  list", {"to", "do", "list"}},
      {"  \t\n", {}},
      {"", {}},
      {"a\u00A0b\u3000c\u2028d\u0085e", {"a", "b", "c", "d", "e"}},
      {"x\u200By", {"x\u200By"}},          // zero-width space is not White_Space
      {"日本\u3000語 ", {"日本", "語"}},
      {"\xFF \xC2", {"\xFF", "\xC2"}},     // bad bytes stay inside words
  };
  // Each word is a view into the input. A run of any length counts as one break, and input with no
  // words gives an empty vector.
  for (const auto& c : cases) EXPECT_EQ(t::split_white_space(c.in), c.words) << c.in;
}

TEST(Text, ValidityAndLossyDecoding) {
  struct Case {
    std::string in;
    bool valid;
    const char* lossy;
  };
  const std::string R = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"abc é € 😀", true, "abc é € 😀"},
      {std::string("a\0b", 3), true, nullptr},
      {"a\x80z", false, "a\xEF\xBF\xBDz"},
      {"\xC3", false, "\xEF\xBF\xBD"},                          // cut 2-byte
      {"\xE2\x82z", false, "\xEF\xBF\xBDz"},                    // cut 3-byte: one replacement
      {"\xF0\x9F\x98", false, "\xEF\xBF\xBD"},                  // cut 4-byte: one replacement
      {"\xC0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
      {"\xE0\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xF5\xFF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t::is_valid_utf8(c.in), c.valid) << c.in;
    const std::string want = c.lossy ? c.lossy : c.in;
    EXPECT_EQ(t::from_lossy(c.in), want) << c.in;
    // Counts of bad text agree with its lossy form.
    EXPECT_EQ(t::count_chars(c.in), t::count_chars(want)) << c.in;
    EXPECT_EQ(t::count_utf16(c.in), t::count_utf16(want)) << c.in;
  }
}

TEST(Text, Counts) {
  EXPECT_EQ(t::count_chars(""), 0u);
  EXPECT_EQ(t::count_chars("aé€😀"), 4u);
  // The emoji needs a surrogate pair, so four characters take five UTF-16 units.
  EXPECT_EQ(t::count_utf16("aé€😀"), 5u);
  EXPECT_EQ(t::count_chars("i\xCC\x87"), 2u);  // combining mark counts on its own
}

TEST(Text, CutsNeverSplitACharacter) {
  // "a" (1) "é" (2) "€" (3) "😀" (4): boundaries at 0 1 3 6 10.
  const std::string s = "aé€😀";
  // cut_to[max] is the last boundary not above max: max 5 falls inside € and cuts back to 3.
  const std::size_t cut_to[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 10};
  for (std::size_t max = 0; max < std::size(cut_to); ++max) {
    EXPECT_EQ(t::cut_bytes(s, max), s.substr(0, cut_to[max])) << max;
  }
  // Suffixes: boundaries seen from the end at 0 4 7 9 10 bytes.
  const std::size_t tail_to[] = {0, 0, 0, 0, 4, 4, 4, 7, 7, 9, 10, 10};
  for (std::size_t max = 0; max < std::size(tail_to); ++max) {
    EXPECT_EQ(t::tail_bytes(s, max), s.substr(s.size() - tail_to[max])) << max;
  }
  // Bad bytes are units of their own; a cut may fall right after them.
  EXPECT_EQ(t::cut_bytes("a\x80\x80\x80\x80z", 3), "a\x80\x80");
  EXPECT_EQ(t::cut_bytes("\xE2\x82z", 2), "\xE2\x82");
  EXPECT_EQ(t::tail_bytes("\x80\x80\x80\x80z", 3), "\x80\x80z");
  // The input is 4 bytes. Taking 3 would start inside é, so only the stray byte and z remain.
  EXPECT_EQ(t::tail_bytes("é\x80z", 3), "\x80z");

  EXPECT_EQ(t::first_chars(s, 0), "");
  EXPECT_EQ(t::first_chars(s, 2), "aé");
  EXPECT_EQ(t::first_chars(s, 4), s);
  EXPECT_EQ(t::first_chars(s, 99), s);
}

TEST(Text, Utf16Offsets) {
  const std::string s = "aé😀b";  // UTF-16: a é D83D DE00 b
  const std::size_t byte_at[] = {0, 1, 3, 7, 7, 8, 8};
  // Unit 2, the high surrogate, starts at byte 3. Unit 3, the low surrogate inside the emoji, and
  // unit 4 both map to 7, where b starts. Unit 5 is the end, and unit 6, past it, clamps to 8.
  for (std::size_t u = 0; u < std::size(byte_at); ++u) EXPECT_EQ(t::utf16_to_byte_offset(s, u), byte_at[u]) << u;
}

TEST(Text, DecodeAndEncode) {
  const std::string s = "é\xFF😀\xE2\x82";
  std::size_t i = 0;
  EXPECT_EQ(t::decode_at(s, i), U'é');
  EXPECT_EQ(i, 2u);
  // A bad byte decodes to U+FFFD and advances one byte.
  EXPECT_EQ(t::decode_at(s, i), U'\uFFFD');
  EXPECT_EQ(i, 3u);
  EXPECT_EQ(t::decode_at(s, i), U'\U0001F600');
  EXPECT_EQ(i, 7u);
  // The cut 3-byte sequence at index 7 gives U+FFFD but consumes only 0xE2, leaving i in front of
  // 0x82.
  EXPECT_EQ(t::decode_at(s, i), U'\uFFFD');
  EXPECT_EQ(i, 8u);

  std::string out;
  for (const char32_t c : {U'a', U'é', U'€', U'\U0001F600', char32_t{0xD800}, char32_t{0x110000}}) {
    t::append_utf8(out, c);
  }
  // The surrogate 0xD800 and 0x110000 cannot be encoded, so each one appends U+FFFD.
  EXPECT_EQ(out, "aé€😀\xEF\xBF\xBD\xEF\xBF\xBD");

  EXPECT_TRUE(t::starts_with_ci_ascii("Content-Type: x", "content-TYPE"));
  EXPECT_FALSE(t::starts_with_ci_ascii("Cont", "content"));
  // Only ASCII letters fold, so É and é do not match.
  EXPECT_FALSE(t::starts_with_ci_ascii("\xC3\x89t\xC3\xA9", "\xC3\xA9t"));
  EXPECT_EQ(t::to_lower_ascii("WWW.Play-Google.COM \xC3\x89"), "www.play-google.com \xC3\x89");
}

TEST(Text, Join) {
  const std::vector<std::string> three{"a", "", "c"};
  // An empty element still gets a separator on each side.
  EXPECT_EQ(t::join(three, ", "), "a, , c");
  EXPECT_EQ(t::join(std::vector<std::string>{"only"}, ","), "only");
  EXPECT_EQ(t::join({}, ","), "");
}

TEST(Text, DebugQuoted) {
  std::string out = "x=";
  t::append_debug_quoted(out, std::string_view("a\"b\\c\n\r\t\0\x01\x7F\xC3\xA9", 13));
  EXPECT_EQ(out, R"(x="a\"b\\c\n\r\t\0\u{1}\u{7f}é")");
}

TEST(Text, EscapeControlsKeepsOneLine) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"plain \"quoted\" C:\\path é", "plain \"quoted\" C:\\path é"},
      {"a\nb\r\tc", "a\\nb\\r\\tc"},
      {std::string_view("nul\0end", 7), "nul\\0end"},
      {"\x1b[31mred\x7f", "\\u{1b}[31mred\\u{7f}"},
      {"c1 \xC2\x9B x", "c1 \\u{9b} x"},  // U+009B, a terminal's single-byte CSI
      {"caf\xE9", "caf\xEF\xBF\xBD"},     // invalid UTF-8 shown as U+FFFD
  };
  // Unlike append_debug_quoted, quotes and backslashes are left alone. Controls, including the C1
  // range, are escaped and invalid bytes replaced, so the result fits on one line.
  for (const auto& c : cases) EXPECT_EQ(t::escape_controls(c.in), c.out) << c.in;
}

// The pattern finder looks at 64 bytes at a time: hits at and across every edge of
// those rounds, at the very end (a one-byte pattern there too), and a first byte at the end with
// nothing after it, checked against a byte-by-byte search.
TEST(Text, FindPairsAtEveryPlace) {
  const auto slow = [](const std::string& s, char a, char b) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
      if (s[i] == a && s[i + 1] == b) at.push_back(i);
    return at;
  };
  for (std::size_t size : {0u, 1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 66u, 130u, 200u}) {
    for (std::size_t pos = 0; pos < size + 1; ++pos) {
      // Hits and near misses ("-x", "0-", "x0") all along, and one more "-0" at pos (cut short
      // at the end).
      std::string s;
      // The 9-byte cycle is not a divisor of 64, so the hits and near misses shift against each
      // 64-byte round from one round to the next.
      for (std::size_t i = 0; i < size; ++i) s += "-x0-0x--0"[i % 9];
      if (pos < size) s[pos] = '-';
      // When pos is the last byte, only the '-' is planted: a first byte with nothing after it.
      // When pos equals size, nothing is planted.
      if (pos + 1 < size) s[pos + 1] = '0';
      // One pair alone, as the "-0" search asks.
      static constexpr std::string_view kMinusZero[] = {"-0"};
      std::vector<std::size_t> got;
      for (const t::PatternHit hit : t::find_patterns(s, kMinusZero)) got.push_back(hit.at);
      EXPECT_EQ(got, slow(s, '-', '0')) << "size " << size << " pos " << pos;

      static constexpr std::string_view kPatterns[] = {"-0", "0-", "x0", "x"};
      std::vector<std::pair<std::size_t, std::size_t>> all;
      for (const t::PatternHit hit : t::find_patterns(s, kPatterns)) all.emplace_back(hit.at, hit.pattern);
      std::vector<std::pair<std::size_t, std::size_t>> all_want;
      // Expected hits run in order of position, then pattern index, so at one position "x0" (2)
      // comes before "x" (3); the finder must report them in that order.
      for (std::size_t i = 0; i < s.size(); ++i)
        for (std::size_t k = 0; k < std::size(kPatterns); ++k)
          if (std::string_view(s).substr(i, kPatterns[k].size()) == kPatterns[k]) all_want.emplace_back(i, k);
      EXPECT_EQ(all, all_want) << "size " << size << " pos " << pos;
    }
  }
}
