// One whole scan through all five steps (5 custom keywords × 2 languages, both stores, two
// keywords from the competitors) against zero-latency loopback fakes with the real sleeper and a
// fixed seed. The waits are recorded with the thread that made them, so the wall time can be set
// against the floor they imply: the waits made on the scan's own thread (competitor details) are
// serial; those of the lanes overlap, and the serial App Store lane (or the longest Google Play
// wait, if larger) bounds them. wall - floor is the time spent outside waits.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "db/database.hpp"
#include "fakes/fake_ai.hpp"
#include "fakes/fake_app_store.hpp"
#include "fakes/fake_google_play.hpp"
#include "gp_http/cookie_cache.hpp"
#include "scan_engine/scan.hpp"
#include "support/clock.hpp"
#include "support/endpoints.hpp"

namespace {

using namespace ostrel;
using std::chrono::milliseconds;

class RecordingRealSleeper final : public support::Sleeper {
 public:
  using support::Sleeper::sleep_for;
  bool sleep_for(milliseconds d, std::stop_token stop) override {
    {
      std::lock_guard lock(mu_);
      waits_.push_back({d, std::this_thread::get_id() == caller_});
    }
    return support::real_sleeper().sleep_for(d, std::move(stop));
  }
  struct Wait {
    milliseconds duration;
    bool on_caller;
  };
  std::vector<Wait> waits() const {
    std::lock_guard lock(mu_);
    return waits_;
  }

 private:
  mutable std::mutex mu_;
  std::thread::id caller_ = std::this_thread::get_id();
  std::vector<Wait> waits_;
};

class SeededRandom final : public support::Random {
 public:
  explicit SeededRandom(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t next_u64() override {
    std::lock_guard lock(mu_);
    return engine_();
  }

 private:
  std::mutex mu_;
  std::mt19937_64 engine_;
};

class QuietSink final : public scan_engine::ScanEventSink {
 public:
  void progress(std::string_view, std::string_view, float) override {}
  bool is_cancelled() override { return false; }
  void scan_id(std::int64_t) override {}
  void result(const KeywordResult&) override { ++results; }
  void review_insights(std::span<const ReviewInsight>) override {}
  void seed_keywords(std::span<const std::string>) override {}
  std::size_t results = 0;
};

// Floor in ms of the recorded waits: serial waits on the scan's thread, plus the App Store lane
// (its items run one at a time) or the longest Google Play wait of the lanes.
double pacing_floor_ms(const std::vector<RecordingRealSleeper::Wait>& waits) {
  double serial = 0, as = 0, gp_max = 0;
  for (const auto& w : waits) {
    auto v = static_cast<double>(w.duration.count());
    if (w.on_caller) {
      serial += v;  // 200 ms before review requests, 300 ms between Google Play apps
    } else if (v >= 3000 && v < 5000) {
      as += v;
    } else {
      gp_max = std::max(gp_max, v);
    }
  }
  return serial + std::max(as, gp_max);
}

void BM_ScanFiveStepsFiveKeywordsTwoLanguages(benchmark::State& state) {
  fakes::FakeAi ai;
  fakes::FakeAppStore app_store;
  fakes::FakeGooglePlay play;
  const std::vector<std::string> keywords = {"habit tracker", "daily planner", "mood journal",
                                             "water reminder", "sleep log"};
  std::uint64_t as_id = 1000;
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    std::vector<fakes::FakePlayApp> gp_apps;
    std::vector<fakes::FakeStoreApp> as_apps;
    for (int j = 0; j < 3; ++j) {
      fakes::FakePlayApp a{"com.example.app" + std::to_string(i * 3 + j), "App " + std::to_string(i * 3 + j)};
      gp_apps.push_back(a);
      play.add_app(a);
      fakes::FakeStoreApp s{"Store app " + std::to_string(as_id), as_id++};
      as_apps.push_back(s);
      app_store.add_app(s);
    }
    play.set_search(keywords[i], gp_apps);
    app_store.set_search(keywords[i], as_apps);
  }
  support::Endpoints e = support::endpoints();
  e.itunes = app_store.base_url();
  e.itunes_hints = app_store.base_url();
  e.play = play.base_url();
  support::set_endpoints(e);
  ai.respond([](const fakes::ChatCall& call) {
    const std::string system = call.system_prompt();
    std::string content = R"(["streak app", "focus timer"])";
    if (system.find("product analyst") != std::string::npos) {
      content = R"([{"label":"Crashes","description":"It crashes.","severity":"high","keywords":["stable app"]}])";
    } else if (system.find("professional translator") != std::string::npos) {
      content = R"(["Serien-App", "Fokus-Timer"])";
    }
    fakes::Reply r;
    r.body = fakes::chat_body({content});
    return r;
  });
  play.set_reviews("com.example.app0", 2, {{"Crashes a lot", 1}});
  gp_http::lock_cookie_cache().set(std::string("NID=1"));

  double wall_ms = 0, floor_ms = 0;
  std::size_t results = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
      state.SkipWithError("mkdtemp failed");
      return;
    }
    auto db = db::Database::open(tmpl);
    RecordingRealSleeper sleeper;
    SeededRandom random(42);
    QuietSink sink;
    scan_engine::ScanRequest request;
    request.idea = "A habit app";
    request.languages = {"en", "de"};
    request.ai_config = ai.config();
    request.custom_keywords = keywords;
    scan_engine::ScanEnvironment env;
    env.sleeper = &sleeper;
    env.random = &random;
    env.load_settings = [] { return settings::AppSettings{}; };
    state.ResumeTiming();

    auto start = std::chrono::steady_clock::now();
    auto outcome = scan_engine::run_scan(request, *db, sink, env);
    auto elapsed = std::chrono::steady_clock::now() - start;

    state.PauseTiming();
    if (!outcome) {
      state.SkipWithError(outcome.error().c_str());
      return;
    }
    wall_ms += std::chrono::duration<double, std::milli>(elapsed).count();
    floor_ms += pacing_floor_ms(sleeper.waits());
    results = outcome->results.size();
    std::filesystem::remove_all(tmpl);
    state.ResumeTiming();
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  const double n = static_cast<double>(state.iterations());
  state.counters["wall_ms"] = wall_ms / n;
  state.counters["floor_ms"] = floor_ms / n;
  state.counters["wall_over_floor"] = wall_ms / floor_ms;
  state.counters["outside_waits_ms"] = (wall_ms - floor_ms) / n;
  state.counters["results"] = static_cast<double>(results);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ScanFiveStepsFiveKeywordsTwoLanguages)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
