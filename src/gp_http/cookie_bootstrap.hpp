#pragma once
// Google Play cookies from a real browser: Chrome opens the store's apps page, accepts the consent
// dialog when there is one, and the cookies it then holds for the store's host become the
// process's cached Cookie header.
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "scraper/devtools.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace ostrel::gp_http {

inline constexpr std::chrono::milliseconds kConsentPageWait{3000};
inline constexpr std::chrono::milliseconds kAfterConsentWait{1000};

// Clicks the first button of the document whose text contains "accept", "agree" or "consent"
// (any case). Returns nothing.
extern const std::string_view CONSENT_CLICK_SCRIPT;

// "name=value; name=value" of the cookies whose domain matches `host` (the host itself or a parent
// domain, as a browser would send them there), in the given order, bytes unchanged.
std::string cookie_header_for_host(const std::vector<scraper::devtools::Cookie>& cookies,
                                   std::string_view host);

// Holds the cookie cache's lock for the whole run. A cached text is returned at once; otherwise
// Chrome is launched (path and headless passed on), "<play host>/store/apps" opened, the consent
// script run after 3 s, the cookies read after 1 s more and Chrome closed. A non-empty header is
// cached; an empty one is returned but not cached, so the next call tries again. Blocking; the
// waits go through `sleeper`; a stop requested on `stop` ends them, Chrome and the call
// ("Stopped", nothing cached), and once it is requested the apps page is not opened.
// Errors: the launcher's text unchanged, "Failed to open GP page: …", "CDP GetCookies failed: …".
Result<std::string> bootstrap_cookies(const std::optional<std::string>& chrome_path, bool headless,
                                      support::Sleeper& sleeper = support::real_sleeper(),
                                      std::stop_token stop = {});

}  // namespace ostrel::gp_http
