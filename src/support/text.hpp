#pragma once
// UTF-8 helpers. Case mapping and white space follow Unicode (ICU, root locale), never the
// process locale.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::support::text {

// Full lower/upper-casing (final sigma, dotted capital I, ß → SS ...).
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

// Unicode White_Space, not the C locale's isspace.
bool is_white_space(char32_t c);
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// The non-empty runs between White_Space characters, as views into s.
std::vector<std::string_view> split_white_space(std::string_view s);

bool is_valid_utf8(std::string_view s);
// Invalid sequences become U+FFFD, one for each maximal ill-formed part (a cut-off 4-byte
// sequence gives one, an overlong or surrogate form one per byte), as browsers and ICU do.
std::string from_lossy(std::string_view bytes);

// Number of Unicode scalar values and of UTF-16 code units (of valid UTF-8; other text counts
// as its from_lossy form does).
std::size_t count_chars(std::string_view s);
std::size_t count_utf16(std::string_view s);

// The longest prefix of at most max_bytes bytes that does not split a character.
std::string_view cut_bytes(std::string_view s, std::size_t max_bytes);
// The longest suffix of at most max_bytes bytes that starts on a character boundary.
std::string_view tail_bytes(std::string_view s, std::size_t max_bytes);
// The first max_chars Unicode scalar values.
std::string_view first_chars(std::string_view s, std::size_t max_chars);
// Byte offset of the given UTF-16 code unit offset (clamped to the end; inside a surrogate pair
// it points after the pair).
std::size_t utf16_to_byte_offset(std::string_view s, std::size_t utf16_offset);

// Decodes one scalar value at s[i]; advances i. Invalid bytes give U+FFFD and advance by one.
char32_t decode_at(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t c);

// Every place in s where one of the patterns (each of one or two bytes) starts, in order: its
// position and the pattern's index. One pass over s for up to four patterns; nothing when a
// pattern is empty or longer.
struct PatternHit {
  std::size_t at;
  std::size_t pattern;
};
std::vector<PatternHit> find_patterns(std::string_view s, std::span<const std::string_view> patterns);

bool starts_with_ci_ascii(std::string_view s, std::string_view prefix);
// A-Z to a-z; every other byte unchanged (host names, header names, fixed keywords).
std::string to_lower_ascii(std::string_view s);

// Appends s in double quotes as a debug print shows a string: quote, backslash, \n, \r, \t and
// NUL escaped by their short forms, other control bytes and DEL as \u{hex}; all else as it is.
void append_debug_quoted(std::string& out, std::string_view s);

// The text as one printable line: invalid UTF-8 becomes U+FFFD, and control characters (C0, DEL
// and C1) are written as \n, \r, \t, \0 or \u{hex}, so a value can never start a line of its
// own or steer a terminal. Everything else (quotes and backslashes included) is kept as it is.
std::string escape_controls(std::string_view s);

// The items with sep between each two ("a, b, c"); empty for no items.
std::string join(std::span<const std::string> items, std::string_view sep);

}  // namespace ostrel::support::text
