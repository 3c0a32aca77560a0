// Saving the page's downloads: the page's name or the first free numbered one, exact bytes,
// nothing overwritten or followed, and nothing left behind when the save fails.
#include "lib/downloads.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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
