// Step 2: every keyword of every language in every covered store, from the scrape cache or the
// paced store lanes; each answer scored, stored and reported, and its apps gathered as competitors.
#include <fmt/format.h>

#include "db/database.hpp"
#include "logging.hpp"
#include "scan_engine/scores.hpp"
#include "scan_engine/stages.hpp"

namespace ostrel::scan_engine {
namespace {

constexpr std::string_view kTarget = "ostrel::scan_engine";
// This is the age limit, in hours, given to the scrape-cache lookup.
constexpr std::uint32_t kCacheHours = 24;

// A request that names one store searches only that store. Otherwise each keyword is searched on
// Google Play and then on App Store.
std::vector<std::string> covered_stores(const ScanRequest& request) {
  if (request.store) return {*request.store};
  return {std::string(kGooglePlay), std::string(kAppStore)};
}

}  // namespace

// Rating, counts, developer and category come from the answer's first app alone. The URL list has
// one entry per metadata row, with absent URLs kept as empty entries, so its positions line up
// with the apps.
KeywordResult build_result(const FinishedSearch& done, const OpportunityRating& rating) {
  KeywordResult r;
  r.language = done.search.language;
  r.english_keyword = done.search.english_keyword;
  r.translated_keyword = done.search.translated_keyword;
  r.opportunity_score = rating.score;
  r.score_label = std::string(rating.label);
  r.top_app_titles = done.titles;
  std::vector<std::optional<std::string>> urls;
  urls.reserve(done.metadata.size());
  for (const auto& m : done.metadata) urls.push_back(m.store_url);
  r.top_app_urls = std::move(urls);
  r.store = done.search.store;
  if (!done.metadata.empty()) {
    const AppMetadata& top = done.metadata.front();
    r.avg_rating = top.avg_rating;
    r.rating_count = top.rating_count;
    r.download_count = top.download_count;
    r.developer = top.developer;
    r.category = top.category;
  }
  return r;
}

// A failed lookup, a missing row and an unreadable stored value all give nullopt, so each is
// treated as a miss and the search is fetched again.
std::optional<FinishedSearch> cached_search(const db::Database& database, const PendingSearch& search) {
  auto row = database.get_cached_results(search.translated_keyword, search.language, search.store, kCacheHours);
  if (!row || !*row) return std::nullopt;
  auto value = read_scrape_cache_value(**row);
  if (!value) return std::nullopt;
  return FinishedSearch{search, std::move(value->titles), std::move(value->metadata)};
}

// When the request has no project id, 1 is used.
std::uint64_t ScanRun::project_value() const {
  return request.project_id ? static_cast<std::uint64_t>(*request.project_id) : 1;
}

void competitor_search_stage(ScanRun& run) {
  run.progress("step2", "Step 2/5: Finding competitors...", 0.16f);

  // Searches are laid out language by language, then by keyword pair, then by store. Two languages
  // with 3 pairs each in both stores make 12, and n is that total.
  std::vector<PendingSearch> searches;
  const std::vector<std::string> stores = covered_stores(run.request);
  for (const auto& [code, pairs] : run.keyword_table) {
    for (const auto& pair : pairs) {
      for (const auto& store : stores) searches.push_back({code, pair.english, pair.translated, store});
    }
  }
  const std::size_t n = searches.size();

  // Every lookup comes before any store request. Hits keep their stored age.
  std::vector<FinishedSearch> cached;
  std::vector<PendingSearch> google_play;
  std::vector<PendingSearch> app_store;
  std::size_t misses = 0;
  for (const auto& s : searches) {
    if (auto hit = cached_search(run.database, s)) {
      cached.push_back(std::move(*hit));
      continue;
    }
    ++misses;
    (s.store == kGooglePlay ? google_play : app_store).push_back(s);
  }
  run.progress("scraping",
               fmt::format("{} total searches: {} cached, {} to fetch (3 concurrent)...", n,
                           cached.size(), misses),
               0.16f);

  // The lanes fill the counters, and only the error count is read from them here.
  LaneCounters counters;
  LaneHooks hooks;
  // A stop ends the searches' waits at once; what they found is dropped below with the rest.
  hooks.stopped = [&] { return run.cancelled(); };
  hooks.stop_check_every = run.env.stop_check_every;
  hooks.stop = run.stop;
  std::vector<FinishedSearch> fetched =
      run_search_lanes(google_play, app_store, counters, run.pacer, run.searchers, run.pool, hooks);
  run.error_count += counters.errors.load();

  // counter advances only for answers that get through process, so the progress text reads k of n
  // even when a stop ends the loop early.
  std::size_t counter = 0;
  bool cancelled = false;
  // process runs on this thread after the lanes have finished. Once it sees a stop it sets
  // cancelled, and both loops below stop calling it.
  auto process = [&](const FinishedSearch& done, bool was_fetched) {
    if (run.cancelled()) {
      cancelled = true;
      return;
    }
    const PendingSearch& s = done.search;
    if (was_fetched) {
      auto ignored = run.database.cache_results(s.translated_keyword, s.language, s.store,
                                                write_scrape_cache_value(done.titles, done.metadata));
      (void)ignored;
    }
    // k stops at the shorter of titles and metadata. Apps without an id are not taken as
    // competitors.
    for (std::size_t k = 0; k < done.titles.size() && k < done.metadata.size(); ++k) {
      const AppMetadata& m = done.metadata[k];
      if (!m.app_id) continue;
      // try_emplace keeps the first sighting of each store and id. Cached answers are processed
      // before fetched ones, so a competitor's title and language come from the earliest answer in
      // that order.
      run.competitor_map.try_emplace(fmt::format("{}::{}", s.store, *m.app_id),
                                     Competitor{m, done.titles[k], s.language});
    }
    OpportunityRating rating = rate_opportunity(keyword_opportunity(s.translated_keyword, done.titles));
    KeywordResult result = build_result(done, rating);
    ++counter;
    // stage_fraction is given 0.16 and 0.30 together with the number of results processed so far
    // out of n. The closing message then reports 0.46.
    run.progress("result",
                 fmt::format("[{}/{}] {} '{}' [{}]: score {}", counter, n, ScanRun::store_mark(s.store),
                             s.translated_keyword, s.language, rating.score),
                 stage_fraction(0.16f, 0.30f, counter, n));
    // A failed save is only logged, and the result still reaches the sink and run.results.
    if (auto saved = run.database.save_keyword_result(static_cast<std::uint64_t>(run.scan_id), result);
        !saved) {
      logging::warn(kTarget, fmt::format("DB save: {}", saved.error()));
    }
    run.sink.result(result);
    // A later answer for the same keyword, language and store replaces the earlier one.
    run.search_result_map[SearchKey{s.translated_keyword, s.language, s.store}] =
        SearchAnswer{done.titles, done.metadata};
    run.results.push_back(std::move(result));
  };
  for (const auto& done : cached) {
    if (cancelled) break;
    process(done, false);
  }
  for (const auto& done : fetched) {
    if (cancelled) break;
    process(done, true);
  }

  run.progress("step2", fmt::format("Found {} unique competitor apps.", run.competitor_map.size()), 0.46f);

  // A scan without a project is filed under project 1; its competitor rows go with it.
  const std::uint64_t project = run.project_value();
  // Each key is split at its first "::". The store is the text before it, and the id is the text
  // after it, cut at any further "::", so "S::com.a::x" gives store S and id "com.a". A key with
  // no separator gives the whole key as the store and an empty id. Save errors are ignored.
  for (const auto& [key, entry] : run.competitor_map) {
    std::string_view k = key;
    std::size_t sep = k.find("::");
    std::string_view store = k.substr(0, sep);
    std::string_view app_id;
    if (sep != std::string_view::npos) {
      app_id = k.substr(sep + 2);
      app_id = app_id.substr(0, app_id.find("::"));
    }
    const AppMetadata& m = entry.metadata;
    auto ignored = run.database.save_competitor_app(
        static_cast<std::uint64_t>(run.scan_id), app_id, entry.title, store, "", m.developer,
        m.avg_rating, m.rating_count, m.download_count, m.category, m.store_url, entry.language, project);
    (void)ignored;
  }
}

}  // namespace ostrel::scan_engine
