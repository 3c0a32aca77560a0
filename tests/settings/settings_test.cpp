/*
 * Tests reading the app settings. load_settings reads settings.json under APPDATA's com.ostrel.app
 * folder on every call. When the file is missing, not UTF-8, not a regular file or faulty, it
 * returns AppSettings::defaults() and logs exactly one event giving the path or error.
 * parse_settings accepts an object or a positional array, and its errors are compared whole, line
 * and column included. The SettingsFile fixture gives each test its own APPDATA, the GoodSettings
 * and BadSettings tables call parse_settings directly, and app_data_dir is checked for how it
 * resolves and fails.
 */
#include "settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "fakes/scoped_env.hpp"
#include "logging.hpp"

namespace ostrel::settings {
namespace {

namespace fs = std::filesystem;
using logging::Capture;
using logging::Level;

class SettingsFile : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in the buffer in place, so the template is read back only after
  // the call succeeds.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "ostrel-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    env_.set("APPDATA", root_.string());
    dir_ = root_ / "com.ostrel.app";
    // The app folder is created up front, so tests only need to write the file. TearDown removes
    // the whole tree.
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(std::string_view text) {
    // Binary mode writes the bytes exactly as given, including ones that are not UTF-8.
    std::ofstream(dir_ / "settings.json", std::ios::binary) << text;
  }
  std::string path() const { return (dir_ / "settings.json").string(); }

  fs::path root_, dir_;
  fakes::ScopedEnv env_;
};

TEST_F(SettingsFile, MissingFileGivesDefaultsAndOneInfoLine) {
  Capture capture;
  EXPECT_EQ(load_settings(), AppSettings::defaults());
  auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, Level::Info);
  EXPECT_EQ(events[0].target, "ostrel::settings");
  EXPECT_EQ(events[0].message, "No settings file found, using defaults");
  EXPECT_EQ(events[0].field("path"), path());
}

TEST_F(SettingsFile, BytesThatAreNotUtf8CountAsNoFile) {
  // A lone \xff is not valid UTF-8. The load treats it like a missing file and logs the Info line,
  // not a parse warning.
  write("{\"modelName\": \"\xff\"}");
  Capture capture;
  EXPECT_EQ(load_settings(), AppSettings::defaults());
  EXPECT_TRUE(capture.contains(Level::Info, "No settings file found, using defaults"));
}

// A FIFO would hang every command and a link to /dev/zero grow memory without bound.
TEST_F(SettingsFile, OnlyARegularFileIsRead) {
  const fs::path file = dir_ / "settings.json";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  {
    Capture capture;
    EXPECT_EQ(load_settings(), AppSettings::defaults());
    EXPECT_TRUE(capture.contains(Level::Info, "No settings file found, using defaults"));
  }
  fs::remove(file);
  fs::create_symlink("/dev/zero", file);
  {
    Capture capture;
    EXPECT_EQ(load_settings(), AppSettings::defaults());
    EXPECT_TRUE(capture.contains(Level::Info, "No settings file found, using defaults"));
  }
  fs::remove(file);
  fs::create_directory(file);
  // A directory at the path also gives defaults. Only the returned value is checked here.
  EXPECT_EQ(load_settings(), AppSettings::defaults());
}

TEST_F(SettingsFile, DefaultsAreTheDocumentedOnes) {
  AppSettings d = AppSettings::defaults();
  EXPECT_EQ(d.apiBaseUrl, "http://localhost:11434/v1");
  EXPECT_EQ(d.apiKey, "");
  EXPECT_EQ(d.modelName, "llama3");
  EXPECT_EQ(d.providerType, "ollama");
  EXPECT_EQ(d.chromePath, "");
  EXPECT_TRUE(d.headless);
  EXPECT_TRUE(d.cliAuthEnabled);
  EXPECT_EQ(d.competitorCacheDays, 7u);
}

TEST_F(SettingsFile, ReadsAFullObjectAfreshEachTime) {
  write(R"({"apiBaseUrl":"https://api.example/v1","apiKey":"k","modelName":"gemma3:4b",
            "providerType":"openai","chromePath":" /opt/chrome ","headless":false,
            "cliAuthEnabled":false,"competitorCacheDays":0,"theme":"dark"})");
  Capture capture;
  // The unknown theme key is skipped, and a competitorCacheDays of 0 is kept rather than replaced
  // by the default.
  AppSettings s = load_settings();
  EXPECT_EQ(s.apiBaseUrl, "https://api.example/v1");
  EXPECT_EQ(s.apiKey, "k");
  EXPECT_EQ(s.modelName, "gemma3:4b");
  EXPECT_EQ(s.providerType, "openai");
  EXPECT_EQ(s.chromePath, " /opt/chrome ");  // nothing is trimmed
  EXPECT_FALSE(s.headless);
  EXPECT_FALSE(s.cliAuthEnabled);
  EXPECT_EQ(s.competitorCacheDays, 0u);
  auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "Loaded settings from disk");
  EXPECT_EQ(events[0].field("path"), path());

  // A second call sees the rewritten file, so nothing is cached between loads.
  write(R"({"modelName":"next"})");
  EXPECT_EQ(load_settings().modelName, "next");
}

struct GoodCase {
  const char* name;
  const char* text;
  AppSettings expected;
};

// Starts from a value-initialised AppSettings and applies the lambda, so each table row lists only
// the fields it changes.
AppSettings with(auto change) {
  AppSettings s;
  change(s);
  return s;
}

class GoodSettings : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodSettings, Parse) {
  auto parsed = parse_settings(GetParam().text);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(*parsed, GetParam().expected);
}

// An array fills fields in declaration order, as the all-eight row's aggregate shows. A shorter
// array leaves the remaining fields as in AppSettings{}. 4294967295, the largest u32, is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodSettings,
    ::testing::Values(
        GoodCase{"empty_object", "{}", {}},
        GoodCase{"only_theme", R"({"theme":"dark"})", {}},
        GoodCase{"only_model", R"({"modelName":"gemma3:4b"})",
                 with([](AppSettings& s) { s.modelName = "gemma3:4b"; })},
        GoodCase{"whitespace_around", " \t\r\n{}\n ", {}},
        GoodCase{"unknown_keys_skipped_whatever_their_value",
                 R"({"x":{"a":[1,2.5e3,null,{"b":"\u00e9"}]},"y":null,"headless":false,"z":-0.5})",
                 with([](AppSettings& s) { s.headless = false; })},
        GoodCase{"escapes_decoded", R"({"apiKey":"a\"b\\c\/\n\u20ac\ud83d\ude00"})",
                 with([](AppSettings& s) { s.apiKey = "a\"b\\c/\n\xe2\x82\xac\xf0\x9f\x98\x80"; })},
        GoodCase{"max_u32", R"({"competitorCacheDays":4294967295})",
                 with([](AppSettings& s) { s.competitorCacheDays = 4294967295u; })},
        GoodCase{"array_two_strings", R"(["https://a/v1","key"])", with([](AppSettings& s) {
                   s.apiBaseUrl = "https://a/v1";
                   s.apiKey = "key";
                 })},
        GoodCase{"array_all_eight", R"(["u","k","m","p","c",false,false,3])",
                 AppSettings{"u", "k", "m", "p", "c", false, false, 3}},
        GoodCase{"empty_array", "[]", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  const char* text;
  const char* error;  // the reader's whole message
};

class BadSettings : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadSettings, FailsWithTheReadersMessage) {
  auto parsed = parse_settings(GetParam().text);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), GetParam().error);
}

// Columns point at the last character read. In {"competitorCacheDays":4294967296} the key ends at
// column 22 and the colon is column 23. The ten digits then end at column 33, where 4294967296 is
// one past the u32 maximum.
INSTANTIATE_TEST_SUITE_P(
    Table, BadSettings,
    ::testing::Values(
        BadCase{"empty", "", "EOF while parsing a value at line 1 column 0"},
        BadCase{"whitespace_only", "  \n ", "EOF while parsing a value at line 2 column 1"},
        BadCase{"byte_order_mark", "\xef\xbb\xbf{}", "expected value at line 1 column 1"},
        BadCase{"null_top", "null", "invalid type: null, expected struct AppSettings at line 1 column 4"},
        BadCase{"number_top", "7", "invalid type: integer `7`, expected struct AppSettings at line 1 column 1"},
        BadCase{"string_top", R"("x")", "invalid type: string \"x\", expected struct AppSettings at line 1 column 3"},
        BadCase{"bool_top", "true", "invalid type: boolean `true`, expected struct AppSettings at line 1 column 4"},
        BadCase{"headless_null", R"({"headless": null})",
                "invalid type: null, expected a boolean at line 1 column 17"},
        BadCase{"days_as_string", R"({"competitorCacheDays":"7"})",
                "invalid type: string \"7\", expected u32 at line 1 column 26"},
        BadCase{"days_negative", R"({"competitorCacheDays":-1})",
                "invalid value: integer `-1`, expected u32 at line 1 column 25"},
        BadCase{"days_fraction", R"({"competitorCacheDays":7.0})",
                "invalid type: floating point `7.0`, expected u32 at line 1 column 26"},
        BadCase{"days_exponent", R"({"competitorCacheDays":1e1})",
                "invalid type: floating point `10.0`, expected u32 at line 1 column 26"},
        BadCase{"days_too_big", R"({"competitorCacheDays":4294967296})",
                "invalid value: integer `4294967296`, expected u32 at line 1 column 33"},
        BadCase{"bool_as_string", R"({"headless":"true"})",
                "invalid type: string \"true\", expected a boolean at line 1 column 18"},
        BadCase{"number_as_text", R"({"modelName":3})",
                "invalid type: integer `3`, expected a string at line 1 column 14"},
        BadCase{"text_null", R"({"apiKey":null})", "invalid type: null, expected a string at line 1 column 14"},
        BadCase{"duplicate_key", R"({"modelName":"a","modelName":"b"})",
                "duplicate field `modelName` at line 1 column 28"},
        BadCase{"trailing_text", "{} x", "trailing characters at line 1 column 4"},
        BadCase{"two_objects", "{}{}", "trailing characters at line 1 column 3"},
        BadCase{"nine_elements", R"(["a","b","c","d","e",true,true,1,null])",
                "invalid length 9, expected struct AppSettings with 8 elements at line 1 column 34"},
        BadCase{"array_wrong_type", R"([1])", "invalid type: integer `1`, expected a string at line 1 column 2"},
        BadCase{"unterminated", R"({"modelName":"a")", "EOF while parsing an object at line 1 column 16"},
        BadCase{"trailing_comma", R"({"modelName":"a",})", "trailing comma at line 1 column 18"},
        BadCase{"bad_skipped_value", R"({"theme":[1,}]})", "expected value at line 1 column 13"},
        BadCase{"raw_control_char", "{\"modelName\":\"a\tb\"}",
                "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 16"},
        BadCase{"key_case_matters_but_bad_value_still_checked", R"({"Headless":tru})",
                "expected ident at line 1 column 16"},
        BadCase{"multi_line_position", "{\n  \"headless\": 1\n}",
                "invalid type: integer `1`, expected a boolean at line 2 column 15"}),
    [](const auto& info) { return std::string(info.param.name); });

// In {"modelName":"gemma3:4b","headless":null} the colon after headless is column 36, so null ends
// at column 40. The already parsed modelName is dropped along with everything else.
TEST_F(SettingsFile, AnyFaultGivesAllDefaultsWithOneWarning) {
  // The good fields before the bad one do not survive either.
  write(R"({"modelName":"gemma3:4b","headless":null})");
  Capture capture;
  EXPECT_EQ(load_settings(), AppSettings::defaults());
  auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, Level::Warn);
  EXPECT_EQ(events[0].message, "Failed to parse settings, using defaults");
  EXPECT_EQ(events[0].field("error"), "invalid type: null, expected a boolean at line 1 column 40");
  EXPECT_EQ(events[0].field("path"), path());
}

TEST_F(SettingsFile, DeepNestingIsRefusedNotOverflowed) {
  // 100000 nested brackets under an unknown key must fail with the recursion limit error and leave
  // defaults, not exhaust the stack.
  write("{\"theme\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
  Capture capture;
  EXPECT_EQ(load_settings(), AppSettings::defaults());
  auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].field("error").find("recursion limit exceeded"), std::string::npos);
}

// A trailing slash on APPDATA still gives a single separator. A relative APPDATA is refused even
// with XDG_DATA_HOME set, so APPDATA is used whenever it is present.
TEST(AppDataDir, FollowsTheDataFolderAndFailsWithThePlatformsMessage) {
  {
    fakes::ScopedEnv env{{"APPDATA", "/roaming/"}};
    EXPECT_EQ(app_data_dir().value(), fs::path("/roaming/com.ostrel.app"));
  }
  {
    // The start-up prefix is the program's, not part of this error.
    fakes::ScopedEnv env{{"APPDATA", "sandbox"}, {"XDG_DATA_HOME", "/xdg"}};
    auto dir = app_data_dir();
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error(), "APPDATA is not an absolute path: sandbox");
  }
  // nullopt unsets each variable, leaving no folder to resolve. load_settings must still return
  // defaults and log the Info line.
  fakes::ScopedEnv env{{"APPDATA", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}};
  auto dir = app_data_dir();
  ASSERT_FALSE(dir);
  EXPECT_TRUE(dir.error().starts_with("no application-data folder")) << dir.error();
  // Settings still load (as defaults) and nothing is read from the working directory.
  Capture capture;
  EXPECT_EQ(load_settings(), AppSettings::defaults());
  EXPECT_TRUE(capture.contains(Level::Info, "No settings file found, using defaults"));
}

}  // namespace
}  // namespace ostrel::settings
