// Step 5, second part: every new keyword in every translated language and covered store, through
// the scrape cache or the paced store lanes (with counters of their own); each answer scored,
// stored, reported, and its apps stored as competitors.
#include <fmt/format.h>

#include "db/database.hpp"
#include "scan_engine/scores.hpp"
#include "scan_engine/stages.hpp"

namespace ostrel::scan_engine {
namespace {

// Progress is reported each time this many more items have finished.
constexpr std::uint32_t kProgressEvery = 20;

}  // namespace

void new_keyword_search_stage(ScanRun& run, const NewKeywords& found) {
  std::vector<std::string> stores;
  if (run.request.store) {
    stores = {*run.request.store};
  } else {
    stores = {std::string(kGooglePlay), std::string(kAppStore)};
  }
  std::vector<PendingSearch> searches;
  // Each language's texts are paired by position with found.keywords. When the two lists differ in
  // length, the extra entries on either side get no search. The untranslated keyword goes into the
  // English keyword field.
  for (const auto& [code, texts] : found.translations) {
    const std::size_t m = std::min(texts.size(), found.keywords.size());
    for (std::size_t i = 0; i < m; ++i) {
      for (const auto& store : stores) searches.push_back({code, found.keywords[i], texts[i], store});
    }
  }

  std::vector<FinishedSearch> cached;
  std::vector<PendingSearch> google_play;
  std::vector<PendingSearch> app_store;
  for (const auto& s : searches) {
    if (auto hit = cached_search(run.database, s)) {
      cached.push_back(std::move(*hit));
      continue;
    }
    (s.store == kGooglePlay ? google_play : app_store).push_back(s);
  }
  // Only uncached searches count toward planned, which is the denominator of the progress fraction
  // below.
  const auto planned = static_cast<std::uint32_t>(google_play.size() + app_store.size());
  run.progress("scraping",
               fmt::format("{} new-keyword searches: {} cached, {} to fetch (3 concurrent)...",
                           searches.size(), cached.size(), planned),
               0.74f);

  LaneCounters counters;
  std::uint32_t done = 0;
  LaneHooks hooks;
  hooks.skip_warning = "App Store rate limited — skipping remaining new-kw AS searches";
  hooks.stopped = [&] { return run.cancelled(); };
  hooks.stop_check_every = run.env.stop_check_every;
  hooks.stop = run.stop;
  // Every finished item advances done, skipped ones too, but only non-skipped items report, at
  // every 20th item and at the last planned one. At 20 of 50 the fraction is 0.74 + 0.4 × 0.06 =
  // 0.764.
  hooks.on_item = [&](SearchOutcome outcome) {
    const std::uint32_t d = ++done;
    if (outcome == SearchOutcome::skipped) return;
    if (d % kProgressEvery == 0 || d == planned) {
      float fraction = (static_cast<float>(d) / static_cast<float>(planned)) * 0.06f + 0.74f;
      run.progress("scraping", fmt::format("[{}/{}] new-kw searches done...", d, planned), fraction);
    }
  };
  std::vector<FinishedSearch> fetched =
      run_search_lanes(google_play, app_store, counters, run.pacer, run.searchers, run.pool, hooks);
  // Missing results must show: a failed search counts as a scan error here too.
  run.error_count += counters.errors.load();

  const auto scan = static_cast<std::uint64_t>(run.scan_id);
  const std::uint64_t project = run.project_value();
  // Competitors are saved straight from each answer rather than gathered into a map first, so an
  // app seen in several answers is saved once per answer.
  auto process = [&](const FinishedSearch& item, bool was_fetched) {
    const PendingSearch& s = item.search;
    if (was_fetched) {
      auto ignored = run.database.cache_results(s.translated_keyword, s.language, s.store,
                                                write_scrape_cache_value(item.titles, item.metadata));
      (void)ignored;
    }
    KeywordResult result =
        build_result(item, rate_opportunity(keyword_opportunity(s.translated_keyword, item.titles)));
    // A cache hit with no metadata reports no URL list at all, rather than an empty one.
    if (!was_fetched && item.metadata.empty()) result.top_app_urls.reset();
    // Save errors are dropped here without logging.
    auto saved = run.database.save_keyword_result(scan, result);
    (void)saved;
    run.sink.result(result);
    for (std::size_t k = 0; k < item.titles.size() && k < item.metadata.size(); ++k) {
      const AppMetadata& m = item.metadata[k];
      if (!m.app_id) continue;
      auto ignored = run.database.save_competitor_app(
          scan, *m.app_id, item.titles[k], s.store, "", m.developer, m.avg_rating, m.rating_count,
          m.download_count, m.category, m.store_url, s.language, project);
      (void)ignored;
    }
    run.search_result_map[SearchKey{s.translated_keyword, s.language, s.store}] =
        SearchAnswer{item.titles, item.metadata};
    run.results.push_back(std::move(result));
  };
  bool stopped = false;
  // Cached answers go first, then fetched ones. stopped is tested before each item, and once it is
  // set it also ends the second list at once.
  for (const auto* list : {&cached, &fetched}) {
    for (const auto& item : *list) {
      if (stopped || (stopped = run.cancelled())) break;
      process(item, list == &fetched);
    }
  }
  // run.results also holds the step 2 results, so this count is the scan's total so far, not just
  // the new keywords.
  run.progress("scraping", fmt::format("New keyword scraping done: {} results", run.results.size()),
               0.81f);
}

}  // namespace ostrel::scan_engine
