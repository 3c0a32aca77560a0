// The bootstrap tests start the machine's Chromium for real, headless, against a loopback store.
#include <gtest/gtest.h>

#include <stop_token>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"
#include "gp_http/cookie_bootstrap.hpp"
#include "gp_http/cookie_cache.hpp"
#include "logging.hpp"
#include "test_util.hpp"

namespace ostrel::gp_http {
namespace {

using namespace std::chrono_literals;
using scraper::devtools::Cookie;

// A temporary HOME, so that Chrome's profile folder lives in a folder of the test's own.
class TempHome {
 public:
  // mkdtemp replaces the XXXXXX with random characters and creates the folder; HOME then points
  // there so the browser profile is made inside it.
  TempHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-gp-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
    if (const char* old = std::getenv("HOME")) old_ = old;
    ::setenv("HOME", path_.c_str(), 1);
  }
  ~TempHome() {
    ::setenv("HOME", old_.c_str(), 1);
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of a destructor.
    std::filesystem::remove_all(path_, ec);
  }

 private:
  std::string path_;
  std::string old_;
};

// Splits a Cookie header on "; " into a set so cookies compare regardless of order; for example
// "A=1; B=2" gives {"A=1", "B=2"}, and an empty header gives an empty set.
std::set<std::string> header_parts(const std::string& header) {
  std::set<std::string> parts;
  std::size_t start = 0;
  while (start <= header.size() && !header.empty()) {
    auto sep = header.find("; ", start);
    // When sep is npos, sep - start is larger than what remains, so substr takes the rest of the
    // header.
    parts.insert(header.substr(start, sep - start));
    if (sep == std::string::npos) break;
    start = sep + 2;
  }
  return parts;
}

// Counts only events of this level with exactly this message from the ostrel::gp_http target.
std::size_t count_events(const logging::Capture& capture, logging::Level level,
                         std::string_view message) {
  std::size_t n = 0;
  for (const auto& e : capture.events())
    if (e.level == level && e.message == message && e.target == "ostrel::gp_http") ++n;
  return n;
}

// Kept are cookies whose domain is the host or a parent domain, with or without a leading dot and
// in any letter case; a sibling host, a name that merely ends in the same letters, another site
// and an empty domain are dropped. Values stay byte for byte, even with "; " inside, and reply
// order is kept.
TEST(CookieHeader, KeepsTheStoresDomainsInReplyOrderBytesUnchanged) {
  const std::vector<Cookie> cookies = {
      {"NID", "511=a b; c", ".google.com"},
      {"AEC", "x==", "play.google.com"},
      {"YSC", "tracker", ".youtube.com"},
      {"SID", "s", "accounts.google.com"},
      {"EVIL", "e", "oogle.com"},
      {"BARE", "b", "google.com"},
      {"CASE", "c", ".Google.COM"},
      {"NODOMAIN", "n", ""},
      {"EMPTY", "", "play.google.com"},
  };
  EXPECT_EQ(cookie_header_for_host(cookies, "play.google.com"),
            "NID=511=a b; c; AEC=x==; BARE=b; CASE=c; EMPTY=");
  EXPECT_EQ(cookie_header_for_host(cookies, "PLAY.google.com"),
            cookie_header_for_host(cookies, "play.google.com"));
  EXPECT_EQ(cookie_header_for_host({}, "play.google.com"), "");
  // For an IP address host only the exact same domain matches.
  EXPECT_EQ(cookie_header_for_host({{"A", "1", "127.0.0.1"}, {"B", "2", "localhost"}}, "127.0.0.1"),
            "A=1");
}

// Each test gets its own HOME, a store server that play_ points the code at, and a second server
// for another site. play_ is built from store_, so store_ must be declared before it.
class CookieBootstrap : public ::testing::Test {
 protected:
  TempHome home_;
  fakes::HttpServer store_;
  fakes::HttpServer other_site_;
  testing::PlayAt play_{store_.base_url()};

  // The reply is copied into the handler, so every GET of /store/apps gets the same page and
  // headers.
  void serve_apps_page(std::string body, std::vector<std::pair<std::string, std::string>> headers) {
    fakes::Reply reply;
    reply.content_type = "text/html; charset=utf-8";
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    store_.on("GET", "/store/apps", [reply](const fakes::RecordedRequest&) { return reply; });
  }
};

// Two threads bootstrap at once; only one may launch the browser, and the other must wait and then
// take the cached header, so both get the same text and the store sees a single page request.
TEST_F(CookieBootstrap, OneChromeForTwoCallersThenTheCacheAnswers) {
  fakes::Reply frame;
  frame.content_type = "text/html";
  frame.body = "<p>frame</p>";
  frame.headers = {{"Set-Cookie", "OTHER=1; Path=/"}};
  other_site_.on("GET", "/frame", [frame](const fakes::RecordedRequest&) { return frame; });
  // The frame comes from the second server, so its OTHER cookie belongs to another site and must
  // not show up in the result.
  const std::string frame_url = "http://localhost:" + std::to_string(other_site_.port()) + "/frame";
  // The page has a consent button inside a srcdoc frame, a non-matching Settings button, an "I
  // AGREE" button whose text is split by a span, and a later "Accept all" button.
  serve_apps_page(
      "<!doctype html><html><body>"
      "<iframe srcdoc=\"<button onclick=&quot;document.cookie='INFRAME=1'&quot;>Accept</button>\">"
      "</iframe>"
      "<iframe src=\"" + frame_url + "\"></iframe>"
      "<button onclick=\"document.cookie='WRONG=1'\">Settings</button>"
      "<button onclick=\"document.cookie='CONSENT=YES+1; path=/'\"><span>I </span>AGREE</button>"
      "<button onclick=\"document.cookie='SECOND=1'\">Accept all</button>"
      "</body></html>",
      {{"Set-Cookie", "NID=v=1 2; Path=/"}});

  logging::Capture capture;
  support::RecordingSleeper sleeper_a;
  support::RecordingSleeper sleeper_b;
  auto a = std::async(std::launch::async, [&] { return bootstrap_cookies(std::nullopt, true, sleeper_a); });
  auto b = std::async(std::launch::async, [&] { return bootstrap_cookies(std::nullopt, true, sleeper_b); });
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra) << ra.error();
  ASSERT_TRUE(rb) << rb.error();
  EXPECT_EQ(*ra, *rb);
  // The first matching button only; not the one inside a frame; nothing of another site.
  EXPECT_EQ(header_parts(*ra), (std::set<std::string>{"NID=v=1 2", "CONSENT=YES+1"})) << *ra;
  EXPECT_EQ(cached_cookies(), *ra);

  EXPECT_EQ(store_.count("/store/apps"), 1u) << "one Chrome for both callers";
  EXPECT_EQ(store_.requests_to("/store/apps")[0].target, "/store/apps");
  EXPECT_EQ(count_events(capture, logging::Level::Info, "Bootstrapping GP cookies via Chrome..."), 1u);
  EXPECT_EQ(count_events(capture, logging::Level::Debug, "Using cached GP cookies"), 1u);
  EXPECT_EQ(count_events(capture, logging::Level::Info, "GP cookies bootstrapped"), 1u);
  // Launch settle, page wait, wait after the consent click; the other caller waited for none.
  const std::vector<std::chrono::milliseconds> waits = {500ms, 3000ms, 1000ms};
  // Which caller launched the browser depends on thread timing, so either one may hold the three
  // waits.
  EXPECT_TRUE((sleeper_a.waits() == waits && sleeper_b.waits().empty()) ||
              (sleeper_b.waits() == waits && sleeper_a.waits().empty()));

  support::RecordingSleeper later;
  // A browser path that does not exist still succeeds with no waits, showing a cached header is
  // returned before any launch is tried.
  auto again = bootstrap_cookies(std::string("/no/chrome/needed"), true, later);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *ra);
  EXPECT_TRUE(later.waits().empty());
}

TEST_F(CookieBootstrap, AnEmptyResultIsReturnedButNotCached) {
  serve_apps_page("<html><body><p>No dialog here</p></body></html>", {});
  logging::Capture capture;
  support::RecordingSleeper sleeper;
  auto header = bootstrap_cookies(std::nullopt, true, sleeper);
  ASSERT_TRUE(header) << header.error();
  EXPECT_EQ(*header, "");
  // An empty header is not cached, so the next call bootstraps again.
  EXPECT_EQ(cached_cookies(), std::nullopt);
  // The cookies are read after both waits all the same.
  EXPECT_EQ(sleeper.waits(), (std::vector<std::chrono::milliseconds>{500ms, 3000ms, 1000ms}));
  bool logged = false;
  for (const auto& e : capture.events()) {
    if (e.message == "GP cookies bootstrapped") {
      logged = true;
      EXPECT_EQ(e.field("cookie_count"), "0");
    }
  }
  EXPECT_TRUE(logged);
}

TEST_F(CookieBootstrap, AStopEndsTheWaitsAndCachesNothing) {
  serve_apps_page("<html><body><button onclick=\"document.cookie='CONSENT=1'\">Accept</button></body></html>",
                  {{"Set-Cookie", "NID=1; Path=/"}});
  // The stop is requested from inside the second or third recorded wait.
  for (std::size_t at : {2u, 3u}) {  // the page wait, the wait after the consent click
    SCOPED_TRACE(at);
    support::RecordingSleeper sleeper;
    std::stop_source stop;
    sleeper.on_wait([&](std::chrono::milliseconds) {
      if (sleeper.waits().size() == at) stop.request_stop();
    });
    auto header = bootstrap_cookies(std::nullopt, true, sleeper, stop.get_token());
    ASSERT_FALSE(header);
    EXPECT_EQ(header.error(), "Stopped");
    // The wait count equals at, so no later wait began after the stop.
    EXPECT_EQ(sleeper.waits().size(), at);
    EXPECT_EQ(cached_cookies(), std::nullopt);
  }
  // The profile is free again: the next bootstrap runs in full.
  support::RecordingSleeper sleeper;
  auto header = bootstrap_cookies(std::nullopt, true, sleeper);
  ASSERT_TRUE(header) << header.error();
  EXPECT_NE(header->find("NID=1"), std::string::npos) << *header;
}

// Ends its first wait in full but requests the stop as it does: a stop that comes just after
// Chrome's settle wait, before the apps page is opened.
class StopAfterFirstWait final : public support::Sleeper {
 public:
  explicit StopAfterFirstWait(std::stop_source& stop) : stop_(stop) {}
  using support::Sleeper::sleep_for;
  // The first wait reports that it ran in full although a stop is now requested, so the bootstrap
  // has to check the token itself before opening the page; later waits report false once stopped.
  bool sleep_for(std::chrono::milliseconds d, std::stop_token token) override {
    waits_.push_back(d);
    if (waits_.size() == 1) {
      stop_.request_stop();
      return true;
    }
    return !token.stop_requested();
  }
  std::vector<std::chrono::milliseconds> waits_;

 private:
  std::stop_source& stop_;
};

// Once a stop is requested the store is not asked for its page: not when the stop came before the
// call, nor during or right after Chrome's settle wait.
TEST_F(CookieBootstrap, AStopBeforeTheAppsPageOpensSendsNoRequest) {
  serve_apps_page("<html><body><button onclick=\"document.cookie='CONSENT=1'\">Accept</button></body></html>",
                  {{"Set-Cookie", "NID=1; Path=/"}});
  enum class At { BeforeTheCall, InTheSettleWait, AfterTheSettleWait };
  struct Case {
    const char* name;
    At at;
    std::vector<std::chrono::milliseconds> waits;
  };
  const std::vector<Case> cases = {
      {"before the call", At::BeforeTheCall, {}},
      {"in the settle wait", At::InTheSettleWait, {500ms}},
      {"right after the settle wait", At::AfterTheSettleWait, {500ms}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::stop_source stop;
    support::RecordingSleeper recording;
    recording.on_wait([&](std::chrono::milliseconds) {
      if (c.at == At::InTheSettleWait) stop.request_stop();
    });
    StopAfterFirstWait after(stop);
    // The cast gives both branches of ?: the same type, Sleeper&.
    support::Sleeper& sleeper = c.at == At::AfterTheSettleWait ? static_cast<support::Sleeper&>(after) : recording;
    if (c.at == At::BeforeTheCall) stop.request_stop();
    auto header = bootstrap_cookies(std::nullopt, true, sleeper, stop.get_token());
    // The streamed *header is evaluated only when the assertion fails, that is, when header holds
    // a value.
    ASSERT_FALSE(header) << *header;
    EXPECT_EQ(header.error(), "Stopped");
    EXPECT_EQ(c.at == At::AfterTheSettleWait ? after.waits_ : recording.waits(), c.waits);
    // The streamed message is evaluated only when the count is nonzero, so requests()[0] then
    // exists.
    EXPECT_EQ(store_.requests().size(), 0u) << store_.requests()[0].target;
    EXPECT_EQ(cached_cookies(), std::nullopt);
  }
}

// A failed launch returns the system error text and is not cached, so the second call starts a new
// bootstrap and logs it again, giving a count of 2.
TEST_F(CookieBootstrap, AFailedLaunchGivesTheLaunchersTextAndIsTriedAgain) {
  logging::Capture capture;
  const std::string missing = std::filesystem::temp_directory_path() / "ostrel-no-such-chrome";
  for (int i = 0; i < 2; ++i) {
    support::RecordingSleeper sleeper;
    auto r = bootstrap_cookies(missing, true, sleeper);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to launch Chrome: No such file or directory");
  }
  EXPECT_EQ(count_events(capture, logging::Level::Info, "Bootstrapping GP cookies via Chrome..."), 2u);
  EXPECT_EQ(cached_cookies(), std::nullopt);
  EXPECT_EQ(store_.count("/store/apps"), 0u);
}

}  // namespace
}  // namespace ostrel::gp_http
