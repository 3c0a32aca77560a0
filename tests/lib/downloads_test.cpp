// Saving the page's downloads: the page's name or the first free numbered one, exact bytes,
// nothing overwritten or followed, and nothing left behind when the save fails.
#include "lib/downloads.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/file.hpp"

namespace ostrel::lib {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class SaveDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "ostrel-downloads-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(SaveDownload, SavesExactBytesUnderTheNameThenUnderFreeNumberedNames) {
  const fs::path dir = root_ / "made" / "Downloads";  // made when missing
  const std::string bytes("caf\xc3\xa9\0\r\n\xff", 9);
  std::vector<std::string> saved;
  for (int i = 0; i < 3; ++i) {
    auto path = save_download(dir, "ostrel-backup-2026-12-16.json", bytes);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(read(*path), bytes);
    saved.push_back(path->filename().string());
  }
  EXPECT_EQ(saved, (std::vector<std::string>{"ostrel-backup-2026-12-16.json", "ostrel-backup-2026-12-16 (1).json",
                                             "ostrel-backup-2026-12-16 (2).json"}));
  EXPECT_EQ(names_in(dir), std::set<std::string>(saved.begin(), saved.end()));

  // A name without an extension, and a dot file, are numbered at their end.
  EXPECT_EQ(save_download(dir, "notes", "a")->filename(), "notes");
  EXPECT_EQ(save_download(dir, "notes", "b")->filename(), "notes (1)");
  EXPECT_EQ(save_download(dir, ".hidden", "c")->filename(), ".hidden");
  EXPECT_EQ(save_download(dir, ".hidden", "d")->filename(), ".hidden (1)");
}

std::string times(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// A name at the file system's limit of 255 bytes makes room for its number by giving up whole
// characters at the end of its stem; its extension stays.
TEST_F(SaveDownload, ANameOfTheLongestLengthIsShortenedToTakeItsNumber) {
  struct Case {
    std::string what;
    std::string name;
    std::vector<std::string> want;  // the names of the first, second, third … save
  };
  const std::string kanji = "\xe6\xbc\xa2";  // 3 bytes
  const std::string e_acute = "\xc3\xa9";    // 2 bytes
  const Case cases[] = {
      {"ASCII with an extension", times("a", 251) + ".png",
       {times("a", 251) + ".png", times("a", 247) + " (1).png", times("a", 247) + " (2).png"}},
      {"ASCII without an extension", times("n", 255), {times("n", 255), times("n", 251) + " (1)", times("n", 251) + " (2)"}},
      // 2 + 83 × 3 = 251 bytes of stem: 247 left for it, so 81 whole characters.
      {"three-byte characters with an extension", "ab" + times(kanji, 83) + ".png",
       {"ab" + times(kanji, 83) + ".png", "ab" + times(kanji, 81) + " (1).png", "ab" + times(kanji, 81) + " (2).png"}},
      {"three-byte characters without an extension", times(kanji, 85),
       {times(kanji, 85), times(kanji, 83) + " (1)", times(kanji, 83) + " (2)"}},
      // 247 bytes would end inside the 124th character.
      {"two-byte characters with an extension", times(e_acute, 125) + "z.png",
       {times(e_acute, 125) + "z.png", times(e_acute, 123) + " (1).png", times(e_acute, 123) + " (2).png"}},
      {"an extension too long to leave any of the stem", "a." + times("x", 253),
       {"a." + times("x", 253), "a." + times("x", 249) + " (1)", "a." + times("x", 249) + " (2)"}},
      {"a name shorter than the limit keeps all of it", times(kanji, 80) + ".txt",
       {times(kanji, 80) + ".txt", times(kanji, 80) + " (1).txt", times(kanji, 80) + " (2).txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LE(c.name.size(), 255u);
    const fs::path dir = root_ / c.what;
    std::vector<std::string> saved;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const std::string bytes = "copy " + std::to_string(i);
      auto path = save_download(dir, c.name, bytes);
      ASSERT_TRUE(path) << path.error();
      EXPECT_EQ(read(*path), bytes);
      EXPECT_LE(path->filename().string().size(), 255u);
      saved.push_back(path->filename().string());
    }
    EXPECT_EQ(saved, c.want);
    EXPECT_EQ(names_in(dir), std::set<std::string>(c.want.begin(), c.want.end()));
  }
}

TEST_F(SaveDownload, NeverWritesOverOrThroughWhatIsThere) {
  write(root_ / "kept.txt", "old");
  write(root_ / "outside.txt", "outside");
  fs::create_symlink(root_ / "outside.txt", root_ / "link.txt");
  fs::create_symlink(root_ / "nowhere", root_ / "dangling.txt");
  fs::create_directory(root_ / "folder.txt");

  for (const char* name : {"kept.txt", "link.txt", "dangling.txt", "folder.txt"}) {
    auto path = save_download(root_, name, "new");
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(path->filename(), fs::path(name).stem().string() + " (1).txt");
    EXPECT_EQ(read(*path), "new");
  }
  EXPECT_EQ(read(root_ / "kept.txt"), "old");
  EXPECT_EQ(read(root_ / "outside.txt"), "outside");
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));
}

TEST_F(SaveDownload, RefusesNamesThatAreNotPlainFileNames) {
  fs::create_directory(root_ / "in");
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "../escape.txt", "a/b.txt", "/etc/x", std::string("nul\0.txt", 8),
                                 "line\nfeed.txt", "bad\xff.txt", std::string(256, 'n')}) {
    auto path = save_download(root_ / "in", name, "x");
    ASSERT_FALSE(path) << name;
    EXPECT_EQ(path.error().rfind("Could not save ", 0), 0u) << path.error();
    EXPECT_NE(path.error().find("not a plain file name"), std::string::npos) << path.error();
  }
  EXPECT_TRUE(names_in(root_ / "in").empty());
  EXPECT_EQ(names_in(root_), std::set<std::string>{"in"});
}

TEST_F(SaveDownload, AFolderThatCannotBeMadeOrWrittenFailsAndLeavesNothing) {
  write(root_ / "plain-file", "");
  auto under_file = save_download(root_ / "plain-file" / "Downloads", "a.txt", "x");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(), "Could not save a.txt: the folder " + (root_ / "plain-file" / "Downloads").string() +
                                    " cannot be made (Not a directory)");
  // A folder that even root cannot write in.
  auto proc = save_download("/proc/self", "a.txt", "x");
  ASSERT_FALSE(proc);
  EXPECT_EQ(proc.error().rfind("Could not save a.txt: Failed to write /proc/self/a.txt: ", 0), 0u) << proc.error();
  EXPECT_EQ(names_in(root_), std::set<std::string>{"plain-file"});
}

}  // namespace
}  // namespace ostrel::lib

namespace ostrel::lib {
namespace {

class SaveDownloads : public SaveDownload {};

std::vector<std::string> file_names(const std::vector<fs::path>& paths) {
  std::vector<std::string> names;
  for (const auto& p : paths) names.push_back(p.filename().string());
  return names;
}

TEST_F(SaveDownloads, ASetArrivesWholeUnderFreeNamesEachTime) {
  const fs::path dir = root_ / "made" / "Downloads";  // made when missing
  const std::vector<DownloadFile> set{{"slide-1.png", std::string("one\0\xff", 5)}, {"slide-2.png", "two"},
                                      {"slide-3.png", "three"}};
  auto first = save_downloads(dir, set);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(file_names(*first), (std::vector<std::string>{"slide-1.png", "slide-2.png", "slide-3.png"}));
  for (std::size_t i = 0; i < set.size(); ++i) EXPECT_EQ(read((*first)[i]), set[i].bytes);

  // Again, with a link, a dangling link and a folder standing where the numbered names would go.
  write(root_ / "outside.txt", "outside");
  fs::create_symlink(root_ / "outside.txt", dir / "slide-1 (1).png");
  fs::create_symlink(root_ / "nowhere", dir / "slide-2 (1).png");
  fs::create_directory(dir / "slide-3 (1).png");
  auto second = save_downloads(dir, set);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(file_names(*second), (std::vector<std::string>{"slide-1 (2).png", "slide-2 (2).png", "slide-3 (2).png"}));
  for (std::size_t i = 0; i < set.size(); ++i) {
    EXPECT_EQ(read((*first)[i]), set[i].bytes);
    EXPECT_EQ(read((*second)[i]), set[i].bytes);
  }
  EXPECT_EQ(read(root_ / "outside.txt"), "outside");
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"slide-1.png", "slide-2.png", "slide-3.png", "slide-1 (1).png",
                                                  "slide-2 (1).png", "slide-3 (1).png", "slide-1 (2).png",
                                                  "slide-2 (2).png", "slide-3 (2).png"}));

  // One name twice in a set: two files. A name at the length limit is numbered as a single save is.
  const std::string longest = std::string(251, 'l') + ".png";
  auto twice = save_downloads(dir, std::vector<DownloadFile>{{"same", "a"}, {"same", "b"}, {longest, "c"}, {longest, "d"}});
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(file_names(*twice), (std::vector<std::string>{"same", "same (1)", longest, std::string(247, 'l') + " (1).png"}));
  EXPECT_EQ(read((*twice)[1]), "b");
  EXPECT_EQ(read((*twice)[3]), "d");

  auto none = save_downloads(dir, std::vector<DownloadFile>{});
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
}

// A set that cannot be saved whole leaves none of its files, and says which file stopped it.
TEST_F(SaveDownloads, ASetThatFailsOnALaterFileLeavesNothing) {
  const fs::path dir = root_ / "Downloads";
  fs::create_directory(dir);
  // Every name the third file could take is taken.
  std::set<std::string> standing{"slide-3.png"};
  for (int n = 1; n <= 9999; ++n) standing.insert("slide-3 (" + std::to_string(n) + ").png");
  for (const auto& name : standing) fs::create_symlink("nowhere", dir / name);
  write(dir / "slide-1.png", "kept");

  struct Case {
    std::string what;
    std::vector<DownloadFile> files;
    std::string error;
  };
  const Case cases[] = {
      {"no free name for the third file",
       {{"slide-1.png", "1"}, {"slide-2.png", "2"}, {"slide-3.png", "3"}, {"slide-4.png", "4"}},
       "Could not save slide-3.png: no free name in " + dir.string()},
      {"a later name that is not a plain file name",
       {{"slide-1.png", "1"}, {"slide-2.png", "2"}, {"../slide-3.png", "3"}},
       "Could not save ../slide-3.png: the name is not a plain file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto saved = save_downloads(dir, c.files);
    ASSERT_FALSE(saved) << ::testing::PrintToString(file_names(*saved));
    EXPECT_EQ(saved.error(), c.error);
    std::set<std::string> want = standing;
    want.insert("slide-1.png");
    EXPECT_EQ(names_in(dir), want);
    EXPECT_EQ(read(dir / "slide-1.png"), "kept");
  }

  // A folder that cannot be written in: the first file's name and the cause.
  auto proc = save_downloads("/proc/self", std::vector<DownloadFile>{{"a.png", "x"}, {"b.png", "y"}});
  ASSERT_FALSE(proc);
  EXPECT_EQ(proc.error().rfind("Could not save a.png: Failed to write /proc/self/a.png: ", 0), 0u) << proc.error();
}


// A set placed a file at a time, and the ways it can end without its commit: a file that cannot
// be placed after others were, a set ended midway, a program killed midway. What was in the
// folder before is the same afterwards, and nothing of the set stays.
class DownloadSets : public SaveDownload {
 protected:
  fs::path dir() const { return root_ / "Downloads"; }
  fs::path journals() const { return root_ / "data" / "unfinished-downloads"; }

  // The folder with files of its own, one of them at the name the set's first file wants.
  void fill_folder() {
    fs::create_directories(dir());
    write(dir() / "slide-1.png", "the user's own");
    write(dir() / "notes.txt", "notes");
    fs::create_symlink(root_ / "nowhere", dir() / "slide-2.png");
  }
  // What was in the folder before the set, with each file's content.
  std::map<std::string, std::string> before() const {
    return {{"notes.txt", "notes"}, {"slide-1.png", "the user's own"}, {"slide-2.png", "-> nowhere"}};
  }
  // Every entry with its content; `hidden` keeps the set's own hidden folder, shown as what it holds.
  std::map<std::string, std::string> folder(bool hidden = true) const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir())) {
      const std::string name = e.path().filename().string();
      if (!hidden && name.starts_with(".")) continue;
      out[name] = fs::is_symlink(e.symlink_status()) ? "-> " + fs::read_symlink(e.path()).filename().string()
                  : e.is_directory()                 ? "<folder> " + staged(e.path())
                                                     : read(e.path());
    }
    return out;
  }
  // The contents of the files in `folder`, in order.
  static std::string staged(const fs::path& folder) {
    std::set<std::string> texts;
    for (const auto& e : fs::directory_iterator(folder)) texts.insert(read(e.path()));
    std::string out;
    for (const auto& t : texts) out += (out.empty() ? "" : ",") + t;
    return out;
  }
  // Removes the set's written copy whose content is `text`.
  void lose_copy(const std::string& text) const {
    for (const auto& e : fs::recursive_directory_iterator(dir())) {
      if (e.is_regular_file() && e.path().parent_path() != dir() && read(e.path()) == text) fs::remove(e.path());
    }
  }
};

TEST_F(DownloadSets, FilesGoUnderTheirNamesOnlyAtTheCommit) {
  fill_folder();
  DownloadSet set(dir(), journals());
  auto one = set.add("slide-1.png", "1");
  auto two = set.add("slide-2.png", "2");
  auto same = set.add("slide-2.png", "2b");
  ASSERT_TRUE(one && two && same);
  EXPECT_EQ(one->filename(), "slide-1 (1).png");
  EXPECT_EQ(two->filename(), "slide-2 (1).png");
  EXPECT_EQ(same->filename(), "slide-2 (2).png");
  // Meanwhile nothing stands under those names: the files wait in one hidden folder of the set's
  // own, and a journal tells what the set has made.
  EXPECT_EQ(folder(false), before());
  const auto during = folder();
  ASSERT_EQ(during.size(), before().size() + 1);
  EXPECT_TRUE(during.begin()->first.starts_with(".")) << during.begin()->first;
  EXPECT_EQ(during.begin()->second, "<folder> 1,2,2b");
  EXPECT_EQ(std::distance(fs::directory_iterator(journals()), fs::directory_iterator()), 1);

  auto saved = set.commit();
  ASSERT_TRUE(saved) << saved.error();
  auto want = before();
  want.insert({{"slide-1 (1).png", "1"}, {"slide-2 (1).png", "2"}, {"slide-2 (2).png", "2b"}});
  EXPECT_EQ(folder(), want);
  EXPECT_TRUE(fs::is_empty(journals()));
}

TEST_F(DownloadSets, AFileThatCannotBePlacedAfterOthersWereLeavesNothingOfTheSet) {
  struct Case {
    std::string what;
    // Done to the k-th file's name or staged copy between its add and the commit.
    std::function<void(const fs::path& target)> spoil;
    std::size_t k;
    std::string cause;
  };
  const Case cases[] = {
      // The earlier files are under their names when the k-th one's placing fails.
      {"the k-th file's written copy is gone", [](const fs::path&) {}, 3, "No such file or directory"},
      {"the first file's written copy is gone", [](const fs::path&) {}, 1, "No such file or directory"},
      // A name taken meanwhile, by a folder too, is passed over: the error is still the k-th file's.
      {"a folder stands at the k-th name, and its copy is gone", [](const fs::path& t) { fs::create_directory(t); },
       2, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir());
    fill_folder();
    std::map<std::string, std::string> want = before();
    {
      DownloadSet set(dir(), journals());
      std::vector<fs::path> targets;
      for (int i = 1; i <= 4; ++i) {
        auto added = set.add("slide-" + std::to_string(i) + ".png", "new " + std::to_string(i));
        ASSERT_TRUE(added) << added.error();
        targets.push_back(*added);
      }
      c.spoil(targets[c.k - 1]);
      lose_copy("new " + std::to_string(c.k));
      fs::path failing = targets[c.k - 1];
      if (fs::is_directory(failing)) {
        want[failing.filename().string()] = "";
        failing = dir() / "slide-2 (2).png";
      }
      auto saved = set.commit();
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().rfind("Could not save slide-" + std::to_string(c.k) + ".png: Failed to write " +
                                        failing.string() + ": " + c.cause, 0), 0u)
          << saved.error();
      std::map<std::string, std::string> left = folder();
      for (auto& [name, text] : left) {
        if (fs::is_directory(dir() / name)) text = "";
      }
      EXPECT_EQ(left, want);
    }
    EXPECT_TRUE(fs::is_empty(journals()));
  }
}

TEST_F(DownloadSets, ASetEndedMidwayLeavesNothing) {
  for (const bool by_abort : {true, false}) {
    SCOPED_TRACE(by_abort ? "abort" : "dropped");
    fs::remove_all(dir());
    fill_folder();
    {
      DownloadSet set(dir(), journals());
      ASSERT_TRUE(set.add("slide-1.png", std::string(1 << 20, 'x')));
      ASSERT_TRUE(set.add("slide-3.png", "3"));
      if (by_abort) {
        set.abort();
        EXPECT_EQ(folder(), before());
        EXPECT_FALSE(set.add("slide-4.png", "4"));
        EXPECT_FALSE(set.commit());
      }
    }
    EXPECT_EQ(folder(), before());
    EXPECT_TRUE(fs::is_empty(journals()));
  }
}

// The journal of a program killed midway tells the next start what to take away; a set still open
// in a live process is left alone.
TEST_F(DownloadSets, WhatAKilledProgramLeftIsRemovedAtTheNextStart) {
  for (const int added : {0, 1, 3}) {
    SCOPED_TRACE(added);
    fs::remove_all(dir());
    fs::remove_all(journals());
    fill_folder();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      DownloadSet set(dir(), journals());
      for (int i = 1; i <= added; ++i) (void)set.add("slide-" + std::to_string(i) + ".png", "new");
      raise(SIGKILL);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    if (added > 0) {
      EXPECT_NE(folder(), before()) << "the killed set left nothing to remove";
    }

    DownloadSet live(dir(), journals());
    ASSERT_TRUE(live.add("slide-9.png", "live"));
    remove_unfinished_sets(journals());
    auto want = before();
    // The live set's own written copy stays in its hidden folder.
    EXPECT_EQ(folder(false), want);
    const auto live_copy = folder();
    ASSERT_EQ(live_copy.size(), want.size() + 1);
    EXPECT_EQ(live_copy.begin()->second, "<folder> live");
    auto saved = live.commit();
    ASSERT_TRUE(saved) << saved.error();
    want["slide-9.png"] = "live";
    EXPECT_EQ(folder(), want);
    EXPECT_TRUE(fs::is_empty(journals()));
  }
}

}  // namespace
}  // namespace ostrel::lib
