#include "gp_http/page_data.hpp"

#include "gp_http/page_readers_internal.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace ostrel::gp_http {
namespace {

using Value = support::json::Value;

// Group 1 is the key, group 2 the data. "." stops at line feeds, so data spread over several
// lines is not found; "(.*?)" ends the data at the first ", sideChannel:".
constexpr std::string_view kPattern =
    R"(AF_initDataCallback\(\{(?:key:\s*'([^']+)',\s*)?(?:hash:\s*'[^']+',\s*)?data:(.*?),\s*sideChannel:)";

// Per start position: generous for one block's lazy scan over a line of several megabytes, and a
// bound on any backtracking the engine might try.
constexpr std::uint32_t kMatchLimit = 50'000'000;
constexpr std::uint32_t kDepthLimit = 10'000;

struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

// Compiled once per process and shared read-only by all threads. The UTF form checks the page
// once; the byte form reads pages that are not valid UTF-8 (their broken blocks fail to parse).
struct Patterns {
  Code utf;
  Code bytes;
};

Code compile(std::uint32_t options) {
  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
  int err = 0;
  PCRE2_SIZE err_offset = 0;
  Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern.data()), kPattern.size(),
                          options, &err, &err_offset, cctx));
  pcre2_compile_context_free(cctx);
  if (code) pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);  // falls back to the interpreter
  return code;
}

const Patterns& patterns() {
  static const Patterns p{compile(PCRE2_UTF | PCRE2_UCP), compile(0)};
  return p;
}

struct MatchResources {
  pcre2_match_context* mctx = pcre2_match_context_create(nullptr);
  pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
  pcre2_match_data* md = nullptr;

  explicit MatchResources(const pcre2_code* code)
      : md(pcre2_match_data_create_from_pattern(code, nullptr)) {
    pcre2_set_match_limit(mctx, kMatchLimit);
    pcre2_set_depth_limit(mctx, kDepthLimit);
    if (stack) pcre2_jit_stack_assign(mctx, nullptr, stack);
  }
  ~MatchResources() {
    pcre2_match_data_free(md);
    pcre2_jit_stack_free(stack);
    pcre2_match_context_free(mctx);
  }
  MatchResources(const MatchResources&) = delete;
  MatchResources& operator=(const MatchResources&) = delete;
};

// Runs the pattern over the whole page; false when the UTF form refused the page as invalid.
bool scan(const pcre2_code* code, bool utf, std::string_view html,
          std::vector<RawPageDataBlock>& out) {
  MatchResources res(code);
  if (!res.md || !res.mctx) return true;
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(html.data());
  PCRE2_SIZE offset = 0;
  bool checked = !utf;
  while (offset <= html.size()) {
    std::uint32_t options = checked ? PCRE2_NO_UTF_CHECK : 0;
    int rc = pcre2_match(code, subject, html.size(), offset, options, res.md, res.mctx);
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21 && !checked) return false;
    checked = true;
    if (rc < 0) {
      // A limit hit: give up on this call only and go on after its start.
      std::size_t next = html.find("AF_initDataCallback(", offset);
      if (next == std::string_view::npos) break;
      offset = next + 1;
      if (utf) {
        while (offset < html.size() && (static_cast<unsigned char>(html[offset]) & 0xC0) == 0x80)
          ++offset;
      }
      continue;
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(res.md);
    RawPageDataBlock block;
    if (rc > 1 && ov[2] != PCRE2_UNSET) block.key = html.substr(ov[2], ov[3] - ov[2]);
    if (rc > 2 && ov[4] != PCRE2_UNSET) block.data = html.substr(ov[4], ov[5] - ov[4]);
    out.push_back(block);
    // The match always holds at least the call's name, so it never ends where it started.
    offset = ov[1];
  }
  return true;
}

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
  const Patterns& p = patterns();
  if (p.utf && scan(p.utf.get(), true, html, out)) return out;
  out.clear();
  if (p.bytes) scan(p.bytes.get(), false, html, out);
  return out;
}

std::shared_ptr<const Value> parse_block_data(std::string_view data) {
  try {
    Value v = Value::parse(data.begin(), data.end(), nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded()) return nullptr;
    return std::make_shared<const Value>(std::move(v));
  } catch (const std::exception&) {
    return nullptr;
  }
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

std::shared_ptr<const support::json::Value> first_block_with_key(
    const std::vector<RawPageDataBlock>& blocks, std::string_view key) {
  for (const RawPageDataBlock& b : blocks) {
    if (b.key && *b.key == key) {
      if (auto v = parse_block_data(b.data)) return v;
    }
  }
  return nullptr;
}

std::shared_ptr<const support::json::Value> last_parsed_block(
    const std::vector<RawPageDataBlock>& blocks) {
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    if (auto v = parse_block_data(it->data)) return v;
  }
  return nullptr;
}

}  // namespace detail

}  // namespace ostrel::gp_http
