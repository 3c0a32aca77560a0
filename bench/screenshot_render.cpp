// Rendering store screenshot sets in headless Chromium: a 3-slide App Store set at two sizes
// (JPEG) and a Google Play set at one size (PNG), each one call with its own Chrome. Chrome's
// start-up (launch, page load, close) is measured on its own with a call that draws nothing.
// Counters: chrome_rss_peak_mb is the largest sum of resident memory over this process's
// descendants (Chrome's processes; shared pages counted in each), sampled every 10 ms;
// self_rss_peak_mb is this process's own peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "screenshot_renderer/process_tree.hpp"
#include "screenshot_renderer/renderer.hpp"

namespace {

using namespace ostrel::screenshot_renderer;
namespace testing = ostrel::screenshot_renderer::testing;

class RssSampler {
 public:
  RssSampler()
      : thread_([this] {
          while (!stop_) {
            peak_ = std::max(peak_.load(), testing::descendants_resident_bytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~RssSampler() {
    stop_ = true;
    thread_.join();
  }
  double peak_mb() const { return static_cast<double>(peak_) / (1024.0 * 1024.0); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> peak_{0};
  std::thread thread_;
};

double self_peak_mb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// A phone-screen picture, drawn once by the renderer itself (gradient and text, 900 × 1900 PNG).
const std::string& screen_picture() {
  static const std::string url = [] {
    const std::string slide =
        R"([{"width":900,"height":1900,"elements":[{"id":"b","type":"background","props":{"gradient":{"type":"linear",)"
        R"("angle":120,"stops":[{"position":0,"color":"#0ea5e9"},{"position":100,"color":"#1e1b4b"}]}}},)"
        R"({"id":"t","type":"text","props":{"content":"Today 9:41 Three tasks left before lunch","x":450,"y":400,)"
        R"("width":700,"fontSize":72}}]}])";
    auto out = render_slides(slide, {{"screen", "", 900, 1900}}, "png", RenderOptions{});
    if (!out) throw std::runtime_error(out.error());
    return out->at("screen").front();
  }();
  return url;
}

// Three slides in the shape of the built-in templates: a background, a headline with a coloured
// run, a subtitle and a framed, shadowed phone picture.
std::string store_set() {
  const char* backgrounds[] = {
      R"({"gradient":{"type":"linear","angle":160,"stops":[{"position":0,"color":"#ff7e5f"},{"position":50,"color":"#feb47b"},{"position":100,"color":"#ffcc70"}]}})",
      R"({"fillStack":{"direction":"vertical","segments":[{"percent":40,"type":"solid","color":"#09090b"},{"percent":60,"type":"linear","angle":180,"stops":[{"position":0,"color":"#27272a"},{"position":100,"color":"#52525b"}]}]}})",
      R"({"gradient":{"type":"radial","stops":[{"position":0,"color":"#a855f7"},{"position":50,"color":"#3b0764"},{"position":100,"color":"#020617"}]}})",
  };
  std::string out = "[";
  for (int i = 0; i < 3; ++i) {
    if (i) out += ",";
    out += R"({"width":1290,"height":2796,"elements":[{"id":"bg","type":"background","props":)";
    out += backgrounds[i];
    out += R"(},{"id":"h","type":"text","props":{"content":"Plan your week in minutes","x":645,"y":300,"width":1100,)"
           R"("fontSize":108,"styledRuns":[{"start":18,"end":25,"fill":"#fde047"}]}},)"
           R"({"id":"s","type":"text","props":{"content":"One line that sells the feature","x":645,"y":460,"width":1000,)"
           R"("fontSize":56,"fontWeight":"normal","color":"#e4e4e7"}},)"
           R"({"id":"i","type":"image","props":{"src":")" +
           screen_picture() +
           R"(","x":645,"y":1550,"width":900,"height":1900,"borderRadius":40,"shadow":true,"shadowBlur":60,)"
           R"("rotateY":-5}}]})";
  }
  return out + "]";
}

void run(benchmark::State& state, const std::string& slides, const std::vector<ScreenshotSize>& sizes,
         const char* format) {
  RssSampler sampler;
  for (auto _ : state) {
    auto out = render_slides(slides, sizes, format, RenderOptions{});
    if (!out) {
      state.SkipWithError(out.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(out);
  }
  state.counters["chrome_rss_peak_mb"] = sampler.peak_mb();
  state.counters["self_rss_peak_mb"] = self_peak_mb();
}

void BM_ChromeStartup(benchmark::State& state) {
  run(state, R"([{"width":1290,"height":2796,"elements":[]}])", {}, "png");
}

void BM_AppStoreSet_2Sizes(benchmark::State& state) {
  static const std::string slides = store_set();
  run(state, slides, {sizes_for("iphone65")[0], sizes_for("iphone69")[0]}, "jpeg");
}

void BM_GooglePlaySet_1Size(benchmark::State& state) {
  static const std::string slides = store_set();
  run(state, slides, sizes_for("android"), "png");
}

BENCHMARK(BM_ChromeStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AppStoreSet_2Sizes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GooglePlaySet_1Size)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
