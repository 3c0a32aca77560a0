/*
 * Exercises the project's JSON layer from text to value and back. The strict readers (parse,
 * parse_ordered) refuse a repeated key. The generic readers keep the last value instead. Every
 * refusal carries a line and column. Written numbers keep their kind, and floats and strings get
 * fixed text forms. The value writers, the chained Writer and the typed readers (describe, as_*,
 * FieldReader) are checked too. set_exact_reader_only is process-wide state: each test that turns
 * it on turns it off again before it ends, so later tests read through the fast path.
 */
#include "support/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace j = ostrel::support::json;

namespace {

// Folds success and failure into one string, using "<parsed>" for success, so a single EXPECT_EQ
// can check either outcome of a case.
std::string parse_error(std::string_view text) {
  auto r = j::parse(text);
  return r ? "<parsed>" : r.error();
}

}  // namespace

// Checks that the repeated-key check runs per object: only a key seen twice in the same object is
// refused, and the error names the second occurrence.
TEST(JsonParse, RefusesDuplicateKeysPerObject) {
  struct Case {
    const char* text;
    const char* error;  // empty: parses
  };
  const Case cases[] = {
      {R"({"id":1,"name":"a","id":2})", "duplicate field `id` at line 1 column 23"},
      {R"({"a":{"id":1,"id":2}})", "duplicate field `id` at line 1 column 17"},
      {R"([{"x":[{"k":1,"k":1}]}])", "duplicate field `k` at line 1 column 17"},
      {"{\n  \"id\": 1,\n  \"id\": 2\n}", "duplicate field `id` at line 3 column 6"},
      // The same key in sibling or nested objects is not a duplicate.
      {R"([{"id":1},{"id":2}])", ""},
      {R"({"id":{"id":{"id":3}}})", ""},
      {R"({"a":{"id":1},"b":{"id":1}})", ""},
      // Keys are compared after their escapes are decoded.
      {R"({"id":1,"i\u0064":2})", "duplicate field `id` at line 1 column 17"},
  };
  for (const auto& c : cases) {
    // An empty error string marks a case that must parse, so only its first character is tested.
    const std::string want = *c.error ? c.error : "<parsed>";
    EXPECT_EQ(parse_error(c.text), want) << c.text;
    // The insertion-ordered reader must refuse the same texts with the same words.
    auto ordered = j::parse_ordered(c.text);
    EXPECT_EQ(ordered ? "<parsed>" : ordered.error(), want) << c.text;
  }
}

// A repeated key overwrites the value but keeps the key's first position, which shows in the
// ordered form: in the second case "b" stays first but holds "z". The byte-ordered form sorts
// keys, so it only shows the overwrite.
TEST(JsonParseGeneric, RepeatedKeysTakeTheLastValueInTheFirstPlace) {
  struct Case {
    const char* text;
    const char* compact;  // generic (byte-ordered) form
    const char* ordered;  // insertion-ordered form
  };
  // The last case replaces a number with an object, so the overwrite is not limited to values of
  // the same kind.
  const Case cases[] = {
      {R"({"id":1,"name":"a","id":2})", R"({"id":2,"name":"a"})", R"({"id":2,"name":"a"})"},
      {R"({"b":0,"a":{"k":1,"k":[1,{"x":1}]},"b":"z"})", R"({"a":{"k":[1,{"x":1}]},"b":"z"})",
       R"({"b":"z","a":{"k":[1,{"x":1}]}})"},
      {R"([{"id":"x","text":"One","text":"Two"}])", R"([{"id":"x","text":"Two"}])",
       R"([{"id":"x","text":"Two"}])"},
      {R"({"id":1,"id":{"z":1}})", R"({"id":{"z":1}})", R"({"id":{"z":1}})"},
  };
  for (const auto& c : cases) {
    auto v = j::parse_generic(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(j::write_compact(*v), c.compact) << c.text;
    auto o = j::parse_generic_ordered(c.text);
    ASSERT_TRUE(o) << c.text << ": " << o.error();
    EXPECT_EQ(j::write_compact(*o), c.ordered) << c.text;
    // The strict readers keep refusing them.
    EXPECT_TRUE(parse_error(c.text).starts_with("duplicate field `")) << c.text;
  }

  // Everything else is refused as by the strict reader, with the same texts.
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  // Builds 129 nested objects, each with "a" given twice and the repeat holding the next level.
  // This reaches the depth cap only for a reader that reads past the repeated keys.
  const std::string deep_objects = [] {
    std::string s;
    for (int i = 0; i < 129; ++i) s += "{\"a\":1,\"a\":";
    s += "0";
    for (int i = 0; i < 129; ++i) s += "}";
    return s;
  }();
  // Each text fails for a reason other than a repeated key: trailing text, early end, a bad
  // leading prefix, a missing value, and nesting one level past the cap. The two generic readers
  // must agree on the error text.
  for (const std::string& bad : {std::string("{} x"), std::string("[1,"), std::string("\xEF\xBB\xBF{}"),
                                 std::string("{\"a\":1,\"a\":}"), deep, deep_objects}) {
    auto g = j::parse_generic(bad);
    ASSERT_FALSE(g) << bad;
    auto o = j::parse_generic_ordered(bad);
    ASSERT_FALSE(o) << bad;
    EXPECT_EQ(o.error(), g.error()) << bad;
    // Where the strict reader stops at the repeated key first, the generic one reads on.
    if (bad.find("\"a\":1,\"a\"") == std::string::npos) {
      EXPECT_EQ(g.error(), parse_error(bad)) << bad;
    }
  }
  // Each opener `{"a":1,"a":` is 11 characters, so the 129th level starts at 128 × 11 + 1 = 1409.
  // That gives the same cap as for arrays, reported at the opener that crosses it.
  EXPECT_EQ(j::parse_generic(deep_objects).error(), "recursion limit exceeded at line 1 column 1409");
  // The `}` at column 12 sits where the repeated key's value should be.
  EXPECT_TRUE(j::parse_generic("{\"a\":1,\"a\":}").error().ends_with(" at line 1 column 12"));
  // 128 levels is still allowed, so the cap is exactly one level below the failing case above.
  EXPECT_TRUE(j::parse_generic(std::string(128, '[') + std::string(128, ']')));
}

// Fixes the exact error wording for trailing text and early end of input, and the position each
// one reports.
TEST(JsonParse, TrailingTextAndSyntaxErrorsCarryLineAndColumn) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"{} x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"01", "trailing characters at line 1 column 2"},
      {"[1]]", "trailing characters at line 1 column 4"},
      {"\"a\"\"b\"", "trailing characters at line 1 column 4"},
      {"{}\n\n  true", "trailing characters at line 3 column 3"},
      {"", "EOF while parsing a value at line 1 column 1"},
      {" \n ", "EOF while parsing a value at line 2 column 2"},
      {"[1,", "EOF while parsing a list at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;

  // Other syntax errors keep the parser's wording; the place is always the tail.
  const auto bad = parse_error("{\n  \"a\": [1,]\n}");
  EXPECT_TRUE(bad.ends_with(" at line 2 column 11")) << bad;
  EXPECT_TRUE(parse_error("{'a':1}").ends_with(" at line 1 column 2"));
  EXPECT_TRUE(parse_error("[nul]").ends_with(" at line 1 column 5"));
  EXPECT_TRUE(parse_error("[1 2]").ends_with(" at line 1 column 4"));
  EXPECT_TRUE(parse_error("{\"a\" 1}").ends_with(" at line 1 column 6"));
  EXPECT_TRUE(parse_error("\"\x01\"").ends_with(" at line 1 column 2"));
  EXPECT_TRUE(parse_error("\"\xff\"").ends_with(" at line 1 column 2"));
  // Comments are not accepted, so text after a complete value is refused.
  EXPECT_NE(parse_error("[1,2] // comment"), "<parsed>");

  // White space around the value is allowed.
  auto ok = j::parse(" \t\r\n {\"a\": [1, 2]} \n");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(j::write_compact(*ok), R"({"a":[1,2]})");
}

// A default view has no data at all (a null pointer), unlike "": every reader takes it as the
// empty text, with both readers forced in turn.
TEST(JsonParse, EmptyDefaultViewIsTheEmptyText) {
  const std::string eof = "EOF while parsing a value at line 1 column 1";
  for (bool exact : {false, true}) {
    // Runs every entry point once with the fast path allowed and once with only the exact reader.
    // A null-data view must reach neither reader as a dereferenceable buffer.
    j::detail::set_exact_reader_only(exact);
    EXPECT_EQ(j::parse(std::string_view{}).error(), eof) << exact;
    EXPECT_EQ(j::parse_ordered(std::string_view{}).error(), eof) << exact;
    EXPECT_EQ(j::parse_generic(std::string_view{}).error(), eof) << exact;
    EXPECT_EQ(j::parse_generic_ordered(std::string_view{}).error(), eof) << exact;
    EXPECT_EQ(j::detail::parse_exact(std::string_view{}).error(), eof) << exact;
  }
  // The flag is global, so leaving it set would force every later test onto the exact reader.
  j::detail::set_exact_reader_only(false);
}

// The cap is 128 levels. The 129th `[` is refused at its own column, 129.
TEST(JsonParse, NestingIsBounded) {
  const std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(j::parse(ok));
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 129");
  // 100000 unclosed brackets must fail, not overflow the stack or run out of memory.
  EXPECT_FALSE(j::parse(std::string(100000, '[')));
}

// Non-negative integers are stored unsigned and negative ones signed, while "-0" stays signed. A
// fraction or an exponent makes a float even when the value is whole, as in 2.0 and 1e3. A value
// one past the largest u64 falls back to a float. The smallest i64 still fits as a signed integer.
TEST(JsonParse, KeepsIntegersUnsignedAndFloatsApart) {
  auto v = j::parse(R"([0, -0, 7, -7, 2.0, 1e3, 18446744073709551615, 18446744073709551616, -9223372036854775808])");
  ASSERT_TRUE(v) << v.error();
  const auto& a = *v;
  EXPECT_TRUE(a[0].is_number_unsigned());
  EXPECT_TRUE(a[1].is_number_integer());
  EXPECT_TRUE(a[2].is_number_unsigned());
  EXPECT_TRUE(a[3].is_number_integer() && !a[3].is_number_unsigned());
  EXPECT_TRUE(a[4].is_number_float());
  EXPECT_TRUE(a[5].is_number_float());
  EXPECT_TRUE(a[6].is_number_unsigned());
  EXPECT_TRUE(a[7].is_number_float());  // past u64: read as a float
  EXPECT_EQ(a[8].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
}

// The generic reader orders keys by raw bytes: "B" (0x42) < "_" (0x5F) < "a" < "b". The decoded
// escape turns into a multi-byte sequence whose first byte is above 0x7F, so it sorts last. The
// ordered reader keeps the text's order.
TEST(JsonParse, OrderedKeepsInsertionOrderAndGenericSortsByBytes) {
  const char* text = R"({"b":1,"a":2,"\u00e9":3,"B":4,"_":5})";
  auto ordered = j::parse_ordered(text);
  ASSERT_TRUE(ordered);
  EXPECT_EQ(j::write_compact(*ordered), "{\"b\":1,\"a\":2,\"\xC3\xA9\":3,\"B\":4,\"_\":5}");
  auto generic = j::parse(text);
  ASSERT_TRUE(generic);
  EXPECT_EQ(j::write_compact(*generic), "{\"B\":4,\"_\":5,\"a\":2,\"b\":1,\"\xC3\xA9\":3}");
}

// format_f64 writes the shortest text that reads back to the same double. A whole value keeps ".0"
// so it reads back as a float. The exponent has an explicit sign and at least two digits
// ("1e-07"). NaN and both infinities become null, because JSON has no form for them.
TEST(JsonNumbers, ShortestRoundTripForms) {
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {
      {4.0, "4.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123456789.0, "123456789.0"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {1e-7, "1e-07"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(j::format_f64(c.v), c.text) << c.text;
    // Each finite value is read back and must come back as a float with the same bits' meaning:
    // signbit is checked too, since -0.0 == 0.0 would pass EXPECT_EQ alone.
    if (std::isfinite(c.v)) {
      auto back = j::parse(j::format_f64(c.v));
      ASSERT_TRUE(back) << c.text;
      ASSERT_TRUE(back->is_number_float()) << c.text;  // a float stays a float when read back
      EXPECT_EQ(back->get<double>(), c.v) << c.text;
      EXPECT_EQ(std::signbit(back->get<double>()), std::signbit(c.v)) << c.text;
    }
  }
  EXPECT_EQ(j::format_f32(0.1f), "0.1");
  EXPECT_EQ(j::format_f32(4.0f), "4.0");
  // 16777217 is 2^24 + 1, which a float cannot hold. The literal is already 16777216 before
  // format_f32 sees it.
  EXPECT_EQ(j::format_f32(16777217.0f), "16777216.0");
  EXPECT_EQ(j::format_f32(3.4028235e38f), "3.4028235e+38");
  EXPECT_EQ(j::format_f32(std::nanf("")), "null");
  // A float widened to double keeps the float's rounding error, so format_f64 prints the double's
  // shortest form, not "0.1".
  EXPECT_EQ(j::format_f64(0.1f), "0.10000000149011612");

  // Values hold floats the same way.
  const j::Value v = {4.0, -0.0, std::nan(""), 0.1, -3, 18446744073709551615ull};
  EXPECT_EQ(j::write_compact(v), "[4.0,-0.0,null,0.1,-3,18446744073709551615]");
}

// quote escapes the quote, the backslash and characters below 0x20. It leaves "/" and 0x7F as they
// are. Each byte that is not part of a well-formed UTF-8 sequence is replaced by a three-byte
// replacement sequence.
TEST(JsonStrings, StandardEscapesAndLossyBytes) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A truncated sequence counts as one bad run and gets one replacement. Overlong and surrogate
  // encodings are refused byte by byte, giving two and three replacements.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"\u2028", "\"\u2028\""},
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},          // cut 3-byte sequence: one replacement
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong form
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(j::quote(c.in), c.out) << c.in;
  EXPECT_EQ(j::quote(std::string_view("a\0b", 3)), "\"a\\u0000b\"");

  // Writing a value with bad bytes never throws, and what is written reads back.
  const j::Value v = {{"k\xFF", "v\xC3"}};
  const std::string out = j::write_compact(v);
  EXPECT_EQ(out, "{\"k\xEF\xBF\xBD\":\"v\xEF\xBF\xBD\"}");
  EXPECT_TRUE(j::parse(out));
  // An escaped surrogate pair is decoded into one four-byte sequence. Writing emits the raw UTF-8,
  // but re-escapes the newline.
  auto back = j::parse(R"(["\u00e9\ud83d\ude00\n"])");
  ASSERT_TRUE(back);
  EXPECT_EQ(j::write_compact(*back), "[\"\xC3\xA9\xF0\x9F\x98\x80\\n\"]");
}

// Pretty output indents by two spaces and puts ": " after keys. It keeps empty containers inline
// as [] and {}. The ordered reader keeps the text's key order, so the expected layout can list
// keys as written.
TEST(JsonWrite, PrettyLayout) {
  auto v = j::parse_ordered(R"({"name":"x","list":[1,[],{},[2,{"a":null}]],"obj":{"in":{"deep":true}},"e":{}})");
  ASSERT_TRUE(v);
  EXPECT_EQ(j::write_pretty(*v),
            "{\n"
            "  \"name\": \"x\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    [],\n"
            "    {},\n"
            "    [\n"
            "      2,\n"
            "      {\n"
            "        \"a\": null\n"
            "      }\n"
            "    ]\n"
            "  ],\n"
            "  \"obj\": {\n"
            "    \"in\": {\n"
            "      \"deep\": true\n"
            "    }\n"
            "  },\n"
            "  \"e\": {}\n"
            "}");
  EXPECT_EQ(j::write_compact(*v), R"({"name":"x","list":[1,[],{},[2,{"a":null}]],"obj":{"in":{"deep":true}},"e":{}})");
  EXPECT_EQ(j::write_pretty(j::Value::array()), "[]");
  EXPECT_EQ(j::write_pretty(j::Value::object()), "{}");
  EXPECT_EQ(j::write_pretty(j::Value("s")), "\"s\"");

  // Apart from floats the layout is the library's own dump(2).
  auto g = j::parse(R"({"z":[1,{"y":[],"x":"a\nb"}],"a":{"b":[true,false,null]}})");
  ASSERT_TRUE(g);
  // With no floats in the value, both writers must match the library's own dump, so only float
  // formatting differs from the library's.
  EXPECT_EQ(j::write_pretty(*g), g->dump(2));
  EXPECT_EQ(j::write_compact(*g), g->dump());
}

// Builds, call by call, the same document that text holds. Each Writer style must then produce
// exactly what the value writers produce for the ordered parse. So field_* must equal key()
// followed by the matching value call, and f32(0.5f) must print like the parsed 0.5.
TEST(JsonWriter, PrettyMatchesWritePrettyAndCompactMatchesWriteCompact) {
  const char* text =
      R"({"id":"a\"b","n":42,"neg":-7,"f":4.0,"g":0.5,"ok":true,"none":null,"list":["x","y"],"empty":[],"eo":{},"nested":{"arr":[{"k":1},[]]}})";
  auto v = j::parse_ordered(text);
  ASSERT_TRUE(v);
  // A fresh Writer per style, because its output accumulates.
  for (const auto style : {j::Writer::Style::Compact, j::Writer::Style::Pretty}) {
    j::Writer w(style);
    w.begin_object()
        .field("id", "a\"b")
        .field_u64("n", 42)
        .field_i64("neg", -7)
        .field_f64("f", 4.0)
        .key("g")
        .f32(0.5f)
        .field_bool("ok", true)
        .key("none")
        .null()
        .key("list")
        .begin_array()
        .string("x")
        .string("y")
        .end_array()
        .key("empty")
        .begin_array()
        .end_array()
        .key("eo")
        .begin_object()
        .end_object()
        .key("nested")
        .begin_object()
        .key("arr")
        .begin_array()
        .begin_object()
        .field_u64("k", 1)
        .end_object()
        .begin_array()
        .end_array()
        .end_array()
        .end_object()
        .end_object();
    const std::string want = style == j::Writer::Style::Pretty ? j::write_pretty(*v) : j::write_compact(*v);
    EXPECT_EQ(w.str(), want);
  }
}

// raw() parses the given JSON and writes it again in the Writer's own style. In pretty mode it is
// re-indented to the current depth, and its keys keep their order instead of being sorted.
TEST(JsonWriter, RawIsReindentedAndKeepsKeyOrder) {
  j::Writer pretty(j::Writer::Style::Pretty);
  pretty.begin_object()
      .key("a")
      .raw(" {\"z\": 1,\n\"b\": [1, {}]} ")
      .key("l")
      .begin_array()
      .raw("[]")
      .raw("{\"k\":[2]}")
      .end_array()
      .end_object();
  EXPECT_EQ(pretty.str(),
            "{\n"
            "  \"a\": {\n"
            "    \"z\": 1,\n"
            "    \"b\": [\n"
            "      1,\n"
            "      {}\n"
            "    ]\n"
            "  },\n"
            "  \"l\": [\n"
            "    [],\n"
            "    {\n"
            "      \"k\": [\n"
            "        2\n"
            "      ]\n"
            "    }\n"
            "  ]\n"
            "}");
  j::Writer compact;
  // In compact mode the white space inside raw text is dropped and "2.50" is rewritten as 2.5, so
  // raw text is re-emitted, not copied.
  compact.begin_array().raw(" { \"z\" : 1 , \"b\" : 2.50 } ").u64(3).end_array();
  EXPECT_EQ(compact.str(), R"([{"z":1,"b":2.5},3])");
  // take() returns the text of a temporary Writer. A raw value at top level is laid out as a whole
  // document.
  EXPECT_EQ(j::Writer(j::Writer::Style::Pretty).raw("[1]").take(), "[\n  1\n]");
}

// describe gives the noun phrases used in the type errors below. Scalars quote their value with
// backticks, strings are written as escaped JSON, and containers are named only by kind.
TEST(JsonRead, DescribeNamesWhatWasMet) {
  const std::pair<j::Value, const char*> cases[] = {
      {j::Value(nullptr), "null"},
      {j::Value(true), "boolean `true`"},
      {j::Value(-1), "integer `-1`"},
      {j::Value(18446744073709551615ull), "integer `18446744073709551615`"},
      {j::Value(2.0), "floating point `2.0`"},
      {j::Value("x\"\n"), "string \"x\\\"\\n\""},
      {j::Value::array(), "sequence"},
      {j::Value::object(), "map"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(j::describe(v), want);
}

// The typed readers split errors into two kinds. "invalid type" means the kind is wrong, as with a
// float, even a whole one like 1e3. "invalid value" means the kind is right but the value is out
// of range, as with a negative number for u64 or u64 max for i64.
TEST(JsonRead, TypedValueReaders) {
  auto v = j::parse(R"({"u":5,"max":18446744073709551615,"over":18446744073709551616,"neg":-1,"f":2.0,
    "e":1e3,"s":"5","n":null,"b":true,"x":"x","l":["a","b"],"bad":["a",1],"m":{}})");
  ASSERT_TRUE(v) << v.error();
  const auto& o = *v;
  EXPECT_EQ(j::as_u64(o["u"]).value(), 5u);
  EXPECT_EQ(j::as_u64(o["max"]).value(), 18446744073709551615ull);
  // One past u64 max was read as a float, so it is a type error here, not a range error.
  EXPECT_EQ(j::as_u64(o["over"]).error(), "invalid type: floating point `18446744073709551616.0`, expected u64");
  EXPECT_EQ(j::as_u64(o["neg"]).error(), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(j::as_u64(o["f"]).error(), "invalid type: floating point `2.0`, expected u64");
  EXPECT_EQ(j::as_u64(o["e"]).error(), "invalid type: floating point `1000.0`, expected u64");
  EXPECT_EQ(j::as_u64(o["s"]).error(), "invalid type: string \"5\", expected u64");
  EXPECT_EQ(j::as_u64(o["n"]).error(), "invalid type: null, expected u64");
  EXPECT_EQ(j::as_u64(j::Value(7)).value(), 7u);  // signed storage, non-negative

  EXPECT_EQ(j::as_i64(o["neg"]).value(), -1);
  EXPECT_EQ(j::as_i64(o["max"]).error(), "invalid value: integer `18446744073709551615`, expected i64");
  EXPECT_EQ(j::as_i64(o["f"]).error(), "invalid type: floating point `2.0`, expected i64");

  // as_f64 also widens integers of either sign.
  EXPECT_EQ(j::as_f64(o["f"]).value(), 2.0);
  EXPECT_EQ(j::as_f64(o["u"]).value(), 5.0);
  EXPECT_EQ(j::as_f64(o["neg"]).value(), -1.0);
  EXPECT_EQ(j::as_f64(o["x"]).error(), "invalid type: string \"x\", expected f64");

  EXPECT_EQ(j::as_bool(o["b"]).value(), true);
  EXPECT_EQ(j::as_bool(o["u"]).error(), "invalid type: integer `5`, expected a boolean");
  EXPECT_EQ(j::as_string(o["x"]).value(), "x");
  EXPECT_EQ(j::as_string(o["n"]).error(), "invalid type: null, expected a string");

  // A list error reports the first element of the wrong kind. A non-list reports the container
  // kind.
  EXPECT_EQ(j::as_string_list(o["l"]).value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(j::as_string_list(o["bad"]).error(), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(j::as_string_list(o["m"]).error(), "invalid type: map, expected a sequence");
}

TEST(JsonRead, FieldReaderRequiredAndOptional) {
  auto v = j::parse(R"({"id":"a","count":3,"score":1,"flag":false,"tags":["t"],"nul":null,"f":2.5})");
  ASSERT_TRUE(v);
  // object() checks that the value is an object and keeps the given name for errors as "struct
  // StoreListing".
  auto r = j::FieldReader::object(*v, "StoreListing");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->has("id"));
  EXPECT_FALSE(r->has("updated_at"));
  EXPECT_EQ(r->string("id").value(), "a");
  EXPECT_EQ(r->u64("count").value(), 3u);
  EXPECT_EQ(r->i64("count").value(), 3);
  EXPECT_EQ(r->f64("score").value(), 1.0);
  EXPECT_EQ(r->boolean("flag").value(), false);
  EXPECT_EQ(r->string_list("tags").value(), std::vector<std::string>{"t"});

  // A missing required field has its own message. A field that is present but null is a type
  // error, not a missing field.
  EXPECT_EQ(r->string("updated_at").error(), "missing field `updated_at`");
  EXPECT_EQ(r->u64("updated_at").error(), "missing field `updated_at`");
  EXPECT_EQ(r->string_list("updated_at").error(), "missing field `updated_at`");
  EXPECT_EQ(r->string("nul").error(), "invalid type: null, expected a string");
  EXPECT_EQ(r->u64("f").error(), "invalid type: floating point `2.5`, expected u64");

  // The opt_ getters treat a missing field and a null field alike as nullopt. A present value of
  // the wrong kind is still an error, so optional fields are not silently dropped.
  EXPECT_EQ(r->opt_string("missing").value(), std::nullopt);
  EXPECT_EQ(r->opt_string("nul").value(), std::nullopt);
  EXPECT_EQ(r->opt_string("id").value(), "a");
  EXPECT_EQ(r->opt_u64("count").value(), 3u);
  EXPECT_EQ(r->opt_f64("f").value(), 2.5);
  EXPECT_EQ(r->opt_boolean("nul").value(), std::nullopt);
  EXPECT_EQ(r->opt_string_list("tags").value(), std::vector<std::string>{"t"});
  EXPECT_EQ(r->opt_string("count").error(), "invalid type: integer `3`, expected a string");
  EXPECT_EQ(r->opt_u64("id").error(), "invalid type: string \"a\", expected u64");
  EXPECT_EQ(r->opt_string_list("id").error(), "invalid type: string \"a\", expected a sequence");

  struct Case {
    const char* text;
    const char* error;
  };
  const Case wrong[] = {
      {R"("x")", "invalid type: string \"x\", expected struct StoreListing"},
      {"[1]", "invalid type: sequence, expected struct StoreListing"},
      {"null", "invalid type: null, expected struct StoreListing"},
      {"3", "invalid type: integer `3`, expected struct StoreListing"},
  };
  for (const auto& c : wrong) {
    auto w = j::parse(c.text);
    ASSERT_TRUE(w);
    EXPECT_EQ(j::FieldReader::object(*w, "StoreListing").error(), c.error);
  }
  // A name that already starts with "struct " is not given a second prefix.
  EXPECT_EQ(j::FieldReader::object(j::Value(1), "struct AppSettings").error(),
            "invalid type: integer `1`, expected struct AppSettings");
}

TEST(JsonParse, SyntaxErrorTextStaysShortAndValid) {
  // The control byte sits after the opening `[` and `"` and 5000 letters, at column 5003. The
  // parser's message quotes none of that long string, so the whole error stays under 300
  // characters.
  const std::string long_string = "[\"" + std::string(5000, 'a') + "\x01\"]";
  const std::string e = parse_error(long_string);
  EXPECT_LT(e.size(), 300u) << e;
  EXPECT_TRUE(e.ends_with(" at line 1 column 5003")) << e;
  // A bad byte in the input must not be copied into the error text. It appears as the replacement
  // sequence instead, so the message itself is valid UTF-8.
  const std::string bad_byte = parse_error("[\"\xC3\"]");
  EXPECT_NE(bad_byte.find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_EQ(bad_byte.find("\xC3\""), std::string::npos);
}

// The readers take a fast path and fall back to the exact one; both must give the same value,
// number kinds included, or the same error.
TEST(JsonParse, FastAndExactReadersAgree) {
  // 127 arrays plus the inner object make exactly 128 levels. deep129 makes one more, and
  // past_simdjson_depth goes well past the fast parser's own limit, so both paths must report the
  // same cap error.
  const std::string deep128 = std::string(127, '[') + R"({"a":1})" + std::string(127, ']');
  const std::string deep129 = std::string(128, '[') + R"({"a":1})" + std::string(128, ']');
  const std::string past_simdjson_depth = std::string(1100, '[') + std::string(1100, ']');
  // Forty keys build a larger object. The two endings give either a unique last key or a repeat of
  // "k3".
  std::string wide = "{";
  for (int i = 0; i < 40; ++i) wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  const std::string wide_unique = wide + "\"end\":0}";
  const std::string wide_repeated = wide + "\"k3\":\"again\"}";
  const std::string cases[] = {
      // Number forms.
      "0", "-0", "[-0, 0, -0.0, -0e1]", "7", "-7", "1.0", "1e2", "1E-2", "-1.5e+3", "1e-400",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "100000000000000000000000000000", "1e400", "-1e400", "01", "1.", ".5", "+1", "1e", "0x10", "NaN", "-",
      // Strings: escapes, surrogate pairs and lone halves, control characters.
      R"("\ud83d\ude00")", R"("\ud83d")", R"("\ude00")", R"("\ud83d\u0041")", R"("\u0000\u001f\/")",
      "\"a\tb\"", "\"a\nb\"", R"("\x")", "\"open",
      // UTF-8: valid, invalid inside a string, invalid outside one, overlong, encoded surrogate.
      "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", "[\"ok\",\"\xff\"]", "[1,\xff]", "\"\xc0\xaf\"",
      "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\xff",
      // Nesting: the cap, past it, and past simdjson's own limit.
      deep128, deep129, past_simdjson_depth,
      // Keys given twice, in small and large objects.
      R"({"a":{"b":1,"b":2}})", R"([{"x":1},{"x":2,"y":{"x":3,"x":4}}])", wide_unique, wide_repeated,
      // Structure.
      "", "   ", " [1] \n", "[1] x", "[1,]", "{\"a\"}", "{\"a\":1,}", "[1 2]", "\xEF\xBB\xBF[1]", "[1]\0",
      "{\"a\":[1,{\"b\":null}],\"c\":true,\"d\":false}",
  };
  // Compares result text or error text. Alone this misses kinds that print alike, such as signed
  // and unsigned 0, hence kinds below.
  auto show = [](const auto& r) { return r ? "ok " + j::write_compact(*r) : "error " + r.error(); };
  // Lists the type code of every node in pre-order, so any difference between signed, unsigned and
  // float numbers, or in where they occur, changes the string.
  auto kinds = [](const j::Value& v) {
    std::string out;
    auto walk = [&](auto& self, const j::Value& x) -> void {
      out += std::to_string(static_cast<int>(x.type()));
      if (x.is_structured())
        for (const auto& c : x) self(self, c);
    };
    walk(walk, v);
    return out;
  };
  for (const std::string& text : cases) {
    const auto fast = j::parse(text);
    const auto fast_ordered = j::parse_ordered(text);
    const auto fast_generic = j::parse_generic(text);
    const auto fast_generic_ordered = j::parse_generic_ordered(text);
    // Reads again with only the exact reader. The flag is cleared straight after, before any
    // EXPECT, so an assertion failure cannot leave it set.
    j::detail::set_exact_reader_only(true);
    const auto exact = j::parse(text);
    const auto exact_ordered = j::parse_ordered(text);
    const auto exact_generic = j::parse_generic(text);
    const auto exact_generic_ordered = j::parse_generic_ordered(text);
    j::detail::set_exact_reader_only(false);
    EXPECT_EQ(show(fast), show(exact)) << text;
    EXPECT_EQ(show(fast_ordered), show(exact_ordered)) << text;
    EXPECT_EQ(show(fast_generic), show(exact_generic)) << text;
    EXPECT_EQ(show(fast_generic_ordered), show(exact_generic_ordered)) << text;
    if (fast && exact) {
      EXPECT_EQ(kinds(*fast), kinds(*exact)) << text;
    }
    if (fast_generic && exact_generic) {
      EXPECT_EQ(kinds(*fast_generic), kinds(*exact_generic)) << text;
    }
    // Calling parse_exact directly must match the strict reader run with the flag, without
    // depending on the flag.
    EXPECT_EQ(show(j::detail::parse_exact(text)), show(exact)) << text;
  }
}

TEST(JsonParse, LargeObjectsKeepOrderAndRefuseRepeatedKeys) {
  std::string text = "{";
  // Keys run k40 down to k1, so insertion order differs from sorted order.
  for (int i = 40; i > 0; --i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  auto ordered = j::parse_ordered(text + "\"k7\":\"x\"}");
  ASSERT_FALSE(ordered);
  // The prefix is 1 + 31 × 9 + 9 × 7 = 343 characters, so the repeated "k7" opens at 344 and its
  // closing quote is column 347.
  EXPECT_EQ(ordered.error(), "duplicate field `k7` at line 1 column 347");
  auto generic = j::parse_generic_ordered(text + "\"k7\":\"x\"}");
  // The generic ordered reader merges the repeat: forty keys remain, k40 is still first, and k7
  // keeps its first slot, index 40 − 7 = 33, now holding "x".
  ASSERT_TRUE(generic) << generic.error();
  EXPECT_EQ(generic->size(), 40u);
  EXPECT_EQ(generic->begin().key(), "k40");
  EXPECT_EQ((*generic)["k7"], "x");
  EXPECT_EQ(std::distance(generic->begin(), generic->find("k7")), 33);
}
