// The JSON readers on outside data, fast path against the exact one on the same bytes, with
// simdjson's own parse (no copy into values) as the limit: an App Store search reply of 200
// results. The page-data limit is with the page benchmarks (gp_page_data).
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "scraper/app_store.hpp"
#include "support/http.hpp"
#include "reading_support.hpp"
#include "support/json.hpp"

namespace {

using ostrel::bench::Reader;
using ostrel::bench::read_fixture;

namespace json = ostrel::support::json;

// The two-result capture's results repeated to 200, with distinct track ids.
const std::string& app_store_reply() {
  static const std::string body = [] {
    auto two = json::parse(read_fixture("app_store/search_lowes_2results.json"));
    if (!two) std::abort();
    json::Value out = json::Value::object();
    out["resultCount"] = 200;
    out["results"] = json::Value::array();
    for (int i = 0; i < 200; ++i) {
      json::Value r = (*two)["results"][static_cast<std::size_t>(i % 2)];
      r["trackId"] = 1000000 + i;
      out["results"].push_back(std::move(r));
    }
    return json::write_pretty(out);
  }();
  return body;
}

void BM_AppStoreReply200(benchmark::State& state) {
  Reader reader(state);
  const std::string& body = app_store_reply();
  // As received: the reply's body, with the room after it that a growing string keeps.
  ostrel::support::http::Response reply;
  reply.status = 200;
  reply.body.reserve(body.size() + 4096);
  reply.body = body;
  for (auto _ : state) {
    auto r = ostrel::scraper::parse_itunes_response(reply);
    if (!r || r->results.size() != 200) state.SkipWithError("unexpected parse result");
    benchmark::DoNotOptimize(r);
  }
  state.counters["reply_MB"] = static_cast<double>(body.size()) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_AppStoreReply200)->ArgName("exact")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AppStoreReply200_ValueOnly(benchmark::State& state) {
  Reader reader(state);
  const std::string& body = app_store_reply();
  for (auto _ : state) {
    auto v = json::parse(body);
    if (!v) state.SkipWithError("unexpected parse result");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_AppStoreReply200_ValueOnly)->ArgName("exact")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// cold:1 gives each reading a parser of its own (its memory new each time), cold:0 keeps one.
void BM_AppStoreReply200_SimdjsonLimit(benchmark::State& state) {
  const std::string& body = app_store_reply();
  simdjson::dom::parser kept;
  for (auto _ : state) {
    simdjson::dom::parser fresh;
    simdjson::dom::parser& parser = state.range(0) != 0 ? fresh : kept;
    simdjson::dom::element doc;
    if (parser.parse(body).get(doc) != simdjson::SUCCESS) state.SkipWithError("simdjson refused");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_AppStoreReply200_SimdjsonLimit)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);



// The reply read and its limit taken in turns, so that both see the same machine: the counter
// times_limit is the reading's time over the limit's.
void BM_AppStoreReply200_AgainstLimit(benchmark::State& state) {
  const std::string& body = app_store_reply();
  ostrel::support::http::Response reply;
  reply.status = 200;
  reply.body.reserve(body.size() + 4096);
  reply.body = body;
  simdjson::dom::parser parser;
  std::chrono::steady_clock::duration spent_limit{}, spent_read{};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    simdjson::dom::element doc;
    if (parser.parse(body).get(doc) != simdjson::SUCCESS) state.SkipWithError("simdjson refused");
    benchmark::DoNotOptimize(doc);
    const auto t1 = std::chrono::steady_clock::now();
    auto r = ostrel::scraper::parse_itunes_response(reply);
    if (!r || r->results.size() != 200) state.SkipWithError("unexpected parse result");
    benchmark::DoNotOptimize(r);
    spent_read += std::chrono::steady_clock::now() - t1;
    spent_limit += t1 - t0;
  }
  state.counters["times_limit"] = std::chrono::duration<double>(spent_read) / std::chrono::duration<double>(spent_limit);
}
BENCHMARK(BM_AppStoreReply200_AgainstLimit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
