// Once a scan is stopped it sends no further request: nothing follows the AI check, Chrome does not
// open the store's apps page, and a step's first call is not made. Every fake records what reached
// it; the stop is placed by a held request or by the sink's own reports, never by timing.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "cli/held_scan.hpp"
#include "fakes/scoped_env.hpp"
#include "gp_http/cookie_cache.hpp"
#include "scan_engine/scan_test_support.hpp"
#include "scan_engine/stop_test_support.hpp"

namespace ostrel::scan_engine {
namespace {

using namespace std::chrono_literals;

// Only a run that misses the stop waits this long.
constexpr auto kHangBudget = 2min;

class RequestsAfterStop : public testing::ScanFixture {
 protected:
  RequestsAfterStop() { gp_http::lock_cookie_cache().set(std::string("NID=1")); }

  // "METHOD path" of every request that reached a fake: the AI endpoint's, then Google Play's,
  // then the App Store's.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (fakes::HttpServer* server : {&ai_.server(), &play_.server(), &app_store_.server()}) {
      for (const auto& r : server->requests()) out.push_back(r.method + " " + r.path);
    }
    return out;
  }
  void forget_requests() {
    for (fakes::HttpServer* server : {&ai_.server(), &play_.server(), &app_store_.server()}) {
      server->clear_requests();
    }
  }
  // A brainstormed scan, which checks the AI endpoint first.
  ScanRequest brainstormed() {
    ScanRequest r = custom({});
    r.custom_keywords.reset();
    return r;
  }
  // The real cookie step (the machine's Chromium, its profile under a HOME of the test's own) and
  // the stop looked for every millisecond while a call is in flight.
  ScanEnvironment stopping_env() {
    ScanEnvironment e = env();
    e.bootstrap_cookies = {};
    e.stop_check_every = 1ms;
    return e;
  }

  fakes::ScopedEnv home_{{"HOME", (dir_.path() / "home").string()}};
};

// The stop comes while the AI check's answer is held back (the run returns at the stop, without
// that answer), or just as it is answered; no brainstorm follows, nor the cookie step's Chrome.
TEST_F(RequestsAfterStop, AStopDuringTheAiCheckEndsTheScanBeforeAnyOtherRequest) {
  struct Case {
    const char* name;
    bool cookies_cached;
    bool held;  // false: the stop comes as the check is answered
  };
  const Case cases[] = {
      {"held, cookies cached", true, true},
      {"held, no cookies cached", false, true},
      {"as it is answered, cookies cached", true, false},
  };
  const std::size_t scans = rows("scans");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forget_requests();
    gp_http::lock_cookie_cache().set(c.cookies_cached ? std::optional<std::string>("NID=1") : std::nullopt);
    testing::FlagSink sink;
    ostrel::testing::RequestGate gate;
    ai_.server().on("GET", "/v1/models", [&](const fakes::RecordedRequest&) {
      if (c.held) {
        gate.arrive_and_wait();
      } else {
        sink.stop.store(true);
      }
      fakes::Reply r;
      r.body = R"({"data":[{"id":"test-model"}]})";
      return r;
    });
    ScanEnvironment e = stopping_env();
    Result<ScanOutcome> outcome;
    {
      // Ended before the requests are counted, so that the check's own job is over too.
      support::WorkerPool pool(2);
      e.pool = &pool;
      auto scan = std::async(std::launch::async, [&] { return run_scan(brainstormed(), db_, sink, e); });
      if (c.held) {
        EXPECT_TRUE(gate.wait_arrival(kHangBudget));
        sink.stop.store(true);
        EXPECT_EQ(scan.wait_for(kHangBudget), std::future_status::ready) << "the run waited for the answer";
        gate.open();
      }
      outcome = scan.get();
    }
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->scan_id, 0);
    EXPECT_EQ(rows("scans"), scans);
    EXPECT_EQ(sent(), std::vector<std::string>{"GET /v1/models"});
  }
}

// The sink says stop before a call is made (from the report of the line given); the call is then
// not made, although the run has not asked the sink since: only the AI check reached a fake.
TEST_F(RequestsAfterStop, AStopBeforeACallKeepsItFromBeingSent) {
  const char* const lines[] = {
      "AI endpoint reachable",
      "Scan ID: ",
      "Brainstorming keywords for 1 languages...",
  };
  const std::size_t scans = rows("scans");
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    forget_requests();
    testing::FlagSink sink;
    sink.stop_at_line = line;
    auto outcome = run_scan(brainstormed(), db_, sink, stopping_env());
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->scan_id, 0);
    EXPECT_EQ(rows("scans"), scans);
    EXPECT_EQ(sent(), std::vector<std::string>{"GET /v1/models"});
  }
}

// The real cookie step, stopped by the sink in Chrome's settle wait after its launch: the launch
// ends there, the store is never asked for its apps page, and the scan ends before its row.
TEST_F(RequestsAfterStop, AStopDuringChromesLaunchSendsNoRequestForTheAppsPage) {
  gp_http::lock_cookie_cache().set(std::nullopt);
  testing::FlagSink sink;
  testing::StopAtWait sleeper(testing::wait_number(1), sink);
  ScanEnvironment e = stopping_env();
  e.sleeper = &sleeper;
  const std::size_t scans = rows("scans");
  auto outcome = run_scan(custom({"habit tracker"}), db_, sink, e);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->scan_id, 0);
  EXPECT_TRUE(sleeper.cut_short());
  EXPECT_EQ(sleeper.waits(), std::vector<std::chrono::milliseconds>{500ms});
  EXPECT_EQ(rows("scans"), scans);
  EXPECT_EQ(sent(), std::vector<std::string>{});
  EXPECT_EQ(gp_http::cached_cookies(), std::nullopt);
}

}  // namespace
}  // namespace ostrel::scan_engine
