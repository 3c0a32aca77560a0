#include "gp_http/client.hpp"

#include <gtest/gtest.h>

#include <future>

#include "fakes/fake_google_play.hpp"
#include "gp_http/cookie_cache.hpp"
#include "gp_http/search.hpp"
#include "gp_http/test_util.hpp"

namespace ostrel::gp_http {
namespace {

using fakes::FakeGooglePlay;

// Exact, case-sensitive name match; the first match wins and a missing header gives nullopt.
std::optional<std::string> header_of(const Client& c, std::string_view name) {
  for (const auto& [n, v] : c.default_headers())
    if (n == name) return v;
  return std::nullopt;
}

TEST(Client, UserAgentAndTimeout) {
  testing::PlayAt play("http://127.0.0.1:1");
  auto client = build_client();
  ASSERT_TRUE(client.has_value());
  EXPECT_EQ(header_of(*client, "User-Agent"), std::string(kUserAgent));
  // Pins the agent text at 111 bytes, so any edit to kUserAgent shows up here.
  EXPECT_EQ(kUserAgent.size(), 111u);
  EXPECT_EQ(header_of(*client, "Cookie"), std::nullopt);
  // 15000 ms is a 15 second timeout.
  EXPECT_EQ(client->timeout(), std::chrono::milliseconds(15000));
}

TEST(Client, CookieHeaderOnlyForUsableTexts) {
  struct Case {
    std::optional<std::string> cached;
    std::optional<std::string> header;
  };
  // Only nonempty text without control bytes becomes the header: a newline or DEL (0x7f) drops it,
  // while a tab and multi-byte UTF-8 are kept byte for byte.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"a=1; b=2", "a=1; b=2"},
      {"", std::nullopt},
      {"a=1;\nb=2", std::nullopt},
      {"a=1\x7f", std::nullopt},
      {"a=\t\xc3\xa9", "a=\t\xc3\xa9"},
  };
  testing::PlayAt play("http://127.0.0.1:1");
  for (const Case& c : cases) {
    // The cache is set before each build_client, so the header reflects the cache at build time.
    lock_cookie_cache().set(c.cached);
    auto client = build_client();
    ASSERT_TRUE(client.has_value());
    EXPECT_EQ(header_of(*client, "Cookie"), c.header) << c.cached.value_or("<none>");
  }
}

TEST(Client, RequestsCarryTheCachedCookiesAndGoOutWithoutBadOnes) {
  FakeGooglePlay fake;
  testing::PlayAt play(fake.base_url());
  lock_cookie_cache().set("NID=511=abc; CONSENT=YES+");
  ASSERT_TRUE(search_apps("notes", "en").has_value());
  // CR LF in the value would add a header line; the second request still succeeds, just with no
  // Cookie header at all.
  lock_cookie_cache().set("bad\r\nInjected: 1");
  ASSERT_TRUE(search_apps("notes", "en").has_value());

  auto requests = fake.server().requests_to("/store/search");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("cookie"), "NID=511=abc; CONSENT=YES+");
  EXPECT_EQ(requests[0].header("user-agent"), std::string(kUserAgent));
  EXPECT_EQ(requests[1].header("cookie"), std::nullopt);
  EXPECT_EQ(requests[1].header("injected"), std::nullopt);
}

// While one thread holds the lock from lock_cookie_cache, cached_cookies and build_client on
// another thread return at once as if nothing were cached instead of blocking; once the lock is
// released, the value written under it is visible.
TEST(CookieCache, ReadersNeverWaitForAWriter) {
  testing::PlayAt play("http://127.0.0.1:1");
  {
    CookieCacheLock lock = lock_cookie_cache();
    lock.set("a=1");
    // While the bootstrap holds the lock, readers on other threads find nothing at once.
    auto reader = std::async(std::launch::async, [] {
      auto client = build_client();
      return std::pair{cached_cookies(), client.has_value() && header_of(*client, "Cookie").has_value()};
    });
    // If the reader blocked on the held lock, get() would never return, so the test finishing is
    // itself part of the check.
    auto [seen, has_cookie] = reader.get();
    EXPECT_EQ(seen, std::nullopt);
    EXPECT_FALSE(has_cookie);
    // The holder still reads its own write through the lock.
    EXPECT_EQ(lock.get(), "a=1");
  }
  EXPECT_EQ(cached_cookies(), "a=1");
  // Readers share the lock among themselves.
  auto a = std::async(std::launch::async, [] { return cached_cookies(); });
  auto b = std::async(std::launch::async, [] { return cached_cookies(); });
  EXPECT_EQ(a.get(), "a=1");
  EXPECT_EQ(b.get(), "a=1");
}

TEST(Client, StatusWithReason) {
  EXPECT_EQ(status_with_reason(503), "503 Service Unavailable");
  EXPECT_EQ(status_with_reason(404), "404 Not Found");
  // 599 has no standard reason phrase, so a placeholder follows the number.
  EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace ostrel::gp_http
