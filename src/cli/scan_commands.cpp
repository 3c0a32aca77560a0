// The command line's keyword scans: `scan` and `rescan`, with progress on standard error and the
// outcome as one JSON document on standard output.
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/cli.hpp"
#include "cli/common.hpp"
#include "cli/scan_sink.hpp"
#include "scan_engine/scan.hpp"
#include "support/text.hpp"

namespace ostrel::cli {

// Each report becomes one line such as "[50%] Fetching" for a fraction of 0.5. A step of "error"
// or "db_error" inserts "ERROR: " after the percentage.
void CliScanSink::progress(std::string_view step, std::string_view message, float fraction) {
  // Rounds to the nearest whole percent. The fraction is not clamped, so a value above 1 prints
  // more than 100%.
  const long percent = std::lround(fraction * 100.0f);
  const bool error = step == "error" || step == "db_error";
  // The message may repeat the idea or a store's text: escaped, so none can steer the terminal.
  std::string line = fmt::format("[{}%] {}{}\n", percent, error ? "ERROR: " : "", support::text::escape_controls(message));
  // One write while stderr's lock is held, so no other output lands inside the line.
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Flushed so the line shows at once, whatever buffering standard error has been given.
  std::fflush(stderr);
}

namespace {

// Splits on every comma and trims each piece. For "en, de,,fr," with drop_empty the result is [en,
// de, fr]; without it the result is [en, de, "", fr, ""]. An empty text gives one empty piece, or
// none when dropping.
std::vector<std::string> split_trimmed(std::string_view text, bool drop_empty) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    // When no comma is left, comma is npos, so comma - start wraps to a huge count; substr clamps
    // it, and the last piece runs to the end of the text.
    std::string_view piece = support::text::trim(text.substr(start, comma - start));
    if (!drop_empty || !piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

// Takes the idea either from a stored listing or from --idea, then runs one scan with a sink that
// only prints progress. The outcome is printed as a JSON document with the idea, the languages
// used, the result count, the results and the new scan id. Every failure before printing returns
// at once as a failed Status.
Status run_scan_command(const Scan& args) {
  const ai::AIConfig config = load_ai_config();
  // A trailing comma or a blank between commas names no language.
  std::vector<std::string> languages = split_trimmed(args.langs, true);
  std::optional<std::vector<std::string>> keywords;
  // Custom keywords keep empty pieces: "a,,b" gives three entries, the middle one empty.
  if (args.keywords) keywords = split_trimmed(*args.keywords, false);

  auto database = detail::open_database();
  if (!database) return fail(database.error());

  std::string idea;
  // A listing id wins over --idea when both are given.
  if (args.listing_id) {
    const std::int64_t id = *args.listing_id;
    // An id that row_id cannot turn into a row is reported with the same no-rows text as a listing
    // that is absent.
    auto row = detail::row_id(id);
    auto listing = row ? database->get_listing_by_id(*row) : Result<StoreListing>(fail(std::string(detail::kNoRows)));
    if (!listing) return fail(fmt::format("Listing #{} not found: {}", id, listing.error()));
    std::vector<std::string> parts;
    if (!listing->app_name.empty()) parts.push_back(listing->app_name);
    if (!listing->description.empty()) parts.push_back(listing->description);
    // Name and description are joined by a blank line; a listing with neither has nothing to scan.
    if (parts.empty()) return fail(fmt::format("Listing #{} has no app_name or description to scan from.", id));
    idea = support::text::join(parts, "\n\n");
    // Only the default "en" gives way: a "de" listing with --langs left at "en" scans ["de"],
    // while any other --langs is kept as typed.
    if (args.langs == "en" && listing->language != "en") languages = {listing->language};
    detail::notice(fmt::format("Scanning from listing #{}: {} [{}]", id, listing->app_name,
                               support::text::join(languages, ",")));
  } else {
    if (args.idea.empty()) return fail("Provide --idea or --listing-id.");
    idea = args.idea;
  }

  scan_engine::ScanRequest request;
  request.idea = idea;
  request.languages = languages;
  request.ai_config = config;
  // A 64-bit limit above the 32-bit range is clamped, so 5000000000 becomes 4294967295.
  request.keyword_cap = static_cast<std::uint32_t>(std::min<std::uint64_t>(args.kw_limit, UINT32_MAX));
  request.custom_keywords = std::move(keywords);
  request.project_id = args.project_id;
  request.headless = true;
  CliScanSink sink;
  auto outcome = scan_engine::run_scan(request, *database, sink);
  if (!outcome) return fail(outcome.error());

  support::json::Value doc = support::json::Value::object();
  doc["idea"] = idea;
  doc["languages"] = languages;
  doc["result_count"] = outcome->results.size();
  doc["results"] = KeywordResult::to_json(outcome->results);
  doc["scan_id"] = outcome->scan_id;
  return detail::print_document(support::json::write_pretty(doc));
}

// Finds the scan by id in the full history, then scans its stored idea and languages again as a
// new scan.
Status run_rescan(std::int64_t scan_id) {
  std::optional<db::ScanSummary> found;
  {
    // The enclosing block ends this handle's lifetime before run_scan_command opens its own.
    auto database = detail::open_database();
    if (!database) return fail(database.error());
    auto history = database->get_scan_history(std::nullopt);
    if (!history) return fail(fmt::format("Failed to load scans: {}", history.error()));
    for (auto& s : *history) {
      // The stored id is cast to the signed type of the argument for the comparison.
      if (static_cast<std::int64_t>(s.id) == scan_id) {
        found = std::move(s);
        break;
      }
    }
  }
  if (!found) return fail(fmt::format("Scan #{} not found", scan_id));
  detail::notice(fmt::format("Re-scanning #{}: {} [{}]", scan_id, found->app_idea, found->chosen_languages));
  // Only idea, languages and a keyword cap of 10 are set; every other field keeps Scan's defaults.
  // chosen_languages goes back through the comma split of run_scan_command.
  Scan args;
  args.idea = found->app_idea;
  args.langs = found->chosen_languages;
  args.kw_limit = 10;
  return run_scan_command(args);
}

}  // namespace ostrel::cli
