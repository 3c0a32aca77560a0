// Store replies read to records: an App Store review feed of 50 reviews, a Google Play reviews
// reply of 40 made here, and the two real ones of 150 (a first page and the next). Each runs with
// the fast JSON reader (/exact:0) and with the exact one (/exact:1); the real ones also against
// simdjson's own reading of the same bytes.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_app_store.hpp"
#include "fakes/fake_google_play.hpp"
#include "gp_http/reviews.hpp"
#include "scraper/app_store.hpp"
#include "reading_support.hpp"
#include "support/json.hpp"

namespace {

using ostrel::bench::Reader;
using ostrel::bench::read_fixture;

// A review of about 400 bytes, with a quote and a non-ASCII letter to unescape.
std::string review_text(int i) {
  std::string text = "Review " + std::to_string(i) + ": \"works\" but the caf\xc3\xa9 widget crashes. ";
  while (text.size() < 400) text += "More of the same sentence, written out at length. ";
  return text;
}

const std::string& feed() {
  static const std::string body = [] {
    std::vector<ostrel::fakes::FakeStoreReview> reviews;
    for (int i = 0; i < 50; ++i)
      reviews.push_back({.text = review_text(i), .rating = std::to_string(1 + i % 5), .author = "reviewer"});
    return ostrel::fakes::FakeAppStore::feed_body({.name = "App", .id = 5}, reviews);
  }();
  return body;
}

const std::string& reviews_reply() {
  static const std::string body = [] {
    std::vector<ostrel::fakes::FakePlayReview> reviews;
    for (int i = 0; i < 40; ++i) reviews.push_back({.text = review_text(i), .rating = 1 + i % 5});
    return ostrel::fakes::FakeGooglePlay::reviews_reply(reviews, "CsEBCr4BAYHp/x+yz==");
  }();
  return body;
}

void BM_ReviewFeed(benchmark::State& state) {
  Reader reader(state);
  const std::string& body = feed();
  for (auto _ : state) {
    auto reviews = ostrel::scraper::parse_review_feed(body);
    if (!reviews || reviews->size() != 50) state.SkipWithError("feed not read");
    benchmark::DoNotOptimize(reviews);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReviewFeed)->ArgName("exact")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PlayReviewsReply(benchmark::State& state) {
  Reader reader(state);
  const std::string& body = reviews_reply();
  for (auto _ : state) {
    auto page = ostrel::gp_http::parse_reviews_response(body);
    if (!page || page->reviews.size() != 40) state.SkipWithError("reply not read");
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_PlayReviewsReply)->ArgName("exact")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The captured replies: page:0 the first page, page:1 the next one.
const std::string& real_reply(std::int64_t page) {
  static const std::string first = read_fixture("google_play/reviews_translate_initial.txt");
  static const std::string next = read_fixture("google_play/reviews_translate_page2.txt");
  return page == 0 ? first : next;
}

bool read_150(const std::string& body) {
  auto page = ostrel::gp_http::parse_reviews_response(body);
  benchmark::DoNotOptimize(page);
  return page && page->reviews.size() == 150;
}

void BM_PlayReviews150(benchmark::State& state) {
  ostrel::support::json::detail::set_exact_reader_only(state.range(1) != 0);
  const std::string& body = real_reply(state.range(0));
  for (auto _ : state)
    if (!read_150(body)) state.SkipWithError("reply not read");
  ostrel::support::json::detail::set_exact_reader_only(false);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_PlayReviews150)->ArgNames({"page", "exact"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

// simdjson over the reply's JSON line, then over the result text in it, each with a parser kept:
// what reading the reply costs at least.
struct ReviewsLimit {
  const std::string& body;
  std::string_view line;
  simdjson::dom::parser outer, inner;
  explicit ReviewsLimit(std::int64_t page) : body(real_reply(page)) {
    const std::size_t at = body.find("\n[");
    line = std::string_view(body).substr(at + 1);
    line = line.substr(0, line.find('\n'));
  }
  bool run() {
    simdjson::dom::element doc, result;
    std::string_view text;
    if (outer.parse(line.data(), line.size()).get(doc) != simdjson::SUCCESS) return false;
    if (doc.at(0).at(2).get_string().get(text) != simdjson::SUCCESS) return false;
    if (inner.parse(text.data(), text.size()).get(result) != simdjson::SUCCESS) return false;
    benchmark::DoNotOptimize(result);
    return true;
  }
};

void BM_PlayReviews150_SimdjsonLimit(benchmark::State& state) {
  ReviewsLimit limit(state.range(0));
  for (auto _ : state)
    if (!limit.run()) state.SkipWithError("simdjson refused");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * limit.body.size()));
}
BENCHMARK(BM_PlayReviews150_SimdjsonLimit)->ArgName("page")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The reading and its limit taken in turns, so that both see the same machine: the counter
// times_limit is the reading's time over the limit's.
void BM_PlayReviews150_AgainstLimit(benchmark::State& state) {
  ReviewsLimit limit(state.range(0));
  std::chrono::steady_clock::duration spent_limit{}, spent_read{};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!limit.run()) state.SkipWithError("simdjson refused");
    const auto t1 = std::chrono::steady_clock::now();
    if (!read_150(limit.body)) state.SkipWithError("reply not read");
    spent_read += std::chrono::steady_clock::now() - t1;
    spent_limit += t1 - t0;
  }
  state.counters["times_limit"] = std::chrono::duration<double>(spent_read) / std::chrono::duration<double>(spent_limit);
}
BENCHMARK(BM_PlayReviews150_AgainstLimit)->ArgName("page")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
