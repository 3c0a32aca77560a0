// Subcommands that read or change the data store and print the outcome as JSON. Records are
// written in their field order; the two small answer objects are generic (keys in byte order).
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "cli/cli.hpp"
#include "cli/common.hpp"

namespace ostrel::cli {

using support::json::Value;
using support::json::Writer;

namespace {

// Writes each row through its own write_json into one pretty JSON array; limit caps how many rows
// are written, and the SIZE_MAX default writes them all.
template <class T>
std::string pretty_list(const std::vector<T>& rows, std::size_t limit = SIZE_MAX) {
  Writer w(Writer::Style::Pretty);
  w.begin_array();
  for (std::size_t i = 0; i < rows.size() && i < limit; ++i) rows[i].write_json(w);
  w.end_array();
  return w.take();
}

// The answer carries the requested id even when no row was removed, e.g. {"deleted":-3} for a
// negative id.
Status print_deleted(std::int64_t id) {
  Value doc = Value::object();
  doc["deleted"] = id;
  return detail::print_document(support::json::write_compact(doc));
}

}  // namespace

Status print_scan_results(std::int64_t scan_id) {
  auto database = detail::open_database();
  if (!database) return fail(database.error());
  std::vector<KeywordResult> results;
  // A negative scan id skips the query, so the command prints an empty array instead of failing.
  if (auto id = detail::row_id(scan_id)) {
    auto loaded = database->get_detailed_scan(*id);
    if (!loaded) return fail(fmt::format("Failed to load scan {}: {}", scan_id, loaded.error()));
    results = std::move(*loaded);
  }
  Writer w(Writer::Style::Pretty);
  w.begin_array();
  // The text r.write_json() returns is inserted as it stands through raw.
  for (const auto& r : results) w.raw(r.write_json());
  w.end_array();
  return detail::print_document(w.str());
}

Status print_scan_list(std::optional<std::int64_t> project_id, std::uint64_t limit) {
  auto database = detail::open_database();
  if (!database) return fail(database.error());
  std::vector<db::ScanSummary> scans;
  std::optional<std::uint64_t> project;
  // row_id turns a negative id into an empty optional, which the check below tells apart from no
  // project id given at all.
  if (project_id) project = detail::row_id(*project_id);
  // A negative project id names no project, so it has no scans.
  if (!project_id || project) {
    auto history = database->get_scan_history(project);
    if (!history) return fail(fmt::format("Failed to load scans: {}", history.error()));
    scans = std::move(*history);
  }
  // The limit is clamped to SIZE_MAX so a 64-bit value cannot wrap where size_t is narrower; a
  // limit of 0 prints an empty array.
  return detail::print_document(
      pretty_list(scans, static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX))));
}

Status print_projects() {
  auto database = detail::open_database();
  if (!database) return fail(database.error());
  auto projects = database->get_projects();
  if (!projects) return fail(projects.error());
  return detail::print_document(pretty_list(*projects));
}

Status create_project(std::string_view name) {
  auto database = detail::open_database();
  if (!database) return fail(database.error());
  // Created with an empty second text; the answer echoes the new id and the name as given.
  auto id = database->create_project(name, "");
  if (!id) return fail(id.error());
  Value doc = Value::object();
  doc["id"] = *id;
  doc["name"] = std::string(name);
  return detail::print_document(support::json::write_compact(doc));
}

Status delete_project(std::int64_t id) {
  auto database = detail::open_database();
  if (!database) return fail(database.error());
  // Only the deletion's success counts: an id that names no project is no error.
  if (auto row = detail::row_id(id)) {
    auto deleted = database->delete_project(*row);
    if (!deleted) return fail(deleted.error());
  }
  return print_deleted(id);
}

Status print_listings(std::optional<std::int64_t> project_id) {
  auto database = detail::open_database();
  if (!database) return fail(database.error());
  std::vector<StoreListing> listings;
  // Without a project id every listing is printed; a negative project id leaves the list empty and
  // prints an empty array.
  if (!project_id) {
    auto all = database->list_listings();
    if (!all) return fail(all.error());
    listings = std::move(*all);
  } else if (auto project = detail::row_id(*project_id)) {
    auto of_project = database->get_project_listings(*project);
    if (!of_project) return fail(of_project.error());
    listings = std::move(*of_project);
  }
  return detail::print_document(StoreListing::write_pretty_json(listings));
}

Status update_listing(const UpdateListing& args) {
  auto database = detail::open_database();
  if (!database) return fail(database.error());
  auto listing = detail::listing_by_id(*database, args.id);
  if (!listing) return fail(listing.error());

  // Pairs each optional command-line value with the listing field it replaces. Only given values
  // overwrite, so a given empty text clears a field while an absent one keeps it.
  const std::pair<const std::optional<std::string>*, std::string*> fields[] = {
      {&args.app_name, &listing->app_name},
      {&args.subtitle, &listing->subtitle},
      {&args.keywords, &listing->keywords},
      {&args.promotional_text, &listing->promotional_text},
      {&args.description, &listing->description},
      {&args.whats_new, &listing->whats_new},
      {&args.short_description, &listing->short_description},
      {&args.screenshots_json, &listing->screenshots_json},
  };
  for (const auto& [given, field] : fields) {
    if (*given) *field = **given;
  }
  // Written back even when nothing was given: the stored updated_at moves to now.
  if (auto st = database->update_listing(*listing); !st) return fail(st.error());
  // Printed as held here, so "updated_at" is still the value read above.
  return detail::print_document(listing->write_pretty_json());
}

Status delete_listing(std::int64_t id) {
  auto database = detail::open_database();
  if (!database) return fail(database.error());
  // As with projects, a negative id skips the deletion yet is still reported as deleted.
  if (auto row = detail::row_id(id)) {
    auto deleted = database->delete_listing(*row);
    if (!deleted) return fail(deleted.error());
  }
  return print_deleted(id);
}

Status print_screenshot_project(std::int64_t id) {
  auto database = detail::open_database();
  if (!database) return fail(database.error());
  auto row = detail::row_id(id);
  // Unlike the delete commands, a negative id here fails, with the same text a missing row gives.
  if (!row) return fail(std::string(detail::kNoRows));
  auto project = database->get_screenshot_project(*row);
  if (!project) return fail(project.error());
  return detail::print_document(project->write_pretty_json());
}

Status print_screenshot_projects() {
  auto database = detail::open_database();
  if (!database) return fail(database.error());
  auto projects = database->get_screenshot_projects();
  if (!projects) return fail(projects.error());
  return detail::print_document(ScreenshotProject::write_pretty_json(*projects));
}

}  // namespace ostrel::cli
