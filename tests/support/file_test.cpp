#include "support/file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>
#include <fstream>
#include <optional>
#include <string>

#include "fakes/fs_calls.hpp"

namespace fs = std::filesystem;

TEST(File, ReadsUtf8AndRefusesOtherBytes) {
  const fs::path dir = fs::temp_directory_path() / ("ostrel_file_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto write = [&](const char* name, std::string_view bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };

  EXPECT_EQ(ostrel::support::file::read_utf8(write("ok.txt", "caf\xC3\xA9\n")), "caf\xC3\xA9\n");
  EXPECT_EQ(ostrel::support::file::read_utf8(write("empty.txt", "")), "");
  EXPECT_EQ(ostrel::support::file::read_utf8(write("bad.txt", "caf\xE9")), std::nullopt);
  EXPECT_EQ(ostrel::support::file::read_utf8(dir / "missing.txt"), std::nullopt);

  fs::remove_all(dir);
}

// A FIFO would block the read and a device like /dev/zero never end: only regular files are read.
TEST(File, OnlyRegularFilesAreRead) {
  const fs::path dir = fs::temp_directory_path() / ("ostrel_file_special_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  std::ofstream(dir / "real.txt") << "ok";
  fs::create_symlink(dir / "real.txt", dir / "link.txt");

  EXPECT_EQ(ostrel::support::file::read_utf8(dir / "fifo"), std::nullopt);
  EXPECT_EQ(ostrel::support::file::read_utf8(dir / "zero"), std::nullopt);
  EXPECT_EQ(ostrel::support::file::read_utf8(dir), std::nullopt);
  EXPECT_EQ(ostrel::support::file::read_utf8(dir / "link.txt"), "ok");  // a link to a regular file is read
  fs::remove_all(dir);
}

TEST(File, PrivateDirectoriesAreMadeForTheOwnerOnly) {
  const fs::path dir = fs::temp_directory_path() / ("ostrel_file_private_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const fs::path made = dir / "a" / "b";
  EXPECT_FALSE(ostrel::support::file::create_private_directories(made));
  EXPECT_EQ(fs::status(dir / "a").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
  // An existing folder is left as it was; a file in the way is the error.
  EXPECT_FALSE(ostrel::support::file::create_private_directories(dir));
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  std::ofstream(dir / "file") << "x";
  EXPECT_EQ(ostrel::support::file::create_private_directories(dir / "file" / "sub"),
            std::error_code(EEXIST, std::generic_category()));
  fs::remove_all(dir);
}

TEST(File, TailReadsOnlyTheEndOnACharacterBoundary) {
  using ostrel::support::file::read_utf8_tail;
  const fs::path dir = fs::temp_directory_path() / ("ostrel_tail_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto write = [&](const char* name, std::string_view bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  struct Case {
    std::string bytes;
    std::uint64_t max;
    std::optional<std::string> text;
    bool whole;
  };
  for (const auto& c : {Case{"abcdef", 6, "abcdef", true}, Case{"abcdef", 100, "abcdef", true},
                        Case{"abcdef", 2, "ef", false}, Case{"abcdef", 0, "", false}, Case{"", 0, "", true},
                        // The cut falls inside "é": the partial character is left out.
                        Case{"x\xC3\xA9y", 2, "y", false}, Case{"x\xC3\xA9y", 3, "\xC3\xA9y", false},
                        // Bad bytes before the tail do not matter; inside it they do.
                        Case{"\xE9\xE9ok", 2, "ok", false}, Case{"ok\xE9", 2, std::nullopt, false}}) {
    auto got = read_utf8_tail(write("t.log", c.bytes), c.max);
    ASSERT_EQ(got.has_value(), c.text.has_value()) << c.bytes << " " << c.max;
    if (got) {
      EXPECT_EQ(got->text, *c.text) << c.bytes << " " << c.max;
      EXPECT_EQ(got->whole, c.whole) << c.bytes << " " << c.max;
    }
  }
  EXPECT_EQ(read_utf8_tail(dir / "missing.log", 10), std::nullopt);
  fs::remove_all(dir);
}

namespace {

struct ScratchDir {
  fs::path path;
  explicit ScratchDir(const char* name)
      : path(fs::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ScratchDir() { fs::remove_all(path); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

// Whatever stands at the name, or at the staged names writers used to use, is replaced and
// never written through; nothing is left beside the file.
TEST(FileWriter, ReplacesWhatIsThereWithoutWritingThroughLinks) {
  using ostrel::support::file::write_replacing;
  struct Case {
    const char* what;
    std::function<void(const fs::path& dir, const fs::path& victim)> plant;
  };
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&, const fs::path&) {}},
      {"an old file", [](const fs::path& dir, const fs::path&) { std::ofstream(dir / "out.json") << "old"; }},
      {"a link at the name", [](const fs::path& dir, const fs::path& v) { fs::create_symlink(v, dir / "out.json"); }},
      {"a link at name.tmp",
       [](const fs::path& dir, const fs::path& v) { fs::create_symlink(v, dir / "out.json.tmp"); }},
      {"a dangling link at the name",
       [](const fs::path& dir, const fs::path&) { fs::create_symlink(dir / "nowhere", dir / "out.json"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("ostrel_writer");
    ScratchDir elsewhere("ostrel_writer_victim");
    const fs::path victim = elsewhere.path / "victim";
    std::ofstream(victim) << "precious";
    c.plant(dir.path, victim);
    const auto before = dir.names();

    ASSERT_TRUE(write_replacing(dir.path / "out.json", "{\"a\":1}", {.mode = 0600, .durable = true}));
    EXPECT_FALSE(fs::is_symlink(dir.path / "out.json"));
    EXPECT_EQ(slurp(dir.path / "out.json"), "{\"a\":1}");
    EXPECT_EQ(fs::status(dir.path / "out.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(slurp(victim), "precious");
    auto expected = before;
    if (std::find(expected.begin(), expected.end(), "out.json") == expected.end()) expected.push_back("out.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.names(), expected);
  }
}

TEST(FileWriter, StagedFilesAreInvisibleUntilCommittedAndGoneWhenDropped) {
  using ostrel::support::file::StagedFile;
  ScratchDir dir("ostrel_staged");
  std::ofstream(dir.path / "a.png") << "old";
  {
    auto staged = StagedFile::write(dir.path / "a.png", "new");
    ASSERT_TRUE(staged);
    EXPECT_EQ(slurp(dir.path / "a.png"), "old");
    EXPECT_EQ(slurp(staged->staged_path()), "new");
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"a.png"});
  EXPECT_EQ(slurp(dir.path / "a.png"), "old");

  auto staged = StagedFile::write(dir.path / "a.png", "new");
  ASSERT_TRUE(staged);
  ASSERT_TRUE(staged->commit());
  EXPECT_EQ(slurp(dir.path / "a.png"), "new");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"a.png"});
}

// Kinds of file system, as the calls they refuse: with links and rename flags, without links
// (kernel vfat, exfat), with neither (exFAT and FAT through FUSE).
struct FolderKind {
  const char* what;
  std::vector<ostrel::fakes::fs_calls::Rule> refused;
};
const FolderKind folder_kinds[] = {
    {"links and rename flags", {}},
    {"no links", {{"link", EPERM, ""}}},
    {"neither links nor rename flags", {{"link", EPERM, ""}, {"renameat2", EINVAL, ""}}},
};

// A folder's way of taking names is found by trying, and a free name is taken only when nothing,
// not even a link, stands there, on every kind of folder.
TEST(FileWriter, AFreeNameIsTakenWithoutReplacingAnything) {
  using ostrel::support::file::NameWay;
  const NameWay ways[] = {NameWay::link, NameWay::rename, NameWay::copy};
  for (std::size_t k = 0; k < std::size(folder_kinds); ++k) {
    const FolderKind& kind = folder_kinds[k];
    SCOPED_TRACE(kind.what);
    ostrel::fakes::fs_calls::Scope scope;
    for (const auto& rule : kind.refused) ostrel::fakes::fs_calls::refuse(rule);
    ScratchDir dir("ostrel_free");
    fs::create_directory(dir.path / ".mine");
    const auto way = ostrel::support::file::find_name_way(dir.path / ".mine");
    ASSERT_TRUE(way) << way.error();
    EXPECT_EQ(*way, ways[k]);
    std::ofstream(dir.path / "taken.csv") << "mine";
    fs::create_symlink(dir.path / "nowhere", dir.path / "link.csv");
    const fs::path from = dir.path / ".mine" / "0";
    std::ofstream(from) << "theirs";
    const int fd = ::open(from.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    for (const char* name : {"taken.csv", "link.csv"}) {
      const auto taken = ostrel::support::file::take_free_name(from, fd, dir.path / name, *way);
      EXPECT_FALSE(taken.taken) << name;
      EXPECT_EQ(taken.error, 0) << name;
      EXPECT_EQ(taken.copy_fd, -1) << name;
    }
    EXPECT_EQ(slurp(dir.path / "taken.csv"), "mine");
    EXPECT_FALSE(fs::exists(dir.path / "nowhere"));
    const auto taken = ostrel::support::file::take_free_name(from, fd, dir.path / "taken (1).csv", *way);
    ::close(fd);
    EXPECT_TRUE(taken.taken);
    EXPECT_EQ(taken.copy_fd >= 0, *way == NameWay::copy);
    if (taken.copy_fd >= 0) ::close(taken.copy_fd);
    EXPECT_EQ(slurp(dir.path / "taken (1).csv"), "theirs");
    // Linked and copied, the file keeps its first name too; renamed, it has only the new one.
    EXPECT_EQ(fs::exists(from), *way != NameWay::rename);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{".mine", "link.csv", "taken (1).csv", "taken.csv"}));
  }
}

// A name is taken back only while it is the caller's own file: what stands there is taken aside
// first, then judged; another program's file, or a link, goes back where it was, or beside it
// when another has taken the name in the meantime.
TEST(FileWriter, ANameIsTakenBackOnlyWhileItIsTheHeldFile) {
  using ostrel::support::file::take_back_name;
  using What = ostrel::support::file::TakenBack::What;
  struct Case {
    const char* what;
    std::function<void(const fs::path& name, const fs::path& own)> before;  // what stands at the name
    bool another_at_the_instant;
    std::vector<std::string> left;
    What outcome;
    std::optional<std::string> moved_to;
  };
  const Case cases[] = {
      {"its own file", [](const fs::path& name, const fs::path& own) { fs::rename(own, name); }, false, {}, What::own, {}},
      {"another's file", [](const fs::path& name, const fs::path&) { std::ofstream(name) << "theirs"; }, false,
       {"a.png"}, What::back, {}},
      {"a link", [](const fs::path& name, const fs::path&) { fs::create_symlink("nowhere", name); }, false,
       {"a.png"}, What::back, {}},
      {"nothing", [](const fs::path&, const fs::path&) {}, false, {}, What::nothing, {}},
      {"its own, and another's put there once it is taken aside",
       [](const fs::path& name, const fs::path& own) { fs::rename(own, name); }, true, {"a.png"}, What::own, {}},
      {"another's, and another one put there once it is taken aside",
       [](const fs::path& name, const fs::path&) { std::ofstream(name) << "theirs"; }, true,
       {"a (1).png", "a.png"}, What::moved, "a (1).png"},
  };
  for (const FolderKind& kind : folder_kinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.what) + ": " + c.what);
      ostrel::fakes::fs_calls::Scope scope;
      for (const auto& rule : kind.refused) ostrel::fakes::fs_calls::refuse(rule);
      ScratchDir dir("ostrel_take_back");
      const fs::path holding = dir.path / ".holding";
      fs::create_directory(holding);
      const fs::path own = holding / "0";
      std::ofstream(own) << "mine";
      const int fd = ::open(own.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      struct stat held{};
      ASSERT_EQ(::fstat(fd, &held), 0);
      const fs::path name = dir.path / "a.png";
      c.before(name, own);
      ostrel::support::file::TakeBackSteps steps;
      steps.alternative = [&](int n) { return dir.path / ("a (" + std::to_string(n) + ").png"); };
      steps.step = [&](std::string_view step) {
        if (step == "taking back" && c.another_at_the_instant) std::ofstream(name) << "theirs too";
      };
      const auto back = take_back_name(
          name, ostrel::support::file::fresh_aside(holding),
          [&](const fs::path& at) {
            struct stat st{};
            return ::lstat(at.c_str(), &st) == 0 && st.st_ino == held.st_ino && st.st_dev == held.st_dev;
          },
          steps);
      ::close(fd);
      std::vector<std::string> left = dir.names();
      left.erase(std::remove(left.begin(), left.end(), ".holding"), left.end());
      EXPECT_EQ(left, c.left);
      EXPECT_EQ(back.what, c.outcome);
      if (c.moved_to) {
        EXPECT_EQ(back.where.filename(), *c.moved_to);
        EXPECT_EQ(slurp(dir.path / *c.moved_to), "theirs");
      }
      if (std::string(c.what) == "a link") {
        EXPECT_TRUE(fs::is_symlink(name));
      }
      // Only the held file is gone from the holding folder; nothing of another's is left there.
      for (const auto& e : fs::directory_iterator(holding)) EXPECT_EQ(e.path().filename(), "0");
    }
  }
}

// A put-back cut short by a kill is finished from where it stopped: a link made but its aside
// name not yet removed, or, where the folder copies, a copy cut short or whole, which is completed.
// Anything else at the name is another program's, and left alone.
TEST(FileWriter, APutBackCutShortIsFinished) {
  const std::string whole(3 << 20, 'w');
  struct Case {
    const char* what;
    std::function<void(const fs::path& aside, const fs::path& to)> at_the_kill;
    bool copied;
    bool finished;
  };
  const Case cases[] = {
      {"linked back", [](const fs::path& aside, const fs::path& to) { fs::create_hard_link(aside, to); }, false, true},
      {"copied back in part",
       [&](const fs::path&, const fs::path& to) { std::ofstream(to, std::ios::binary) << whole.substr(0, 1 << 20); },
       true, true},
      {"copied back whole", [&](const fs::path&, const fs::path& to) { std::ofstream(to, std::ios::binary) << whole; },
       true, true},
      {"made, nothing copied yet", [](const fs::path&, const fs::path& to) { std::ofstream(to).flush(); }, true, true},
      {"nothing there yet", [](const fs::path&, const fs::path&) {}, true, false},
      {"another program's file there",
       [](const fs::path&, const fs::path& to) { std::ofstream(to) << "another's"; }, true, false},
      {"a part of it there, where the folder does not copy",
       [&](const fs::path&, const fs::path& to) { std::ofstream(to, std::ios::binary) << whole.substr(0, 10); }, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("ostrel_finish_put_back");
    fs::create_directory(dir.path / ".holding");
    const fs::path aside = dir.path / ".holding" / ".taken-1";
    const fs::path to = dir.path / "a.png";
    std::ofstream(aside, std::ios::binary) << whole;
    c.at_the_kill(aside, to);
    const std::string there = fs::exists(to) ? slurp(to) : "";
    EXPECT_EQ(ostrel::support::file::finish_put_back(aside, to, c.copied), c.finished);
    if (c.finished) {
      EXPECT_EQ(slurp(to), whole);
      EXPECT_FALSE(fs::exists(aside));
    } else {
      EXPECT_EQ(slurp(aside), whole);
      EXPECT_EQ(fs::exists(to) ? slurp(to) : "", there);
    }
  }
}

TEST(FileWriter, AFolderThatCannotBeWrittenIsAnErrorNamingTheFile) {
  using ostrel::support::file::write_replacing;
  ScratchDir dir("ostrel_unwritable");
  std::ofstream(dir.path / "plain") << "x";
  // A file where the folder should be: refused even for root.
  const auto written = write_replacing(dir.path / "plain" / "out.txt", "data");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Failed to write " + (dir.path / "plain" / "out.txt").string() + ": Not a directory");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"plain"});
}

// Files committed together all go under their names or none does: a name that cannot take its
// file is found before anything moves, and a move that fails midway puts back what the names
// held before.
TEST(FileWriter, FilesCommittedTogetherAllLandOrNone) {
  using ostrel::support::file::StagedFile;
  struct Case {
    const char* what;
    std::function<void(const fs::path& dir, std::vector<StagedFile>& staged)> spoil;  // null: all land
    const char* failing;
    const char* cause;
  };
  const std::vector<Case> cases = {
      {"every name free, old or a link", nullptr, nullptr, nullptr},
      {"a folder at the last name",
       [](const fs::path& dir, std::vector<StagedFile>&) {
         fs::create_directories(dir / "c.png" / "inside");
       },
       "c.png", "Is a directory"},
      {"the last move fails after the others were made",
       [](const fs::path&, std::vector<StagedFile>& staged) { fs::remove(staged[2].staged_path()); },
       "c.png", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("ostrel_together");
    ScratchDir elsewhere("ostrel_together_victim");
    const fs::path victim = elsewhere.path / "victim";
    std::ofstream(victim) << "precious";
    std::ofstream(dir.path / "a.png") << "old a";  // an old file, b.png free
    fs::create_symlink(victim, dir.path / "d.png");
    std::vector<StagedFile> staged;
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) {
      auto file = StagedFile::write(dir.path / name, std::string("new ") + name);
      ASSERT_TRUE(file);
      staged.push_back(std::move(*file));
    }
    if (c.spoil) c.spoil(dir.path, staged);
    std::vector<std::string> before;
    for (const auto& name : dir.names()) {
      if (!name.starts_with(".")) before.push_back(name);
    }

    const auto placed = ostrel::support::file::commit_together(staged);
    staged.clear();
    EXPECT_EQ(slurp(victim), "precious");
    if (c.failing == nullptr) {
      ASSERT_TRUE(placed) << placed.error();
      for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) {
        EXPECT_EQ(fs::symlink_status(dir.path / name).type(), fs::file_type::regular) << name;
        EXPECT_EQ(slurp(dir.path / name), std::string("new ") + name);
      }
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.png", "b.png", "c.png", "d.png"}));
      continue;
    }
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), "Failed to write " + (dir.path / c.failing).string() + ": " + c.cause);
    EXPECT_EQ(dir.names(), before) << "nothing new and nothing kept aside is left";
    EXPECT_EQ(slurp(dir.path / "a.png"), "old a");
    EXPECT_EQ(fs::read_symlink(dir.path / "d.png"), victim);
  }
}
