// A multi-file export through the window's bridge: the page's messages go to DesktopApp as the
// window hands them over, on a thread that stands for the window's main loop, and each waits for
// its answer as the page does. Reported per case: the peak memory over the start (the process's
// high-water mark, reset before each run), the longest the main loop was kept busy by one task,
// and the megabytes saved. Arguments: the number of files and their size in MB; the files are
// random bytes, which no encoder shrinks, like photos. The same exports run again with the
// download and data folders on exFAT through FUSE, where names are taken by copying. Then, for
// each way a folder takes names, the room a set needs beyond its own size, and what the next
// start's clean-up costs after a set of many large files was killed before it was saved. Those
// run on an ext4 image and an exFAT image of their own, mounted on loop devices (as root, with
// the tools; else the exFAT cases are skipped and the ext4 ones use the temporary folder).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fakes/exfat_mount.hpp"
#include "fakes/fs_calls.hpp"
#include "lib/desktop.hpp"
#include "lib/downloads.hpp"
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

// The app, with its download and data folders under `under`.
struct Bench {
  explicit Bench(const fs::path& under) {
    root = under / ("ostrel-bench-dl-" + std::to_string(getpid()));
    fs::create_directories(root / "config");
    std::ofstream(root / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << (root / "downloads").string() << "\"\n";
    use();
    app = std::make_unique<ostrel::lib::DesktopApp>(shell);
    (void)app->setup([this]() -> ostrel::Result<fs::path> { return root / "data"; }, false);
  }
  // The download folder is looked up at each save: this app's, from now on.
  void use() const { setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1); }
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
  static Bench b(fs::temp_directory_path());
  return b;
}

// Runs a shell command with its output dropped; true when it exits 0.
bool run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A 1 GB exFAT image through FUSE (sparse: it takes what is written), made at its first use.
ostrel::fakes::ExfatMount& exfat() {
  static ostrel::fakes::ExfatMount mount(std::uint64_t{1} << 30);
  return mount;
}

// The app on the exFAT mount; null when there is none.
Bench* exfat_bench() {
  if (!exfat().mounted()) return nullptr;
  static Bench b(exfat().path());
  return &b;
}

// An ext4 file system of the bench's own, a 1 GB sparse image mounted through a loop device, so
// that statvfs counts this bench's blocks alone (the temporary folder's file system is shared with
// whatever else runs); the temporary folder where it cannot be mounted.
class Ext4Folder {
 public:
  Ext4Folder() {
    std::string tmpl = (fs::temp_directory_path() / "ostrel-bench-ext4-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    dir_ = tmpl;
    const fs::path image = dir_ / "image";
    std::error_code ec;
    fs::create_directory(dir_ / "mnt", ec);
    std::ofstream(image).close();
    fs::resize_file(image, std::uintmax_t{1} << 30, ec);
    mounted_ = ::geteuid() == 0 && !ec && run_quietly("mkfs.ext4 -q -F '" + image.string() + "'") &&
               run_quietly("mount -t ext4 -o loop '" + image.string() + "' '" + (dir_ / "mnt").string() + "'");
    if (!mounted_) fs::remove(image, ec);
  }
  ~Ext4Folder() {
    // The loop device goes with the unmount (mount -o loop sets it to clear itself).
    if (mounted_ && !run_quietly("umount '" + (dir_ / "mnt").string() + "'")) {
      run_quietly("umount -l '" + (dir_ / "mnt").string() + "'");
    }
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  Ext4Folder(const Ext4Folder&) = delete;
  Ext4Folder& operator=(const Ext4Folder&) = delete;

  fs::path path() const { return mounted_ ? dir_ / "mnt" : dir_.empty() ? fs::temp_directory_path() : dir_; }
  // What the results are to say of where they were measured.
  std::string label() const {
    return mounted_ ? "ext4 image of its own" : "temporary folder, shared with other writers (no ext4 image mounted)";
  }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

Ext4Folder& ext4() {
  static Ext4Folder folder;
  return folder;
}

// Runs one export of `files` files of `size` MB. `prepare` writes the page's messages before the
// measuring starts (so that they count in the start, as the page's own copies do not count in the
// window's process); `run` sends them.
using Messages = std::vector<std::string>;
void measure(benchmark::State& state, Bench& b, const std::function<Messages(int files, std::size_t size)>& prepare,
             const std::function<bool(Bench&, Messages&)>& run) {
  b.use();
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
void set_file_by_file(benchmark::State& state, Bench& on) {
  measure(
      state, on,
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
void one_by_one(benchmark::State& state, Bench& on) {
  measure(
      state, on,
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
      state, bench(),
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

void BM_SetFileByFile(benchmark::State& state) { set_file_by_file(state, bench()); }
void BM_OneByOne(benchmark::State& state) { one_by_one(state, bench()); }

// The same exports onto exFAT through FUSE, where each name is taken by a copy.
void BM_SetFileByFileOnExfatFuse(benchmark::State& state) {
  if (Bench* b = exfat_bench()) return set_file_by_file(state, *b);
  state.SkipWithError(("no exFAT mount: " + exfat().why_not()).c_str());
}
void BM_OneByOneOnExfatFuse(benchmark::State& state) {
  if (Bench* b = exfat_bench()) return one_by_one(state, *b);
  state.SkipWithError(("no exFAT mount: " + exfat().why_not()).c_str());
}

// ---- a set on each way of taking names, without the bridge

namespace calls = ostrel::fakes::fs_calls;

// How the folder takes names: ext4 as it is (links); with links refused, as kernel vfat and exfat
// refuse them (no-replace renames); with rename flags refused too, as FUSE answers (copies); and
// exFAT through FUSE itself.
enum class Way { ext4_link, ext4_rename, ext4_copy, exfat_fuse };

struct Place {
  fs::path dir;  // empty: there is none, for `why_not`
  std::string why_not;
  bool copies = false;
};

// The folder a case works in (removed with all in it before each run and at the end), the
// refusals that make its way in force.
Place take(Way way, benchmark::State& state) {
  calls::reset();
  const std::string name = "ostrel-bench-sets-" + std::to_string(getpid());
  if (way == Way::exfat_fuse) {
    if (!exfat().mounted()) return {{}, "no exFAT mount: " + exfat().why_not()};
    state.SetLabel("exFAT through FUSE");
    return {exfat().path() / name, {}, true};
  }
  if (way != Way::ext4_link) calls::refuse({"link", EPERM, ""});
  if (way == Way::ext4_copy) calls::refuse({"renameat2", EINVAL, ""});
  state.SetLabel(ext4().label());
  return {ext4().path() / name, {}, way == Way::ext4_copy};
}

// The case's refusals lifted and its folder gone.
void leave(const Place& place) {
  calls::reset();
  std::error_code ec;
  fs::remove_all(place.dir, ec);
}

// A fresh download folder at `dir`, the file system's own writes settled.
void fresh(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir / "downloads", ec);
  if (const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    (void)::syncfs(fd);
    ::close(fd);
  }
}

// What the file system of `dir` has in use, in bytes, as statvfs counts it (ext4 counts the
// blocks of data not yet written out too).
double used_bytes(const fs::path& dir) {
  struct statvfs st{};
  if (::statvfs(dir.c_str(), &st) != 0) return 0;
  return static_cast<double>(st.f_blocks - st.f_bfree) * static_cast<double>(st.f_frsize);
}

// Sampled at each step of a set; the hook is a plain function.
fs::path sampled_dir;
double used_before = 0;
double peak_used = 0;
int copies_seen = 0;
void sample_room(std::string_view step, std::size_t) {
  peak_used = std::max(peak_used, used_bytes(sampled_dir) - used_before);
  if (step == "copying") ++copies_seen;
}

// The room a set needs: the most the file system had in use beyond what it had before the set,
// over the set's steps, against the set's own size. The copy way is sampled halfway through each
// copy: its true peak is half a file more, at the end of a copy, before the staged file goes.
void BM_RoomOfASet(benchmark::State& state, Way way) {
  const Place place = take(way, state);
  if (place.dir.empty()) return state.SkipWithError(place.why_not.c_str());
  const int files = static_cast<int>(state.range(0));
  const std::size_t size = static_cast<std::size_t>(state.range(1)) * 1000 * 1000;
  std::vector<std::string> bytes;
  for (int i = 0; i < files; ++i) bytes.push_back(file_bytes(size, static_cast<unsigned>(i)));
  const fs::path downloads = place.dir / "downloads";
  double peak = 0;
  double kept = 0;
  bool saved = true;
  for (auto _ : state) {
    state.PauseTiming();
    fresh(place.dir);
    sampled_dir = downloads;
    used_before = used_bytes(downloads);
    peak_used = 0;
    copies_seen = 0;
    ostrel::lib::set_download_set_hook(sample_room);
    state.ResumeTiming();
    ostrel::lib::DownloadSet set(downloads, place.dir / "journals");
    for (int i = 0; i < files; ++i) saved = set.add(file_name(i), bytes[static_cast<std::size_t>(i)]) && saved;
    saved = set.commit() && saved;
    state.PauseTiming();
    ostrel::lib::set_download_set_hook(nullptr);
    peak = std::max(peak, peak_used);
    kept = used_bytes(downloads) - used_before;
    state.ResumeTiming();
  }
  leave(place);
  if (!saved) return state.SkipWithError("the set could not be saved");
  // Refusals that did not reach the calls would measure another way than the case's.
  if ((copies_seen == files) != place.copies) return state.SkipWithError("the set took names another way");
  const double set_bytes = static_cast<double>(files) * static_cast<double>(size);
  state.counters["set_MB"] = set_bytes / 1e6;
  state.counters["peak_used_MB"] = peak / 1e6;
  state.counters["beyond_set_MB"] = (peak - set_bytes) / 1e6;
  state.counters["kept_MB"] = kept / 1e6;
}

// The step a forked child's set is killed at (the child's copy; the hook runs in it alone).
std::size_t kill_at_index = 0;
void kill_at(std::string_view step, std::size_t index) {
  if (step == "placing" && index == kill_at_index) raise(SIGKILL);
}

// /proc/self/io's "rchar:": what this process has read through read calls, in bytes.
double bytes_read() {
  std::ifstream in("/proc/self/io");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("rchar:")) return std::stod(line.substr(6));
  }
  return 0;
}

// What the next start's clean-up costs after a set of many large files was killed before its
// last file took its name: every name placed is judged by its size and digest before it goes.
// The files are in the page cache, as after a crash and a quick restart.
void BM_NextStartAfterAKill(benchmark::State& state, Way way) {
  const Place place = take(way, state);
  if (place.dir.empty()) return state.SkipWithError(place.why_not.c_str());
  const int files = static_cast<int>(state.range(0));
  const std::size_t size = static_cast<std::size_t>(state.range(1)) * 1000 * 1000;
  const fs::path downloads = place.dir / "downloads";
  const fs::path journals = place.dir / "journals";
  double ms = 0;
  double read = 0;
  std::string failed;
  for (auto _ : state) {
    state.PauseTiming();
    fresh(place.dir);
    const pid_t child = fork();
    if (child == 0) {
      kill_at_index = static_cast<std::size_t>(files - 1);
      ostrel::lib::set_download_set_hook(kill_at);
      ostrel::lib::DownloadSet set(downloads, journals);
      for (int i = 0; i < files; ++i) (void)set.add(file_name(i), file_bytes(size, static_cast<unsigned>(i)));
      (void)set.commit();
      _exit(3);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFSIGNALED(status)) failed = "the set was not killed";
    const double read_before = bytes_read();
    const auto start = Clock::now();
    state.ResumeTiming();
    (void)ostrel::lib::remove_unfinished_sets(journals);
    state.PauseTiming();
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    read = bytes_read() - read_before;
    // Anything left would make this less than the whole clean-up.
    std::error_code ec;
    if (failed.empty() && (!fs::is_empty(downloads, ec) || !fs::is_empty(journals, ec))) {
      failed = "the clean-up left part of the set";
    }
    state.ResumeTiming();
  }
  leave(place);
  if (!failed.empty()) return state.SkipWithError(failed.c_str());
  state.counters["placed_MB"] = static_cast<double>(files - 1) * static_cast<double>(size) / 1e6;
  state.counters["cleanup_ms"] = ms;
  state.counters["read_MB"] = read / 1e6;
}

}  // namespace

BENCHMARK(BM_SetFileByFile)->Args({40, 5})->Args({120, 5})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneByOne)->Args({40, 5})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PublishSizedCall)->Args({40, 5})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SetFileByFileOnExfatFuse)->Args({40, 5})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneByOneOnExfatFuse)->Args({40, 5})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RoomOfASet, ext4_link, Way::ext4_link)
    ->Args({10, 5})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RoomOfASet, ext4_rename, Way::ext4_rename)
    ->Args({10, 5})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RoomOfASet, ext4_copy, Way::ext4_copy)
    ->Args({10, 5})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RoomOfASet, exfat_fuse, Way::exfat_fuse)
    ->Args({10, 5})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_NextStartAfterAKill, ext4_link, Way::ext4_link)
    ->Args({40, 5})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_NextStartAfterAKill, ext4_rename, Way::ext4_rename)
    ->Args({40, 5})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_NextStartAfterAKill, ext4_copy, Way::ext4_copy)
    ->Args({40, 5})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_NextStartAfterAKill, exfat_fuse, Way::exfat_fuse)
    ->Args({40, 5})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // As the desktop starts.
  ostrel::lib::release_large_buffers_at_once();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
