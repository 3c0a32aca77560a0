#include "support/file.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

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
