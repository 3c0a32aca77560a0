#include "gp_http/cookie_bootstrap.hpp"

#include <fmt/format.h>

#include "gp_http/client.hpp"
#include "gp_http/cookie_cache.hpp"
#include "logging.hpp"
#include "scraper/chrome_launch.hpp"
#include "support/http.hpp"
#include "support/text.hpp"

namespace ostrel::gp_http {
namespace {

constexpr std::string_view kTarget = "ostrel::gp_http";

// RFC 6265 domain match: the cookie's domain (without its leading dot) is the host or a parent
// domain of it.
bool domain_matches(std::string_view cookie_domain, std::string_view host) {
  std::string domain = support::text::to_lower_ascii(cookie_domain);
  if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
  if (domain.empty()) return false;
  if (domain == host) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

const std::string_view CONSENT_CLICK_SCRIPT = R"JS((() => {
  for (const button of document.querySelectorAll('button')) {
    const label = (button.textContent || '').toLowerCase();
    if (label.includes('accept') || label.includes('agree') || label.includes('consent')) {
      button.click();
      break;
    }
  }
})())JS";

std::string cookie_header_for_host(const std::vector<scraper::devtools::Cookie>& cookies,
                                   std::string_view host) {
  const std::string h = support::text::to_lower_ascii(host);
  std::string header;
  for (const auto& c : cookies) {
    if (!domain_matches(c.domain, h)) continue;
    if (!header.empty()) header += "; ";
    header += c.name;
    header += '=';
    header += c.value;
  }
  return header;
}

Result<std::string> bootstrap_cookies(const std::optional<std::string>& chrome_path, bool headless,
                                      support::Sleeper& sleeper, std::stop_token stop) {
  CookieCacheLock cache = lock_cookie_cache();
  if (const auto& cached = cache.get()) {
    logging::debug(kTarget, "Using cached GP cookies");
    return *cached;
  }
  logging::info(kTarget, "Bootstrapping GP cookies via Chrome...");

  auto chrome =
      scraper::launch_chrome(chrome_path, headless, sleeper, scraper::devtools::kCommandTimeout, stop);
  if (!chrome) return fail(chrome.error());

  const std::string base = play_base_url();
  // Once stopped, the store is not asked for its page.
  if (stop.stop_requested()) return fail(support::kStoppedError);
  auto page = chrome->browser.new_page(base + "/store/apps");
  if (!page) return fail(fmt::format("Failed to open GP page: {}", page.error()));

  // Dropping the launched Chrome on the way out ends it.
  if (!sleeper.sleep_for(kConsentPageWait, stop)) return fail(support::kStoppedError);
  (void)page->evaluate(CONSENT_CLICK_SCRIPT);
  if (!sleeper.sleep_for(kAfterConsentWait, stop)) return fail(support::kStoppedError);

  auto cookies = page->get_cookies();
  if (!cookies) return fail(fmt::format("CDP GetCookies failed: {}", cookies.error()));

  // Cookies of other sites (frames, trackers) are never sent to the store.
  std::string header = cookie_header_for_host(*cookies, support::http::url_host(base));
  logging::info(kTarget, "GP cookies bootstrapped",
                {logging::num("cookie_count", static_cast<std::uint64_t>(cookies->size()))});
  scraper::close_chrome(std::move(*chrome));

  // An empty result would pin "no cookies" for the whole process; leave the cache for a retry.
  if (!header.empty()) cache.set(header);
  return header;
}

}  // namespace ostrel::gp_http
