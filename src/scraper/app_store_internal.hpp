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

support::Sleeper& sleeper_of(const AppStoreContext& ctx);
support::Random& random_of(const AppStoreContext& ctx);

}  // namespace ostrel::scraper::detail
