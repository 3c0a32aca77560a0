// The window's page process ending at every load (a page that runs out of memory while it
// restores a large project), played by killing it again and again as the system's out-of-memory
// killer would: the window stops loading the page after a few such ends, says why in plain words,
// the app's log has each end with its reason, and "Try again" brings the app back with the count
// started anew.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "desktop/app_window.hpp"
#include "desktop/page_processes.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// The lines of the app's log files that hold `text`, oldest file first.
std::vector<std::string> log_lines(const fs::path& logs, const std::string& text) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(logs, ec)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (const auto& f : files) {
    std::istringstream in(proc_file_text(f.string()));
    for (std::string line; std::getline(in, line);) {
      if (line.find(text) != std::string::npos) out.push_back(line);
    }
  }
  return out;
}

const char* kEnded = "The window's page process ended";

class PageProcessEnds : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<AppWindow>("ostrel-page-ends");
    if (!window_->ready()) GTEST_SKIP() << "no window: " << window_->error();
    program_ = window_->driver().program();
    ASSERT_GT(program_, 0);
    logs_ = window_->root() / "appdata" / "com.ostrel.app" / "logs";
  }

  // Kills the page's process (with the app's page drawn, every page process not killed before),
  // then waits until the app has logged that end, the `count`-th.
  void kill_the_page(std::size_t count) {
    bool any = false;
    for (pid_t p : page_processes_of(program_)) {
      if (killed_.contains(p)) continue;
      EXPECT_EQ(kill(p, SIGKILL), 0) << p;
      killed_.insert(p);
      any = true;
    }
    ASSERT_TRUE(any) << "no page process for end " << count;
    ASSERT_TRUE(eventually([&] { return log_lines(logs_, kEnded).size() >= count; }, std::chrono::seconds(60)))
        << "end " << count << " not logged in " << logs_ << ": " << log_contents();
  }

  std::string log_contents() const {
    std::string out;
    for (const auto& line : log_lines(logs_, "")) out += line + "\n";
    return out;
  }

  // A driver of its own on the program, whose session ended with the page process.
  std::unique_ptr<WebDriver> take_again() {
    const std::string address = inspector_address(program_);
    EXPECT_FALSE(address.empty()) << "the program has no inspector address";
    auto driver = std::make_unique<WebDriver>(std::map<std::string, std::string>{},
                                              std::vector<std::string>{"--target=" + address});
    EXPECT_TRUE(driver->ready());
    EXPECT_TRUE(driver->attach()) << driver->last_error();
    return driver;
  }

  std::unique_ptr<AppWindow> window_;
  pid_t program_ = -1;
  fs::path logs_;
  std::set<pid_t> killed_;
};

TEST_F(PageProcessEnds, KilledThreeTimesInARowTheWindowStopsReloadingAndSaysWhy) {
  // Each time once the app is back in its new process: one killed while it is still starting
  // takes the whole program down (WebKit aborts when a page process dies before it has told its
  // id), which is not the case here.
  std::unique_ptr<WebDriver> driver;
  for (std::size_t n = 1; n <= 3; ++n) {
    if (n > 1) {
      driver = take_again();
      ASSERT_TRUE(driver->start_page_drawn()) << "the app did not come back after end " << n - 1;
    }
    kill_the_page(n);
    if (HasFatalFailure()) return;
  }
  const auto ends = log_lines(logs_, kEnded);
  ASSERT_EQ(ends.size(), 3u) << ::testing::PrintToString(ends);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(ends[i]);
    EXPECT_NE(ends[i].find("reason=\"crashed or killed\""), std::string::npos);
    EXPECT_NE(ends[i].find("in_a_row=" + std::to_string(i + 1)), std::string::npos);
    EXPECT_EQ(ends[i].find("loading the page again") != std::string::npos, i < 2);
    EXPECT_EQ(ends[i].find("no longer loading the page") != std::string::npos, i == 2);
  }

  // The window says what happened, where the log is and how to go on, in a page without the bridge.
  driver = take_again();
  const std::string folder = logs_.string();
  json shown;
  EXPECT_TRUE(eventually([&] {
    auto v = driver->run(
        "return document.readyState === 'complete' && location.href === 'about:blank' && "
        "{ text: document.body.innerText, bridge: typeof window.__OSTREL__, "
        "  back: document.querySelector('a.try') && document.querySelector('a.try').href };");
    if (v && v->is_object()) shown = *v;
    return v && v->is_object();
  }, std::chrono::seconds(60))) << driver->last_error();
  const std::string text = shown.value("text", "");
  EXPECT_NE(text.find("Ostrel's window stopped working"), std::string::npos) << text;
  EXPECT_NE(text.find("stopped 3 times in a row"), std::string::npos) << text;
  EXPECT_NE(text.find("crashed or was ended by the system"), std::string::npos) << text;
  EXPECT_NE(text.find(folder), std::string::npos) << text;
  EXPECT_NE(text.find("Try again"), std::string::npos) << text;
  EXPECT_EQ(shown.value("bridge", ""), "undefined");
  EXPECT_EQ(shown.value("back", ""), "ostrel://app/");
  for (pid_t p : killed_) EXPECT_FALSE(process_alive(p));

  // "Try again" brings the app back, and the ends before no longer count: one more is reloaded.
  const auto back = driver->element("a.try");
  ASSERT_TRUE(back.has_value()) << driver->last_error();
  ASSERT_TRUE(driver->click(*back)) << driver->last_error();
  ASSERT_TRUE(driver->start_page_drawn()) << driver->last_error();
  kill_the_page(4);
  if (HasFatalFailure()) return;
  const auto after = log_lines(logs_, kEnded);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_NE(after[3].find("loading the page again"), std::string::npos) << after[3];
  EXPECT_NE(after[3].find("in_a_row=1"), std::string::npos) << after[3];
  driver = take_again();
  EXPECT_TRUE(driver->start_page_drawn()) << driver->last_error();
  const auto version = driver->run_async(
      "window.__OSTREL__.invoke('app_version').then(done, (e) => done({ err: String(e) }));");
  EXPECT_EQ(version.value_or(json()), json("0.1.0")) << driver->last_error();
}

}  // namespace
}  // namespace ostrel::testing
