#include "support/file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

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
