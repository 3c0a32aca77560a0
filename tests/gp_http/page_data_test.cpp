/*
 * Tests extract_init_data_blocks, which finds AF_initDataCallback calls in page HTML and returns
 * each call's optional key and parsed data in page order, and json_string_at, which walks an array
 * path to a string. The cases pin the scanner's rules: key before hash, data kept on one line,
 * data ending at the first sideChannel, and broken or non-UTF-8 data skipped without losing later
 * blocks, even after a long line of unfinished calls. Saved real pages check that every block is
 * found in page order.
 */
#include "gp_http/page_data.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gp_http/test_util.hpp"

namespace ostrel::gp_http {
namespace {

using Value = support::json::Value;
using testing::real_fixture;

// Puts an attribute on the script tag, which the scanner has to look past.
std::string call(std::string_view inside) {
  return "<script nonce=\"x\">AF_initDataCallback({" + std::string(inside) + "});</script>";
}

std::vector<std::string> keys_of(const std::vector<PageDataBlock>& blocks) {
  std::vector<std::string> keys;
  for (const auto& b : blocks) keys.push_back(b.key.value_or("<none>"));
  return keys;
}

TEST(PageData, KeepsGoodBlocksInOrderAndSkipsBrokenOnes) {
  // The second call's data is unbalanced JSON; it is dropped while the calls before and after it
  // are kept.
  std::string html = call("key: 'ds:1', hash: '1', data:[1,\"a\"], sideChannel: {}") + "\n" +
                     call("key: 'ds:2', hash: '2', data:{\"open\": [1, sideChannel: {}") + "\n" +
                     call("key: 'ds:3', hash: '3', data:{\"k\":null}, sideChannel: {}");
  auto blocks = extract_init_data_blocks(html);
  ASSERT_EQ(keys_of(blocks), (std::vector<std::string>{"ds:1", "ds:3"}));
  EXPECT_EQ(*blocks[0].data, Value::parse(R"([1,"a"])"));
  EXPECT_EQ(*blocks[1].data, Value::parse(R"({"k":null})"));
}

TEST(PageData, KeyAndHashAreOptionalButOrdered) {
  struct Case {
    std::string inside;
    std::optional<std::string> key;
  };
  // Key and hash may each be missing and the spaces may be left out; a block with no key still has
  // its data read.
  const Case cases[] = {
      {"data:[1], sideChannel: {}", std::nullopt},
      {"key: 'ds:4', hash: '7', data:[1], sideChannel: {}", "ds:4"},
      {"key:'ds:9',data:[1],sideChannel:{}", "ds:9"},
      {"hash: '7', data:[1], sideChannel: {}", std::nullopt},
  };
  for (const Case& c : cases) {
    auto blocks = extract_init_data_blocks(call(c.inside));
    ASSERT_EQ(blocks.size(), 1u) << c.inside;
    EXPECT_EQ(blocks[0].key, c.key) << c.inside;
    EXPECT_EQ(*blocks[0].data, Value::parse("[1]"));
  }
  // Hash before key is not the page's form: the call is not read at all.
  EXPECT_TRUE(extract_init_data_blocks(call("hash: '7', key: 'ds:4', data:[1], sideChannel: {}")).empty());
}

TEST(PageData, DataOverSeveralLinesIsNotFound) {
  // The line break inside the first call's data hides that call; the second call follows on the
  // next line and is still found.
  std::string html = call("key: 'ds:1', hash: '1', data:[1,\n2], sideChannel: {}") +
                     call("key: 'ds:2', hash: '2', data:[3], sideChannel: {}");
  auto blocks = extract_init_data_blocks(html);
  ASSERT_EQ(keys_of(blocks), (std::vector<std::string>{"ds:2"}));
}

TEST(PageData, DataEndsAtTheFirstSideChannel) {
  // A string in the data that itself reads ", sideChannel:" cuts the data there; it no longer parses.
  std::string html = call("key: 'ds:1', hash: '1', data:[\"x, sideChannel: y\"], sideChannel: {}") +
                     call("key: 'ds:2', hash: '2', data:[\"ok\"] , sideChannel: {}");
  auto blocks = extract_init_data_blocks(html);
  ASSERT_EQ(keys_of(blocks), (std::vector<std::string>{"ds:2"}));
}

TEST(PageData, PageWithoutBlocksAndPageOfInvalidUtf8) {
  EXPECT_TRUE(extract_init_data_blocks("<html><body>nothing</body></html>").empty());
  EXPECT_TRUE(extract_init_data_blocks("").empty());
  // Bytes that are not UTF-8 elsewhere in the page do not hide the good blocks; a block holding
  // them does not parse.
  std::string html = "<p>\xff\xfe</p>" + call("key: 'ds:1', hash: '1', data:[1], sideChannel: {}") +
                     call("key: 'ds:2', hash: '2', data:[\"\xc3\"], sideChannel: {}") +
                     call("key: 'ds:3', hash: '3', data:[\"\xc3\xa9\"], sideChannel: {}");
  auto blocks = extract_init_data_blocks(html);
  ASSERT_EQ(keys_of(blocks), (std::vector<std::string>{"ds:1", "ds:3"}));
  EXPECT_EQ((*blocks[1].data)[0], "\xc3\xa9");
}

TEST(PageData, ManyCallStartsWithoutAnEndOnOneLine) {
  // A garbled page: a long line of call starts that never reach a sideChannel, then good calls.
  std::string html;
  // 20000 call starts on a single line, none of them finished, ahead of the good calls.
  for (int i = 0; i < 20000; ++i) html += "AF_initDataCallback({key: 'ds:" + std::to_string(i) + "', data:[1] ";
  html += "\n" + call("key: 'ds:1', hash: '1', data:[\"ok\"], sideChannel: {}");
  // Starts inside an unfinished key do not hide the calls after it.
  html += "AF_initDataCallback({key: 'ds:2 AF_initDataCallback({data:[2],\n sideChannel: {}})";
  auto blocks = extract_init_data_blocks(html);
  ASSERT_EQ(keys_of(blocks), (std::vector<std::string>{"ds:1", "<none>"}));
  EXPECT_EQ(*blocks[0].data, Value::parse(R"(["ok"])"));
  EXPECT_EQ(*blocks[1].data, Value::parse("[2]"));
}

TEST(PageData, RealPagesGiveEveryBlock) {
  auto details = extract_init_data_blocks(real_fixture("details_translate.html"));
  // The keys follow page order, not sorted order.
  EXPECT_EQ(keys_of(details),
            (std::vector<std::string>{"ds:0", "ds:2", "ds:1", "ds:11", "ds:12", "ds:4", "ds:9",
                                      "ds:3", "ds:5", "ds:10", "ds:7", "ds:6", "ds:8"}));
  auto search = extract_init_data_blocks(real_fixture("search_panda.html"));
  EXPECT_EQ(keys_of(search),
            (std::vector<std::string>{"ds:0", "ds:1", "ds:2", "ds:3", "ds:5", "ds:6", "ds:4"}));
}

TEST(JsonStringAt, WalksArraysAndWordsItsErrors) {
  // The path indexes arrays only; an error names the first index that is missing together with the
  // whole path, and a value at the end that is not a string gives "Expected string".
  const Value v = Value::parse(R"([["x", 5]])");
  EXPECT_EQ(json_string_at(v, {0, 0}), "x");
  EXPECT_EQ(json_string_at(v, {0, 1}).error(), "Expected string at path [0, 1]");
  EXPECT_EQ(json_string_at(v, {0, 2}).error(), "Index 2 not found in path [0, 2]");
  EXPECT_EQ(json_string_at(v, {1, 0, 0, 0}).error(), "Index 1 not found in path [1, 0, 0, 0]");
  // Indexing into a string counts as the index not being found.
  EXPECT_EQ(json_string_at(Value("s"), {0, 0}).error(), "Index 0 not found in path [0, 0]");
  // Objects are not walked by index.
  EXPECT_EQ(json_string_at(Value::parse(R"([{"0":"x"}])"), {0, 0}).error(),
            "Index 0 not found in path [0, 0]");
}

}  // namespace
}  // namespace ostrel::gp_http
