// Store replies read to records: an App Store review feed of 50 reviews and a Google Play reviews
// reply of 40. Each runs with the fast JSON reader (/exact:0) and with the exact one (/exact:1).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fakes/fake_app_store.hpp"
#include "fakes/fake_google_play.hpp"
#include "gp_http/reviews.hpp"
#include "scraper/app_store.hpp"
#include "reading_support.hpp"
#include "support/json.hpp"

namespace {

using ostrel::bench::Reader;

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

}  // namespace

BENCHMARK_MAIN();
