// What the program does with hostile or broken surroundings: arguments that are not UTF-8, an
// unusable APPDATA, standard output that cannot be written, special settings files, and text that
// would forge log lines.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "cli/cli_test_util.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using Startup = ProgramTest;

// Bytes that are not UTF-8 would be stored as they are and break every later read of the row.
TEST_F(Startup, ArgumentsThatAreNotUtf8AreUsageErrorsThatWriteNothing) {
  RunResult r = run({"create-project", "--name", "caf\xe9"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("error: invalid value 'caf\uFFFD' for '--name <NAME>': invalid UTF-8\n"));
  EXPECT_FALSE(fs::exists(app_dir()));

  disable_auth();
  r = run({"update-listing", "--id", "1", "--subtitle", "Gr\xfc\xdf" "e"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("for '--subtitle <SUBTITLE>': invalid UTF-8"));
  EXPECT_FALSE(fs::exists(app_dir() / "ostrel.db"));
}

// A set APPDATA that cannot be used must never send the command to another store.
TEST_F(Startup, UnusableAppdataIsAnErrorNotAnotherStore) {
  disable_auth();
  struct Case {
    std::string appdata;
    std::string error;
  };
  const Case cases[] = {
      {"sandbox", "APPDATA is not an absolute path: sandbox"},
      {root_.string() + "/caf\xe9", "APPDATA is not valid UTF-8: " + root_.string() + "/caf\uFFFD"},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.env["APPDATA"] = c.appdata;
    options.env["XDG_DATA_HOME"] = (root_ / "xdg").string();
    RunResult r = run({"create-project", "--name", "p"}, options);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.last_err_line(), "Error: initializing rolling file appender failed: " + c.error);
    EXPECT_FALSE(fs::exists(root_ / "xdg"));
    EXPECT_FALSE(fs::exists(root_ / "home" / ".local"));
    EXPECT_FALSE(fs::exists(app_dir() / "ostrel.db"));
  }
}

// The data folder's path comes from outside: both start-up failures about it show it escaped, so
// it cannot steer the terminal.
TEST_F(Startup, DataFolderFailuresShowThePathEscaped) {
  std::ofstream(root_ / "afile") << "x";
  struct Case {
    std::string appdata;
    std::string line;
  };
  const Case cases[] = {
      {"sandbox\x1b[31mRED",
       "Error: initializing rolling file appender failed: APPDATA is not an absolute path: sandbox\\u{1b}[31mRED"},
      {root_.string() + "/afile/x\x1b[31mRED", "Error: failed to set up logging: "},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.env["APPDATA"] = c.appdata;
    RunResult r = run({"list-projects"}, options);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.last_err_line(), ::testing::StartsWith(c.line));
    EXPECT_THAT(r.last_err_line(), HasSubstr("\\u{1b}[31mRED"));
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  }
}

// The document that did not arrive is a failed run.
TEST_F(Startup, OutputThatCannotBeWrittenFailsTheRun) {
  disable_auth();
  struct Case {
    RunOptions::Stdout to;
    std::string cause;
  };
  for (const auto& c : {Case{RunOptions::Stdout::Full, "No space left on device"},
                        Case{RunOptions::Stdout::Closed, "Bad file descriptor"}}) {
    RunOptions options;
    options.stdout_to = c.to;
    RunResult r = run({"create-project", "--name", "p"}, options);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.last_err_line(), "Error: Failed to write the output: " + c.cause);
  }
  // The closed descriptor did not become a file the program opened: the store is intact.
  auto projects = database().get_projects();
  ASSERT_TRUE(projects) << projects.error();
  EXPECT_EQ(projects->size(), 2u);
  EXPECT_EQ(logs().find("\"name\":\"p\""), std::string::npos);
}

// Help and the parser's usage errors are output like any document: when they cannot be written
// the run fails, also where the failure line itself cannot be seen.
TEST_F(Startup, ParserOutputThatCannotBeWrittenFailsTheRun) {
  struct Case {
    std::vector<std::string> args;
    RunOptions::Stdout out;
    RunOptions::Stderr err;
    std::string line;  // the last line on standard error; empty where it goes to /dev/full too
  };
  const std::string full = "Error: Failed to write the output: No space left on device";
  const std::string closed = "Error: Failed to write the output: Bad file descriptor";
  const Case cases[] = {
      {{"--help"}, RunOptions::Stdout::Full, RunOptions::Stderr::Captured, full},
      {{"-h"}, RunOptions::Stdout::Closed, RunOptions::Stderr::Captured, closed},
      {{"list-projects", "--help"}, RunOptions::Stdout::Full, RunOptions::Stderr::Captured, full},
      {{"--version"}, RunOptions::Stdout::Captured, RunOptions::Stderr::Full, ""},
      {{"list-projects", "--no-such-option"}, RunOptions::Stdout::Captured, RunOptions::Stderr::Full, ""},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.stdout_to = c.out;
    options.stderr_to = c.err;
    RunResult r = run(c.args, options);
    EXPECT_EQ(r.status, 1) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.last_err_line(), c.line) << c.args[0];
  }
  // The same runs with their output written keep their own statuses.
  EXPECT_EQ(run({"--help"}).status, 0);
  EXPECT_EQ(run({"list-projects", "--no-such-option"}).status, 2);
}

// Another process that began setting the store up and never finishes (hung, stopped, in a
// debugger) holds the set-up byte of the lock file: the command gives up after the busy time-out
// instead of waiting for ever.
TEST_F(Startup, AStoreSetUpThatNeverEndsFailsTheCommand) {
  disable_auth();
  const int holder = ::open((app_dir() / "ostrel.db-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  struct flock byte0{};
  byte0.l_type = F_WRLCK;
  byte0.l_whence = SEEK_SET;
  byte0.l_start = 0;
  byte0.l_len = 1;
  ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &byte0), 0);
  RunOptions options;
  // Far beyond the 5 s the command waits: only a wait without end reaches it.
  options.timeout = std::chrono::seconds(60);
  RunResult r = run({"list-projects"}, options);
  ::close(holder);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.last_err_line(), ::testing::StartsWith("Error: DB init failed: Another Ostrel process is setting up "
                                                       "the store "));
  EXPECT_FALSE(fs::exists(app_dir() / "ostrel.db"));
}

TEST_F(Startup, NewDataFolderIsForTheOwnerOnly) {
  const fs::path base = root_ / "fresh";
  RunOptions options;
  options.env["APPDATA"] = base.string();
  RunResult r = run({"list-projects"}, options);
  EXPECT_FALSE(r.timed_out);
  for (const fs::path& dir : {base, base / "com.ostrel.app", base / "com.ostrel.app" / "logs"}) {
    struct stat st{};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }
}

// A FIFO would block every command and a link to /dev/zero fill the memory.
TEST_F(Startup, SettingsThatAreNoRegularFileCountAsNone) {
  fs::create_directories(app_dir());
  ASSERT_EQ(::mkfifo((app_dir() / "settings.json").c_str(), 0600), 0);
  RunResult r = run({"list-projects"});
  EXPECT_FALSE(r.timed_out);
  EXPECT_THAT(r.err, HasSubstr("No settings file found, using defaults"));
  fs::remove(app_dir() / "settings.json");
  fs::create_symlink("/dev/zero", app_dir() / "settings.json");
  r = run({"list-projects"});
  EXPECT_FALSE(r.timed_out);
  EXPECT_THAT(r.err, HasSubstr("No settings file found, using defaults"));
}

// A wrong-typed settings value is quoted in the warning; its newline must not start a line.
TEST_F(Startup, SettingsValuesCannotForgeLogLines) {
  write_settings(R"({"headless": "x\n2026-01-01T00:00:00.000000Z ERROR ostrel::cli: forged"})");
  RunResult r = run({"list-projects"});
  EXPECT_FALSE(r.timed_out);
  const std::string file = logs();
  ASSERT_THAT(file, HasSubstr("Failed to parse settings, using defaults"));
  EXPECT_THAT(file, HasSubstr("x\\n2026-01-01T00:00:00.000000Z ERROR"));
  std::istringstream lines(file);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_THAT(line, ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T.*")) << line;
    EXPECT_FALSE(line.starts_with("2026-01-01T00:00:00.000000Z")) << line;
  }
  EXPECT_EQ(r.err.find("\n2026-01-01T00:00:00.000000Z"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace ostrel::testing
