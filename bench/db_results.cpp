// Saving the keyword results of one large scan and reading them back through the scan-history
// queries.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/database.hpp"

namespace {

using ostrel::KeywordResult;
using ostrel::db::Database;

// The number of results in the one large scan that every benchmark here saves or reads.
constexpr int kResults = 10000;

// Builds 10,000 results that differ mainly in index. For example, i = 5 gives "de", "keyword 5",
// translated "keyword 2" (i / 2, so neighbouring pairs share a translation) and score 5. Each
// result's URL list holds an empty entry between two set ones.
std::vector<KeywordResult> make_results() {
  std::vector<KeywordResult> out;
  out.reserve(kResults);
  for (int i = 0; i < kResults; ++i) {
    KeywordResult r;
    r.language = (i % 2) ? "de" : "en";
    r.english_keyword = "keyword " + std::to_string(i);
    r.translated_keyword = "keyword " + std::to_string(i / 2);
    r.opportunity_score = static_cast<std::uint8_t>(i % 101);
    r.score_label = r.opportunity_score >= 70 ? "HIGH opportunity" : "MEDIUM opportunity";
    r.top_app_titles = {"Photo Editor Pro", "Collage Maker", "Filters & Effects", "Quick Crop", "Snap Studio"};
    r.top_app_urls = std::vector<std::optional<std::string>>{"https://apps.example/1", std::nullopt,
                                                            "https://apps.example/3"};
    r.store = (i % 4 < 2) ? "App Store" : "Google Play";
    r.avg_rating = 4.25;
    r.rating_count = 12345;
    r.developer = "Example Labs";
    r.category = "Photo & Video";
    r.volume_score = 42.5;
    r.difficulty_score = 61.0;
    out.push_back(std::move(r));
  }
  return out;
}

// A fresh temporary directory with a Database opened in it, removed after the database is
// destroyed. scan() makes a scan with no project given and aborts on failure.
struct Store {
  Store() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    auto opened = Database::open(dir);
    if (!opened) std::abort();
    db.emplace(std::move(*opened));
  }
  ~Store() {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::uint64_t scan() {
    auto id = db->create_scan("photo editor", {"en", "de"}, std::nullopt);
    if (!id) std::abort();
    return static_cast<std::uint64_t>(*id);
  }

  std::filesystem::path dir;
  std::optional<Database> db;
};

// Each iteration saves into a new scan made outside the timed region. The scan is then deleted,
// also untimed, so the stored rows do not pile up across iterations. The delete's result is
// ignored.
void BM_SaveResultsInOneTransaction(benchmark::State& state) {
  Store store;
  const auto results = make_results();
  for (auto _ : state) {
    state.PauseTiming();
    const auto id = store.scan();
    state.ResumeTiming();
    if (!store.db->save_keyword_results(id, results)) state.SkipWithError("save failed");
    state.PauseTiming();
    (void)store.db->delete_scan(id);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kResults);
}
BENCHMARK(BM_SaveResultsInOneTransaction)->Unit(benchmark::kMillisecond);

// The same through single saves: one statement and one commit per result.
void BM_SaveResultsOneByOne(benchmark::State& state) {
  Store store;
  const auto results = make_results();
  for (auto _ : state) {
    state.PauseTiming();
    const auto id = store.scan();
    state.ResumeTiming();
    // Every result goes through its own save call. A failure marks the run skipped but does not
    // stop the loop.
    for (const auto& r : results)
      if (!store.db->save_keyword_result(id, r)) state.SkipWithError("save failed");
    state.PauseTiming();
    (void)store.db->delete_scan(id);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kResults);
}
BENCHMARK(BM_SaveResultsOneByOne)->Unit(benchmark::kMillisecond)->Iterations(3);

// A store with the large scan and a few hundred small ones beside it.
struct ReadStore : Store {
  // Makes 300 small scans from the first 20 results each, then the large scan last, whose id is
  // kept in big.
  ReadStore() {
    const auto results = make_results();
    for (int i = 0; i < 300; ++i) {
      const auto id = scan();
      if (!db->save_keyword_results(id, std::span(results).first(20))) std::abort();
    }
    big = scan();
    if (!db->save_keyword_results(big, results)) std::abort();
  }
  std::uint64_t big = 0;
};

void BM_GetDetailedScan(benchmark::State& state) {
  ReadStore store;
  for (auto _ : state) {
    auto rows = store.db->get_detailed_scan(store.big);
    if (!rows || rows->size() != kResults) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * kResults);
}
BENCHMARK(BM_GetDetailedScan)->Unit(benchmark::kMillisecond);

void BM_GetScanHistory(benchmark::State& state) {
  ReadStore store;
  for (auto _ : state) {
    auto rows = store.db->get_scan_history(std::nullopt);
    // Expects all 301 scans, with the large one, made last, at the front carrying its 10,000
    // results.
    if (!rows || rows->size() != 301 || rows->front().result_count != kResults)
      state.SkipWithError("history failed");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_GetScanHistory)->Unit(benchmark::kMillisecond);

void BM_GetScanHistoryOfProject(benchmark::State& state) {
  ReadStore store;
  for (auto _ : state) {
    auto rows = store.db->get_scan_history(1);
    // Passing 1 still has to return all 301 scans, although each was created with no project
    // given.
    if (!rows || rows->size() != 301) state.SkipWithError("history failed");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_GetScanHistoryOfProject)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
