#include "support/http.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "fakes/http_server.hpp"

namespace ostrel::support::http {
namespace {

using namespace std::chrono_literals;
using fakes::HttpServer;
using fakes::RecordedRequest;
using fakes::Reply;

Reply reply(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

TEST(HttpSend, ReturnsStatusHeadersAndBody) {
  HttpServer server;
  server.on("GET", "/lookup", [](const RecordedRequest&) {
    return reply(200, R"({"ok":true})", {{"X-Trace", "a1"}, {"X-Trace", "b2"}});
  });
  Request req;
  req.url = server.base_url() + "/lookup?id=42&term=a%20b";
  req.headers = {{"Accept-Language", "de-DE"}};
  auto res = send(req);
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"ok":true})");
  EXPECT_EQ(res->header("content-type"), "application/json");
  EXPECT_EQ(res->header("x-trace"), "a1");  // the first of repeated headers
  EXPECT_EQ(std::count_if(res->headers.begin(), res->headers.end(), [](auto& h) { return h.first == "X-Trace"; }),
            2);
  EXPECT_FALSE(res->header("x-missing").has_value());
  EXPECT_EQ(res->effective_url, req.url);

  auto got = server.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].path, "/lookup");
  EXPECT_EQ(got[0].target, "/lookup?id=42&term=a%20b");
  EXPECT_EQ(got[0].param("term"), "a b");
  EXPECT_EQ(got[0].header("ACCEPT-LANGUAGE"), "de-DE");
  EXPECT_NE(got[0].header("accept-encoding").value_or("").find("gzip"), std::string::npos);
}

TEST(HttpSend, ErrorStatusIsAResponseNotAFailure) {
  HttpServer server;
  server.script("GET", "/x", {reply(503, "busy"), reply(200, "fine")});
  Request req;
  req.url = server.base_url() + "/x";
  auto first = send(req);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->status, 503);
  EXPECT_EQ(first->body, "busy");
  for (int i = 0; i < 2; ++i) {  // the last scripted reply repeats
    auto next = send(req);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->body, "fine");
  }
  req.url = server.base_url() + "/unrouted";
  auto missing = send(req);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "");
}

TEST(HttpSend, MethodsCarryBodyAndHeaders) {
  HttpServer server;
  for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
    server.on(method, "/items/7", [](const RecordedRequest& r) { return reply(200, r.method + ":" + r.body); });
  }
  for (const std::string method : {"POST", "PUT", "PATCH", "DELETE"}) {
    Request req;
    req.method = method;
    req.url = server.base_url() + "/items/7";
    req.headers = {{"Content-Type", "application/json"}, {"X-Api-Key", "k"}};
    req.body = R"({"name":"x"})";
    req.cookies = "NID=abc; CONSENT=YES+";
    auto res = send(req);
    ASSERT_TRUE(res.has_value()) << method << ": " << res.error().message;
    EXPECT_EQ(res->body, method + R"(:{"name":"x"})");
  }
  auto got = server.requests();
  ASSERT_EQ(got.size(), 4u);
  for (const auto& r : got) {
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("x-api-key"), "k");
    EXPECT_EQ(r.header("cookie"), "NID=abc; CONSENT=YES+");
  }
}

TEST(HttpSend, BodyWithoutContentTypeIsNotLabelledAForm) {
  HttpServer server;
  server.on("POST", "/raw", [](const RecordedRequest&) { return reply(200, ""); });
  Request req;
  req.method = "POST";
  req.url = server.base_url() + "/raw";
  req.body = "a=b";
  ASSERT_TRUE(send(req).has_value());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(server.requests()[0].header("content-type").has_value());
}

TEST(HttpSend, LargePostSendsNoExpectHeader) {
  HttpServer server;
  server.on("POST", "/upload", [](const RecordedRequest& r) { return reply(200, std::to_string(r.body.size())); });
  Request req;
  req.method = "POST";
  req.url = server.base_url() + "/upload";
  req.headers = {{"Content-Type", "application/octet-stream"}};
  req.body.assign(1100 * 1024, 'x');  // curl asks for 100-continue above 1 MiB
  auto res = send(req);
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->body, std::to_string(req.body.size()));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(server.requests()[0].header("expect").has_value());
}

TEST(HttpSend, SlowServerIsATimeout) {
  HttpServer server;
  server.on("GET", "/slow", [](const RecordedRequest&) {
    Reply r = reply(200, "late");
    r.delay = 200ms;
    return r;
  });
  Request req;
  req.url = server.base_url() + "/slow";
  req.timeout = 50ms;
  auto res = send(req);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, ErrorKind::Timeout);
  EXPECT_EQ(res.error().message, "operation timed out");
}

TEST(HttpSend, ClosedPortIsRefused) {
  Request req;
  req.url = "http://127.0.0.1:" + std::to_string(fakes::closed_port()) + "/";
  auto res = send(req);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, ErrorKind::Refused);
  EXPECT_EQ(res.error().message, "error sending request: Connection refused");
}

TEST(HttpSend, StoppedServerRefusesLaterRequests) {
  HttpServer server;
  server.on("GET", "/", [](const RecordedRequest&) { return reply(200, "up"); });
  Request req;
  req.url = server.base_url() + "/";
  ASSERT_TRUE(send(req).has_value());
  server.stop();
  auto res = send(req);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, ErrorKind::Refused);
}

TEST(HttpSend, DroppedConnectionIsAFailure) {
  HttpServer server;
  Reply drop;
  drop.drop = true;
  server.script("GET", "/flaky", {drop, reply(200, "second")});
  Request req;
  req.url = server.base_url() + "/flaky";
  auto first = send(req);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().kind, ErrorKind::Other);
  EXPECT_EQ(first.error().message, "error sending request: connection closed before a response");
  auto second = send(req);
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_EQ(second->body, "second");
  EXPECT_EQ(server.count("/flaky"), 2u);
}

TEST(HttpSend, BodyCutOffAfterTheHeadersIsItsOwnKind) {
  HttpServer server;
  Reply cut = reply(202, std::string(4000, 'x'), {{"X-Trace", "t1"}});
  cut.cut_body = true;
  server.script("GET", "/cut", {cut, reply(200, "whole")});
  Request req;
  req.url = server.base_url() + "/cut";
  auto first = send(req);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().kind, ErrorKind::Body);
  EXPECT_EQ(first.error().message, "error reading response body: connection closed early");
  ASSERT_TRUE(first.error().reply.has_value());
  EXPECT_EQ(first.error().reply->status, 202);
  EXPECT_EQ(first.error().reply->header("x-trace"), "t1");
  EXPECT_TRUE(first.error().reply->body.empty());

  // Failures before any reply carry none.
  Reply drop;
  drop.drop = true;
  server.script("GET", "/drop", {drop});
  req.url = server.base_url() + "/drop";
  auto dropped = send(req);
  ASSERT_FALSE(dropped.has_value());
  EXPECT_EQ(dropped.error().kind, ErrorKind::Other);
  EXPECT_FALSE(dropped.error().reply.has_value());
}

TEST(HttpSend, SecretOverPlainHttpIsRefusedBeforeConnecting) {
  Request req;
  req.url = "http://192.0.2.1/v1/apps";
  req.headers = {{"Authorization", "Bearer t"}};
  req.carries_secret = true;
  req.timeout = 200ms;
  auto res = send(req);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, ErrorKind::Other);
  EXPECT_EQ(res.error().message, "refusing to send a secret over plain http to 192.0.2.1");

  for (const char* url : {"http://EXAMPLE.com:8080/x", "http://user@[2001:db8::1]/", "HTTP://127.0.0.1.nip.io/"}) {
    req.url = url;
    auto r = send(req);
    ASSERT_FALSE(r.has_value()) << url;
    EXPECT_TRUE(r.error().message.starts_with("refusing to send a secret over plain http to ")) << url;
  }
}

TEST(HttpSend, SecretOverPlainHttpToLoopbackIsAllowed) {
  HttpServer server;
  server.on("GET", "/me", [](const RecordedRequest& r) { return reply(200, r.header("authorization").value_or("")); });
  Request req;
  req.url = "http://localhost:" + std::to_string(server.port()) + "/me";
  req.headers = {{"Authorization", "Bearer t"}};
  req.carries_secret = true;
  auto res = send(req);
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->body, "Bearer t");
}

TEST(HttpSend, HeaderLineBreaksAreRefused) {
  HttpServer server;
  Request req;
  req.url = server.base_url() + "/";
  req.headers = {{"X-Name", "a\r\nX-Injected: 1"}};
  auto res = send(req);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().message, "invalid header: X-Name");
  req.headers.clear();
  req.cookies = "a=1\r\nX-Injected: 1";
  res = send(req);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().message, "invalid header: Cookie");
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST(HttpSend, OnlyHttpAndHttpsAreSent) {
  for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1/"}) {
    Request req;
    req.url = url;
    auto res = send(req);
    ASSERT_FALSE(res.has_value()) << url;
    EXPECT_EQ(res.error().kind, ErrorKind::Other);
  }
}

TEST(HttpSend, RedirectsAreFollowedOnTheSameHostWithHeaders) {
  HttpServer server;
  server.on("POST", "/old", [](const RecordedRequest&) { return reply(303, "", {{"Location", "/new?x=1"}}); });
  server.on("GET", "/new", [](const RecordedRequest&) { return reply(200, "moved", {{"X-Final", "yes"}}); });
  Request req;
  req.method = "POST";
  req.url = server.base_url() + "/old";
  req.headers = {{"Authorization", "Bearer t"}, {"Content-Type", "text/plain"}};
  req.body = "payload";
  req.carries_secret = true;
  auto res = send(req);
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "moved");
  EXPECT_EQ(res->effective_url, server.base_url() + "/new?x=1");
  EXPECT_EQ(res->header("X-Final"), "yes");
  EXPECT_FALSE(res->header("Location").has_value());  // headers of the final response only
  auto hops = server.requests_to("/new");
  ASSERT_EQ(hops.size(), 1u);
  EXPECT_EQ(hops[0].method, "GET");
  EXPECT_EQ(hops[0].body, "");
  EXPECT_EQ(hops[0].header("authorization"), "Bearer t");

  req.follow_redirects = false;
  auto raw = send(req);
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->status, 303);
  EXPECT_EQ(raw->header("location"), "/new?x=1");
}

TEST(HttpSend, RedirectToAnotherHostDropsSecrets) {
  HttpServer other;  // reached as "localhost": another host than 127.0.0.1
  other.on("GET", "/landing", [](const RecordedRequest&) { return reply(200, "landed"); });
  HttpServer origin;
  const std::string target = "http://localhost:" + std::to_string(other.port()) + "/landing";
  origin.on("GET", "/start", [&](const RecordedRequest&) { return reply(302, "", {{"Location", target}}); });

  for (bool secret : {false, true}) {
    other.clear_requests();
    Request req;
    req.url = origin.base_url() + "/start";
    req.headers = {{"Authorization", "Bearer t"}, {"X-Api-Key", "k"}, {"Accept", "application/json"}};
    req.cookies = "SID=1";
    req.carries_secret = secret;
    auto res = send(req);
    ASSERT_TRUE(res.has_value()) << res.error().message;
    EXPECT_EQ(res->body, "landed");
    EXPECT_EQ(res->effective_url, target);
    auto got = other.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].header("authorization").has_value());
    EXPECT_FALSE(got[0].header("cookie").has_value());
    EXPECT_EQ(got[0].header("accept"), "application/json");
    // Which other header holds the secret is only known when the caller says there is one.
    EXPECT_EQ(got[0].header("x-api-key").has_value(), !secret);
  }
}

TEST(HttpSend, SecretBodyIsNotReplayedToAnotherHost) {
  HttpServer other;
  other.on("POST", "/token", [](const RecordedRequest&) { return reply(200, "{}"); });
  HttpServer origin;
  const std::string target = "http://localhost:" + std::to_string(other.port()) + "/token";
  origin.on("POST", "/token", [&](const RecordedRequest&) { return reply(307, "", {{"Location", target}}); });
  Request req;
  req.method = "POST";
  req.url = origin.base_url() + "/token";
  req.body = "assertion=secret";
  req.carries_secret = true;
  auto res = send(req);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().message, "refusing to forward a secret to localhost on redirect");
  EXPECT_EQ(other.requests().size(), 0u);
}

TEST(HttpSend, RedirectLoopEnds) {
  HttpServer server;
  server.on("GET", "/loop", [](const RecordedRequest&) { return reply(302, "", {{"Location", "/loop"}}); });
  Request req;
  req.url = server.base_url() + "/loop";
  auto res = send(req);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().message, "too many redirects");
  EXPECT_EQ(server.count("/loop"), 11u);
}

// The program sets libcurl up at start-up, before any other thread exists, so the set-up must
// happen in the call itself rather than wait for the first request. A fresh process: no earlier
// test has loaded the library there.
TEST(HttpGlobalInit, LoadsLibcurlInTheCallItself) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto loaded = [] { return dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr; };
  EXPECT_EXIT(
      {
        const bool before = loaded();
        global_init();
        std::_Exit(!before && loaded() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(HttpStatus, ReasonPhrases) {
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(401), "401 Unauthorized");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(reason_phrase(599), "");
  EXPECT_EQ(reason_phrase(418), "");
}

TEST(HttpUrl, PercentEncoding) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b+c", "a%20b%2Bc"},
      {"x=1&y=/?#", "x%3D1%26y%3D%2F%3F%23"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {std::string_view("\0\xff", 2), "%00%FF"},
      {"100%", "100%25"},
  };
  for (const auto& [raw, encoded] : cases) {
    EXPECT_EQ(percent_encode(raw), encoded) << raw;
    EXPECT_EQ(form_encode(raw), encoded) << raw;
    EXPECT_EQ(percent_decode(encoded), raw) << encoded;
  }
  EXPECT_EQ(percent_decode("%e2%82%ac"), "\xE2\x82\xAC");
  EXPECT_EQ(percent_decode("a+b"), "a+b");
  EXPECT_EQ(percent_decode("50%"), "50%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%zz%41"), "%zzA");
}

TEST(HttpUrl, HostSchemeAndLoopback) {
  EXPECT_EQ(url_host("https://User:pw@Play.Google.com:443/store?x=1"), "play.google.com");
  EXPECT_EQ(url_host("http://[::1]:8080/"), "::1");
  EXPECT_EQ(url_host("http://127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(url_host("http://host?q=a@b"), "host");
  EXPECT_EQ(url_host("not a url"), "");
  EXPECT_EQ(url_scheme("HTTPS://x"), "https");
  EXPECT_EQ(url_scheme("localhost:11434"), "localhost");
  EXPECT_EQ(url_scheme("/relative"), "");

  for (const char* host : {"localhost", "LOCALHOST", "127.0.0.1", "127.255.0.9", "::1", "[::1]", "0:0:0:0:0:0:0:1",
                           "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  for (const char* host : {"", "128.0.0.1", "10.0.0.1", "127.1", "127.0.0.1.nip.io", "localhost.example.com",
                           "::2", "0.0.0.0", "192.0.2.1"}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
}

TEST(HttpUrl, RedactUrl) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://itunes.apple.com/search?term=x&key=secret", "https://itunes.apple.com/search"},
      {"https://user:pass@host:8443/a/b#frag", "https://host:8443/a/b"},
      {"http://127.0.0.1:5000", "http://127.0.0.1:5000"},
      {"http://host?token=1", "http://host"},
      {"https://a@b@host/p?q", "https://host/p"},
      {"/relative/path?x=1", "/relative/path"},
  };
  for (const auto& [url, redacted] : cases) EXPECT_EQ(redact_url(url), redacted) << url;
}

}  // namespace
}  // namespace ostrel::support::http
