// get-listing --export-screenshots end to end with the built program and the installed Chromium.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "cli/cli_test_util.hpp"

namespace ostrel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The process's Secret Service is started first, so that a Chromium launched by the program finds
// it on the session bus; the login check is off for every test.
class ExportScreenshots : public ProgramTest {
 protected:
  void SetUp() override {
    keyring();  // before Chromium can ask the session bus for a Secret Service
    ProgramTest::SetUp();
    disable_auth();
  }
  // Stores an app_store/en listing with the given slides JSON and assets and returns only its id;
  // the other fields stay at their defaults.
  std::uint64_t listing(std::string slides, std::string assets = "{}") {
    StoreListing l;
    l.store = "app_store";
    l.language = "en";
    l.app_name = "Notes";
    l.screenshots_json = std::move(slides);
    l.image_assets = std::move(assets);
    l.target_keywords = "[]";
    return database().create_listing(l).value().id;
  }
  // Two levels below root_ and never created by the fixture, so a test can check whether the
  // program made it.
  std::string out_dir() const { return (root_ / "out" / "shots").string(); }
};

// Returns width and height from a PNG's header, or nullopt when the file is shorter than 24 bytes,
// lacks the 8-byte PNG signature, or its first chunk type at bytes 12..15 is not IHDR. IHDR's data
// starts at byte 16, with width at 16..19 and height at 20..23, both big-endian.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 24 || b.substr(0, 8) != std::string("\x89PNG\r\n\x1a\n", 8) || b.substr(12, 4) != "IHDR") {
    return std::nullopt;
  }
  // Folds four bytes, most significant first: bytes 00 00 05 04 give 0x504, which is 1284.
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
  };
  return std::pair{be32(16), be32(20)};
}

// One 1x1 slide with --size all yields eight images, each of a store's size rather than the
// slide's own 1x1.
TEST_F(ExportScreenshots, EveryStoreSizeOfOneSlide) {
  const auto id = listing(R"([{"width":1,"height":1,"elements":[]}])");
  RunOptions options;
  options.timeout = kHangBudget;
  // Chromium is started for real here, so the run gets the long kHangBudget instead of the default
  // timeout.
  RunResult r = run({"get-listing", "--id", std::to_string(id), "--export-screenshots", out_dir(), "--size", "all"},
                    options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Rendering 1 screenshot(s) at 8 size(s)...\n"));
  EXPECT_THAT(r.err, HasSubstr("Exported 8 image(s) to " + out_dir() + "\n"));
  const auto doc = nlohmann::json::parse(r.out);
  // Exporting does not bring image_assets into the document; only --include-assets does.
  EXPECT_FALSE(doc.contains("image_assets"));
  // exported_screenshots is compared index by index, so this list also fixes the order of the
  // sizes.
  const std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> expected{
      {"iphone55", 1242, 2208}, {"iphone61", 1170, 2532}, {"iphone63", 1206, 2622}, {"iphone65", 1284, 2778},
      {"iphone69", 1320, 2868}, {"ipad129", 2048, 2732},  {"ipad13", 2064, 2752},   {"android", 2160, 3840}};
  ASSERT_EQ(doc["exported_screenshots"].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [key, w, h] = expected[i];
    // With --size all each name is slide-<n>-<key>-<w>x<h>.png, for example
    // slide-1-iphone55-1242x2208.png.
    const std::string path = out_dir() + "/slide-1-" + key + "-" + std::to_string(w) + "x" + std::to_string(h) + ".png";
    EXPECT_EQ(doc["exported_screenshots"][i], path);
    EXPECT_EQ(png_size(path), (std::pair{w, h})) << path;
  }
  // Exactly eight entries remain, so no temporary file is left beside the images.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out_dir()), std::filesystem::directory_iterator()), 8);
}

// A name in the folder that is a link is replaced by the image; what it pointed to is untouched.
TEST_F(ExportScreenshots, ReplacesALinkAtTheNameInsteadOfWritingThroughIt) {
  const auto id = listing(R"([{"width":1,"height":1,"elements":[]}])");
  std::filesystem::create_directories(out_dir());
  // The link target lies outside the export folder; the link itself sits at the name the first
  // image will take.
  const std::filesystem::path victim = root_ / "victim.txt";
  std::ofstream(victim) << "keep";
  const std::filesystem::path name = std::filesystem::path(out_dir()) / "slide-1.png";
  std::filesystem::create_symlink(victim, name);
  RunOptions options;
  options.timeout = kHangBudget;
  // Without --size one image per slide is written, named slide-<n>.png, at 1284x2778, the iphone65
  // size.
  RunResult r = run({"get-listing", "--id", std::to_string(id), "--export-screenshots", out_dir()}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  // The name now holds a regular file, not the link.
  EXPECT_FALSE(std::filesystem::is_symlink(name));
  EXPECT_EQ(png_size(name.string()), (std::pair<std::uint32_t, std::uint32_t>{1284, 2778}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out_dir()), std::filesystem::directory_iterator()), 1)
      << "no temporary file is left";
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  // Directory iteration order is unspecified, so the names are sorted to compare as a fixed
  // vector; the iterator throws if dir is missing.
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Returns the whole file as bytes, or an empty string when the file cannot be opened.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// An export is all or nothing: one image that cannot go under its name leaves no new image in
// the folder, and what the folder held before stays as it was.
TEST_F(ExportScreenshots, AnImageThatCannotBeWrittenLeavesNoPartOfTheSet) {
  // Three slides, so slide-1, slide-2 and slide-3 would be written; only slide-2's name is
  // blocked.
  const auto id = listing(R"([{"width":1,"height":1,"elements":[]},{"width":1,"height":1,"elements":[]},)"
                          R"({"width":1,"height":1,"elements":[]}])");
  const std::filesystem::path out = out_dir();
  // A non-empty directory at slide-2.png cannot be replaced by a file.
  std::filesystem::create_directories(out / "slide-2.png" / "in the way");  // not even root can replace it
  // The earlier slide-1.png must still hold these bytes after the failed run.
  std::ofstream(out / "slide-1.png") << "last export";
  RunOptions options;
  options.timeout = kHangBudget;
  RunResult r = run({"get-listing", "--id", std::to_string(id), "--export-screenshots", out.string()}, options);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  // The error names the blocked path and the system's reason.
  EXPECT_EQ(r.last_err_line(), "Error: Failed to write " + (out / "slide-2.png").string() + ": Is a directory");
  // No slide-3.png appears and no temporary file remains; only the two names that were there
  // before.
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"slide-1.png", "slide-2.png"}));
  EXPECT_TRUE(slurp(out / "slide-1.png") == "last export") << "the old image was replaced";
  EXPECT_EQ(names_in(out / "slide-2.png"), std::vector<std::string>{"in the way"});
}

// A folder that cannot take a file is found before any Chrome is started to draw.
TEST_F(ExportScreenshots, AFolderThatCannotBeWrittenFailsBeforeDrawing) {
  // Not writable even by root.
  const std::filesystem::path folder = "/sys/kernel";
  // On a system without this folder the test is skipped.
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no " << folder;
  const std::filesystem::path started = root_ / "chrome-started";
  const std::filesystem::path chrome = root_ / "chrome";
  std::ofstream(chrome) << "#!/bin/sh\necho started >> '" << started.string() << "'\nexit 1\n";
  std::filesystem::permissions(chrome, std::filesystem::perms::owner_all);
  // chromePath in the settings makes the program start this script as its browser.
  write_settings(R"({"cliAuthEnabled": false, "chromePath": ")" + chrome.string() + R"("})");
  const auto id = listing(R"([{"width":1,"height":1,"elements":[]}])");
  expect_error({"get-listing", "--id", std::to_string(id), "--export-screenshots", folder.string()},
               "Failed to write " + (folder / "slide-1.png").string() + ": Permission denied");
  // Each start appends eight bytes ("started" and a line break), so the size divided by 8 counts
  // the starts.
  EXPECT_FALSE(std::filesystem::exists(started)) << "Chrome was started " << slurp(started).size() / 8 << " time(s)";
}

// A run killed while Chrome draws cannot remove Chrome's private folder; the next Chrome start
// does, once the run is gone.
TEST_F(ExportScreenshots, AFolderLeftByAKilledExportIsRemovedAtTheNextStart) {
  // A private TMPDIR, so that the renderer's temporary folders can be listed and counted.
  const std::filesystem::path tmp = root_ / "tmp";
  std::filesystem::create_directories(tmp);
  // Rewrites the browser script with the given body and points the settings at it.
  auto use_chrome = [&](const std::string& body) {
    const std::filesystem::path chrome = root_ / "chrome";
    std::filesystem::remove(chrome);
    std::ofstream(chrome) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(chrome, std::filesystem::perms::owner_all);
    write_settings(R"({"cliAuthEnabled": false, "chromePath": ")" + chrome.string() + R"("})");
  };
  // The browser kills the program that started it, then ends with its DevTools pipe.
  use_chrome("mkdir -p \"$TMPDIR/profile/Default\"; kill -9 $PPID; cat <&3 >/dev/null\n");
  const auto id = listing(R"([{"width":1,"height":1,"elements":[]}])");
  RunOptions options;
  // TMPDIR is the only variable changed here; the default timeout is kept because no real browser
  // runs.
  options.env["TMPDIR"] = tmp.string();
  RunResult r = run({"get-listing", "--id", std::to_string(id), "--export-screenshots", out_dir()}, options);
  // The script killed the program with SIGKILL, so the run ends with a non-zero status.
  ASSERT_NE(r.status, 0) << r.err;
  // Exactly one ostrel-renderer- folder is left, holding the profile folder the script made under
  // its own $TMPDIR, so the browser ran with TMPDIR inside that folder.
  const auto left = names_in(tmp);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with("ostrel-renderer-")) << left[0];
  ASSERT_TRUE(std::filesystem::is_directory(tmp / left[0] / "profile" / "Default"));

  // The second browser exits at once, so the launch fails; even so, by the end tmp is empty, the
  // killed run's folder included.
  use_chrome("exit 1\n");
  r = run({"get-listing", "--id", std::to_string(id), "--export-screenshots", out_dir()}, options);
  EXPECT_THAT(r.last_err_line(), StartsWith("Error: Failed to launch Chrome: "));
  EXPECT_EQ(names_in(tmp), std::vector<std::string>{});
}

// However long TMPDIR is, Chrome gets folders short enough for its sockets, and none is left.
TEST_F(ExportScreenshots, ExportsWithALongTmpdir) {
  const auto id = listing(R"([{"width":1,"height":1,"elements":[]}])");
  // Pads with 't' so the path is 60 characters: root_, a separator, then the rest. A root_ of 20
  // characters gives 39 't's.
  const std::filesystem::path tmp = root_ / std::string(60 - root_.string().size() - 1, 't');
  ASSERT_EQ(tmp.string().size(), 60u);
  std::filesystem::create_directories(tmp);
  RunOptions options;
  options.timeout = kHangBudget;
  options.env["TMPDIR"] = tmp.string();
  RunResult r = run({"get-listing", "--id", std::to_string(id), "--export-screenshots", out_dir()}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(png_size(out_dir() + "/slide-1.png"), (std::pair<std::uint32_t, std::uint32_t>{1284, 2778}));
  // After a successful export no renderer folder remains under the long TMPDIR.
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// Notices and errors escape what could steer a terminal.
TEST_F(ExportScreenshots, OutsideTextIsEscapedOnTheTerminal) {
  // The folder name carries control bytes (an escape sequence and a bell).
  const std::string folder = (root_ / "out" / "a\x1b[2Jb\a").string();
  // " [ ] " parses as an empty array, so the export succeeds with zero images.
  RunResult r = run({"get-listing", "--id", std::to_string(listing(" [ ] ")), "--export-screenshots", folder});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Exported 0 image(s) to " + (root_ / "out").string() + "/a\\u{1b}[2Jb\\u{7}\n"));
  EXPECT_EQ(r.err.find_first_of("\x1b\a"), std::string::npos) << r.err;

  // An unknown size is echoed with the same escaping, followed by the list of accepted sizes.
  expect_error({"get-listing", "--id", std::to_string(listing("[]")), "--export-screenshots", folder, "--size",
                "a\x1b[2Jb\a"},
               "Unknown size \"a\\u{1b}[2Jb\\u{7}\". Accepted sizes: iphone55, iphone61, iphone63, iphone65, iphone69, "
               "ipad129, ipad13, android, all");
}

// Cases that end before a browser is needed; none creates the folder.
TEST_F(ExportScreenshots, NothingToRenderOrRefused) {
  // The exact text "[]" ends with "No screenshots to export." and no exported_screenshots key,
  // while " [ ] " below goes on to render zero slides and prints an empty array.
  const auto empty = listing("[]");
  RunResult r = run({"get-listing", "--id", std::to_string(empty), "--export-screenshots", out_dir()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("No screenshots to export.\n"));
  EXPECT_FALSE(nlohmann::json::parse(r.out).contains("exported_screenshots"));

  r = run({"get-listing", "--id", std::to_string(listing(" [ ] ")), "--export-screenshots", out_dir(),
           "--include-assets"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Rendering 0 screenshot(s) at 1 size(s)...\nExported 0 image(s) to " + out_dir()));
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["exported_screenshots"], nlohmann::json::array());
  EXPECT_EQ(doc["image_assets"], "{}");

  // Near-miss size names are rejected; only the exact keys and "all" are accepted.
  for (const char* size : {"iphone67", "ipad"}) {
    expect_error({"get-listing", "--id", std::to_string(empty), "--export-screenshots", out_dir(), "--size", size},
                 std::string("Unknown size \"") + size +
                     "\". Accepted sizes: iphone55, iphone61, iphone63, iphone65, iphone69, ipad129, ipad13, android, all");
  }
  // Slides that are not JSON fail after the Rendering notice has been printed.
  r = run({"get-listing", "--id", std::to_string(listing("not json")), "--export-screenshots", out_dir()});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Rendering 0 screenshot(s) at 1 size(s)...\n"));
  EXPECT_THAT(r.last_err_line(), StartsWith("Error: Invalid slides JSON: "));
  expect_error({"get-listing", "--id", "999", "--export-screenshots", out_dir()}, "Query returned no rows");
  // None of these runs created the export folder or its parent.
  EXPECT_FALSE(std::filesystem::exists(root_ / "out"));
}

}  // namespace
}  // namespace ostrel::testing
