// The desktop app from start to its first paint, and its memory once idle. A benchmark cannot
// click a window, so WebKitWebDriver starts the real program (as the window tests do) and the
// page's own paint timing says when the front end first drew: the time counted runs from just
// before the driver is asked for a session (it then spawns the program) to that paint.
// Memory: the program and its WebKit children (web and network processes), after a quiet
// second with the front end loaded; RSS counts shared pages once per process, PSS shares them out.
// Needs a display: run under xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session --.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "desktop/webdriver.hpp"
#include "screenshot_renderer/process_tree.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::testing::eventually;
using ostrel::testing::json;
using ostrel::testing::WebDriver;

// "VmRSS:" or "Pss:" in kB of one process.
long field_kb(const fs::path& file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + name.size());
  }
  return 0;
}

// Every process below `root` (the driver: the program and WebKit's processes under it).
std::set<int> descendants(int root) {
  const auto all = ostrel::screenshot_renderer::testing::processes();
  std::set<int> found;
  for (const auto& [pid, info] : all) {
    int p = info.parent;
    for (int hops = 0; p > 1 && p != root && hops < 64; ++hops) {
      auto up = all.find(p);
      p = up == all.end() ? 0 : up->second.parent;
    }
    if (p == root) found.insert(pid);
  }
  return found;
}

void BM_DesktopFirstPaintAndIdleMemory(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr || !fs::exists("/usr/bin/WebKitWebDriver")) {
    state.SkipWithError("needs a display and WebKitWebDriver");
    return;
  }
  std::string tmpl = (fs::temp_directory_path() / "ostrel-bench-desktop-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  const fs::path root = tmpl;
  fs::create_directories(root / "home");
  fs::create_directories(root / "runtime");
  fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  WebDriver driver({{"APPDATA", (root / "appdata").string()},
                    {"HOME", (root / "home").string()},
                    {"XDG_RUNTIME_DIR", (root / "runtime").string()}});
  if (!driver.ready()) {
    state.SkipWithError("WebKitWebDriver did not start");
    return;
  }
  double rss_mb = 0, pss_mb = 0, processes = 0, to_page_ms = 0, page_to_paint_ms = 0;
  for (auto _ : state) {
    const double start_ms =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (!driver.new_session(OSTREL_BINARY, {"--automation"})) {
      state.SkipWithError(("no session: " + driver.last_error()).c_str());
      break;
    }
    double paint_ms = 0;
    const bool painted = eventually([&] {
      auto v = driver.run(
          "const p = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');"
          "return p && document.querySelector('#root').childElementCount > 0 ? performance.timeOrigin + p.startTime : null;");
      if (!v || !v->is_number()) return false;
      paint_ms = v->get<double>();
      return true;
    });
    if (!painted) {
      state.SkipWithError("no first paint");
      break;
    }
    state.SetIterationTime((paint_ms - start_ms) / 1000.0);
    // Split: until the page's load began (program start, window, set-up, web process), then to the paint.
    if (auto origin = driver.run("return performance.timeOrigin;"); origin && origin->is_number()) {
      to_page_ms += origin->get<double>() - start_ms;
      page_to_paint_ms += paint_ms - origin->get<double>();
    }
    // Idle: the front end loaded, nothing asked of it.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    long rss = 0, pss = 0;
    const auto pids = descendants(driver.pid());
    for (int pid : pids) {
      rss += field_kb("/proc/" + std::to_string(pid) + "/status", "VmRSS:");
      pss += field_kb("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:");
    }
    rss_mb = static_cast<double>(rss) / 1024.0;
    pss_mb = static_cast<double>(pss) / 1024.0;
    processes = static_cast<double>(pids.size());
    driver.end_session();
    eventually([&] { return descendants(driver.pid()).empty(); }, std::chrono::seconds(10));
  }
  state.counters["idle_rss_MB"] = rss_mb;
  state.counters["idle_pss_MB"] = pss_mb;
  state.counters["processes"] = processes;
  state.counters["to_page_load_ms"] = benchmark::Counter(to_page_ms, benchmark::Counter::kAvgIterations);
  state.counters["page_load_to_paint_ms"] = benchmark::Counter(page_to_paint_ms, benchmark::Counter::kAvgIterations);
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_DesktopFirstPaintAndIdleMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
