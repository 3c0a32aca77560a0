#include "support/json_tape.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace j = ostrel::support::json;

namespace {

// What a record reader can see of a node through Node, the same whichever way it was read.
std::string seen(j::Node n) {
  if (!n) return "missing";
  if (n.is_null()) return "null";
  if (n.is_string()) return "\"" + std::string(*n.string()) + "\"";
  if (n.is_number()) {
    const auto whole = n.non_negative();
    return "n" + j::format_f64(*n.number()) + (whole ? "/" + std::to_string(*whole) : "");
  }
  if (n.is_array()) {
    std::string out = "[" + std::to_string(n.size()) + ":";
    n.for_each([&](j::Node e) { out += seen(e) + ","; });
    return out + "]";
  }
  if (n.is_object()) {
    std::set<std::string> keys;
    n.for_each_member([&](std::string_view k, j::Node) { keys.emplace(k); });
    std::string out = "{";
    for (const auto& k : keys) out += k + "=" + seen(n.member(k)) + ",";
    return out + "}";
  }
  return "bool";
}

const std::string deep128 = std::string(127, '[') + R"({"a":1})" + std::string(127, ']');
const std::string deep129 = std::string(128, '[') + R"({"a":1})" + std::string(128, ']');

}  // namespace

// A tape is only given for texts the readers take, and reads the same as their value.
TEST(JsonTape, StrictAndGenericTapesReadAsTheValues) {
  const std::string cases[] = {
      "0", "-0", "[-0, 0, -0.0, 1e2, 1.5, -7]", "18446744073709551615", "18446744073709551616", "1e400",
      R"("\ud83d\ude00")", R"("\ud83d")", "\"a\tb\"", "[\"ok\",\"\xff\"]", "[1,\xff]", "\"\xed\xa0\x80\"",
      deep128, deep129, std::string(1100, '[') + std::string(1100, ']'),
      std::string(128, '[') + std::string(128, ']'), std::string(129, '[') + std::string(129, ']'),
      R"({"a":{"b":1,"b":2}})", R"({"a":1,"b":[1,{"c":null}],"a":3})", "\xEF\xBB\xBF[1]", "[1] x", "[1,]",
      R"({"results":[{"trackName":"A","trackId":12,"averageUserRating":4}]})",
  };
  for (const std::string& text : cases) {
    j::TapeReader reader;
    const auto value = j::parse(text);
    if (const auto tape = reader.strict(text)) {
      ASSERT_TRUE(value) << text;
      EXPECT_EQ(seen(j::Node(*tape)), seen(j::Node(*value))) << text;
    }
    const auto generic_value = j::parse_generic(text);
    if (const auto tape = reader.generic(text)) {
      ASSERT_TRUE(generic_value) << text;
      EXPECT_EQ(seen(j::Node(*tape)), seen(j::Node(*generic_value))) << text;
    }
  }
  j::TapeReader reader;
  EXPECT_TRUE(reader.strict(R"({"a":[1,2,{"b":"c"}]})"));
  EXPECT_FALSE(reader.strict(R"({"a":{"b":1,"b":2}})"));
  EXPECT_TRUE(reader.generic(R"({"a":{"b":1,"b":2}})"));
  EXPECT_FALSE(reader.generic(deep129));
  j::detail::set_exact_reader_only(true);
  EXPECT_FALSE(reader.strict("[1]"));
  j::detail::set_exact_reader_only(false);
}

// A reader made while another lives reads on a parser of its own.
TEST(JsonTape, NestedReadersKeepEachOthersTapes) {
  j::TapeReader outer;
  const auto a = outer.strict(R"(["outer",1])");
  ASSERT_TRUE(a);
  {
    j::TapeReader inner;
    const auto b = inner.strict(R"(["inner",2,3])");
    ASSERT_TRUE(b);
    EXPECT_TRUE(j::parse(R"({"x":[4]})"));
    EXPECT_EQ(seen(j::Node(*b)), R"([3:"inner",n2.0/2,n3.0/3,])");
  }
  EXPECT_EQ(seen(j::Node(*a)), R"([2:"outer",n1.0/1,])");
}

// A string of one reading read as the next reading's text, on the same parser: a JSON text
// inside a JSON string, as replies of the page-data RPC carry their results.
TEST(JsonTape, AStringOfOneReadingIsTheNextOnesText) {
  std::string inner = "[";
  for (int i = 0; i < 3000; ++i) inner += R"([\"entry \u00e9 )" + std::to_string(i) + R"(\",[null,\"a\"],4,{\"k\":)" +
                                     std::to_string(i) + "}],";
  inner += "null]";
  const std::string line = R"([["wrb.fr",")" + inner + R"(",null]])";
  const auto expected = j::parse(j::parse(line)->at(0).at(1).get<std::string>());
  ASSERT_TRUE(expected);
  j::TapeReader reader;
  const auto outer = reader.generic(line);
  ASSERT_TRUE(outer);
  const auto text = j::Node(*outer)[0][1].string();
  ASSERT_TRUE(text);
  const auto tape = reader.strict(*text);
  ASSERT_TRUE(tape);
  EXPECT_EQ(seen(j::Node(*tape)), seen(j::Node(*expected)));
  // The strict reading still refuses a key given twice in such a text.
  const auto twice = reader.generic(R"(["{\"a\":1,\"a\":2}"])");
  ASSERT_TRUE(twice);
  EXPECT_FALSE(reader.strict(*j::Node(*twice)[0].string()));
}

TEST(JsonTape, PiecewiseReaderTakesOnlyWhatParseTakes) {
  // An array long enough for several runs, with a repeated key or a bad byte in a late element.
  std::string rows;
  for (int i = 0; i < 20000; ++i) {
    if (i) rows += ",\n    ";
    rows += R"({"id": )" + std::to_string(i) + R"(, "name": "row [)" + std::to_string(i) + R"(] \"q\" {", "tags": ["a", {"b": null}]})";
  }
  ASSERT_GT(rows.size(), 1u << 20);  // two runs at least
  const std::string big = "{\"app\": \"Ostrel\", \"rows\": [\n    " + rows + "\n  ], \"version\": 1}";
  std::string late_repeat = big;
  late_repeat.replace(late_repeat.rfind(R"("name")"), 6, R"("id")");
  std::string late_bad_byte = big;
  late_bad_byte[late_bad_byte.rfind("row [")] = '\xff';
  const std::string deep_element = R"({"a": [)" + std::string(126, '[') + std::string(126, ']') + "]}";
  const std::string too_deep_element = R"({"a": [)" + std::string(127, '[') + std::string(127, ']') + "]}";

  struct Case {
    std::string text;
    bool taken;  // read piecewise (parse() then takes it too)
  };
  const Case cases[] = {
      {big, true},
      {"{}", true},
      {R"( {"a": [], "b": [ ], "c": {"d": [1]}, "e": "x", "f": -1.5e3} )", true},
      {deep_element, true},
      {too_deep_element, false},
      {late_repeat, false},
      {late_bad_byte, false},
      {R"({"a": [1], "a": [2]})", false},
      {R"({"a\u0062": [1]})", false},
      {R"({"a": [1,]})", false},
      {R"({"a": [1,,2]})", false},
      {R"({"a": [1}})", false},
      {R"({"a": [1, "]", tru]})", false},
      {R"({"a": [1, "x]})", false},
      {R"({"a": [1]} x)", false},
      {R"({"a": [1],})", false},
      {R"({"a": 1 2})", false},
      {"\xEF\xBB\xBF{\"a\": [1]}", false},
      {"[1, 2]", false},
      {R"({"a": [18446744073709551616]})", false},
  };
  for (const Case& c : cases) {
    j::PiecewiseReader doc;
    const bool taken = doc.strict(c.text);
    EXPECT_EQ(taken, c.taken) << c.text.substr(0, 80);
    if (!taken) continue;
    const auto value = j::parse(c.text);
    ASSERT_TRUE(value) << c.text.substr(0, 80);
    for (auto it = value->begin(); it != value->end(); ++it) {
      const auto elements = doc.array(it.key());
      ASSERT_EQ(elements.has_value(), it->is_array()) << it.key();
      if (!elements) continue;
      ASSERT_EQ(elements->size(), it->size());
      // Every element is walked to; a spread of them, the last included, is compared.
      for (std::size_t i = 0; i < elements->size(); ++i) {
        const j::Tape e = (*elements)[i];
        if (i % 97 == 0 || i + 1 == elements->size()) {
          ASSERT_EQ(seen(j::Node(e)), seen(j::Node((*it)[i]))) << it.key() << "[" << i << "]";
        }
      }
      // Walking back reads from the first run again.
      if (elements->size() > 0) {
        EXPECT_EQ(seen(j::Node((*elements)[0])), seen(j::Node((*it)[0])));
      }
    }
    EXPECT_FALSE(doc.array("missing"));
  }
}

namespace {

// An object of n keys "k0".."k{n-1}", with key `repeat` given again at the end when asked; each
// value is an empty object or array, so closed containers sit between the keys.
std::string object_of(std::size_t n, std::optional<std::size_t> repeat) {
  std::string out = "{";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ",";
    out += "\"k" + std::to_string(i) + "\":" + (i % 2 ? "{}" : "[]");
  }
  if (repeat) out += ",\"k" + std::to_string(*repeat) + "\":0";
  return out + "}";
}

}  // namespace

// Objects of every size the check handles its own way, a key given twice first, last or not at
// all, alone and among objects that share their keys.
TEST(JsonTape, StrictFindsAKeyGivenTwiceInObjectsOfAnySize) {
  for (std::size_t n : {1u, 2u, 12u, 13u, 44u, 128u, 129u, 256u, 257u, 1000u}) {
    for (std::optional<std::size_t> repeat : {std::optional<std::size_t>(), std::optional<std::size_t>(0),
                                              std::optional<std::size_t>(n - 1)}) {
      const std::string one = object_of(n, repeat);
      // The same object inside others: siblings and parents share its keys without repeating them.
      const std::string among = "[" + object_of(n, std::nullopt) + ",{\"k0\":" + one + ",\"k1\":" +
                                object_of(n, std::nullopt) + "}]";
      for (const std::string& text : {one, among}) {
        j::TapeReader reader;
        EXPECT_EQ(reader.strict(text).has_value(), !repeat) << "n=" << n << " " << text.substr(0, 60);
        EXPECT_EQ(j::parse(text).has_value(), !repeat) << "n=" << n;
        EXPECT_TRUE(reader.generic(text)) << "n=" << n;
      }
    }
  }
  j::TapeReader reader;
  const char* const taken[] = {R"({"a":{},"b":{"a":{}},"c":[{"a":1},{"a":2}]})", R"([{},[],{"":1,"a":2}])",
                               R"({"\u0061b":1,"ab\u0000":2})"};
  for (const char* text : taken) EXPECT_TRUE(reader.strict(text)) << text;
  const char* const refused[] = {R"({"a":{},"a":[]})", R"([{"x":[{"y":1,"y":2}]}])", R"({"\u0061b":1,"ab":2})",
                                 R"({"":1,"":2})"};
  for (const char* text : refused) EXPECT_FALSE(reader.strict(text)) << text;
}

// A reader checking a generic tape's keys itself (keys_once) takes the same texts as strict():
// objects of every size, a key twice at any depth, under arrays of one-slot and two-slot values.
TEST(JsonTape, KeysOnceOnAGenericTapeTakesWhatStrictTakes) {
  std::vector<std::string> texts;
  for (std::size_t n : {1u, 2u, 12u, 13u, 44u, 256u, 257u}) {
    for (std::optional<std::size_t> repeat : {std::optional<std::size_t>(), std::optional<std::size_t>(0),
                                              std::optional<std::size_t>(n - 1)}) {
      const std::string one = object_of(n, repeat);
      texts.push_back(one);
      texts.push_back("[" + object_of(n, std::nullopt) + ",{\"k0\":" + one + "}]");
    }
  }
  for (const char* text : {R"({"a":{},"b":{"a":{}},"c":[{"a":1},{"a":2}]})", R"([{},[],{"":1,"a":2}])",
                           R"({"\u0061b":1,"ab\u0000":2})", R"({"a":{},"a":[]})", R"([{"x":[{"y":1,"y":2}]}])",
                           R"({"\u0061b":1,"ab":2})", R"({"":1,"":2})", R"(["s",true,null,[]])",
                           R"(["s",{"a":1,"a":2}])", R"([1,{"a":1,"a":2}])", R"([1.5,-2,"s",[{"a":0,"a":1}]])",
                           R"([[["x",{"a":0,"b":1}]]])", R"({"r":[{"k":[1,2],"k":3}]})", "7", "[]", "{}"}) {
    texts.emplace_back(text);
  }
  for (const std::string& text : texts) {
    j::TapeReader reader;
    const bool strict = reader.strict(text).has_value();
    const auto root = reader.generic(text);
    ASSERT_TRUE(root) << text.substr(0, 60);
    EXPECT_EQ(j::keys_once(*root), strict) << text.substr(0, 60);
  }
}

// A kept tape outlives its reader and the reader's next readings, and gives parse_generic()'s
// value; texts whose value the tape cannot give are left to parse_generic().
TEST(JsonTape, KeptTapeOutlivesTheReaderAndGivesTheGenericValue) {
  const std::string texts[] = {
      R"({"b":[1,"two",{"c":null}],"a":"x","a":"later"})", R"("only a string")", "7", "[]", "{}",
      R"([0, 1.5, -7, 18446744073709551615, true, false, null, "\u00e9\ud83d\ude00", ""])",
      std::string(127, '[') + std::string(127, ']'),
  };
  std::vector<j::KeptTape> kept;
  {
    j::TapeReader reader;
    for (const std::string& text : texts) {
      auto tape = j::KeptTape::generic(reader, text);
      ASSERT_TRUE(tape) << text;
      kept.push_back(std::move(*tape));
    }
    ASSERT_TRUE(reader.generic(R"(["something else", "on the same parser"])"));
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const auto value = j::parse_generic(texts[i]);
    ASSERT_TRUE(value) << texts[i];
    EXPECT_EQ(seen(j::Node(kept[i].root())), seen(j::Node(*value))) << texts[i];
    EXPECT_EQ(j::write_compact(kept[i].value()), j::write_compact(*value)) << texts[i];
  }

  j::TapeReader reader;
  // -0 as a number is left to parse_generic(); "-0" in a string, or -0.0, is not.
  EXPECT_FALSE(j::KeptTape::generic(reader, "[0, -0]"));
  EXPECT_TRUE(j::KeptTape::generic(reader, R"([0, "-0", -0.0])"));
  // A caller that knows no "-0" is there skips the search.
  EXPECT_TRUE(j::KeptTape::generic(reader, "[0, 1]", /*may_hold_minus_zero=*/false));
  EXPECT_FALSE(j::KeptTape::generic(reader, "[1,]"));
  EXPECT_FALSE(j::KeptTape::generic(reader, "[18446744073709551616]"));
}

// A default view (null data, unlike "") is read as the empty text by every tape reader.
TEST(JsonTape, EmptyDefaultViewIsTheEmptyText) {
  const std::string_view none{};
  j::TapeReader reader;
  EXPECT_FALSE(reader.strict(none));
  EXPECT_FALSE(reader.generic(none));
  EXPECT_NE(reader.parse(none).error(), simdjson::SUCCESS);
  j::Tape elements;
  ASSERT_EQ(reader.parse_array_of(none).get(elements), simdjson::SUCCESS);
  EXPECT_EQ(seen(j::Node(elements)), "[0:]");
  EXPECT_FALSE(j::KeptTape::generic(reader, none));
  simdjson::dom::parser parser;
  EXPECT_FALSE(j::read_tape(parser, none));
  j::PiecewiseReader piecewise;
  EXPECT_FALSE(piecewise.strict(none));
}

// Keys need not sit in simdjson's padded buffer: short keys that end right before a page that
// cannot be read are hashed from their own bytes only, and equal keys are found wherever they lie
// and whatever follows them.
TEST(JsonTape, RepeatedKeysOfAnyViewNearTheEndOfMemory) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char*>(mapped) + page, page, PROT_NONE), 0);
  char* const end = static_cast<char*>(mapped) + page;
  // The last bytes of the readable page; each key below is a view into them.
  const std::string tail = "xyzab-cd-fg-hi-j_abcdefghijklmnopqrstuvwxyz";
  std::memcpy(end - tail.size(), tail.data(), tail.size());
  const char* const base = end - tail.size();
  auto at = [&](std::size_t from, std::size_t size) { return std::string_view(base + from, size); };

  struct Case {
    std::string name;
    std::vector<std::string_view> keys;
    bool repeated;
  };
  std::vector<std::string_view> letters;  // the last 26 bytes one by one: distinct
  for (std::size_t i = tail.size() - 26; i < tail.size(); ++i) letters.push_back(at(i, 1));
  std::vector<std::string_view> lengths;  // keys of 1 to 7 bytes ending at the page's end, and more
  for (std::size_t n = 1; n <= 7; ++n) lengths.push_back(at(tail.size() - n, n));
  for (std::size_t n = 8; n <= 13; ++n) lengths.push_back(at(tail.size() - n, n));
  std::vector<std::string_view> twice = letters;
  twice.push_back(at(tail.size() - 1, 1));  // "z" again
  std::vector<std::string_view> equal_apart = letters;
  equal_apart[0] = at(3, 2);                       // "ab", followed by "-"
  equal_apart.push_back(at(tail.size() - 26, 2));  // "ab", followed by "c"
  std::vector<std::string_view> middle = lengths;  // differs from "vwxyz" in its middle byte only
  middle.push_back(std::string_view("vwqyz"));
  std::vector<std::string_view> many;
  for (std::size_t i = 0; i < 300; ++i) many.push_back(at(tail.size() - (1 + i / 26) - i % 26, 1 + i / 26));
  const Case cases[] = {
      {"26 one-byte keys", letters, false},
      {"1 to 13 bytes, ending at the page end", lengths, false},
      {"one key twice", twice, true},
      {"equal keys followed by other bytes", equal_apart, true},
      {"keys apart in the middle byte", middle, false},
      {"300 keys", many, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> keys = c.keys;
    EXPECT_EQ(j::has_repeated_key(keys.data(), keys.size()), c.repeated) << c.name;
    keys = c.keys;
    keys.push_back(c.keys[c.keys.size() / 2]);
    EXPECT_TRUE(j::has_repeated_key(keys.data(), keys.size())) << c.name << ", one more";
  }
  munmap(mapped, 2 * page);
}
