// Export of a store with 100,000 keyword results, and import of that document into an empty store.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "support/json.hpp"
#include "support/json_tape.hpp"

namespace {

using ostrel::KeywordResult;
using ostrel::db::Database;

constexpr int kScans = 100;
constexpr int kResultsPerScan = 1000;  // 100,000 in all

std::vector<KeywordResult> make_results(int scan) {
  std::vector<KeywordResult> out;
  out.reserve(kResultsPerScan);
  for (int i = 0; i < kResultsPerScan; ++i) {
    KeywordResult r;
    r.language = (i % 2) ? "de" : "en";
    r.english_keyword = "chess clock " + std::to_string(i);
    r.translated_keyword = "schachuhr " + std::to_string(i) + " / " + std::to_string(scan);
    r.opportunity_score = static_cast<std::uint8_t>((i + scan) % 101);
    r.score_label = r.opportunity_score >= 70 ? "HIGH opportunity" : "MEDIUM opportunity";
    r.top_app_titles = {"Chess Clock Pro", "Blitz Timer", "Schach Uhr ♞", "Tournament \"Clock\"", "Go Timer"};
    r.store = (i % 4 < 2) ? "App Store" : "Google Play";
    if (i % 3 != 0) {
      r.avg_rating = 4.25;
      r.rating_count = 12345 + static_cast<std::uint64_t>(i);
      r.download_count = "100K+";
      r.developer = "Example Labs";
      r.category = "Board";
    }
    out.push_back(std::move(r));
  }
  return out;
}

class Store {
 public:
  Store() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    auto opened = Database::open(dir_);
    if (!opened) std::abort();
    db_.emplace(std::move(*opened));
  }
  ~Store() {
    db_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const Database& db() const { return *db_; }

  void fill() {
    for (int p = 0; p < 5; ++p)
      if (!db_->create_project("Project " + std::to_string(p), "About chess clocks")) std::abort();
    for (int s = 0; s < kScans; ++s) {
      auto id = db_->create_scan("chess clock " + std::to_string(s), {"en", "de"}, 1 + s % 5);
      if (!id) std::abort();
      const auto results = make_results(s);
      if (!db_->save_keyword_results(static_cast<std::uint64_t>(*id), results)) std::abort();
    }
    for (int f = 0; f < 500; ++f) {
      ostrel::db::FavoriteEntry fav;
      fav.keyword = "favourite " + std::to_string(f);
      fav.language = "en";
      fav.score = 70;
      fav.store = "App Store";
      if (!db_->add_favorite(fav)) std::abort();
    }
  }

 private:
  std::filesystem::path dir_;
  std::optional<Database> db_;
};

std::string& exported_document() {
  static std::string doc = [] {
    Store store;
    store.fill();
    auto text = store.db().export_all_data();
    if (!text) std::abort();
    return std::move(*text);
  }();
  return doc;
}

void BM_Export(benchmark::State& state) {
  Store store;
  store.fill();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = store.db().export_all_data();
    if (!text) {
      state.SkipWithError(text.error().c_str());
      break;
    }
    bytes = text->size();
    benchmark::DoNotOptimize(text->data());
  }
  state.counters["document_MB"] = static_cast<double>(bytes) / 1e6;
  state.SetItemsProcessed(state.iterations() * kScans * kResultsPerScan);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(5);

// exact:1 reads the document with the exact reader only, as before the fast one, on the same bytes.
void BM_ImportIntoEmptyStore(benchmark::State& state) {
  const std::string& doc = exported_document();
  ostrel::support::json::detail::set_exact_reader_only(state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<Store>();
    state.ResumeTiming();
    auto counts = store->db().import_data(doc);
    if (!counts || counts->keyword_results != kScans * kResultsPerScan) {
      state.SkipWithError(counts ? "wrong count" : counts.error().c_str());
      break;
    }
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  ostrel::support::json::detail::set_exact_reader_only(false);
  state.counters["document_MB"] = static_cast<double>(doc.size()) / 1e6;
  state.SetItemsProcessed(state.iterations() * kScans * kResultsPerScan);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_ImportIntoEmptyStore)->ArgName("exact")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The reading alone. mode 0: simdjson's checked tape with a new parser, as the import does;
// 1: the fast reader into values; 2: the exact reader; 3: the tape with a parser kept from the
// iteration before (what fresh memory costs).
void BM_ReadDocument(benchmark::State& state) {
  const std::string& doc = exported_document();
  simdjson::dom::parser kept;
  for (auto _ : state) {
    if (state.range(0) == 3) {
      if (!ostrel::support::json::read_tape(kept, doc)) state.SkipWithError("tape refused");
    } else if (state.range(0) == 0) {
      simdjson::dom::parser parser;
      if (!ostrel::support::json::read_tape(parser, doc)) state.SkipWithError("tape refused");
    } else {
      ostrel::support::json::detail::set_exact_reader_only(state.range(0) == 2);
      auto v = ostrel::support::json::parse(doc);
      ostrel::support::json::detail::set_exact_reader_only(false);
      if (!v) state.SkipWithError("refused");
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_ReadDocument)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same document again: every scan is found, nothing is inserted.
void BM_ImportAgain(benchmark::State& state) {
  const std::string& doc = exported_document();
  Store store;
  if (!store.db().import_data(doc)) std::abort();
  for (auto _ : state) {
    auto counts = store.db().import_data(doc);
    if (!counts || counts->scans != 0) {
      state.SkipWithError("second import inserted rows");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kScans * kResultsPerScan);
}
BENCHMARK(BM_ImportAgain)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
