/*
 * Tests the Google Play reviews client. It covers building the form body of a reviews request,
 * parsing the framed reply into reviews and a next-page token, fetching pages from a fake server
 * with retries, and merging the low-rated and newest lists with app details. The fetch tests share
 * three fixtures: a FakeGooglePlay, a PlayAt that gives the client the fake's base URL, and a
 * RecordingSleeper. The sleeper records each wait instead of sleeping, so retry and pause timing
 * can be compared as lists. Tests that switch the JSON reader to exact-only mode switch it back
 * before the next parse, so later parses use the default readers. Stop tests call request_stop
 * from inside the sleeper's wait callback or the server's handler, to stop at a chosen point.
 */
#include "gp_http/reviews.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "fakes/fake_google_play.hpp"
#include "gp_http/cookie_cache.hpp"
#include "gp_http/test_util.hpp"
#include "logging.hpp"
#include "support/http.hpp"
#include "support/json.hpp"

namespace ostrel::gp_http {
namespace {

using fakes::FakeGooglePlay;
using fakes::FakePlayApp;
using fakes::FakePlayReview;
using fakes::Reply;
using scraper::AppReview;
using testing::own_fixture;
using testing::real_fixture;
using std::chrono::milliseconds;

// The expected body, with four placeholders filled in order: sort, page size, the token slot (the
// literal null, or a token already wrapped in encoded escaped quotes), and the app id.
constexpr std::string_view kBodyTemplate =
    "f.req=%5B%5B%5B%22oCPfdb%22%2C%22%5Bnull%2C%5B2%2C{}%2C%5B{}%5D%2C{}%2C%5Bnull%2Cnull%2Cnull%2Cnull"
    "%2Cnull%2Cnull%2Cnull%2Cnull%2Cnull%5D%5D%2C%5B%5C%22{}%5C%22%2C7%5D%5D%22%2Cnull%2C%22generic%22%5D%5D%5D";

// The RPC arguments a body carries, decoded the way the server decodes the form.
nlohmann::json decoded_args(const std::string& body) {
  // The 6 in substr below is the length of this prefix, so the check guards that slice.
  EXPECT_TRUE(body.starts_with("f.req="));
  // Percent-decoding the form value gives the outer JSON array.
  auto freq = nlohmann::json::parse(support::http::percent_decode(body.substr(6)));
  // The arguments are a JSON document stored as a string at [0][0][1], so they are parsed a second
  // time. The tests read sort at [1][1], page size at [1][2][0], the token at [1][3] and the app
  // id at [2][0].
  return nlohmann::json::parse(freq[0][0][1].get<std::string>());
}

// Whole bodies are compared byte for byte with the template; without a token the third slot is the
// bare word null.
TEST(BuildReviewsBody, OrdinaryIdsGiveTheWebClientsBytes) {
  EXPECT_EQ(build_reviews_body("com.example.app", 3, 40, std::nullopt),
            fmt::format(fmt::runtime(kBodyTemplate), 3, 40, "null", "com.example.app"));
  EXPECT_EQ(build_reviews_body("com.whatsapp", 2, 7, std::nullopt),
            fmt::format(fmt::runtime(kBodyTemplate), 2, 7, "null", "com.whatsapp"));
  // A token of unreserved characters is sent as the bytes of a JSON string inside the arguments.
  EXPECT_EQ(build_reviews_body("com.example.app", 2, 40, "CsEBCr4B"),
            fmt::format(fmt::runtime(kBodyTemplate), 2, 40, "%5C%22CsEBCr4B%5C%22", "com.example.app"));
}

TEST(BuildReviewsBody, TokensAndIdsReachTheServerUnchanged) {
  // The tokens hold characters that need escaping in JSON or in a form (slash, plus, equals,
  // quote, backslash, ampersand, UTF-8 bytes), and the app id holds a quote. Each must come back
  // unchanged after the decoding in decoded_args.
  for (std::string token : {"CsEBCr4B/x+y==", "a\"b\\c", "m\xc3\xbcnchen&x=1"}) {
    auto args = decoded_args(build_reviews_body("com.x\"y", 3, 40, token));
    EXPECT_EQ(args[1][3], token);
    EXPECT_EQ(args[2][0], "com.x\"y");
    EXPECT_EQ(args[1][1], 3);
    EXPECT_EQ(args[1][2][0], 40);
  }
  const std::string body = build_reviews_body("com.example.app", 3, 40, "CsEBCr4B/x+y==");
  // Past the f.req= prefix none of + / = & may appear raw: in a form a raw + decodes as a space,
  // and a raw & or = splits the field.
  EXPECT_EQ(body.find_first_of("+/=&", 6), std::string::npos) << body;
}

TEST(ParseReviewsResponse, ReadsEntriesAndToken) {
  // own_fixture reads a hand-made reply. The expected entries are text, author and rating, and an
  // entry without an author gives nullopt.
  auto page = parse_reviews_response(own_fixture("reviews_page.txt"));
  ASSERT_TRUE(page.has_value()) << page.error();
  const std::vector<AppReview> expected = {
      {"Crashes every time I open the camera.", "Ana", 2},
      {"Works well.", std::nullopt, 5},
      {"Ads everywhere \xe2\x80\x94 unusable.", "Bo", 1},
  };
  EXPECT_EQ(page->reviews, expected);
  // The token is kept verbatim, with its '/', '+' and '=' characters.
  EXPECT_EQ(page->token, "CsEBCr4BAYHp/x+yz==");
}

// The two captured replies of 150 reviews (a first page and the next): the records the fixtures'
// README gives, the same from the exact reader as from the tapes.
TEST(ParseReviewsResponse, ReadsRealCaptures) {
  // For each capture: the expected first review, the last review's author and the start of its
  // text, and how many reviews have each star rating.
  struct Capture {
    const char* file;
    AppReview first;
    std::string last_author, last_starts;
    std::array<std::size_t, 5> by_stars;  // 1 to 5
  };
  const Capture captures[] = {
      {"reviews_translate_initial.txt", {"niec", "Formann Ali", 5}, "Obsidian Fury", "very useful especially when",
       {34, 15, 16, 8, 77}},
      {"reviews_translate_page2.txt", {"good", "Kirti Kirti", 4}, "Fatima Shikder", "O((mm????", {35, 7, 7, 11, 90}},
  };
  for (const Capture& c : captures) {
    const std::string text = real_fixture(c.file);
    auto page = parse_reviews_response(text);
    ASSERT_TRUE(page.has_value()) << c.file << ": " << page.error();
    // Each captured reply holds exactly 150 reviews.
    ASSERT_EQ(page->reviews.size(), 150u) << c.file;
    EXPECT_EQ(page->reviews.front(), c.first) << c.file;
    EXPECT_EQ(page->reviews.back().author, c.last_author) << c.file;
    EXPECT_TRUE(page->reviews.back().text.starts_with(c.last_starts)) << page->reviews.back().text;
    std::array<std::size_t, 5> by_stars{};
    for (const AppReview& r : page->reviews) {
      // The count below indexes by rating minus one, so the range is asserted first to keep the
      // index inside the array.
      ASSERT_TRUE(r.rating >= 1 && r.rating <= 5) << c.file;
      ++by_stars[r.rating - 1];
    }
    EXPECT_EQ(by_stars, c.by_stars) << c.file;

    // The same text is parsed again with only the exact reader allowed. The flag is reset before
    // the ASSERT that follows, so a failed parse cannot leave it set for the rest of the run.
    support::json::detail::set_exact_reader_only(true);
    auto exact = parse_reviews_response(text);
    support::json::detail::set_exact_reader_only(false);
    ASSERT_TRUE(exact.has_value()) << c.file << ": " << exact.error();
    EXPECT_EQ(exact->reviews, page->reviews) << c.file;
    EXPECT_EQ(exact->token, page->token) << c.file;
  }
  // Non-ASCII text comes through as the reply's UTF-8.
  auto first = parse_reviews_response(real_fixture("reviews_translate_initial.txt"));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->reviews[2], (AppReview{"\u062c\u0645\u064a\u0644 \u0628\u0633 \u0645\u0627 \u0641\u064a\u0647 "
                                          "\u0623\u0648\u0641 \u0644\u0627\u064a\u0646 \u062a\u0631\u062c\u0645\u0629",
                                          "sara abdallah", 5}));
}

TEST(ParseReviewsResponse, FramingVariants) {
  // The parser reads an entry as [id, [author], rating, null, text]. The nulls after the entries
  // list mean there is no token.
  const std::string frame =
      R"([["wrb.fr","oCPfdb","[[[\"id\",[\"Al\"],4,null,\"Fine\"]],null,null]",null,null,null,"generic"]])";
  const std::string plain = ")]}'\n\n" + frame;
  // The CRLF form puts a number line before the frame and another number and a short array after
  // it; only the frame is read.
  const std::string crlf = ")]}'\r\n\r\n123\r\n" + frame + "\r\n25\r\n[[\"e\",4]]\r\n";
  for (const std::string& text : {plain, crlf}) {
    auto page = parse_reviews_response(text);
    ASSERT_TRUE(page.has_value()) << page.error();
    ASSERT_EQ(page->reviews.size(), 1u);
    EXPECT_EQ(page->reviews[0], (AppReview{"Fine", "Al", 4}));
    EXPECT_EQ(page->token, std::nullopt);
  }
  // The result string may stand at [1] when [2] is missing.
  auto at1 = parse_reviews_response(")]}'\n\n[[\"wrb.fr\",\"[[[\\\"i\\\",null,3,null,\\\"Ok\\\"]],[null,\\\"T\\\"],1]\"]]");
  ASSERT_TRUE(at1.has_value()) << at1.error();
  EXPECT_EQ(at1->reviews.size(), 1u);
  EXPECT_EQ(at1->token, "T");
}

TEST(ParseReviewsResponse, EmptyResultsAndErrors) {
  // A result string that is null, blank or empty is an empty page, not an error.
  for (std::string inner : {"null", "  ", ""}) {
    auto page = parse_reviews_response(")]}'\n\n[[\"wrb.fr\",\"oCPfdb\",\"" + inner + "\"]]\n");
    ASSERT_TRUE(page.has_value()) << inner;
    EXPECT_TRUE(page->reviews.empty());
    EXPECT_EQ(page->token, std::nullopt);
  }
  // Fewer than three lines is an error, and so are a non-JSON line and a frame found only on the
  // seventh line after five blank ones. An outer array without a first element, or one with no
  // string at [0][2] or [0][1], is an error too.
  const std::pair<std::string, std::string> cases[] = {
      {")]}'\n[[\"wrb.fr\"]]", "Reviews response has only 2 lines, need at least 3"},
      {")]}'\n\n", "Reviews response has only 2 lines, need at least 3"},
      {"", "Reviews response has only 0 lines, need at least 3"},
      {")]}'\n\n12\n<html>\n", "No valid JSON found in reviews response"},
      {")]}'\n\n\n\n\n\n[[\"wrb.fr\",\"oCPfdb\",\"[]\"]]", "No valid JSON found in reviews response"},
      {")]}'\n\n[]", "No element at [0]"},
      {")]}'\n\n[1]", "Inner JSON not found at [0][2] or [0][1]"},
      {")]}'\n\n[[\"wrb.fr\",null,null]]", "Inner JSON not found at [0][2] or [0][1]"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(parse_reviews_response(text).error(), error) << text;

  // An RPC error reply parses as an outer frame, but its inner part fails, and the error carries
  // the inner prefix.
  auto rpc_error = parse_reviews_response(own_fixture("reviews_rpc_error.txt"));
  ASSERT_FALSE(rpc_error.has_value());
  EXPECT_TRUE(rpc_error.error().starts_with("Failed to parse inner reviews JSON: ")) << rpc_error.error();
}

// The outer line and the result string inside it are each read from a tape, or as values when the
// tape declines them; the result's errors are the strict reader's own.
TEST(ParseReviewsResponse, OuterAndInnerReadEitherWay) {
  // Thirty digits exceed the u64 range, which tops out at 20 digits. A tape reader declines such a
  // value, so the value reader must take over.
  const std::string big = "123456789012345678901234567890";
  const std::string entry = R"([["i",["Al"],4,null,"Fine"]])";
  // Builds a full reply with inner quoted as the result string at [0][2]. extra is placed as
  // further items of the outer array, after the frame.
  auto reply = [](const std::string& inner, const std::string& extra = "") {
    return ")]}'\n\n[[\"wrb.fr\",\"oCPfdb\"," + support::json::quote(inner) + "]" + extra + "]\n";
  };
  const std::string plain = reply("[" + entry + R"(,[null,"T"],1])");
  // The last case drops the 6-character prefix from plain and puts an unfinished outer line before
  // it; the complete line that follows must still be found.
  const std::string cases[] = {
      plain,
      // An integer past the u64 range in the result, then in the outer line beside a key given twice.
      reply("[" + entry + R"(,[null,"T"],)" + big + "]"),
      reply("[" + entry + R"(,[null,"T"],1])", R"(,{"k":1,"k":)" + big + "}"),
      // A broken line before the one that reads.
      ")]}'\n\n[[\"wrb.fr\",\n" + plain.substr(6),
  };
  // A key given twice inside the result must fail, even though the outer line's duplicate key
  // above is tolerated. The message gives the strict reader's position in both modes.
  const std::string twice = "[" + entry + R"(,{"a":1,"a":2}])";
  // Every case runs once with the default readers and once with the exact reader only.
  for (bool exact : {false, true}) {
    support::json::detail::set_exact_reader_only(exact);
    for (const std::string& text : cases) {
      auto page = parse_reviews_response(text);
      EXPECT_TRUE(page.has_value()) << text;
      if (!page) continue;
      EXPECT_EQ(page->reviews, (std::vector<AppReview>{{"Fine", "Al", 4}})) << text;
      EXPECT_EQ(page->token, "T") << text;
    }
    EXPECT_EQ(parse_reviews_response(reply(twice)).error(),
              "Failed to parse inner reviews JSON: duplicate field `a` at line 1 column 40");
  }
  // Restores the default for the tests that follow.
  support::json::detail::set_exact_reader_only(false);
}

// Makes n reviews named "review i", with ratings cycling 5, 4, 3, 2, 1 from i=0. For example, i=4
// and i=9 both get rating 1, so an ascending sort puts them first.
std::vector<FakePlayReview> numbered(int n, int first = 0) {
  std::vector<FakePlayReview> out;
  for (int i = first; i < first + n; ++i)
    out.push_back({.text = "review " + std::to_string(i), .rating = 5 - i % 5, .author = "user"});
  return out;
}

// Checks ascending rating only; it does not check the order among equal ratings.
bool sorted_by_rating(const std::vector<AppReview>& r) {
  return std::is_sorted(r.begin(), r.end(), [](const AppReview& a, const AppReview& b) { return a.rating < b.rating; });
}

// Counts only events whose message matches exactly.
std::size_t count_events(const logging::Capture& c, std::string_view message) {
  std::size_t n = 0;
  for (const auto& e : c.events()) n += e.message == message;
  return n;
}

// PlayAt sets the base URL the client sends requests to, here the fake's.
class FetchReviews : public ::testing::Test {
 protected:
  FakeGooglePlay fake;
  testing::PlayAt play{fake.base_url()};
  support::RecordingSleeper sleeper;
};

TEST_F(FetchReviews, OnePageWhenItHoldsTheMaximum) {
  // 50 stored reviews and a maximum of 40: one call with page size 40 is enough, so no token
  // follows and no wait happens.
  fake.set_reviews("com.example.app", 3, numbered(50));
  // The cached cookie is sent as the request's cookie header, as checked below.
  lock_cookie_cache().set("NID=1");
  auto reviews = fetch_reviews("com.example.app", "fr", 3, 40, sleeper);
  ASSERT_TRUE(reviews.has_value());
  EXPECT_EQ(reviews->size(), 40u);
  EXPECT_TRUE(sorted_by_rating(*reviews));
  // Stable: equal ratings keep the page's order.
  EXPECT_EQ((*reviews)[0].text, "review 4");
  EXPECT_EQ((*reviews)[1].text, "review 9");

  auto calls = fake.review_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].page_size, 40);
  EXPECT_EQ(calls[0].sort, 3);
  EXPECT_EQ(calls[0].token, std::nullopt);
  // The query parameters are compared as one string; hl and gl both come from the language
  // argument "fr".
  auto req = fake.server().requests().back();
  EXPECT_EQ(req.target,
            "/_/PlayStoreUi/data/batchexecute?rpcids=oCPfdb&source-path=%2Fstore%2Fapps%2Fdetails"
            "&f.sid=-318046251390463585&bl=boq_playuiserver_20190903.08_p0&hl=fr&gl=fr&authuser=0"
            "&soc-app=121&soc-platform=1&soc-device=1&_reqid=1065213&rt=c");
  EXPECT_EQ(req.header("content-type"), "application/x-www-form-urlencoded;charset=UTF-8");
  EXPECT_EQ(req.header("cookie"), "NID=1");
  EXPECT_EQ(req.body, build_reviews_body("com.example.app", 3, 40, std::nullopt));
  EXPECT_TRUE(sleeper.waits().empty());
}

TEST_F(FetchReviews, PagesWithTokensAndCutsToTheMaximum) {
  // 130 stored reviews with a maximum of 100. Pages of 40 are requested three times (40, 80, then
  // 120 collected) and the list is then cut to 100.
  fake.set_reviews("com.example.app", 2, numbered(130));
  auto reviews = fetch_reviews("com.example.app", "en", 2, 100, sleeper);
  ASSERT_TRUE(reviews.has_value());
  ASSERT_EQ(reviews->size(), 100u);
  EXPECT_TRUE(sorted_by_rating(*reviews));
  // The cut keeps the first 100 collected (reviews 0 to 99), then sorts.
  for (const auto& r : *reviews) EXPECT_LT(std::stoi(r.text.substr(7)), 100) << r.text;

  auto calls = fake.review_calls();
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& c : calls) EXPECT_EQ(c.page_size, 40);
  EXPECT_EQ(calls[0].token, std::nullopt);
  // The fake's tokens hold '/', '+' and '=': they arrive intact, or the fake would refuse them.
  EXPECT_EQ(calls[1].token, "CsEBCr4B/p40+Ag==");
  EXPECT_EQ(calls[2].token, "CsEBCr4B/p80+Ag==");
}

TEST_F(FetchReviews, StopsWithoutTokenOrWithoutUsableReviews) {
  // Three reviews and no token from the fake: the fetch ends after one call.
  fake.set_reviews("com.example.small", 2, numbered(3));
  auto small = fetch_reviews("com.example.small", "en", 2, 40, sleeper);
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->size(), 3u);
  EXPECT_EQ(fake.review_calls().size(), 1u);

  // Entries with empty text or rating 0 are dropped. A page that leaves none ends paging even
  // though it carries the token T, so only one more call is made.
  fake.queue_review_replies({testing::body_reply(FakeGooglePlay::reviews_reply({{.text = ""}, {.text = "x", .rating = 0}}, "T"))});
  auto none = fetch_reviews("com.example.app", "en", 2, 40, sleeper);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(fake.review_calls().size(), 2u);
}

TEST_F(FetchReviews, RetriesStatusErrorsWithGrowingWaits) {
  // Three 429 replies: each attempt logs once, and the two waits between attempts are 500 then
  // 1000 ms. After the third attempt the fetch gives up with an empty list rather than an error.
  fake.queue_review_replies(
      {testing::status_reply(429), testing::status_reply(429), testing::status_reply(429)});
  logging::Capture capture;
  auto reviews = fetch_reviews("com.example.app", "en", 3, 40, sleeper);
  ASSERT_TRUE(reviews.has_value());
  EXPECT_TRUE(reviews->empty());
  EXPECT_EQ(sleeper.waits(), (std::vector<milliseconds>{milliseconds(500), milliseconds(1000)}));
  EXPECT_EQ(count_events(capture, "GP reviews rate limited (429), will retry"), 3u);
  EXPECT_EQ(count_events(capture, "Retrying GP reviews request"), 2u);
  bool final_warn = false;
  // The last matching event decides, since each match overwrites final_warn.
  for (const auto& e : capture.events())
    if (e.message == "GP reviews fetch failed after retries")
      final_warn = e.level == logging::Level::Warn && e.field("error") == "Rate limited (429)";
  EXPECT_TRUE(final_warn);
  EXPECT_EQ(fake.review_calls().size(), 3u);
}

TEST_F(FetchReviews, SecondAttemptAfterAServerError) {
  // A 503 and then the stored reviews: one 500 ms wait, then success.
  fake.set_reviews("com.example.app", 3, numbered(2));
  fake.queue_review_replies({testing::status_reply(503)});
  auto reviews = fetch_reviews("com.example.app", "en", 3, 40, sleeper);
  ASSERT_TRUE(reviews.has_value());
  EXPECT_EQ(reviews->size(), 2u);
  EXPECT_EQ(sleeper.waits(), (std::vector<milliseconds>{milliseconds(500)}));
}

TEST_F(FetchReviews, ParseErrorIsNotRetried) {
  // A reply that fails to parse is not retried: one call, no wait, and still an empty success with
  // two warnings.
  fake.queue_review_replies({testing::body_reply(own_fixture("reviews_rpc_error.txt"))});
  logging::Capture capture;
  auto reviews = fetch_reviews("com.example.app", "en", 3, 40, sleeper);
  ASSERT_TRUE(reviews.has_value());
  EXPECT_TRUE(reviews->empty());
  EXPECT_EQ(fake.review_calls().size(), 1u);
  EXPECT_TRUE(sleeper.waits().empty());
  EXPECT_TRUE(capture.contains(logging::Level::Warn, "Failed to parse GP reviews"));
  EXPECT_TRUE(capture.contains(logging::Level::Warn, "GP reviews fetch failed after retries"));
}

TEST_F(FetchReviews, AFailedLaterPageKeepsWhatWasCollected) {
  // The first page gives two reviews and the token T1. The next page fails three times, yet the
  // two collected reviews are returned and the final-failure warning is not logged.
  fake.queue_review_replies({testing::body_reply(FakeGooglePlay::reviews_reply(numbered(2), "T1")),
                             testing::status_reply(500), testing::status_reply(500),
                             testing::status_reply(500)});
  logging::Capture capture;
  auto reviews = fetch_reviews("com.example.app", "en", 3, 40, sleeper);
  ASSERT_TRUE(reviews.has_value());
  EXPECT_EQ(reviews->size(), 2u);
  EXPECT_EQ(fake.review_calls().at(1).token, "T1");
  EXPECT_FALSE(capture.contains(logging::Level::Warn, "GP reviews fetch failed after retries"));
}

TEST(FetchReviewsOffline, UnreachableHostGivesAnEmptyList) {
  // closed_port gives a port with nothing listening. Each of the three attempts logs a request
  // error, and the result is an empty list.
  testing::PlayAt play("http://127.0.0.1:" + std::to_string(fakes::closed_port()));
  support::RecordingSleeper sleeper;
  logging::Capture capture;
  auto reviews = fetch_reviews("com.example.app", "en", 3, 40, sleeper);
  ASSERT_TRUE(reviews.has_value());
  EXPECT_TRUE(reviews->empty());
  EXPECT_EQ(count_events(capture, "GP reviews request error"), 3u);
}

class DetailWithReviews : public FetchReviews {};

TEST_F(DetailWithReviews, MergesLowRatedAndNewest) {
  fake.add_app(FakePlayApp{.app_id = "com.example.app", .title = "Example"});
  // 90 'a' characters, so the LOW and NEW texts agree well past 80 characters and differ only at
  // the end.
  const std::string long_text(90, 'a');
  // The sort 3 list is the low-rated one and is fetched first; the sort 2 list is the newest and
  // is fetched second.
  fake.set_reviews("com.example.app", 3, {{.text = "bad", .rating = 2}, {.text = long_text + "LOW", .rating = 1}});
  fake.set_reviews("com.example.app", 2,
                   {{.text = long_text + "NEW", .rating = 5},  // same first 80 characters: dropped
                    {.text = "bad", .rating = 4},              // same text: dropped
                    {.text = "twice", .rating = 4},
                    {.text = "twice", .rating = 3}});          // equal newest ones both stay
  auto d = fetch_app_detail_with_reviews("com.example.app", "en", sleeper);
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_EQ(d->title, "Example");
  // The merged list is sorted by rating ascending: LOW 1, bad 2, then the two "twice" entries at 3
  // and 4.
  const std::vector<AppReview> expected = {
      {long_text + "LOW", "A Google user", 1},
      {"bad", "A Google user", 2},
      {"twice", "A Google user", 3},
      {"twice", "A Google user", 4},
  };
  EXPECT_EQ(d->reviews, expected);
  // One 200 ms pause per list, and no retry waits, since each list succeeds on its first attempt.
  EXPECT_EQ(sleeper.waits(), (std::vector<milliseconds>{milliseconds(200), milliseconds(200)}));
  auto calls = fake.review_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].sort, 3);
  EXPECT_EQ(calls[1].sort, 2);
}

TEST_F(DetailWithReviews, FailedLowRatedListLeavesTheNewestUnfiltered) {
  fake.add_app(FakePlayApp{.app_id = "com.example.app", .title = "Example"});
  // The low-rated list fails all three attempts. Both "same" entries of the newest list are then
  // kept.
  fake.queue_review_replies(
      {testing::status_reply(500), testing::status_reply(500), testing::status_reply(500)});
  fake.set_reviews("com.example.app", 2, {{.text = "same"}, {.text = "same"}});
  auto d = fetch_app_detail_with_reviews("com.example.app", "en", sleeper);
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_EQ(d->reviews.size(), 2u);
}

// Reviews that are rate limited every time, and a stop at each wait in turn (the pauses between
// the lists and the retry waits within them): after the stop no wait is begun and no request
// sent, and the details are kept.
TEST_F(DetailWithReviews, AStopAtAnyWaitEndsTheCall) {
  fake.add_app(FakePlayApp{.app_id = "com.example.app", .title = "Example"});
  // The waits in order: for each list, a 200 ms pause, then 500 and 1000 ms retry waits.
  const std::vector<milliseconds> all = {milliseconds(200), milliseconds(500), milliseconds(1000),
                                         milliseconds(200), milliseconds(500), milliseconds(1000)};
  for (std::size_t at = 1; at <= all.size(); ++at) {
    SCOPED_TRACE(at);
    // Six 429 replies cover three attempts per list, so both lists use up their retries.
    fake.queue_review_replies(std::vector<fakes::Reply>(6, testing::status_reply(429)));
    fake.server().clear_requests();
    support::RecordingSleeper waits;
    std::stop_source stop;
    std::size_t requests_at_stop = 0;
    // The callback runs on each wait. On the at-th wait it requests the stop and notes the request
    // count, so any request sent afterwards shows up in the check below.
    waits.on_wait([&](milliseconds) {
      if (waits.waits().size() != at) return;
      stop.request_stop();
      requests_at_stop = fake.server().requests().size();
    });
    auto d = fetch_app_detail_with_reviews("com.example.app", "en", waits, stop.get_token());
    ASSERT_TRUE(d.has_value()) << d.error();
    EXPECT_EQ(d->title, "Example");
    // Exactly the first at waits happen; none is begun after the stop.
    EXPECT_EQ(waits.waits(), std::vector<milliseconds>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(at)));
    EXPECT_EQ(fake.server().requests().size(), requests_at_stop);
  }

  // Stopped before it starts: nothing is sent.
  fake.server().clear_requests();
  // A stop requested before the call gives the error "Stopped", whereas a stop part-way through
  // keeps the details.
  std::stop_source early;
  early.request_stop();
  auto d = fetch_app_detail_with_reviews("com.example.app", "en", sleeper, early.get_token());
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error(), "Stopped");
  EXPECT_TRUE(fake.server().requests().empty());
  EXPECT_TRUE(sleeper.waits().empty());
}

// A stop while a reviews request is in flight: its answer is not followed by a retry.
TEST_F(FetchReviews, AStopDuringARequestIsNotFollowedByARetry) {
  std::stop_source stop;
  // The handler requests the stop while answering 429. The fetch must return empty after that one
  // request, without waiting to retry.
  fake.server().on("POST", "/_/PlayStoreUi/data/batchexecute", [&](const fakes::RecordedRequest&) {
    stop.request_stop();
    return testing::status_reply(429);
  });
  auto reviews = fetch_reviews("com.example.app", "en", 3, 40, sleeper, stop.get_token());
  ASSERT_TRUE(reviews.has_value());
  EXPECT_TRUE(reviews->empty());
  EXPECT_EQ(fake.server().requests().size(), 1u);
  EXPECT_TRUE(sleeper.waits().empty());
}

TEST_F(DetailWithReviews, DetailErrorSendsNoReviewRequest) {
  // A missing app fails the detail step, and neither a reviews request nor a pause follows it.
  auto d = fetch_app_detail_with_reviews("com.example.missing", "en", sleeper);
  EXPECT_EQ(d.error(), "App not found: com.example.missing");
  EXPECT_TRUE(fake.review_calls().empty());
  EXPECT_TRUE(sleeper.waits().empty());
}

}  // namespace
}  // namespace ostrel::gp_http
