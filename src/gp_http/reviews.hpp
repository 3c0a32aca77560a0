#pragma once
// Google Play reviews through the page-data RPC endpoint ("batchexecute", RPC "oCPfdb"), page by
// page with a continuation token, and the details page combined with low-rated and newest reviews.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "scraper/app_detail.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace ostrel::gp_http {

inline constexpr std::uint8_t kSortNewest = 2;
inline constexpr std::uint8_t kSortLowRated = 3;
inline constexpr std::uint32_t kReviewPageSize = 40;

// The form body "f.req=..." of one reviews page. The app id and the token are written as JSON
// strings and percent-encoded, so any text stays inside its string (an ordinary id keeps its bytes).
std::string build_reviews_body(std::string_view app_id, std::uint8_t sort,
                               std::uint32_t page_size, std::optional<std::string_view> token);

struct ReviewsPage {
  std::vector<scraper::AppReview> reviews;  // reply order
  std::optional<std::string> token;         // continuation token of the next page
};

// Reads a batchexecute reply: guard line, then length lines and JSON frames.
Result<ReviewsPage> parse_reviews_response(std::string_view text);

// At most `max` reviews, sorted by rating from the lowest (stable). Only a client that cannot be
// built is an error; failed pages end the paging and keep what was collected. Up to three attempts
// per page, waiting 500 ms and 1000 ms through `sleeper`. Blocking. A stop requested on `stop`
// ends the paging like a failed page: no wait is begun and no request sent after it.
Result<std::vector<scraper::AppReview>> fetch_reviews(
    std::string_view app_id, std::string_view lang, std::uint8_t sort, std::uint32_t max,
    support::Sleeper& sleeper = support::real_sleeper(), std::stop_token stop = {});

// Details plus 40 low-rated and 40 newest reviews (newest ones whose first 80 characters equal a
// low-rated one's are dropped). Fails only when the details fail. Blocking. A stop requested on
// `stop` before the details fails the call with "Stopped"; one after them keeps the reviews so far.
Result<scraper::AppDetail> fetch_app_detail_with_reviews(
    std::string_view app_id, std::string_view lang,
    support::Sleeper& sleeper = support::real_sleeper(), std::stop_token stop = {});

}  // namespace ostrel::gp_http
