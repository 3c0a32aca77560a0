// Saving into folders of every kind of file system: with hard links, without them (kernel vfat
// and exfat), and with neither links nor no-replace renames (exFAT and FAT through FUSE), the
// kinds stood in for by refusing those calls. A set and a single save land whole under free
// names; a set that fails takes back only its own files, whatever another program does to the
// names meanwhile; what is answered as saved is on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lib/download_folder_kinds.hpp"

namespace ostrel::lib {
namespace {

using namespace download_test;

using DownloadFolders = FolderKindsTest;

TEST_F(DownloadFolders, ASetAndASingleSaveLandWholeOnEveryKind) {
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    clear();
    use(kind);
    DownloadSet set(downloads(), journals());
    for (const std::string name : {"slide-1.png", "slide-2.png", "slide-3.png"}) {
      auto added = set.add(name, "new " + name);
      ASSERT_TRUE(added) << added.error();
    }
    auto saved = set.commit();
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, (std::vector<fs::path>{downloads() / "slide-1 (1).png", downloads() / "slide-2.png",
                                             downloads() / "slide-3.png"}));
    for (int i = 0; i < 2; ++i) {
      auto one = save_download(downloads(), "report.csv", "row " + std::to_string(i));
      ASSERT_TRUE(one) << one.error();
      EXPECT_EQ(*one, downloads() / (i == 0 ? "report.csv" : "report (1).csv"));
    }
    EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"slide-1.png", "the user's own"},
                                                            {"slide-1 (1).png", "new slide-1.png"},
                                                            {"slide-2.png", "new slide-2.png"},
                                                            {"slide-3.png", "new slide-3.png"},
                                                            {"report.csv", "row 0"},
                                                            {"report (1).csv", "row 1"}}));
    EXPECT_TRUE(no_journals());
  }
}

// A commit whose second file cannot be placed (a full disk) takes back the first file's name
// only while it is the set's own file: what stands there is looked at first, then taken aside in
// one step and only then judged, so another program that renames its file onto the name at any
// instant keeps it. When its own name has been taken again meanwhile, it is put back under the
// next free one, and the error says where.
TEST_F(DownloadFolders, AFailedCommitNeverRemovesAnotherProgramsFile) {
  struct Timing {
    std::string what;
    bool before_take_back;  // renamed onto a.png before the take-back starts
    bool before_aside;      // renamed onto it once the take-back has looked and before it takes aside
    bool at_the_instant;    // renamed onto it once the take-back has taken what was there
    std::map<std::string, std::string> left;
    std::string also_said;  // in the error
  };
  const Timing timings[] = {
      {"before the take-back", true, false, false, {{"a.png", "theirs"}}, ""},
      {"between the take-back's look and its taking aside", false, true, false, {{"a.png", "theirs"}}, ""},
      {"between the take-back's taking and its judging", false, false, true, {{"a.png", "theirs too"}}, ""},
      {"before the taking aside, and another one at the instant", false, true, true,
       {{"a.png", "theirs too"}, {"a (1).png", "theirs"}}, "a (1).png"},
  };
  for (const Kind& kind : kinds) {
    for (const Timing& t : timings) {
      SCOPED_TRACE(kind.what + ", " + t.what);
      clear();
      use(kind, {{kind.places_with, ENOSPC, "/b.png"}});
      DownloadSet set(downloads(), journals());
      ASSERT_TRUE(set.add("a.png", "one"));
      ASSERT_TRUE(set.add("b.png", "two"));
      at_step = [&](std::string_view step, std::size_t index) {
        if (t.before_take_back && step == "placing" && index == 1) theirs_onto(downloads() / "a.png", "theirs");
        if (t.before_aside && step == "taking aside" && index == 0) theirs_onto(downloads() / "a.png", "theirs");
        if (t.at_the_instant && step == "taking back" && index == 0) theirs_onto(downloads() / "a.png", "theirs too");
      };
      set_download_set_hook(run_at_step);
      auto saved = set.commit();
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().rfind("Could not save b.png: Failed to write " + (downloads() / "b.png").string() +
                                        ": No space left on device", 0), 0u)
          << saved.error();
      if (!t.also_said.empty()) {
        EXPECT_NE(saved.error().find(t.also_said), std::string::npos) << saved.error();
      }
      std::map<std::string, std::string> want = t.left;
      want["slide-1.png"] = "the user's own";
      EXPECT_EQ(folder(), want);
      EXPECT_TRUE(no_journals());
    }
  }
}

// A set killed while placing, with its journal on the same file system: the next start takes
// back every name the set took, on every kind of folder, as what it notes of each file (its size
// and digest) proves it the set's once its process is gone, whatever the file system does with
// inode numbers.
TEST_F(DownloadFolders, TheNextStartTakesBackASetCutShortOnEveryKind) {
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    clear();
    use(kind);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      set_download_set_hook([](std::string_view step, std::size_t index) {
        if (step == "placing" && index == 1) raise(SIGKILL);
      });
      DownloadSet set(downloads(), journals());
      (void)set.add("a.png", "one");
      (void)set.add("b.png", "two");
      (void)set.commit();
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_EQ(read(downloads() / "a.png"), "one");
    remove_unfinished_sets(journals());
    EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"slide-1.png", "the user's own"}}));
    EXPECT_TRUE(no_journals());
  }
}

// With the journal's folder on a file system without rename flags (NFS, FUSE), a set still
// starts and commits: its journal is put under the set's own random name another way.
TEST_F(DownloadFolders, ASetStartsWhereTheJournalsFolderHasNoRenameFlags) {
  calls::refuse({"renameat2", EINVAL, ".set"});
  DownloadSet set(downloads(), journals());
  auto added = set.add("a.png", "one");
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(std::distance(fs::directory_iterator(journals()), fs::directory_iterator()), 1);
  auto saved = set.commit();
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read(downloads() / "a.png"), "one");
  EXPECT_TRUE(no_journals());
}

std::size_t index_of(const std::vector<std::string>& lines, const std::string& line, std::size_t from = 0) {
  const auto start = lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size()));
  const auto it = std::find(start, lines.end(), line);
  return it == lines.end() ? std::string::npos : static_cast<std::size_t>(it - lines.begin());
}
std::size_t last_index_of(const std::vector<std::string>& lines, const std::string& line) {
  const auto it = std::find(lines.rbegin(), lines.rend(), line);
  return it == lines.rend() ? std::string::npos : static_cast<std::size_t>(lines.rend() - it - 1);
}

// A single save is on disk before it is answered as saved: its bytes synced after their last
// write and before the name appears, the folder's entry after.
TEST_F(DownloadFolders, ASingleSaveIsOnDiskBeforeItIsAnswered) {
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    clear();
    use(kind);
    calls::record_under(dir.path().string());
    auto saved = save_download(downloads(), "report.csv", std::string(1 << 20, 'r'));
    ASSERT_TRUE(saved) << saved.error();
    const std::vector<std::string> seen = calls::recorded();
    SCOPED_TRACE(::testing::PrintToString(seen));
    // The file the name was given from: the staged one, or where a copy is made, the copy itself.
    const auto named = std::find_if(seen.begin(), seen.end(), [](const std::string& l) {
      return (l.starts_with("renameat2 ") || l.starts_with("link ")) && l.ends_with(" -> Downloads/report.csv");
    });
    const bool copied = named == seen.end();
    std::string file;
    std::size_t appears = 0;
    if (copied) {
      file = "Downloads/report.csv";
      appears = index_of(seen, "create Downloads/report.csv");
    } else {
      file = named->substr(named->find(' ') + 1, named->find(" -> ") - named->find(' ') - 1);
      appears = static_cast<std::size_t>(named - seen.begin());
    }
    ASSERT_NE(appears, std::string::npos);
    const std::size_t last_write = last_index_of(seen, "write " + file);
    const std::size_t synced = index_of(seen, "fsync " + file, last_write == std::string::npos ? 0 : last_write);
    ASSERT_NE(last_write, std::string::npos);
    ASSERT_NE(synced, std::string::npos) << "its bytes were never synced after their last write";
    if (!copied) {
      EXPECT_LT(synced, appears) << "its name appeared before its bytes were synced";
    }
    const std::size_t folder_synced = index_of(seen, "fsync Downloads/", std::max(synced, appears));
    EXPECT_NE(folder_synced, std::string::npos) << "the folder was not synced once the name was there";
    EXPECT_EQ(read(downloads() / "report.csv"), std::string(1 << 20, 'r'));
  }
}

// An abort syncs the download folder once its staged files and hidden folder are gone, before its
// journal goes: a crash then cannot bring back the hidden folder without its journal.
TEST_F(DownloadFolders, AnAbortSyncsTheDownloadFolderBeforeItsJournalGoes) {
  DownloadSet set(downloads(), journals());
  ASSERT_TRUE(set.add("a.png", "one"));
  ASSERT_TRUE(set.add("b.png", "two"));
  calls::record_under(dir.path().string());
  set.abort();
  const std::vector<std::string> seen = calls::recorded();
  SCOPED_TRACE(::testing::PrintToString(seen));
  const auto hidden = std::find_if(seen.begin(), seen.end(), [](const std::string& l) {
    return l.starts_with("rmdir Downloads/.");
  });
  ASSERT_NE(hidden, seen.end());
  const auto journal = std::find_if(seen.begin(), seen.end(), [](const std::string& l) {
    return l.starts_with("unlink unfinished-downloads/");
  });
  ASSERT_NE(journal, seen.end());
  const std::size_t synced = index_of(seen, "fsync Downloads/", static_cast<std::size_t>(hidden - seen.begin()));
  ASSERT_NE(synced, std::string::npos) << "the download folder was not synced after the removals";
  EXPECT_LT(synced, static_cast<std::size_t>(journal - seen.begin()));
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"slide-1.png", "the user's own"}}));
  EXPECT_TRUE(no_journals());
}

// A set of more files than the process may have open at once by default lands whole, on every
// kind (where the set holds its placed files open to know them again).
TEST_F(DownloadFolders, ASetOfMoreFilesThanTheOpenFileLimitLandsWhole) {
  rlimit was{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
  if (was.rlim_max < 4096) GTEST_SKIP() << "the hard limit on open files is " << was.rlim_max;
  constexpr int kFiles = 1200;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    clear();
    use(kind);
    rlimit small = was;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &small), 0);
    DownloadSet set(downloads(), journals());
    bool added = true;
    for (int i = 0; i < kFiles && added; ++i) added = static_cast<bool>(set.add("f" + std::to_string(i), "x"));
    auto saved = set.commit();
    setrlimit(RLIMIT_NOFILE, &was);
    ASSERT_TRUE(added);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(folder().size(), static_cast<std::size_t>(kFiles) + 1);
    EXPECT_TRUE(no_journals());
  }
}

}  // namespace
}  // namespace ostrel::lib
