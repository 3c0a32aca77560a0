/*
 * Reads the JSON settings record with a strict hand-written parser, and falls back to defaults
 * whenever the file is missing or faulty. Reader walks the text with one forward cursor. read()
 * picks the object or array form, read_object and read_array send each known field to read_field,
 * and value, container, number and string parse everything else, so unknown content is still fully
 * checked. Every error gets a line and column computed from the cursor at the moment it is raised.
 */
#include "settings.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <tuple>

#include <fmt/format.h>

#include "logging.hpp"
#include "platform/paths.hpp"
#include "support/file.hpp"
#include "support/text.hpp"

namespace ostrel::settings {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "ostrel::settings";
// Nesting bound for value(): a container met at depth 128 is refused. Fields are read at depth 1,
// so the record holds at most 128 bracket levels, counting its own.
constexpr std::size_t kMaxDepth = 128;

// One scalar as read, or the kind of a container (containers are checked and skipped).
struct Scalar {
  // For Sequence and Map only kind is set. boolean matters only for Bool, and text stays empty for
  // Null and Bool.
  enum class Kind { Null, Bool, Integer, Float, String, Sequence, Map } kind = Kind::Null;
  bool boolean = false;
  std::string text;  // string value, or the number as written
};

// A strict reader for the settings record: it knows the eight fields and validates everything
// else it skips. Errors read "<what> at line L column C".
class Reader {
 public:
  // Keeps a view, not a copy, so the text must outlive the Reader; parse_settings makes sure of
  // this by using the Reader within one expression.
  explicit Reader(std::string_view text) : t_(text) {}

  // Fields absent from the text keep their AppSettings defaults, so "{}" and "[]" both yield all
  // defaults.
  Result<AppSettings> read() {
    AppSettings out;
    skip_ws();
    if (i_ >= t_.size()) return error_here("EOF while parsing a value");
    if (t_[i_] == '{') {
      if (auto st = read_object(out); !st) return fail(st.error());
    } else if (t_[i_] == '[') {
      if (auto st = read_array(out); !st) return fail(st.error());
    } else {
      auto v = value(0);
      if (!v) return fail(v.error());
      return error_before(fmt::format("invalid type: {}, expected struct AppSettings", describe(*v)));
    }
    skip_ws();
    // Only whitespace may follow the record; "{} x" fails here at the x.
    if (i_ < t_.size()) return error_here("trailing characters");
    return out;
  }

 private:
  std::string_view t_;
  std::size_t i_ = 0;

  std::unexpected<std::string> error_at(std::string_view what, std::size_t pos) const {
    std::size_t line = 1, line_start = 0;
    const std::size_t end = std::min(pos, t_.size());
    for (std::size_t k = 0; k < end; ++k) {
      if (t_[k] == '\n') {
        ++line;
        line_start = k + 1;
      }
    }
    std::size_t column = pos < t_.size() ? pos - line_start + 1 : t_.size() - line_start;
    return fail(fmt::format("{} at line {} column {}", what, line, column));
  }
  // At the character being looked at (or the end).
  std::unexpected<std::string> error_here(std::string_view what) const { return error_at(what, i_); }
  // At the last character consumed (the end of the value just read).
  std::unexpected<std::string> error_before(std::string_view what) const {
    // A value just consumed is blamed on its last byte: the closing quote of a string or the final
    // digit of a number.
    return error_at(what, i_ == 0 ? 0 : i_ - 1);
  }

  void skip_ws() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }

  // Renders a float the way the message shows it: parsed with strtod, printed in shortest form,
  // with ".0" added when only digits remain. So 1e2 becomes 100.0 and 1.50 becomes 1.5.
  static std::string float_text(const std::string& written) {
    double d = std::strtod(written.c_str(), nullptr);
    std::string s = fmt::format("{}", d);
    if (s.find_first_not_of("-0123456789") == std::string::npos) s += ".0";
    return s;
  }

  static std::string describe(const Scalar& v) {
    switch (v.kind) {
      case Scalar::Kind::Null: return "null";
      case Scalar::Kind::Bool: return fmt::format("boolean `{}`", v.boolean ? "true" : "false");
      case Scalar::Kind::Integer: return fmt::format("integer `{}`", v.text);
      case Scalar::Kind::Float: return fmt::format("floating point `{}`", float_text(v.text));
      case Scalar::Kind::String: {
        // Strings are shown re-quoted with only the double quote and backslash escaped; other
        // bytes, control characters included, appear raw.
        std::string quoted = "\"";
        for (char c : v.text) {
          if (c == '"' || c == '\\') quoted.push_back('\\');
          quoted.push_back(c);
        }
        return "string " + quoted + "\"";
      }
      case Scalar::Kind::Sequence: return "sequence";
      case Scalar::Kind::Map: return "map";
    }
    return "value";
  }

  // index follows the field order of field_index and of the array form: 0 to 4 want strings, 5 and
  // 6 want booleans, and anything else is competitorCacheDays. The value is parsed before its type
  // is checked, so a wrong type is reported at the end of the whole value.
  Status read_field(AppSettings& out, std::size_t index, std::size_t depth) {
    auto v = value(depth);
    if (!v) return fail(v.error());
    auto want_string = [&](std::string& field) -> Status {
      if (v->kind != Scalar::Kind::String)
        return error_before(fmt::format("invalid type: {}, expected a string", describe(*v)));
      field = std::move(v->text);
      return {};
    };
    auto want_bool = [&](bool& field) -> Status {
      if (v->kind != Scalar::Kind::Bool)
        return error_before(fmt::format("invalid type: {}, expected a boolean", describe(*v)));
      field = v->boolean;
      return {};
    };
    switch (index) {
      case 0: return want_string(out.apiBaseUrl);
      case 1: return want_string(out.apiKey);
      case 2: return want_string(out.modelName);
      case 3: return want_string(out.providerType);
      case 4: return want_string(out.chromePath);
      case 5: return want_bool(out.headless);
      case 6: return want_bool(out.cliAuthEnabled);
      default: break;
    }
    if (v->kind != Scalar::Kind::Integer)
      return error_before(fmt::format("invalid type: {}, expected u32", describe(*v)));
    const std::string& digits = v->text;
    // number() never yields leading zeros and turns "-0" into "0", so a non-negative integer of at
    // most 10 digits is read exactly. 4294967296 passes this test but fails the bound, while 1.0
    // or 1e3 are Float and were refused above.
    bool fits = digits[0] != '-' && digits.size() <= 10;
    unsigned long long n = fits ? std::strtoull(digits.c_str(), nullptr, 10) : 0;
    if (!fits || n > 0xFFFFFFFFull)
      return error_before(fmt::format("invalid value: integer `{}`, expected u32", digits));
    out.competitorCacheDays = static_cast<std::uint32_t>(n);
    return {};
  }

  // The order here fixes the indices read_field switches on and the positional order of the array
  // form, so the two must change together.
  static std::optional<std::size_t> field_index(std::string_view key) {
    static constexpr std::string_view keys[] = {"apiBaseUrl",   "apiKey",     "modelName",
                                                "providerType", "chromePath", "headless",
                                                "cliAuthEnabled", "competitorCacheDays"};
    for (std::size_t k = 0; k < std::size(keys); ++k) {
      if (keys[k] == key) return k;
    }
    return std::nullopt;
  }

  Status read_object(AppSettings& out) {
    ++i_;  // '{'
    // Only known keys are tracked: an unknown key may repeat freely, while a known one may appear
    // once.
    bool seen[8] = {};
    skip_ws();
    if (i_ < t_.size() && t_[i_] == '}') {
      ++i_;
      return {};
    }
    while (true) {
      skip_ws();
      if (i_ >= t_.size()) return error_here("EOF while parsing an object");
      if (t_[i_] != '"') return error_here("key must be a string");
      auto key = string();
      if (!key) return fail(key.error());
      auto index = field_index(*key);
      // The duplicate is blamed on the closing quote of the repeated key, before its value is
      // read.
      if (index && seen[*index]) return error_before(fmt::format("duplicate field `{}`", *key));
      skip_ws();
      if (i_ >= t_.size()) return error_here("EOF while parsing an object");
      if (t_[i_] != ':') return error_here("expected `:`");
      ++i_;
      if (index) {
        seen[*index] = true;
        if (auto st = read_field(out, *index, 1); !st) return st;
      } else if (auto v = value(1); !v) {
        return fail(v.error());
      }
      skip_ws();
      if (i_ >= t_.size()) return error_here("EOF while parsing an object");
      if (t_[i_] == '}') {
        ++i_;
        return {};
      }
      if (t_[i_] != ',') return error_here("expected `,` or `}`");
      ++i_;
      skip_ws();
      // A comma must be followed by another key; "{"a":1,}" fails here at the brace.
      if (i_ < t_.size() && t_[i_] == '}') return error_here("trailing comma");
    }
  }

  Status read_array(AppSettings& out) {
    ++i_;  // '['
    skip_ws();
    if (i_ < t_.size() && t_[i_] == ']') {
      ++i_;
      return {};
    }
    for (std::size_t index = 0;; ++index) {
      skip_ws();
      // Elements fill fields in order, and a shorter array leaves the rest at defaults. A ninth
      // element is refused where it starts, before it is parsed.
      if (index == 8) return error_here("invalid length 9, expected struct AppSettings with 8 elements");
      if (auto st = read_field(out, index, 1); !st) return st;
      skip_ws();
      if (i_ >= t_.size()) return error_here("EOF while parsing a list");
      if (t_[i_] == ']') {
        ++i_;
        return {};
      }
      if (t_[i_] != ',') return error_here("expected `,` or `]`");
      ++i_;
      skip_ws();
      if (i_ < t_.size() && t_[i_] == ']') return error_here("trailing comma");
    }
  }

  // Any JSON value; containers are read through and reported by kind only.
  Result<Scalar> value(std::size_t depth) {
    skip_ws();
    if (i_ >= t_.size()) return error_here("EOF while parsing a value");
    Scalar v;
    const char c = t_[i_];
    if (c == '"') {
      auto s = string();
      if (!s) return fail(s.error());
      v.kind = Scalar::Kind::String;
      v.text = std::move(*s);
      return v;
    }
    if (c == '{' || c == '[') {
      if (depth + 1 > kMaxDepth) return error_here("recursion limit exceeded");
      if (auto st = container(depth); !st) return fail(st.error());
      v.kind = c == '{' ? Scalar::Kind::Map : Scalar::Kind::Sequence;
      return v;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    // A literal is chosen by its first letter and must then match in full: "tru" at the end is an
    // EOF error, and "trux" fails at the x.
    for (auto [word, kind, b] : {std::tuple{"true", Scalar::Kind::Bool, true},
                                 std::tuple{"false", Scalar::Kind::Bool, false},
                                 std::tuple{"null", Scalar::Kind::Null, false}}) {
      std::string_view w(word);
      if (c != w[0]) continue;
      for (std::size_t k = 0; k < w.size(); ++k, ++i_) {
        if (i_ >= t_.size()) return error_here("EOF while parsing a value");
        if (t_[i_] != w[k]) return error_here("expected ident");
      }
      v.kind = kind;
      v.boolean = b;
      return v;
    }
    return error_here("expected value");
  }

  Status container(std::size_t depth) {
    const char close = t_[i_] == '{' ? '}' : ']';
    const bool object = close == '}';
    const char* eof = object ? "EOF while parsing an object" : "EOF while parsing a list";
    ++i_;
    skip_ws();
    if (i_ < t_.size() && t_[i_] == close) {
      ++i_;
      return {};
    }
    while (true) {
      skip_ws();
      if (object) {
        if (i_ >= t_.size()) return error_here(eof);
        if (t_[i_] != '"') return error_here("key must be a string");
        if (auto k = string(); !k) return fail(k.error());
        skip_ws();
        if (i_ >= t_.size()) return error_here(eof);
        if (t_[i_] != ':') return error_here("expected `:`");
        ++i_;
      }
      if (auto v = value(depth + 1); !v) return fail(v.error());
      skip_ws();
      if (i_ >= t_.size()) return error_here(eof);
      if (t_[i_] == close) {
        ++i_;
        return {};
      }
      if (t_[i_] != ',') return error_here(object ? "expected `,` or `}`" : "expected `,` or `]`");
      ++i_;
      skip_ws();
      if (i_ < t_.size() && t_[i_] == close) return error_here("trailing comma");
    }
  }

  // Follows the JSON number grammar: an optional minus, then a single 0 or digits not starting
  // with 0, then an optional fraction and exponent, each needing a digit. "01" fails at the 1 and
  // "1." fails just after the dot. Only a number with neither part is Integer.
  Result<Scalar> number() {
    const std::size_t start = i_;
    bool integer = true;
    auto digit = [&] { return i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9'; };
    if (t_[i_] == '-') ++i_;
    if (!digit()) return error_here(i_ >= t_.size() ? "EOF while parsing a value" : "invalid number");
    if (t_[i_] == '0') {
      ++i_;
      if (digit()) return error_here("invalid number");
    } else {
      while (digit()) ++i_;
    }
    if (i_ < t_.size() && t_[i_] == '.') {
      integer = false;
      ++i_;
      if (!digit()) return error_here(i_ >= t_.size() ? "EOF while parsing a value" : "invalid number");
      while (digit()) ++i_;
    }
    if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      integer = false;
      ++i_;
      if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
      if (!digit()) return error_here(i_ >= t_.size() ? "EOF while parsing a value" : "invalid number");
      while (digit()) ++i_;
    }
    Scalar v;
    v.kind = integer ? Scalar::Kind::Integer : Scalar::Kind::Float;
    v.text = std::string(t_.substr(start, i_ - start));
    // Negative zero counts as the integer 0, so it is accepted as a u32.
    if (v.text == "-0") v.text = "0";
    return v;
  }

  Result<unsigned> hex4() {
    unsigned v = 0;
    for (int k = 0; k < 4; ++k, ++i_) {
      if (i_ >= t_.size()) return error_here("EOF while parsing a string");
      char c = t_[i_];
      unsigned d;
      if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
      else return error_here("invalid escape");
      v = v * 16 + d;
    }
    return v;
  }

  Result<std::string> string() {
    ++i_;  // opening quote
    std::string out;
    while (true) {
      if (i_ >= t_.size()) return error_here("EOF while parsing a string");
      const char c = t_[i_];
      if (c == '"') {
        ++i_;
        return out;
      }
      // Raw bytes below 0x20 are refused; they may only appear in escaped form, such as \n.
      if (static_cast<unsigned char>(c) < 0x20)
        return error_here("control character (\\u0000-\\u001F) found while parsing a string");
      // Bytes of 0x80 and above are copied unchecked, so the result keeps whatever encoding the
      // text had.
      if (c != '\\') {
        out.push_back(c);
        ++i_;
        continue;
      }
      ++i_;
      if (i_ >= t_.size()) return error_here("EOF while parsing a string");
      const char e = t_[i_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          auto hi = hex4();
          if (!hi) return fail(hi.error());
          char32_t cp = *hi;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return error_before("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i_ + 1 >= t_.size() || t_[i_] != '\\' || t_[i_ + 1] != 'u')
              return error_here("unexpected end of hex escape");
            i_ += 2;
            auto lo = hex4();
            if (!lo) return fail(lo.error());
            if (*lo < 0xDC00 || *lo > 0xDFFF) return error_before("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
          }
          support::text::append_utf8(out, cp);
          break;
        }
        default:
          return error_before("invalid escape");
      }
    }
  }
};

}  // namespace

Result<std::filesystem::path> app_data_dir() { return platform::app_data_dir(); }

Result<AppSettings> parse_settings(std::string_view text) { return Reader(text).read(); }

// A file that cannot be read logs at info level; a file that fails to parse logs the reader's
// message at warn level. Either way all defaults come back, never a partly filled record from a
// failed parse.
AppSettings load_settings_from(const fs::path& file) {
  const std::string path = file.string();
  // Only a regular file is read: a folder, FIFO or device counts as no file.
  auto text = support::file::read_utf8(file);
  if (!text) {
    logging::info(kTarget, "No settings file found, using defaults", {logging::display("path", path)});
    return AppSettings::defaults();
  }
  auto parsed = parse_settings(*text);
  if (!parsed) {
    logging::warn(kTarget, "Failed to parse settings, using defaults",
                  {logging::display("error", parsed.error()), logging::display("path", path)});
    return AppSettings::defaults();
  }
  logging::info(kTarget, "Loaded settings from disk", {logging::display("path", path)});
  return std::move(*parsed);
}

AppSettings load_settings() {
  auto dir = platform::app_data_dir();
  if (!dir) {
    // No data folder, so no file; never fall back to the working directory.
    logging::info(kTarget, "No settings file found, using defaults",
                  {logging::display("path", "settings.json")});
    return AppSettings::defaults();
  }
  return load_settings_from(*dir / "settings.json");
}

}  // namespace ostrel::settings
