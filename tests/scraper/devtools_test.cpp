/*
 * Drives the DevTools client over an in-process fake browser that reads NUL-terminated JSON
 * commands and answers through a handler. It checks the commands the client sends, how replies are
 * matched to commands, and how errors, time-outs and a lost connection are reported.
 * answer_like_chrome is the shared handler; tests wrap or replace it to hold back replies, mix in
 * events, hang up or delay a page load. Each test connects a Browser to the peer's pipe ends, then
 * checks the returned values and the peer's record of the commands it received.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "fake_devtools_peer.hpp"
#include "scraper/devtools.hpp"

namespace ostrel::scraper::devtools {
namespace {

using testing::FakeDevToolsPeer;
using json = nlohmann::json;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A peer that opens pages as Chrome does: a target, a flattened session, a loaded document.
void answer_like_chrome(FakeDevToolsPeer& peer, const json& cmd) {
  const std::string method = cmd["method"];
  if (method == "Target.createTarget") return peer.reply(cmd, {{"targetId", "T1"}});
  if (method == "Target.attachToTarget") return peer.reply(cmd, {{"sessionId", "S1"}});
  if (method == "Runtime.evaluate") {
    std::string expr = cmd["params"]["expression"];
    // The readiness probe is recognized by its readyState text and answered true, so new_page
    // returns without waiting for a load event.
    if (expr.find("readyState") != std::string::npos)
      return peer.reply(cmd, {{"result", {{"type", "boolean"}, {"value", true}}}});
    // Per the test below, the client's error text is the exception's text followed by only the
    // first line of its description.
    if (expr == "throw") {
      return peer.reply(cmd, {{"result", {{"type", "object"}}},
                              {"exceptionDetails",
                               {{"text", "Uncaught"},
                                {"exception",
                                 {{"type", "object"},
                                  {"description", "TypeError: boom\n    at <anonymous>:1:1"}}}}}});
    }
    if (expr == "42") return peer.reply(cmd, {{"result", {{"type", "number"}, {"value", 42}}}});
    return peer.reply(cmd, {{"result", {{"type", "string"}, {"value", "hello"}}}});
  }
  if (method == "Network.getCookies") {
    return peer.reply(cmd, {{"cookies",
                             {{{"name", "NID"}, {"value", "a=b; c"}, {"domain", ".google.com"}},
                              {{"name", "x"}, {"value", ""}, {"domain", "play.google.com"}}}}});
  }
  // A protocol error reply: the client is expected to join its message and data as "Not allowed:
  // why".
  if (method == "Target.getTargets")
    return peer.send({{"id", cmd["id"]},
                      {"error", {{"code", -32000}, {"message", "Not allowed"}, {"data", "why"}}}});
  // Any other method gets an empty result.
  peer.reply(cmd, json::object());
}

TEST(DevTools, PageCommandsRideOnTheFlattenedSession) {
  FakeDevToolsPeer peer(answer_like_chrome);
  Browser browser = peer.connect();
  auto page = browser.new_page("http://127.0.0.1:1/x");
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->target_id(), "T1");
  EXPECT_EQ(page->session_id(), "S1");

  auto text = page->evaluate("document.title");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->type, "string");
  EXPECT_EQ(text->text, "hello");
  auto number = page->evaluate("42");
  ASSERT_TRUE(number) << number.error();
  // For a non-string result, text stays empty and json holds the serialized value.
  EXPECT_FALSE(number->text.has_value());
  EXPECT_EQ(number->json, "42");

  auto cookies = page->get_cookies();
  ASSERT_TRUE(cookies) << cookies.error();
  ASSERT_EQ(cookies->size(), 2u);
  EXPECT_EQ((*cookies)[0].name, "NID");
  EXPECT_EQ((*cookies)[0].value, "a=b; c");
  EXPECT_EQ((*cookies)[0].domain, ".google.com");
  ASSERT_TRUE(page->close());

  const auto sent = peer.received();
  // The eight are createTarget, attachToTarget, Page.enable, the readiness probe, the two
  // evaluations, getCookies and close. Counting from the end, index −4 is the document.title
  // evaluation, −3 the "42" one, −2 getCookies and −1 Page.close.
  ASSERT_GE(sent.size(), 8u);
  EXPECT_EQ(sent[0]["method"], "Target.createTarget");
  EXPECT_EQ(sent[0]["params"]["url"], "http://127.0.0.1:1/x");
  EXPECT_FALSE(sent[0].contains("sessionId"));
  EXPECT_EQ(sent[1]["method"], "Target.attachToTarget");
  EXPECT_EQ(sent[1]["params"]["targetId"], "T1");
  EXPECT_EQ(sent[1]["params"]["flatten"], true);
  std::uint64_t last_id = 0;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_GT(sent[i]["id"].get<std::uint64_t>(), last_id) << "ids are unique and rising";
    last_id = sent[i]["id"];
    // The first two commands go to the browser; every later one must carry the page's session id.
    if (i >= 2) {
      EXPECT_EQ(sent[i]["sessionId"], "S1") << sent[i].dump();
    }
  }
  EXPECT_EQ(sent[2]["method"], "Page.enable");
  const json& eval = sent[sent.size() - 4];
  EXPECT_EQ(eval["method"], "Runtime.evaluate");
  EXPECT_EQ(eval["params"]["returnByValue"], true);
  EXPECT_EQ(sent[sent.size() - 2]["method"], "Network.getCookies");
  EXPECT_EQ(sent[sent.size() - 2]["params"], json::object());
  EXPECT_EQ(sent.back()["method"], "Page.close");
}

TEST(DevTools, ErrorRepliesAndThrownScriptsGiveTheirTexts) {
  FakeDevToolsPeer peer(answer_like_chrome);
  Browser browser = peer.connect();
  auto err = browser.call("Target.getTargets");
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error(), "Not allowed: why");

  auto page = browser.new_page("about:blank");
  ASSERT_TRUE(page) << page.error();
  auto thrown = page->evaluate("throw");
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), "Uncaught TypeError: boom");

  auto bad = browser.call("Browser.getVersion", "[1]");
  ASSERT_FALSE(bad);
  // A parameter string that parses to an array, not an object, is refused with this text.
  EXPECT_EQ(bad.error(), "DevTools command parameters must be a JSON object");
}

TEST(DevTools, RepliesFindTheirCommandsInAnyOrderAmidEvents) {
  // The first command is held back until the second arrives; the second is answered first, with
  // a flood of events in between and the first reply split into single bytes.
  json first_cmd;
  // The handler runs on the peer's single thread, so the held command is stored before the second
  // one is handled.
  FakeDevToolsPeer peer([&](FakeDevToolsPeer& p, const json& cmd) {
    if (cmd["params"].value("n", 0) == 1) {
      first_cmd = cmd;
      return;
    }
    for (int i = 0; i < 5000; ++i) p.event("Network.dataReceived", "S9");
    p.reply(cmd, {{"n", 2}});
    std::string bytes = json({{"id", first_cmd["id"]}, {"result", {{"n", 1}}}}).dump();
    // The NUL is the frame terminator. Sending one byte at a time makes the client put a reply
    // back together from many partial reads.
    bytes.push_back('\0');
    for (char c : bytes) p.send_raw(std::string_view(&c, 1));
  });
  Browser browser = peer.connect();
  auto one = std::async(std::launch::async, [&] { return browser.call("Test.echo", R"({"n":1})"); });
  // Waiting for the first command before sending the second fixes the order in which the peer sees
  // them.
  ASSERT_TRUE(peer.wait_received(1));
  auto two = browser.call("Test.echo", R"({"n":2})");
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two.value(), R"({"n":2})");
  auto first = one.get();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first.value(), R"({"n":1})");
}

TEST(DevTools, UnansweredCommandTimesOut) {
  FakeDevToolsPeer peer([](FakeDevToolsPeer&, const json&) {});
  Browser browser = peer.connect(50ms);
  auto start = SteadyClock::now();
  auto r = browser.call("Browser.getVersion");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Browser.getVersion timed out after 50 ms");
  // With a limit far above 50 ms, this check fails only if the client waited on some longer limit
  // than the one given.
  EXPECT_LT(SteadyClock::now() - start, 20s) << "the default time-out was used";
  EXPECT_TRUE(browser.connected()) << "a time-out does not end the connection";
}

TEST(DevTools, ABrowserThatDiesFailsPendingAndLaterCommandsAtOnce) {
  // The peer closes both of its ends on the first command, as a browser that dies would.
  FakeDevToolsPeer peer([](FakeDevToolsPeer& p, const json&) { p.hang_up(); });
  // A time-out far beyond the budget below: the failure must not wait for it.
  Browser browser = peer.connect(20min);
  auto start = SteadyClock::now();
  auto r = browser.call("Browser.getVersion");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Chrome closed the DevTools connection");
  EXPECT_LT(SteadyClock::now() - start, 10min);
  EXPECT_FALSE(browser.connected());
  auto later = browser.new_page("about:blank");
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), "Chrome closed the DevTools connection");
}

TEST(DevTools, AWriteToABrowserThatHasGoneGivesTheClosingReason) {
  // The write fails before the reader sees the end (it never does here): the answer is still why
  // the connection closed, not the write's own error.
  FakeDevToolsPeer peer(answer_like_chrome);
  Browser browser = peer.connect();
  ASSERT_TRUE(browser.call("Browser.getVersion"));
  // The peer stops reading but keeps its reply end open, so the client's writes fail while its
  // reader has not seen end of file.
  peer.stop_reading();
  for (const char* method : {"Browser.getVersion", "Target.getTargets"}) {
    auto r = browser.call(method);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Chrome closed the DevTools connection") << method;
  }
  EXPECT_FALSE(browser.connected());
  auto page = browser.new_page("about:blank");
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), "Chrome closed the DevTools connection");
}

TEST(DevTools, ClosingTheClientFailsAWaitingCommand) {
  FakeDevToolsPeer peer([](FakeDevToolsPeer&, const json&) {});
  Browser browser = peer.connect();
  auto pending = std::async(std::launch::async, [&] { return browser.call("Browser.getVersion"); });
  ASSERT_TRUE(peer.wait_received(1));
  // close() runs on this thread while the async call is still waiting on the other thread.
  browser.close();
  auto r = pending.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "DevTools connection closed");
  EXPECT_FALSE(browser.connected());
}

TEST(DevTools, NewPageWaitsForTheDocumentToLoad) {
  std::atomic<int> probes{0};
  FakeDevToolsPeer peer([&](FakeDevToolsPeer& p, const json& cmd) {
    if (cmd["method"] == "Runtime.evaluate") {
      // Still the initial blank document: answer "not yet", then report the load.
      if (++probes == 1) {
        p.reply(cmd, {{"result", {{"type", "boolean"}, {"value", false}}}});
        p.event("Page.loadEventFired", "S1");
        return;
      }
    }
    answer_like_chrome(p, cmd);
  });
  Browser browser = peer.connect();
  auto page = browser.new_page("http://127.0.0.1:1/");
  ASSERT_TRUE(page) << page.error();
  // Two probes: the first answers "not yet" and is followed by the load event, and the client then
  // probes once more before returning the page.
  EXPECT_EQ(probes.load(), 2);
}

TEST(DevTools, APageThatNeverLoadsIsHandedBackAfterTheTimeOut) {
  FakeDevToolsPeer peer([&](FakeDevToolsPeer& p, const json& cmd) {
    if (cmd["method"] == "Runtime.evaluate")
      return p.reply(cmd, {{"result", {{"type", "boolean"}, {"value", false}}}});
    answer_like_chrome(p, cmd);
  });
  // Every probe answers false. With a 100 ms limit, new_page is still expected to succeed once
  // that wait runs out, instead of failing.
  Browser browser = peer.connect(100ms);
  auto start = SteadyClock::now();
  auto page = browser.new_page("http://127.0.0.1:1/");
  ASSERT_TRUE(page) << page.error();
  EXPECT_LT(SteadyClock::now() - start, 20s) << "the default time-out was used";
}

}  // namespace
}  // namespace ostrel::scraper::devtools
