// Saving onto a real file system that has neither hard links nor no-replace renames: exFAT
// through FUSE (exfat-fuse), on an image file attached to a loop device and mounted for these
// tests alone. Needs root, /dev/fuse, loop devices and the exfat-fuse and exfatprogs tools; the
// tests are skipped, saying which is missing, where they are not there.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "db/db_test_util.hpp"
#include "fakes/exfat_mount.hpp"
#include "fakes/fs_calls.hpp"
#include "lib/downloads.hpp"

namespace ostrel::lib {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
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

}  // namespace
}  // namespace ostrel::lib
