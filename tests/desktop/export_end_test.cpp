// An export in the real window that ends before its commit, in the two ways a user ends one
// without leaving the page: the export dialog's Cancel, and the page's process dying (killed, as
// the system's out-of-memory killer picks it). Nothing of the set stays in the download folder,
// hidden entries included, and after a dead page the window shows the app again.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/app_window.hpp"
#include "desktop/export_helpers.hpp"
#include "desktop/page_processes.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

class ExportEndWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = fs::temp_directory_path() / ("ostrel-endconfig-" + std::to_string(getpid()));
    fs::create_directories(config_);
    window_ = std::make_unique<AppWindow>("ostrel-export-end", std::map<std::string, std::string>{
                                                                   {"XDG_CONFIG_HOME", config_.string()}});
    if (!window_->ready()) GTEST_SKIP() << "no window: " << window_->error();
    dir_ = window_->root() / "home" / "Downloads";
    fs::create_directories(dir_);
    std::ofstream(config_ / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << dir_.string() << "\"\n";
    // The user's own files, one of them under a name the export wants.
    std::ofstream(dir_ / "slide-1-1242x2208.png") << "the user's own";
    std::ofstream(dir_ / ".the-users-hidden-file") << "hidden, the user's";
    before_ = listing(dir_);
  }
  void TearDown() override {
    window_.reset();
    std::error_code ec;
    fs::remove_all(config_, ec);
  }

  // Opens a builder project of three slides and starts its "All sizes" export (24 files);
  // returns once something of the set is in the download folder.
  void start_all_sizes() {
    const std::string id = make_three_slide_project(*window_);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(start_all_sizes_export(*window_, id));
    // A file of the set handed over: the set has made something in the folder.
    ASSERT_TRUE(eventually([&] { return listing(dir_) != before_; }, std::chrono::minutes(2)))
        << "nothing of the export arrived";
  }

  std::unique_ptr<AppWindow> window_;
  fs::path config_;
  fs::path dir_;
  std::map<std::string, std::string> before_;
};

TEST_F(ExportEndWindow, CancelMidExportSavesNothing) {
  start_all_sizes();
  const json cancelled = window_->script(std::string(kPageHelpers) + R"js(
    const dialog = document.querySelector('[data-testid="export-dialog"]');
    if (!dialog || !button('Cancel', dialog)) done('no dialog with a Cancel');
    button('Cancel', dialog).click();
    wait(() => !document.querySelector('[data-testid="export-dialog"]')).then(() => done(true));
  )js");
  ASSERT_EQ(cancelled, json(true));
  // The page's export has ended once the dialog offers the export again (no longer busy).
  const json ended = window_->script(std::string(kPageHelpers) + R"js(
    button('Export').click();
    wait(() => {
      const dialog = document.querySelector('[data-testid="export-dialog"]');
      const b = dialog && button('Export 24 Images', dialog);
      return b && !b.hasAttribute('aria-busy');
    }).then(() => done(window.__toasts));
  )js");
  EXPECT_EQ(ended, json::array()) << "a toast after the Cancel";
  // The set's abort runs off the window's thread: what it made goes, and nothing else.
  EXPECT_TRUE(eventually([&] { return listing(dir_) == before_; }, std::chrono::seconds(60)))
      << ::testing::PrintToString(listing(dir_));
  EXPECT_EQ(listing(dir_), before_);
}

TEST_F(ExportEndWindow, ThePagesProcessKilledMidExportLeavesNothingAndTheAppComesBack) {
  start_all_sizes();
  const pid_t program = window_->driver().program();
  ASSERT_GT(program, 0);
  const std::vector<pid_t> killed = page_processes_of(program);
  for (pid_t p : killed) ASSERT_EQ(kill(p, SIGKILL), 0);
  ASSERT_FALSE(killed.empty()) << "no page process under " << program;
  EXPECT_TRUE(eventually([&] { return listing(dir_) == before_; }, std::chrono::seconds(60)))
      << ::testing::PrintToString(listing(dir_));
  EXPECT_EQ(listing(dir_), before_);

  // The driver's session ends with the page's process; a second driver takes the same program
  // again through the inspector address that the first one gave it.
  const std::string address = inspector_address(program);
  ASSERT_FALSE(address.empty()) << "the program has no inspector address";
  WebDriver again({}, {"--target=" + address});
  ASSERT_TRUE(again.ready());
  ASSERT_TRUE(again.attach()) << again.last_error();

  // The window shows the app again, in a new page process, where the user was.
  ASSERT_TRUE(eventually([&] {
    auto v = again.run(
        "return document.readyState === 'complete' && typeof window.__OSTREL__ === 'object' && "
        "!!document.querySelector('[data-testid=\"project-id\"]');");
    return v && v->is_boolean() && v->get<bool>();
  }, std::chrono::seconds(90))) << "the app did not come back: " << again.last_error();
  for (pid_t p : killed) EXPECT_FALSE(process_alive(p));
  // And it works: once the builder has drawn its project, a click of the driver's pointer on its
  // Export button opens the export dialog (the click does nothing more when repeated).
  ASSERT_TRUE(eventually([&] {
    auto v = again.run(
        "const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Export');"
        "if (b) b.dataset.testExport = '1';"
        "return !!b && !!document.querySelector('[data-testid=\"editor-canvas\"] canvas') &&"
        " !!document.querySelector('[data-layer]');");
    return v && v->is_boolean() && v->get<bool>();
  }, std::chrono::seconds(60))) << again.last_error();
  EXPECT_TRUE(eventually([&] {
    const auto button = again.element("[data-test-export]");
    if (button) (void)again.click(*button);
    auto v = again.run("return !!document.querySelector('[data-testid=\"export-dialog\"]');");
    return v && v->is_boolean() && v->get<bool>();
  })) << again.last_error();
  const auto version = again.run_async(
      "window.__OSTREL__.invoke('app_version').then(done, (e) => done({ err: String(e) }));");
  EXPECT_EQ(version.value_or(json()), json("0.1.0")) << again.last_error();
  EXPECT_EQ(listing(dir_), before_);
}

}  // namespace
}  // namespace ostrel::testing
