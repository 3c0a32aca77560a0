#pragma once
// Google Play search: the apps the store ranks for one keyword, read from the search page's data.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scraper/store_search_result.hpp"
#include "support/result.hpp"

namespace ostrel::gp_http {

// One attempt; a rate limit or failed request is an error for the caller to count. A page whose
// data holds no results list is an empty result, logged as a warning with the keyword. Blocking.
Result<scraper::StoreSearchResult> search_apps(std::string_view keyword, std::string_view lang);

// (title, metadata) in page order. An error only when the page has no page data; data without a
// readable item on any of the known paths (a search without results) is an empty list.
Result<std::vector<std::pair<std::string, AppMetadata>>> parse_search_results(
    std::string_view html);

}  // namespace ostrel::gp_http
