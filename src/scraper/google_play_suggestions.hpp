#pragma once
// Google Play's search-box suggestions (page-data RPC "IJ4APc") and the search-volume estimate
// built on them.
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "support/clock.hpp"
#include "support/result.hpp"

namespace ostrel::scraper {

// At most 10 suggestions in Google Play's order. A status outside 2xx or a reply of another shape
// gives an empty list; only a request that could not be sent is an error. Blocking.
Result<std::vector<std::string>> fetch_google_play_suggestions(std::string_view term,
                                                               std::string_view lang);

// The form body "f.req=..."; the term is written as a JSON string and percent-encoded.
std::string build_google_play_suggestions_body(std::string_view term);
// The suggestions of one reply body; empty for anything of another shape.
std::vector<std::string> parse_google_play_suggestions(std::string_view body);

// 5 when the keyword is never suggested, else 20 to 100: higher when it shows up after fewer
// typed characters and nearer the top. Asks for prefixes of 2, 3 and 4 characters and the whole
// keyword, waiting 200 ms after each request through `sleeper`. Never fails. Blocking. A stop on
// `stop` ends the wait at once and sends no further request; the score is then of the replies so far.
double estimate_google_play_volume(std::string_view keyword, std::string_view lang,
                                   support::Sleeper& sleeper = support::real_sleeper(),
                                   std::stop_token stop = {});

}  // namespace ostrel::scraper
