#include "gp_http/page_data.hpp"

#include "gp_http/page_readers_internal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>

#include "support/text.hpp"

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

struct PageIndex {
  std::vector<std::size_t> line_feeds;
  // Where each call starts, in page order.
  std::vector<std::size_t> call_starts;
  // Positions of every "," that starts ",\s*sideChannel:", and where that text ends.
  std::vector<std::size_t> data_ends;
  std::vector<std::size_t> match_ends;
  // Every "-0" in the page: only data that holds one can hold an integer -0.
  std::vector<std::size_t> minus_zeros;

  // One pass over the page finds its line feeds and the byte pairs that are rare in pages ("_i"
  // of the call, "Ch" of sideChannel, and "-0"); only their hits are looked at here.
  explicit PageIndex(std::string_view s) {
    static constexpr std::string_view kPatterns[] = {"_i", "Ch", "-0", "\n"};
    for (const support::text::PatternHit hit : support::text::find_patterns(s, kPatterns)) {
      switch (hit.pattern) {
        case 0:
          if (hit.at >= 2 && s.substr(hit.at - 2, kCallStart.size()) == kCallStart) call_starts.push_back(hit.at - 2);
          break;
        case 1:
          if (hit.at >= 4 && s.substr(hit.at - 4, kSideChannel.size()) == kSideChannel) add_side_channel(s, hit.at - 4);
          break;
        case 2:
          minus_zeros.push_back(hit.at);
          break;
        default:
          line_feeds.push_back(hit.at);
          break;
      }
    }
  }

  // A sideChannel at `at`: it ends a data when a comma comes before it, spaces between.
  void add_side_channel(std::string_view s, std::size_t at) {
    std::size_t i = at;
    while (i > 0 && is_space(s[i - 1])) --i;
    if (i == 0 || s[i - 1] != ',') return;
    data_ends.push_back(i - 1);
    match_ends.push_back(at + kSideChannel.size());
  }

  // The first call start at or after `from`, or npos.
  std::size_t call_after(std::size_t from) const {
    const auto it = std::lower_bound(call_starts.begin(), call_starts.end(), from);
    return it == call_starts.end() ? std::string_view::npos : *it;
  }

  // The first data end at or after `from` on the same line, as an index into data_ends.
  std::optional<std::size_t> data_end_after(std::size_t from) const {
    const auto end = std::lower_bound(data_ends.begin(), data_ends.end(), from);
    if (end == data_ends.end()) return std::nullopt;
    const auto lf = std::lower_bound(line_feeds.begin(), line_feeds.end(), from);
    if (lf != line_feeds.end() && *lf < *end) return std::nullopt;
    return static_cast<std::size_t>(end - data_ends.begin());
  }

  // Whether a "-0" starts within [from, to).
  bool minus_zero_within(std::size_t from, std::size_t to) const {
    const auto it = std::lower_bound(minus_zeros.begin(), minus_zeros.end(), from);
    return it != minus_zeros.end() && *it < to;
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
    const std::size_t start = index.call_after(from);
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
    block.minus_zero = index.minus_zero_within(at, index.data_ends[*end]);
    out.push_back(block);
    from = index.match_ends[*end];
  }
  return out;
}

struct BlockData::Document {
  std::optional<support::json::KeptTape> tape;
  // The value: read at once where the tape cannot hold the data, else built on first use.
  mutable std::once_flag built;
  mutable Value value;
};

support::json::Node BlockData::node() const {
  if (!doc_) return {};
  return doc_->tape ? support::json::Node(doc_->tape->root()) : support::json::Node(doc_->value);
}

const Value& BlockData::operator*() const {
  static const Value null;
  if (!doc_) return null;
  std::call_once(doc_->built, [this] {
    if (doc_->tape) doc_->value = doc_->tape->value();
  });
  return doc_->value;
}

BlockData parse_block_data(const RawPageDataBlock& block) {
  BlockData out;
  auto doc = std::make_shared<BlockData::Document>();
  support::json::TapeReader reader;
  doc->tape = support::json::KeptTape::generic(reader, block.data, block.minus_zero);
  if (!doc->tape) {
    // simdjson refuses a few texts the exact reader takes (integers past the u64 range).
    auto v = support::json::parse_generic(block.data);
    if (!v) return out;
    doc->value = std::move(*v);
    std::call_once(doc->built, [] {});
  }
  out.doc_ = std::move(doc);
  return out;
}

std::vector<PageDataBlock> extract_init_data_blocks(std::string_view html) {
  std::vector<PageDataBlock> out;
  for (const RawPageDataBlock& raw : find_init_data_blocks(html)) {
    BlockData data = parse_block_data(raw);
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
  auto v = support::json::parse_generic(data);
  if (!v) return {};
  value_ = std::make_shared<const Value>(std::move(*v));
  return support::json::Node(*value_);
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
