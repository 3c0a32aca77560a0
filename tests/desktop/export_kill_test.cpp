// The app killed outright (SIGKILL, as a crash ends it) in the commit of an "All sizes" export:
// the moment its first file, or its last, shows under its name, and once its hidden folder has
// gone; on a download folder that takes names by hard links and on one (exFAT through FUSE) where
// each name is made and the bytes copied in. The next start on the same data finishes what the
// killed program left: the folder holds none of the set or all of it, each file whole, never a
// part; nothing hidden stays, nor any journal; and the user's own file is as it was. Which of
// none or all depends on where the kill lands, so both pass, but for a set already saved.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/app_window.hpp"
#include "desktop/export_helpers.hpp"
#include "desktop/page_processes.hpp"
#include "fakes/exfat_mount.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// What happens in a folder, told by the kernel as it happens, so that what follows a step of the
// app comes at once rather than at the next look.
class FolderWatch {
 public:
  explicit FolderWatch(const fs::path& dir) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    const std::uint32_t mask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;
    if (fd_ >= 0 && inotify_add_watch(fd_, dir.c_str(), mask) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FolderWatch() {
    if (fd_ >= 0) close(fd_);
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  bool watching() const { return fd_ >= 0; }

  // Returns as the `count`-th entry that `wanted` takes (by the event's mask and the entry's name)
  // comes about from now on, with its name; "" when fewer have within `bound`.
  template <class Wanted>
  std::string wait_for(Wanted&& wanted, std::size_t count, std::chrono::milliseconds bound) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + bound;
    alignas(inotify_event) char buf[64 * 1024];
    std::size_t seen = 0;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return "";
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
      const ssize_t n = read(fd_, buf, sizeof buf);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len > 0 && wanted(event->mask, std::string(event->name)) && ++seen == count) return event->name;
      }
    }
  }

 private:
  int fd_;
};

// The entries of `dir` not starting with ".", with their contents as listing() gives them.
std::map<std::string, std::string> plain_entries(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& [entry, content] : listing(dir)) {
    if (!entry.starts_with(".")) out[entry] = content;
  }
  return out;
}

// Where the kill lands: as the `count`-th file of the set shows under its name (the set's hidden
// folder and what is in it come first, so a plain name is a file being placed), or as the hidden
// folder goes once every file has its name.
struct Kill {
  const char* name;
  bool exfat;  // the download folder on an exFAT stick mounted through FUSE, else beside the data folder
  std::size_t count;  // of names shown; 0: at the hidden folder's end, when the set is saved and all of it stays
};

void PrintTo(const Kill& kill, std::ostream* out) { *out << kill.name; }

bool plain_name_shown(std::uint32_t mask, const std::string& name) {
  return (mask & (IN_CREATE | IN_MOVED_TO)) != 0 && !name.starts_with(".");
}
bool hidden_folder_gone(std::uint32_t mask, const std::string& name) {
  return (mask & (IN_DELETE | IN_MOVED_FROM)) != 0 && (mask & IN_ISDIR) != 0 && name.starts_with(".");
}

// Processes with when each started.
using Processes = std::vector<std::pair<pid_t, unsigned long long>>;

// Of these, those still running (the same process, not a later one under its id).
Processes running(const Processes& all) {
  Processes out;
  for (const auto& [pid, started] : all) {
    if (process_alive(pid) && process_start(pid) == started) out.emplace_back(pid, started);
  }
  return out;
}

class ExportKillWindow : public ::testing::TestWithParam<Kill> {
 protected:
  void SetUp() override {
    if (GetParam().exfat) {
      stick_ = std::make_unique<fakes::ExfatMount>();
      if (!stick_->mounted()) GTEST_SKIP() << stick_->why_not();
    }
    config_ = fs::temp_directory_path() / ("ostrel-killconfig-" + std::to_string(getpid()));
    fs::create_directories(config_);
    env_ = {{"XDG_CONFIG_HOME", config_.string()}};
    first_ = std::make_unique<AppWindow>("ostrel-export-kill", env_);
    if (!first_->ready()) GTEST_SKIP() << "no window: " << first_->error();
    dir_ = stick_ ? stick_->path() / "Downloads" : first_->root() / "home" / "Downloads";
    fs::create_directories(dir_);
    std::ofstream(config_ / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << dir_.string() << "\"\n";
  }

  void TearDown() override {
    again_.reset();
    // Ended before the root goes: WebKit's processes outlive their program a moment, and one still
    // writing into the data folder would leave it behind. What the system does not end goes with
    // the test.
    if (!eventually([&] { return running(processes_).empty(); }, std::chrono::seconds(30))) {
      for (const auto& [pid, started] : running(processes_)) kill(pid, SIGKILL);
      (void)eventually([&] { return running(processes_).empty(); }, std::chrono::seconds(10));
    }
    first_.reset();
    std::error_code ec;
    fs::remove_all(config_, ec);
    // Unmounted last, with nothing left that holds a file there open.
    stick_.reset();
  }

  std::unique_ptr<fakes::ExfatMount> stick_;
  fs::path config_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<AppWindow> first_;
  std::unique_ptr<AppWindow> again_;
  fs::path dir_;
  // Those under the two programs.
  Processes processes_;
};

TEST_P(ExportKillWindow, KilledMidCommitTheNextStartLeavesNoneOrAllOfTheSet) {
  const std::string id = make_three_slide_project(*first_);
  ASSERT_FALSE(id.empty());
  // The user's own file, under the name the set's first file wants.
  std::ofstream(dir_ / "slide-1-1242x2208.png") << "the user's own";
  const auto users = listing(dir_);
  FolderWatch watch(dir_);
  ASSERT_TRUE(watch.watching()) << dir_;

  ASSERT_TRUE(start_all_sizes_export(*first_, id));
  const pid_t program = first_->driver().program();
  ASSERT_GT(program, 0);
  // Found now: once the program is dead its children are no longer found under it.
  const auto killed = descendants_of(program);
  processes_ = killed;
  const Kill& at = GetParam();
  const std::string killed_at = at.count > 0 ? watch.wait_for(plain_name_shown, at.count, std::chrono::minutes(5))
                                             : watch.wait_for(hidden_folder_gone, 1, std::chrono::minutes(5));
  if (!killed_at.empty()) kill(program, SIGKILL);
  ASSERT_FALSE(killed_at.empty()) << "the export did not come that far: " << ::testing::PrintToString(listing(dir_));
  ASSERT_TRUE(eventually([&] { return !process_alive(program); }, std::chrono::seconds(30)));
  // Written down for whoever reads the run: what the kill cut short.
  std::cout << at.name << ": killed at " << killed_at << ", the names then "
            << ::testing::PrintToString(plain_entries(dir_)) << std::endl;
  // WebKit's processes end once the program they served is gone.
  EXPECT_TRUE(eventually([&] { return running(killed).empty(); }, std::chrono::seconds(60)))
      << "processes of the killed program still run: " << ::testing::PrintToString(running(killed));

  // The next start, on the same data and download folder; its clean-up runs before the window shows.
  again_ = std::make_unique<AppWindow>("ostrel-export-kill", env_, first_->root());
  ASSERT_TRUE(again_->ready()) << again_->error();
  for (const auto& p : descendants_of(again_->driver().program())) processes_.push_back(p);

  const auto after = listing(dir_);
  std::set<std::string> hidden;
  std::set<std::string> set;
  for (const auto& [name, content] : after) {
    if (name.starts_with(".")) hidden.insert(name);
    else if (!users.contains(name)) set.insert(name);
  }
  EXPECT_EQ(hidden, std::set<std::string>{});
  for (const auto& [name, content] : users) {
    EXPECT_EQ(after.contains(name) ? after.at(name) : "(gone)", content) << name;
  }
  // None of the set, or all of it whole, under the names it was given.
  std::map<std::string, std::string> want;
  for (int slide = 1; slide <= 3; ++slide) {
    for (const auto& size : kAllSizes) want["slide-" + std::to_string(slide) + "-" + size + ".png"] = size;
  }
  want.erase("slide-1-1242x2208.png");
  want["slide-1-1242x2208 (1).png"] = "1242x2208";
  if (!set.empty()) {
    std::set<std::string> names;
    for (const auto& [name, size] : want) names.insert(name);
    EXPECT_EQ(set, names) << "a part of the set is left: " << ::testing::PrintToString(plain_entries(dir_));
    for (const auto& name : set) {
      if (want.contains(name)) {
        EXPECT_EQ(whole_png_size(file_text(dir_ / name)), want.at(name)) << name;
      }
    }
  }
  if (at.count == 0) {
    EXPECT_FALSE(set.empty()) << "a saved set was taken back";
  }
  std::cout << at.name << ": after the next start the folder holds "
            << (set.empty() ? "none" : set.size() == want.size() ? "all" : "a part") << " of the set" << std::endl;
  const fs::path journals = first_->root() / "appdata" / "com.ostrel.app" / "unfinished-downloads";
  EXPECT_TRUE(fs::is_directory(journals)) << journals;
  EXPECT_EQ(listing(journals), (std::map<std::string, std::string>{}));
}

// At the first name, most of the set is yet to be placed; at the last, one step is left before it
// counts as saved; once its hidden folder goes, it is saved and only its journal is left to go.
INSTANTIATE_TEST_SUITE_P(Folders, ExportKillWindow,
                         ::testing::Values(Kill{"OrdinaryFolderFirstName", false, 1},
                                           Kill{"OrdinaryFolderLastName", false, 24},
                                           Kill{"OrdinaryFolderHiddenFolderGone", false, 0},
                                           Kill{"ExfatThroughFuseFirstName", true, 1},
                                           Kill{"ExfatThroughFuseLastName", true, 24},
                                           Kill{"ExfatThroughFuseHiddenFolderGone", true, 0}),
                         [](const ::testing::TestParamInfo<Kill>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::testing
