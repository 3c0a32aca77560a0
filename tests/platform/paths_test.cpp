/*
 * Tests the platform folder lookups: app_data_dir picks a per-app data folder from APPDATA,
 * XDG_DATA_HOME and HOME, home_dir reads HOME or another source, download_dir_in parses user-dirs
 * text against a given home, and download_dir reads the config file afresh on each call. Each
 * environment case builds its variables with ScopedEnv from name and optional-value pairs before
 * calling the function under test. Expected paths and error prefixes are the contract the cases
 * pin down.
 */
#include "platform/paths.hpp"

#include <gtest/gtest.h>

#include "fakes/scoped_env.hpp"

namespace ostrel::platform {
namespace {

using fakes::ScopedEnv;
using Env = std::optional<std::string>;

// One row of the app-data table: the three variables (nullopt means the case leaves it unset), the
// folder expected, and the error prefix looked for when no folder is expected.
struct DataDirCase {
  const char* name;
  Env appdata, xdg, home;
  // A null here means app_data_dir must fail, and the row's error text is then checked.
  const char* expected;  // nullptr: no folder
  // Default prefix for rows such as "nothing" and "only_relative" that give no message of their
  // own.
  const char* error = "no application-data folder";
};

class DataDirTest : public ::testing::TestWithParam<DataDirCase> {};

// Across the rows, a set, absolute APPDATA wins and loses its trailing slash ("/roaming/" gives
// "/roaming/com.ostrel.app"). An empty APPDATA counts as unset, and a relative XDG_DATA_HOME is
// passed over for HOME/.local/share.
TEST_P(DataDirTest, PicksTheFirstAbsoluteFolder) {
  const auto& c = GetParam();
  // All three names are passed in every row, with nullopt for those a row leaves unset.
  ScopedEnv env{{"APPDATA", c.appdata}, {"XDG_DATA_HOME", c.xdg}, {"HOME", c.home}};
  auto dir = app_data_dir();
  if (c.expected == nullptr) {
    ASSERT_FALSE(dir);
    // rfind(prefix, 0) returns 0 only when the error begins with the prefix, so this is a prefix
    // match: "no application-data folder" accepts any longer message.
    EXPECT_EQ(dir.error().rfind(c.error, 0), 0u) << dir.error();
  } else {
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(dir->string(), c.expected);
  }
}

// The error rows show that a control character is printed escaped ("x\\ny") and an invalid byte as
// U+FFFD. The lambda names each instance after the row's name field.
INSTANTIATE_TEST_SUITE_P(
    Env, DataDirTest,
    ::testing::Values(
        DataDirCase{"appdata_wins", "/roaming", "/xdg", "/home/u", "/roaming/com.ostrel.app"},
        DataDirCase{"appdata_trailing_slash", "/roaming/", "/xdg", "/home/u", "/roaming/com.ostrel.app"},
        DataDirCase{"appdata_empty", "", "/xdg", "/home/u", "/xdg/com.ostrel.app"},
        // A set APPDATA that cannot be used never falls back to another store.
        DataDirCase{"appdata_relative", "sandbox", "/xdg", "/home/u", nullptr,
                    "APPDATA is not an absolute path: sandbox"},
        DataDirCase{"appdata_not_utf8", "/r\xff", "/xdg", "/home/u", nullptr,
                    "APPDATA is not valid UTF-8: /r\uFFFD"},
        DataDirCase{"appdata_control", "x\ny", "/xdg", "/home/u", nullptr, "APPDATA is not an absolute path: x\\ny"},
        DataDirCase{"xdg_unset", std::nullopt, std::nullopt, "/home/u",
                    "/home/u/.local/share/com.ostrel.app"},
        DataDirCase{"xdg_relative", std::nullopt, "data", "/home/u",
                    "/home/u/.local/share/com.ostrel.app"},
        DataDirCase{"nothing", std::nullopt, std::nullopt, std::nullopt, nullptr},
        DataDirCase{"only_relative", std::nullopt, "b", "c", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A set HOME is returned unchanged. With HOME unset, the only check is that some absolute folder
// still comes back.
TEST(HomeDir, UsesHomeOrThePasswdEntry) {
  {
    ScopedEnv env{{"HOME", "/somewhere"}};
    ASSERT_TRUE(home_dir());
    EXPECT_EQ(home_dir()->string(), "/somewhere");
  }
  // This ScopedEnv is built after the inner block's one has gone out of scope and lasts to the end
  // of the test.
  ScopedEnv env{{"HOME", std::nullopt}};
  auto home = home_dir();
  ASSERT_TRUE(home) << home.error();
  EXPECT_TRUE(home->is_absolute());
}

}  // namespace
}  // namespace ostrel::platform

namespace ostrel::platform {
namespace {

// One user-dirs text and the folder expected from it, resolved against the home "/home/u".
struct UserDirsCase {
  const char* name;
  const char* text;
  const char* expected;  // nullptr: none named
};

class UserDirsTest : public ::testing::TestWithParam<UserDirsCase> {};

TEST_P(UserDirsTest, ReadsTheDownloadFolder) {
  const auto& c = GetParam();
  // The home is passed in rather than read from the environment, so these rows need no ScopedEnv.
  auto dir = download_dir_in(c.text, "/home/u");
  if (c.expected == nullptr) {
    // The streamed path is only evaluated when the expectation fails, that is, when dir
    // unexpectedly holds a value, and it shows that value.
    EXPECT_FALSE(dir) << dir->string();
  } else {
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->string(), c.expected);
  }
}

// "$HOME" is replaced by the given home, a trailing slash is dropped, \" inside the quotes becomes
// a quote, and a later line overrides an earlier one. A value that is relative, unquoted,
// unclosed, commented out or under a different key yields nothing. "$HOME/" resolves to the home
// itself here; download_dir treats that result differently below.
INSTANTIATE_TEST_SUITE_P(
    Files, UserDirsTest,
    ::testing::Values(
        UserDirsCase{"home_relative", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                      "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
                     "/home/u/Téléchargements"},
        UserDirsCase{"absolute", "XDG_DOWNLOAD_DIR=\"/data/in\"", "/data/in"},
        UserDirsCase{"trailing_slash", "XDG_DOWNLOAD_DIR=\"/data/in/\"\n", "/data/in"},
        UserDirsCase{"escaped_quote", "XDG_DOWNLOAD_DIR=\"$HOME/a \\\"b\\\"\"\n", "/home/u/a \"b\""},
        UserDirsCase{"last_wins", "XDG_DOWNLOAD_DIR=\"/one\"\nXDG_DOWNLOAD_DIR=\"/two\"\n", "/two"},
        UserDirsCase{"home_itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/home/u"},
        UserDirsCase{"relative", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", nullptr},
        UserDirsCase{"unquoted", "XDG_DOWNLOAD_DIR=/data\n", nullptr},
        UserDirsCase{"unclosed", "XDG_DOWNLOAD_DIR=\"/data\n", nullptr},
        UserDirsCase{"commented", "#XDG_DOWNLOAD_DIR=\"/data\"\n", nullptr},
        UserDirsCase{"other_key", "XDG_DOWNLOADS_DIR=\"/data\"\n", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A fresh temporary tree serves as HOME and XDG_CONFIG_HOME. The config file is rewritten between
// calls, so each result shows that download_dir reads the file every time instead of keeping an
// earlier answer.
TEST(DownloadDir, ReadsUserDirsAtEveryCallElseDownloadsInHome) {
  char tmpl[] = "/tmp/ostrel-dl-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so tmpl then holds the created folder's name.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path root(tmpl);
  // root/home is never created, so the first result shows that the Downloads fallback does not
  // depend on the folder existing.
  ScopedEnv env{{"HOME", (root / "home").string()}, {"XDG_CONFIG_HOME", (root / "config").string()}};
  EXPECT_EQ(download_dir()->string(), (root / "home" / "Downloads").string());
  // The config folder must exist before fopen can create the file inside it.
  std::filesystem::create_directories(root / "config");
  // Mode "w" truncates the file, so each call replaces the whole text.
  const auto write = [&](const std::string& text) {
    FILE* f = std::fopen((root / "config" / "user-dirs.dirs").c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  write("XDG_DOWNLOAD_DIR=\"$HOME/In\"\n");
  EXPECT_EQ(download_dir()->string(), (root / "home" / "In").string());
  write("XDG_DOWNLOAD_DIR=\"/elsewhere\"\n");
  EXPECT_EQ(download_dir()->string(), "/elsewhere");
  // The home folder itself is how a user turns the folder off: files do not land in home.
  write("XDG_DOWNLOAD_DIR=\"$HOME\"\n");
  // download_dir_in gave "/home/u" for "$HOME/", but download_dir falls back to home/Downloads
  // when the entry resolves to the home itself.
  EXPECT_EQ(download_dir()->string(), (root / "home" / "Downloads").string());
  // The EXPECTs above are non-fatal, so cleanup is reached even when one of them fails.
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace ostrel::platform
