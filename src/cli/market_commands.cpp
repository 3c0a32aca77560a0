// Subcommands that scan a listing's market again: `refresh-scores` re-measures the listing's target
// keywords.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "cli/common.hpp"
#include "cli/scan_sink.hpp"
#include "scan_engine/scan.hpp"

namespace ostrel::cli {
namespace {

using support::json::Value;

// A listing's stored keyword list; anything but a JSON array of texts counts as none.
std::vector<std::string> stored_keywords(std::string_view json) {
  auto parsed = support::json::parse(json);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> keywords;
  for (const auto& item : *parsed) {
    if (!item.is_string()) return {};
    keywords.push_back(item.get<std::string>());
  }
  return keywords;
}

}  // namespace

Status run_refresh_scores(std::int64_t listing_id) {
  auto database = detail::open_database();
  if (!database) return fail(database.error());
  auto row = detail::row_id(listing_id);
  auto listing = row ? database->get_listing_by_id(*row) : Result<StoreListing>(fail(std::string(detail::kNoRows)));
  if (!listing) return fail(fmt::format("Listing #{} not found: {}", listing_id, listing.error()));

  std::vector<std::string> keywords = stored_keywords(listing->target_keywords);
  if (keywords.empty()) return fail(fmt::format("Listing #{} has no target_keywords to refresh.", listing_id));
  const std::string_view label = store_label(listing->store);
  detail::notice(fmt::format("Refreshing scores for listing #{} ({}) \u2014 {} keywords, store={}, lang={}", listing_id,
                             listing->app_name, keywords.size(), label, listing->language));

  scan_engine::ScanRequest request;
  request.idea = listing->app_name;
  request.languages = {listing->language};
  request.ai_config = load_ai_config();
  request.keyword_cap = static_cast<std::uint32_t>(std::min<std::size_t>(keywords.size(), UINT32_MAX));
  request.custom_keywords = std::move(keywords);
  if (listing->project_id != 0) request.project_id = static_cast<std::int64_t>(listing->project_id);
  request.store = std::string(label);
  request.headless = true;
  CliScanSink sink;
  auto outcome = scan_engine::run_scan(request, *database, sink);
  if (!outcome) return fail(outcome.error());

  Value doc = Value::object();
  doc["language"] = listing->language;
  doc["listing_id"] = listing_id;
  doc["result_count"] = outcome->results.size();
  doc["results"] = KeywordResult::to_json(outcome->results);
  doc["scan_id"] = outcome->scan_id;
  doc["store"] = listing->store;
  return detail::print_document(support::json::write_pretty(doc));
}

}  // namespace ostrel::cli
