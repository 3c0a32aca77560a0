// Step 3, first half: the store pages and reviews of up to eight competitors per store, one
// after the other, skipping apps whose description is stored and fresh.
#include <fmt/format.h>

#include "db/database.hpp"
#include "gp_http/reviews.hpp"
#include "logging.hpp"
#include "scan_engine/stages.hpp"
#include "support/clock.hpp"

namespace ostrel::scan_engine {
namespace {

constexpr std::string_view kTarget = "ostrel::scan_engine";
// At most this many competitor ids are visited per store, so this step visits at most sixteen apps
// in all.
constexpr std::size_t kAppsPerStore = 8;
// The pacer waits this long before each Google Play fetch after the first position in the list.
// App Store fetches get no gap here.
constexpr std::chrono::milliseconds kGooglePlayAppGap{300};

// competitor_map is a std::map, so its keys come in byte order and the apps chosen are the first
// eight of this store by key, not the first found. Keys read "<store>::<id>": with a store named
// S, the key "S::com.a" gives the id "com.a". A key whose id part is empty is passed over and does
// not use up a place.
std::vector<std::string> visit_list(const std::map<std::string, Competitor>& competitors,
                                    std::string_view store) {
  const std::string prefix = fmt::format("{}::", store);
  std::vector<std::string> ids;
  for (const auto& [key, entry] : competitors) {
    if (ids.size() == kAppsPerStore) break;
    if (!key.starts_with(prefix)) continue;
    std::string id = key.substr(prefix.size());
    if (!id.empty()) ids.push_back(std::move(id));
  }
  return ids;
}

}  // namespace

void competitor_details_stage(ScanRun& run) {
  run.progress("step3", "Step 3/5: Extracting keywords from competitors...", 0.48f);
  const std::vector<std::string> gp = visit_list(run.competitor_map, kGooglePlay);
  const std::vector<std::string> as = visit_list(run.competitor_map, kAppStore);
  // This is the count of both lists together, so one progress range covers Google Play and then
  // App Store.
  const std::size_t total = gp.size() + as.size();

  settings::AppSettings settings =
      run.env.load_settings ? run.env.load_settings() : settings::load_settings();
  // A cache age of zero days is read as one day.
  const std::uint32_t days = settings.competitorCacheDays == 0 ? 1 : settings.competitorCacheDays;
  const std::string lang = run.primary_language();
  const auto scan = static_cast<std::uint64_t>(run.scan_id);

  struct StoreVisit {
    const std::vector<std::string>& ids;
    std::string_view store;
    std::string_view mark;
    std::size_t offset;
  };
  // The App Store entry's offset starts at the Google Play count so its fractions follow on. With
  // 3 Google Play ids and 2 App Store ids, the first App Store app is index 3 of 5.
  const StoreVisit visits[] = {{gp, kGooglePlay, "GP", 0}, {as, kAppStore, "AS", gp.size()}};
  // A stop ends the Google Play list; the App Store list then asks again at its first app.
  for (const StoreVisit& visit : visits) {
    const bool google_play = visit.store == kGooglePlay;
    for (std::size_t i = 1; i <= visit.ids.size(); ++i) {
      if (run.cancelled()) break;
      const std::string& app_id = visit.ids[i - 1];
      const float fraction = stage_fraction(0.48f, 0.12f, visit.offset + i - 1, total);
      // A description stored within the last `days` days skips the fetch, reviews included, and
      // the app adds nothing to extraction_input.
      if (run.database.has_fresh_competitor_description(app_id, visit.store, days)) {
        run.progress("detail_scrape",
                     fmt::format("{} app {}/{}: {} (cached)", visit.mark, i, visit.ids.size(), app_id),
                     fraction);
        continue;
      }
      run.progress("detail_scrape",
                   fmt::format("Fetching {} app {}/{}: {}", visit.mark, i, visit.ids.size(), app_id),
                   fraction);
      Result<scraper::AppDetail> detail = run.watched([&](std::stop_token stop) -> Result<scraper::AppDetail> {
        if (!google_play) return scraper::fetch_app_store_detail(app_id, lang, run.app_store, stop);
        // The gap is keyed on position, so the second app waits even when the first was a cache
        // hit. A stop during the wait ends the fetch with the stopped error.
        if (i > 1 && !run.pacer.wait(kGooglePlayAppGap, stop)) return fail(support::kStoppedError);
        return gp_http::fetch_app_detail_with_reviews(app_id, lang, run.pacer.sleeper(), stop);
      });
      // What a stop cut short is not a failure; what came before it is kept.
      if (!detail && run.stop.stop_requested()) break;
      if (!detail) {
        // Fetch errors count toward the scan's errors. Google Play ones are logged as warnings and
        // App Store ones only at debug level.
        ++run.error_count;
        logging::log(google_play ? logging::Level::Warn : logging::Level::Debug, kTarget,
                     fmt::format("{} detail error {}: {}", visit.mark, app_id, detail.error()));
        continue;
      }
      if (google_play) {
        logging::info(kTarget, "GP competitor scraped",
                      {logging::text("app_id", app_id),
                       logging::num("reviews", static_cast<std::uint64_t>(detail->reviews.size()))});
      }
      for (const auto& review : detail->reviews) {
        auto saved = run.database.save_competitor_review(scan, app_id, visit.store, review.rating,
                                                         review.text, review.author);
        // A failed review save is logged, and the remaining reviews are still saved.
        if (!saved) {
          logging::error(kTarget,
                         fmt::format("Failed to save {}competitor review: {}", google_play ? "" : "AS ",
                                     saved.error()),
                         {logging::num("scan_id", run.scan_id), logging::text("app_id", app_id)});
        }
      }
      // An app with an empty description stores nothing and is left out of extraction_input, so
      // the closing count covers only apps fetched in this run that had text.
      if (!detail->description.empty()) {
        // The write's result is dropped, so the app still joins the extraction input when the
        // write fails.
        auto ignored = run.database.update_competitor_description(scan, app_id, visit.store,
                                                                  detail->description, lang);
        (void)ignored;
        run.extraction_input.push_back({detail->title, detail->description});
      }
    }
  }
  run.progress("step3",
               fmt::format("Scraped {} competitor detail pages.", run.extraction_input.size()), 0.60f);
}

}  // namespace ostrel::scan_engine
