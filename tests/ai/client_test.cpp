/*
 * Exercises chat_completion, test_connection, write_request_json and endpoint_url against
 * fakes::FakeAi, a local server that serves queued replies and records each request. Retry timing
 * is observed through a RecordingSleeper, so backoff and Retry-After waits are checked as
 * millisecond lists without real sleeping, and stops come from std::stop_source. Results are
 * compared as "ok: …" or "error: …" strings, so a mismatch prints both the kind and the text.
 * logging::Capture and RecordingUsage check the log events and usage rows each call leaves behind.
 */
#include "ai/client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <stop_token>

#include "fakes/fake_ai.hpp"
#include "logging.hpp"

namespace ostrel::ai {
namespace {

using fakes::Reply;
using std::chrono::milliseconds;

// Builds a fake reply with only status and body set; headers, content type and cut_body keep the
// fake's defaults.
Reply make_reply(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

ChatCompletionRequest sample_request() {
  ChatCompletionRequest r;
  r.model = "req-model";
  r.messages = {{"system", "You are terse."}, {"user", "Say hi"}};
  r.temperature = 0.7f;
  r.max_tokens = 200;
  return r;
}

// Folds a Result into one comparable string, so a failed EXPECT_EQ shows the error text rather
// than only a false flag.
std::string show(const Result<std::string>& r) { return r ? "ok: " + *r : "error: " + r.error(); }
std::string ok(std::string s) { return "ok: " + s; }
std::string err(std::string s) { return "error: " + s; }

// Turns the recorded waits into plain millisecond counts, so a whole sequence compares in one
// EXPECT_EQ.
std::vector<long long> waits_ms(const support::RecordingSleeper& s) {
  std::vector<long long> out;
  for (auto w : s.waits()) out.push_back(w.count());
  return out;
}

class ChatClientTest : public ::testing::Test {
 protected:
  // Every call waits through the recording sleeper, so retries finish at once; the 2 s time-outs
  // are long enough for the local server to answer.
  ClientOptions options() {
    ClientOptions o;
    o.sleeper = &sleeper;
    o.request_timeout = milliseconds(2000);
    o.connection_test_timeout = milliseconds(2000);
    return o;
  }
  // Passes &usage so that successful calls leave rows to inspect. The operation name shows up in
  // error prefixes and in usage rows.
  Result<std::string> call(const AIConfig& config) {
    return chat_completion("rewrite_screenshots", config, sample_request(), &usage, options());
  }
  Result<std::string> call() { return call(ai.config()); }

  fakes::FakeAi ai;
  support::RecordingSleeper sleeper;
  fakes::RecordingUsage usage;
};

// The expected strings fix the key order, the JSON escaping of quotes, newlines, backslashes and
// tabs, and UTF-8 passed through unescaped.
TEST(RequestJson, ExactBytesInKeyOrder) {
  ChatCompletionRequest r;
  r.model = "llama3";
  r.messages = {{"system", "Quote \" and\nline"}, {"user", "caf\xc3\xa9 \\ tab\t"}};
  r.temperature = 0.7f;
  r.max_tokens = 4000;
  EXPECT_EQ(write_request_json(r),
            R"({"model":"llama3","messages":[{"role":"system","content":"Quote \" and\nline"},)"
            R"({"role":"user","content":"café \\ tab\t"}],"temperature":0.7,"max_tokens":4000})");

  // An unset max_tokens drops the key entirely rather than writing null, and 1.0f keeps its ".0".
  r.max_tokens.reset();
  r.messages.clear();
  r.temperature = 1.0f;
  EXPECT_EQ(write_request_json(r), R"({"model":"llama3","messages":[],"temperature":1.0})");

  // NaN, which JSON cannot hold, becomes null, and 0.3f prints as 0.3, not as a longer float
  // expansion.
  r.temperature = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(write_request_json(r), R"({"model":"llama3","messages":[],"temperature":null})");
  r.temperature = 0.3f;
  EXPECT_EQ(write_request_json(r), R"({"model":"llama3","messages":[],"temperature":0.3})");
}

TEST_F(ChatClientTest, PostsTheBodyToTheBaseWithoutTrailingSlashes) {
  ai.reply_content("  Hello\n", TokenUsage{10, 5, 15});
  AIConfig config = ai.config();
  // Three trailing slashes still give the path /v1/chat/completions, and the reply "  Hello\n"
  // comes back trimmed to "Hello".
  config.api_base_url += "///";
  auto text = call(config);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "Hello");

  ASSERT_EQ(ai.call_count(), 1u);
  const auto c = ai.last_call();
  EXPECT_EQ(c.request.method, "POST");
  EXPECT_EQ(c.request.path, "/v1/chat/completions");
  EXPECT_EQ(c.request.body, write_request_json(sample_request()));
  EXPECT_EQ(c.request.header("content-type"), "application/json");
  // ai.config() with no key sends no Authorization header.
  EXPECT_FALSE(c.authorization());
  EXPECT_EQ(c.system_prompt(), "You are terse.");
  EXPECT_EQ(c.max_tokens, 200u);
  EXPECT_TRUE(sleeper.waits().empty());
}

TEST_F(ChatClientTest, AuthorizationOnlyForANonEmptyKey) {
  struct Case {
    std::optional<std::string> key;
    std::optional<std::string> header;
  };
  // nullopt and "" both send no header. Any other key is sent after "Bearer " exactly as given,
  // leading blanks included.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" ", "Bearer"},  // a key of blanks is sent; the server drops the trailing blanks
      {"  sk", "Bearer   sk"},
      {"sk-test", "Bearer sk-test"},
  };
  for (const auto& c : cases) {
    ai.server().clear_requests();
    ASSERT_TRUE(call(ai.config(c.key)));
    EXPECT_EQ(ai.last_call().authorization(), c.header) << c.key.value_or("<none>");
    // The GET /models request of test_connection is checked with the same key, so both requests
    // must build Authorization alike.
    ASSERT_TRUE(test_connection(ai.config(c.key), options()));
    auto models = ai.models_requests();
    ASSERT_FALSE(models.empty());
    EXPECT_EQ(models.back().header("authorization"), c.header);
  }
}

// Status sequences: what the endpoint answers, in turn, and how the call ends.
TEST_F(ChatClientTest, StatusSequences) {
  // The bodies are text/plain, so error messages carry the body text as it is.
  auto status = [](int code, std::string body) {
    Reply r = make_reply(code, std::move(body));
    r.content_type = "text/plain";
    return r;
  };
  // 429 replies, with or without a Retry-After header.
  auto rate_limited = [](std::optional<std::string> retry_after) {
    Reply r = make_reply(429, "slow down");
    if (retry_after) r.headers.emplace_back("Retry-After", *retry_after);
    return r;
  };
  const Reply done = make_reply(200, fakes::chat_body({"done"}));
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::string result;
    std::vector<long long> waits;
    std::size_t calls;
  };
  // Retry-After is read as whole seconds, so "+3" and "007" parse. "1.5", "-1", a date and a value
  // past 64 bits fall back to the 2 s default, while 86400 and 4000000000 are capped at 300 s, and
  // 0 means no wait. Each 429 waits its Retry-After, then the backoff of 1000 and then 2000 ms;
  // "429 three times" gives 2000,1000, 2000,2000, then a last 2000 before failing. 5xx codes only
  // back off, and 4xx codes other than 429 end the call at once.
  const std::vector<Case> cases = {
      {"500 three times",
       {status(500, "b1"), status(500, "b2"), status(500, "b3")},
       err("rewrite_screenshots failed after 3 retries: Server error 500 Internal Server Error: "
           "b3"),
       {1000, 2000},
       3},
      {"503 then recovery",
       {status(503, "x"), status(503, "y"), done},
       ok("done"),
       {1000, 2000},
       3},
      {"429 without header", {rate_limited(std::nullopt), done}, ok("done"), {2000, 1000}, 2},
      {"429 retry-after 5", {rate_limited("5"), done}, ok("done"), {5000, 1000}, 2},
      {"429 retry-after +3", {rate_limited("+3"), done}, ok("done"), {3000, 1000}, 2},
      {"429 retry-after 007", {rate_limited("007"), done}, ok("done"), {7000, 1000}, 2},
      {"429 retry-after 0", {rate_limited("0"), done}, ok("done"), {1000}, 2},
      {"429 retry-after 1.5", {rate_limited("1.5"), done}, ok("done"), {2000, 1000}, 2},
      {"429 retry-after -1", {rate_limited("-1"), done}, ok("done"), {2000, 1000}, 2},
      {"429 retry-after date",
       {rate_limited("Wed, 21 Oct 2015 07:28:00 GMT"), done},
       ok("done"),
       {2000, 1000},
       2},
      {"429 retry-after capped", {rate_limited("86400"), done}, ok("done"), {300000, 1000}, 2},
      {"429 retry-after beyond 64 bits",
       {rate_limited("99999999999999999999999"), done},
       ok("done"),
       {2000, 1000},
       2},
      {"429 three times",
       {rate_limited(std::nullopt)},
       err("rewrite_screenshots failed after 3 retries: Rate limited (429), retry after 2s"),
       {2000, 1000, 2000, 2000, 2000},
       3},
      {"429 capped on the last attempt",
       {rate_limited("4000000000")},
       err("rewrite_screenshots failed after 3 retries: Rate limited (429), retry after 300s"),
       {300000, 1000, 300000, 2000, 300000},
       3},
      {"401 not retried",
       {status(401, "bad key"), done},
       err("AI API returned 401 Unauthorized: bad key"),
       {},
       1},
      {"404 not retried", {status(404, "")}, err("AI API returned 404 Not Found: "), {}, 1},
      {"code without a phrase",
       {status(499, "odd")},
       err("AI API returned 499 <unknown status code>: odd"),
       {},
       1},
      {"500 then 400 stops",
       {status(500, "a"), status(400, "no")},
       err("AI API returned 400 Bad Request: no"),
       {1000},
       2},
  };
  // Each case gets a fresh FakeAi and sleeper so replies and waits do not carry over between
  // cases. Once the queue runs out the last reply keeps being served, which is how one 429 answers
  // all three attempts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeAi fresh;
    for (const auto& r : c.replies) fresh.reply(r);
    support::RecordingSleeper s;
    ClientOptions o = options();
    o.sleeper = &s;
    // No usage recorder here, because these cases check only results, waits and call counts.
    auto got = chat_completion("rewrite_screenshots", fresh.config(), sample_request(), nullptr, o);
    EXPECT_EQ(show(got), c.result);
    EXPECT_EQ(waits_ms(s), c.waits);
    EXPECT_EQ(fresh.call_count(), c.calls);
  }
}

TEST_F(ChatClientTest, RetriedFailuresAreLoggedWithTheirAttempt) {
  // Chained replies are served in order: a 503, a 429 with Retry-After 1, then a success.
  ai.reply_status(503, "busy").reply_rate_limited("1").reply_content("fine");
  logging::Capture capture;
  ASSERT_EQ(show(call()), ok("fine"));

  std::vector<std::string> seen;
  for (const auto& e : capture.events()) {
    if (e.target != "ostrel::ai") continue;
    seen.push_back(e.message + " attempt=" + e.field("attempt"));
    if (e.message == "Retrying AI request") {
      EXPECT_EQ(e.field("operation"), "rewrite_screenshots");
    }
    if (e.message == "Retryable server error") {
      EXPECT_EQ(e.field("status"), "503 Service Unavailable");
    }
    if (e.message == "Rate limited by API") {
      EXPECT_EQ(e.field("retry_after"), "1");
    }
    if (e.message == "AI token usage") {
      EXPECT_EQ(e.field("total_tokens"), "15");
    }
  }
  // The failed first try is logged with attempt 0, and "Retrying" carries the number of the try it
  // starts. The rate-limit event has attempt 1 because it answers the second try, and the usage
  // event has no attempt value.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Retryable server error attempt=0",
                      "Retrying AI request attempt=1",
                      "Rate limited by API attempt=1",
                      "Retrying AI request attempt=2",
                      "AI token usage attempt=",
                  }));
  // A backoff of 1000 after the 503, the 1000 Retry-After of the 429, then a backoff of 2000
  // before the third try.
  EXPECT_EQ(waits_ms(sleeper), (std::vector<long long>{1000, 1000, 2000}));
}

// The fake holds back its replies until the client has given the try up, so a try times out
// however slow the machine is; a try meant to be answered gets a time-out only a hang reaches.
TEST_F(ChatClientTest, TimeOutsAreRetried) {
  // The handler runs on the fake server's threads, so the flags are read and written under mu, and
  // blocked handlers wake through cv.
  struct Replies {
    std::mutex mu;
    std::condition_variable cv;
    bool answering = false;  // requests that come now are answered at once
    bool released = false;   // held replies may go (to a client that has stopped listening)
    void set(bool answer, bool release) {
      std::lock_guard lock(mu);
      answering = answer;
      released = release;
      cv.notify_all();
    }
  };
  // Shared with the handler: a request the client gave up may reach it after the test's end.
  auto replies = std::make_shared<Replies>();
  // Until answering is set, each request blocks until released, so the client's 250 ms time-out
  // fires first. The late reply then goes to a client that has stopped listening.
  ai.respond([replies](const fakes::ChatCall&) {
    std::unique_lock lock(replies->mu);
    if (replies->answering) return make_reply(200, fakes::chat_body({"second try"}));
    replies->cv.wait(lock, [&] { return replies->released; });
    return make_reply(200, fakes::chat_body({"late"}));
  });

  ClientOptions o = options();
  o.request_timeout = milliseconds(250);
  // The wait before a retry comes once the try before it has timed out. The client reads the
  // time-out at each try, so the retry gets the long one.
  sleeper.on_wait([&](milliseconds) {
    // At the first backoff wait, later requests are answered at once and the held one is let go.
    replies->set(true, true);
    o.request_timeout = milliseconds(120000);
  });
  EXPECT_EQ(show(chat_completion("listing", ai.config(), sample_request(), nullptr, o)),
            ok("second try"));
  // A single 1000 ms wait shows that the first try timed out and the second one succeeded.
  EXPECT_EQ(waits_ms(sleeper), (std::vector<long long>{1000}));

  // No try is answered: each times out.
  replies->set(false, false);
  support::RecordingSleeper waits;
  o = options();
  o.request_timeout = milliseconds(250);
  o.sleeper = &waits;
  logging::Capture capture;
  auto got = chat_completion("listing", ai.config(), sample_request(), nullptr, o);
  // Releases the held handlers so their threads can finish after the call has already failed.
  replies->set(false, true);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("listing failed after 3 retries: HTTP request failed: "))
      << got.error();
  EXPECT_TRUE(capture.contains(logging::Level::Warn, "Retryable network error"));
  // Time-outs follow the server-error backoff: 1000 then 2000 ms across three tries.
  EXPECT_EQ(waits_ms(waits), (std::vector<long long>{1000, 2000}));
}

TEST_F(ChatClientTest, RefusedConnectionIsRetried) {
  // Nothing listens on closed_port, so each connect is refused; a refusal is retried like a
  // time-out.
  AIConfig config{"http://127.0.0.1:" + std::to_string(fakes::closed_port()) + "/v1", {}, "m"};
  auto got = call(config);
  ASSERT_FALSE(got);
  EXPECT_TRUE(
      got.error().starts_with("rewrite_screenshots failed after 3 retries: HTTP request "
                              "failed: "))
      << got.error();
  // Two waits between three refused attempts.
  EXPECT_EQ(waits_ms(sleeper), (std::vector<long long>{1000, 2000}));
}

// Replies that are retried, and a stop that comes either at the first wait after one or while the
// first request is in flight: the call ends with "Stopped", no further request is sent and no
// wait is begun after the stop.
TEST_F(ChatClientTest, AStopEndsTheRetries) {
  struct Case {
    const char* name;
    Reply reply;
    long long first_wait_ms;
  };
  // A Retry-After of 7 makes the first wait 7000 ms. Without the header a 429 waits the 2000 ms
  // default, and a 503 waits the 1000 ms backoff.
  Reply retry_after = make_reply(429, "");
  retry_after.headers = {{"Retry-After", "7"}};
  const std::vector<Case> cases = {
      {"rate limited with a retry-after", retry_after, 7000},
      {"rate limited", make_reply(429, ""), 2000},
      {"a server error", make_reply(503, "busy"), 1000},
  };
  for (const auto& c : cases) {
    for (const bool in_flight : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (in_flight ? ", stop in flight" : ", stop at the wait"));
      support::RecordingSleeper waits;
      std::stop_source stop;
      const std::size_t before = ai.call_count();
      // In the in-flight variant the handler stops the call during its only request, before any
      // reply reaches the client.
      ai.respond([&](const fakes::ChatCall&) {
        if (in_flight) stop.request_stop();
        return c.reply;
      });
      // A stop inside the sleeper callback means the wait was begun and recorded, but the retry
      // after it must not be sent.
      waits.on_wait([&](milliseconds) { stop.request_stop(); });
      ClientOptions o = options();
      o.sleeper = &waits;
      o.stop = stop.get_token();
      auto got = chat_completion("brainstorm", ai.config(), sample_request(), nullptr, o);
      EXPECT_EQ(show(got), err("Stopped"));
      // Exactly one request per variant shows that no retry followed the stop.
      EXPECT_EQ(ai.call_count() - before, 1u);
      EXPECT_EQ(waits_ms(waits), in_flight ? std::vector<long long>{} : std::vector<long long>{c.first_wait_ms});
      ai.reset_replies();
    }
  }
}

TEST_F(ChatClientTest, AStoppedCallSendsNothing) {
  std::stop_source stop;
  // The stop is requested before either call, so neither sends a request nor waits.
  stop.request_stop();
  ClientOptions o = options();
  o.stop = stop.get_token();
  EXPECT_EQ(show(chat_completion("brainstorm", ai.config(), sample_request(), nullptr, o)), err("Stopped"));
  EXPECT_EQ(show(test_connection(ai.config(), o)), err("Stopped"));
  EXPECT_EQ(ai.call_count(), 0u);
  EXPECT_TRUE(ai.models_requests().empty());
  EXPECT_TRUE(sleeper.waits().empty());
}

TEST_F(ChatClientTest, OtherTransportFailuresEndTheCall) {
  // The key never goes over plain http to a host that is not loopback.
  logging::Capture capture;
  // The error has no "failed after" prefix, so this failure ends the call on its first attempt and
  // is logged at error level.
  AIConfig remote{"http://ai.example.invalid/v1", "sk-secret", "m"};
  auto got = call(remote);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("HTTP request failed: ")) << got.error();
  EXPECT_EQ(got.error().find("failed after"), std::string::npos);
  EXPECT_TRUE(capture.contains(logging::Level::Error, "Non-retryable HTTP error"));

  // test_connection reports the same failure under its own "Connection failed: " prefix.
  auto conn = test_connection(remote, options());
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().starts_with("Connection failed: ")) << conn.error();

  // A key that cannot go into a header ends the call before anything is sent.
  got = call(ai.config("sk\r\nX-Injected: 1"));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("HTTP request failed: ")) << got.error();
  // The fake saw no request, so the header check happens before anything is sent.
  EXPECT_EQ(ai.call_count(), 0u);

  // A connection dropped without a reply ends the call after one request and no wait, unlike the
  // refused connection, which is retried.
  ai.reply_dropped();
  got = call();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("HTTP request failed: ")) << got.error();
  EXPECT_EQ(ai.call_count(), 1u);
  // The fixture's sleeper saw every call in this test, so its empty waits show that none of them
  // was retried.
  EXPECT_TRUE(sleeper.waits().empty());
}

TEST_F(ChatClientTest, RepliesThatDoNotDecode) {
  // Each body fails differently: null content, no choices, a missing or negative token count,
  // trailing text, a repeated key, a choice without a message, non-JSON and empty. All of them map
  // to one message.
  const char* bodies[] = {
      R"({"choices":[{"message":{"role":"assistant","content":null}}]})",
      R"({"id":"x","usage":{"prompt_tokens":1,"completion_tokens":1,"total_tokens":2}})",
      R"({"choices":[{"message":{"content":"hi"}}],"usage":{"prompt_tokens":1,"total_tokens":2}})",
      R"({"choices":[{"message":{"content":"hi"}}],"usage":{"prompt_tokens":1,"completion_tokens":-1,"total_tokens":2}})",
      R"({"choices":[{"message":{"content":"hi"}}]} trailing)",
      R"({"choices":[{"message":{"content":"hi"}}],"choices":[]})",
      R"({"choices":[{}]})",
      "not json at all",
      "",
  };
  for (const char* body : bodies) {
    fakes::FakeAi fresh;
    fresh.reply_body(body);
    auto got = chat_completion("listing", fresh.config(), sample_request(), &usage, options());
    EXPECT_EQ(show(got), err("Failed to parse AI response JSON: error decoding response body"))
        << body;
    // One request each, because a reply that fails to decode is never retried.
    EXPECT_EQ(fresh.call_count(), 1u) << body;
  }
  // A reply that fails to decode leaves no usage row, even when it carries usage numbers.
  EXPECT_TRUE(usage.rows().empty());
}

TEST_F(ChatClientTest, BodyLostAfterTheHeaders) {
  // A 2xx reply whose body breaks off is a reply that cannot be read: no retry.
  Reply cut = make_reply(200, fakes::chat_body({"a long enough answer to be cut in two"}));
  cut.cut_body = true;
  ai.reply(cut).reply_content("second");
  logging::Capture capture;
  EXPECT_EQ(show(call()),
            err("Failed to parse AI response JSON: error reading response body: connection closed early"));
  // One call even though a second reply is queued: the cut 2xx body is not retried.
  EXPECT_EQ(ai.call_count(), 1u);
  EXPECT_TRUE(sleeper.waits().empty());
  EXPECT_FALSE(capture.contains(logging::Level::Warn, "Retryable network error"));
  EXPECT_TRUE(usage.rows().empty());

  // Any other status goes its usual way with an empty body.
  fakes::FakeAi server_error;
  // A cut 503 still counts as a server error and is retried, and the queued success then ends the
  // call.
  Reply busy = make_reply(503, "overloaded, try again later");
  busy.cut_body = true;
  server_error.reply(busy).reply_content("fine");
  auto got = chat_completion("listing", server_error.config(), sample_request(), &usage, options());
  EXPECT_EQ(show(got), ok("fine"));
  EXPECT_EQ(server_error.call_count(), 2u);
  EXPECT_TRUE(capture.contains(logging::Level::Warn, "Retryable server error"));

  fakes::FakeAi refused;
  Reply denied = make_reply(401, "bad key, bad key, bad key");
  denied.cut_body = true;
  refused.reply(denied);
  got = chat_completion("listing", refused.config(), sample_request(), &usage, options());
  // A cut 401 is reported with an empty body, not with a read error.
  EXPECT_EQ(show(got), err("AI API returned 401 Unauthorized: "));
}

TEST_F(ChatClientTest, UsageRowsAndEmptyChoices) {
  ai.reply_content("a", TokenUsage{10, 5, 15});
  ASSERT_EQ(show(call()), ok("a"));
  auto rows = usage.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].operation, "rewrite_screenshots");
  EXPECT_EQ(rows[0].model, "req-model");  // the request's model, not the config's
  EXPECT_EQ(rows[0].usage.prompt_tokens, 10u);
  EXPECT_EQ(rows[0].usage.completion_tokens, 5u);
  EXPECT_EQ(rows[0].usage.total_tokens, 15u);

  // No usage, null usage and a zero total leave no row.
  ai.reset_replies();
  // Three calls take these three replies in order. Absent usage, null usage and all-zero usage all
  // leave the row count at 1.
  ai.reply_content("b", std::nullopt)
      .reply_body(R"({"choices":[{"message":{"content":"c"}}],"usage":null})")
      .reply_content("d", TokenUsage{0, 0, 0});
  logging::Capture capture;
  EXPECT_EQ(show(call()), ok("b"));
  EXPECT_EQ(show(call()), ok("c"));
  EXPECT_EQ(show(call()), ok("d"));
  EXPECT_EQ(usage.rows().size(), 1u);
  // Each of the three calls still logs a usage event, with zeros in place of absent usage.
  std::size_t zero_logs = 0;
  for (const auto& e : capture.events()) {
    if (e.message == "AI token usage" && e.field("prompt_tokens") == "0" &&
        e.field("completion_tokens") == "0" && e.field("total_tokens") == "0") {
      ++zero_logs;
    }
  }
  EXPECT_EQ(zero_logs, 3u);

  // Empty choices: the usage is still recorded, then the call fails.
  ai.reset_replies();
  // Usage is recorded before the choices are checked, so a reply with usage but no choices adds a
  // row and then fails.
  ai.reply_body(
      R"({"choices":[],"usage":{"prompt_tokens":7,"completion_tokens":0,"total_tokens":7}})");
  EXPECT_EQ(show(call()), err("AI returned no choices"));
  ASSERT_EQ(usage.rows().size(), 2u);
  EXPECT_EQ(usage.rows()[1].usage.total_tokens, 7u);

  ai.reset_replies();
  ai.reply_body(R"({"choices":[]})");
  EXPECT_EQ(show(call()), err("AI returned no choices"));
  // With no usage either, the failed call adds no row.
  EXPECT_EQ(usage.rows().size(), 2u);
}

TEST_F(ChatClientTest, FirstChoiceTrimmedAndOtherFormsOfTheReply) {
  // A body with two choices returns only the first one, trimmed.
  ai.reply_body(fakes::chat_body({"\xe2\x80\x83 first \n", "second"}));
  EXPECT_EQ(show(call()), ok("first"));  // Unicode white space (em space) goes too
  ai.reset_replies();
  // Records given as arrays of their fields; unknown keys skipped.
  ai.reply_body(R"([[[["from array"]]],[1,2,3]])");
  EXPECT_EQ(show(call()), ok("from array"));
  ai.reset_replies();
  // Extra keys, an index, a finish reason and a null field around the choice are ignored. Only the
  // ends of the content are trimmed, so the inner space stays.
  ai.reply_body(
      R"({"id":1,"choices":[{"index":0,"message":{"role":"assistant","content":"  x y "},)"
      R"("finish_reason":"length"}],"system_fingerprint":null})");
  EXPECT_EQ(show(call()), ok("x y"));
}

TEST_F(ChatClientTest, ErrorBodyDecodedByItsCharset) {
  // A 500 body declared as ISO-8859-1 is decoded by that charset into UTF-8. The 400 reply
  // declares no charset, and its invalid byte is replaced.
  Reply r = make_reply(500, "caf\xe9");
  r.content_type = "text/plain; charset=ISO-8859-1";
  // On the first call the 500 is retried, and the 400 then ends the call with its own body.
  ai.reply(r).reply(make_reply(400, "bad \xff byte"));
  auto got = call();
  EXPECT_EQ(show(got), err("AI API returned 400 Bad Request: bad \xef\xbf\xbd byte"));
  ai.reset_replies();
  // With only the 500 queued, it answers all three attempts, and the error carries its body
  // re-encoded.
  ai.reply(r);
  EXPECT_EQ(show(call()),
            err("rewrite_screenshots failed after 3 retries: Server error 500 Internal "
                "Server Error: caf\xc3\xa9"));
}

TEST_F(ChatClientTest, ConnectionTest) {
  AIConfig config = ai.config();
  // A single trailing slash on the base still yields /v1/models.
  config.api_base_url += "/";
  logging::Capture capture;
  EXPECT_EQ(show(test_connection(config, options())),
            ok("Connection successful! API is reachable."));
  auto models = ai.models_requests();
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].method, "GET");
  EXPECT_EQ(models[0].path, "/v1/models");
  EXPECT_EQ(ai.call_count(), 0u);
  EXPECT_TRUE(capture.contains(logging::Level::Info, "AI connection test successful"));

  // Any 2xx answer counts as reachable, because the body is not parsed.
  ai.models_reply(make_reply(200, "not even json"));
  EXPECT_EQ(show(test_connection(config, options())),
            ok("Connection successful! API is reachable."));

  ai.models_reply(make_reply(404, "no such route"));
  EXPECT_EQ(show(test_connection(config, options())),
            err("API returned 404 Not Found: no such route"));
  ai.models_reply(make_reply(500, "down"));
  EXPECT_EQ(show(test_connection(config, options())),
            err("API returned 500 Internal Server Error: down"));
  // Four GETs for four calls, so non-2xx answers are not retried, and no call went to chat
  // completions.
  EXPECT_EQ(ai.models_requests().size(), 4u);  // never retried
  EXPECT_TRUE(sleeper.waits().empty());

  // This base has no /v1; the closed port makes the call fail before the path matters.
  AIConfig closed{"http://127.0.0.1:" + std::to_string(fakes::closed_port()), {}, "m"};
  auto got = test_connection(closed, options());
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("Connection failed: ")) << got.error();
}

TEST_F(ChatClientTest, ConnectionTestLogsTheAddressWithoutUserInfo) {
  AIConfig config = ai.config();
  // Inserts user info right after the scheme. The logged URL must equal the plain base plus
  // /models, so the credentials never reach the log.
  config.api_base_url.insert(std::string("http://").size(), "user:hunter2@");
  logging::Capture capture;
  (void)test_connection(config, options());
  bool found = false;
  for (const auto& e : capture.events()) {
    if (e.message != "Testing AI connection") continue;
    found = true;
    EXPECT_EQ(e.field("url"), ai.base_url() + "/models");
  }
  EXPECT_TRUE(found);
}

TEST(EndpointUrl, RemovesEveryTrailingSlashAndNothingElse) {
  // Only trailing slashes on the base are removed. The path is appended as it is, even when it
  // repeats a segment, and an empty base gives just the path.
  EXPECT_EQ(endpoint_url("http://h/v1", "/models"), "http://h/v1/models");
  EXPECT_EQ(endpoint_url("http://h/v1///", "/models"), "http://h/v1/models");
  EXPECT_EQ(endpoint_url("h/v1/chat/completions/", "/chat/completions"),
            "h/v1/chat/completions/chat/completions");
  EXPECT_EQ(endpoint_url("", "/models"), "/models");
}

}  // namespace
}  // namespace ostrel::ai
