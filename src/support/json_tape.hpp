#pragma once
// simdjson's own reading, for documents read straight from its tape (store replies, page data,
// the backup import) instead of into values. Pulls in simdjson.h and nlohmann/json.hpp: include
// it only where it is used.
#include <simdjson.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace ostrel::support::json {

using Tape = simdjson::dom::element;

// The text as read by `parser` (valid while the parser and the text live), when parse() would
// take it as it stands: no key given twice, nesting within the cap, no byte-order mark and no
// integer -0 (which the tape cannot tell from 0). Nothing otherwise: parse() then gives the value
// or the error.
std::optional<Tape> read_tape(simdjson::dom::parser& parser, std::string_view text);

namespace detail {
struct ThreadReader;
}

// Lends the thread's parser (and its padded copy of the text) for one reading at a time; a
// reader made while another lives gets a parser of its own. What it read stays valid until its
// next reading or its end; a string of one reading may be the text of the next strict(),
// generic() or parse(), which copy their text before they read it. With the exact reader forced
// (detail::set_exact_reader_only) every reading gives nothing, so callers take their value path.
class TapeReader {
 public:
  TapeReader();
  ~TapeReader();
  TapeReader(const TapeReader&) = delete;
  TapeReader& operator=(const TapeReader&) = delete;

  // As parse() takes the text: nothing when it would refuse it (a key given twice, nesting past
  // the cap, a byte-order mark, a syntax error) or when simdjson cannot read it as it stands (an
  // integer past the u64 range); the caller then reads it with parse(), which words the error.
  // An integer -0 is read as 0, which Node cannot tell apart.
  std::optional<Tape> strict(std::string_view text);
  // As parse_generic() takes it: keys given twice are allowed and both kept (Node::member finds
  // the later, as the value would hold it).
  std::optional<Tape> generic(std::string_view text);
  // As strict(), read where the text stands when its string has room for simdjson's padding
  // after it (no copy); the string must stay unchanged while the reading is used.
  std::optional<Tape> strict_in_place(const std::string& text);
  // As generic(), read in place as strict_in_place() is.
  std::optional<Tape> generic_in_place(const std::string& text);
  // simdjson's reading alone, nothing checked; the second one in place as above.
  simdjson::simdjson_result<Tape> parse(std::string_view text);
  simdjson::simdjson_result<Tape> parse_in_place(const std::string& text);
  // The same of "[" elements "]", without a copy of its own.
  simdjson::simdjson_result<Tape> parse_array_of(std::string_view elements);
  // The last reading's document: its tape and strings.
  const simdjson::dom::document& document() const;

 private:
  detail::ThreadReader* reader_;
  std::unique_ptr<detail::ThreadReader> own_;
};

// A generic reading kept in memory of its own, so that it outlives the reader and the reader's
// next readings: a compact copy of the tape and its strings.
class KeptTape {
 public:
  // As TapeReader::generic() reads the text, copied out of the reader; nothing when it declines
  // the text or the text holds an integer -0 (which the tape would hold as 0): parse_generic()
  // then gives the value or refuses it. A caller that knows the text holds no "-0" at all says
  // so, and the text is not searched for one.
  static std::optional<KeptTape> generic(TapeReader& reader, std::string_view text, bool may_hold_minus_zero = true);

  Tape root() const { return doc_.root(); }
  // The value parse_generic() gives for the text.
  Value value() const;

 private:
  KeptTape() = default;
  simdjson::dom::document doc_;
};

// A large document read piece by piece, so that it never sits whole on one tape (nor in fresh
// memory several times its size): its top-level object is split into members without reading
// them, and each array among them is read in runs of elements of about a megabyte.
class PiecewiseReader {
  struct Member {
    std::string_view key;
    std::string_view value;
    // For an array: its elements' text in runs (each one or more elements with the commas
    // between them), and how many elements each run holds.
    std::vector<std::string_view> runs;
    std::vector<std::size_t> counts;
    bool is_array = false;
  };

 public:
  // Reads every member's value once and checks it as TapeReader::strict does. False unless
  // parse() would take the text and it is an object with plain keys (ASCII, no escapes).
  bool strict(std::string_view text);

  // The elements of one top-level array, read again run by run. Walked forward it reads each run
  // once; an element stays valid until the walk moves into another run.
  class Elements {
   public:
    std::size_t size() const { return size_; }
    Tape operator[](std::size_t i) const;

   private:
    friend class PiecewiseReader;
    Elements(TapeReader& reader, const Member& member);
    TapeReader* reader_;
    const Member* member_;
    std::size_t size_ = 0;
    mutable std::size_t run_ = 0;
    mutable std::size_t first_ = 0;  // index of the first element of the run read
    mutable std::vector<Tape> items_;
    mutable bool loaded_ = false;
  };
  // The array under a top-level key; nothing when the key is missing or holds no array.
  std::optional<Elements> array(std::string_view key) const;

 private:
  bool read_member(Member& m);
  bool check(simdjson::simdjson_result<Tape> read, std::size_t elements);
  std::vector<Member> members_;
  mutable TapeReader reader_;
};

// One value of a document read either way, a Value or a tape, so one record reader serves both.
// A missing node (an index or key not there) answers every question with no.
class Node {
 public:
  Node() = default;
  explicit Node(const Value& v) : value_(&v) {}
  explicit Node(Tape e) : tape_(e), on_tape_(true) {}

  explicit operator bool() const { return on_tape_ || value_ != nullptr; }
  bool is_null() const;
  bool is_array() const;
  bool is_object() const;
  bool is_string() const;
  bool is_number() const;

  // Elements of an array; 0 for anything else.
  std::size_t size() const;
  // The element at i of an array long enough; missing otherwise.
  Node operator[](std::size_t i) const;
  // The indices applied in turn, each to an array long enough; missing otherwise.
  Node at(std::initializer_list<std::size_t> path) const;
  // The member named key of an object (the later of keys given twice); missing otherwise.
  Node member(std::string_view key) const;

  // The text of a string, valid while the document lives.
  std::optional<std::string_view> string() const;
  // Any number as a double.
  std::optional<double> number() const;
  // An integer from 0 to the u64 limit, written without fraction or exponent.
  std::optional<std::uint64_t> non_negative() const;

  // f(Node) for each element of an array, in order.
  template <class F>
  void for_each(F&& f) const {
    if (on_tape_) {
      simdjson::dom::array array;
      if (tape_.get_array().get(array) != simdjson::SUCCESS) return;
      for (Tape e : array) f(Node(e));
    } else if (value_ != nullptr && value_->is_array()) {
      for (const Value& e : *value_) f(Node(e));
    }
  }
  // f(key, Node) for each member of an object, in the document's order on a tape (keys given
  // twice come twice: the later is the one that counts), in key order in a Value.
  template <class F>
  void for_each_member(F&& f) const {
    if (on_tape_) {
      simdjson::dom::object object;
      if (tape_.get_object().get(object) != simdjson::SUCCESS) return;
      for (simdjson::dom::key_value_pair kv : object) f(kv.key, Node(kv.value));
    } else if (value_ != nullptr && value_->is_object()) {
      for (auto it = value_->begin(); it != value_->end(); ++it) f(std::string_view(it.key()), Node(it.value()));
    }
  }

 private:
  const Value* value_ = nullptr;
  Tape tape_;
  bool on_tape_ = false;
};

// For a reader that takes a generic reading as strict() would, checking the keys as it goes so
// that each is touched once (while at hand) instead of once more by strict()'s own walk.
// Whether keys[0, n), keys of one object on a tape, hold one key twice; the keys may be reordered.
// Reads only the keys' own bytes: they need not sit in simdjson's padded buffer.
bool has_repeated_key(std::string_view* keys, std::size_t n);
// Whether every object in the value (itself included) holds each of its keys once.
bool keys_once(Tape value);

}  // namespace ostrel::support::json
