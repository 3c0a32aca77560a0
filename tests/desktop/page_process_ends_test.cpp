// The window's page process ending at every load (a page that runs out of memory while it
// restores a large project), played by killing it again and again as the system's out-of-memory
// killer would: the window stops loading the page after a few such ends, says why in plain words,
// the app's log has each end with its reason, and "Try again" brings the app back with the count
// started anew. Should the stopped page's own process end as often, the window stays empty.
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
#include "desktop/x_window.hpp"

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
constexpr const char* kTitle = "Ostrel - App Store Optimizer";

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

  // Kills the app's page three times, each time once the app is back in its new process: one
  // killed while it is still starting takes the whole program down (WebKit aborts when a page
  // process dies before it has told its id), which is not the case here.
  void kill_the_app_three_times() {
    for (std::size_t n = 1; n <= 3; ++n) {
      if (n > 1) {
        auto driver = take_again();
        ASSERT_TRUE(driver->start_page_drawn()) << "the app did not come back after end " << n - 1;
      }
      kill_the_page(n);
      if (HasFatalFailure()) return;
    }
  }

  // What the stopped page shows once it has drawn, and whether it has the bridge and the way back;
  // null when it does not come.
  json stopped_page_shown(WebDriver& driver) {
    json shown;
    const bool drawn = eventually([&] {
      auto v = driver.run(
          "return document.readyState === 'complete' && location.href === 'about:blank' && "
          "{ text: document.body.innerText, bridge: typeof window.__OSTREL__, "
          "  back: document.querySelector('a.try') && document.querySelector('a.try').href };");
      if (v && v->is_object()) shown = *v;
      return v && v->is_object();
    }, std::chrono::seconds(60));
    EXPECT_TRUE(drawn) << driver.last_error();
    return shown;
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
  kill_the_app_three_times();
  if (HasFatalFailure()) return;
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
  auto driver = take_again();
  const std::string folder = logs_.string();
  const json shown = stopped_page_shown(*driver);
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

// Where page processes die at every start (a broken sandbox, no memory left), the stopped page's
// would end for ever as well: it is shown again only until it too has ended three times in a
// row, and then the window loads nothing more and the log says what to do.
TEST_F(PageProcessEnds, TheStoppedPageEndingTooOftenAsWellLeavesTheWindowEmpty) {
  kill_the_app_three_times();
  if (HasFatalFailure()) return;
  // Each time once the stopped page has drawn in its new process (see kill_the_app_three_times);
  // it still tells of the app's ends, not of its own.
  for (std::size_t n = 1; n <= 3; ++n) {
    auto driver = take_again();
    const std::string text = stopped_page_shown(*driver).value("text", "");
    ASSERT_NE(text.find("Ostrel's window stopped working"), std::string::npos)
        << "the stopped page did not come back before its end " << n << ": " << text;
    EXPECT_NE(text.find("stopped 3 times in a row"), std::string::npos) << text;
    kill_the_page(3 + n);
    if (HasFatalFailure()) return;
  }

  const auto ends = log_lines(logs_, kEnded);
  ASSERT_EQ(ends.size(), 6u) << ::testing::PrintToString(ends);
  for (std::size_t i = 3; i < 6; ++i) {
    SCOPED_TRACE(ends[i]);
    EXPECT_NE(ends[i].find("reason=\"crashed or killed\""), std::string::npos);
    EXPECT_NE(ends[i].find("in_a_row=" + std::to_string(i - 2)), std::string::npos);
    EXPECT_EQ(ends[i].find("ended on the page saying the window stopped working; showing that page again") !=
                  std::string::npos,
              i < 5);
    EXPECT_EQ(ends[i].find("the window stays empty") != std::string::npos, i == 5);
    EXPECT_EQ(ends[i].find("ERROR") != std::string::npos, i == 5);
  }
  EXPECT_NE(ends[5].find("quit Ostrel from its tray menu and start it again"), std::string::npos) << ends[5];

  // The last line is logged once the window has acted on that end: had it loaded a page again,
  // that page's process would be running by now.
  for (pid_t p : page_processes_of(program_)) EXPECT_TRUE(killed_.contains(p)) << "a page process runs: " << p;
  EXPECT_TRUE(process_alive(program_));

  // Empty indeed: not the stopped page's last frame, whose "Try again" no longer does anything.
  XDisplay x;
  const unsigned long w = x.find(kTitle, program_);
  ASSERT_NE(w, 0u) << "no window titled " << kTitle << " owned by " << program_;
  EXPECT_TRUE(eventually([&] { return x.colours(w) == 1; }, std::chrono::seconds(30)))
      << "the window shows " << x.colours(w) << " colours";
}

}  // namespace
}  // namespace ostrel::testing
