#include "platform/paths.hpp"

#include <gtest/gtest.h>

#include "fakes/scoped_env.hpp"

namespace ostrel::platform {
namespace {

using fakes::ScopedEnv;
using Env = std::optional<std::string>;

struct DataDirCase {
  const char* name;
  Env appdata, xdg, home;
  const char* expected;  // nullptr: no folder
  const char* error = "no application-data folder";
};

class DataDirTest : public ::testing::TestWithParam<DataDirCase> {};

TEST_P(DataDirTest, PicksTheFirstAbsoluteFolder) {
  const auto& c = GetParam();
  ScopedEnv env{{"APPDATA", c.appdata}, {"XDG_DATA_HOME", c.xdg}, {"HOME", c.home}};
  auto dir = app_data_dir();
  if (c.expected == nullptr) {
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().rfind(c.error, 0), 0u) << dir.error();
  } else {
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(dir->string(), c.expected);
  }
}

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

TEST(HomeDir, UsesHomeOrThePasswdEntry) {
  {
    ScopedEnv env{{"HOME", "/somewhere"}};
    ASSERT_TRUE(home_dir());
    EXPECT_EQ(home_dir()->string(), "/somewhere");
  }
  ScopedEnv env{{"HOME", std::nullopt}};
  auto home = home_dir();
  ASSERT_TRUE(home) << home.error();
  EXPECT_TRUE(home->is_absolute());
}

}  // namespace
}  // namespace ostrel::platform
