/*
 * Byte-level UTF-8 helpers for trimming, splitting, validating, repairing, counting, cutting, case
 * mapping and escaping text, plus a finder for one- and two-byte patterns. Nearly every helper
 * walks the text through decode_unit, so all of them split ill-formed bytes the same way and their
 * counts agree with from_lossy. is_boundary and unit_start find unit starts when moving backwards,
 * for trim_end, cut_bytes and tail_bytes. find_patterns chooses between an AVX2 scan and a
 * byte-by-byte scan, and both give hits in the same order. The only shared state is the
 * CPU-support flag, which find_patterns computes once.
 */
#include "support/text.hpp"

#include <fmt/format.h>

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

namespace ostrel::support::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one unit at s[i]. A valid sequence gives its scalar value and length; an ill-formed one
// gives U+FFFD and the length of its maximal subpart (at least one byte), the same split as the
// WHATWG decoder and ICU use, so that every lossy count agrees with from_lossy.
struct Unit {
  char32_t c;
  std::size_t len;
  bool valid;
};

// Precondition: i < s.size(). Example: "\xE0\x80" gives length 1, because E0 needs a second byte
// of at least A0. A text that ends in "\xE2\x82" gives length 2, invalid, because the third byte
// is missing.
Unit decode_unit(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;
  char32_t c;
  // Only the second byte has a narrowed range; this rules out overlong forms (E0, F0), surrogates
  // (ED) and values above U+10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // Bare continuation bytes, C0, C1 and F5 to FF land here as one-byte invalid units.
    return {kReplacement, 1, false};
  }
  std::size_t n = 1;
  for (; n <= need; ++n) {
    // At a failure, n is the lead byte plus the continuations already accepted, which is the
    // maximal subpart.
    if (i + n >= s.size()) return {kReplacement, n, false};
    const auto b = static_cast<unsigned char>(s[i + n]);
    const unsigned char l = n == 1 ? lo : 0x80;
    const unsigned char h = n == 1 ? hi : 0xBF;
    if (b < l || b > h) return {kReplacement, n, false};
    c = (c << 6) | (b & 0x3F);
  }
  // After the loop, n is need + 1, the full length of the sequence.
  return {c, n, true};
}

// True when a unit starts at p (or p is the end).
bool is_boundary(std::string_view s, std::size_t p) {
  if (p == 0 || p >= s.size()) return true;
  if (!is_continuation(static_cast<unsigned char>(s[p]))) return true;
  // A continuation byte belongs to the nearest lead byte before it when that unit reaches it.
  for (std::size_t k = 1; k <= 3 && k <= p; ++k) {
    const auto b = static_cast<unsigned char>(s[p - k]);
    // "\xE2\x82\xAC" at p = 2: the lead at 0 reaches to 3, so p is not a boundary. "\xC3\xA9\xA9"
    // at p = 2: the lead's unit ends at 2, so the stray byte starts its own unit.
    if (!is_continuation(b)) return p - k + decode_unit(s, p - k).len <= p;
  }
  // More than three continuation bytes back with no lead: each stray byte stands alone.
  return true;
}

// Start of the unit that holds byte p.
std::size_t unit_start(std::string_view s, std::size_t p) {
  if (is_boundary(s, p)) return p;
  for (std::size_t k = 1; k <= 3; ++k) {
    if (!is_continuation(static_cast<unsigned char>(s[p - k]))) return p - k;
  }
  return p;  // not reached: is_boundary found the lead byte
}

template <class F>
void case_map(std::string_view s, std::string& out, F f) {
  // Invalid input is repaired first so that ICU always sees well-formed UTF-8. If ICU fails, out
  // is replaced by the repaired input, unmapped.
  std::string valid;
  if (!is_valid_utf8(s)) {
    valid = from_lossy(s);
    s = valid;
  }
  // The input size is passed as the expected output size.
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(s.size()));
  UErrorCode err = U_ZERO_ERROR;
  f(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink, err);
  if (U_FAILURE(err)) out.assign(s);
}

}  // namespace

std::string to_lower(std::string_view s) {
  std::string out;
  case_map(s, out, [](icu::StringPiece p, icu::ByteSink& sink, UErrorCode& err) {
    // Empty locale id, no options and no edits record; utf8ToUpper below is called the same way.
    icu::CaseMap::utf8ToLower("", 0, p, sink, nullptr, err);
  });
  return out;
}

std::string to_upper(std::string_view s) {
  std::string out;
  case_map(s, out, [](icu::StringPiece p, icu::ByteSink& sink, UErrorCode& err) {
    icu::CaseMap::utf8ToUpper("", 0, p, sink, nullptr, err);
  });
  return out;
}

bool is_white_space(char32_t c) {
  // Values above U+10FFFF are refused before the cast to UChar32.
  return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const Unit u = decode_unit(s, i);
    // An invalid unit stops trimming, as any non-space character does.
    if (!u.valid || !is_white_space(u.c)) break;
    i += u.len;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    const std::size_t start = unit_start(s, end - 1);
    const Unit u = decode_unit(s, start);
    // Stops when the unit starting at start does not end exactly at end, for example a stray
    // continuation after a complete sequence.
    if (!u.valid || start + u.len != end || !is_white_space(u.c)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const Unit u = decode_unit(s, i);
    i += u.len;
    if (u.valid && is_white_space(u.c)) {
      // Runs of white space give no empty words. Invalid bytes stay inside words. "a  b" gives
      // "a", "b".
      if (at > start) words.push_back(s.substr(start, at - start));
      start = i;
    }
  }
  if (s.size() > start) words.push_back(s.substr(start));
  return words;
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // ASCII bytes skip decode_unit.
    if (b < 0x80) {
      ++i;
      continue;
    }
    const Unit u = decode_unit(s, i);
    if (!u.valid) return false;
    i += u.len;
  }
  return true;
}

std::string from_lossy(std::string_view bytes) {
  // Valid input is copied as it is, with no per-unit work.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // Each invalid unit becomes three bytes of U+FFFD, so the output can be longer than the input;
  // the 8 bytes are slack for that.
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    const Unit u = decode_unit(bytes, i);
    if (u.valid) {
      out.append(bytes.substr(i, u.len));
    } else {
      append_utf8(out, kReplacement);
    }
    i += u.len;
  }
  return out;
}

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  // An invalid unit counts as one character, matching the one U+FFFD that from_lossy writes for
  // it.
  for (std::size_t i = 0; i < s.size(); ++n) i += decode_unit(s, i).len;
  return n;
}

std::size_t count_utf16(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    const Unit u = decode_unit(s, i);
    // Only scalars above U+FFFF count two. An invalid unit yields U+FFFD and counts one. "😀" (4
    // bytes) counts 2.
    n += u.c >= 0x10000 ? 2 : 1;
    i += u.len;
  }
  return n;
}

std::string_view cut_bytes(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // Backs off to the start of the unit that holds byte max_bytes. "é" (C3 A9) with max_bytes 1
  // gives "".
  return s.substr(0, unit_start(s, max_bytes));
}

std::string_view tail_bytes(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t p = s.size() - max_bytes;
  const std::size_t start = unit_start(s, p);
  // If p falls inside a unit, the tail starts after that unit, so it can be shorter than
  // max_bytes. "aé" with max 1: p = 2, start = 1, p = 3, giving "".
  if (start != p) p = start + decode_unit(s, start).len;
  return s.substr(p);
}

std::string_view first_chars(std::string_view s, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < max_chars && i < s.size(); ++n) i += decode_unit(s, i).len;
  return s.substr(0, i);
}

std::size_t utf16_to_byte_offset(std::string_view s, std::size_t utf16_offset) {
  std::size_t i = 0;
  std::size_t units = 0;
  // An offset inside a surrogate pair moves past the whole character. In "😀x", offset 1 gives byte
  // 4.
  while (i < s.size() && units < utf16_offset) {
    const Unit u = decode_unit(s, i);
    units += u.c >= 0x10000 ? 2 : 1;
    i += u.len;
  }
  return i;
}

char32_t decode_at(std::string_view s, std::size_t& i) {
  if (i >= s.size()) return kReplacement;
  const Unit u = decode_unit(s, i);
  // An invalid unit advances one byte only, so "\xE2\x82" gives two U+FFFD. At or past the end, i
  // is left as it is.
  i += u.valid ? u.len : 1;
  return u.c;
}

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF are written as U+FFFD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool starts_with_ci_ascii(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Only A to Z are folded; every other byte must match exactly.
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void append_debug_quoted(std::string& out, std::string_view s) {
  out.push_back('"');
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", b);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string escape_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // Printable ASCII is copied without decoding.
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(s[i++]);
      continue;
    }
    const std::size_t start = i;
    const char32_t c = decode_at(s, i);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else if (c == kReplacement) {
          // An invalid byte and a real U+FFFD in the input both come out as U+FFFD.
          append_utf8(out, kReplacement);  // also stands for an invalid byte
        } else {
          out.append(s.substr(start, i - start));
        }
    }
  }
  return out;
}

std::string join(std::span<const std::string> items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

namespace {

// Hits come in position order, then in pattern order at each position. Near the end, substr is
// shorter than the pattern, so nothing matches past the text.
void find_patterns_bytewise(std::string_view s, std::size_t from, std::span<const std::string_view> patterns,
                         std::vector<PatternHit>& out) {
  for (std::size_t i = from; i < s.size(); ++i)
    for (std::size_t k = 0; k < patterns.size(); ++k)
      if (s.substr(i, patterns[k].size()) == patterns[k]) out.push_back({i, k});
}

#if defined(__x86_64__)
// P two-byte patterns and L one-byte ones compared in registers, 64 bytes a round; rounds
// without a hit cost a few instructions. which[] gives each one's index among the patterns.
template <std::size_t P, std::size_t L>
__attribute__((target("avx2"))) void find_patterns_avx2(std::string_view s, std::span<const std::string_view> patterns,
                                                        const std::size_t (&which)[P + L], std::vector<PatternHit>& out) {
  constexpr std::size_t N = P + L;
  __m256i first[N];
  // Sized at least 1 so that the array is legal when there are no two-byte patterns.
  __m256i second[P > 0 ? P : 1];
#pragma GCC unroll 4
  for (std::size_t k = 0; k < N; ++k) {
    first[k] = _mm256_set1_epi8(patterns[which[k]][0]);
    if (k < P) second[k] = _mm256_set1_epi8(patterns[which[k]][1]);
  }
  const char* const data = s.data();
  std::size_t i = 0;
  // The next-byte loads read up to byte i + 64, hence the 65. With size 130, rounds run at 0 and
  // 64, and the bytewise pass finishes from 128.
  for (; i + 65 <= s.size(); i += 64) {
    const __m256i here0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i here1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32));
    __m256i hits0[N];
    __m256i hits1[N];
    __m256i any = _mm256_setzero_si256();
    if constexpr (P > 0) {
      const __m256i next0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 1));
      const __m256i next1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 33));
#pragma GCC unroll 4
      for (std::size_t k = 0; k < P; ++k) {
        hits0[k] = _mm256_and_si256(_mm256_cmpeq_epi8(here0, first[k]), _mm256_cmpeq_epi8(next0, second[k]));
        hits1[k] = _mm256_and_si256(_mm256_cmpeq_epi8(here1, first[k]), _mm256_cmpeq_epi8(next1, second[k]));
        any = _mm256_or_si256(any, _mm256_or_si256(hits0[k], hits1[k]));
      }
    }
#pragma GCC unroll 4
    for (std::size_t k = P; k < N; ++k) {
      hits0[k] = _mm256_cmpeq_epi8(here0, first[k]);
      hits1[k] = _mm256_cmpeq_epi8(here1, first[k]);
      any = _mm256_or_si256(any, _mm256_or_si256(hits0[k], hits1[k]));
    }
    // Most rounds hit nothing: one test settles them.
    if (_mm256_testz_si256(any, any)) [[likely]]
      continue;
    // Each pattern's hits, by its index among the patterns, so that hits at one place come in
    // the patterns' order.
    std::uint64_t masks[4] = {};
    std::uint64_t all = 0;
    for (std::size_t k = 0; k < N; ++k) {
      // Stored by the pattern's original index, so the loop below reports hits at one position in
      // the caller's pattern order.
      masks[which[k]] = std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hits0[k]))} |
                        std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hits1[k]))} << 32;
      all |= masks[which[k]];
    }
    // Takes the set bits lowest first, so positions ascend as in the bytewise scan.
    while (all != 0) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctzll(all));
      for (std::size_t k = 0; k < N; ++k)
        if (masks[k] >> bit & 1u) out.push_back({i + bit, k});
      all &= all - 1;
    }
  }
  find_patterns_bytewise(s, i, patterns, out);
}

template <std::size_t P, std::size_t L>
void run_avx2(std::string_view s, std::span<const std::string_view> patterns, std::vector<PatternHit>& out) {
  std::size_t which[P + L];
  std::size_t pairs = 0;
  std::size_t lone = P;
  // Two-byte patterns take slots 0 to P-1 and one-byte patterns the slots after them. For {"a",
  // "bc"}, which = {1, 0}.
  for (std::size_t k = 0; k < patterns.size(); ++k) which[patterns[k].size() == 2 ? pairs++ : lone++] = k;
  find_patterns_avx2<P, L>(s, patterns, which, out);
}
#endif

}  // namespace

std::vector<PatternHit> find_patterns(std::string_view s, std::span<const std::string_view> patterns) {
  std::vector<PatternHit> out;
  for (std::string_view p : patterns)
    if (p.empty() || p.size() > 2) return out;
#if defined(__x86_64__)
  // Checked once per process.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  std::size_t lone = 0;
  for (std::string_view p : patterns) lone += p.size() == 1;
  const std::size_t pairs = patterns.size() - lone;
  // The AVX2 path takes at most four patterns, with at most one of them one byte long.
  if (avx2 && patterns.size() <= 4 && lone <= 1) {
    // pairs * 2 + lone picks the template uniquely: two pairs and one lone byte give 5, which runs
    // run_avx2<2, 1>.
    switch (pairs * 2 + lone) {
      case 1: run_avx2<0, 1>(s, patterns, out); return out;
      case 2: run_avx2<1, 0>(s, patterns, out); return out;
      case 3: run_avx2<1, 1>(s, patterns, out); return out;
      case 4: run_avx2<2, 0>(s, patterns, out); return out;
      case 5: run_avx2<2, 1>(s, patterns, out); return out;
      case 6: run_avx2<3, 0>(s, patterns, out); return out;
      case 7: run_avx2<3, 1>(s, patterns, out); return out;
      case 8: run_avx2<4, 0>(s, patterns, out); return out;
      default: break;
    }
  }
#endif
  find_patterns_bytewise(s, 0, patterns, out);
  return out;
}

}  // namespace ostrel::support::text
