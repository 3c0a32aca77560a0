// Export of a store with 100,000 keyword results, and import of that document into an empty store.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/database.hpp"
#include "support/json.hpp"
#include "support/json_tape.hpp"

namespace {

using ostrel::KeywordResult;
using ostrel::db::Database;

// The import checks compare against kScans times kResultsPerScan, so 100 scans of 1000 results
// each means 100,000 keyword_results rows per import.
constexpr int kScans = 100;
constexpr int kResultsPerScan = 1000;  // 100,000 in all

// Builds one scan's 1000 results, varied by index and scan. For example, i = 4 in scan 7 gives
// "en", "chess clock 4", "schachuhr 4 / 7" and score 11. Rows with i a multiple of 3 (334 of the
// 1000) leave the optional fields unset, so export and import also see missing values.
std::vector<KeywordResult> make_results(int scan) {
  std::vector<KeywordResult> out;
  out.reserve(kResultsPerScan);
  for (int i = 0; i < kResultsPerScan; ++i) {
    KeywordResult r;
    r.language = (i % 2) ? "de" : "en";
    r.english_keyword = "chess clock " + std::to_string(i);
    r.translated_keyword = "schachuhr " + std::to_string(i) + " / " + std::to_string(scan);
    // Taking the value modulo 101 keeps the score in 0..100. For example, i = 95 in scan 10 gives
    // 105 % 101 = 4.
    r.opportunity_score = static_cast<std::uint8_t>((i + scan) % 101);
    r.score_label = r.opportunity_score >= 70 ? "HIGH opportunity" : "MEDIUM opportunity";
    // The titles include a non-ASCII character and embedded double quotes, so the exported JSON
    // has to escape and carry them.
    r.top_app_titles = {"Chess Clock Pro", "Blitz Timer", "Schach Uhr ♞", "Tournament \"Clock\"", "Go Timer"};
    // i % 4 below 2 alternates in pairs (0 and 1 App Store, 2 and 3 Google Play), so each store
    // gets half the rows.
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

// Each instance owns a fresh temporary directory with a Database opened in it. The destructor
// destroys the Database before removing the directory it lives in.
class Store {
 public:
  Store() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer in place, which is why the name is read back from
    // tmpl. Without a directory no benchmark can run, so the process aborts.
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
  // Export and import are both called through this const reference, so both are const members of
  // Database.
  const Database& db() const { return *db_; }
  // ImportLimit::open opens this path without SQLITE_OPEN_CREATE, so that open aborts unless a
  // file of this name is already in the directory.
  std::string file() const { return (dir_ / "ostrel.db").string(); }

  // Makes 5 projects, 100 scans of 1000 results each and 500 favourites. Any failed call aborts,
  // so a half-filled store never reaches a benchmark.
  void fill() {
    for (int p = 0; p < 5; ++p)
      if (!db_->create_project("Project " + std::to_string(p), "About chess clocks")) std::abort();
    for (int s = 0; s < kScans; ++s) {
      // The third argument cycles through 1 to 5: scan 0 gets 1, scan 7 gets 3.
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
  // Held in an optional so it can be emplaced once open succeeds and reset in the destructor
  // before the directory is deleted.
  std::optional<Database> db_;
};

// Peak resident memory: reset to the present size, then read (VmHWM, in MB).
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
// Parses the value after "VmHWM:" as kB and divides by 1024. For example, "VmHWM:   204800 kB"
// gives 200.0, because stod skips the spaces and stops at " kB". It returns 0 when no such line is
// found.
double peak_rss_mb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// The function-local static is built on the first call only and then shared by every benchmark, so
// building it is never timed. The Store inside the lambda is destroyed when the lambda returns;
// only the exported text survives.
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

// Uses its own filled store rather than the shared document. bytes keeps the size from the last
// iteration, and every item count assumes 100,000 results per export.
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
    // Keeps the exported text observed, so the export call is not dropped as unused.
    benchmark::DoNotOptimize(text->data());
  }
  // Reported in decimal megabytes (bytes / 1e6), the same unit as the import benchmarks'
  // document_MB.
  state.counters["document_MB"] = static_cast<double>(bytes) / 1e6;
  state.SetItemsProcessed(state.iterations() * kScans * kResultsPerScan);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(5);

// exact:1 reads the document with the exact reader only, as before the fast one, on the same bytes.
void BM_ImportIntoEmptyStore(benchmark::State& state) {
  // Fetched before the peak is reset, so building the document does not count in import_peak_MB.
  const std::string& doc = exported_document();
  // Arg 0 leaves the default reader in place; arg 1 forces the exact reader for every import in
  // this run.
  ostrel::support::json::detail::set_exact_reader_only(state.range(0) != 0);
  reset_peak_rss();
  // Right after the reset the high-water mark equals the present resident size, so this is the
  // baseline the import's peak is measured from.
  const double before = peak_rss_mb();
  for (auto _ : state) {
    state.PauseTiming();
    // A new empty store per iteration, made and later destroyed outside the timed region, so each
    // import starts from nothing.
    auto store = std::make_unique<Store>();
    state.ResumeTiming();
    auto counts = store->db().import_data(doc);
    // A successful import must report all 100,000 results. The first failure skips the run and
    // leaves the loop.
    if (!counts || counts->keyword_results != kScans * kResultsPerScan) {
      state.SkipWithError(counts ? "wrong count" : counts.error().c_str());
      break;
    }
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  // Restored so later benchmarks in the same process read with the default reader.
  ostrel::support::json::detail::set_exact_reader_only(false);
  // The process holds the document (and what made it) already; the import's own peak is above that.
  state.counters["peak_RSS_MB"] = peak_rss_mb();
  // The peak since the reset minus the baseline. For example, a baseline of 120 and a peak of 300
  // give 180.
  state.counters["import_peak_MB"] = peak_rss_mb() - before;
  state.counters["document_MB"] = static_cast<double>(doc.size()) / 1e6;
  state.SetItemsProcessed(state.iterations() * kScans * kResultsPerScan);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_ImportIntoEmptyStore)->ArgName("exact")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The reading alone. mode 0: simdjson's checked tape with a new parser, as the import does;
// 1: the fast reader into values; 2: the exact reader; 3: the tape with a parser kept from the
// iteration before (what fresh memory costs).
void BM_ReadDocument(benchmark::State& state) {
  // The mode 3 parser is declared outside the loop, so from the second iteration on it reads into
  // memory it already owns.
  const std::string& doc = exported_document();
  simdjson::dom::parser kept;
  for (auto _ : state) {
    if (state.range(0) == 3) {
      if (!ostrel::support::json::read_tape(kept, doc)) state.SkipWithError("tape refused");
    } else if (state.range(0) == 0) {
      simdjson::dom::parser parser;
      if (!ostrel::support::json::read_tape(parser, doc)) state.SkipWithError("tape refused");
    } else {
      // The flag is set just around parse and cleared right after, so the next iteration and later
      // benchmarks start from the default reader.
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

// The limit: the import's own SQL on a new store of the same schema, with the import's page cache,
// straight from simdjson's tape with the texts bound in place (no checks, no copies), in one
// transaction, on a parser kept from the reading before: the fastest way to run that SQL on
// those bytes. Gives the rows inserted.
class ImportLimit {
 public:
  // doc_ refers to the static document, which outlives every ImportLimit. Parsing once here lets
  // parser_ hold its buffers before any timed run reuses them.
  ImportLimit() : doc_(exported_document()) {
    if (parser_.parse(doc_.data(), doc_.size()).error() != simdjson::SUCCESS) std::abort();
  }
  // A new store, opened as the program opens it; not part of the limit.
  static sqlite3* open(const Store& store) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store.file().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA cache_size = -262144", nullptr, nullptr,
                 nullptr);
    return db;
  }
  // Reparses the document, then in one transaction writes projects, the row with id 1, scans,
  // keyword results and favourites, in that order. Each result needs its scan's new id, so scans
  // must come before results. It returns the number of keyword_results rows inserted.
  std::int64_t run(sqlite3* db) {
    simdjson::dom::element root;
    // From a view of the bytes, as the import is given them: simdjson copies them into padded memory.
    if (parser_.parse(doc_.data(), doc_.size()).get(root) != simdjson::SUCCESS) std::abort();
    // IMMEDIATE takes the write lock at the start rather than at the first insert.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    auto prepare = [&](const char* sql) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::abort();
      return st;
    };
    sqlite3_stmt* project_count = prepare("SELECT COUNT(*) FROM projects WHERE name = ?1");
    sqlite3_stmt* project_insert = prepare("INSERT INTO projects (name, description) VALUES (?1, ?2)");
    sqlite3_stmt* favorite_count = prepare("SELECT COUNT(*) FROM favorites WHERE keyword = ?1 AND language = ?2");
    sqlite3_stmt* favorite_insert = prepare(
        "INSERT INTO favorites (keyword, language, score, score_label, store, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    sqlite3_stmt* scan_count = prepare("SELECT COUNT(*) FROM scans WHERE timestamp = ?1 AND app_idea = ?2");
    sqlite3_stmt* scan_insert = prepare(
        "INSERT INTO scans (timestamp, app_idea, chosen_languages, error_count, project_id) VALUES (?1, ?2, ?3, ?4, 1)");
    sqlite3_stmt* result_insert = prepare(
        "INSERT INTO keyword_results (scan_id, language, english_keyword, translated_keyword, opportunity_score, "
        "score_label, top_app_titles_json, store, avg_rating, rating_count, download_count, developer, category) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    // SQLITE_STATIC binds the string view in place, pointing into parser_'s memory. That memory
    // holds until the next parse, which comes only after these statements are finalized. A missing
    // or non-string field binds NULL.
    auto text = [](sqlite3_stmt* st, int i, simdjson::dom::element e, const char* key) {
      std::string_view v;
      if (e[key].get_string().get(v) == simdjson::SUCCESS) {
        sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
      } else {
        sqlite3_bind_null(st, i);
      }
    };
    auto real = [](sqlite3_stmt* st, int i, simdjson::dom::element e, const char* key) {
      double v = 0;
      if (e[key].get_double().get(v) == simdjson::SUCCESS) {
        sqlite3_bind_double(st, i, v);
      } else {
        sqlite3_bind_null(st, i);
      }
    };
    // Steps a COUNT query and reads its single column, then resets it so it can be stepped again.
    // The bindings stay in place, and the next call rebinds them.
    auto found = [](sqlite3_stmt* count) {
      sqlite3_step(count);
      const bool any = sqlite3_column_int(count, 0) != 0;
      sqlite3_reset(count);
      return any;
    };
    for (simdjson::dom::element e : root["projects"].get_array()) {
      text(project_count, 1, e, "name");
      // A project whose name is already stored is not inserted again.
      if (found(project_count)) continue;
      text(project_insert, 1, e, "name");
      text(project_insert, 2, e, "description");
      if (sqlite3_step(project_insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(project_insert);
    }
    // Maps each scan's exported id to the rowid it gets in this store, because the new store
    // assigns ids of its own.
    std::unordered_map<std::uint64_t, std::int64_t> scan_ids;
    // scan_insert writes project_id 1 for every scan, so a row with id 1 is made first. OR IGNORE
    // leaves an existing row 1 as it is, and any nonzero result aborts.
    if (sqlite3_exec(db, "INSERT OR IGNORE INTO projects (id, name) VALUES (1, 'Default')", nullptr, nullptr, nullptr))
      std::abort();
    for (simdjson::dom::element e : root["scans"].get_array()) {
      text(scan_count, 1, e, "timestamp");
      text(scan_count, 2, e, "app_idea");
      if (found(scan_count)) continue;
      text(scan_insert, 1, e, "timestamp");
      text(scan_insert, 2, e, "app_idea");
      text(scan_insert, 3, e, "chosen_languages");
      sqlite3_bind_int64(scan_insert, 4, e["error_count"].get_int64().value_unsafe());
      if (sqlite3_step(scan_insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(scan_insert);
      // Recorded only for inserted scans. Scans skipped as already present have no entry.
      scan_ids[e["id"].get_uint64().value_unsafe()] = sqlite3_last_insert_rowid(db);
    }
    std::int64_t rows = 0;
    for (simdjson::dom::element e : root["keyword_results"].get_array()) {
      // at throws std::out_of_range when a result's scan_id has no entry in scan_ids.
      sqlite3_bind_int64(result_insert, 1, scan_ids.at(e["scan_id"].get_uint64().value_unsafe()));
      text(result_insert, 2, e, "language");
      text(result_insert, 3, e, "english_keyword");
      text(result_insert, 4, e, "translated_keyword");
      sqlite3_bind_double(result_insert, 5, e["opportunity_score"].get_double().value_unsafe());
      text(result_insert, 6, e, "score_label");
      text(result_insert, 7, e, "top_app_titles_json");
      text(result_insert, 8, e, "store");
      real(result_insert, 9, e, "avg_rating");
      std::int64_t count = 0;
      // A missing or non-integer rating_count binds NULL, like the text and real helpers do.
      if (e["rating_count"].get_int64().get(count) == simdjson::SUCCESS) {
        sqlite3_bind_int64(result_insert, 10, count);
      } else {
        sqlite3_bind_null(result_insert, 10);
      }
      text(result_insert, 11, e, "download_count");
      text(result_insert, 12, e, "developer");
      text(result_insert, 13, e, "category");
      if (sqlite3_step(result_insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(result_insert);
      // Only keyword results are counted, which is the number the callers compare with 100,000.
      ++rows;
    }
    for (simdjson::dom::element e : root["favorites"].get_array()) {
      text(favorite_count, 1, e, "keyword");
      text(favorite_count, 2, e, "language");
      if (found(favorite_count)) continue;
      text(favorite_insert, 1, e, "keyword");
      text(favorite_insert, 2, e, "language");
      real(favorite_insert, 3, e, "score");
      text(favorite_insert, 4, e, "score_label");
      text(favorite_insert, 5, e, "store");
      text(favorite_insert, 6, e, "notes");
      if (sqlite3_step(favorite_insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(favorite_insert);
    }
    // All seven statements are finalized before COMMIT, so none is still pending when the
    // transaction ends.
    for (sqlite3_stmt* st : {project_count, project_insert, favorite_count, favorite_insert, scan_count, scan_insert,
                             result_insert})
      sqlite3_finalize(st);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    return rows;
  }

 private:
  const std::string& doc_;
  simdjson::dom::parser parser_;
};

// One ImportLimit serves every iteration, so its parser keeps its memory from run to run. Making
// the store, opening the connection, closing it and removing the store all happen outside the
// timed region.
void BM_ImportLimit(benchmark::State& state) {
  ImportLimit limit;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<Store>();
    sqlite3* db = ImportLimit::open(*store);
    state.ResumeTiming();
    if (limit.run(db) != kScans * kResultsPerScan) state.SkipWithError("wrong count");
    state.PauseTiming();
    // The raw connection is closed before Store removes its directory.
    sqlite3_close(db);
    store.reset();
    state.ResumeTiming();
  }
  state.counters["document_MB"] = static_cast<double>(exported_document().size()) / 1e6;
  state.SetItemsProcessed(state.iterations() * kScans * kResultsPerScan);
}
BENCHMARK(BM_ImportLimit)->Unit(benchmark::kMillisecond)->Iterations(5);

// The import and its limit taken in turns, each into a new store, the first of the two changing
// from one iteration to the next, so that both see the same machine: the counter times_limit is
// the import's time over the limit's.
void BM_ImportIntoEmptyStore_AgainstLimit(benchmark::State& state) {
  // The two share one document, and each turn gets a new store. The ratio uses its own
  // steady_clock sums rather than the benchmark's timer.
  const std::string& doc = exported_document();
  ImportLimit limit;
  std::chrono::steady_clock::duration spent_limit{}, spent_import{};
  bool limit_first = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      state.PauseTiming();
      auto store = std::make_unique<Store>();
      // The limit runs when (turn == 0) equals limit_first. With limit_first true, turn 0 runs the
      // limit and turn 1 the import; with it false, the order is reversed. A null db marks the
      // import turn.
      sqlite3* db = (turn == 0) == limit_first ? ImportLimit::open(*store) : nullptr;
      state.ResumeTiming();
      const auto t0 = std::chrono::steady_clock::now();
      if (db != nullptr) {
        if (limit.run(db) != kScans * kResultsPerScan) state.SkipWithError("wrong count");
        spent_limit += std::chrono::steady_clock::now() - t0;
      } else {
        auto counts = store->db().import_data(doc);
        if (!counts || counts->keyword_results != kScans * kResultsPerScan)
          state.SkipWithError(counts ? "wrong count" : counts.error().c_str());
        spent_import += std::chrono::steady_clock::now() - t0;
      }
      state.PauseTiming();
      if (db != nullptr) sqlite3_close(db);
      store.reset();
      state.ResumeTiming();
    }
    // Flipping the order each iteration means that over the 6 iterations each side goes first 3
    // times.
    limit_first = !limit_first;
  }
  // For example, 3.0 s of import against 1.5 s of limit gives times_limit 2.0.
  state.counters["times_limit"] = std::chrono::duration<double>(spent_import) / std::chrono::duration<double>(spent_limit);
}
BENCHMARK(BM_ImportIntoEmptyStore_AgainstLimit)->Unit(benchmark::kMillisecond)->Iterations(6);

// The same document again: every scan is found, nothing is inserted.
void BM_ImportAgain(benchmark::State& state) {
  // The first import, outside the loop, fills the store. Each timed import then has to report zero
  // new scans, yet items are still counted at 100,000 per pass.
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
