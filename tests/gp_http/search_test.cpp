/*
 * Tests the Google Play search client. parse_search_results pulls titles and metadata out of a
 * search page's AF_initDataCallback blocks, and search_apps sends the query to a fake store and
 * turns its reply into a result or an error string. The parser tests use captured pages
 * (real_fixture) and hand-made ones (own_fixture). They set the base URL through PlayAt, because
 * store links are built from it. The fetch tests queue replies on the fake, including bodies cut
 * off after the headers, to check that each failure is reported after a single request.
 */
#include "gp_http/search.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_google_play.hpp"
#include "gp_http/test_util.hpp"
#include "logging.hpp"

namespace ostrel::gp_http {
namespace {

using fakes::FakeGooglePlay;
using fakes::FakePlayApp;
using fakes::Reply;
using testing::own_fixture;
using testing::real_fixture;

TEST(ParseSearchResults, RealSearchPage) {
  testing::PlayAt play("https://play.google.com");
  auto results = parse_search_results(real_fixture("search_panda.html"));
  ASSERT_TRUE(results.has_value()) << results.error();
  // 19 results. The first is checked field by field, with rating count and category absent from
  // this page, and every result must have a title and an app id.
  ASSERT_EQ(results->size(), 19u);
  const auto& [title, meta] = results->front();
  EXPECT_EQ(title, "Little Panda's Restaurant");
  EXPECT_EQ(meta.app_id, "com.sinyee.babybus.restaurant");
  EXPECT_EQ(meta.avg_rating, 4.192623);
  EXPECT_EQ(meta.developer, "BabyBus");
  EXPECT_EQ(meta.download_count, "100,000,000+");
  EXPECT_EQ(meta.store_url, "https://play.google.com/store/apps/details?id=com.sinyee.babybus.restaurant");
  EXPECT_EQ(meta.rating_count, std::nullopt);
  EXPECT_EQ(meta.category, std::nullopt);
  for (const auto& [t, m] : *results) {
    EXPECT_FALSE(t.empty());
    EXPECT_TRUE(m.app_id.has_value());
  }
}

TEST(ParseSearchResults, Ds4BlockEvenWhenNotLastAndPathFallback) {
  testing::PlayAt play("https://play.example");
  // ds:4 stands before ds:6; its first path holds only items without titles, the second the
  // results (a null item, an empty item and a duplicate among them).
  auto results = parse_search_results(own_fixture("search_ds4_not_last.html"));
  ASSERT_TRUE(results.has_value()) << results.error();
  ASSERT_EQ(results->size(), 3u);
  EXPECT_EQ((*results)[0].first, "Alpha Notes");
  EXPECT_EQ((*results)[0].second.avg_rating, 4.0);  // an integer in the page
  EXPECT_EQ((*results)[0].second.developer, "Alpha Inc.");
  EXPECT_EQ((*results)[0].second.store_url, "https://play.example/store/apps/details?id=com.example.alpha");
  EXPECT_EQ((*results)[1].first, "Beta Notes");
  EXPECT_EQ((*results)[1].second.avg_rating, 3.5);
  EXPECT_EQ((*results)[1].second.developer, std::nullopt);
  EXPECT_EQ((*results)[1].second.download_count, std::nullopt);
  // The duplicate item is kept, so the third result equals the first, while the null and empty
  // items are dropped.
  EXPECT_EQ((*results)[2], (*results)[0]);
}

TEST(ParseSearchResults, LastBlockWhenNoDs4AndThirdPath) {
  testing::PlayAt play("https://play.google.com");
  auto results = parse_search_results(own_fixture("search_last_block.html"));
  ASSERT_TRUE(results.has_value()) << results.error();
  ASSERT_EQ(results->size(), 1u);
  EXPECT_EQ((*results)[0].first, "Gamma Maps");
  // The download count keeps the page's text, commas and plus sign included.
  EXPECT_EQ((*results)[0].second.download_count, "5,000,000+");
}

TEST(ParseSearchResults, MissingPageDataIsAnError) {
  // A page with no data blocks is an error, not an empty result.
  auto none = parse_search_results("<html><body>Please enable JavaScript</body></html>");
  EXPECT_EQ(none.error(), "No AF_initDataCallback blocks found in HTML");
  // Blocks that do not parse count as none.
  auto broken = parse_search_results(
      "<script>AF_initDataCallback({key: 'ds:4', hash: '7', data:[[null, sideChannel: {}});</script>");
  EXPECT_EQ(broken.error(), "No AF_initDataCallback blocks found in HTML");
  // Page data that reaches none of the results lists is a search without results.
  auto other = parse_search_results(
      "<script>AF_initDataCallback({key: 'ds:4', hash: '7', data:[[null,[]]], sideChannel: {}});</script>");
  ASSERT_TRUE(other.has_value()) << other.error();
  EXPECT_TRUE(other->empty());
  // A captured page with no results also gives an empty list rather than an error.
  auto real_none = parse_search_results(real_fixture("search_zero_results_excerpt.html"));
  ASSERT_TRUE(real_none.has_value()) << real_none.error();
  EXPECT_TRUE(real_none->empty());
  // A results list that is there but empty is a search without results.
  auto empty = parse_search_results(FakeGooglePlay::search_page({}));
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_TRUE(empty->empty());
}

// A page whose body breaks off after the headers.
fakes::Reply cut_reply(int status) {
  fakes::Reply r = testing::body_reply(FakeGooglePlay::search_page({FakePlayApp{.app_id = "a.b", .title = "Cut"}}));
  // The status is set after the body is built, so the same cut body can carry any status.
  r.status = status;
  r.cut_body = true;
  return r;
}

class SearchApps : public ::testing::Test {
 protected:
  FakeGooglePlay fake;
  testing::PlayAt play{fake.base_url()};
};

TEST_F(SearchApps, SendsTheEncodedQueryAndFillsTheResult) {
  // Spaces and non-ASCII letters in the query. The target carries the UTF-8 bytes percent-encoded
  // with a space as %20, and the language as both hl and gl.
  fake.set_search("café über", {FakePlayApp{.app_id = "com.example.cafe", .title = "Café Finder"}});
  logging::Capture capture;
  auto result = search_apps("café über", "de");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->keyword, "café über");
  EXPECT_EQ(result->language, "de");
  EXPECT_EQ(result->store, "Google Play");
  EXPECT_EQ(result->titles, (std::vector<std::string>{"Café Finder"}));
  ASSERT_EQ(result->metadata.size(), 1u);
  EXPECT_EQ(result->metadata[0].app_id, "com.example.cafe");
  // The store link is built from the fake's base URL plus the details path and the app id.
  EXPECT_EQ(result->metadata[0].store_url, fake.base_url() + "/store/apps/details?id=com.example.cafe");

  auto requests = fake.server().requests_to("/store/search");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/store/search?q=caf%C3%A9%20%C3%BCber&c=apps&hl=de&gl=de");
  EXPECT_TRUE(capture.contains(logging::Level::Info, "GP HTTP search"));
  EXPECT_TRUE(capture.contains(logging::Level::Info, "GP HTTP search results parsed"));
}

TEST_F(SearchApps, ErrorsAreReturnedOnceWithoutRetry) {
  struct Case {
    Reply reply;
    std::string error;
  };
  std::vector<Case> cases = {
      {testing::status_reply(429), "Google Play rate limit (429)"},
      {testing::status_reply(404), "GP search HTTP error: 404 Not Found"},
      {testing::status_reply(503), "GP search HTTP error: 503 Service Unavailable"},
      {testing::body_reply("<html>consent</html>"), "No AF_initDataCallback blocks found in HTML"},
      {cut_reply(200), "Failed to read GP search HTML: error reading response body: connection closed early"},
      {cut_reply(429), "Google Play rate limit (429)"},
      {cut_reply(503), "GP search HTTP error: 503 Service Unavailable"},
  };
  // Each case starts a fresh request log and queues one reply, and exactly one request must reach
  // /store/search. A cut body with status 429 or 503 reports the status rather than the read
  // failure, so the status is checked before the body is read.
  for (const Case& c : cases) {
    fake.server().clear_requests();
    fake.queue_search_replies({c.reply});
    auto result = search_apps("notes", "en");
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(fake.server().count("/store/search"), 1u);
  }
}

TEST_F(SearchApps, APageWithoutResultsIsAnEmptyResultWithAWarning) {
  // Page data without a results list is a success with empty titles. It also logs a Warn event
  // that carries the keyword and the ostrel::gp_http target.
  fake.queue_search_replies({testing::body_reply(real_fixture("search_zero_results_excerpt.html"))});
  logging::Capture capture;
  auto result = search_apps("zqxjvkwplmqzzx9183", "en");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->titles.empty());
  EXPECT_TRUE(result->metadata.empty());
  const auto events = capture.events();
  const auto warning = std::find_if(events.begin(), events.end(), [](const logging::Event& e) {
    return e.level == logging::Level::Warn && e.message == "No results list in GP search page data";
  });
  ASSERT_NE(warning, events.end());
  EXPECT_EQ(warning->field("keyword"), "zqxjvkwplmqzzx9183");
  EXPECT_EQ(warning->target, "ostrel::gp_http");

  // An empty results list is a plain empty result: nothing to warn about.
  fake.queue_search_replies({testing::body_reply(FakeGooglePlay::search_page({}))});
  // A new capture, so the earlier warning is not counted.
  logging::Capture quiet;
  result = search_apps("nothing", "en");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->titles.empty());
  EXPECT_FALSE(quiet.contains(logging::Level::Warn, "No results list in GP search page data"));
}

TEST(SearchAppsOffline, RefusedConnection) {
  testing::PlayAt play("http://127.0.0.1:" + std::to_string(fakes::closed_port()));
  // A refused connection fails with the request-failed prefix followed by the transport's message.
  auto result = search_apps("notes", "en");
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("GP search request failed: ")) << result.error();
}

}  // namespace
}  // namespace ostrel::gp_http
