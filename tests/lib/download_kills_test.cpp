// A program killed at any step of a save (a single save, a set's commit, its take-back of the
// names it placed, or the next start's clean-up), on every kind of folder: after the next start
// (or the next one with room, when the disk is full) the folder holds only whole files at visible
// names, the set whole or none of it, every other program's file at its name, and nothing hidden.
// The kill is a forked child ended at a step of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lib/download_folder_kinds.hpp"

namespace ostrel::lib {
namespace {

using namespace download_test;

using DownloadKills = FolderKindsTest;

// Large enough for a copy to be cut short halfway.
const std::string kTheirs = "theirs " + std::string(200000, 't');
const std::string kOne = "one " + std::string(300000, '1');

const std::map<std::string, std::string> kUsersOwn{{"slide-1.png", "the user's own"}};

void commit_a_and_b(DownloadKills& t) {
  DownloadSet set(t.downloads(), t.journals());
  (void)set.add("a.png", kOne);
  (void)set.add("b.png", "two");
  (void)set.commit();
}

// A set of a.png and b.png whose b.png cannot be placed (a full disk), in a child; another
// program renames its file onto a.png as the set's take-back is about to move what stands there,
// so that the take-back moves that file aside and has to put it back. The child dies at `kill_at`
// of a.png's take-back.
bool killed_in_a_take_back(DownloadKills& t, const Kind& kind, const std::string& kill_at) {
  t.use(kind, {{kind.places_with, ENOSPC, "/b.png"}});
  const fs::path a = t.downloads() / "a.png";
  at_step = [&](std::string_view step, std::size_t index) {
    if (index != 0) return;
    if (step == "taking aside") t.theirs_onto(a, kTheirs);
    if (step == kill_at) raise(SIGKILL);
  };
  const bool died = DownloadKills::killed([&] { commit_a_and_b(t); });
  at_step = nullptr;
  t.use(kind);
  return died;
}

// A set of a.png and b.png killed once a.png has its name (the set's own file there).
bool killed_once_a_is_placed(DownloadKills& t, const Kind& kind) {
  t.use(kind);
  at_step = [](std::string_view step, std::size_t index) {
    if (step == "placing" && index == 1) raise(SIGKILL);
  };
  const bool died = DownloadKills::killed([&] { commit_a_and_b(t); });
  at_step = nullptr;
  return died;
}

// The steps of a take-back that a kill can cut it at, on this kind of folder.
std::vector<std::string> take_back_steps(const Kind& kind) {
  std::vector<std::string> steps{"taking aside", "taking back", "putting back"};
  if (&kind == &linked) steps.push_back("linked back");
  if (&kind == &copied) steps.push_back("copying back");
  return steps;
}

TEST_F(DownloadKills, AKillDuringATakeBackLosesNoOtherProgramsFile) {
  for (const Kind& kind : kinds) {
    for (const std::string& step : take_back_steps(kind)) {
      SCOPED_TRACE(kind.what + ", killed at " + step);
      clear();
      ASSERT_TRUE(killed_in_a_take_back(*this, kind, step));
      const auto said = remove_unfinished_sets(journals());
      std::map<std::string, std::string> want = kUsersOwn;
      want["a.png"] = kTheirs;
      EXPECT_EQ(folder(), want);
      EXPECT_TRUE(no_journals());
      EXPECT_TRUE(said.empty()) << ::testing::PrintToString(said);
    }
  }
}

// Where names are made and the bytes copied in, a kill halfway through a copy leaves a file cut
// short under the name: the next start knows it for the set's own (the first bytes of the file it
// was copied from) and takes it back, for a set and a single save alike.
TEST_F(DownloadKills, ACopyCutShortByAKillIsTakenBack) {
  struct Case {
    std::string what;
    std::size_t index;  // of the file whose copy is cut short
    bool single;
  };
  const Case cases[] = {
      {"a set's first file", 0, false},
      {"a set's second file, the first one whole", 1, false},
      {"a single save", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    use(copied);
    at_step = [&](std::string_view step, std::size_t index) {
      if (step == "copying" && index == c.index) raise(SIGKILL);
    };
    ASSERT_TRUE(killed([&] {
      if (c.single) {
        (void)save_download(downloads(), "report.csv", kOne, journals());
        return;
      }
      DownloadSet set(downloads(), journals());
      (void)set.add("a.png", kOne);
      (void)set.add("b.png", kOne + " too");
      (void)set.commit();
    }));
    at_step = nullptr;
    const std::string name = c.single ? "report.csv" : c.index == 0 ? "a.png" : "b.png";
    ASSERT_TRUE(fs::exists(downloads() / name));
    ASSERT_LT(fs::file_size(downloads() / name), kOne.size()) << "the copy was not cut short";
    remove_unfinished_sets(journals());
    EXPECT_EQ(folder(), kUsersOwn);
    EXPECT_TRUE(no_journals());
  }
}

// The next start on a full disk: the set's own names go (that needs no room), another program's
// file that a killed take-back had moved aside cannot be put back and waits, its record kept and
// the log told where it is; the next start with room puts it back.
TEST_F(DownloadKills, ACleanUpOnAFullDiskFinishesOnceThereIsRoom) {
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    // The set's own a.png placed, the set killed before b.png.
    clear();
    ASSERT_TRUE(killed_once_a_is_placed(*this, kind));
    use(kind, {{kind.places_with, ENOSPC, "/a.png"}});
    EXPECT_TRUE(remove_unfinished_sets(journals()).empty());
    EXPECT_EQ(folder(), kUsersOwn);
    EXPECT_TRUE(no_journals());

    // Another program's file moved aside by the killed take-back.
    clear();
    ASSERT_TRUE(killed_in_a_take_back(*this, kind, "taking back"));
    use(kind, {{kind.places_with, ENOSPC, "/a.png"}});
    const auto said = remove_unfinished_sets(journals());
    ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
    EXPECT_NE(said[0].find("another program's file saved as a.png meanwhile could not be put back (No space left on "
                           "device); it waits at " + downloads().string() + "/.ostrel-export-"),
              std::string::npos)
        << said[0];
    const auto full = folder();
    EXPECT_FALSE(full.contains("a.png"));
    EXPECT_EQ(journal_count(), 1u);
    ASSERT_EQ(full.size(), 2u) << ::testing::PrintToString(full);
    EXPECT_NE(full.begin()->second.find("=" + kTheirs), std::string::npos) << "their file is not where it waits";

    use(kind);
    EXPECT_TRUE(remove_unfinished_sets(journals()).empty());
    std::map<std::string, std::string> want = kUsersOwn;
    want["a.png"] = kTheirs;
    EXPECT_EQ(folder(), want);
    EXPECT_TRUE(no_journals());
  }
}

// Where another program's file is put back by copying and the disk fills up midway, the part
// copied goes again (noted first, as every step that moves a name): only whole files stand at
// visible names, and the file waits for a start with room. A start killed as it takes that part
// back leaves the next one what it needs.
TEST_F(DownloadKills, APutBackCopyCutShortByAFullDiskLeavesNoPartOfTheFile) {
  for (const bool killed_then : {false, true}) {
    SCOPED_TRACE(killed_then ? "the start killed as it takes the part back" : "a start on the full disk");
    clear();
    ASSERT_TRUE(killed_in_a_take_back(*this, copied, "taking back"));
    // The copy's first write goes through, the next one finds the disk full.
    use(copied, {{"write", ENOSPC, "/a.png", 1}});
    if (killed_then) {
      at_step = [](std::string_view step, std::size_t) {
        if (step == "taking back") raise(SIGKILL);
      };
      ASSERT_TRUE(killed([&] { remove_unfinished_sets(journals()); }));
      at_step = nullptr;
    } else {
      const auto said = remove_unfinished_sets(journals());
      ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
      EXPECT_NE(said[0].find("could not be put back (No space left on device)"), std::string::npos) << said[0];
    }
    EXPECT_FALSE(folder().contains("a.png")) << ::testing::PrintToString(folder());
    use(copied);
    EXPECT_TRUE(remove_unfinished_sets(journals()).empty());
    std::map<std::string, std::string> want = kUsersOwn;
    want["a.png"] = kTheirs;
    EXPECT_EQ(folder(), want);
    EXPECT_TRUE(no_journals());
  }
}

// The clean-up is itself safe to cut short: a start killed at any step of it leaves the next one
// what it needs to finish.
TEST_F(DownloadKills, AStartKilledMidCleanUpIsFinishedByTheNext) {
  struct Case {
    std::string what;
    bool theirs;  // their file waits aside; else the set's own a.png is at its name
    std::string kill_at;
  };
  std::vector<Case> cases;
  for (const std::string step : {"taking aside", "taking back"}) cases.push_back({"the set's own name", false, step});
  cases.push_back({"another program's file", true, "putting back"});
  for (const Kind& kind : kinds) {
    std::vector<Case> here = cases;
    if (&kind == &linked) here.push_back({"another program's file", true, "linked back"});
    if (&kind == &copied) here.push_back({"another program's file", true, "copying back"});
    for (const Case& c : here) {
      SCOPED_TRACE(kind.what + ", " + c.what + ", the start killed at " + c.kill_at);
      clear();
      if (c.theirs) {
        ASSERT_TRUE(killed_in_a_take_back(*this, kind, "taking back"));
      } else {
        ASSERT_TRUE(killed_once_a_is_placed(*this, kind));
      }
      at_step = [&](std::string_view step, std::size_t index) {
        if (step == c.kill_at && index == 0) raise(SIGKILL);
      };
      ASSERT_TRUE(killed([&] { remove_unfinished_sets(journals()); }));
      at_step = nullptr;
      remove_unfinished_sets(journals());
      std::map<std::string, std::string> want = kUsersOwn;
      if (c.theirs) want["a.png"] = kTheirs;
      EXPECT_EQ(folder(), want);
      EXPECT_TRUE(no_journals());
    }
  }
}

// A save whose last step, making its names durable, fails, is no save: what it placed goes, and
// nothing is left behind, for a single save as for a set.
TEST_F(DownloadKills, ASaveWhoseFolderCannotBeSyncedLeavesNothing) {
  for (const Kind& kind : kinds) {
    for (const bool single : {true, false}) {
      SCOPED_TRACE(kind.what + (single ? ", a single save" : ", a set"));
      clear();
      use(kind, {{"fsync", EIO, "/Downloads/"}});
      Result<fs::path> first;
      if (single) {
        first = save_download(downloads(), "report.csv", "a,b\n", journals());
      } else {
        DownloadSet set(downloads(), journals());
        ASSERT_TRUE(set.add("report.csv", "a,b\n"));
        ASSERT_TRUE(set.add("slide-2.png", "two"));
        auto saved = set.commit();
        first = saved ? Result<fs::path>(saved->front()) : std::unexpected(saved.error());
      }
      ASSERT_FALSE(first);
      EXPECT_EQ(first.error(), "Could not save report.csv: Failed to write " + downloads().string() +
                                   ": Input/output error");
      use(kind);
      EXPECT_EQ(folder(), kUsersOwn);
      EXPECT_TRUE(no_journals());
    }
  }
}

}  // namespace
}  // namespace ostrel::lib
