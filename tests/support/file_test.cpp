#include "support/file.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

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
