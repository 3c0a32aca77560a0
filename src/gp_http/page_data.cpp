#include "gp_http/page_data.hpp"

#include "gp_http/page_readers_internal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

namespace ostrel::gp_http {
namespace {

using Value = support::json::Value;

// A call reads
//   AF_initDataCallback({[key:\s*'K',\s*][hash:\s*'H',\s*]data:D,\s*sideChannel:
// where K and H hold no "'" and D, which may be empty, ends at the first ",\s*sideChannel:" on
// its own line: data spread over several lines is not found. Calls are read in page order, each
// after the end of the one before. The page is indexed once (line ends and every place that
// ends a data), so a line full of call starts without an end costs no rescans of the line.
constexpr std::string_view kCallStart = "AF_initDataCallback({";
constexpr std::string_view kSideChannel = "sideChannel:";

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::size_t skip_spaces(std::string_view s, std::size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

// `name:\s*'value',\s*` at i: the position after it, or nothing.
std::optional<std::size_t> quoted_field(std::string_view s, std::size_t i, std::string_view name,
                                        std::string_view* value) {
  if (s.substr(i, name.size()) != name) return std::nullopt;
  i = skip_spaces(s, i + name.size());
  if (i >= s.size() || s[i] != '\'') return std::nullopt;
  const std::size_t open = i + 1;
  const std::size_t close = s.find('\'', open);
  if (close == std::string_view::npos || close == open) return std::nullopt;
  if (close + 1 >= s.size() || s[close + 1] != ',') return std::nullopt;
  if (value) *value = s.substr(open, close - open);
  return skip_spaces(s, close + 2);
}

// The first `needle` in s at or after from, or npos. memchr looks for the needle's byte at
// `anchor` (chosen rare in pages: "_" of the call, "C" of sideChannel), and only its hits are compared.
std::size_t find_anchored(std::string_view s, std::size_t from, std::string_view needle, std::size_t anchor) {
  const char* const begin = s.data();
  const char* const end = begin + s.size();
  const char* p = begin + from + anchor;
  while (p < end) {
    p = static_cast<const char*>(std::memchr(p, needle[anchor], static_cast<std::size_t>(end - p)));
    if (!p) break;
    const char* start = p - anchor;
    // The byte after the anchor turns most hits away before a call.
    if (static_cast<std::size_t>(end - start) >= needle.size() && p[1] == needle[anchor + 1] &&
        std::memcmp(start, needle.data(), needle.size()) == 0)
      return static_cast<std::size_t>(start - begin);
    ++p;
  }
  return std::string_view::npos;
}

struct PageIndex {
  std::vector<std::size_t> line_feeds;
  // Positions of every "," that starts ",\s*sideChannel:", and where that text ends.
  std::vector<std::size_t> data_ends;
  std::vector<std::size_t> match_ends;

  // memchr does the byte scanning; only the few places they stop at are looked at here.
  explicit PageIndex(std::string_view s) {
    const char* const begin = s.data();
    const char* const end = begin + s.size();
    for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\n', end - p))); ++p)
      line_feeds.push_back(static_cast<std::size_t>(p - begin));
    for (std::size_t at = 0; (at = find_anchored(s, at, kSideChannel, 4)) != std::string_view::npos;
         at += kSideChannel.size()) {
      // Back over the spaces to the comma that must come before them.
      std::size_t i = at;
      while (i > 0 && is_space(s[i - 1])) --i;
      if (i == 0 || s[i - 1] != ',') continue;
      data_ends.push_back(i - 1);
      match_ends.push_back(at + kSideChannel.size());
    }
  }

  // The first data end at or after `from` on the same line, as an index into data_ends.
  std::optional<std::size_t> data_end_after(std::size_t from) const {
    const auto end = std::lower_bound(data_ends.begin(), data_ends.end(), from);
    if (end == data_ends.end()) return std::nullopt;
    const auto lf = std::lower_bound(line_feeds.begin(), line_feeds.end(), from);
    if (lf != line_feeds.end() && *lf < *end) return std::nullopt;
    return static_cast<std::size_t>(end - data_ends.begin());
  }
};

void write_path(std::string& out, std::span<const std::size_t> path) {
  out += '[';
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(path[i]);
  }
  out += ']';
}

}  // namespace

std::vector<RawPageDataBlock> find_init_data_blocks(std::string_view html) {
  std::vector<RawPageDataBlock> out;
  const PageIndex index(html);
  std::size_t from = 0;
  while (true) {
    const std::size_t start = find_anchored(html, from, kCallStart, 2);
    if (start == std::string_view::npos) break;
    from = start + 1;
    std::size_t at = start + kCallStart.size();
    RawPageDataBlock block;
    std::string_view key;
    if (auto after = quoted_field(html, at, "key:", &key)) {
      at = *after;
      block.key = key;
    }
    if (auto after = quoted_field(html, at, "hash:", nullptr)) at = *after;
    if (html.substr(at, 5) != "data:") continue;
    at += 5;
    const auto end = index.data_end_after(at);
    if (!end) continue;
    block.data = html.substr(at, index.data_ends[*end] - at);
    out.push_back(block);
    from = index.match_ends[*end];
  }
  return out;
}

std::shared_ptr<const Value> parse_block_data(std::string_view data) {
  auto v = support::json::parse_generic(data);
  if (!v) return nullptr;
  return std::make_shared<const Value>(std::move(*v));
}

std::vector<PageDataBlock> extract_init_data_blocks(std::string_view html) {
  std::vector<PageDataBlock> out;
  for (const RawPageDataBlock& raw : find_init_data_blocks(html)) {
    std::shared_ptr<const Value> data = parse_block_data(raw.data);
    if (!data) continue;
    PageDataBlock block;
    if (raw.key) block.key = std::string(*raw.key);
    block.data = std::move(data);
    out.push_back(std::move(block));
  }
  return out;
}

const Value* value_at(const Value& v, std::span<const std::size_t> path) {
  const Value* cur = &v;
  for (std::size_t i : path) {
    if (!cur->is_array() || cur->size() <= i) return nullptr;
    cur = &(*cur)[i];
  }
  return cur;
}

Result<std::string> json_string_at(const Value& v, std::span<const std::size_t> path) {
  const Value* cur = &v;
  for (std::size_t i : path) {
    if (!cur->is_array() || cur->size() <= i) {
      std::string msg = fmt::format("Index {} not found in path ", i);
      write_path(msg, path);
      return fail(std::move(msg));
    }
    cur = &(*cur)[i];
  }
  if (!cur->is_string()) {
    std::string msg = "Expected string at path ";
    write_path(msg, path);
    return fail(std::move(msg));
  }
  return cur->get<std::string>();
}

namespace detail {

support::json::Node BlockReader::read(std::string_view data) {
  if (auto tape = tapes_.generic(data)) return support::json::Node(*tape);
  // simdjson refuses a few texts the exact reader takes (integers past the u64 range).
  value_ = parse_block_data(data);
  return value_ ? support::json::Node(*value_) : support::json::Node();
}

support::json::Node BlockReader::first_with_key(const std::vector<RawPageDataBlock>& blocks, std::string_view key) {
  for (const RawPageDataBlock& b : blocks) {
    if (b.key && *b.key == key) {
      if (auto v = read(b.data)) return v;
    }
  }
  return {};
}

support::json::Node BlockReader::last_parsed(const std::vector<RawPageDataBlock>& blocks) {
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    if (auto v = read(it->data)) return v;
  }
  return {};
}

}  // namespace detail

}  // namespace ostrel::gp_http
