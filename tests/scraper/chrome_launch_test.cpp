// These tests start the machine's Chromium for real, headless, against loopback pages only.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "chrome_test_support.hpp"
#include "fakes/http_server.hpp"
#include "logging.hpp"
#include "scraper/chrome_launch.hpp"
#include "scraper/chrome_profile.hpp"

namespace ostrel::scraper {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::SizedTempDir;
using testing::TempDir;
using testing::read_file;
using testing::write_file;
using testing::write_script;

// Live (not zombie) processes whose process group is `pgid`.
std::vector<int> live_group_members(int pgid) {
  std::vector<int> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::string stat = read_file(entry.path() / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    int pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == pgid && state != 'Z' && state != 'X') out.push_back(std::stoi(name));
  }
  return out;
}

// Live processes whose command line contains `needle`. Chrome's crash handlers leave the process
// group (they start their own sessions) but name the HOME folder in their arguments.
std::vector<int> live_processes_mentioning(const std::string& needle) {
  std::vector<int> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    if (read_file(entry.path() / "cmdline").find(needle) != std::string::npos)
      out.push_back(std::stoi(name));
  }
  return out;
}

// For waits on a real Chromium: a budget only a hang exceeds, however slow or busy the machine is.
constexpr auto kHangBudget = 5min;

// Killed processes take a moment to leave, longer on a busy machine: poll until they have.
bool gone(int pgid, const std::string& home = {}) {
  for (auto until = std::chrono::steady_clock::now() + kHangBudget; std::chrono::steady_clock::now() < until;) {
    if (live_group_members(pgid).empty() && (home.empty() || live_processes_mentioning(home).empty()))
      return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::string cmdline_of(int pid) {
  std::string raw = read_file(fs::path("/proc") / std::to_string(pid) / "cmdline");
  std::replace(raw.begin(), raw.end(), '\0', ' ');
  return raw;
}

class ChromeLaunch : public ::testing::Test {
 protected:
  TempDir home_;
  ScopedEnv env_{"HOME", home_.path().string()};
  fs::path profile() const { return home_.path() / ".ostrel" / "chrome-profile"; }
};

TEST(ChromeArguments, FixedOrderPipeInsteadOfPortSandboxOnlyOffForRoot) {
  const auto plain = chrome_arguments("/p/chrome-profile", false, false);
  const auto headless_root = chrome_arguments("/p/chrome-profile", true, true);
  EXPECT_EQ(plain.size(), 35u);
  EXPECT_EQ(headless_root.size(), 39u);
  EXPECT_EQ(plain.front(), "--remote-debugging-pipe");
  EXPECT_EQ(plain[1], "--user-data-dir=/p/chrome-profile");
  EXPECT_EQ(plain[2], "--window-size=1280,900");
  for (const auto& a : plain) {
    EXPECT_FALSE(a.starts_with("--remote-debugging-port")) << a;
    EXPECT_FALSE(a.starts_with("--remote-allow-origins")) << a;
    EXPECT_NE(a, "--no-sandbox");
  }
  EXPECT_EQ(std::count(headless_root.begin(), headless_root.end(), "--no-sandbox"), 1);
  EXPECT_EQ(plain[plain.size() - 3], "--disable-component-update");
  EXPECT_EQ(plain[plain.size() - 2], "--new-window");
  EXPECT_EQ(plain.back(), "about:blank");
  const std::vector<std::string> tail(headless_root.end() - 5, headless_root.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"--headless=new", "--hide-scrollbars", "--mute-audio",
                                            "--new-window", "about:blank"}));
}

TEST_F(ChromeLaunch, LaunchDriveAndCloseLeaveNoProcess) {
  fakes::HttpServer server;
  server.on("GET", "/hello", [](const fakes::RecordedRequest&) {
    fakes::Reply r;
    r.content_type = "text/html";
    r.body = "<html><head><title>Hello page</title></head><body>hi</body></html>";
    return r;
  });
  logging::Capture capture;
  support::RecordingSleeper sleeper;
  auto chrome = launch_chrome(std::nullopt, true, sleeper);
  ASSERT_TRUE(chrome) << chrome.error();
  EXPECT_EQ(sleeper.waits(), (std::vector<std::chrono::milliseconds>{500ms}));
  EXPECT_TRUE(capture.contains(logging::Level::Info, "Launching Chrome"));
  EXPECT_TRUE(capture.contains(logging::Level::Info, "Chrome spawned"));

  const int pid = chrome->child.pid();
  ASSERT_GT(pid, 0);
  const std::string cmd = cmdline_of(pid);
  EXPECT_NE(cmd.find("--remote-debugging-pipe"), std::string::npos) << cmd;
  EXPECT_NE(cmd.find("--headless=new"), std::string::npos) << cmd;
  EXPECT_NE(cmd.find("--user-data-dir=" + profile().string()), std::string::npos) << cmd;
  EXPECT_EQ(cmd.find("--no-sandbox") != std::string::npos, geteuid() == 0) << cmd;

  auto page = chrome->browser.new_page(server.base_url() + "/hello");
  ASSERT_TRUE(page) << page.error();
  auto title = page->evaluate("document.title");
  ASSERT_TRUE(title) << title.error();
  EXPECT_EQ(title->text, "Hello page");
  ASSERT_TRUE(page->close());

  EXPECT_FALSE(live_group_members(pid).empty());
  close_chrome(std::move(*chrome));
  EXPECT_EQ(::kill(pid, 0), -1) << "reaped";
  EXPECT_TRUE(gone(pid, home_.path().string())) << "helper processes left behind";
}

std::size_t open_fds() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// A TMPDIR too long for Chrome's sockets would stop it at start-up: it runs in a short private
// folder instead, which goes when it ends.
TEST_F(ChromeLaunch, StartsWhateverTheLengthOfTmpdir) {
  for (std::size_t size : {60u, 100u}) {
    SizedTempDir tmp(size);
    ASSERT_FALSE(tmp.path().empty());
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    support::RecordingSleeper sleeper;
    auto chrome = launch_chrome(std::nullopt, true, sleeper);
    ASSERT_TRUE(chrome) << size << ": " << chrome.error();
    auto page = chrome->browser.new_page("about:blank");
    ASSERT_TRUE(page) << size << ": " << page.error();
    const fs::path own = chrome->temp_dir.path();
    EXPECT_LE(own.string().size(), kLongestChromeTmpdir) << own;
    EXPECT_FALSE(fs::is_empty(own)) << "Chrome keeps its temporary files there";
    close_chrome(std::move(*chrome));
    EXPECT_FALSE(fs::exists(own)) << size;
    EXPECT_TRUE(fs::is_empty(tmp.path())) << size;
  }
}

TEST_F(ChromeLaunch, AChromeThatDiesFailsCommandsAtOnceAndClosesQuietly) {
  const std::size_t fds_before = open_fds();
  support::RecordingSleeper sleeper;
  // A time-out far beyond the budget below: the failure must come from the closed pipe.
  auto chrome = launch_chrome(std::string(""), true, sleeper, 2 * kHangBudget);  // "" is the same as absent
  ASSERT_TRUE(chrome) << chrome.error();
  const int pid = chrome->child.pid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(-pid, SIGKILL), 0);

  const auto start = std::chrono::steady_clock::now();
  auto version = chrome->browser.call("Browser.getVersion");
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error(), "Chrome closed the DevTools connection");
  EXPECT_LT(std::chrono::steady_clock::now() - start, kHangBudget);
  EXPECT_FALSE(chrome->browser.connected());

  close_chrome(std::move(*chrome));
  EXPECT_EQ(::kill(pid, 0), -1) << "reaped";
  EXPECT_TRUE(gone(pid, home_.path().string()));
  EXPECT_EQ(open_fds(), fds_before) << "the pipe ends are closed";
}

TEST_F(ChromeLaunch, BadPathsAndChromesThatFailGiveTheirErrors) {
  TempDir bin;
  write_file(bin.path() / "not-executable", "#!/bin/sh\nexit 0\n");
  auto exits = write_script(bin.path() / "exits", "exit 1\n");
  auto pid_file = bin.path() / "pid";
  // Keeps the pipe open and never answers.
  auto silent = write_script(bin.path() / "silent", "echo $$ > '" + pid_file.string() + "'\nexec sleep 30\n");

  // Only the silent one waits out its time-out; the others must fail however slowly the machine
  // starts a shell, so they get a time-out they can never reach.
  struct Case {
    std::string path;
    std::string error;
    std::chrono::milliseconds timeout;
  };
  const Case cases[] = {
      {(bin.path() / "missing").string(), "Failed to launch Chrome: No such file or directory", 30s},
      {(bin.path() / "not-executable").string(), "Failed to launch Chrome: Permission denied", 30s},
      {exits.string(), "Failed to connect to Chrome CDP: Chrome closed the DevTools connection", 30s},
      {silent.string(),
       "Failed to connect to Chrome CDP: Browser.getVersion timed out after 200 ms", 200ms},
  };
  for (const Case& c : cases) {
    support::RecordingSleeper sleeper;
    auto r = launch_chrome(c.path, true, sleeper, c.timeout);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(sleeper.waits().empty());
  }
  // The silent one was killed when the launch gave up.
  const int silent_pid = std::stoi(read_file(pid_file));
  EXPECT_TRUE(gone(silent_pid));
  // Even a failed launch has created and tidied the profile folder.
  EXPECT_TRUE(fs::is_directory(profile()));
}

TEST_F(ChromeLaunch, OneLaunchPerProfileAtATime) {
  support::RecordingSleeper sleeper;
  auto first = launch_chrome(std::nullopt, true, sleeper);
  ASSERT_TRUE(first) << first.error();

  TempDir bin;
  auto exits = write_script(bin.path() / "exits", "exit 1\n");
  auto second = std::async(std::launch::async, [&] { return launch_chrome(exits.string(), true, sleeper); });
  EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout) << "waits for the profile";

  // Dropped without close_chrome: Chrome is killed and the profile folder is free again.
  const int pid = first->child.pid();
  first = fail("dropped");
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_TRUE(gone(pid, home_.path().string()));
  ASSERT_EQ(second.wait_for(kHangBudget), std::future_status::ready);
  auto r = second.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to connect to Chrome CDP: Chrome closed the DevTools connection");
}

TEST_F(ChromeLaunch, TheProfileIsFreedWhereverItsChromeIsDropped) {
  // A stand-in Chrome: answers the first command (Browser.getVersion, id 1) once it arrives.
  TempDir bin;
  auto fake = write_script(bin.path() / "answers",
                           "head -c 1 <&3 >/dev/null\n"
                           "printf '{\"id\":1,\"result\":{}}\\0' >&4\n"
                           "exec sleep 30\n");
  support::RecordingSleeper sleeper;
  auto first = launch_chrome(fake.string(), true, sleeper);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->profile_lock.held());
  std::thread([chrome = std::move(*first)]() mutable { close_chrome(std::move(chrome)); }).join();

  // The launching thread takes the folder again at once.
  auto again = std::async(std::launch::async, [&] { return launch_chrome(fake.string(), true, sleeper); });
  ASSERT_EQ(again.wait_for(kHangBudget), std::future_status::ready) << "the folder stayed taken";
  auto second = again.get();
  ASSERT_TRUE(second) << second.error();
  close_chrome(std::move(*second));
}

TEST(ProfileLock, AnAskOnTheHoldingThreadWaitsUntilAnotherThreadReleases) {
  TempDir dir;
  ProfileLock first = ProfileLock::acquire(dir.path() / "profile");
  ASSERT_TRUE(first.held());

  // The release starts only once the second ask has found the folder taken; the same folder
  // spelled another way is the same folder.
  int waits = 0;
  std::thread releaser;
  ProfileLock second = ProfileLock::acquire(dir.path() / "." / "profile", [&] {
    ++waits;
    releaser = std::thread([&] { first.release(); });
  });
  releaser.join();
  EXPECT_EQ(waits, 1);
  EXPECT_TRUE(second.held());
  EXPECT_FALSE(first.held());

  // Another folder never waits; a moved lock still frees its folder once.
  ProfileLock other = ProfileLock::acquire(dir.path() / "other", [] { ADD_FAILURE() << "waited"; });
  ProfileLock moved = std::move(second);
  EXPECT_FALSE(second.held());
  std::thread([lock = std::move(moved)]() mutable { lock.release(); }).join();
  ProfileLock third = ProfileLock::acquire(dir.path() / "profile", [] { ADD_FAILURE() << "waited"; });
  EXPECT_TRUE(third.held());
}

}  // namespace
}  // namespace ostrel::scraper
