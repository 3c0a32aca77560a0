#pragma once
// What the tests of saving into every kind of folder share: the kinds of file system, stood in
// for by refusing the calls they lack (tests/fakes/fs_calls), and a download folder with a user's
// file in it, listed with its hidden entries so that nothing a set leaves goes unseen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "db/db_test_util.hpp"
#include "fakes/fs_calls.hpp"
#include "lib/downloads.hpp"

namespace ostrel::lib::download_test {

namespace fs = std::filesystem;
namespace calls = fakes::fs_calls;

inline std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// What a test does at a step of a set, in this process or a forked child's copy of it.
inline std::function<void(std::string_view, std::size_t)> at_step;
inline void run_at_step(std::string_view step, std::size_t index) {
  if (at_step) at_step(step, index);
}

// A kind of file system, as the calls it refuses.
struct Kind {
  std::string what;
  std::vector<calls::Rule> refused;
  // The call that places a set's file there, to make it fail for one name.
  std::string places_with;
};
inline const Kind kinds[] = {
    {"hard links", {}, "link"},
    {"no hard links (kernel vfat, exfat)", {{"link", EPERM, ""}}, "renameat2"},
    {"neither hard links nor rename flags (FUSE exFAT)", {{"link", EPERM, ""}, {"renameat2", EINVAL, ""}}, "open"},
};
inline const Kind& linked = kinds[0];
inline const Kind& copied = kinds[2];

class FolderKindsTest : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directories(downloads());
    std::ofstream(downloads() / "slide-1.png") << "the user's own";
  }
  void TearDown() override {
    set_download_set_hook(nullptr);
    at_step = nullptr;
  }
  // Stands in for `kind`; `first` is refused before its rules apply.
  void use(const Kind& kind, std::vector<calls::Rule> first = {}) {
    calls::reset();
    for (calls::Rule& r : first) calls::refuse(std::move(r));
    for (const calls::Rule& r : kind.refused) calls::refuse(r);
  }
  fs::path downloads() const { return dir.path() / "Downloads"; }
  fs::path journals() const { return dir.path() / "unfinished-downloads"; }

  // Every entry, hidden ones too, with its content; a folder as "<folder>" with what it holds.
  std::map<std::string, std::string> folder() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(downloads())) {
      const std::string name = e.path().filename().string();
      if (e.is_directory()) {
        std::string inside;
        for (const auto& f : fs::directory_iterator(e.path())) {
          inside += " " + f.path().filename().string() + "=" + read(f.path());
        }
        out[name] = "<folder>" + inside;
      } else {
        out[name] = read(e.path());
      }
    }
    return out;
  }
  // The folder as it was before the test's set: the user's file alone.
  void clear() {
    for (const auto& e : fs::directory_iterator(downloads())) {
      if (e.path().filename() != "slide-1.png") fs::remove_all(e.path());
    }
    fs::remove_all(journals());
  }
  bool no_journals() const { return !fs::exists(journals()) || fs::is_empty(journals()); }
  std::size_t journal_count() const {
    return fs::exists(journals()) ? static_cast<std::size_t>(std::distance(fs::directory_iterator(journals()),
                                                                           fs::directory_iterator()))
                                  : 0;
  }
  // Another program's file put at `name` in one step, as a browser or an editor saves.
  void theirs_onto(const fs::path& name, const std::string& text) const {
    std::ofstream(downloads() / ".theirs.part") << text;
    fs::rename(downloads() / ".theirs.part", name);
  }

  // Runs `work` in a forked child with `at_step` run at each step of its sets; true when the child
  // ended killed (the step it was to die at came).
  static bool killed(const std::function<void()>& work) {
    const pid_t child = fork();
    if (child == 0) {
      set_download_set_hook(run_at_step);
      work();
      _exit(3);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status);
  }

  calls::Scope scope;
  db::testing::TempDir dir;
};

}  // namespace ostrel::lib::download_test
