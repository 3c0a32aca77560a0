#pragma once
// Google Play app details: title, description and store facts from the details page's data.
#include <string_view>

#include "scraper/app_detail.hpp"
#include "support/result.hpp"

namespace ostrel::gp_http {

// One attempt, no reviews. Blocking.
Result<scraper::AppDetail> fetch_app_detail(std::string_view app_id, std::string_view lang);

// Reads the block keyed "ds:5"; a field that is not there stays empty or absent.
Result<scraper::AppDetail> parse_app_detail(std::string_view html, std::string_view app_id);

}  // namespace ostrel::gp_http
