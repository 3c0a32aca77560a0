#pragma once
// Google Play search: the apps the store ranks for one keyword, read from the search page's data.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scraper/store_search_result.hpp"
#include "support/result.hpp"

namespace ostrel::gp_http {

// One attempt; a rate limit or failed request is an error for the caller to count. Blocking.
Result<scraper::StoreSearchResult> search_apps(std::string_view keyword, std::string_view lang);

// (title, metadata) in page order. An error when the page has no page data or its data holds no
// results list of the known shapes; an empty list only for a results list that is itself empty.
Result<std::vector<std::pair<std::string, AppMetadata>>> parse_search_results(
    std::string_view html);

}  // namespace ostrel::gp_http
