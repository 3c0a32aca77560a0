// The commands that read web pages, with a real Chromium on loopback pages: the page text command
// and the web-address idea of the scan command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "fakes/http_server.hpp"
#include "lib/command_driver.hpp"
#include "scan_engine/scan.hpp"
#include "scraper/chrome_test_support.hpp"
#include "settings.hpp"
#include "support/clock.hpp"
#include "support/endpoints.hpp"
#include "support/worker_pool.hpp"

namespace ostrel::lib {
namespace {

using testing::CommandDriver;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Keeps only the payloads of "scan-progress" events. The lock lets emits and the test's reads
// happen on different threads; progress() returns a copy made under the lock.
class Recorder final : public EventEmitter {
 public:
  void emit(std::string_view event, std::string payload) override {
    std::lock_guard lock(mu_);
    if (event == "scan-progress") progress_.push_back(std::move(payload));
  }
  std::vector<std::string> progress() const {
    std::lock_guard lock(mu_);
    return progress_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> progress_;
};

class PageTextCommands : public ::testing::Test {
 protected:
  // Saves the process-wide endpoints so the destructor can restore them. Every store address
  // points at port 1 on loopback. The sleeper records waits instead of sleeping, the cookie
  // bootstrap answers a fixed cookie, and both settings loaders return settings_.
  PageTextCommands() : saved_(support::endpoints()) {
    // Nothing of a scan may leave the machine.
    support::Endpoints e = saved_;
    e.itunes = e.itunes_hints = e.play = "http://127.0.0.1:1";
    support::set_endpoints(e);
    scan_env_.sleeper = &sleeper_;
    scan_env_.ai_options.sleeper = &sleeper_;
    scan_env_.pool = &pool_;
    scan_env_.bootstrap_cookies = [](const std::optional<std::string>&, bool, support::Sleeper&) -> Result<std::string> {
      return std::string("NID=1");
    };
    // Captures this, so a test that changes settings_ before a call is seen by that call.
    scan_env_.load_settings = [this] { return settings_; };
    auto& ctx = d_.context();
    ctx.sleeper = &sleeper_;
    ctx.scan_env = &scan_env_;
    ctx.events = &events_;
    ctx.load_settings = [this] { return settings_; };
  }
  ~PageTextCommands() override { support::set_endpoints(saved_); }

  // Each page gets a fresh path (/p1, /p2, ...), so several pages in one test do not replace each
  // other's handler. The HTML is captured by value.
  std::string serve(std::string html) {
    const std::string path = "/p" + std::to_string(++pages_);
    server_.on("GET", path, [html](const fakes::RecordedRequest&) {
      fakes::Reply r;
      r.content_type = "text/html; charset=utf-8";
      r.body = html;
      return r;
    });
    return server_.base_url() + path;
  }
  // The idea is spliced in without escaping, so it must not contain a quote or a backslash. The AI
  // address is on port 1 of loopback.
  std::string scan_args(const std::string& idea) const {
    return R"({"idea":")" + idea +
           R"(","languages":["en"],"customKeywords":[],"aiConfig":{"api_base_url":"http://127.0.0.1:1/v1","api_key":null,"model_name":"m"}})";
  }

  // Members are built in declaration order: home_ must exist before env_ points HOME at it, and
  // the driver is built after the fakes it uses.
  scraper::testing::TempDir home_;
  scraper::testing::ScopedEnv env_{"HOME", home_.path().string()};
  support::Endpoints saved_;
  fakes::HttpServer server_;
  support::RecordingSleeper sleeper_;
  support::WorkerPool pool_{4};
  scan_engine::ScanEnvironment scan_env_;
  settings::AppSettings settings_;
  Recorder events_;
  CommandDriver d_;
  int pages_ = 0;
};

TEST_F(PageTextCommands, PageTextIsCutAtTheLastBlankWithinTheLimit) {
  // 6000 characters whose only blank follows 4990 'a's. The cut drops the blank and everything
  // after it, then appends "...".
  const std::string text = std::string(4990, 'a') + " " + std::string(1009, 'b');
  const auto got = d_.ok("cmd_fetch_url_text", R"({"url":")" + serve("<html><body><p>" + text + "</p></body></html>") +
                                                   R"(","headless":null})");
  EXPECT_EQ(got.get<std::string>(), std::string(4990, 'a') + "...");
  EXPECT_EQ(d_.error("cmd_fetch_url_text", R"({"url":")" + serve("<html><body></body></html>") + R"("})"),
            "Page rendered but no text content found.");
}

TEST_F(PageTextCommands, RefusalsBeforeAnyBrowser) {
  // Addresses that are not http or https are refused with a fixed text before any browser starts.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "chrome://settings"}) {
    EXPECT_EQ(d_.error("cmd_fetch_url_text", std::string(R"({"url":")") + url + R"("})"),
              "Only http and https addresses can be turned into text")
        << url;
  }
  // The executable is the settings' one; a path sent with the call is not run.
  settings_.chromePath = (home_.path() / "no-such-chrome").string();
  EXPECT_THAT(d_.error("cmd_fetch_url_text", R"({"url":"http://127.0.0.1:1/","chromePath":"/bin/sh"})"),
              StartsWith("Failed to launch Chrome: "));
  EXPECT_EQ(d_.error("cmd_fetch_url_text", R"({"url":5})"),
            testing::arg_error("cmd_fetch_url_text", "url", "invalid type: integer `5`, expected a string"));
}

TEST_F(PageTextCommands, AWebAddressIdeaBecomesThePagesText) {
  // The bytes C3 A9 are UTF-8 for é, so "Café habit app" is 14 characters but 15 bytes. The
  // "Extracted 15 chars" step therefore counts bytes.
  const std::string url = serve("<html><body><main><p>Caf\xC3\xA9 habit app</p></main></body></html>");
  const auto answer = d_.ok("cmd_start_poc_scan", scan_args(url));
  EXPECT_FALSE(d_.state().running);
  const auto progress = events_.progress();
  ASSERT_GE(progress.size(), 5u);
  EXPECT_THAT(std::vector<std::string>(progress.begin(), progress.begin() + 4),
              ElementsAre(R"({"step":"browser","message":"Launching Chrome for URL extraction...","progress":0.02})",
                          R"({"step":"browser","message":"Browser ready.","progress":0.04})",
                          R"({"step":"url","message":"Fetching URL content...","progress":0.05})",
                          R"({"step":"url","message":"Extracted 15 chars from URL.","progress":0.08})"));
  const auto id = answer.at("scan_id").get<std::int64_t>();
  // The scan meta check runs only when the answer carries a stored id; the stored idea must be the
  // page text, not the address.
  if (id > 0) {
    EXPECT_EQ(d_.ok("cmd_get_scan_meta", R"({"scanId":)" + std::to_string(id) + "}").at("appIdea"),
              "Caf\xC3\xA9 habit app");
  }
}

TEST_F(PageTextCommands, StopWhileChromeStartsEndsTheCallWithoutAScan) {
  // Chrome's settle wait after connecting is where the user presses stop.
  sleeper_.on_wait([this](std::chrono::milliseconds) { d_.state().running = false; });
  const auto raw = d_.call("cmd_start_poc_scan", scan_args(serve("<p>never read</p>")));
  ASSERT_TRUE(raw && raw->ok) << (raw ? raw->json : "");
  // A scan stopped before it is stored answers id 0 and no results. The last progress event is
  // "stopped", at the fraction of the fetch step.
  EXPECT_EQ(raw->json, R"({"scan_id":0,"results":[]})");
  EXPECT_THAT(events_.progress(),
              ElementsAre(R"({"step":"browser","message":"Launching Chrome for URL extraction...","progress":0.02})",
                          R"({"step":"browser","message":"Browser ready.","progress":0.04})",
                          R"({"step":"url","message":"Fetching URL content...","progress":0.05})",
                          R"({"step":"stopped","message":"Scan stopped by user.","progress":0.05})"));
  EXPECT_FALSE(d_.state().running);
  EXPECT_TRUE(d_.ok("cmd_get_scan_history", R"({"projectId":null})").empty());
}

}  // namespace
}  // namespace ostrel::lib
