#include "support/file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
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
