// App Store app details from the lookup endpoint, and recent reviews from the review feed.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "logging.hpp"
#include "scraper/app_store.hpp"
#include "scraper/app_store_internal.hpp"
#include "support/clock.hpp"
#include "support/http.hpp"
#include "support/json.hpp"
#include "support/json_tape.hpp"

namespace ostrel::scraper {

namespace http = support::http;
namespace json = support::json;
namespace log = logging;

namespace {

// Reading stops adding reviews after the 50th kept one, so the cap applies in feed order, before
// sorting.
constexpr std::size_t kMaxReviews = 50;

// Descends one member per key of path, in order, and gives the last node's string value if
// string() yields one.
std::optional<std::string_view> string_at(json::Node v, std::initializer_list<std::string_view> path) {
  for (std::string_view key : path) v = v.member(key);
  return v.string();
}

// An optional "+" and decimal digits up to 255; anything else is 0.
std::uint8_t read_rating(std::string_view s) {
  // Traced: "+4" gives 4, "" and "+" give 0, "4.5" gives 0, and "300" gives 0.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return 0;
  unsigned value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so a long digit string is rejected early and value never grows far
    // past 255.
    if (value > 255) return 0;
  }
  return static_cast<std::uint8_t>(value);
}

// The same reading for the tape and for the value the exact reader gives.
std::vector<AppReview> read_feed(json::Node feed) {
  std::vector<AppReview> reviews;
  auto read_entry = [&](json::Node e) {
    if (reviews.size() >= kMaxReviews) return;
    // The app itself comes first in the feed, without a rating: skipped here.
    const std::uint8_t rating = read_rating(string_at(e, {"im:rating", "label"}).value_or("0"));
    if (rating == 0) return;
    const auto content = string_at(e, {"content", "label"});
    // Entries with no content or empty content are dropped, keeping AppReview's text non-empty.
    if (!content || content->empty()) return;
    AppReview review;
    review.text = *content;
    if (const auto author = string_at(e, {"author", "name", "label"})) review.author = std::string(*author);
    review.rating = rating;
    reviews.push_back(std::move(review));
  };
  const json::Node entry = feed.member("feed").member("entry");
  // A feed with a single entry sends it as an object rather than a one-element list.
  if (entry.is_array()) {
    entry.for_each(read_entry);
  } else if (entry.is_object()) {
    read_entry(entry);
  }
  // Stable, so reviews with equal ratings keep the order the feed gave them.
  std::stable_sort(reviews.begin(), reviews.end(),
                   [](const AppReview& a, const AppReview& b) { return a.rating < b.rating; });
  return reviews;
}

}  // namespace

std::optional<std::vector<AppReview>> parse_review_feed(std::string_view body) {
  // The byte-order mark is removed once, before either reader sees the body.
  body = detail::without_bom(body);
  {
    json::TapeReader reader;
    if (auto tape = reader.generic(body)) return read_feed(json::Node(*tape));
  }
  // What the tape declines (an integer past the u64 range) the exact reader may still take.
  auto value = json::parse_generic(body);
  // A body neither reader accepts gives nullopt, which fetch_reviews passes on and the detail ends
  // with no reviews.
  if (!value) return std::nullopt;
  return read_feed(json::Node(*value));
}

namespace {

// Any failure of the feed just leaves the detail without reviews.
std::optional<std::vector<AppReview>> fetch_reviews(std::string_view app_id, std::string_view lang,
                                                    const AppStoreContext& ctx) {
  http::Request request;
  request.url = fmt::format("{}/rss/customerreviews/id={}/sortBy=mostRecent/json?l={}&cc={}",
                            ctx.itunes_url, http::percent_encode(app_id),
                            http::percent_encode(lang), lang_to_country(lang));
  request.timeout = std::chrono::seconds(10);
  log::debug(detail::kLogTarget, "Fetching App Store reviews via RSS",
             {log::text("app_id", app_id), log::text("lang", lang)});
  auto reply = http::send(request);
  // A transport failure or any status outside 200–299 gives nullopt rather than an error.
  if (!reply || reply->status < 200 || reply->status > 299) return std::nullopt;
  return parse_review_feed(reply->body);
}

}  // namespace

Result<AppDetail> fetch_app_store_detail(std::string_view app_id, std::string_view lang,
                                         const AppStoreContext& ctx, std::stop_token stop) {
  // Checked before anything is sent; a stop after this point cannot cancel the lookup request
  // itself.
  if (stop.stop_requested()) return fail(support::kStoppedError);
  http::Request request;
  request.url = fmt::format("{}/lookup?id={}&country={}", ctx.itunes_url,
                            http::percent_encode(app_id), lang_to_country(lang));
  request.timeout = std::chrono::seconds(10);
  log::info(detail::kLogTarget, "Fetching App Store detail via iTunes Lookup",
            {log::text("app_id", app_id), log::text("lang", lang)});

  auto reply = http::send(request);
  if (!reply) return fail(fmt::format("iTunes Lookup request failed: {}", reply.error().message));
  if (reply->status < 200 || reply->status > 299) {
    return fail(fmt::format("iTunes Lookup returned {}", detail::status_line(reply->status)));
  }
  auto parsed = parse_itunes_response(*reply);
  if (!parsed) return fail(fmt::format("Failed to parse iTunes Lookup response: {}", parsed.error()));
  // A readable answer with an empty result list is reported as an unknown id.
  if (parsed->results.empty()) return fail(fmt::format("No app found for ID {}", app_id));
  // Only the first result is used; any others in the answer are ignored.
  ITunesApp& app = parsed->results.front();

  AppDetail result;
  result.metadata = app_metadata_from(app);
  // Overwrites the id app_metadata_from built from trackId, so both app_id fields hold the
  // requested id as given.
  result.metadata.app_id = std::string(app_id);
  result.app_id = std::string(app_id);
  result.title = std::move(app.track_name);
  result.description = app.description.value_or("");
  result.store = std::string(detail::kAppStore);

  // A stop seen after the lookup skips the review feed; the detail is still returned, with reviews
  // left empty, as it is when the feed fails.
  if (auto reviews = stop.stop_requested() ? std::nullopt : fetch_reviews(app_id, lang, ctx)) {
    log::debug(detail::kLogTarget, "App Store reviews fetched",
               {log::text("app_id", app_id),
                log::num("count", static_cast<std::uint64_t>(reviews->size()))});
    result.reviews = std::move(*reviews);
  }

  log::info(detail::kLogTarget, "App Store detail fetched",
            {log::text("app_id", app_id), log::text("title", result.title),
             log::num("desc_len", static_cast<std::uint64_t>(result.description.size())),
             log::num("review_count", static_cast<std::uint64_t>(result.reviews.size()))});
  return result;
}

}  // namespace ostrel::scraper
