// A command-line scan killed outright (kill -9) in the middle: the next start of the program
// lists it as failed, with what it saved kept, and a new scan runs. The scan is held at its
// review step by the fake AI endpoint, so it is killed at a known point.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "cli/background_ostrel.hpp"
#include "cli/held_scan.hpp"
#include "cli/cli_test_util.hpp"
#include "db/db_test_util.hpp"
#include "fakes/fake_ai.hpp"
#include "fakes/fake_app_store.hpp"
#include "fakes/fake_google_play.hpp"

namespace ostrel::testing {
namespace {

using nlohmann::json;

class ScanEnd : public ProgramTest {
 protected:
  void SetUp() override {
    keyring();
    ProgramTest::SetUp();
    write_settings(json{{"cliAuthEnabled", false}, {"apiBaseUrl", ai_.base_url()}, {"modelName", "test-model"}}
                       .dump());
  }
  void TearDown() override {
    gate_.open();
    ProgramTest::TearDown();
  }

  std::map<std::string, std::optional<std::string>> env() {
    return {{"APPDATA", root_.string()},
            {"HOME", (root_ / "home").string()},
            {"NO_COLOR", "1"},
            {"OSTREL_OTP", std::nullopt},
            {"OSTREL_ITUNES_URL", app_store_.base_url()},
            {"OSTREL_ITUNES_HINTS_URL", app_store_.base_url()},
            {"OSTREL_PLAY_URL", play_.base_url()}};
  }
  RunOptions options() {
    RunOptions o;
    for (const auto& [k, v] : env()) o.env[k] = v;
    o.timeout = kHangBudget;
    return o;
  }
  std::string value(const std::string& sql) {
    db::testing::RawDb raw(app_dir());
    return raw.value(sql);
  }

  HeldScanFakes fakes_;
  RequestGate& gate_ = fakes_.gate;
  fakes::FakeAi& ai_ = fakes_.ai;
  fakes::FakeAppStore& app_store_ = fakes_.app_store;
  fakes::FakeGooglePlay& play_ = fakes_.play;
};

TEST_F(ScanEnd, AScanKilledOutrightIsListedAsFailedAtTheNextStartAndANewScanRuns) {
  BackgroundProgram scan(OSTREL_BINARY, {"scan", "--idea", "A habit app", "--langs", "en"}, env(), root_);
  ASSERT_TRUE(gate_.wait_arrival(kHangBudget)) << scan.err();
  EXPECT_EQ(value("SELECT status FROM scans WHERE id = 1"), "scanning");
  const std::string saved = value("SELECT COUNT(*) FROM keyword_results WHERE scan_id = 1");
  EXPECT_EQ(saved, "2");
  scan.kill_now();
  gate_.open();

  RunResult listed = run({"list-scans"}, options());
  ASSERT_EQ(listed.status, 0) << listed.err;
  const json scans = json::parse(listed.out);
  ASSERT_EQ(scans.size(), 1u) << listed.out;
  EXPECT_EQ(scans[0]["status"], "error");
  EXPECT_EQ(scans[0]["result_count"], 1);  // "habit tracker" in English, from both stores
  EXPECT_EQ(value("SELECT COUNT(*) FROM keyword_results WHERE scan_id = 1"), saved);

  RunResult next = run({"scan", "--idea", "A habit app", "--langs", "en"}, options());
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(json::parse(next.out)["scan_id"], 2);
  EXPECT_EQ(value("SELECT group_concat(id || '|' || status, ',') FROM (SELECT id, status FROM scans ORDER BY id)"),
            "1|error,2|done");
}

}  // namespace
}  // namespace ostrel::testing
