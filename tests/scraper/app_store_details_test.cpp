/*
 * Tests for reading the App Store customer-review feed and for fetching one app's detail from a
 * fake store. parse_review_feed is given fixtures, hand-built bodies and FakeAppStore::feed_body
 * output, and its reviews are compared as "rating text" strings after its stable sort by rating,
 * lowest first. fetch_app_store_detail runs against a StoreRig, whose fake server records every
 * request, so each test checks both the detail returned and which lookup and feed requests went
 * out. The detail comes from the lookup: a missing, failed or stopped feed only leaves its reviews
 * empty, while a failed lookup fails the whole fetch.
 */
#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "app_store_test_support.hpp"
#include "logging.hpp"
#include "scraper/app_store.hpp"
#include "support/json.hpp"

namespace ostrel::scraper {
namespace {

using testing::html_reply;
using testing::json_reply;
using testing::own_fixture;
using testing::StoreRig;

// Renders each review as its rating, a space, then its text. One vector comparison then checks
// both the order after sorting and the rating read from each label; authors are left out and
// checked on their own.
std::vector<std::string> texts(const std::vector<AppReview>& reviews) {
  std::vector<std::string> out;
  for (const auto& r : reviews) out.push_back(std::to_string(r.rating) + " " + r.text);
  return out;
}

// ---- the review feed ----

TEST(ReviewFeed, SkipsTheAppEntryAndUnusableRatingsThenSortsStably) {
  // The fixture mixes the app's own entry, reviews with unusable rating labels and one "+4" label.
  // Only the five usable reviews come back, sorted lowest rating first.
  auto reviews = parse_review_feed(own_fixture("reviews_feed.json"));
  ASSERT_TRUE(reviews);
  // Feed order: 5 anna, 1 ben, 3 (no author), 1 carla, then rejects, then +4 dana.
  EXPECT_EQ(texts(*reviews), (std::vector<std::string>{
                                 "1 Crashes every morning since the update.",
                                 "1 Lost all my data.",
                                 "3 Fine, but the widget is ugly.",
                                 "4 Plus sign is fine.",
                                 "5 Love it, \"streaks\" keep me going.",
                             }));
  // The two 1-star reviews keep their feed order, ben before carla, which shows the sort is
  // stable. The entry with no author stays without one rather than getting an empty string.
  EXPECT_EQ((*reviews)[0].author, "ben");
  EXPECT_EQ((*reviews)[1].author, "carla");
  EXPECT_FALSE((*reviews)[2].author.has_value());
}

// A feed whose entry is one object instead of an array is read as a list of one review.
TEST(ReviewFeed, SingleEntryObjectIsReadAsOneEntry) {
  auto one = parse_review_feed(own_fixture("reviews_single_review.json"));
  ASSERT_TRUE(one);
  EXPECT_EQ(texts(*one), std::vector<std::string>{"4 The only review so far."});
  // An app without reviews: the one entry is the app itself.
  auto none = parse_review_feed(own_fixture("reviews_app_only.json"));
  ASSERT_TRUE(none);
  // Still a success, just with no reviews, so a caller sees an app without reviews rather than an
  // error.
  EXPECT_TRUE(none->empty());
}

// Every body here is JSON of the wrong shape, including a top-level array and an entry list
// holding no objects, and each gives an empty success. Only text that is not JSON at all, such as
// the HTML error page or an empty body, makes parse_review_feed fail.
TEST(ReviewFeed, OtherShapesGiveNoReviews) {
  const char* bodies[] = {R"({})", R"({"feed":{}})", R"({"feed":{"entry":"x"}})", R"({"feed":[]})",
                          R"({"feed":{"entry":[1, null, []]}})", R"([])"};
  for (const char* body : bodies) {
    auto reviews = parse_review_feed(body);
    ASSERT_TRUE(reviews) << body;
    EXPECT_TRUE(reviews->empty()) << body;
  }
  EXPECT_FALSE(parse_review_feed(own_fixture("error.html")));
  EXPECT_FALSE(parse_review_feed(""));
}

// With rating 5 - i % 5, review 0 is 5-star and review 4 is 1-star, so the first fifty hold ten of
// each rating. Reviews 50 to 59 are also 1-star, so if any of them survived the cut they would
// show up among the 1-star texts and push that count past ten.
TEST(ReviewFeed, TakesTheFirstFiftyInFeedOrderBeforeSorting) {
  std::vector<fakes::FakeStoreReview> reviews;
  for (int i = 0; i < 60; ++i) {
    // Ratings cycle 5,4,3,2,1; the ten past the 50th are all 1-star and must not show up.
    const int rating = i < 50 ? 5 - i % 5 : 1;
    reviews.push_back({.text = "review " + std::to_string(i), .rating = std::to_string(rating)});
  }
  auto parsed = parse_review_feed(fakes::FakeAppStore::feed_body({.name = "App", .id = 5}, reviews));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 50u);
  std::vector<std::string> first_ones;
  for (const auto& r : *parsed) {
    if (r.rating == 1) first_ones.push_back(r.text);
  }
  // Ten 1-star reviews, all from the first fifty, in feed order.
  EXPECT_EQ(first_ones.size(), 10u);
  // After the stable sort, the 1-star group starts with review 4 and ends with review 49, the
  // first and last 1-star indexes below fifty.
  EXPECT_EQ(first_ones.front(), "review 4");
  EXPECT_EQ(first_ones.back(), "review 49");
  EXPECT_EQ(parsed->front().text, "review 4");
  EXPECT_EQ(parsed->back().text, "review 45");  // last 5-star in feed order
  // Checks that the whole list is in non-decreasing rating order, not just its two ends.
  for (std::size_t i = 1; i < parsed->size(); ++i) EXPECT_LE((*parsed)[i - 1].rating, (*parsed)[i].rating);
}

// Going by the cases, a label counts only if it is plain decimal digits with at most one leading
// plus and a value from 1 to 255; leading zeros are allowed, so "007" gives 7. "0", "256", a
// minus, spaces, fractions, a doubled plus, words and numbers past any integer range all drop the
// review. Each label is paired with a valid 2-star review, so a rejection shows as "2 y" alone
// remaining.
TEST(ReviewFeed, RatingLabels) {
  const std::pair<const char*, int> cases[] = {{"5", 5},   {"+4", 4},  {"1", 1},   {"007", 7},  {"255", 255},
                                               {"0", 0},   {"", 0},    {"256", 0}, {"-1", 0},   {"4.5", 0},
                                               {" 4", 0},  {"4 ", 0},  {"+", 0},   {"++4", 0},  {"four", 0},
                                               {"99999999999999999999", 0}};
  for (const auto& [label, rating] : cases) {
    auto parsed = parse_review_feed(fakes::FakeAppStore::feed_body(
        {.name = "App", .id = 5}, {{.text = "x", .rating = label}, {.text = "y", .rating = "2"}}));
    ASSERT_TRUE(parsed);
    if (rating == 0) {
      EXPECT_EQ(texts(*parsed), std::vector<std::string>{"2 y"}) << '"' << label << '"';
    } else {
      ASSERT_EQ(parsed->size(), 2u) << label;
      // The sort puts the lower rating first, so "x" sits before or after the 2-star "y" depending
      // on its own rating. It is therefore found by its text rather than by its index.
      const auto& x = (*parsed)[0].text == "x" ? (*parsed)[0] : (*parsed)[1];
      EXPECT_EQ(x.rating, rating) << label;
    }
  }
}

// Either reading (straight from the tape, or the value when the tape declines a text) gives the
// same reviews; a key given twice counts as its later value.
TEST(ReviewFeed, BothReadingsTakeTheLaterOfKeysGivenTwice) {
  // The first entry gives content and the author's name twice; the second gives im:rating twice,
  // "0" and then "2". Taking the earlier rating would drop that review as unusable, so "2 two"
  // appearing proves the later value is used.
  const std::string entries =
      R"({"im:rating":{"label":"1"},"content":{"label":"earlier"},"content":{"label":"later"},)"
      R"("author":{"name":{"label":"a"},"name":{"label":"b"}}},)"
      R"({"im:rating":{"label":"0"},"im:rating":{"label":"2"},"content":{"label":"two"}})";
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {R"({"feed":{"entry":[)" + entries + "]}}", {"1 later", "2 two"}},
      // An integer past the u64 range: only the exact reader takes it.
      {R"({"feed":{"id":123456789012345678901234567890,"entry":[)" + entries + "]}}", {"1 later", "2 two"}},
      // The single entry given twice: the later stands.
      {R"({"feed":{"entry":{"im:rating":{"label":"3"},"content":{"label":"x"}},)"
       R"("entry":{"im:rating":{"label":"4"},"content":{"label":"y"}}}})",
       {"4 y"}},
      {"\xEF\xBB\xBF" R"({"feed":{"entry":[)" + entries + "]}}", {"1 later", "2 two"}},
  };
  // Each case runs once with the default reading and once with set_exact_reader_only(true). Both
  // passes must give the same reviews.
  for (bool exact : {false, true}) {
    support::json::detail::set_exact_reader_only(exact);
    for (const auto& [body, expected] : cases) {
      auto reviews = parse_review_feed(body);
      EXPECT_TRUE(reviews) << body;
      if (!reviews) continue;
      EXPECT_EQ(texts(*reviews), expected) << body;
      if (!reviews->empty() && (*reviews)[0].text == "later") {
        EXPECT_EQ((*reviews)[0].author, "b");
      }
    }
    // Nesting past the readers' cap is not read, like any other text that is not JSON.
    EXPECT_FALSE(parse_review_feed(std::string(200, '[') + std::string(200, ']')));
  }
  // The switch is process-wide, so it is put back to its default for the tests that run after this
  // one.
  support::json::detail::set_exact_reader_only(false);
}

// ---- the detail ----

TEST(AppStoreDetail, LookupAndReviews) {
  StoreRig rig;
  rig.store.add_app({.name = "Habit Tracker", .id = 1500000001, .rating = 4.25, .rating_count = 321,
                     .developer = "Habit Labs GmbH", .genre = "Productivity", .description = "Build habits."});
  rig.store.set_reviews(1500000001, {{.text = "Great", .rating = "5", .author = "anna"},
                                     {.text = "Broken", .rating = "1", .author = std::nullopt}});
  logging::Capture capture;
  // The lookup supplies title, description and metadata, and the feed supplies the two reviews.
  // The language "ja" becomes country jp in the lookup query and cc=jp in the feed path, while the
  // feed keeps l=ja.
  auto detail = fetch_app_store_detail("1500000001", "ja", rig.ctx());
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ(detail->app_id, "1500000001");
  EXPECT_EQ(detail->title, "Habit Tracker");
  EXPECT_EQ(detail->description, "Build habits.");
  EXPECT_EQ(detail->store, "App Store");
  EXPECT_EQ(detail->metadata.app_id, "1500000001");
  EXPECT_EQ(detail->metadata.avg_rating, 4.25);
  EXPECT_EQ(detail->metadata.rating_count, 321u);
  EXPECT_EQ(detail->metadata.developer, "Habit Labs GmbH");
  EXPECT_EQ(detail->metadata.category, "Productivity");
  EXPECT_EQ(detail->metadata.store_url, "https://apps.apple.com/us/app/habit-tracker/id1500000001?uo=4");
  // The lookup gives no download count, so it stays absent.
  EXPECT_FALSE(detail->metadata.download_count.has_value());
  EXPECT_EQ(texts(detail->reviews), (std::vector<std::string>{"1 Broken", "5 Great"}));
  EXPECT_FALSE(detail->reviews[0].author.has_value());

  auto requests = rig.store.server().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/lookup?id=1500000001&country=jp");
  EXPECT_EQ(requests[1].target, "/rss/customerreviews/id=1500000001/sortBy=mostRecent/json?l=ja&cc=jp");

  // The completion log's desc_len is the description's length, 13 for "Build habits.", and
  // review_count is the number of reviews kept, here 2.
  bool done = false;
  for (const auto& e : capture.events()) {
    if (e.message != "App Store detail fetched") continue;
    done = true;
    EXPECT_EQ(e.field("desc_len"), "13");
    EXPECT_EQ(e.field("review_count"), "2");
  }
  EXPECT_TRUE(done);
}

// A stop before the lookup sends nothing; one while the lookup is in flight keeps its answer but
// asks for no review feed.
TEST(AppStoreDetail, AStopSendsNoFurtherRequest) {
  StoreRig rig;
  rig.store.add_app({.name = "Habit Tracker", .id = 1500000001});
  rig.store.set_reviews(1500000001, {{.text = "Broken", .rating = "1"}});
  std::stop_source early;
  early.request_stop();
  // A token that is already stopped makes the fetch return the "Stopped" error before any request
  // is sent.
  auto stopped = fetch_app_store_detail("1500000001", "en", rig.ctx(), early.get_token());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Stopped");
  EXPECT_TRUE(rig.store.server().requests().empty());

  std::stop_source stop;
  const std::string lookup = fakes::FakeAppStore::search_body({{.name = "Habit Tracker", .id = 1500000001}});
  // The handler requests the stop while it answers the lookup. The lookup's reply still arrives
  // and is used, but the stop is seen before the feed would be requested.
  rig.store.server().on("GET", "/lookup", [&](const fakes::RecordedRequest&) {
    stop.request_stop();
    return json_reply(lookup);
  });
  auto detail = fetch_app_store_detail("1500000001", "en", rig.ctx(), stop.get_token());
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ(detail->title, "Habit Tracker");
  // A stop that comes after the lookup gives a detail without reviews, not the "Stopped" error.
  EXPECT_TRUE(detail->reviews.empty());
  auto requests = rig.store.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/lookup");
}

TEST(AppStoreDetail, RequestedIdWinsAndIdsAreEncoded) {
  StoreRig rig;
  // A lookup by a non-numeric id (as typed by a user) goes out encoded in both URLs.
  rig.store.server().script("GET", "/lookup", {json_reply(own_fixture("lookup_no_description.json"))});
  // The detail's ids are the requested string, not an id taken from the lookup reply. The space is
  // sent as %20 and the slash as %2F, both in the lookup query and in the feed path. "pt-BR" gives
  // country us, while the feed keeps l=pt-BR.
  auto detail = fetch_app_store_detail("id 64/2", "pt-BR", rig.ctx());
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ(detail->app_id, "id 64/2");
  EXPECT_EQ(detail->metadata.app_id, "id 64/2");
  // The fixture has no description and no rating fields. The description becomes empty, the
  // average stays absent, and the count becomes zero rather than absent.
  EXPECT_EQ(detail->description, "");
  EXPECT_FALSE(detail->metadata.avg_rating.has_value());
  EXPECT_EQ(detail->metadata.rating_count, 0u);
  auto requests = rig.store.server().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/lookup?id=id%2064%2F2&country=us");
  EXPECT_EQ(requests[1].target, "/rss/customerreviews/id=id%2064%2F2/sortBy=mostRecent/json?l=pt-BR&cc=us");
}

TEST(AppStoreDetail, FeedFailuresLeaveTheDetailWithoutReviews) {
  // A 404, an HTML page, an empty 200 body and a wrongly shaped feed are each treated as an app
  // without reviews, and none of them is logged at Warn or Error level.
  const fakes::Reply replies[] = {json_reply("", 404), html_reply(testing::own_fixture("error.html")),
                                  json_reply("", 200), json_reply(R"({"feed":{"entry":"x"}})")};
  for (const auto& reply : replies) {
    StoreRig rig;
    rig.store.add_app({.name = "Habit Tracker", .id = 7});
    rig.store.set_feed_reply(reply);
    logging::Capture capture;
    auto detail = fetch_app_store_detail("7", "en", rig.ctx());
    ASSERT_TRUE(detail) << detail.error();
    EXPECT_EQ(detail->title, "Habit Tracker");
    EXPECT_TRUE(detail->reviews.empty());
    for (const auto& e : capture.events()) {
      EXPECT_NE(e.level, logging::Level::Warn);
      EXPECT_NE(e.level, logging::Level::Error);
    }
  }
}

TEST(AppStoreDetail, FeedThatNeverAnswers) {
  StoreRig rig;
  rig.store.add_app({.name = "Habit Tracker", .id = 7});
  // A feed reply marked drop, so the feed request gets no answer, still gives the detail, with no
  // reviews.
  fakes::Reply drop;
  drop.drop = true;
  rig.store.set_feed_reply(drop);
  auto detail = fetch_app_store_detail("7", "en", rig.ctx());
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_TRUE(detail->reviews.empty());
}

TEST(AppStoreDetail, LookupErrors) {
  {
    // An empty result list from the lookup is an error that names the id. No feed request follows
    // it.
    StoreRig rig;  // the fake knows no app: empty results
    auto detail = fetch_app_store_detail("123", "en", rig.ctx());
    ASSERT_FALSE(detail);
    EXPECT_EQ(detail.error(), "No app found for ID 123");
    EXPECT_EQ(rig.store.server().count("/lookup"), 1u);
    EXPECT_EQ(rig.store.server().requests().size(), 1u);  // no review request
  }
  {
    StoreRig rig;
    rig.store.server().script("GET", "/lookup", {json_reply("gone", 404)});
    auto detail = fetch_app_store_detail("123", "en", rig.ctx());
    ASSERT_FALSE(detail);
    // A status other than success is reported with its code and reason phrase.
    EXPECT_EQ(detail.error(), "iTunes Lookup returned 404 Not Found");
  }
  // HTML, an empty body and a result with a null trackName all fail to parse. The count of one
  // shows that the lookup is not retried.
  for (const std::string& body : {own_fixture("error.html"), std::string(), own_fixture("search_null_trackname.json")}) {
    StoreRig rig;
    rig.store.server().script("GET", "/lookup", {html_reply(body)});
    auto detail = fetch_app_store_detail("123", "en", rig.ctx());
    ASSERT_FALSE(detail);
    EXPECT_TRUE(detail.error().starts_with("Failed to parse iTunes Lookup response: ")) << detail.error();
    EXPECT_EQ(rig.store.server().count("/lookup"), 1u);  // one attempt only
  }
  {
    StoreRig rig;
    AppStoreContext ctx = rig.ctx();
    ctx.itunes_url = "http://127.0.0.1:" + std::to_string(fakes::closed_port());
    auto detail = fetch_app_store_detail("123", "en", ctx);
    ASSERT_FALSE(detail);
    EXPECT_TRUE(detail.error().starts_with("iTunes Lookup request failed: ")) << detail.error();
    // An unreachable lookup host fails without any wait on the rig's sleeper, so the lookup has no
    // back-off.
    EXPECT_TRUE(rig.sleeper.waits().empty());
  }
}

}  // namespace
}  // namespace ostrel::scraper
