// Cold start of the command-line tool: `ostrel list-projects` spawned as a new process on an empty
// store (login check off), timed from spawn to exit. /bin/true is the floor of spawning any
// process on this machine; a program that does nothing but is linked with ostrel's libraries is
// the floor of starting ostrel, and the one the start is held against (times_limit).
#include <benchmark/benchmark.h>
#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// The shared libraries an ELF file names (DT_NEEDED), sorted; empty when it cannot be read.
std::vector<std::string> needed_libraries(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> names;
  if (file.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return names;
  auto section = [&](std::size_t i) {
    Elf64_Shdr sh{};
    const std::size_t at = eh.e_shoff + i * sizeof(Elf64_Shdr);
    if (at + sizeof sh <= file.size()) std::memcpy(&sh, file.data() + at, sizeof sh);
    return sh;
  };
  for (std::size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr dyn = section(i);
    if (dyn.sh_type != SHT_DYNAMIC) continue;
    const Elf64_Shdr strtab = section(dyn.sh_link);
    for (std::size_t at = dyn.sh_offset; at + sizeof(Elf64_Dyn) <= std::min<std::size_t>(file.size(), dyn.sh_offset + dyn.sh_size);
         at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn d;
      std::memcpy(&d, file.data() + at, sizeof d);
      if (d.d_tag == DT_NULL) break;
      if (d.d_tag == DT_NEEDED && strtab.sh_offset + d.d_un.d_val < file.size())
        names.emplace_back(file.c_str() + strtab.sh_offset + d.d_un.d_val);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// `list-projects` on a small store and the do-nothing program with ostrel's libraries, spawned in
// turns so that both see the same machine: times_limit is ostrel's time over the floor's.
void BM_ListProjectsSmallStore_AgainstLimit(benchmark::State& state) {
  if (needed_libraries(OSTREL_BINARY) != needed_libraries(NOOP_BINARY)) {
    state.SkipWithError("the floor program is not linked with ostrel's libraries");
    return;
  }
  Store store;
  store.write_settings();
  for (const char* name : {"Focus", "Habits", "Budget"}) {
    if (spawn_and_wait(OSTREL_BINARY, {"create-project", "--name", name}, &store) != 0) {
      state.SkipWithError("ostrel create-project failed");
      return;
    }
  }
  std::chrono::steady_clock::duration spent_limit{}, spent_start{};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (spawn_and_wait(NOOP_BINARY, {}, nullptr) != 0) state.SkipWithError("floor run failed");
    const auto t1 = std::chrono::steady_clock::now();
    if (spawn_and_wait(OSTREL_BINARY, {"list-projects"}, &store) != 0) state.SkipWithError("run failed");
    spent_start += std::chrono::steady_clock::now() - t1;
    spent_limit += t1 - t0;
  }
  state.counters["times_limit"] =
      std::chrono::duration<double>(spent_start) / std::chrono::duration<double>(spent_limit);
}
BENCHMARK(BM_ListProjectsSmallStore_AgainstLimit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);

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
