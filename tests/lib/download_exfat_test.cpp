// Saving onto a real file system that has neither hard links nor no-replace renames: exFAT
// through FUSE (exfat-fuse), on an image file attached to a loop device and mounted for these
// tests alone. Needs root, /dev/fuse, loop devices and the exfat-fuse and exfatprogs tools; the
// tests are skipped, saying which is missing, where they are not there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "db/db_test_util.hpp"
#include "fakes/exfat_mount.hpp"
#include "fakes/fs_calls.hpp"
#include "lib/download_folder_kinds.hpp"
#include "lib/downloads.hpp"

namespace ostrel::lib {
namespace {

namespace fs = std::filesystem;

using download_test::read;

// Bytes that differ all through: a copy cut short or mixed up with another file shows.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::string out(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t v = gen();
    std::memcpy(out.data() + i, &v, 8);
  }
  return out;
}

// What the file system has free for the user, in bytes.
std::uint64_t free_bytes(const fs::path& on) {
  struct statvfs st{};
  if (::statvfs(on.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

// Writes zeros into `file` until only `leave` bytes are free on its file system (0: until it is
// full), synced, so that what the test does next finds the room it leaves and no more.
bool fill(const fs::path& file, std::uint64_t leave) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string zeros(1 << 20, '\0');
  const std::uint64_t free = free_bytes(file.parent_path());
  std::uint64_t rest = leave == 0 ? UINT64_MAX : free > leave ? free - leave : 0;
  std::size_t part = zeros.size();
  bool ok = true;
  while (rest > 0 && part > 0) {
    const ssize_t n = ::write(fd, zeros.data(), static_cast<std::size_t>(std::min<std::uint64_t>(part, rest)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOSPC && leave == 0) {
      // The last clusters, in smaller writes.
      part /= 2;
      continue;
    }
    if (n <= 0) {
      ok = false;
      break;
    }
    rest -= static_cast<std::uint64_t>(n);
  }
  ok = ::fsync(fd) == 0 && ok;
  return ::close(fd) == 0 && ok;
}

// The step a forked child's set is killed at (the child's copy; the hook runs in it alone).
std::string kill_at_step;
std::size_t kill_at_index = 0;
void kill_at(std::string_view step, std::size_t index) {
  if (step == kill_at_step && index == kill_at_index) raise(SIGKILL);
}

class ExfatFolder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mount_ = new fakes::ExfatMount(); }
  static void TearDownTestSuite() {
    delete mount_;
    mount_ = nullptr;
  }
  void SetUp() override {
    if (!mount_->mounted()) GTEST_SKIP() << mount_->why_not();
    // Each test in a folder of its own on the mount; the journals there too, as with a data
    // folder on the same stick.
    root_ = mount_->path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
    fs::create_directories(downloads());
    std::ofstream(downloads() / "slide-1.png") << "the user's own";
  }
  void TearDown() override {
    set_download_set_hook(nullptr);
    fakes::fs_calls::reset();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  fs::path downloads() const { return root_ / "Downloads"; }
  fs::path journals() const { return root_ / "unfinished-downloads"; }
  std::map<std::string, std::string> folder() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(downloads())) {
      out[e.path().filename().string()] = e.is_directory() ? "<folder>" : read(e.path());
    }
    return out;
  }
  // Every entry, hidden ones too, with its size: for files too large to print.
  std::map<std::string, std::string> sizes() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(downloads())) {
      out[e.path().filename().string()] =
          e.is_directory() ? "<folder>" : std::to_string(fs::file_size(e.path())) + " bytes";
    }
    return out;
  }
  bool no_journals() const { return !fs::exists(journals()) || fs::is_empty(journals()); }
  fs::path filler() const { return root_ / "filler"; }

  // A set of `files` killed at `step` of file `index`, in a forked child; false when the child
  // ended otherwise.
  bool killed_at(const std::string& step, std::size_t index,
                 const std::vector<std::pair<std::string, std::string>>& files) const {
    return download_test::FolderKindsTest::killed([&] {
      kill_at_step = step;
      kill_at_index = index;
      set_download_set_hook(kill_at);
      DownloadSet set(downloads(), journals());
      for (const auto& [name, bytes] : files) (void)set.add(name, bytes);
      (void)set.commit();
    });
  }

  static fakes::ExfatMount* mount_;
  fs::path root_;
};
fakes::ExfatMount* ExfatFolder::mount_ = nullptr;

TEST_F(ExfatFolder, ASetAndASingleSaveLandWhole) {
  DownloadSet set(downloads(), journals());
  for (const std::string name : {"slide-1.png", "slide-2.png", "slide-3.png"}) {
    auto added = set.add(name, "new " + name);
    ASSERT_TRUE(added) << added.error();
  }
  auto saved = set.commit();
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, (std::vector<fs::path>{downloads() / "slide-1 (1).png", downloads() / "slide-2.png",
                                           downloads() / "slide-3.png"}));
  auto one = save_download(downloads(), "report.csv", "a,b\n");
  ASSERT_TRUE(one) << one.error();
  auto two = save_download(downloads(), "report.csv", "c,d\n");
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(*two, downloads() / "report (1).csv");
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"slide-1.png", "the user's own"},
                                                          {"slide-1 (1).png", "new slide-1.png"},
                                                          {"slide-2.png", "new slide-2.png"},
                                                          {"slide-3.png", "new slide-3.png"},
                                                          {"report.csv", "a,b\n"},
                                                          {"report (1).csv", "c,d\n"}}));
  EXPECT_TRUE(fs::is_empty(journals()));
}

// A commit whose second file cannot be made (a full disk, stood in for) takes back the first
// file's name, and another program's file renamed onto it meanwhile stays.
TEST_F(ExfatFolder, AFailedCommitTakesBackOnlyItsOwnFile) {
  DownloadSet set(downloads(), journals());
  ASSERT_TRUE(set.add("a.png", "one"));
  ASSERT_TRUE(set.add("b.png", "two"));
  fakes::fs_calls::refuse({"open", ENOSPC, "/b.png"});
  static fs::path theirs_at;
  theirs_at = downloads() / "a.png";
  set_download_set_hook([](std::string_view step, std::size_t index) {
    if (step != "placing" || index != 1) return;
    std::ofstream(theirs_at.parent_path() / ".theirs.part") << "theirs";
    fs::rename(theirs_at.parent_path() / ".theirs.part", theirs_at);
  });
  auto saved = set.commit();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Could not save b.png: Failed to write " + (downloads() / "b.png").string() +
                               ": No space left on device");
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"slide-1.png", "the user's own"}, {"a.png", "theirs"}}));
  EXPECT_TRUE(fs::is_empty(journals()));
}

// Where names are taken by copying, each staged file goes once its copy is on disk: three files
// of 6 MB land whole on a stick with room for the set and half of it again, and nothing of the
// set's own is left beside them.
TEST_F(ExfatFolder, ASetLandsWholeWithRoomForItselfAndHalfAgain) {
  constexpr std::uint64_t kMB = 1 << 20;
  ASSERT_TRUE(fill(filler(), 27 * kMB));
  const std::uint64_t room = free_bytes(downloads());
  ASSERT_GE(room, 26 * kMB);
  ASSERT_LE(room, 28 * kMB);
  std::vector<std::pair<std::string, std::string>> files;
  for (unsigned i = 1; i <= 3; ++i) files.emplace_back("photo-" + std::to_string(i) + ".jpg", random_bytes(6 * kMB, i));

  DownloadSet set(downloads(), journals());
  for (const auto& [name, bytes] : files) {
    auto added = set.add(name, bytes);
    ASSERT_TRUE(added) << added.error();
  }
  auto saved = set.commit();
  ASSERT_TRUE(saved) << saved.error() << " (" << room / kMB << " MB were free)";
  for (const auto& [name, bytes] : files) {
    EXPECT_TRUE(read(downloads() / name) == bytes) << name << " is not the file saved";
  }
  EXPECT_EQ(sizes(), (std::map<std::string, std::string>{{"slide-1.png", "14 bytes"},
                                                         {"photo-1.jpg", "6291456 bytes"},
                                                         {"photo-2.jpg", "6291456 bytes"},
                                                         {"photo-3.jpg", "6291456 bytes"}}));
  EXPECT_TRUE(no_journals());
}

// A set killed once its first file had its name, by a kill halfway through that file's copy or
// just after it, before it was saved: the next start takes it back, on a full stick too, never
// leaving a file cut short under a name; a start with room again leaves nothing of it, hidden or
// not, and no journal.
TEST_F(ExfatFolder, ASetKilledAfterItsFirstNameIsTakenBackOnAFullStickAndAfter) {
  struct Case {
    std::string step;
    std::size_t index;
  };
  const Case cases[] = {
      {"copying", 0},  // the first file's copy cut short under its name
      {"placing", 1},  // the first file whole at its name, the second not yet placed
  };
  const std::vector<std::pair<std::string, std::string>> files = {{"photo-1.jpg", random_bytes(3 << 20, 1)},
                                                                  {"photo-2.jpg", random_bytes(3 << 20, 2)}};
  const std::map<std::string, std::string> before{{"slide-1.png", "14 bytes"}};
  // Each name holds its whole file or nothing.
  const auto whole_or_nothing = [&](const std::string& after) {
    for (const auto& [name, bytes] : files) {
      const fs::path at = downloads() / name;
      if (!fs::exists(at)) continue;
      EXPECT_EQ(fs::file_size(at), bytes.size()) << name << " after " << after;
      EXPECT_TRUE(read(at) == bytes) << name << " after " << after << " is not the set's file";
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step + " " + std::to_string(c.index));
    fs::remove(filler());
    fs::remove_all(downloads());
    fs::remove_all(journals());
    fs::create_directories(downloads());
    std::ofstream(downloads() / "slide-1.png") << "the user's own";

    if (!killed_at(c.step, c.index, files) || !fs::exists(downloads() / "photo-1.jpg")) {
      ADD_FAILURE() << "the set was not killed there with its first name taken";
      continue;
    }
    if (!fill(filler(), 0)) {
      ADD_FAILURE() << "the stick could not be filled";
      continue;
    }
    remove_unfinished_sets(journals());
    whole_or_nothing("the start on the full stick");

    fs::remove(filler());
    remove_unfinished_sets(journals());
    whole_or_nothing("the start with room");
    EXPECT_EQ(sizes(), before);
    EXPECT_TRUE(no_journals());
  }
}

}  // namespace
}  // namespace ostrel::lib
