// Page-data extraction on real Google Play pages, as captured and padded to 2 MB with the page's
// own text. Each runs with the fast JSON reader (/exact:0) and with the exact one (/exact:1).
// The extraction reads every block into a document of its own; its value is built only when
// asked for (DetailsAsValues).
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <cstring>

#include <string>
#include <vector>

#include "gp_http/detail.hpp"
#include "gp_http/page_data.hpp"
#include "gp_http/search.hpp"
#include "reading_support.hpp"
#include "support/json.hpp"

namespace {

using ostrel::bench::Reader;
using ostrel::bench::read_fixture;

// The page with more of its own text (calls renamed so they add no blocks) before </body>.
std::string padded(std::string page, std::size_t size) {
  std::string filler = page;
  for (std::size_t at = 0; (at = filler.find("AF_initDataCallback", at)) != std::string::npos;)
    filler[at + 18] = 'X';
  std::string extra;
  while (page.size() + extra.size() < size) extra += filler;
  extra.resize(size > page.size() ? size - page.size() : 0);
  std::size_t body_end = page.rfind("</body>");
  page.insert(body_end == std::string::npos ? page.size() : body_end, extra);
  return page;
}

constexpr std::size_t k2MB = 2 * 1024 * 1024;

const std::string& search_page() {
  static const std::string page = padded(read_fixture("google_play/search_panda.html"), k2MB);
  return page;
}
const std::string& details_page() {
  static const std::string page = padded(read_fixture("google_play/details_translate.html"), k2MB);
  return page;
}
const std::string& search_page_real() {
  static const std::string page = read_fixture("google_play/search_panda.html");
  return page;
}
const std::string& details_page_real() {
  static const std::string page = read_fixture("google_play/details_translate.html");
  return page;
}

void run_extract(benchmark::State& state, const std::string& page) {
  Reader reader(state);
  for (auto _ : state) benchmark::DoNotOptimize(ostrel::gp_http::extract_init_data_blocks(page));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// The blocks read, and then a value built of each (what only tests ask for).
void BM_ExtractAllBlocks_DetailsAsValues(benchmark::State& state) {
  Reader reader(state);
  const std::string& page = details_page_real();
  for (auto _ : state) {
    auto blocks = ostrel::gp_http::extract_init_data_blocks(page);
    for (const auto& b : blocks) benchmark::DoNotOptimize(&*b.data);
    benchmark::DoNotOptimize(blocks);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void BM_ExtractAllBlocks_Search(benchmark::State& state) { run_extract(state, search_page_real()); }
void BM_ExtractAllBlocks_Details(benchmark::State& state) { run_extract(state, details_page_real()); }
void BM_ExtractAllBlocks_Search2MB(benchmark::State& state) { run_extract(state, search_page()); }
void BM_ExtractAllBlocks_Details2MB(benchmark::State& state) { run_extract(state, details_page()); }

void run_search(benchmark::State& state, const std::string& page) {
  Reader reader(state);
  for (auto _ : state) {
    auto r = ostrel::gp_http::parse_search_results(page);
    if (!r || r->size() != 19) state.SkipWithError("unexpected parse result");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
void BM_ParseSearchResults(benchmark::State& state) { run_search(state, search_page_real()); }
void BM_ParseSearchResults_2MB(benchmark::State& state) { run_search(state, search_page()); }

void run_detail(benchmark::State& state, const std::string& page) {
  Reader reader(state);
  for (auto _ : state) {
    auto r = ostrel::gp_http::parse_app_detail(page, "com.google.android.apps.translate");
    if (!r || r->title != "Google Translate") state.SkipWithError("unexpected parse result");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
void BM_ParseAppDetail(benchmark::State& state) { run_detail(state, details_page_real()); }
void BM_ParseAppDetail_2MB(benchmark::State& state) { run_detail(state, details_page()); }

// A garbled 1.2 MB line of call starts that never reach a sideChannel, then the real page.
void BM_ExtractAllBlocks_UnendedStarts(benchmark::State& state) {
  Reader reader(state);
  std::string page;
  while (page.size() < 1200 * 1024) page += "AF_initDataCallback({key: 'ds:1', hash: '1', data:[1,2,3] ";
  page += "\n" + read_fixture("google_play/search_panda.html");
  for (auto _ : state) {
    auto blocks = ostrel::gp_http::extract_init_data_blocks(page);
    if (blocks.size() != 7) state.SkipWithError("unexpected blocks");
    benchmark::DoNotOptimize(blocks);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// A memchr pass over the page and simdjson over each block: what finding and reading them costs
// at least.
struct BlocksLimit {
  const std::string& page = details_page_real();
  std::vector<std::string> blocks;
  simdjson::dom::parser parser;
  BlocksLimit() {
    for (const auto& raw : ostrel::gp_http::find_init_data_blocks(page)) blocks.emplace_back(raw.data);
  }
  bool run() {
    std::size_t lines = 0;
    for (const char* p = page.data(); (p = static_cast<const char*>(memchr(p, '\n', page.data() + page.size() - p)));
         ++p)
      ++lines;
    benchmark::DoNotOptimize(lines);
    for (const std::string& b : blocks) {
      simdjson::dom::element doc;
      if (parser.parse(b).get(doc) != simdjson::SUCCESS) return false;
      benchmark::DoNotOptimize(doc);
    }
    return true;
  }
};

void BM_DetailsPageBlocks_SimdjsonLimit(benchmark::State& state) {
  BlocksLimit limit;
  for (auto _ : state)
    if (!limit.run()) state.SkipWithError("simdjson refused");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * limit.page.size()));
}

// The extraction and its limit taken in turns, so that both see the same machine: the counter
// times_limit is the extraction's time over the limit's.
void BM_ExtractAllBlocks_DetailsAgainstLimit(benchmark::State& state) {
  BlocksLimit limit;
  std::chrono::steady_clock::duration spent_limit{}, spent_extract{};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!limit.run()) state.SkipWithError("simdjson refused");
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ostrel::gp_http::extract_init_data_blocks(limit.page));
    spent_extract += std::chrono::steady_clock::now() - t1;
    spent_limit += t1 - t0;
  }
  state.counters["times_limit"] = std::chrono::duration<double>(spent_extract) / std::chrono::duration<double>(spent_limit);
}
}  // namespace

BENCHMARK(BM_DetailsPageBlocks_SimdjsonLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractAllBlocks_DetailsAgainstLimit)->Unit(benchmark::kMillisecond);
#define READERS(fn) BENCHMARK(fn)->ArgName("exact")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
READERS(BM_ExtractAllBlocks_UnendedStarts);
READERS(BM_ExtractAllBlocks_Search);
READERS(BM_ExtractAllBlocks_Details);
READERS(BM_ExtractAllBlocks_Search2MB);
READERS(BM_ExtractAllBlocks_Details2MB);
READERS(BM_ExtractAllBlocks_DetailsAsValues);
READERS(BM_ParseSearchResults);
READERS(BM_ParseSearchResults_2MB);
READERS(BM_ParseAppDetail);
READERS(BM_ParseAppDetail_2MB);

BENCHMARK_MAIN();
