/*
 * Tests for the iTunes search side of the scraper. parse_itunes_body and parse_itunes_response
 * read a search reply into ITunesApp records; app_metadata_from turns a record into AppMetadata;
 * search_app_store runs the search with retries; and estimate_app_store_volume scores one page of
 * results. StoreRig supplies the fake server, a recording sleeper and scripted random draws, so
 * each test checks the waits taken and the requests sent as well as the result. Going by these
 * tests, retries differ by failure: a 429 or an empty-body 403 backs off exponentially with
 * jitter, other statuses and network errors wait linearly, unreadable bodies retry at once, and
 * five attempts are the most.
 */
#include <gtest/gtest.h>

#include <stop_token>

#include <chrono>
#include <string>
#include <vector>

#include "app_store_test_support.hpp"
#include "logging.hpp"
#include "scraper/app_store.hpp"
#include "support/http.hpp"

namespace ostrel::scraper {
namespace {

using namespace std::chrono_literals;
using testing::json_reply;
using testing::html_reply;
using testing::own_fixture;
using testing::shared_fixture;
using testing::StoreRig;
using ms = std::chrono::milliseconds;

// ---- reading the reply ----

TEST(ParseITunes, ReadsTheRealCapture) {
  // A captured reply from the live API. app_metadata_from turns the numeric trackId into the
  // string app_id and leaves download_count absent.
  auto parsed = parse_itunes_body(shared_fixture("search_lowes_2results.json"));
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->results.size(), 2u);
  const ITunesApp& first = parsed->results[0];
  EXPECT_EQ(first.track_name, "Lowe's Home Improvement");
  EXPECT_EQ(first.track_id, 457954781u);
  EXPECT_EQ(first.average_user_rating, 4.5);
  EXPECT_EQ(first.user_rating_count, 38688u);
  EXPECT_TRUE(first.description.has_value());

  const AppMetadata m = app_metadata_from(first);
  EXPECT_EQ(m.app_id, "457954781");
  EXPECT_EQ(m.store_url, "https://apps.apple.com/us/app/lowes-home-improvement/id457954781?uo=4");
  EXPECT_EQ(m.developer, "Lowe's Companies, Inc.");
  EXPECT_EQ(m.category, "Shopping");
  EXPECT_FALSE(m.download_count.has_value());
  EXPECT_EQ(parsed->results[1].track_name, "Iris by Lowe's");
  EXPECT_EQ(app_metadata_from(parsed->results[1]).category, "Lifestyle");
}

TEST(ParseITunes, EscapedSlashesMissingFieldsAndIntegerRatings) {
  // The names carry escaped characters, which are decoded. The third record's whole-number rating
  // is read as the double 4.0.
  auto parsed = parse_itunes_body(own_fixture("search_mixed.json"));
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->results.size(), 3u);

  const AppMetadata full = app_metadata_from(parsed->results[0]);
  EXPECT_EQ(parsed->results[0].track_name, "Habit Tracker \u2013 Daily Goals");
  EXPECT_EQ(full.store_url, "https://apps.apple.com/us/app/habit-tracker-daily-goals/id1500000001?uo=4");
  EXPECT_EQ(full.avg_rating, 4.78211);

  // No trackId, trackViewUrl, rating or count: those stay absent, the rest is filled.
  const AppMetadata sparse = app_metadata_from(parsed->results[1]);
  EXPECT_EQ(parsed->results[1].track_name, "Caf\u00e9 Habits");
  EXPECT_FALSE(sparse.app_id.has_value());
  EXPECT_FALSE(sparse.store_url.has_value());
  EXPECT_FALSE(sparse.avg_rating.has_value());
  EXPECT_FALSE(sparse.rating_count.has_value());
  EXPECT_EQ(sparse.developer, "Solo Dev");
  EXPECT_EQ(sparse.category, "Lifestyle");
  EXPECT_FALSE(parsed->results[1].description.has_value());

  const AppMetadata third = app_metadata_from(parsed->results[2]);
  EXPECT_EQ(third.avg_rating, 4.0);
  EXPECT_EQ(third.rating_count, 0u);  // zero ratings is a value, not absence
}

TEST(ParseITunes, EmptyResultsAreAnAnswer) {
  auto parsed = parse_itunes_body(own_fixture("search_empty.json"));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_TRUE(parsed->results.empty());
}

TEST(ParseITunes, NullOptionalValuesAreAbsent) {
  // A JSON null for an optional field counts as absent rather than as a type error. The refusal
  // cases below show that trackName is the one field that must be present and not null.
  auto parsed = parse_itunes_body(
      R"({"results":[{"trackName":"A","trackId":null,"averageUserRating":null,"artistName":null}]})");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_FALSE(parsed->results[0].track_id.has_value());
  EXPECT_FALSE(parsed->results[0].average_user_rating.has_value());
  EXPECT_FALSE(parsed->results[0].artist_name.has_value());
}

TEST(ParseITunes, RefusesBodiesThatBreakTheShape) {
  // Each body breaks the expected shape somewhere. trackId must be a non-negative integer, the
  // rating count a whole number, the rating a number, text fields strings, and no key may appear
  // twice. One bad record fails the whole reply instead of being skipped.
  const std::pair<const char*, std::string> cases[] = {
      {"null trackName", own_fixture("search_null_trackname.json")},
      {"no trackName", R"({"results":[{"trackId":1}]})"},
      {"no results", R"({"resultCount":0})"},
      {"results not a list", R"({"results":{"trackName":"A"}})"},
      {"null results", R"({"results":null})"},
      {"top level list", R"([{"trackName":"A"}])"},
      {"result not an object", R"({"results":["A"]})"},
      {"trackId as text", R"({"results":[{"trackName":"A","trackId":"123"}]})"},
      {"negative trackId", R"({"results":[{"trackName":"A","trackId":-1}]})"},
      {"fractional trackId", R"({"results":[{"trackName":"A","trackId":1.5}]})"},
      {"fractional count", R"({"results":[{"trackName":"A","userRatingCount":2.5}]})"},
      {"rating as text", R"({"results":[{"trackName":"A","averageUserRating":"4.5"}]})"},
      {"number for a text", R"({"results":[{"trackName":"A","artistName":5}]})"},
      {"trackName a number", R"({"results":[{"trackName":7}]})"},
      {"key twice", R"({"results":[{"trackName":"A","trackName":"B"}]})"},
      {"html page", own_fixture("error.html")},
      {"empty body", ""},
      {"cut short", R"({"results":[{"trackName":"A"})"},
  };
  for (const auto& [what, body] : cases) {
    EXPECT_FALSE(parse_itunes_body(body)) << what;
  }
  // The error names the type that failed: a result that is not an object names ITunesApp, and a
  // top-level array names ITunesResponse.
  auto not_object = parse_itunes_body(R"({"results":["A"]})");
  EXPECT_NE(not_object.error().find("struct ITunesApp"), std::string::npos) << not_object.error();
  auto top = parse_itunes_body("[]");
  EXPECT_NE(top.error().find("struct ITunesResponse"), std::string::npos) << top.error();
}

// A key given twice anywhere in the reply is refused with the exact reader's words, read as
// received (in place) or from a copy, and wins over a record's own faults wherever they stand.
TEST(ParseITunes, AKeyGivenTwiceAnywhereIsWordedAsTheExactReaderWordsIt) {
  // Builds a record with twenty extra keys, k0 to k19, and then repeats k3 at the end, so the
  // duplicate is found far from its first use.
  std::string many = R"({"results":[{"trackName":"A")";
  for (int i = 0; i < 20; ++i) many += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
  many += R"(,"k3":0}]})";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"results":[{"trackName":"A","trackId":1,"trackName":"B"}]})", "duplicate field `trackName` at line 1 column 52"},
      {R"({"results":[{"trackName":"A"},{"trackName":"B","artistName":"x","artistName":"y"}]})", "duplicate field `artistName` at line 1 column 76"},
      {many, "duplicate field `k3` at line 1 column 193"},
      {R"({"results":[{"trackName":"A","extra":{"x":1,"x":2}}]})", "duplicate field `x` at line 1 column 47"},
      {R"({"results":[{"trackName":"A","list":[1,"s",{"x":1,"x":2}]}]})", "duplicate field `x` at line 1 column 53"},
      {R"({"results":[],"results":[{"trackName":"A"}]})", "duplicate field `results` at line 1 column 23"},
      {R"({"resultCount":1,"resultCount":1,"results":[{"trackName":"A"}]})", "duplicate field `resultCount` at line 1 column 30"},
      {R"({"meta":{"a":[{"b":1,"b":2}]},"results":[{"trackName":"A"}]})", "duplicate field `b` at line 1 column 24"},
      {R"({"results":[{"trackName":"A","trackId":"x"},{"trackName":"B","trackName":"C"}]})", "duplicate field `trackName` at line 1 column 72"},
      {R"({"results":[{"trackId":1},{"trackName":"B","x":1,"x":2}]})", "duplicate field `x` at line 1 column 52"},
      {R"({"results":["A",{"trackName":"B","x":1,"x":2}]})", "duplicate field `x` at line 1 column 42"},
      {R"({"results":{"trackName":"B","trackName":"C"}})", "duplicate field `trackName` at line 1 column 39"},
      {R"({"results":[{"trackName":"A","trackName":"B"},]})", "duplicate field `trackName` at line 1 column 40"},
  };
  // Each body is read twice: once from the string by parse_itunes_body, and once from a 200 reply
  // by parse_itunes_response. Both must fail with the same words, column included.
  for (const auto& [body, error] : cases) {
    const auto copied = parse_itunes_body(body);
    ASSERT_FALSE(copied) << body;
    EXPECT_EQ(copied.error(), error) << body;
    support::http::Response reply;
    reply.status = 200;
    // Reserving before the assignment gives the body spare capacity beyond its text. The reply is
    // then read with room past its end, not from an exactly sized string.
    reply.body.reserve(body.size() + 4096);
    reply.body = body;
    const auto in_place = parse_itunes_response(reply);
    ASSERT_FALSE(in_place) << body;
    EXPECT_EQ(in_place.error(), error) << body;
  }
}

// ---- the search ----

TEST(SearchAppStore, MapsResultsInRankOrderAndEncodesTheTerm) {
  StoreRig rig;
  rig.store.server().script("GET", "/search", {json_reply(shared_fixture("search_lowes_2results.json"))});
  // The term is percent-encoded from its UTF-8 bytes: the apostrophe becomes %27, the space %20
  // and é %C3%A9. "pt" maps to country br, the limit is 50, no User-Agent header is sent, and a
  // success on the first try takes no wait.
  auto result = search_app_store("Lowe's café", "pt", rig.ctx());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->keyword, "Lowe's café");
  EXPECT_EQ(result->language, "pt");
  EXPECT_EQ(result->store, "App Store");
  EXPECT_EQ(result->titles, (std::vector<std::string>{"Lowe's Home Improvement", "Iris by Lowe's"}));
  ASSERT_EQ(result->metadata.size(), 2u);
  EXPECT_EQ(result->metadata[1].app_id, "1043584510");

  auto requests = rig.store.server().requests_to("/search");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/search?term=Lowe%27s%20caf%C3%A9&country=br&media=software&limit=50");
  EXPECT_FALSE(requests[0].header("User-Agent").has_value());
  EXPECT_TRUE(rig.sleeper.waits().empty());
}

TEST(SearchAppStore, KeepsUnreservedCharactersAsTheyAre) {
  StoreRig rig;
  // Letters, digits and - . _ ~ are sent unencoded. The unknown language "xx" gives country us.
  rig.store.set_search("AZaz09-._~", {{.name = "One", .id = 1}});
  auto result = search_app_store("AZaz09-._~", "xx", rig.ctx());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->titles, std::vector<std::string>{"One"});
  EXPECT_EQ(rig.store.server().requests_to("/search")[0].target,
            "/search?term=AZaz09-._~&country=us&media=software&limit=50");
}

// An empty result list is a successful search with no titles, not a reason to retry.
TEST(SearchAppStore, EmptyResultListIsASuccess) {
  StoreRig rig;
  rig.store.server().script("GET", "/search", {json_reply(own_fixture("search_empty.json"))});
  auto result = search_app_store("zzzz", "en", rig.ctx());
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->titles.empty());
  EXPECT_TRUE(result->metadata.empty());
}

TEST(SearchAppStore, RateLimitedEveryTimeBacksOffWithJitterThenFails) {
  StoreRig rig;
  rig.random = StoreRig::jitter({1999, 0, 500, 123456789});
  rig.store.server().script("GET", "/search", {json_reply("slow down", 429)});
  logging::Capture capture;
  auto result = search_app_store("habit", "en", rig.ctx());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "App Store search failed after 5 attempts: App Store API returned 429 Too Many Requests: slow down");
  EXPECT_EQ(rig.store.server().count("/search"), 5u);
  // Each expected wait reads as 3000 ms doubled per attempt plus the last three digits of that
  // attempt's draw: 3000+999, 6000+0, 12000+500 and 24000+789. Five attempts leave four waits, and
  // the final error carries the last reply's status and body.
  EXPECT_EQ(rig.sleeper.waits(), (std::vector<ms>{ms(3999), ms(6000), ms(12500), ms(24789)}));

  std::vector<std::string> logged;
  for (const auto& e : capture.events()) {
    if (e.message == "App Store rate limited, backing off") {
      EXPECT_EQ(e.level, logging::Level::Warn);
      EXPECT_EQ(e.target, "ostrel::scraper");
      // Each back-off is logged at Warn as attempt:backoff_ms, so the log pairs every attempt
      // number with its wait.
      logged.push_back(e.field("attempt") + ":" + e.field("backoff_ms"));
    }
  }
  EXPECT_EQ(logged, (std::vector<std::string>{"1:3999", "2:6000", "3:12500", "4:24789"}));
}

TEST(SearchAppStore, AStopEndsTheBackOff) {
  StoreRig rig;
  rig.random = StoreRig::jitter({0});
  rig.store.server().script("GET", "/search", {json_reply("slow down", 429)});
  std::stop_source stop;
  // Stopped during the second back-off wait: no third request.
  rig.sleeper.on_wait([&](ms) {
    if (rig.sleeper.waits().size() == 2) stop.request_stop();
  });
  auto result = search_app_store("habit", "en", rig.ctx(), stop.get_token());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Stopped");
  EXPECT_EQ(rig.store.server().count("/search"), 2u);
  EXPECT_EQ(rig.sleeper.waits(), (std::vector<ms>{ms(3000), ms(6000)}));

  // Stopped before it starts: nothing is sent and no wait is begun.
  StoreRig other;
  // A 503 would normally be retried, but with the early stop not even the first request goes out.
  other.store.server().script("GET", "/search", {json_reply("busy", 503)});
  std::stop_source early;
  early.request_stop();
  result = search_app_store("habit", "en", other.ctx(), early.get_token());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Stopped");
  EXPECT_EQ(other.store.server().count("/search"), 0u);
  EXPECT_TRUE(other.sleeper.waits().empty());
}

// A stop that comes while a request is in flight lets it be answered, but whatever the answer,
// no back-off is begun and no further attempt is sent.
TEST(SearchAppStore, AStopDuringARequestEndsTheSearchAfterItsAnswer) {
  struct Case {
    const char* name;
    fakes::Reply reply;
  };
  fakes::Reply dropped;
  dropped.drop = true;
  // One case for each kind of failed answer: a back-off, a linear wait, an immediate retry and a
  // network error. Every one must end in "Stopped" after a single request and no wait.
  const std::vector<Case> cases = {
      {"rate limited", json_reply("slow down", 429)},
      {"forbidden", json_reply("", 403)},
      {"another status", json_reply("busy", 503)},
      {"an unreadable body", json_reply("{\"results\": 7}")},
      {"a dropped connection", dropped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreRig rig;
    std::stop_source stop;
    // The handler stops the token while it answers, so the stop arrives during the request.
    rig.store.server().on("GET", "/search", [&](const fakes::RecordedRequest&) {
      stop.request_stop();
      return c.reply;
    });
    auto result = search_app_store("habit", "en", rig.ctx(), stop.get_token());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Stopped");
    EXPECT_EQ(rig.store.server().count("/search"), 1u);
    EXPECT_TRUE(rig.sleeper.waits().empty());
  }
}

TEST(SearchAppStore, ForbiddenWithEmptyBodyThenSuccess) {
  StoreRig rig;
  rig.random = StoreRig::jitter({250});
  rig.store.set_search("habit", {{.name = "Habit One", .id = 11}});
  // One empty-body 403 is queued ahead of the normal answer. It is retried after 3000 + 250 ms,
  // and the second request succeeds.
  rig.store.queue_search_replies({json_reply("", 403)});
  auto result = search_app_store("habit", "en", rig.ctx());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->titles, std::vector<std::string>{"Habit One"});
  EXPECT_EQ(rig.sleeper.waits(), std::vector<ms>{ms(3250)});
}

TEST(SearchAppStore, ForbiddenWithEmptyBodyEveryTimeIsAnError) {
  StoreRig rig;
  rig.store.server().script("GET", "/search", {json_reply("", 403)});
  auto result = search_app_store("habit", "en", rig.ctx());
  ASSERT_FALSE(result);
  // The reason phrase is followed by ": " and then the empty body.
  EXPECT_EQ(result.error(), "App Store search failed after 5 attempts: App Store API returned 403 Forbidden: ");
}

TEST(SearchAppStore, OtherStatusesWaitLinearlyWithoutLogging) {
  StoreRig rig;
  rig.store.server().script("GET", "/search", {html_reply(own_fixture("error.html"), 503), json_reply("x", 599)});
  logging::Capture capture;
  auto result = search_app_store("habit", "en", rig.ctx());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "App Store search failed after 5 attempts: App Store API returned 599 <unknown status code>: x");
  // Other statuses wait 2, 4, 6 and 8 seconds, 2 s more per attempt with no jitter, and nothing is
  // logged at Warn. A code with no known phrase shows as "<unknown status code>".
  EXPECT_EQ(rig.sleeper.waits(), (std::vector<ms>{2s, 4s, 6s, 8s}));
  for (const auto& e : capture.events()) EXPECT_NE(e.level, logging::Level::Warn) << e.message;
}

TEST(SearchAppStore, UnreadableBodiesAreRetriedAtOnce) {
  StoreRig rig;
  // A body that cannot be read is retried at once: five requests and no wait.
  rig.store.server().script("GET", "/search", {html_reply(own_fixture("error.html"))});
  auto result = search_app_store("habit", "en", rig.ctx());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with(
      "App Store search failed after 5 attempts: Failed to parse App Store response: "))
      << result.error();
  EXPECT_EQ(rig.store.server().count("/search"), 5u);
  EXPECT_TRUE(rig.sleeper.waits().empty());
}

TEST(SearchAppStore, NullTrackNameIsUnreadableAndRetried) {
  StoreRig rig;
  rig.store.set_search("habit", {{.name = "Habit One", .id = 11}});
  // Two unreadable replies are queued ahead of the good one, so the third request succeeds, and
  // none of them waits.
  rig.store.queue_search_replies({json_reply(own_fixture("search_null_trackname.json")), json_reply("")});
  auto result = search_app_store("habit", "en", rig.ctx());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->titles, std::vector<std::string>{"Habit One"});
  EXPECT_EQ(rig.store.server().count("/search"), 3u);
  EXPECT_TRUE(rig.sleeper.waits().empty());
}

TEST(SearchAppStore, UnreachableHostWaitsAndLogsEachRetry) {
  StoreRig rig;
  AppStoreContext ctx = rig.ctx();
  ctx.itunes_url = "http://127.0.0.1:" + std::to_string(fakes::closed_port());
  logging::Capture capture;
  auto result = search_app_store("habit", "en", ctx);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("App Store search failed after 5 attempts: App Store request failed: "))
      << result.error();
  // A refused connection waits linearly, like the other statuses, and each of its four retries is
  // logged.
  EXPECT_EQ(rig.sleeper.waits(), (std::vector<ms>{2s, 4s, 6s, 8s}));
  int retries = 0;
  for (const auto& e : capture.events()) {
    if (e.message == "App Store request failed, retrying") ++retries;
  }
  EXPECT_EQ(retries, 4);
}

// ---- the volume estimate ----

TEST(AppStoreVolume, ScoreBands) {
  struct Case {
    std::size_t total, matches;
    double score;
  };
  // The bands, as the cases show: no results at all gives 5 whatever the match count, results with
  // no match 15, then 1 match 30, 2 give 40, 3 to 4 give 55, 5 to 7 give 65, 8 to 12 give 80, 13
  // to 18 give 90, and 19 or more give 100.
  const Case cases[] = {{0, 0, 5},   {0, 7, 5},    {25, 0, 15},  {1, 1, 30},   {2, 2, 40},  {3, 3, 55},
                        {4, 4, 55},  {5, 5, 65},   {7, 7, 65},   {8, 8, 80},   {12, 12, 80}, {13, 13, 90},
                        {18, 18, 90}, {19, 19, 100}, {25, 25, 100}};
  for (const auto& c : cases) {
    EXPECT_EQ(app_store_volume_score(c.total, c.matches), c.score) << c.total << "/" << c.matches;
  }
}

// Gives each named app its own id, from 100 upward, so the fake returns them as separate results.
std::vector<fakes::FakeStoreApp> apps_named(std::vector<std::string> names) {
  std::vector<fakes::FakeStoreApp> apps;
  std::uint64_t id = 100;
  for (auto& n : names) apps.push_back({.name = std::move(n), .id = id++});
  return apps;
}

TEST(AppStoreVolume, CountsTitlesThatContainAWordOfTheKeyword) {
  StoreRig rig;
  // Upper case in the keyword and the titles does not matter; each title counts once.
  rig.store.set_search("Habit Tracker",
                       apps_named({"HABIT one", "Daily tracker", "Habit tracker", "Notes", "habitual"}));
  logging::Capture capture;
  // The keyword words are "habit" and "tracker". "HABIT one", "Daily tracker", "Habit tracker" and
  // "habitual" match, since a word inside a longer one still counts; "Notes" does not. 4 matches
  // of 5 give 55, and the estimate asks for only 25 results.
  EXPECT_EQ(estimate_app_store_volume("Habit Tracker", "de", rig.ctx()), 55);
  EXPECT_EQ(rig.store.server().requests_to("/search")[0].target,
            "/search?term=Habit%20Tracker&country=de&media=software&limit=25");
  bool logged = false;
  for (const auto& e : capture.events()) {
    if (e.message != "AS volume estimate") continue;
    logged = true;
    EXPECT_EQ(e.level, logging::Level::Debug);
    EXPECT_EQ(e.field("keyword"), "Habit Tracker");
    EXPECT_EQ(e.field("total_results"), "5");
    EXPECT_EQ(e.field("keyword_matches"), "4");
  }
  EXPECT_TRUE(logged);
}

TEST(AppStoreVolume, ShortWordsNeverMatchButOneCjkCharacterDoes) {
  StoreRig rig;
  rig.store.set_search("tv", apps_named({"TV Remote", "Smart TV", "tv guide"}));
  rig.store.set_search("猫 tv", apps_named({"猫のゲーム", "TV Cat", "Kitty"}));
  // "tv" is under three bytes, so no title can match, and 0 matches among 3 results give 15. 猫 is
  // one character but three bytes in UTF-8, so it counts as a word and matches one title, which
  // gives 30.
  EXPECT_EQ(estimate_app_store_volume("tv", "en", rig.ctx()), 15);
  EXPECT_EQ(estimate_app_store_volume("猫 tv", "ja", rig.ctx()), 30);
}

TEST(AppStoreVolume, WordsAreSplitOnWhiteSpaceAndLowerCasedInFull) {
  StoreRig rig;
  // A no-break space separates words; 'to' and 'do' are under 3 bytes.
  rig.store.set_search("to do\u00A0list", apps_named({"List Maker", "Todo", "Do It"}));
  // Stop words are not removed here: 'the' and 'app' are words like any other.
  rig.store.set_search("the app", apps_named({"The Guardian", "Apple Music", "Notes"}));
  // Full lower-casing: the final sigma of the keyword meets the title's ς.
  rig.store.set_search("ΟΔΟΣ", apps_named({"Οδος Maps", "Map"}));
  // Only "list" is long enough to count, and it matches "List Maker", so 1 match gives 30. "the"
  // and "app" match one title each, 40. "ΟΔΟΣ" lower-cases with a final ς and matches "Οδος Maps",
  // 30.
  EXPECT_EQ(estimate_app_store_volume("to do\u00A0list", "en", rig.ctx()), 30);
  EXPECT_EQ(estimate_app_store_volume("the app", "en", rig.ctx()), 40);
  EXPECT_EQ(estimate_app_store_volume("ΟΔΟΣ", "el", rig.ctx()), 30);
}

TEST(AppStoreVolume, FullPageOfMatchesAndFailuresGiveTheEnds) {
  StoreRig rig;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("Habit " + std::to_string(i));
  rig.store.set_search("habit", apps_named(names));
  // Forty results exist but only 25 are asked for, so 25 of 25 match and give the top score of
  // 100. A term with no results gives 5.
  EXPECT_EQ(estimate_app_store_volume("habit", "en", rig.ctx()), 100);
  EXPECT_EQ(estimate_app_store_volume("nothing here", "en", rig.ctx()), 5);

  // A 429 and an unreadable body each give the floor score of 5 after a single request with no
  // wait. The estimate does not retry, so four requests are sent in all.
  rig.store.queue_search_replies({json_reply("", 429), html_reply(own_fixture("error.html"))});
  EXPECT_EQ(estimate_app_store_volume("habit", "en", rig.ctx()), 5);
  EXPECT_EQ(estimate_app_store_volume("habit", "en", rig.ctx()), 5);
  EXPECT_TRUE(rig.sleeper.waits().empty());
  EXPECT_EQ(rig.store.server().count("/search"), 4u);
}

TEST(AppStoreVolume, AStoppedEstimateSendsNothing) {
  StoreRig rig;
  std::stop_source stop;
  stop.request_stop();
  // A token that is already stopped means no request is sent; the score it returns is not checked.
  estimate_app_store_volume("habit", "en", rig.ctx(), stop.get_token());
  EXPECT_EQ(rig.store.server().requests().size(), 0u);
}

}  // namespace
}  // namespace ostrel::scraper
