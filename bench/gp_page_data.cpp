// Page-data extraction on real Google Play pages, padded to 2 MB with the page's own text.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "gp_http/detail.hpp"
#include "gp_http/page_data.hpp"
#include "gp_http/search.hpp"

namespace {

std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(OSTREL_FIXTURES_DIR) + "/google_play/" + name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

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
  static const std::string page = padded(read_fixture("search_panda.html"), k2MB);
  return page;
}
const std::string& details_page() {
  static const std::string page = padded(read_fixture("details_translate.html"), k2MB);
  return page;
}

void run_extract(benchmark::State& state, const std::string& page) {
  for (auto _ : state) benchmark::DoNotOptimize(ostrel::gp_http::extract_init_data_blocks(page));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void BM_ExtractAllBlocks_Search2MB(benchmark::State& state) { run_extract(state, search_page()); }
void BM_ExtractAllBlocks_Details2MB(benchmark::State& state) { run_extract(state, details_page()); }

void BM_ParseSearchResults_2MB(benchmark::State& state) {
  const std::string& page = search_page();
  for (auto _ : state) {
    auto r = ostrel::gp_http::parse_search_results(page);
    if (!r || r->size() != 19) state.SkipWithError("unexpected parse result");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void BM_ParseAppDetail_2MB(benchmark::State& state) {
  const std::string& page = details_page();
  for (auto _ : state) {
    auto r = ostrel::gp_http::parse_app_detail(page, "com.google.android.apps.translate");
    if (!r || r->title != "Google Translate") state.SkipWithError("unexpected parse result");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// A garbled 1.2 MB line of call starts that never reach a sideChannel, then the real page.
void BM_ExtractAllBlocks_UnendedStarts(benchmark::State& state) {
  std::string page;
  while (page.size() < 1200 * 1024) page += "AF_initDataCallback({key: 'ds:1', hash: '1', data:[1,2,3] ";
  page += "\n" + read_fixture("search_panda.html");
  for (auto _ : state) {
    auto blocks = ostrel::gp_http::extract_init_data_blocks(page);
    if (blocks.size() != 7) state.SkipWithError("unexpected blocks");
    benchmark::DoNotOptimize(blocks);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

}  // namespace

BENCHMARK(BM_ExtractAllBlocks_UnendedStarts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractAllBlocks_Search2MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractAllBlocks_Details2MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSearchResults_2MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAppDetail_2MB)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
