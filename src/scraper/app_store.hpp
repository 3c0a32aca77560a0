#pragma once
// The App Store's public endpoints: keyword search and volume estimate, app lookup with its
// review feed, and search hints. Every call blocks; callers run them on worker threads.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "records/keyword_scan.hpp"
#include "scraper/app_detail.hpp"
#include "scraper/languages.hpp"
#include "scraper/store_search_result.hpp"
#include "support/result.hpp"

namespace ostrel::support {
class Sleeper;
class Random;
namespace http {
struct Response;
}
}  // namespace ostrel::support

namespace ostrel::scraper {

// Where the App Store calls go and what they wait and draw jitter with.
struct AppStoreContext {
  std::string itunes_url;  // base of search, lookup and review feed, no trailing slash
  std::string hints_url;   // base of the search-hints endpoint
  support::Sleeper* sleeper = nullptr;  // null: the real sleeper
  support::Random* random = nullptr;    // null: the process's random source
};

// The process's endpoints (support::endpoints()), the real sleeper and random source.
AppStoreContext default_app_store_context();

// One result of the search and lookup endpoints; only the keys the program reads.
struct ITunesApp {
  std::string track_name;
  std::optional<std::uint64_t> track_id;
  std::optional<std::string> track_view_url;
  std::optional<double> average_user_rating;
  std::optional<std::uint64_t> user_rating_count;
  std::optional<std::string> artist_name;
  std::optional<std::string> primary_genre_name;
  std::optional<std::string> description;
};

struct ITunesResponse {
  std::vector<ITunesApp> results;
};

// Strict reading of a search or lookup body: `results` required, every result needs a string
// `trackName`, wrongly typed values and repeated keys make the whole body unreadable.
Result<ITunesResponse> parse_itunes_body(std::string_view body);
Result<ITunesResponse> parse_itunes_response(const support::http::Response& response);

// The store facts of one result; app_id is trackId in decimal digits.
AppMetadata app_metadata_from(const ITunesApp& app);

// Up to five attempts with back-off on rate limiting and failures. A stop requested on `stop`
// ends a back-off wait and the search with "Stopped"; after it no wait is begun and no further
// attempt is sent.
Result<StoreSearchResult> search_app_store(std::string_view keyword, std::string_view lang,
                                           const AppStoreContext& ctx = default_app_store_context(),
                                           std::stop_token stop = {});

// Rough search volume from one 25-result search: 5, 15, 30, 40, 55, 65, 80, 90 or 100. Never fails.
// Nothing is sent once a stop was requested on `stop`.
double estimate_app_store_volume(std::string_view keyword, std::string_view lang,
                                 const AppStoreContext& ctx = default_app_store_context(),
                                 std::stop_token stop = {});
// The score for a search with `total` results of which `matches` contain a word of the keyword.
double app_store_volume_score(std::size_t total, std::size_t matches);

// Lookup plus up to 50 recent reviews, lowest rating first. A failing review feed gives no reviews.
// A stop requested on `stop` before the lookup fails it with "Stopped"; one before the review feed
// leaves the detail without reviews.
Result<AppDetail> fetch_app_store_detail(std::string_view app_id, std::string_view lang,
                                         const AppStoreContext& ctx = default_app_store_context(),
                                         std::stop_token stop = {});
// The reviews of one customer-review feed body, at most 50, lowest rating first; nullopt when the
// body is not JSON.
std::optional<std::vector<AppReview>> parse_review_feed(std::string_view body);

// Search hints for a partly typed term, falling back to an ordinary search.
Result<std::vector<std::string>> fetch_app_store_suggestions(
    std::string_view term, std::string_view lang,
    const AppStoreContext& ctx = default_app_store_context());
Result<std::vector<std::string>> fetch_app_store_fallback_suggestions(
    std::string_view term, std::string_view lang,
    const AppStoreContext& ctx = default_app_store_context());
// The terms of a hints body, JSON or property list; empty when there are none.
std::vector<std::string> parse_hints_body(std::string_view body);

}  // namespace ostrel::scraper
