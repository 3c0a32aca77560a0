#pragma once
// A web page as plain text with light Markdown marks, as the page looks after its own scripts ran:
// opened in the caller's Chrome, converted inside the page, closed again.
#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include "scraper/chrome_launch.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace ostrel::scraper {

inline constexpr std::chrono::milliseconds kPageSettleWait{3000};

// Removes page furniture (scripts, navigation, headers, footers, banners ...) from the live page,
// converts the main element (else the first article, else the body) and returns the text. Throws
// in the page when the document has none of these.
extern const std::string_view PAGE_TO_MARKDOWN_SCRIPT;

// Opens the http or https address in a new page, waits 3 s through `sleeper`, runs the script and
// closes the page. Other schemes are refused before anything is opened. A page that fails to load
// or ends on Chrome's own error page (certificates are checked) is "Failed to open page: …", never
// text. Errors: "Failed to open page: …", "Failed to extract content: …" (the page is then left to
// the browser), "Failed to close page: …"; a stop requested on `stop` during the wait closes the
// page and gives "Stopped". A value that is not a text gives the empty text.
Result<std::string> fetch_url_markdown(LaunchedChrome& chrome, std::string_view url,
                                       support::Sleeper& sleeper = support::real_sleeper(),
                                       std::stop_token stop = {});

}  // namespace ostrel::scraper
