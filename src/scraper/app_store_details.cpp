// App Store app details from the lookup endpoint, and recent reviews from the review feed.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "logging.hpp"
#include "scraper/app_store.hpp"
#include "scraper/app_store_internal.hpp"
#include "support/http.hpp"
#include "support/json.hpp"

namespace ostrel::scraper {

namespace http = support::http;
namespace log = logging;
using Json = nlohmann::json;

namespace {

constexpr std::size_t kMaxReviews = 50;

const Json* member(const Json* v, const char* key) {
  if (v == nullptr || !v->is_object()) return nullptr;
  auto it = v->find(key);
  return it == v->end() ? nullptr : &*it;
}

const std::string* string_at(const Json& v, std::initializer_list<const char*> path) {
  const Json* at = &v;
  for (const char* key : path) at = member(at, key);
  return at != nullptr && at->is_string() ? at->get_ptr<const std::string*>() : nullptr;
}

// An optional "+" and decimal digits up to 255; anything else is 0.
std::uint8_t read_rating(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return 0;
  unsigned value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return 0;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<std::vector<AppReview>> parse_review_feed(std::string_view body) {
  Json feed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (feed.is_discarded()) return std::nullopt;
  std::vector<AppReview> reviews;

  const Json* entry = member(member(&feed, "feed"), "entry");
  if (entry == nullptr) return reviews;
  // A feed with a single entry sends it as an object rather than a one-element list.
  std::vector<const Json*> entries;
  if (entry->is_array()) {
    for (const Json& e : *entry) entries.push_back(&e);
  } else if (entry->is_object()) {
    entries.push_back(entry);
  }

  for (const Json* e : entries) {
    if (reviews.size() >= kMaxReviews) break;
    // The app itself comes first in the feed, without a rating: skipped here.
    const std::string* rating_label = string_at(*e, {"im:rating", "label"});
    const std::uint8_t rating = read_rating(rating_label ? *rating_label : "0");
    if (rating == 0) continue;
    const std::string* content = string_at(*e, {"content", "label"});
    if (content == nullptr || content->empty()) continue;
    AppReview review;
    review.text = *content;
    if (const std::string* author = string_at(*e, {"author", "name", "label"})) {
      review.author = *author;
    }
    review.rating = rating;
    reviews.push_back(std::move(review));
  }
  std::stable_sort(reviews.begin(), reviews.end(),
                   [](const AppReview& a, const AppReview& b) { return a.rating < b.rating; });
  return reviews;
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
  if (!reply || reply->status < 200 || reply->status > 299) return std::nullopt;
  return parse_review_feed(reply->body);
}

}  // namespace

Result<AppDetail> fetch_app_store_detail(std::string_view app_id, std::string_view lang,
                                         const AppStoreContext& ctx) {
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
  if (parsed->results.empty()) return fail(fmt::format("No app found for ID {}", app_id));
  ITunesApp& app = parsed->results.front();

  AppDetail result;
  result.metadata = app_metadata_from(app);
  result.metadata.app_id = std::string(app_id);
  result.app_id = std::string(app_id);
  result.title = std::move(app.track_name);
  result.description = app.description.value_or("");
  result.store = std::string(detail::kAppStore);

  if (auto reviews = fetch_reviews(app_id, lang, ctx)) {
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
