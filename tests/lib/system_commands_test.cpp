// Log files, backup, Chrome, fonts and the command-line install status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "fakes/scoped_env.hpp"
#include "lib/command_driver.hpp"
#include "lib/fonts.hpp"
#include "logging.hpp"
#include "platform/executables.hpp"
#include "platform/fonts.hpp"

namespace ostrel::lib {
namespace {

using testing::CommandDriver;
using testing::Value;
namespace fs = std::filesystem;

// Creates the parent folders, writes the text as raw bytes and moves the modification time
// age_seconds into the past; the log commands go by this time when they pick the newest file.
void write_file(const fs::path& p, const std::string& text, int age_seconds) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
}

TEST(LogCommands, NoLogsFolder) {
  CommandDriver d;
  // With no logs folder every command succeeds with nothing: zero size, empty text, empty export
  // and zero bytes cleared.
  EXPECT_EQ(d.ok("cmd_get_logs_size"), 0);
  EXPECT_EQ(d.ok("cmd_get_logs"), "");
  EXPECT_EQ(d.ok("cmd_export_logs"), "");
  EXPECT_EQ(d.ok("cmd_clear_logs"), 0);
}

TEST(LogCommands, NewestFirstUpToTheCap) {
  CommandDriver d;
  const fs::path logs = d.app_dir() / "logs";
  write_file(logs / "ostrel.log.2026-12-01", std::string(600000, 'o'), 100);
  write_file(logs / "ostrel.log.2026-12-02", std::string(700000, 'n'), 10);
  write_file(logs / "notes.txt", "not a log", 5);
  // 600000 + 700000 + 9 bytes of notes.txt = 1300009, so the size counts every file in the folder,
  // not only the dated ones.
  EXPECT_EQ(d.ok("cmd_get_logs_size"), 1300009);

  const std::string view = d.ok("cmd_get_logs");
  // The view is capped at 1048576 bytes: the newest file's 700000 bytes come whole, then the last
  // 348576 bytes of the older file fill the rest, and notes.txt does not appear.
  ASSERT_EQ(view.size(), 1048576u);
  EXPECT_EQ(view, std::string(700000, 'n') + std::string(348576, 'o'));
  logging::Capture capture;
  const std::string exported = d.ok("cmd_export_logs");
  // Export has no cap: both dated files whole, newest first.
  EXPECT_EQ(exported, std::string(700000, 'n') + std::string(600000, 'o'));
  EXPECT_TRUE(capture.contains(logging::Level::Info, "Exporting logs"));

  // Clearing answers the bytes it removed, the same 1300009, and leaves the folder empty,
  // notes.txt included.
  EXPECT_EQ(d.ok("cmd_clear_logs"), 1300009);
  EXPECT_TRUE(capture.contains(logging::Level::Info, "Clearing all log files"));
  EXPECT_TRUE(fs::is_empty(logs));
}

TEST(LogCommands, ANewestFileLargerThanTheCapGivesItsLastBytesOnCharacterBoundaries) {
  CommandDriver d;
  // 2-byte characters: the cut lands inside one and moves to the next boundary.
  std::string big = "start";
  while (big.size() < 1048576 + 1001) big += "\xc3\xa9";
  write_file(d.app_dir() / "logs" / "ostrel.log.2026-12-03", big, 1);
  write_file(d.app_dir() / "logs" / "ostrel.log.2026-12-02", "older", 50);
  const std::string view = d.ok("cmd_get_logs");
  // The view is the tail of the newest file, no longer than the cap and at most one byte shorter,
  // and the older file is never reached.
  EXPECT_LE(view.size(), 1048576u);
  EXPECT_GE(view.size(), 1048575u);
  EXPECT_TRUE(big.ends_with(view));
  EXPECT_EQ(view.find("older"), std::string::npos);
}

TEST(LogCommands, ClearingNeverDeletesThroughALinkedFolder) {
  CommandDriver d;
  db::testing::TempDir outside;
  write_file(outside.path() / "precious.log", "keep me", 1);
  fs::create_directories(d.app_dir());
  fs::create_symlink(outside.path(), d.app_dir() / "logs");
  // A logs folder that is itself a symbolic link is refused before anything is listed, so the
  // linked folder's files stay.
  EXPECT_EQ(d.error("cmd_clear_logs"), "Failed to read logs directory: the logs folder is a symbolic link");
  EXPECT_TRUE(fs::exists(outside.path() / "precious.log"));

  // A linked file inside the folder loses its link, never its target.
  fs::remove(d.app_dir() / "logs");
  write_file(d.app_dir() / "logs" / "ostrel.log.2026-12-01", "x", 1);
  fs::create_symlink(outside.path() / "precious.log", d.app_dir() / "logs" / "link.log");
  // link.log is deleted as a link, so its target still exists afterwards.
  EXPECT_TRUE(d.ok("cmd_clear_logs").is_number());
  EXPECT_TRUE(fs::exists(outside.path() / "precious.log"));
}

TEST(LogCommands, AnUnknownDataFolder) {
  CommandDriver d;
  // When the data folder cannot be found, each of the four log commands answers "unknown path"
  // rather than the resolver's own message.
  d.context().app_data_dir = []() -> Result<fs::path> { return fail("no home"); };
  for (const char* c : {"cmd_get_logs_size", "cmd_get_logs", "cmd_export_logs", "cmd_clear_logs"}) {
    EXPECT_EQ(d.error(c), "unknown path") << c;
  }
}

TEST(BackupCommands, ExportAndImportTwice) {
  CommandDriver source;
  // The source holds one scan, one keyword result and one favorite, which the first import counts
  // one of each.
  auto scan = source.db().create_scan("idea", {"en"}, std::nullopt).value();
  KeywordResult r;
  r.language = "en";
  r.english_keyword = r.translated_keyword = "notes";
  r.store = "App Store";
  ASSERT_TRUE(source.db().save_keyword_result(scan, r));
  source.ok("cmd_add_favorite", R"({"fav": {"id": 0, "keyword": "k", "language": "en", "notes": "", "created_at": ""}})");
  const auto doc = source.ok("cmd_export_all_data");
  ASSERT_TRUE(doc.is_string());
  EXPECT_EQ(support::json::parse(doc.get<std::string>()).value()["version"], 1);

  CommandDriver target;
  // The exported text goes back in as a string under jsonData, so the import parses it as a second
  // JSON document.
  const std::string args = support::json::write_compact(Value{{"jsonData", doc}});
  EXPECT_EQ(target.ok("cmd_import_data", args), "Imported 1 scans, 1 keyword results, 1 favorites");
  // Importing the same document again adds nothing, so records already present are not counted a
  // second time.
  EXPECT_EQ(target.ok("cmd_import_data", args), "Imported 0 scans, 0 keyword results, 0 favorites");
  // A cut-off document fails with the "Invalid JSON: " prefix.
  EXPECT_TRUE(target.error("cmd_import_data", R"({"jsonData": "{"})").starts_with("Invalid JSON: "));
}

TEST(SystemCommands, DetectChromeAnswersAPathOrNull) {
  CommandDriver d;
  auto v = d.ok("cmd_detect_chrome");
  // Chrome may or may not be installed, so either null or an absolute path passes.
  EXPECT_TRUE(v.is_null() || (v.is_string() && fs::path(v.get<std::string>()).is_absolute())) << v;
}

TEST(SystemCommands, InstalledWhenTheToolIsOnTheSearchPath) {
  db::testing::TempDir bin;
  CommandDriver d;
  {
    // PATH holds only the empty folder, so neither the status command nor find_on_path finds the
    // tool.
    fakes::ScopedEnv env{{"PATH", bin.path().string()}};
    EXPECT_EQ(d.ok("cmd_get_cli_install_status")["installed"], false);
    EXPECT_EQ(platform::find_on_path("ostrel"), std::nullopt);
  }
  // The file Ostrel is written without execute permission, and a folder named ostrel sits beside
  // it; neither makes the status true yet.
  write_file(bin.path() / "Ostrel", "#!/bin/sh\n", 1);
  fs::create_directories(bin.path() / "ostrel");  // a folder is not a command
  {
    // The missing folder first in PATH is passed over without ending the search.
    fakes::ScopedEnv env{{"PATH", "/nonexistent:" + bin.path().string()}};
    EXPECT_EQ(d.ok("cmd_get_cli_install_status")["installed"], false);  // not executable yet
    fs::permissions(bin.path() / "Ostrel", fs::perms::owner_exec, fs::perm_options::add);
    // Only once the owner may execute Ostrel does the status turn true, and find_on_path then
    // gives its full path.
    EXPECT_EQ(d.ok("cmd_get_cli_install_status")["installed"], true);
    EXPECT_EQ(platform::find_on_path("Ostrel"), bin.path() / "Ostrel");
  }
  // A name holding a slash is not searched on PATH and answers nullopt.
  EXPECT_EQ(platform::find_on_path("a/b"), std::nullopt);
}

// ---- fonts

class FakeFonts final : public platform::FontCatalog {
 public:
  // Catalog that answers the families it was built with, returned by value on each call, so the
  // font command can be tested without the system's fonts.
  explicit FakeFonts(std::vector<platform::FamilyNames> f) : families_(std::move(f)) {}
  std::vector<platform::FamilyNames> families() override { return families_; }

 private:
  std::vector<platform::FamilyNames> families_;
};

// Wraps one name as a family known only by its English name.
platform::FamilyNames named(std::string name) { return {{"en", std::move(name)}}; }

// Lower-case forms compare by code point, so "émoji" follows "zapf".
TEST(Fonts, SortedByLowerCaseWithoutHiddenNamesOrRepeats) {
  // Names that start with '.' or '#' are left out, the empty name sorts first, and Arial, arial
  // and Arial keep their input order since they are equal in lower case.
  FakeFonts fonts({named("Arial"), named("zapf"), named(".SF NS"), named("#hidden"), named("arial"), named("Arial"),
                   named("Émoji"), named(""), named("Bitstream")});
  CommandDriver d;
  d.context().fonts = &fonts;
  // LANG=C with both LC variables unset gives no user locale, so each family shows its English
  // name.
  fakes::ScopedEnv env{{"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}, {"LANG", "C"}};
  EXPECT_EQ(d.call("cmd_list_system_fonts")->json, R"(["","Arial","arial","Arial","Bitstream","zapf","Émoji"])");
}

TEST(Fonts, TheNameOfTheUsersLocaleThenEnglishThenTheFirst) {
  const platform::FamilyNames family = {{"ja", "ゴシック"}, {"en", "Gothic"}, {"de-at", "Gotisch AT"}};
  struct Case {
    std::optional<std::string> locale;
    const char* want;
  };
  // "de-de" has no exact entry and falls back to the German "de-at" by language; "fr-fr" has no
  // French entry and gets English, as does no locale at all.
  for (const auto& c : {Case{"ja-jp", "ゴシック"}, Case{"de-at", "Gotisch AT"}, Case{"de-de", "Gotisch AT"},
                        Case{"fr-fr", "Gothic"}, Case{std::nullopt, "Gothic"}}) {
    EXPECT_EQ(platform::pick_family_name(family, c.locale), c.want) << c.locale.value_or("none");
  }
  // With neither the locale's language nor English present, the first name is taken.
  EXPECT_EQ(platform::pick_family_name({{"ja", "A"}, {"ko", "B"}}, "fr"), "A");
  // Without a locale the first English entry wins, here "en-us" ahead of a later plain "en".
  EXPECT_EQ(platform::pick_family_name({{"fr", "Z"}, {"en-us", "U"}, {"en", "E"}}, std::nullopt), "U");
  // An empty family answers an empty string.
  EXPECT_EQ(platform::pick_family_name({}, "en"), "");
}

TEST(Fonts, LocaleFromTheEnvironment) {
  struct Case {
    std::optional<std::string> all, messages, lang;
    std::optional<std::string> want;
  };
  // LC_ALL comes before LC_MESSAGES and LANG, an empty value is skipped, the encoding and
  // @modifier are dropped, the underscore becomes a hyphen and letters go to lower case; "C" or
  // "POSIX" in the first non-empty variable means no locale, even when later variables are set.
  for (const auto& c : {Case{"de_AT.UTF-8@euro", "fr_FR", "en_US", "de-at"}, Case{"", "fr_FR.UTF-8", "en_US", "fr-fr"},
                        Case{std::nullopt, std::nullopt, "pt_BR", "pt-br"}, Case{"C", "fr_FR", "en", std::nullopt},
                        Case{std::nullopt, std::nullopt, "POSIX", std::nullopt},
                        Case{std::nullopt, std::nullopt, std::nullopt, std::nullopt}}) {
    fakes::ScopedEnv env{{"LC_ALL", c.all}, {"LC_MESSAGES", c.messages}, {"LANG", c.lang}};
    EXPECT_EQ(platform::user_locale(), c.want) << c.all.value_or("-") << " " << c.lang.value_or("-");
  }
}

TEST(Fonts, FontconfigWithAnEmptyConfigurationListsNothing) {
  db::testing::TempDir dir;
  std::ofstream(dir.path() / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>"
                                            << (dir.path() / "cache").string() << "</cachedir></fontconfig>\n";
  // The configuration names only a cache folder inside the temporary folder, so fontconfig finds
  // no font directories and lists no families; the command built while the variable is set answers
  // an empty array too.
  fakes::ScopedEnv env{{"FONTCONFIG_FILE", (dir.path() / "fonts.conf").string()}};
  EXPECT_TRUE(platform::make_fontconfig_catalog()->families().empty());
  CommandDriver d;
  EXPECT_EQ(d.ok("cmd_list_system_fonts"), Value::array());
}

// ---- the page-text cut

TEST(TruncateText, CutsAtTheLastSpaceWithinTheLimit) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string want;
  };
  // "alpha bravo charl" at 12 keeps the first 12 bytes, cuts at the space at index 11 and adds
  // "..."; with no space the cut is hard ("abcde..."); text within the limit gets no dots; a space
  // only at index 0 leaves just "..."; "\xc3\xa9" x3 at 3 backs off to the boundary at 2.
  for (const auto& c : {Case{"alpha bravo charl", 12, "alpha bravo..."}, Case{"abcdefghijklmn", 5, "abcde..."},
                        Case{"exactly", 7, "exactly"}, Case{" abcdefgh", 5, "..."}, Case{"", 0, ""},
                        // No space: the cut stays on a character boundary.
                        Case{"\xc3\xa9\xc3\xa9\xc3\xa9", 3, "\xc3\xa9..."}}) {
    EXPECT_EQ(truncate_text(c.text, c.limit), c.want) << c.text;
  }
}

}  // namespace
}  // namespace ostrel::lib
