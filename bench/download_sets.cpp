// A multi-file export through the window's bridge: the page's messages go to DesktopApp as the
// window hands them over, on a thread that stands for the window's main loop, and each waits for
// its answer as the page does. Reported per case: the peak memory over the start (the process's
// high-water mark, reset before each run), the longest the main loop was kept busy by one task,
// and the megabytes saved. Arguments: the number of files and their size in MB; the files are
// random bytes, which no encoder shrinks, like photos.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <cstring>
#include <random>
#include <string>

#include "lib/desktop.hpp"
#include "support/crypto.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A message is written as the page writes it, with room for its call id and its set's number:
// JSON allows the blanks that pad them.
constexpr std::string_view kIdField = "{\"id\":";
constexpr std::string_view kSetField = "\"set\":";
const std::string kRoom(20, ' ');

void put(std::string& text, std::size_t at, std::string_view value) { text.replace(at, value.size(), value); }

std::string message(std::string_view cmd, std::string_view args) {
  std::string text;
  text.reserve(args.size() + 80);
  text.append(kIdField).append(kRoom).append(",\"kind\":\"invoke\",\"cmd\":\"").append(cmd).append("\",\"args\":");
  text.append(args).append("}");
  return text;
}

// The window's main loop: posted tasks wait in a queue and run on the one thread that drives it.
class LoopShell final : public ostrel::platform::WebviewShell {
 public:
  ostrel::Status init() override { return {}; }
  ostrel::Result<int> run(ostrel::platform::ShellConfig) override { return 0; }
  void post(std::function<void()> task) override {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
    cv_.notify_one();
  }
  void eval_script(std::string script) override { answers_.push_back(std::move(script)); }
  bool show_window() override { return true; }
  void hide_window() override {}
  bool tray_visible() override { return true; }
  void quit(int) override {}
  ostrel::Status create_tray(ostrel::platform::TrayConfig) override { return {}; }
  ostrel::Status show_notification(std::string, std::string) override { return {}; }
  ostrel::Status open_uri(std::string) override { return {}; }

  // Runs `first` on the loop, then the loop's tasks until an answer comes; the answer's script.
  std::string run_until_answer(const std::function<void()>& first) {
    timed(first);
    for (;;) {
      if (!answers_.empty()) {
        std::string a = std::move(answers_.front());
        answers_.pop_front();
        return a;
      }
      std::function<void()> task;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      timed(task);
    }
  }
  double longest_ms() const { return longest_.count() / 1e6; }
  void reset() { longest_ = {}; }

 private:
  void timed(const std::function<void()>& task) {
    const auto start = Clock::now();
    task();
    longest_ = std::max(longest_, std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start));
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::deque<std::string> answers_;
  std::chrono::nanoseconds longest_{};
};

// A field of the process's status in bytes: "VmHWM:" the resident set's high-water mark,
// "VmRSS:" what is resident now.
double status_bytes(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field)) return std::stod(line.substr(field.size())) * 1024;
  }
  return 0;
}
// From here on the high-water mark starts at what is resident now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string file_bytes(std::size_t size, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::string out(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t v = gen();
    std::memcpy(out.data() + i, &v, 8);
  }
  return out;
}

std::string file_name(int i) { return "slide-" + std::to_string(i + 1) + ".png"; }

struct Bench {
  Bench() {
    root = fs::temp_directory_path() / ("ostrel-bench-dl-" + std::to_string(getpid()));
    fs::create_directories(root / "config");
    std::ofstream(root / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << (root / "downloads").string() << "\"\n";
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    app = std::make_unique<ostrel::lib::DesktopApp>(shell);
    (void)app->setup([this]() -> ostrel::Result<fs::path> { return root / "data"; }, false);
  }
  ~Bench() {
    app.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Sends one prepared message (see message()) with the next call id and the set's number put in,
  // and lets it go, as the window lets go of the text once it is handed over; false when the
  // answer is an error.
  bool send(std::string text, std::string_view set = {}) {
    put(text, text.find(kIdField) + kIdField.size(), std::to_string(++id));
    if (!set.empty()) put(text, text.find(kSetField) + kSetField.size(), set);
    const std::string answer = shell.run_until_answer([&] { app->handle_message(std::move(text)); });
    const std::size_t value = answer.rfind(",\"");
    last_value = value == std::string::npos ? "" : answer.substr(value + 2, answer.size() - value - 4);
    const bool ok = answer.find("(" + std::to_string(id) + ",true,") != std::string::npos;
    if (!ok) std::fprintf(stderr, "%s\n", answer.substr(0, 300).c_str());
    return ok;
  }
  void clear_downloads() {
    std::error_code ec;
    fs::remove_all(root / "downloads", ec);
  }

  fs::path root;
  LoopShell shell;
  std::unique_ptr<ostrel::lib::DesktopApp> app;
  std::uint64_t id = 0;
  // The last answer's value as JSON text (small values only: it is not unescaped).
  std::string last_value;
};

Bench& bench() {
  static Bench b;
  return b;
}

// Runs one export of `files` files of `size` MB. `prepare` writes the page's messages before the
// measuring starts (so that they count in the start, as the page's own copies do not count in the
// window's process); `run` sends them.
using Messages = std::vector<std::string>;
void measure(benchmark::State& state, const std::function<Messages(int files, std::size_t size)>& prepare,
             const std::function<bool(Bench&, Messages&)>& run) {
  Bench& b = bench();
  const int files = static_cast<int>(state.range(0));
  const std::size_t size = static_cast<std::size_t>(state.range(1)) * 1000 * 1000;
  double growth = 0;
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.clear_downloads();
    b.shell.reset();
    Messages messages = prepare(files, size);
    state.ResumeTiming();
    const double start = status_bytes("VmRSS:");
    reset_peak();
    if (!run(b, messages)) state.SkipWithError("the export failed");
    growth = std::max(growth, status_bytes("VmHWM:") - start);
    longest = std::max(longest, b.shell.longest_ms());
  }
  state.counters["peak_growth_MB"] = growth / 1e6;
  state.counters["longest_main_loop_task_ms"] = longest;
  state.counters["saved_MB"] = static_cast<double>(files) * static_cast<double>(size) / 1e6;
}

std::string base64_file(int i, std::size_t size) { return ostrel::support::crypto::base64_encode(file_bytes(size, i)); }

// {"name":…,"data":…} of the i-th file, with room for its set's number when `in_set`.
std::string file_json(int i, std::size_t size, bool in_set = false) {
  return "{" + (in_set ? std::string(kSetField) + kRoom + "," : std::string()) + "\"name\":\"" + file_name(i) +
         "\",\"data\":\"" + base64_file(i, size) + "\"}";
}

// Every file sent and staged on its own, the set placed at the end: the export as the page makes it.
void BM_SetFileByFile(benchmark::State& state) {
  measure(
      state,
      [](int files, std::size_t size) {
        Messages m{message("download_set_begin", "{}")};
        for (int i = 0; i < files; ++i) m.push_back(message("download_set_add", file_json(i, size, true)));
        m.push_back(message("download_set_commit", "{" + std::string(kSetField) + kRoom + "}"));
        return m;
      },
      [](Bench& b, Messages& m) {
        if (!b.send(std::move(m[0]))) return false;
        const std::string set = b.last_value;
        for (std::size_t i = 1; i < m.size(); ++i) {
          if (!b.send(std::move(m[i]), set)) return false;
        }
        return true;
      });
}

// The same files, each saved on its own as the single exports are (synced, file and folder, before
// the answer): the floor.
void BM_OneByOne(benchmark::State& state) {
  measure(
      state,
      [](int files, std::size_t size) {
        Messages m;
        for (int i = 0; i < files; ++i) m.push_back(message("download_save", file_json(i, size)));
        return m;
      },
      [](Bench& b, Messages& m) {
        for (auto& text : m) {
          if (!b.send(std::move(text))) return false;
        }
        return true;
      });
}

// The publish dialog's one call: every rendered screenshot of every language (the files spread
// over 8 languages here). It is refused once its arguments are read (no account is set up), so
// what is measured is what reading them holds.
void BM_PublishSizedCall(benchmark::State& state) {
  measure(
      state,
      [](int files, std::size_t size) {
        std::string listings = "{\"listings\":[";
        for (int l = 0; l < 8; ++l) {
          listings += l ? ",{" : "{";
          for (const char* key : {"app_id", "app_name", "description", "subtitle", "keywords", "promotional_text",
                                  "whats_new", "short_description"}) {
            listings += std::string("\"") + key + "\":\"x\",";
          }
          listings += "\"store\":\"play\",\"language\":\"en\",\"screenshots\":[";
          for (int i = l; i < files; i += 8) listings += (i > l ? ",\"" : "\"") + base64_file(i, size) + "\"";
          listings += "]}";
        }
        return Messages{message("cmd_publish_to_store", listings + "]}")};
      },
      [](Bench& b, Messages& m) {
        (void)b.send(std::move(m[0]));
        return true;
      });
}

}  // namespace

BENCHMARK(BM_SetFileByFile)->Args({40, 5})->Args({120, 5})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneByOne)->Args({40, 5})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PublishSizedCall)->Args({40, 5})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // As the desktop starts.
  ostrel::lib::release_large_buffers_at_once();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
