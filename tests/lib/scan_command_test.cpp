// The scan command through the dispatcher: a whole scan against the loopback stores and AI with
// its recorded events, the one-scan-at-a-time flag, a stop mid-scan and the argument errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "fakes/fake_ai.hpp"
#include "fakes/fake_app_store.hpp"
#include "fakes/fake_google_play.hpp"
#include "gp_http/cookie_cache.hpp"
#include "lib/command_driver.hpp"
#include "logging.hpp"
#include "scan_engine/scan.hpp"
#include "settings.hpp"
#include "support/clock.hpp"
#include "support/endpoints.hpp"
#include "support/worker_pool.hpp"

namespace ostrel::lib {
namespace {

using testing::arg_error;
using testing::CommandDriver;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One emitted event, kept with its name and payload in the order it arrived.
struct Event {
  std::string name;
  std::string payload;
};

// Records every event under a lock and returns copies. names() keeps the same order as events(),
// so an index found in one addresses the other.
class RecordingEmitter final : public EventEmitter {
 public:
  void emit(std::string_view event, std::string payload) override {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(event), std::move(payload)});
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.name);
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
};

class ScanCommand : public ::testing::Test {
 protected:
  // Points all three store endpoints at the fakes, and clears the shared cookie cache so no cookie
  // carries over from another test. It wires the recording sleeper, the fixed random, the pool and
  // a fixed cookie into the scan. It seeds one Play app and one App Store app for "habit tracker",
  // so a one-keyword scan gives one result per store.
  ScanCommand() : saved_(support::endpoints()) {
    support::Endpoints e = saved_;
    e.itunes = app_store_.base_url();
    e.itunes_hints = app_store_.base_url();
    e.play = play_.base_url();
    support::set_endpoints(e);
    gp_http::lock_cookie_cache().set(std::nullopt);

    scan_env_.sleeper = &sleeper_;
    scan_env_.random = &random_;
    scan_env_.pool = &pool_;
    scan_env_.ai_options.sleeper = &sleeper_;
    scan_env_.bootstrap_cookies = [](const std::optional<std::string>&, bool, support::Sleeper&) -> Result<std::string> {
      return std::string("NID=1");
    };
    scan_env_.load_settings = [] { return settings::AppSettings{}; };
    auto& ctx = d_.context();
    ctx.scan_env = &scan_env_;
    ctx.events = &events_;
    ctx.sleeper = &sleeper_;
    ctx.load_settings = [] { return settings::AppSettings{}; };

    fakes::FakePlayApp habit{"g.habit", "Habit Tracker Pro"};
    play_.set_search("habit tracker", {habit});
    play_.add_app(habit);
    app_store_.set_search("habit tracker", {fakes::FakeStoreApp{"Habit AS", 101}});
    app_store_.add_app(fakes::FakeStoreApp{"Habit AS", 101});
  }
  // Restores the process-wide endpoints and clears the cookie cache again, so later tests start
  // clean.
  ~ScanCommand() override {
    support::set_endpoints(saved_);
    gp_http::lock_cookie_cache().set(std::nullopt);
  }

  // Builds the scan arguments with the fake AI's address. extra is spliced in as raw key-value
  // text before the closing brace; for example, args(R"("maxKeywords":0)") ends with
  // ,"maxKeywords":0}.
  std::string args(std::string_view extra = "") const {
    std::string a = R"({"idea":"A habit app","languages":["en"],"aiConfig":{"api_base_url":")" + ai_.base_url() +
                    R"(","api_key":null,"model_name":"test-model"})";
    if (!extra.empty()) a += "," + std::string(extra);
    return a + "}";
  }

  support::Endpoints saved_;
  fakes::FakeAi ai_;
  fakes::FakeAppStore app_store_;
  fakes::FakeGooglePlay play_;
  support::RecordingSleeper sleeper_;
  support::SequenceRandom random_{{0}};
  support::WorkerPool pool_{8};
  scan_engine::ScanEnvironment scan_env_;
  RecordingEmitter events_;
  CommandDriver d_;
};

TEST_F(ScanCommand, WholeScanAnswersItsResultsAndSendsTheEventsInOrder) {
  // The AI suggests nothing, so the custom keyword is the only one scanned.
  ai_.reply_content("[]");
  const auto raw = d_.call("cmd_start_poc_scan", args(R"("customKeywords":["habit tracker"],"maxKeywords":0)"));
  ASSERT_TRUE(raw && raw->ok) << (raw ? raw->json : "");
  EXPECT_FALSE(d_.state().running);
  // The keys in the order of the record.
  EXPECT_TRUE(raw->json.starts_with(R"({"scan_id":)")) << raw->json;
  const auto answer = *support::json::parse(raw->json);
  const auto& results = answer.at("results");
  ASSERT_EQ(results.size(), 2u);  // one keyword in both stores
  const auto scan_id = answer.at("scan_id").get<std::int64_t>();
  EXPECT_GT(scan_id, 0);

  const auto events = events_.events();
  const auto names = events_.names();
  // scan-id once, before any result; seed keywords before the results; every result sent once more
  // as an event, in the answer's records.
  const auto id_at = std::find(names.begin(), names.end(), "scan-id");
  ASSERT_NE(id_at, names.end());
  EXPECT_EQ(std::count(names.begin(), names.end(), "scan-id"), 1);
  // The scan-id payload is the bare number, the same one the answer carries.
  EXPECT_EQ(events[id_at - names.begin()].payload, std::to_string(scan_id));
  const auto seeds_at = std::find(names.begin(), names.end(), "scan-seed-keywords");
  ASSERT_NE(seeds_at, names.end());
  EXPECT_EQ(events[seeds_at - names.begin()].payload, R"(["habit tracker"])");
  const auto first_result = std::find(names.begin(), names.end(), "scan-result");
  EXPECT_LT(id_at, first_result);
  EXPECT_LT(seeds_at, first_result);
  std::size_t result_events = 0;
  for (const auto& e : events) {
    if (e.name != "scan-result") continue;
    ++result_events;
    auto v = support::json::parse(e.payload);
    ASSERT_TRUE(v) << e.payload;
    // Each result event carries the translated_keyword field.
    EXPECT_TRUE(v->contains("translated_keyword"));
  }
  EXPECT_GE(result_events, 2u);
  for (const auto& e : events) {
    if (e.name == "scan-review-insights") {
      EXPECT_TRUE(e.payload.starts_with("[")) << e.payload;
    }
  }
  // Progress payloads: keys in order, the fraction in its short 32-bit form.
  ASSERT_EQ(names.front(), "scan-progress");
  // The first event is the init step, written with progress 0.0.
  EXPECT_EQ(events.front().payload, R"({"step":"init","message":"Starting scan for: A habit app","progress":0.0})");
  bool saw_short_float = false;
  for (const auto& e : events) {
    if (e.name == "scan-progress" && e.payload.find(R"("progress":0.02})") != std::string::npos) saw_short_float = true;
  }
  EXPECT_TRUE(saw_short_float);
  EXPECT_EQ(names.back(), "scan-progress");
  // The last event is the done step.
  EXPECT_THAT(events.back().payload, HasSubstr(R"("step":"done")"));
  // The scan that was stored is the one answered.
  EXPECT_EQ(d_.ok("cmd_get_detailed_scan", R"({"scanId":)" + std::to_string(scan_id) + "}").size(), 2u);
}

TEST_F(ScanCommand, ASecondStartWhileOneRunsIsRefusedAndTheFirstGoesOn) {
  std::optional<std::string> second;
  bool flag_during = false;
  // Only the first AI call issues the nested start; setting second makes later calls just answer
  // the keyword list.
  ai_.respond([&](const fakes::ChatCall&) {
    if (!second) {
      // Inside the first scan's brainstorm: the flag is held by it.
      second = d_.error("cmd_start_poc_scan", args());
      flag_during = d_.state().running;
    }
    fakes::Reply r;
    r.body = fakes::chat_body({R"(["habit tracker"])"});
    return r;
  });
  const auto answer = d_.ok("cmd_start_poc_scan", args());
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, "A scan is already running. Please wait or stop it first.");
  EXPECT_TRUE(flag_during);
  EXPECT_FALSE(answer.at("results").empty());
  EXPECT_FALSE(d_.state().running);
  // Only one scan row: the refused call stored nothing.
  EXPECT_EQ(d_.ok("cmd_get_scan_history", R"({"projectId":null})").size(), 1u);
}

TEST_F(ScanCommand, StopMidScanEndsItEarlyAndTheNextStartWorks) {
  bool stopped = false;
  // The stop is sent during the first AI call, which is inside brainstorming, before any store
  // search.
  ai_.respond([&](const fakes::ChatCall&) {
    if (!stopped) {
      stopped = true;
      EXPECT_TRUE(d_.ok("cmd_stop_scan").is_null());
    }
    fakes::Reply r;
    r.body = fakes::chat_body({R"(["habit tracker", "daily planner"])"});
    return r;
  });
  const auto answer = d_.ok("cmd_start_poc_scan", args());
  ASSERT_TRUE(stopped);
  // Only a non-negative id is required, so a stopped scan may answer 0.
  EXPECT_GE(answer.at("scan_id").get<std::int64_t>(), 0);
  // Stopped after the seed keywords: no store was searched.
  EXPECT_TRUE(answer.at("results").empty());
  EXPECT_EQ(play_.server().requests().size() + app_store_.server().requests().size(), 0u);
  EXPECT_FALSE(d_.state().running);

  // The first scan's handler would still offer "daily planner" to the competitor-keyword step.
  ai_.reset_replies();
  ai_.reply_content("[]");
  // A fresh start after a stop scans both stores again, which shows the stop left no flag set.
  const auto again = d_.ok("cmd_start_poc_scan", args(R"("customKeywords":["habit tracker"])"));
  EXPECT_EQ(again.at("results").size(), 2u) << again.dump(1);
}

// take() answers a token only when the flag is free. After a user stop clears the flag, a new take
// succeeds. Releasing the older token must not clear the flag now held by the newer one.
TEST_F(ScanCommand, AnOlderCallsEndDoesNotClearANewerScansFlag) {
  ScanState state;
  const auto first = state.take();
  ASSERT_TRUE(first);
  EXPECT_FALSE(state.take());
  state.running.store(false);  // stopped by the user
  const auto second = state.take();
  ASSERT_TRUE(second);
  EXPECT_FALSE(state.held_by(*first));
  state.release(*first);  // the old call finishing
  EXPECT_TRUE(state.running);
  EXPECT_TRUE(state.held_by(*second));
  state.release(*second);
  EXPECT_FALSE(state.running);
}

TEST_F(ScanCommand, ArgumentErrorsLeaveTheFlagAsItWas) {
  const std::string cmd = "cmd_start_poc_scan";
  const std::string ai = R"("aiConfig":{"api_base_url":"http://127.0.0.1:1/v1","api_key":null,"model_name":"m"})";
  struct Case {
    std::string args;
    std::string key;
    std::string reason;
  };
  // A case with an empty reason checks only the message prefix; one with a reason checks the full
  // text built by arg_error.
  const std::vector<Case> cases = {
      {"{}", "idea", "command cmd_start_poc_scan missing required key idea"},
      {R"({"idea":"x"})", "languages", "command cmd_start_poc_scan missing required key languages"},
      {R"({"idea":"x","languages":[]})", "aiConfig", ""},
      {R"({"idea":"x","languages":[],)" + ai + R"(,"maxKeywords":-1})", "maxKeywords",
       "invalid value: integer `-1`, expected u32"},
      {R"({"idea":"x","languages":[],)" + ai + R"(,"maxKeywords":2.5})", "maxKeywords",
       "invalid type: floating point `2.5`, expected u32"},
      {R"({"idea":"x","languages":[],)" + ai + R"(,"customKeywords":"a"})", "customKeywords", ""},
      {R"({"idea":"x","languages":[],)" + ai + R"(,"headless":"yes"})", "headless", ""},
      {R"({"idea":"x","languages":[],)" + ai + R"(,"projectId":"1"})", "projectId", ""},
      {R"({"idea":"x","languages":[],)" + ai + R"(,"projectId":-1})", "projectId",
       "invalid value: integer `-1`, expected u64"},
      {R"({"idea":"x","languages":[],)" + ai + R"(,"projectId":1.5})", "projectId",
       "invalid type: floating point `1.5`, expected u64"},
  };
  // Runs every case with the flag off and on, so argument errors neither take nor free it.
  for (const bool running : {false, true}) {
    d_.state().running = running;
    for (const auto& c : cases) {
      const auto err = d_.error(cmd, c.args);
      if (c.reason.empty()) {
        EXPECT_THAT(err, ::testing::StartsWith("invalid args `" + c.key + "` for command `" + cmd + "`: ")) << c.args;
      } else {
        EXPECT_EQ(err, arg_error(cmd, c.key, c.reason)) << c.args;
      }
      EXPECT_EQ(d_.state().running, running) << c.args;
    }
  }
  // No case got far enough to emit an event.
  EXPECT_TRUE(events_.events().empty());
  // An id past the store's range is read, and names no project.
  d_.state().running = false;
  // The largest u64 is accepted by the parser and fails only on the project lookup.
  EXPECT_EQ(d_.error(cmd, R"({"idea":"x","languages":[],)" + ai + R"(,"projectId":18446744073709551615})"),
            "Invalid scan request: project 18446744073709551615 does not exist");
  EXPECT_FALSE(d_.state().running);
}

// Project 1 is created as "Default" by the first scan on an empty store; any other missing project
// is refused and not created.
TEST_F(ScanCommand, AFirstScanForProjectOneOnAFreshStoreIsFiledUnderDefault) {
  ai_.reply_content("[]");
  ASSERT_EQ(d_.ok("cmd_get_projects"), support::json::Value::array());
  // Any other project must exist.
  EXPECT_EQ(d_.error("cmd_start_poc_scan", args(R"("customKeywords":["habit tracker"],"projectId":2)")),
            "Invalid scan request: project 2 does not exist");
  EXPECT_EQ(d_.ok("cmd_get_projects"), support::json::Value::array());

  const auto answer = d_.ok("cmd_start_poc_scan", args(R"("customKeywords":["habit tracker"],"projectId":1)"));
  const auto scan_id = answer.at("scan_id").get<std::int64_t>();
  ASSERT_GT(scan_id, 0);
  const auto projects = d_.ok("cmd_get_projects");
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].at("id"), 1);
  EXPECT_EQ(projects[0].at("name"), "Default");
  const auto history = d_.ok("cmd_get_scan_history", R"({"projectId":1})");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].at("id"), scan_id);
  EXPECT_EQ(d_.ok("cmd_get_project_competitors", R"({"projectId":1})").size(), 2u);  // one per store

  // The next scan for project 1 goes under the same project.
  d_.ok("cmd_start_poc_scan", args(R"("customKeywords":["habit tracker"],"projectId":1)"));
  EXPECT_EQ(d_.ok("cmd_get_projects").size(), 1u);
  EXPECT_EQ(d_.ok("cmd_get_scan_history", R"({"projectId":1})").size(), 2u);
}

// The AI address carries credentials in both the userinfo and the query. The logged ai_url must
// equal the bare base address, and no log message or field may contain "secret".
TEST_F(ScanCommand, TheLoggedAiAddressKeepsNoCredentials) {
  logging::Capture capture;
  ai_.reply_content("[]");
  std::string base = ai_.base_url();
  // Inserts the userinfo right after the scheme's "://".
  base.insert(base.find("://") + 3, "user:secret-in-userinfo@");
  const std::string a = R"({"idea":"A habit app","languages":["en"],"customKeywords":["habit tracker"],)"
                        R"("aiConfig":{"api_base_url":")" +
                        base + R"(?key=secret-in-query","api_key":null,"model_name":"test-model"}})";
  d_.call("cmd_start_poc_scan", a);
  bool logged_start = false;
  for (const auto& e : capture.events()) {
    if (e.message == "Starting scan") {
      logged_start = true;
      EXPECT_EQ(e.field("ai_url"), ai_.base_url());
    }
    EXPECT_EQ(e.message.find("secret"), std::string::npos) << e.message;
    for (const auto& f : e.fields) EXPECT_EQ(f.value.find("secret"), std::string::npos) << e.message << " " << f.name;
  }
  EXPECT_TRUE(logged_start);
}

TEST_F(ScanCommand, EngineFailureIsAnsweredAndFreesTheFlag) {
  // Brainstorming needs the AI endpoint; this one answers nothing.
  fakes::Reply down;
  down.status = 503;
  down.body = "down";
  // The models endpoint answers 503, so the pre-scan check fails before brainstorming, and the
  // flag must be released.
  ai_.models_reply(down);
  const auto err = d_.error("cmd_start_poc_scan", args());
  EXPECT_THAT(err, ::testing::StartsWith("Pre-scan check failed"));
  EXPECT_FALSE(d_.state().running);
}

}  // namespace
}  // namespace ostrel::lib
