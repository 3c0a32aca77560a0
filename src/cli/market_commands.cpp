// Subcommands about a listing's market: `refresh-scores` re-measures the listing's target keywords,
// `expand` copies the listing into another language of its store.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ai/full_listing.hpp"
#include "ai/slide_texts.hpp"
#include "cli/cli.hpp"
#include "cli/common.hpp"
#include "cli/scan_sink.hpp"
#include "scan_engine/scan.hpp"
#include "support/text.hpp"

namespace ostrel::cli {
namespace {

using support::json::Value;

// A listing's stored keyword list; anything but a JSON array of texts counts as none.
std::vector<std::string> stored_keywords(std::string_view json) {
  // All-or-nothing: for example, ["a", 1] yields no keywords rather than {"a"}.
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

// Reruns a headless scan that uses the listing's stored keywords as custom keywords, with its app
// name as the idea, in its one language. The new results are printed with the new scan id.
Status run_refresh_scores(std::int64_t listing_id) {
  auto database = detail::open_database();
  if (!database) return fail(database.error());
  auto listing = detail::listing_by_id(*database, listing_id);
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
  // The cap equals the keyword count, clamped to UINT32_MAX so the narrowing cast cannot wrap.
  request.keyword_cap = static_cast<std::uint32_t>(std::min<std::size_t>(keywords.size(), UINT32_MAX));
  request.custom_keywords = std::move(keywords);
  // Project id 0 means no project, so request.project_id stays unset.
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

namespace {

// The member as a text, when it is one.
std::optional<std::string> text_member(const Value& object, const char* key) {
  // Keeps empty strings as they are; non_empty_member below turns "" into nullopt so that callers'
  // fallbacks apply.
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> non_empty_member(const Value& object, const char* key) {
  auto text = text_member(object, key);
  if (text && text->empty()) return std::nullopt;
  return text;
}

}  // namespace

// Creates a listing of the same store in another language and puts it in the source's group.
// "optimized" scans for fresh keywords and starts with no screenshots. "quick" reuses project or
// stored keywords and carries the source's screenshots over with rewritten texts.
Status run_expand(const Expand& args) {
  auto database = detail::open_database();
  if (!database) return fail(database.error());
  auto source = detail::listing_by_id(*database, args.listing_id);
  if (!source) return fail(source.error());
  const ai::AIConfig config = load_ai_config();

  // Only grouped sources are checked for an existing listing in the target language; the
  // comparison is case-sensitive.
  if (source->listing_group_id != 0) {
    auto siblings = database->get_listing_siblings(source->listing_group_id);
    if (!siblings) return fail(siblings.error());
    for (const auto& sibling : *siblings) {
      if (sibling.language == args.language) {
        return fail(fmt::format("A {} listing already exists (ID {}). Use get-listing --id {} instead.",
                                support::text::to_upper(args.language), sibling.id, sibling.id));
      }
    }
  }
  detail::notice(fmt::format("Expanding listing {} ({}/{}) \u2192 {}/{} [{}]", args.listing_id, source->store,
                             source->language, source->store, args.language, args.mode));
  const bool optimized = args.mode == "optimized";
  // The mode is validated only after the duplicate check and the notice, so an unknown mode can
  // still print the expanding notice first.
  if (!optimized && args.mode != "quick") {
    return fail(fmt::format("Unknown mode: {}. Use 'quick' or 'optimized'.", args.mode));
  }

  const std::string_view label = store_label(source->store);
  // The brand name, when set, stands in as the app name for generation.
  const std::string& app_name = source->brand_name.empty() ? source->app_name : source->brand_name;
  const std::string context = app_name + "\n\n" + source->description;
  std::vector<std::string> keywords;
  if (optimized) {
    detail::notice(fmt::format("Scanning keywords for {}/{}...", source->store, args.language));
    scan_engine::ScanRequest request;
    request.idea = source->app_name + "\n\n" + source->description;
    request.languages = {args.language};
    request.ai_config = config;
    request.keyword_cap = 10;
    if (source->project_id != 0) request.project_id = static_cast<std::int64_t>(source->project_id);
    request.store = std::string(label);
    request.headless = true;
    CliScanSink sink;
    auto outcome = scan_engine::run_scan(request, *database, sink);
    if (!outcome) return fail(outcome.error());
    detail::notice(fmt::format("Scan {} complete, {} keywords found", outcome->scan_id, outcome->results.size()));
    for (const auto& result : outcome->results) {
      // At most 15 keywords are kept, in the scan's result order, using each result's English
      // keyword.
      if (keywords.size() == 15) break;
      keywords.push_back(result.english_keyword);
    }
    detail::notice("Generating optimized listing...");
  } else {
    if (source->project_id != 0) {
      auto found = database->get_project_keywords(source->project_id, label, args.language, 20);
      // A failed query falls back to the source's own keywords, as an empty one does.
      if (found && !found->empty()) keywords = std::move(*found);
    }
    // Used when the project query failed, returned nothing, or the source has no project.
    if (keywords.empty()) keywords = stored_keywords(source->target_keywords);
    detail::notice(fmt::format("Generating listing in {}...", args.language));
  }

  auto generated = ai::generate_full_listing(context, app_name, keywords, source->store, args.language, config, *database);
  if (!generated) return fail(generated.error());

  StoreListing listing;
  listing.project_id = source->project_id;
  listing.store = source->store;
  listing.language = args.language;
  listing.brand_name = source->brand_name;
  listing.app_url = source->app_url;
  // Sharing the source's group id makes the new listing a sibling; a source with group 0 yields
  // another ungrouped listing.
  listing.listing_group_id = source->listing_group_id;
  for (auto [field, key] : {std::pair{&StoreListing::subtitle, "subtitle"}, std::pair{&StoreListing::keywords, "keywords"},
                            std::pair{&StoreListing::promotional_text, "promotional_text"},
                            std::pair{&StoreListing::whats_new, "whats_new"},
                            std::pair{&StoreListing::short_description, "short_description"}}) {
    // Fields missing from the generated answer are stored as empty texts.
    listing.*field = text_member(*generated, key).value_or("");
  }
  // Optimized listings start without slides or assets; a missing description becomes empty, not
  // the source's.
  if (optimized) {
    listing.app_name = text_member(*generated, "app_name").value_or(source->app_name);
    listing.description = text_member(*generated, "description").value_or("");
    listing.screenshots_json = "[]";
    listing.image_assets = "{}";
  } else {
    // Quick mode falls back to the source's app name and description when the generated ones are
    // missing or empty.
    listing.app_name = non_empty_member(*generated, "app_name").value_or(source->app_name);
    listing.description = non_empty_member(*generated, "description").value_or(source->description);
    // The headline is the subtitle, else the short description, else the source's app name; for
    // example, an empty subtitle with short description "Fast notes" gives "Fast notes".
    const std::string headline = non_empty_member(*generated, "subtitle")
                                     .or_else([&] { return non_empty_member(*generated, "short_description"); })
                                     .value_or(source->app_name);
    detail::notice("Rewriting screenshot texts...");
    listing.screenshots_json =
        lib::rewrite_slide_texts(source->screenshots_json, headline, keywords, args.language, config, *database);
    listing.image_assets = source->image_assets;
    listing.feature_graphic = source->feature_graphic;
    listing.preview_video_url = source->preview_video_url;
    listing.screenshot_project_id = source->screenshot_project_id;
  }
  // Stores the keywords actually used so that a later refresh-scores has target keywords to
  // re-measure.
  listing.target_keywords = support::json::write_compact(Value(keywords));

  auto stored = database->create_listing(listing);
  if (!stored) return fail(stored.error());
  return detail::print_document(stored->write_pretty_json());
}

}  // namespace ostrel::cli
