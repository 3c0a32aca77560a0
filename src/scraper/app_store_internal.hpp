#pragma once
// Helpers shared by the App Store calls; not part of the module's face.
#include <string>
#include <string_view>

#include "scraper/app_store.hpp"

namespace ostrel::support {
class Sleeper;
class Random;
}  // namespace ostrel::support

namespace ostrel::scraper::detail {

inline constexpr std::string_view kLogTarget = "ostrel::scraper";
inline constexpr std::string_view kAppStore = "App Store";

// "429 Too Many Requests"; "599 <unknown status code>" for a code without a phrase.
std::string status_line(int status);

// "{base}/search?term=...&country=...&media=software&limit=N"
std::string search_url(std::string_view base, std::string_view term, std::string_view lang,
                       int limit);

// The body after a leading UTF-8 byte-order mark. The feed and hints readers always let one
// through, though the JSON readers refuse it.
inline std::string_view without_bom(std::string_view body) {
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  return body;
}

support::Sleeper& sleeper_of(const AppStoreContext& ctx);
support::Random& random_of(const AppStoreContext& ctx);

}  // namespace ostrel::scraper::detail
