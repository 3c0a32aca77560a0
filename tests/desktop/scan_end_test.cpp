// The real window and the end of a scan: closing the window (no tray, so closing quits) in the
// middle of a scan leaves the row of a stopped scan, and a window that starts beside a live
// command-line scan leaves that scan alone while it marks a crashed one failed. The scans are
// held at their review step by the fake AI endpoint.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>

#include "cli/background_ostrel.hpp"
#include "cli/held_scan.hpp"
#include "db/db_test_util.hpp"
#include "desktop/webdriver.hpp"
#include "desktop/x_window.hpp"
#include "fakes/fake_ai.hpp"
#include "fakes/fake_app_store.hpp"
#include "fakes/fake_google_play.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTitle = "Ostrel - App Store Optimizer";
constexpr auto kHang = std::chrono::minutes(5);

class ScanEndWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "ostrel-scanend-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    for (const char* d : {"home", "runtime", "home/cache", "appdata"}) fs::create_directories(root_ / d);
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override {
    gate_.open();
    driver_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path data() const { return root_ / "appdata" / "com.ostrel.app"; }
  std::map<std::string, std::string> env() const {
    return {{"APPDATA", (root_ / "appdata").string()},
            {"HOME", (root_ / "home").string()},
            {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
            {"XDG_CACHE_HOME", (root_ / "home" / "cache").string()},
            {"NO_COLOR", "1"},
            {"OSTREL_ITUNES_URL", app_store_.base_url()},
            {"OSTREL_ITUNES_HINTS_URL", app_store_.base_url()},
            {"OSTREL_PLAY_URL", play_.base_url()}};
  }

  // Starts the window and waits for its page.
  void open_window() {
    driver_ = std::make_unique<WebDriver>(env());
    ASSERT_TRUE(driver_->ready()) << "WebKitWebDriver did not start";
    ASSERT_TRUE(driver_->new_session(OSTREL_BINARY, {"--automation"})) << driver_->last_error();
    ASSERT_TRUE(driver_->start_page_drawn()) << driver_->last_error();
  }

  json invoke(const std::string& cmd, const json& args) {
    auto v = driver_->run_async("window.__OSTREL__.invoke(" + json(cmd).dump() + ", " + args.dump() +
                                ").then((ok) => done({ ok }), (err) => done({ err }));");
    EXPECT_TRUE(v.has_value()) << driver_->last_error();
    return v.value_or(json());
  }

  std::string value(const std::string& sql) {
    db::testing::RawDb raw(data());
    return raw.value(sql);
  }

  enum class End { CloseButton, Sigterm };
  // Starts a scan in the window, ends the app that way while the scan waits at its review step,
  // and lets the scan go on once the app has taken the request.
  void end_app_mid_scan(End how) {
    open_window();
    // Not awaited: the call answers only when the scan ends.
    auto started = driver_->run(
        "window.__OSTREL__.invoke('cmd_start_poc_scan', { idea: 'A habit app', languages: ['en'], maxKeywords: 1, "
        "aiConfig: { api_base_url: " + json(ai_.base_url()).dump() + ", model_name: 'test-model' } }); return true;");
    ASSERT_TRUE(started) << driver_->last_error();
    ASSERT_TRUE(gate_.wait_arrival(kHang)) << "the scan never reached its review step";
    ASSERT_EQ(value("SELECT status FROM scans WHERE id = 1"), "scanning");

    // This test's own window: another program's window could carry the same title.
    const pid_t app = driver_->program();
    ASSERT_GT(app, 0) << "the driver started no program";
    XDisplay x;
    const unsigned long w = x.find(kTitle, app);
    ASSERT_NE(w, 0u) << "no window titled " << kTitle << " owned by " << app;
    if (how == End::CloseButton) {
      x.request_close(w);
    } else {
      kill(app, SIGTERM);
    }
    // The window goes at once, but the stop is asked for only as the app winds down: the scan is
    // let on once the app's log says the stop is in force, or it could finish before the stop.
    EXPECT_TRUE(eventually([&] { return !x.viewable(w); }));
    ASSERT_TRUE(eventually([&] { return log_holds("Scan stop requested by user"); }, kHang))
        << "the app never asked the scan to stop";
    gate_.open();
    ASSERT_TRUE(eventually([&] { return !process_alive(app); }, kHang)) << "the app did not end";
  }

  bool log_holds(std::string_view text) const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data() / "logs", ec)) {
      std::ifstream in(entry.path());
      const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (all.find(text) != std::string::npos) return true;
    }
    return false;
  }

  void expect_stopped_row() {
    // As a stop after step 4 leaves it: "done" with its results, no rank history.
    EXPECT_EQ(value("SELECT status FROM scans WHERE id = 1"), "done");
    EXPECT_EQ(value("SELECT COUNT(*) FROM keyword_results WHERE scan_id = 1"), "2");
    EXPECT_EQ(value("SELECT COUNT(*) FROM rank_history"), "0");
  }

  fs::path root_;
  HeldScanFakes fakes_;
  RequestGate& gate_ = fakes_.gate;
  fakes::FakeAi& ai_ = fakes_.ai;
  fakes::FakeAppStore& app_store_ = fakes_.app_store;
  fakes::FakeGooglePlay& play_ = fakes_.play;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(ScanEndWindow, ClosingTheWindowMidScanLeavesTheRowOfAStoppedScan) {
  end_app_mid_scan(End::CloseButton);
  expect_stopped_row();
}

TEST_F(ScanEndWindow, SigtermMidScanLeavesTheRowOfAStoppedScan) {
  end_app_mid_scan(End::Sigterm);
  expect_stopped_row();
}

TEST_F(ScanEndWindow, AStartingWindowMarksACrashedScanFailedAndLeavesALiveOneScanning) {
  {
    auto db = db::Database::open(data());
    ASSERT_TRUE(db) << db.error();
  }
  // Left by a process that crashed.
  db::testing::RawDb(data()).exec(
      "INSERT INTO projects (id, name) VALUES (1, 'Default');"
      "INSERT INTO scans (app_idea, chosen_languages, project_id, status) VALUES ('crashed', 'en', 1, 'scanning');");
  std::ofstream(data() / "settings.json") << json{{"cliAuthEnabled", false}, {"apiBaseUrl", ai_.base_url()},
                                                  {"modelName", "test-model"}}.dump();
  std::map<std::string, std::optional<std::string>> cli_env;
  for (const auto& [k, v] : env()) cli_env[k] = v;
  cli_env["OSTREL_OTP"] = std::nullopt;
  BackgroundProgram cli(OSTREL_BINARY, {"scan", "--idea", "A habit app", "--langs", "en"}, cli_env, root_);
  ASSERT_TRUE(gate_.wait_arrival(kHang)) << cli.err();

  open_window();
  const json history = invoke("cmd_get_scan_history", {{"projectId", nullptr}});
  ASSERT_TRUE(history.contains("ok")) << history.dump();
  std::vector<std::string> rows;
  for (const auto& s : history["ok"]) rows.push_back(s["app_idea"].get<std::string>() + "|" + s["status"].get<std::string>());
  EXPECT_EQ(rows, (std::vector<std::string>{"A habit app|scanning", "crashed|error"}));

  gate_.open();
  EXPECT_EQ(cli.wait(), 0) << cli.err();
  EXPECT_EQ(value("SELECT status FROM scans WHERE id = 2"), "done");
}

}  // namespace
}  // namespace ostrel::testing
