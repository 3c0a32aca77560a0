// Cold start of the command-line tool: `ostrel list-projects` spawned as a new process on an empty
// store (login check off), timed from spawn to exit. /bin/true is the floor of spawning any
// process on this machine.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Store {
  fs::path root;
  Store() {
    std::string tmpl = (fs::temp_directory_path() / "ostrel-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
  }
  ~Store() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void write_settings() const {
    fs::create_directories(root / "com.ostrel.app");
    std::ofstream(root / "com.ostrel.app" / "settings.json") << R"({"cliAuthEnabled": false})";
  }
};

int spawn_and_wait(const std::string& binary, const std::vector<std::string>& args, const Store* store) {
  std::vector<std::string> env_texts;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    if (kv.starts_with("APPDATA=") || kv.starts_with("OSTREL_OTP=")) continue;
    env_texts.emplace_back(kv);
  }
  if (store) env_texts.push_back("APPDATA=" + store->root.string());
  std::vector<char*> envp;
  for (auto& s : env_texts) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_texts{binary};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_texts) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, binary.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_ListProjectsEmptyStore(benchmark::State& state) {
  Store store;
  store.write_settings();
  // The first run creates the database; every timed run opens the existing, empty one.
  if (spawn_and_wait(OSTREL_BINARY, {"list-projects"}, &store) != 0) {
    state.SkipWithError("ostrel list-projects failed");
    return;
  }
  for (auto _ : state) {
    if (spawn_and_wait(OSTREL_BINARY, {"list-projects"}, &store) != 0) state.SkipWithError("run failed");
  }
}
BENCHMARK(BM_ListProjectsEmptyStore)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ListProjectsNewStore(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<Store>();
    store->write_settings();
    state.ResumeTiming();
    if (spawn_and_wait(OSTREL_BINARY, {"list-projects"}, store.get()) != 0) state.SkipWithError("run failed");
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ListProjectsNewStore)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_HelpOnly(benchmark::State& state) {
  for (auto _ : state) spawn_and_wait(OSTREL_BINARY, {"--help"}, nullptr);
}
BENCHMARK(BM_HelpOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_SpawnFloor(benchmark::State& state) {
  for (auto _ : state) spawn_and_wait("/bin/true", {}, nullptr);
}
BENCHMARK(BM_SpawnFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
