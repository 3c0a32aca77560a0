/*
 * Text helpers for the listing operations: removing quotes around one-field replies, cutting a
 * text to a character limit at a separator, decoding JSON escapes in string bodies cut out of a
 * reply by hand, and quoting a name list for logs. Each is a pure function of its arguments.
 */
#include "ai/listing_text.hpp"

#include "support/json.hpp"
#include "support/text.hpp"

namespace ostrel::ai::listing_text {

namespace text = support::text;

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at s[i..i+4), or -1.
long read_hex4(std::string_view s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  long v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int d = hex_value(s[i + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

std::string unquote_reply(std::string_view reply) {
  std::string_view s = text::trim(reply);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(text::trim(s));
}

std::string cut_to_limit(std::string_view value, std::size_t limit, char separator) {
  if (text::count_chars(value) <= limit) return std::string(value);
  const std::string_view kept = text::first_chars(value, limit);
  const std::size_t pos = kept.rfind(separator);
  // With no separator among the kept characters, the text is cut hard at the limit; a separator at
  // index 0 leaves an empty text.
  if (pos == std::string_view::npos) return std::string(kept);
  return std::string(kept.substr(0, pos));
}

std::string decode_json_escapes(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const char c = raw[i];
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= raw.size()) break;  // the reply stopped right after a backslash
    const char e = raw[i + 1];
    i += 2;
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        long cp = read_hex4(raw, i);
        // Without four hex digits only the "u" is kept; whatever digits follow are copied as plain
        // text on the next rounds.
        if (cp < 0) {
          out += 'u';
          break;
        }
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          const long low = (i + 1 < raw.size() && raw[i] == '\\' && raw[i + 1] == 'u')
                               ? read_hex4(raw, i + 2)
                               : -1;
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          } else {
            cp = 0xFFFD;
          }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          cp = 0xFFFD;
        }
        text::append_utf8(out, static_cast<char32_t>(cp));
        break;
      }
      default: out += e; break;  // \" \\ \/ and anything the model made up
    }
  }
  return out;
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += support::json::quote(names[i]);
  }
  out += "]";
  return out;
}

}  // namespace ostrel::ai::listing_text
