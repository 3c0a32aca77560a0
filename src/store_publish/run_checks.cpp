/*
 * Checks that every listing of a run targets one store and one app in a known language, and stops
 * at the first listing that does not.
 */
#include "store_publish/run_checks.hpp"

#include <fmt/format.h>

namespace ostrel::store_publish::detail {

namespace {

// "Google Play", "App Store", or the text as given for a store that is neither.
std::string store_name(std::string_view store) {
  if (store == "play") return "Google Play";
  if (store == "apple") return "App Store";
  return fmt::format("store \"{}\"", store);
}

}  // namespace

Status check_one_app(const std::vector<PublishListingData>& listings, std::string_view store) {
  // Callers must pass a non-empty list; the first listing sets the app that every other listing
  // must match.
  const std::string& app_id = listings.front().app_id;
  for (std::size_t i = 0; i < listings.size(); ++i) {
    const PublishListingData& l = listings[i];
    const std::size_t n = i + 1;
    // Store, app and language are checked in that order, so a listing wrong in several ways
    // reports only the first failure. For example, listing 2 ("de") for "apple" in a Play run
    // gives "Listing 2 (de) is for App Store, not Google Play: ...".
    if (l.store != store) {
      return fail(fmt::format("Listing {} ({}) is for {}, not {}: a run publishes one app in one store", n, l.language,
                              store_name(l.store), store_name(store)));
    }
    if (l.app_id != app_id) {
      return fail(fmt::format("Listing {} ({}) is for {}, not {}: a run publishes one app in one store", n,
                              l.language, l.app_id.empty() ? "no app (no app_id)" : l.app_id, app_id));
    }
    if (!is_known_language(l.language)) return fail(fmt::format("Listing {} has an unknown language \"{}\"", n, l.language));
  }
  return {};
}

}  // namespace ostrel::store_publish::detail
