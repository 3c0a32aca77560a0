// The screenshot builder's "All sizes" export in the real window, as a user starts it: photo
// slides (a full-bleed picture of random pixels, which PNG cannot shrink) and ordinary ones (a
// gradient and a heading). Reported per file: the wall time from the click to the page's message,
// the page's own steps (draw, encode, base64 and hand-over where the page still does them, the
// pause after each file), the back end's write of the same bytes into a set (timed here, in this
// process, on the files the export saved), and, while the export runs, the page's longest wait
// (the longest gap of a 5 ms timer chain beyond its 5 ms) and the peak memory of the program and
// its WebKit processes over their start. The goals' yardstick: the page's own toBlob of one
// 2160×3840 picture of the photo. Arguments: the kind (0 photo, 1 ordinary) and the slides.
// Needs a display: run under xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session --.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/app_window.hpp"
#include "desktop/export_helpers.hpp"
#include "lib/downloads.hpp"
#include "screenshot_renderer/process_tree.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ostrel::testing::AppWindow;
using ostrel::testing::eventually;
using ostrel::testing::json;
using ostrel::testing::kPageHelpers;

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

long rss_kb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// The resident memory of every process below `root` (the driver: the program and WebKit's).
long tree_rss_kb(int root) {
  const auto all = ostrel::screenshot_renderer::testing::processes();
  long sum = 0;
  for (const auto& [pid, info] : all) {
    int p = info.parent;
    for (int hops = 0; p > 1 && p != root && hops < 64; ++hops) {
      auto up = all.find(p);
      p = up == all.end() ? 0 : up->second.parent;
    }
    if (p == root) sum += rss_kb(pid);
  }
  return sum;
}

// The photo (random pixels at the slide's size, as a PNG data URL) and the slides of both kinds.
const char* kSlides = R"js(
  const photo = () => {
    const c = document.createElement('canvas');
    c.width = 1290;
    c.height = 2796;
    const ctx = c.getContext('2d');
    const img = ctx.createImageData(c.width, c.height);
    const px = new Uint32Array(img.data.buffer);
    let s = 0x9e3779b9;
    for (let i = 0; i < px.length; i++) {
      s ^= s << 13; s ^= s >>> 17; s ^= s << 5;
      px[i] = (s | 0xff000000) >>> 0;
    }
    ctx.putImageData(img, 0, 0);
    const url = c.toDataURL('image/png');
    c.width = c.height = 0;
    return url;
  };
  const heading = (text) => ({ id: 't', type: 'text',
    props: { color: '#ffffff', content: text, fontSize: 120, width: 1100, x: 645, y: 500 } });
  const photoSlide = (src, n) => ({ elements: [
    { id: 'bg', props: { fill: '#000000' }, type: 'background' },
    { id: 'p', type: 'image', props: { src, x: 645, y: 1398, width: 1290, height: 2796 } },
    heading('Photo ' + n),
  ], height: 2796, name: 'Photo ' + n, width: 1290 });
  const ordinarySlide = (n) => ({ elements: [
    { id: 'bg', type: 'background', props: { gradient: { type: 'linear', angle: 90 + n * 10,
      stops: [{ color: '#4f46e5', offset: 0 }, { color: '#ec4899', offset: 1 }] } } },
    heading('Track every keyword ' + n),
  ], height: 2796, name: 'Slide ' + n, width: 1290 });
)js";


struct Window {
  std::unique_ptr<AppWindow> app;
  fs::path config;
  fs::path downloads;
  std::string photo_project;
  std::map<int, std::string> projects;  // kind * 1000 + slides -> id
};

Window& window() {
  static Window* w = [] {
    auto* made = new Window;
    made->config = fs::temp_directory_path() / ("ostrel-bench-export-" + std::to_string(getpid()));
    fs::create_directories(made->config);
    made->app = std::make_unique<AppWindow>("ostrel-bench-export", std::map<std::string, std::string>{
                                                                       {"XDG_CONFIG_HOME", made->config.string()}});
    if (made->app->ready()) {
      made->downloads = made->app->root() / "home" / "Downloads";
      fs::create_directories(made->downloads);
      std::ofstream(made->config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << made->downloads.string() << "\"\n";
      (void)made->app->script("localStorage.setItem('ostrel-onboarded', '1'); done(true);");
    }
    return made;
  }();
  return *w;
}

// A builder project of `slides` slides of the kind; its id, or "" when it could not be made.
std::string project(int kind, int slides) {
  Window& w = window();
  const int key = kind * 1000 + slides;
  if (auto it = w.projects.find(key); it != w.projects.end()) return it->second;
  const json made = w.app->script(std::string(kSlides) + "const KIND = " + std::to_string(kind) +
                                  ", COUNT = " + std::to_string(slides) + ";\n" + R"js(
    (async () => {
      if (KIND === 0 && !window.__benchPhoto) window.__benchPhoto = photo();
      const slides = [];
      for (let n = 1; n <= COUNT; n++) slides.push(KIND === 0 ? photoSlide(window.__benchPhoto, n) : ordinarySlide(n));
      const id = await window.__OSTREL__.invoke('cmd_save_screenshot_project', { project: {
        id: 0, name: 'Bench', image_assets: '{}', thumbnail: '', created_at: '', updated_at: '',
        slides_json: JSON.stringify(slides) } });
      return { id };
    })().then(done, (e) => done({ err: String(e) }));
  )js");
  if (!made.contains("id")) return "";
  return w.projects[key] = made["id"].dump();
}

// The page's toBlob of the photo drawn at 2160×3840, in ms (the fastest of three).
double reference_encode_ms() {
  const json v = window().app->script(std::string(kSlides) + R"js(
    (async () => {
      if (!window.__benchPhoto) window.__benchPhoto = photo();
      const img = new Image();
      img.src = window.__benchPhoto;
      await img.decode();
      let best = Infinity;
      for (let k = 0; k < 3; k++) {
        const c = document.createElement('canvas');
        c.width = 2160;
        c.height = 3840;
        c.getContext('2d').drawImage(img, 0, 0, 2160, 3840);
        const t = performance.now();
        await new Promise((r) => c.toBlob(r, 'image/png'));
        best = Math.min(best, performance.now() - t);
        c.width = c.height = 0;
      }
      return best;
    })().then(done, (e) => done({ err: String(e) }));
  )js");
  return v.is_number() ? v.get<double>() : 0;
}

// Empties the download folder between runs.
void clear_downloads() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(window().downloads, ec)) fs::remove_all(e.path(), ec);
}

void BM_WindowExport(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr || !fs::exists("/usr/bin/WebKitWebDriver")) {
    state.SkipWithError("needs a display and WebKitWebDriver");
    return;
  }
  Window& w = window();
  if (!w.app->ready()) {
    state.SkipWithError(("no window: " + w.app->error()).c_str());
    return;
  }
  const int kind = static_cast<int>(state.range(0));
  const int slides = static_cast<int>(state.range(1));
  const std::string id = project(kind, slides);
  if (id.empty()) {
    state.SkipWithError("the project could not be made");
    return;
  }
  const int files = slides * 8;
  const double reference_ms = kind == 0 ? reference_encode_ms() : 0;
  std::map<std::string, double> steps;
  double wall_ms = 0, longest_wait_ms = 0, write_ms = 0, peak_mb = 0, saved_mb = 0;
  for (auto _ : state) {
    clear_downloads();
    if (!w.app->open("/screenshot-builder/" + id)) {
      state.SkipWithError(w.app->error().c_str());
      break;
    }
    const json started = w.app->script(std::string(kPageHelpers) + "const ID = " + id + ", FILES = " +
                                       std::to_string(files) + ";\n" + R"js(
      (async () => {
        const dialog = await sizeMenu(ID);
        // As a user would: the previews at the new size drawn before the click (drawing them is
        // no part of the export).
        const previews = () => [...dialog.querySelectorAll('[data-testid="export-preview"]')].map((i) => i.src).join();
        const shown = previews();
        allSizes();
        const label = 'Export ' + FILES + ' Images';
        await wait(() => !!button(label, dialog) && previews() !== shown);
        // The builder saves an opened project once, 2 s after it loads (a large project's save
        // holds the page for a second): past, as a user who looks before exporting finds it. The
        // back end answers in order, so this call returns after that save.
        await new Promise((r) => setTimeout(r, 2500));
        await window.__OSTREL__.invoke('app_version', {});
        window.__ostrelExportSteps = [];
        // The page's longest wait: how late a 5 ms timer comes, over the export.
        const probe = { longest: 0, running: true, stalls: [] };
        let last = performance.now();
        let t0 = last;
        const tick = () => {
          const now = performance.now();
          probe.longest = Math.max(probe.longest, now - last - 5);
          if (now - last - 5 > 150) probe.stalls.push({ from: last - t0, ms: now - last - 5 });
          last = now;
          if (probe.running) setTimeout(tick, 5);
        };
        setTimeout(tick, 5);
        const seen = new Set([...document.querySelectorAll('[data-toast]')]);
        t0 = performance.now();
        button(label, dialog).click();
        await wait(() => [...document.querySelectorAll('[data-toast]')].some((el) => !seen.has(el)));
        const ms = performance.now() - t0;
        probe.running = false;
        const toast = [...document.querySelectorAll('[data-toast]')].find((el) => !seen.has(el)).textContent.trim();
        window.__benchResult = { ms, longest: probe.longest, when: { t0, stalls: probe.stalls }, steps: window.__ostrelExportSteps, toast };
        return true;
      })().then(() => {}, (e) => { window.__benchResult = { err: String(e) }; });
      done(true);
    )js");
    if (started != json(true)) {
      state.SkipWithError("the export did not start");
      break;
    }
    const int root = w.app->driver().pid();
    const long base_kb = tree_rss_kb(root);
    long peak_kb = base_kb;
    json result;
    const bool ended = eventually([&] {
      peak_kb = std::max(peak_kb, tree_rss_kb(root));
      auto v = w.app->driver().run("return window.__benchResult || null;");
      if (v && !v->is_null()) result = *v;
      return !result.is_null();
    }, std::chrono::minutes(30));
    if (!ended || result.contains("err") || !result["toast"].get<std::string>().starts_with("Exported")) {
      state.SkipWithError(("the export failed: " + result.dump()).c_str());
      break;
    }
    if (std::getenv("OSTREL_BENCH_SHOW_WAIT")) {
      std::fprintf(stderr, "waits %s\n", result["when"].dump().c_str());
      const double t0 = result["when"]["t0"].get<double>();
      for (const auto& st : result["steps"]) std::fprintf(stderr, "step %s %.0f at %.0f\n", st["step"].get<std::string>().c_str(), st["ms"].get<double>(), st["at"].get<double>() - t0);
    }
    state.SetIterationTime(result["ms"].get<double>() / 1000.0);
    wall_ms += result["ms"].get<double>();
    longest_wait_ms = std::max(longest_wait_ms, result["longest"].get<double>());
    peak_mb = std::max(peak_mb, static_cast<double>(peak_kb - base_kb) / 1024.0);
    for (const auto& s : result["steps"]) steps[s["step"].get<std::string>()] += s["ms"].get<double>();

    // The back end's part: the same bytes written into a set of its own.
    const fs::path scratch = w.app->root() / "bench-write";
    fs::create_directories(scratch);
    std::vector<fs::path> saved;
    for (const auto& e : fs::directory_iterator(w.downloads)) {
      if (e.path().extension() == ".png") saved.push_back(e.path());
    }
    double written = 0;
    {
      ostrel::lib::DownloadSet set(scratch);
      for (const auto& p : saved) {
        const std::string bytes = file_bytes(p);
        written += static_cast<double>(bytes.size());
        const auto t = Clock::now();
        (void)set.add(p.filename().string(), bytes);
        write_ms += std::chrono::duration<double, std::milli>(Clock::now() - t).count();
      }
      set.abort();
    }
    saved_mb = written / (1024.0 * 1024.0);
    if (static_cast<int>(saved.size()) != files) {
      state.SkipWithError(("saved " + std::to_string(saved.size()) + " files").c_str());
      break;
    }
  }
  const double runs = static_cast<double>(state.iterations());
  const double per_file = runs * files;
  if (per_file <= 0) return;
  state.counters["per_file_ms"] = wall_ms / per_file;
  for (const auto& [step, ms] : steps) state.counters[step + "_ms"] = ms / per_file;
  state.counters["write_ms"] = write_ms / per_file;
  state.counters["longest_wait_ms"] = longest_wait_ms;
  state.counters["peak_MB"] = peak_mb;
  state.counters["saved_MB"] = saved_mb;
  if (kind == 0) {
    state.counters["toBlob_2160x3840_ms"] = reference_ms;
    // Goal: at most 0.45; the page never waits past max(500 ms, a quarter of the encode).
    state.counters["per_file_over_toBlob+200"] = wall_ms / per_file / (reference_ms + 200);
    state.counters["wait_bound_ms"] = std::max(500.0, reference_ms / 4);
  } else {
    // Goal: at most 1.5.
    state.counters["per_file_over_200"] = wall_ms / per_file / 200;
  }
}

// Cancel during a ten-slide photo export, once three files are on their way and then a while
// later (a little longer each run, so that the click lands at another point of a file's making):
// how long the page takes to run the click (a user's click waits as long), until the dialog has
// gone, and until nothing of the set is left in the download folder; the mean and the longest.
void BM_WindowExportCancel(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr || !fs::exists("/usr/bin/WebKitWebDriver")) {
    state.SkipWithError("needs a display and WebKitWebDriver");
    return;
  }
  Window& w = window();
  if (!w.app->ready()) {
    state.SkipWithError(("no window: " + w.app->error()).c_str());
    return;
  }
  const std::string id = project(0, 10);
  if (id.empty()) {
    state.SkipWithError("the project could not be made");
    return;
  }
  double click_ms = 0, closed_ms = 0, emptied_ms = 0, longest_click_ms = 0;
  int runs = 0;
  for (auto _ : state) {
    clear_downloads();
    if (!w.app->open("/screenshot-builder/" + id)) {
      state.SkipWithError(w.app->error().c_str());
      break;
    }
    const json started = w.app->script(std::string(kPageHelpers) + "const ID = " + id + ";\n" + R"js(
      (async () => {
        const dialog = await sizeMenu(ID);
        allSizes();
        await wait(() => !!button('Export 80 Images', dialog));
        window.__ostrelExportSteps = [];
        button('Export 80 Images', dialog).click();
        return true;
      })().then(done, (e) => done({ err: String(e) }));
    )js");
    if (started != json(true)) {
      state.SkipWithError("the export did not start");
      break;
    }
    const bool going = eventually([&] {
      auto v = w.app->driver().run("return (window.__ostrelExportSteps || []).filter((s) => s.step === 'handover').length;");
      return v && v->is_number() && v->get<int>() >= 3;
    }, std::chrono::minutes(5));
    if (!going) {
      state.SkipWithError("no file was sent");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + 450 * runs++));
    const auto t0 = Clock::now();
    (void)w.app->driver().run(
        "const d = document.querySelector('[data-testid=\"export-dialog\"]');"
        "[...d.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Cancel').click(); return true;");
    const auto ms = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
    click_ms += ms();
    longest_click_ms = std::max(longest_click_ms, ms());
    eventually([&] {
      auto v = w.app->driver().run("return !document.querySelector('[data-testid=\"export-dialog\"]');");
      return v && v->is_boolean() && v->get<bool>();
    }, std::chrono::minutes(1));
    closed_ms += ms();
    eventually([&] { return fs::is_empty(w.downloads); }, std::chrono::minutes(1));
    emptied_ms += ms();
    state.SetIterationTime(ms() / 1000.0);
  }
  state.counters["click_taken_ms"] = benchmark::Counter(click_ms, benchmark::Counter::kAvgIterations);
  state.counters["longest_click_taken_ms"] = longest_click_ms;
  state.counters["dialog_gone_ms"] = benchmark::Counter(closed_ms, benchmark::Counter::kAvgIterations);
  state.counters["nothing_left_ms"] = benchmark::Counter(emptied_ms, benchmark::Counter::kAvgIterations);
}

// Photo and ordinary slides, two of each (16 files); and the ten-slide exports a user might run
// (80 files each), by name: --benchmark_filter=WindowExport/.*/10
BENCHMARK(BM_WindowExport)
    ->ArgNames({"ordinary", "slides"})
    ->Args({0, 2})
    ->Args({1, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_WindowExport)
    ->Name("BM_WindowExportTenSlides")
    ->ArgNames({"ordinary", "slides"})
    ->Args({0, 10})
    ->Args({1, 10})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_WindowExportCancel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
