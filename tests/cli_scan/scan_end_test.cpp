// A command-line scan killed outright (kill -9) in the middle: the next start of the program
// lists it as failed, with what it saved kept, and a new scan runs. The scan is held at its
// review step by the fake AI endpoint, so it is killed at a known point.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "cli/background_ostrel.hpp"
#include "cli/request_gate.hpp"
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
    fakes::FakePlayApp habit{"g.habit", "Habit Tracker Pro"};
    play_.set_search("habit tracker", {habit});
    play_.add_app(habit);
    play_.set_reviews("g.habit", 3, {{"Crashes a lot", 1}});
    play_.set_reviews("g.habit", 2, {{"Crashes a lot", 1}});
    app_store_.set_search("habit tracker", {fakes::FakeStoreApp{"Habit AS", 101}});
    app_store_.add_app(fakes::FakeStoreApp{"Habit AS", 101});
    app_store_.set_reviews(101, {{"Too pricey", "2"}});
    ai_.respond([this](const fakes::ChatCall& call) {
      const std::string system = call.system_prompt();
      std::string content = R"(["habit tracker"])";
      if (system.find("product analyst") != std::string::npos) {
        if (!gate_.is_open()) gate_.arrive_and_wait();
        content = R"([{"label":"Crashes","description":"The app crashes.","severity":"high",)"
                  R"("keywords":[],"source_apps":["Habit Tracker Pro"]}])";
      } else if (system.find("keyword researcher") != std::string::npos) {
        content = "[]";  // nothing new from the competitors
      }
      fakes::Reply r;
      r.body = fakes::chat_body({content});
      return r;
    });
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

  RequestGate gate_;
  fakes::FakeAi ai_;
  fakes::FakeAppStore app_store_;
  fakes::FakeGooglePlay play_;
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
