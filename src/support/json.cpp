/*
 * Reads and writes JSON with two parsers behind one interface. simdjson parses first; its tape is
 * checked for repeated keys, nesting depth and integer -0, then copied into a Value or Ordered.
 * Anything it refuses is parsed again by an nlohmann SAX builder, which words the error or gives
 * the value. TapeReader lends each thread one reusable parser, KeptTape keeps a copy of a tape,
 * PiecewiseReader splits a top-level object's arrays into runs parsed on demand, and Node reads
 * either a tape or a Value. The writers, the streaming Writer and the FieldReader accessors
 * produce text and error messages in one shared style.
 */
#include "support/json.hpp"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "support/json_tape.hpp"
#include "support/text.hpp"

namespace ostrel::support::json {
namespace {

// ---------------------------------------------------------------------------------------------
// Reading

// Line and column (both from 1, column in bytes) of a byte offset.
std::string position_text(std::string_view text, std::size_t offset) {
  // Clamps the offset so that an offset past the end is placed at the end of the text.
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format(" at line {} column {}", line, offset - line_start + 1);
}

// An input iterator that reports how far the parser has read, so that errors found in the
// SAX handler (duplicate keys) can be placed.
struct TrackingIt {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // p is the current byte. reached points at one pointer shared by the begin and end iterators and
  // by the builder, so the builder can see how far the parser has read.
  const char* p = nullptr;
  const char** reached = nullptr;

  reference operator*() const { return *p; }
  // Every advance publishes the new position. The postfix form goes through this one, so it does
  // the same.
  TrackingIt& operator++() {
    ++p;
    *reached = p;
    return *this;
  }
  TrackingIt operator++(int) {
    TrackingIt old = *this;
    ++*this;
    return old;
  }
  // Only positions are compared: both iterators share the same reached pointer.
  bool operator==(const TrackingIt& o) const { return p == o.p; }
};

// JSON's four whitespace bytes; form feed and other spaces do not count.
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// End of the JSON number starting at i (already checked by the parser).
std::size_t number_end(std::string_view s, std::size_t i) {
  // Advances the captured i over a run of ASCII digits.
  auto digits = [&] {
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  };
  if (i < s.size() && s[i] == '-') ++i;
  // JSON allows only a single leading 0. In "0123" the end is 1, and the rest is then reported as
  // trailing characters.
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else {
    digits();
  }
  // A fraction and an exponent are each optional. For "-1.5e+3" the end is 7.
  if (i < s.size() && s[i] == '.') {
    ++i;
    digits();
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    digits();
  }
  return i;
}

// The parser's own wording without its "[json.exception...] parse error at ...: " prefix.
std::string library_message(const nlohmann::detail::exception& ex) {
  // For a parse error the text is cut after the first ": " that follows "parse error". For other
  // library exceptions it is cut after the "] " that closes the id tag.
  std::string msg = ex.what();
  const auto at = msg.find("parse error");
  if (at != std::string::npos) {
    const auto colon = msg.find(": ", at);
    if (colon != std::string::npos) msg.erase(0, colon + 2);
  } else if (const auto close = msg.find("] "); close != std::string::npos) {
    msg.erase(0, close + 2);
  }
  return msg;
}

// Containers nested deeper than this are refused by every reader here. 128 nested levels pass and
// the 129th does not.
constexpr std::size_t kMaxDepth = 128;

// SAX handler that builds a J through a stack of pointers to the open containers. Every callback
// returns false to stop the parse, setting error first. Only the top container ever grows, so
// pointers to its ancestors stay valid. For Value, repeated keys are found by looking up the map
// being built. For any other J, each open object keeps its own set of the keys seen so far.
template <class J>
class StrictBuilder {
 public:
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  StrictBuilder(std::string_view text, const char** reached, bool allow_duplicates)
      : text_(text), reached_(reached), allow_duplicates_(allow_duplicates) {}

  // The finished document. It is only meaningful when done is true.
  J root;
  std::string error;
  // Byte offset just past the top-level value, once it is complete.
  std::size_t value_end = 0;
  // Set once the outermost value is complete. A parse that stops before that counts as EOF.
  bool done = false;

  // Every scalar goes through put, which places it in the open container or makes it the root.
  bool null() { return put(J(nullptr)); }
  bool boolean(bool b) { return put(J(b)); }
  bool number_integer(typename J::number_integer_t n) { return put(J(n)); }
  bool number_unsigned(typename J::number_unsigned_t n) { return put(J(n)); }
  // The number's source text is ignored: only its double value is kept.
  bool number_float(typename J::number_float_t d, const string_t&) { return put(J(d)); }
  bool string(string_t& s) { return put(J(std::move(s))); }
  bool binary(binary_t& b) { return put(J::binary(std::move(b))); }

  // Depth is checked before anything is inserted. The new container's slot then becomes the top of
  // the stack.
  bool start_object(std::size_t) {
    if (too_deep()) return false;
    J* slot = insert(J::object());
    stack_.push_back(slot);
    if constexpr (!std::is_same_v<J, Value>) keys_.emplace_back();
    return true;
  }
  bool key(string_t& k) {
    // The key belongs to the innermost open object.
    J* top = stack_.back();
    bool dup = false;
    if (allow_duplicates_) {
      // The later value replaces the earlier one in place.
    } else if constexpr (std::is_same_v<J, Value>) {
      dup = top->contains(k);
    } else {
      dup = !keys_.back().insert(k).second;
    }
    if (dup) {
      // The duplicate is placed at the last byte read; the check for zero keeps the offset from
      // wrapping when nothing has been read.
      const std::size_t read = static_cast<std::size_t>(*reached_ - text_.data());
      error = fmt::format("duplicate field `{}`{}", k, position_text(text_, read == 0 ? 0 : read - 1));
      return false;
    }
    // Held until the value arrives, and then used by insert.
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() {
    // The closed container's key set goes with it, so each object checks only its own keys.
    stack_.pop_back();
    if constexpr (!std::is_same_v<J, Value>) keys_.pop_back();
    return closed();
  }
  bool start_array(std::size_t) {
    if (too_deep()) return false;
    J* slot = insert(J::array());
    stack_.push_back(slot);
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return closed();
  }

  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
    // position counts the bytes read, so position - 1 is the byte at fault; 0 stays 0.
    const std::size_t offset = position == 0 ? 0 : position - 1;
    std::string what;
    // The library's id 406 marks a number it cannot hold, e.g. 1e999.
    if (ex.id == 406) {
      what = "number out of range";
    } else {
      what = library_message(ex);
      // The library quotes the whole token read so far, which can be a long string: keep its end.
      constexpr std::size_t kShown = 40;
      if (last_token.size() > kShown) {
        const std::string quoted = "last read: '" + last_token + "'";
        if (const auto at = what.find(quoted); at != std::string::npos) {
          const std::string tail(text::tail_bytes(last_token, kShown));
          what.replace(at, quoted.size(), "last read: '..." + tail + "'");
        }
      }
      // The library's wording can quote input bytes that are not UTF-8; they are replaced so the
      // message is valid text.
      what = text::from_lossy(what);
      if (what.find("missing closing quote") != std::string::npos) {
        what = "EOF while parsing a string";
      } else if (offset >= text_.size()) {
        if (stack_.empty()) {
          what = "EOF while parsing a value";
        } else if (stack_.back()->is_array()) {
          what = "EOF while parsing a list";
        } else {
          what = "EOF while parsing an object";
        }
      }
    }
    // The error is built once and kept; returning false ends the parse.
    error = what + position_text(text_, offset);
    return false;
  }

 private:
  // The writers recurse, so nesting from outside input is bounded here.
  bool too_deep() {
    // stack_ holds one entry per open container, so the 129th nested opening is the first refused.
    if (stack_.size() < kMaxDepth) return false;
    const std::size_t read = static_cast<std::size_t>(*reached_ - text_.data());
    error = "recursion limit exceeded" + position_text(text_, read == 0 ? 0 : read - 1);
    return true;
  }

  // Places v as the root, appends it to an open array, or stores it under pending_key_ in an open
  // object. Returns a pointer to where it now lives. With duplicates allowed, operator[] finds the
  // earlier slot and the assignment replaces it in place.
  J* insert(J v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    J* top = stack_.back();
    if (top->is_array()) {
      top->push_back(std::move(v));
      return &top->back();
    }
    J& slot = (*top)[pending_key_];
    slot = std::move(v);
    return &slot;
  }
  // When v is the whole document, records where it ends. For a number, the parser only knows it
  // has ended after reading the byte that follows, so the tracked position may lie past it; the
  // end is found again from the first non-space byte.
  bool put(J v) {
    const bool top_level = stack_.empty();
    const bool is_number = v.is_number();
    insert(std::move(v));
    if (top_level) {
      done = true;
      if (is_number) {
        std::size_t i = 0;
        while (i < text_.size() && is_json_space(text_[i])) ++i;
        value_end = number_end(text_, i);
      } else {
        value_end = static_cast<std::size_t>(*reached_ - text_.data());
      }
    }
    return true;
  }
  // The outermost container closing completes the document. reached then lies just past its
  // bracket.
  bool closed() {
    if (stack_.empty()) {
      done = true;
      value_end = static_cast<std::size_t>(*reached_ - text_.data());
    }
    return true;
  }

  std::string_view text_;
  const char** reached_;
  bool allow_duplicates_;
  std::vector<J*> stack_;
  std::vector<std::unordered_set<std::string>> keys_;
  std::string pending_key_;
};

// Fallback and error-wording reader. A byte-order mark is refused at offset 0 as "expected value".
template <class J>
Result<J> parse_strict(std::string_view text, bool allow_duplicates = false) {
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value" + position_text(text, 0));
  // reached starts at the first byte, so errors found before anything is read are placed at offset
  // 0.
  const char* reached = text.data();
  StrictBuilder<J> builder(text, &reached, allow_duplicates);
  TrackingIt first{text.data(), &reached};
  TrackingIt last{text.data() + text.size(), &reached};
  bool ok;
  try {
    // strict=false lets the parser stop after one value. Trailing text is then checked here
    // against value_end.
    ok = J::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, /*strict=*/false);
  } catch (const std::exception& e) {
    // Exceptions not passed to parse_error land here, prefixed so they still read as a JSON
    // failure.
    return fail(std::string("invalid JSON: ") + e.what());
  }
  if (!ok || !builder.done) {
    // The parser stopped without reporting anything, e.g. on empty or all-space text: worded as
    // EOF at the end.
    if (builder.error.empty()) return fail("EOF while parsing a value" + position_text(text, text.size()));
    return fail(builder.error);
  }
  std::size_t i = builder.value_end;
  while (i < text.size() && is_json_space(text[i])) ++i;
  if (i < text.size()) return fail("trailing characters" + position_text(text, i));
  return std::move(builder.root);
}

// ---------------------------------------------------------------------------------------------
// Fast reading: simdjson checks the text (UTF-8 included) and builds its tape, which is then
// copied into the value. Anything it refuses, or the copy cannot take as it stands (a key given
// twice, nesting past the cap), is read again by parse_strict above, which words the error or, for
// integers past the u64 range, gives the value. Errors are rare; successes take the fast path.

std::atomic<bool> g_exact_only{false};

}  // namespace

namespace detail {

// One parser per thread, and one padded copy of the text, kept for their buffers; ones grown by a
// very large text are let go.
struct ThreadReader {
  // Reused across parses. A document read from it lasts only until the next parse on this reader.
  simdjson::dom::parser parser;
  // The padded copy of the text, grown on demand and reused. copy_size is its capacity in bytes.
  std::unique_ptr<char[]> copy;
  std::size_t copy_size = 0;
  // True while a TapeReader holds this reader, so a second TapeReader on the same thread takes its
  // own and the two do not overwrite each other.
  bool lent = false;

  simdjson::simdjson_result<simdjson::dom::element> parse(std::string_view text) { return parse_parts("", text, ""); }

  // head, text and tail read as one text.
  simdjson::simdjson_result<simdjson::dom::element> parse_parts(std::string_view head, std::string_view text,
                                                               std::string_view tail) {
    // The buffer at least doubles when it grows, so a series of growing texts costs few
    // allocations. Its old contents are not kept.
    const std::size_t size = head.size() + text.size() + tail.size();
    const std::size_t need = size + simdjson::SIMDJSON_PADDING;
    if (need > copy_size) {
      copy_size = std::max(need, copy_size * 2);
      copy = std::make_unique_for_overwrite<char[]>(copy_size);
    }
    char* out = copy.get();
    // A default view has no data at all: memcpy must not be handed its null pointer.
    for (std::string_view part : {head, text, tail}) {
      if (part.empty()) continue;
      std::memcpy(out, part.data(), part.size());
      out += part.size();
    }
    // simdjson may read up to its padding past the text; those bytes are zeroed.
    std::memset(out, 0, simdjson::SIMDJSON_PADDING);
    out = copy.get();
    // simdjson refuses what nests past the cap (and a little less: those texts take the exact
    // path), so a generic reading needs no walk of its own to check it.
    if (parser.max_depth() != kMaxDepth || parser.capacity() < size) {
      // The depth cap and enough capacity are set here once, so the parse is told not to
      // reallocate. An allocation failure is returned as the result.
      if (auto err = parser.allocate(std::max(size, parser.capacity()), kMaxDepth); err) return err;
    }
    return parser.parse(out, size, /*realloc_if_needed=*/false);
  }
  // A string with room for simdjson's padding after its text is read where it stands.
  simdjson::simdjson_result<simdjson::dom::element> parse_in_place(const std::string& text) {
    // simdjson may read past the end into the padding, so the string must own that many spare
    // bytes past its size; otherwise the text is copied.
    if (text.capacity() - text.size() < simdjson::SIMDJSON_PADDING) return parse(text);
    if (parser.max_depth() != kMaxDepth || parser.capacity() < text.size()) {
      if (auto err = parser.allocate(std::max(text.size(), parser.capacity()), kMaxDepth); err) return err;
    }
    return parser.parse(text.data(), text.size(), /*realloc_if_needed=*/false);
  }
  void release_if_large() {
    // Buffers above 8 MiB are freed after use, so one very large text does not keep its memory for
    // the rest of the thread's life.
    constexpr std::size_t kKept = 8u << 20;
    if (parser.capacity() > kKept) parser = simdjson::dom::parser();
    if (copy_size > kKept) {
      copy.reset();
      copy_size = 0;
    }
  }
};

}  // namespace detail

namespace {

detail::ThreadReader& thread_reader() {
  // One reader per thread, created on first use and kept until the thread ends.
  thread_local detail::ThreadReader reader;
  return reader;
}

// Copies a simdjson element into a J recursively. A false result means the text must be read by
// parse_strict instead.
template <class J>
class TapeCopy {
 public:
  explicit TapeCopy(bool allow_duplicates) : allow_duplicates_(allow_duplicates) {}

  // An integer 0 was met: it may have been written -0.
  bool saw_zero = false;

  // False when the text must be read by the exact reader instead.
  bool copy(simdjson::dom::element e, J& out, std::size_t depth) {
    using simdjson::dom::element_type;
    switch (e.type()) {
      case element_type::ARRAY: {
        // Containers at depth 0 to 127 are copied, matching the 128 levels StrictBuilder allows.
        if (depth >= kMaxDepth) return false;
        simdjson::dom::array arr = e.get_array().value_unsafe();
        out = J::array();
        auto& items = out.template get_ref<typename J::array_t&>();
        items.reserve(arr.size());
        for (simdjson::dom::element child : arr) {
          // Each child is built in place in its new slot.
          if (!copy(child, items.emplace_back(), depth + 1)) return false;
        }
        return true;
      }
      case element_type::OBJECT: {
        if (depth >= kMaxDepth) return false;
        out = J::object();
        return copy_object(e.get_object().value_unsafe(), out.template get_ref<typename J::object_t&>(), depth);
      }
      case element_type::STRING:
        out = std::string(e.get_string().value_unsafe());
        return true;
      case element_type::INT64: {
        const std::int64_t n = e.get_int64().value_unsafe();
        if (n == 0) saw_zero = true;
        // Non-negative integers are stored unsigned and negative ones signed, as the nlohmann
        // parser stores them, so both paths give the same value types.
        if (n >= 0) {
          out = static_cast<std::uint64_t>(n);
        } else {
          out = n;
        }
        return true;
      }
      case element_type::UINT64:
        out = e.get_uint64().value_unsafe();
        return true;
      case element_type::DOUBLE:
        out = e.get_double().value_unsafe();
        return true;
      case element_type::BOOL:
        out = e.get_bool().value_unsafe();
        return true;
      case element_type::NULL_VALUE:
        out = nullptr;
        return true;
    }
    // A type not handled above sends the text to the exact path.
    return false;
  }

 private:
  // Value's objects are maps: try_emplace finds a repeated key. With duplicates allowed, the
  // earlier value is cleared and the later one is copied over it.
  bool copy_object(simdjson::dom::object obj, typename J::object_t& members, std::size_t depth) {
    if constexpr (std::is_same_v<J, Value>) {
      for (simdjson::dom::key_value_pair kv : obj) {
        auto [it, added] = members.try_emplace(std::string(kv.key));
        if (!added) {
          if (!allow_duplicates_) return false;
          it->second = J();
        }
        if (!copy(kv.value, it->second, depth + 1)) return false;
      }
      return true;
    } else {
      // ordered_map finds keys by a linear search: fine for small objects, a map for large ones.
      auto& items = static_cast<std::vector<typename J::object_t::value_type>&>(members);
      constexpr std::size_t kLinear = 16;
      const std::size_t n = obj.size();
      items.reserve(n);
      // Holds views of simdjson's key bytes, which stay valid while the document being copied
      // lives.
      std::unordered_map<std::string_view, std::size_t> index;
      for (simdjson::dom::key_value_pair kv : obj) {
        // at starts as the index of a new member. A repeated key points it back at the earlier
        // one.
        std::size_t at = items.size();
        if (n <= kLinear) {
          for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].first == kv.key) {
              at = i;
              break;
            }
          }
        } else if (auto [it, added] = index.try_emplace(kv.key, items.size()); !added) {
          at = it->second;
        }
        if (at < items.size()) {
          if (!allow_duplicates_) return false;
          items[at].second = J();
        } else {
          // A new key is appended, so at, which was items.size() before the append, now indexes
          // it.
          items.emplace_back(std::string(kv.key), J());
        }
        if (!copy(kv.value, items[at].second, depth + 1)) return false;
      }
      return true;
    }
  }

  bool allow_duplicates_;
};

// simdjson reads the integer -0 as 0, which would come out unsigned: such texts go the exact way.
// "-0" standing as a whole value (after "[", "," or ":" and before ",", "]" or "}"); the same
// letters inside a string only cost the slower read.
bool has_negative_zero_integer(std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  // Pages hold many a "-" but few a "-0".
  static constexpr std::string_view kMinusZero[] = {"-0"};
  for (const text::PatternHit hit : text::find_patterns(text, kMinusZero)) {
    const char* before = begin + hit.at;
    while (before > begin && is_json_space(before[-1])) --before;
    const char* after = begin + hit.at + 2;
    while (after < end && is_json_space(*after)) ++after;
    const bool starts = before == begin || before[-1] == '[' || before[-1] == ',' || before[-1] == ':';
    const bool ends = after == end || *after == ',' || *after == ']' || *after == '}';
    if (starts && ends) return true;
  }
  return false;
}

template <class J>
Result<J> parse_fast(std::string_view text, bool allow_duplicates = false) {
  // A byte-order mark skips the fast path, so parse_strict gives its own wording for it.
  if (!g_exact_only.load(std::memory_order_relaxed) && !text.starts_with("\xEF\xBB\xBF")) {
    // Borrows this thread's reader, so repeated calls reuse one parser and buffer.
    TapeReader reader;
    simdjson::dom::element root;
    if (reader.parse(text).get(root) == simdjson::SUCCESS) {
      J out;
      TapeCopy<J> tape(allow_duplicates);
      const bool copied = tape.copy(root, out, 0);
      // The text is only searched for -0 when an integer 0 was actually met.
      if (copied && !(tape.saw_zero && has_negative_zero_integer(text))) return out;
    }
  }
  // Reached on any refusal. parse_strict either words the error or, for a text the copy could not
  // take as it stands, gives the value.
  return parse_strict<J>(text, allow_duplicates);
}

// A cheap hash of a key: its length and its first and last eight bytes (a shorter key whole, by
// loads that stay inside it). Reads only the key's own bytes, so any view will do.
std::uint64_t key_hash(std::string_view k) {
  const char* const p = k.data();
  const std::size_t n = k.size();
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  // For keys of 8 to 15 bytes the two 8-byte loads overlap. For 4 to 7 bytes two 4-byte loads
  // overlap in the same way.
  if (n >= 8) {
    std::memcpy(&head, p, sizeof head);
    std::memcpy(&tail, p + n - 8, sizeof tail);
  } else if (n >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, p, sizeof first);
    std::memcpy(&last, p + n - 4, sizeof last);
    head = first | (std::uint64_t{last} << 32);
  } else if (n > 0) {
    // Below 4 bytes the first, middle and last bytes are used: for "ab" that is 'a', 'b', 'b'.
    head = static_cast<unsigned char>(p[0]) | (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
           (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
  }
  // Equal keys always hash alike. Different keys may still collide, which callers settle by
  // comparing the keys themselves.
  std::uint64_t h = (head ^ (tail * 0x9E3779B97F4A7C15u) ^ n) * 0xBF58476D1CE4E5B9u;
  return h ^ (h >> 31);
}

// Whether keys[0, n) holds one key twice: few compared pairwise, more through an open-addressed
// table on the stack, the most sorted (in place: the caller is done with them).
bool repeated_key(std::string_view* keys, std::size_t n) {
  // At 12 keys the pairwise check costs at most 66 comparisons.
  constexpr std::size_t kLinear = 12;
  constexpr std::size_t kMostSlots = 512;
  if (n <= kLinear) {
    for (std::size_t i = 1; i < n; ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (keys[i] == keys[j]) return true;
    return false;
  }
  // Up to 256 keys use the stack table. The slot count is a power of two, at least 32 and at least
  // twice the keys, so the table is at most half full: 100 keys get 256 slots.
  if (n <= kMostSlots / 2) {
    // Each slot holds the key's hash with its low bit set (0 is free) and its index: whole keys
    // are compared only when the hashes agree.
    std::size_t slots = 32;
    while (slots < 2 * n) slots *= 2;
    std::array<std::uint64_t, kMostSlots> table;
    // Only the slots in use are cleared; the rest of the array is never read.
    std::fill_n(table.begin(), slots, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t h = key_hash(keys[i]);
      // The tag keeps the hash's upper 32 bits. Bits 1 to 31 later hold the key's index, which
      // stays below 256 here.
      const std::uint64_t tag = (h & ~std::uint64_t{0xFFFF'FFFF}) | 1;
      // Linear probing starts at the hash's low bits.
      std::size_t at = h & (slots - 1);
      while (table[at] != 0) {
        if ((table[at] & ~std::uint64_t{0xFFFF'FFFF}) == (tag & ~std::uint64_t{0xFFFF'FFFF}) &&
            keys[(table[at] >> 1) & 0x7FFF'FFFF] == keys[i])
          return true;
        at = (at + 1) & (slots - 1);
      }
      table[at] = tag | (static_cast<std::uint64_t>(i) << 1);
    }
    return false;
  }
  // Sorting reorders the caller's array. adjacent_find then finds any two equal neighbours.
  std::sort(keys, keys + n);
  return std::adjacent_find(keys, keys + n) != keys + n;
}

}  // namespace

// Shares repeated_key with the readers here. For more than 256 keys it reorders the array passed
// in.
bool has_repeated_key(std::string_view* keys, std::size_t n) { return repeated_key(keys, n); }

// True when no object anywhere in value repeats a key. Each object's values are checked before its
// own list of keys.
bool keys_once(Tape value) {
  simdjson::dom::array array;
  if (value.get_array().get(array) == simdjson::SUCCESS) {
    // An array of strings, booleans and nulls only (most in store replies) takes one slot per
    // element besides its two ends, and holds no container, which would take two or more.
    if (array.number_of_slots() == array.size() + 2) return true;
    for (const Tape e : array)
      if (!keys_once(e)) return false;
    return true;
  }
  simdjson::dom::object object;
  // Scalars hold no keys.
  if (value.get_object().get(object) != simdjson::SUCCESS) return true;
  std::vector<std::string_view> keys;
  for (const simdjson::dom::key_value_pair kv : object) {
    keys.push_back(kv.key);
    if (!keys_once(kv.value)) return false;
  }
  return !repeated_key(keys.data(), keys.size());
}

namespace {

// Whether the document holds no container at or past the cap (counting from `depth` at its
// root) and, when keys are checked, no object with a key twice. Also notes an integer 0, which
// may have been written -0. Walks the tape's words in order, with a stack of its open containers
// and the keys of the open objects, instead of following each element to the next.
bool plain_tape(const simdjson::dom::document& doc, std::size_t depth, bool check_keys, bool* saw_zero) {
  constexpr std::uint64_t kPayload = (std::uint64_t{1} << 56) - 1;
  const std::uint64_t* const tape = doc.tape.get();
  const std::uint8_t* const strings = doc.string_buf.get();
  // The first root word's payload is the index of the closing root word, so the loop covers
  // everything between the two.
  const std::size_t end = static_cast<std::size_t>(tape[0] & kPayload);
  // The parser refuses nesting past the cap, so the stack of open containers is bounded.
  struct Open {
    // Where this container's keys start in keys. want_key says whether the next string in an
    // object is a key.
    std::uint32_t keys_from;
    bool object;
    bool want_key;
  };
  std::array<Open, kMaxDepth + 2> open;
  std::size_t depth_now = 0;
  // Reused across calls on a thread for its allocation; cleared on entry.
  thread_local std::vector<std::string_view> key_store;
  std::vector<std::string_view>& keys = key_store;
  keys.clear();
  for (std::size_t i = 1; i < end; ++i) {
    const std::uint64_t word = tape[i];
    const auto type = static_cast<char>(word >> 56);
    if (type == '"' && depth_now > 0 && open[depth_now - 1].want_key) {
      // An object's key: always a string.
      if (check_keys) {
        const std::uint8_t* at = strings + (word & kPayload);
        std::uint32_t length;
        std::memcpy(&length, at, sizeof length);
        keys.emplace_back(reinterpret_cast<const char*>(at + sizeof length), length);
      }
      open[depth_now - 1].want_key = false;
      continue;
    }
    switch (type) {
      case '{':
      case '[':
        // depth counts the levels above this document, so pieces read one level down meet the same
        // cap as the whole text.
        if (depth + depth_now >= kMaxDepth || depth_now >= open.size()) return false;
        // An opening word is not a completed value, so it skips the want_key update at the end of
        // the loop. The parent's flag is set when this container closes.
        open[depth_now++] = {static_cast<std::uint32_t>(keys.size()), type == '{', type == '{'};
        continue;
      case '}':
      case ']': {
        if (depth_now == 0) return false;
        const Open closed = open[--depth_now];
        if (closed.object && check_keys) {
          // The closed object's keys are checked, then dropped, so an outer object checks only its
          // own keys.
          if (repeated_key(keys.data() + closed.keys_from, keys.size() - closed.keys_from)) return false;
          keys.resize(closed.keys_from);
        }
        break;
      }
      case 'l':
        // The second word is the integer's bits; 0 means the integer 0, which may have been
        // written -0.
        if (saw_zero && tape[i + 1] == 0) *saw_zero = true;
        ++i;
        break;
      case 'u':
      case 'd':
        // Skips the value word of an unsigned or double number.
        ++i;
        break;
      default:
        break;
    }
    // A value has ended: in an object, a key comes next.
    if (depth_now > 0 && open[depth_now - 1].object) open[depth_now - 1].want_key = true;
  }
  return true;
}

}  // namespace

// Fast read for a caller that holds its own parser. Any refusal returns nullopt, and then no tape
// is given.
std::optional<simdjson::dom::element> read_tape(simdjson::dom::parser& parser, std::string_view text) {
  if (g_exact_only.load(std::memory_order_relaxed) || text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  simdjson::dom::element root;
  // simdjson copies the text with memcpy, which must not be handed a default view's null pointer.
  const char* const data = text.empty() ? "" : text.data();
  if (parser.parse(data, text.size()).get(root) != simdjson::SUCCESS) return std::nullopt;
  bool saw_zero = false;
  if (!plain_tape(parser.doc, 0, true, &saw_zero)) return std::nullopt;
  if (saw_zero && has_negative_zero_integer(text)) return std::nullopt;
  return root;
}

// ---------------------------------------------------------------------------------------------
// TapeReader

TapeReader::TapeReader() : reader_(&thread_reader()) {
  // Another TapeReader on this thread already holds the shared reader, so this one makes its own
  // rather than overwrite that one's document.
  if (reader_->lent) {
    own_ = std::make_unique<detail::ThreadReader>();
    reader_ = own_.get();
  }
  reader_->lent = true;
}

TapeReader::~TapeReader() {
  // Only the shared reader trims its buffers; a private one is freed with this TapeReader.
  reader_->lent = false;
  if (!own_) reader_->release_if_large();
}

// The tape points into this reader's document. Any later parse on this TapeReader overwrites it.
simdjson::simdjson_result<Tape> TapeReader::parse(std::string_view text) { return reader_->parse(text); }
const simdjson::dom::document& TapeReader::document() const { return reader_->parser.doc; }
// Wraps the elements in brackets while copying into the padded buffer, without building a joined
// string first.
simdjson::simdjson_result<Tape> TapeReader::parse_array_of(std::string_view elements) {
  return reader_->parse_parts("[", elements, "]");
}

namespace {

// Reads text with this reader and, for the strict forms, walks the tape for repeated keys.
// in_place, when given, is the string holding text, read where it stands if its spare capacity
// allows.
std::optional<Tape> checked_tape(TapeReader& reader, std::string_view text, bool check_keys,
                                 const std::string* in_place = nullptr) {
  if (g_exact_only.load(std::memory_order_relaxed) || text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // A text without a brace holds no object, so no key twice: its tape needs no walk. Looked at
  // before the reading, which may write over a text taken from the last one.
  const bool may_repeat_keys = check_keys && text.find('{') != std::string_view::npos;
  Tape root;
  if ((in_place ? reader.parse_in_place(*in_place) : reader.parse(text)).get(root) != simdjson::SUCCESS)
    return std::nullopt;
  // The parser itself refused nesting past the cap; -0 is let through (see strict()).
  if (may_repeat_keys && !plain_tape(reader.document(), 0, true, nullptr)) return std::nullopt;
  return root;
}

}  // namespace

// Strict readings refuse repeated keys; the generic ones below take the tape unchecked.
std::optional<Tape> TapeReader::strict(std::string_view text) { return checked_tape(*this, text, true); }
std::optional<Tape> TapeReader::strict_in_place(const std::string& text) {
  return checked_tape(*this, text, true, &text);
}
simdjson::simdjson_result<Tape> TapeReader::parse_in_place(const std::string& text) {
  return reader_->parse_in_place(text);
}
std::optional<Tape> TapeReader::generic(std::string_view text) { return checked_tape(*this, text, false); }
std::optional<Tape> TapeReader::generic_in_place(const std::string& text) {
  return checked_tape(*this, text, false, &text);
}

// ---------------------------------------------------------------------------------------------
// KeptTape

std::optional<KeptTape> KeptTape::generic(TapeReader& reader, std::string_view text, bool may_hold_minus_zero) {
  const auto root = reader.generic(text);
  if (!root) return std::nullopt;
  constexpr std::uint64_t kPayload = (std::uint64_t{1} << 56) - 1;
  const simdjson::dom::document& read = reader.document();
  const std::uint64_t* const tape = read.tape.get();
  // The closing root word's index plus one is the tape's length in words.
  const std::size_t words = static_cast<std::size_t>(tape[0] & kPayload) + 1;
  KeptTape kept;
  kept.doc_.tape = std::make_unique_for_overwrite<std::uint64_t[]>(words);
  std::uint64_t* const copy = kept.doc_.tape.get();
  // The tape is copied as it is walked. Strings are laid out in the order the tape names them:
  // the last one ends the used part of their buffer.
  std::size_t strings = 0;
  bool saw_zero = false;
  // Both root words are copied as they are; the loop covers the words between them.
  copy[0] = tape[0];
  copy[words - 1] = tape[words - 1];
  for (std::size_t i = 1; i + 1 < words; ++i) {
    const std::uint64_t word = tape[i];
    copy[i] = word;
    switch (static_cast<char>(word >> 56)) {
      case '"': {
        const std::size_t at = static_cast<std::size_t>(word & kPayload);
        std::uint32_t length;
        std::memcpy(&length, read.string_buf.get() + at, sizeof length);
        // The string's end in the buffer is its offset, its 4-byte length, its bytes and one more
        // byte: at 10 with length 3 that gives 18.
        strings = at + sizeof length + length + 1;
        break;
      }
      case 'l':
        // Integer 0 words are noted so -0 is looked for only when needed.
        saw_zero = saw_zero || tape[i + 1] == 0;
        [[fallthrough]];
      case 'u':
      case 'd':
        // The number's value word is copied and skipped, so it is never read as a type word.
        copy[i + 1] = tape[i + 1];
        ++i;
        break;
      default:
        break;
    }
  }
  // Only callers that say the text may hold -0 pay for the search.
  if (may_hold_minus_zero && saw_zero && has_negative_zero_integer(text)) return std::nullopt;
  // At least one byte is allocated, even when the text holds no string.
  kept.doc_.string_buf = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(strings, 1));
  std::memcpy(kept.doc_.string_buf.get(), read.string_buf.get(), strings);
  return kept;
}

Value KeptTape::value() const {
  Value out;
  // Duplicates are allowed because a generic tape's keys were never checked: in a Value a later
  // key replaces the earlier one.
  TapeCopy<Value> copy(/*allow_duplicates=*/true);
  // The parser held the nesting within the cap, and -0 was turned away: the copy always takes it.
  (void)copy.copy(root(), out, 0);
  return out;
}

// ---------------------------------------------------------------------------------------------
// PiecewiseReader

namespace {

constexpr std::size_t kNpos = std::string_view::npos;
// An array member is cut into runs of about this many bytes, each parsed on its own.
constexpr std::size_t kRunBytes = 1u << 20;

std::size_t skip_space(std::string_view s, std::size_t i) {
  while (i < s.size() && is_json_space(s[i])) ++i;
  return i;
}

// The end of the value starting at i, following only strings and brackets (simdjson checks the
// rest when the value is read); npos when a string or bracket is left open.
std::size_t skip_value(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  if (i >= n) return kNpos;
  const auto string_end = [&](std::size_t at) {
    // A backslash skips the byte after it, so an escaped quote does not end the string.
    while (++at < n) {
      if (s[at] == '\\') {
        ++at;
      } else if (s[at] == '"') {
        return at + 1;
      }
    }
    return kNpos;
  };
  const char first = s[i];
  if (first == '"') return string_end(i);
  if (first != '{' && first != '[') {
    while (i < n && s[i] != ',' && s[i] != '}' && s[i] != ']' && !is_json_space(s[i])) ++i;
    return i;
  }
  std::size_t depth = 0;
  while (i < n) {
    const char c = s[i];
    if (c == '"') {
      i = string_end(i);
      if (i == kNpos) return kNpos;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return i + 1;
    }
    ++i;
  }
  return kNpos;
}

// A tape that reads as null, for an element that cannot be had.
Tape null_tape() {
  // The thread-local parser keeps the "null" document alive for the life of the thread, so the
  // returned element stays valid.
  thread_local simdjson::dom::parser parser;
  thread_local Tape null = parser.parse(std::string_view("null")).value_unsafe();
  return null;
}

}  // namespace

// Accepts a reading only if it parsed, passes the depth and key walk and, for a run, holds exactly
// the elements counted while splitting, so the split agrees with the parser.
bool PiecewiseReader::check(simdjson::simdjson_result<Tape> read, std::size_t elements) {
  Tape root;
  if (read.get(root) != simdjson::SUCCESS) return false;
  // Each piece sits one level down in the document.
  if (!plain_tape(reader_.document(), 1, true, nullptr)) return false;
  return elements == 0 || (root.type() == simdjson::dom::element_type::ARRAY && root.get_array().value_unsafe().size() == elements);
}

bool PiecewiseReader::read_member(Member& m) {
  const std::string_view v = m.value;
  // A member that is not an array is checked as a whole value and is not kept.
  if (v.front() != '[') return check(reader_.parse(v), 0);
  m.is_array = true;
  std::size_t j = skip_space(v, 1);
  // "[]" or "[ ]" is an array with no runs and no elements.
  if (j + 1 == v.size() && v[j] == ']') return true;
  std::size_t run_start = j;
  std::size_t count = 0;
  while (true) {
    const std::size_t end = skip_value(v, j);
    // end == j catches an empty element, as in "[1,]", where the scan stops at once on "]".
    if (end == kNpos || end == j) return false;
    ++count;
    const std::size_t after = skip_space(v, end);
    // Elements must be separated by commas, and the closing "]" must be the last byte of the
    // value.
    if (after >= v.size() || (v[after] != ',' && v[after] != ']')) return false;
    const bool last = v[after] == ']';
    if (last && after + 1 != v.size()) return false;
    // A run is flushed at the last element, or once it spans kRunBytes. It runs from its first
    // element to the end of its last, without the comma.
    if (last || end - run_start >= kRunBytes) {
      const std::string_view run = v.substr(run_start, end - run_start);
      if (!check(reader_.parse_array_of(run), count)) return false;
      m.runs.push_back(run);
      m.counts.push_back(count);
      count = 0;
      if (last) return true;
      run_start = skip_space(v, after + 1);
    }
    j = skip_space(v, after + 1);
  }
}

// Splits a top-level object by hand into members, checking each as it is found. Any false result
// means the text is not taken this way. Members from a previous text are cleared first.
bool PiecewiseReader::strict(std::string_view text) {
  members_.clear();
  if (g_exact_only.load(std::memory_order_relaxed)) return false;
  const std::size_t n = text.size();
  std::size_t i = skip_space(text, 0);
  if (i >= n || text[i] != '{') return false;
  i = skip_space(text, i + 1);
  // "{}" passes with no members when only whitespace follows.
  if (i < n && text[i] == '}') return skip_space(text, i + 1) == n;
  while (true) {
    if (i >= n || text[i] != '"') return false;
    std::size_t k = i + 1;
    for (; k < n && text[k] != '"'; ++k) {
      const auto c = static_cast<unsigned char>(text[k]);
      // Keys are printable ASCII without escapes, so their raw bytes equal their decoded text and
      // can be compared directly.
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
    }
    if (k >= n) return false;
    Member m;
    m.key = text.substr(i + 1, k - i - 1);
    // Repeated keys are found by a linear search over the members kept so far.
    for (const Member& other : members_)
      if (other.key == m.key) return false;
    i = skip_space(text, k + 1);
    if (i >= n || text[i] != ':') return false;
    i = skip_space(text, i + 1);
    const std::size_t end = skip_value(text, i);
    if (end == kNpos || end == i) return false;
    m.value = text.substr(i, end - i);
    if (!read_member(m)) return false;
    members_.push_back(std::move(m));
    i = skip_space(text, end);
    if (i < n && text[i] == ',') {
      i = skip_space(text, i + 1);
      continue;
    }
    if (i < n && text[i] == '}') return skip_space(text, i + 1) == n;
    return false;
  }
}

// Only array members give Elements. The result keeps pointers to this reader and its member, so it
// lasts only while both are unchanged.
std::optional<PiecewiseReader::Elements> PiecewiseReader::array(std::string_view key) const {
  for (const Member& m : members_)
    if (m.key == key && m.is_array) return Elements(reader_, m);
  return std::nullopt;
}

PiecewiseReader::Elements::Elements(TapeReader& reader, const Member& member) : reader_(&reader), member_(&member) {
  // The size is the sum of the counts of all runs.
  for (std::size_t c : member.counts) size_ += c;
}

// Keeps one run loaded. Moving forward steps on from the loaded run, and moving back starts again
// from run 0. With counts {3, 4}, index 5 with nothing loaded passes run 0 and loads run 1 at
// first_ 3, giving its element 2. Loading a run re-parses it on the shared reader, which
// overwrites any tapes returned earlier.
Tape PiecewiseReader::Elements::operator[](std::size_t i) const {
  // An index past the end reads as null instead of failing.
  if (i >= size_) return null_tape();
  if (loaded_ && i >= first_ && i < first_ + items_.size()) return items_[i - first_];
  if (!loaded_ || i < first_) {
    run_ = 0;
    first_ = 0;
  } else {
    first_ += member_->counts[run_];
    ++run_;
  }
  while (i >= first_ + member_->counts[run_]) {
    first_ += member_->counts[run_];
    ++run_;
  }
  items_.clear();
  // Marked unloaded before the parse, so a failure leaves no stale cache.
  loaded_ = false;
  Tape root;
  // Read and checked once already: only running out of memory fails here.
  if (reader_->parse_array_of(member_->runs[run_]).get(root) != simdjson::SUCCESS) return null_tape();
  const simdjson::dom::array elements = root.get_array().value_unsafe();
  items_.reserve(member_->counts[run_]);
  for (Tape e : elements) items_.push_back(e);
  loaded_ = true;
  return items_[i - first_];
}

// ---------------------------------------------------------------------------------------------
// Node

namespace {
using simdjson::dom::element_type;
}

// A Node with neither tape nor value answers false to every test, is_null included.
bool Node::is_null() const {
  return on_tape_ ? tape_.type() == element_type::NULL_VALUE : value_ != nullptr && value_->is_null();
}
bool Node::is_array() const {
  return on_tape_ ? tape_.type() == element_type::ARRAY : value_ != nullptr && value_->is_array();
}
bool Node::is_object() const {
  return on_tape_ ? tape_.type() == element_type::OBJECT : value_ != nullptr && value_->is_object();
}
bool Node::is_string() const {
  return on_tape_ ? tape_.type() == element_type::STRING : value_ != nullptr && value_->is_string();
}
bool Node::is_number() const { return on_tape_ ? tape_.is_number() : value_ != nullptr && value_->is_number(); }

// Only arrays have a size; every other kind gives 0.
std::size_t Node::size() const {
  if (on_tape_) return is_array() ? tape_.get_array().value_unsafe().size() : 0;
  return value_ != nullptr && value_->is_array() ? value_->size() : 0;
}

Node Node::operator[](std::size_t i) const {
  if (on_tape_) {
    simdjson::dom::array array;
    Tape e;
    // A non-array or an index past the end gives an empty Node, so a chained lookup goes on to an
    // empty result instead of failing.
    if (tape_.get_array().get(array) != simdjson::SUCCESS || array.at(i).get(e) != simdjson::SUCCESS) return {};
    return Node(e);
  }
  if (value_ == nullptr || !value_->is_array() || value_->size() <= i) return {};
  return Node((*value_)[i]);
}

Node Node::at(std::initializer_list<std::size_t> path) const {
  Node cur = *this;
  // at({0, 2}) is (*this)[0][2]; an empty Node part way through stays empty.
  for (std::size_t i : path) cur = cur[i];
  return cur;
}

Node Node::member(std::string_view key) const {
  if (on_tape_) {
    simdjson::dom::object object;
    if (tape_.get_object().get(object) != simdjson::SUCCESS) return {};
    Node found;
    for (simdjson::dom::key_value_pair kv : object)
      if (kv.key == key) found = Node(kv.value);
    return found;
  }
  if (value_ == nullptr || !value_->is_object()) return {};
  const auto it = value_->find(key);
  return it == value_->end() ? Node() : Node(*it);
}

// The view points into the tape's string buffer or into the Value, and lasts as long as they do.
std::optional<std::string_view> Node::string() const {
  if (on_tape_) {
    std::string_view s;
    if (tape_.get_string().get(s) != simdjson::SUCCESS) return std::nullopt;
    return s;
  }
  if (value_ == nullptr || !value_->is_string()) return std::nullopt;
  return std::string_view(value_->get_ref<const std::string&>());
}

// Every numeric kind comes back as a double; integers above 2^53 may lose precision.
std::optional<double> Node::number() const {
  if (on_tape_) {
    switch (tape_.type()) {
      case element_type::INT64: return static_cast<double>(tape_.get_int64().value_unsafe());
      case element_type::UINT64: return static_cast<double>(tape_.get_uint64().value_unsafe());
      case element_type::DOUBLE: return tape_.get_double().value_unsafe();
      default: return std::nullopt;
    }
  }
  if (value_ == nullptr || !value_->is_number()) return std::nullopt;
  return value_->get<double>();
}

// Only integers qualify: a float such as 1.0 and any negative integer give nullopt.
std::optional<std::uint64_t> Node::non_negative() const {
  if (on_tape_) {
    if (tape_.type() == element_type::UINT64) return tape_.get_uint64().value_unsafe();
    if (tape_.type() == element_type::INT64 && tape_.get_int64().value_unsafe() >= 0)
      return static_cast<std::uint64_t>(tape_.get_int64().value_unsafe());
    return std::nullopt;
  }
  if (value_ == nullptr) return std::nullopt;
  if (value_->is_number_unsigned()) return value_->get<std::uint64_t>();
  if (value_->is_number_integer() && value_->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value_->get<std::int64_t>());
  return std::nullopt;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Writing

template <class T>
std::string shortest(T v) {
  // JSON has no NaN or infinity, so they are written as null.
  if (!std::isfinite(v)) return "null";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string out(buf, res.ptr);
  // to_chars gives the shortest text that reads back to the same value. A whole number gains ".0"
  // so it stays a float: 3.0 is written "3.0", while "1e+20" already has an exponent and stays as
  // it is.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

void append_quoted(std::string& out, std::string_view s) {
  std::string valid;
  // Invalid UTF-8 is replaced before quoting, so the output is valid text.
  if (!text::is_valid_utf8(s)) {
    valid = text::from_lossy(s);
    s = valid;
  }
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // Bytes that need no escape are appended a run at a time. Bytes of 0x80 and above pass through
    // unchanged.
    std::size_t run = i;
    while (run < s.size()) {
      const auto c = static_cast<unsigned char>(s[run]);
      if (c < 0x20 || c == '"' || c == '\\') break;
      ++run;
    }
    out.append(s.substr(i, run - i));
    i = run;
    if (i == s.size()) break;
    const auto b = static_cast<unsigned char>(s[i]);
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (b < 0x20) {
          out += fmt::format("\\u{:04x}", b);
        } else {
          out.push_back(static_cast<char>(b));
        }
    }
    ++i;
  }
  out.push_back('"');
}

void newline(std::string& out, std::size_t depth) {
  out.push_back('\n');
  // Two spaces of indent per level.
  out.append(depth * 2, ' ');
}

// Writes v as JSON text, recursing into containers. In the pretty form each element or member sits
// on its own line, one level deeper than its container. Empty containers are written as [] or {}
// in either form.
template <class J>
void write_value(std::string& out, const J& v, bool pretty, std::size_t depth) {
  using nlohmann::detail::value_t;
  switch (v.type()) {
    case value_t::null:
    // Discarded and binary values have no JSON form and are written as null.
    case value_t::discarded:
    case value_t::binary:
      out += "null";
      return;
    case value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return;
    case value_t::number_integer:
      out += std::to_string(v.template get<std::int64_t>());
      return;
    case value_t::number_unsigned:
      out += std::to_string(v.template get<std::uint64_t>());
      return;
    case value_t::number_float:
      out += shortest(v.template get<double>());
      return;
    case value_t::string:
      append_quoted(out, v.template get_ref<const std::string&>());
      return;
    case value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) newline(out, depth + 1);
        write_value(out, e, pretty, depth + 1);
      }
      if (pretty) newline(out, depth);
      out.push_back(']');
      return;
    }
    case value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      bool first = true;
      // Members are written in the order the container iterates them.
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) newline(out, depth + 1);
        append_quoted(out, it.key());
        out += pretty ? ": " : ":";
        write_value(out, it.value(), pretty, depth + 1);
      }
      if (pretty) newline(out, depth);
      out.push_back('}');
      return;
    }
  }
}

std::string describe_float(double d) { return fmt::format("floating point `{}`", shortest(d)); }

// Rust-style debug form of a string, as the readers' errors show it.
std::string debug_string(std::string_view s) {
  std::string out;
  text::append_debug_quoted(out, text::from_lossy(s));
  return out;
}

// E.g. "invalid type: boolean `true`, expected u64".
std::string type_error(const Value& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

}  // namespace

// parse and parse_ordered refuse repeated keys. The generic forms accept them, and the later value
// replaces the earlier one.
Result<Value> parse(std::string_view text) { return parse_fast<Value>(text); }
Result<Ordered> parse_ordered(std::string_view text) { return parse_fast<Ordered>(text); }
Result<Value> parse_generic(std::string_view text) { return parse_fast<Value>(text, true); }
Result<Ordered> parse_generic_ordered(std::string_view text) { return parse_fast<Ordered>(text, true); }

namespace detail {
// While on, every fast reader here refuses at entry, so all reading goes through parse_strict. The
// store is relaxed: it orders nothing else.
void set_exact_reader_only(bool on) { g_exact_only.store(on, std::memory_order_relaxed); }
Result<Value> parse_exact(std::string_view text) { return parse_strict<Value>(text); }
}  // namespace detail

std::string write_compact(const Value& v) {
  std::string out;
  write_value(out, v, false, 0);
  return out;
}
std::string write_pretty(const Value& v) {
  std::string out;
  write_value(out, v, true, 0);
  return out;
}
std::string write_compact(const Ordered& v) {
  std::string out;
  write_value(out, v, false, 0);
  return out;
}
std::string write_pretty(const Ordered& v) {
  std::string out;
  write_value(out, v, true, 0);
  return out;
}

std::string quote(std::string_view s) {
  std::string out;
  // The two quotes make size + 2 the least the result can take.
  out.reserve(s.size() + 2);
  append_quoted(out, s);
  return out;
}

std::string format_f64(double v) { return shortest(v); }
std::string format_f32(float v) { return shortest(v); }

// ---------------------------------------------------------------------------------------------
// Writer

Writer::Writer(Style style) : style_(style) {}

// One indent level per open container; the compact form writes nothing here.
void Writer::newline_indent() {
  if (style_ == Style::Pretty) newline(out_, counts_.size());
}

// A value right after a key takes no separator. A top-level value takes none either. In a
// container, every item after the first is preceded by a comma, and in the pretty form by a new
// line: begin_array, u64(1), u64(2) and end_array give "[1,2]" compact.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  // The post-increment counts this item, so the comma goes before every item but the first.
  if (counts_.back()++ > 0) out_.push_back(',');
  newline_indent();
}

Writer& Writer::begin_object() {
  before_value();
  out_.push_back('{');
  counts_.push_back(0);
  return *this;
}

// Called with nothing open, it still writes the brace. The closing line break is only written
// after at least one member, so an empty object stays "{}".
Writer& Writer::end_object() {
  const std::size_t n = counts_.empty() ? 0 : counts_.back();
  if (!counts_.empty()) counts_.pop_back();
  if (n > 0) newline_indent();
  out_.push_back('}');
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_.push_back('[');
  counts_.push_back(0);
  return *this;
}

Writer& Writer::end_array() {
  const std::size_t n = counts_.empty() ? 0 : counts_.back();
  if (!counts_.empty()) counts_.pop_back();
  if (n > 0) newline_indent();
  out_.push_back(']');
  return *this;
}

// The key counts as the member, and after_key_ then keeps its value from adding another comma or
// line break.
Writer& Writer::key(std::string_view k) {
  if (!counts_.empty()) {
    if (counts_.back()++ > 0) out_.push_back(',');
    newline_indent();
  }
  append_quoted(out_, k);
  out_ += style_ == Style::Pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

Writer& Writer::string(std::string_view s) {
  before_value();
  append_quoted(out_, s);
  return *this;
}

Writer& Writer::u64(std::uint64_t n) {
  before_value();
  out_ += std::to_string(n);
  return *this;
}

Writer& Writer::i64(std::int64_t n) {
  before_value();
  out_ += std::to_string(n);
  return *this;
}

Writer& Writer::f64(double v) {
  before_value();
  out_ += format_f64(v);
  return *this;
}

Writer& Writer::f32(float v) {
  before_value();
  out_ += format_f32(v);
  return *this;
}

Writer& Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

// Valid JSON is parsed and written again, so its indentation matches the surrounding output and
// its member order is kept.
Writer& Writer::raw(std::string_view json_text) {
  before_value();
  auto parsed = parse_ordered(json_text);
  if (parsed) {
    write_value(out_, *parsed, style_ == Style::Pretty, counts_.size());
  } else {
    // Not JSON after all: kept as given rather than lost.
    out_.append(json_text);
  }
  return *this;
}

// ---------------------------------------------------------------------------------------------
// Typed readers

std::string describe(const Value& v) {
  using nlohmann::detail::value_t;
  // The wording follows the debug-style messages the type errors here produce, e.g. integer `5` or
  // map.
  switch (v.type()) {
    case value_t::null:
    case value_t::discarded:
      return "null";
    case value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case value_t::number_float:
      return describe_float(v.get<double>());
    case value_t::string:
      return "string " + debug_string(v.get_ref<const std::string&>());
    case value_t::binary:
      return "byte array";
    case value_t::array:
      return "sequence";
    case value_t::object:
      return "map";
  }
  // Reached only for a type not listed above.
  return "null";
}

Result<std::string> as_string(const Value& v) {
  if (!v.is_string()) return fail(type_error(v, "a string"));
  return v.get_ref<const std::string&>();
}

// A negative integer is an invalid value, not an invalid type. Floats, even 1.0, are refused.
Result<std::uint64_t> as_u64(const Value& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n < 0) return fail(fmt::format("invalid value: integer `{}`, expected u64", n));
    return static_cast<std::uint64_t>(n);
  }
  return fail(type_error(v, "u64"));
}

Result<std::int64_t> as_i64(const Value& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    // An unsigned value above the i64 maximum, such as 9223372036854775808, is refused.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(fmt::format("invalid value: integer `{}`, expected i64", n));
    }
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return fail(type_error(v, "i64"));
}

// Any number converts; integers above 2^53 may lose precision.
Result<double> as_f64(const Value& v) {
  if (v.is_number_float()) return v.get<double>();
  if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
  return fail(type_error(v, "f64"));
}

Result<bool> as_bool(const Value& v) {
  if (!v.is_boolean()) return fail(type_error(v, "a boolean"));
  return v.get<bool>();
}

Result<std::vector<std::string>> as_string_list(const Value& v) {
  if (!v.is_array()) return fail(type_error(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto s = as_string(e);
    // The first element that is not a string fails the whole list, and its position is not given.
    if (!s) return fail(std::move(s.error()));
    out.push_back(std::move(*s));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// FieldReader

Result<FieldReader> FieldReader::object(const Value& v, std::string_view record) {
  // Only an object gives a reader, so find can search v_ without checking its type.
  if (!v.is_object()) {
    // A bare record name ("StoreListing") is named as a struct; a phrase is used as given.
    const bool phrase = record.find(' ') != std::string_view::npos;
    return fail(fmt::format("invalid type: {}, expected {}{}", describe(v), phrase ? "" : "struct ", record));
  }
  return FieldReader(&v);
}

// The pointer refers into the Value and lasts as long as it does; nullptr when the key is absent.
const Value* FieldReader::find(std::string_view key) const {
  const auto it = v_->find(key);
  if (it == v_->end()) return nullptr;
  return &*it;
}

namespace {

std::string missing(std::string_view key) { return fmt::format("missing field `{}`", key); }

template <class T, class F>
Result<T> required(const FieldReader& r, std::string_view key, F read) {
  // A missing key fails with "missing field". A null that is present is passed to read, so it
  // fails as a type error, e.g. "invalid type: null, expected a string".
  const Value* v = r.find(key);
  if (v == nullptr) return fail(missing(key));
  return read(*v);
}

template <class T, class F>
Result<std::optional<T>> optional(const FieldReader& r, std::string_view key, F read) {
  const Value* v = r.find(key);
  // An absent key and an explicit null both give an empty optional; a value of any other wrong
  // type still fails.
  if (v == nullptr || v->is_null()) return std::optional<T>();
  auto got = read(*v);
  if (!got) return fail(std::move(got.error()));
  return std::optional<T>(std::move(*got));
}

}  // namespace

Result<std::string> FieldReader::string(std::string_view key) const {
  return required<std::string>(*this, key, as_string);
}
Result<std::uint64_t> FieldReader::u64(std::string_view key) const {
  return required<std::uint64_t>(*this, key, as_u64);
}
Result<std::int64_t> FieldReader::i64(std::string_view key) const {
  return required<std::int64_t>(*this, key, as_i64);
}
Result<double> FieldReader::f64(std::string_view key) const { return required<double>(*this, key, as_f64); }
Result<bool> FieldReader::boolean(std::string_view key) const { return required<bool>(*this, key, as_bool); }
Result<std::vector<std::string>> FieldReader::string_list(std::string_view key) const {
  return required<std::vector<std::string>>(*this, key, as_string_list);
}

Result<std::optional<std::string>> FieldReader::opt_string(std::string_view key) const {
  return optional<std::string>(*this, key, as_string);
}
Result<std::optional<std::uint64_t>> FieldReader::opt_u64(std::string_view key) const {
  return optional<std::uint64_t>(*this, key, as_u64);
}
Result<std::optional<double>> FieldReader::opt_f64(std::string_view key) const {
  return optional<double>(*this, key, as_f64);
}
Result<std::optional<bool>> FieldReader::opt_boolean(std::string_view key) const {
  return optional<bool>(*this, key, as_bool);
}
Result<std::optional<std::vector<std::string>>> FieldReader::opt_string_list(std::string_view key) const {
  return optional<std::vector<std::string>>(*this, key, as_string_list);
}

}  // namespace ostrel::support::json
