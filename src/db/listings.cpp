// Store listings and screenshot projects.
#include <fmt/format.h>

#include "db/database.hpp"
#include "db/sql.hpp"

namespace ostrel::db {

using detail::Row;

namespace {

// brand_name is read last although it is the fifth field of the record.
#define OSTREL_LISTING_SELECT                                                                                       \
  "SELECT id, project_id, store, language, app_name, description, subtitle, keywords, promotional_text, whats_new, " \
  "short_description, screenshots_json, image_assets, feature_graphic, preview_video_url, app_url, "                \
  "screenshot_project_id, target_keywords, listing_group_id, created_at, updated_at, brand_name FROM store_listings"

// Copies the columns in the order OSTREL_LISTING_SELECT lists them, so each index here must match
// that list: brand_name is column 21, at the end, and adding a column to the macro means changing
// these indices too.
StoreListing map_listing(Row& r) {
  StoreListing l;
  l.id = r.u64(0);
  l.project_id = r.u64(1);
  l.store = r.text(2);
  l.language = r.text(3);
  l.app_name = r.text(4);
  l.description = r.text(5);
  l.subtitle = r.text(6);
  l.keywords = r.text(7);
  l.promotional_text = r.text(8);
  l.whats_new = r.text(9);
  l.short_description = r.text(10);
  l.screenshots_json = r.text(11);
  l.image_assets = r.text(12);
  l.feature_graphic = r.text(13);
  l.preview_video_url = r.text(14);
  l.app_url = r.text(15);
  l.screenshot_project_id = r.u64(16);
  l.target_keywords = r.text(17);
  l.listing_group_id = r.u64(18);
  l.created_at = r.text(19);
  l.updated_at = r.text(20);
  l.brand_name = r.text(21);
  return l;
}

// The seven columns go straight into the aggregate by position. Both screenshot queries below
// therefore select id, name, slides_json, image_assets, thumbnail, created_at and updated_at in
// that order, even where some are constants.
ScreenshotProject map_screenshot_project(Row& r) {
  return ScreenshotProject{r.u64(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5), r.text(6)};
}

}  // namespace

Result<std::vector<StoreListing>> Database::list_listings() const {
  // Every method opens its own session. get_listing and create_listing depend on one session
  // holding the lock across all of their statements.
  auto s = session();
  return s.query_list(OSTREL_LISTING_SELECT " ORDER BY updated_at DESC", map_listing);
}

Result<StoreListing> Database::get_listing_by_id(std::uint64_t id) const {
  auto s = session();
  return s.query_one(OSTREL_LISTING_SELECT " WHERE id = ?1", map_listing, id);
}

// Returns every row whose group is listing_group_id, the asking listing included. A listing in its
// own group and the only member gives a list of one.
Result<std::vector<StoreListing>> Database::get_listing_siblings(std::uint64_t listing_group_id) const {
  auto s = session();
  return s.query_list(OSTREL_LISTING_SELECT " WHERE listing_group_id = ?1 ORDER BY language", map_listing,
                      listing_group_id);
}

Result<std::vector<StoreListing>> Database::get_project_listings(std::uint64_t project_id) const {
  auto s = session();
  return s.query_list(OSTREL_LISTING_SELECT " WHERE project_id = ?1 ORDER BY store, language", map_listing,
                      project_id);
}

// Gets or creates the listing for one project, store and language. A second call with the same
// three values returns the row made by the first.
Result<StoreListing> Database::get_listing(std::uint64_t project_id, std::string_view store,
                                           std::string_view language) const {
  auto s = session();
  // Look-up and insert under one hold of the lock, so two callers create only one row. A read
  // that fails is reported: taking it for "no row" would add a duplicate listing on every call.
  auto found = s.query_optional(OSTREL_LISTING_SELECT " WHERE project_id = ?1 AND store = ?2 AND language = ?3",
                                map_listing, project_id, store, language);
  if (!found) return fail(std::move(found.error()));
  if (*found) return std::move(**found);

  // The new row is stored as its own group at once, so it never counts among the siblings of
  // the listings whose group is 0.
  auto id = s.transaction([&]() -> Result<std::int64_t> {
    // The insert gives only the key columns. Every other column takes the table's own default.
    auto new_id = s.insert("INSERT INTO store_listings (project_id, store, language) VALUES (?1, ?2, ?3)", project_id,
                           store, language);
    if (!new_id) return new_id;
    // ?1 is bound once and used twice, so for a new id of 42 the row ends with listing_group_id
    // 42.
    if (auto st = s.run("UPDATE store_listings SET listing_group_id = ?1 WHERE id = ?1", *new_id); !st)
      return fail(std::move(st.error()));
    return new_id;
  });
  if (!id) return fail(std::move(id.error()));

  // The result is built in memory rather than read back. Fields not set here, created_at and
  // updated_at among them, keep StoreListing's defaults instead of the stored values.
  StoreListing l;
  l.id = static_cast<std::uint64_t>(*id);
  l.listing_group_id = l.id;
  l.project_id = project_id;
  l.store = std::string(store);
  l.language = std::string(language);
  l.screenshot_project_id = 0;
  // The JSON-holding fields get empty array or object text.
  l.screenshots_json = "[]";
  l.image_assets = "{}";
  l.target_keywords = "[]";
  return l;
}

// Inserts every field of listing. A nonzero listing_group_id joins that group; 0 makes the row its
// own group.
Result<StoreListing> Database::create_listing(const StoreListing& listing) const {
  auto s = session();
  // Insert and group update together: a failure leaves no row behind with group 0.
  auto id = s.transaction([&]() -> Result<std::int64_t> {
    auto new_id = s.insert(
        "INSERT INTO store_listings (project_id, store, language, app_name, description, subtitle, keywords, "
        "promotional_text, whats_new, short_description, screenshots_json, image_assets, feature_graphic, "
        "preview_video_url, app_url, screenshot_project_id, target_keywords, listing_group_id, brand_name) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)",
        listing.project_id, listing.store, listing.language, listing.app_name, listing.description, listing.subtitle,
        listing.keywords, listing.promotional_text, listing.whats_new, listing.short_description,
        listing.screenshots_json, listing.image_assets, listing.feature_graphic, listing.preview_video_url,
        listing.app_url, listing.screenshot_project_id, listing.target_keywords, listing.listing_group_id,
        listing.brand_name);
    if (!new_id) return new_id;
    // Only a group of 0 is replaced. Any other value is kept as given, even if no other row has
    // it.
    if (listing.listing_group_id == 0) {
      if (auto st = s.run("UPDATE store_listings SET listing_group_id = ?1 WHERE id = ?1", *new_id); !st)
        return fail(std::move(st.error()));
    }
    return new_id;
  });
  if (!id) return fail(std::move(id.error()));
  // Read back under the same hold, so the row cannot vanish in between.
  return s.query_one(OSTREL_LISTING_SELECT " WHERE id = ?1", map_listing, *id);
}

// project_id, store and language are not in the SET list, so they cannot be changed here.
// updated_at comes from the database clock, not from listing.
Status Database::update_listing(const StoreListing& listing) const {
  auto s = session();
  auto n = s.changed(
      "UPDATE store_listings SET app_name = ?1, description = ?2, subtitle = ?3, keywords = ?4, "
      "promotional_text = ?5, whats_new = ?6, short_description = ?7, screenshots_json = ?8, image_assets = ?9, "
      "feature_graphic = ?10, preview_video_url = ?11, app_url = ?12, screenshot_project_id = ?13, "
      "target_keywords = ?14, listing_group_id = ?15, brand_name = ?16, updated_at = datetime('now') WHERE id = ?17",
      listing.app_name, listing.description, listing.subtitle, listing.keywords, listing.promotional_text,
      listing.whats_new, listing.short_description, listing.screenshots_json, listing.image_assets,
      listing.feature_graphic, listing.preview_video_url, listing.app_url, listing.screenshot_project_id,
      listing.target_keywords, listing.listing_group_id, listing.brand_name, listing.id);
  if (!n) return fail(std::move(n.error()));
  // Saving into a listing that is gone must not look like success.
  if (*n == 0) return fail(fmt::format("No store listing with id {}", listing.id));
  return {};
}

// Returns how many rows changed. A group with an en and a de listing gives 2. A group with no rows
// gives 0, which is not treated as an error.
Result<std::uint64_t> Database::update_group_app_url(std::uint64_t listing_group_id, std::string_view app_url) const {
  auto s = session();
  return s.changed("UPDATE store_listings SET app_url = ?1, updated_at = datetime('now') WHERE listing_group_id = ?2",
                   app_url, listing_group_id);
}

// A missing id gives false, not an error. This differs from update_listing, which fails in that
// case.
Result<bool> Database::delete_listing(std::uint64_t id) const {
  auto s = session();
  auto n = s.changed("DELETE FROM store_listings WHERE id = ?1", id);
  if (!n) return fail(std::move(n.error()));
  return *n > 0;
}

// Reads a lighter record with ten columns, passed to ListingSummary by position, newest update
// first.
Result<std::vector<ListingSummary>> Database::get_all_listings() const {
  auto s = session();
  return s.query_list(
      "SELECT id, project_id, store, language, app_name, description, app_url, screenshot_project_id, created_at, "
      "updated_at FROM store_listings ORDER BY updated_at DESC",
      [](Row& r) {
        return ListingSummary{r.u64(0),  r.u64(1),  r.text(2), r.text(3), r.text(4),
                              r.text(5), r.text(6), r.u64(7),  r.text(8), r.text(9)};
      });
}

// Reads the full record, slides and inline images included, unlike get_screenshot_projects below.
Result<ScreenshotProject> Database::get_screenshot_project(std::uint64_t id) const {
  auto s = session();
  return s.query_one(
      "SELECT id, name, slides_json, image_assets, thumbnail, created_at, updated_at FROM screenshot_projects "
      "WHERE id = ?1",
      map_screenshot_project, id);
}

Result<std::vector<ScreenshotProject>> Database::get_screenshot_projects() const {
  auto s = session();
  // The constants keep slide data and inline images out of the list.
  return s.query_list(
      "SELECT id, name, '[]' as slides_json, '{}' as image_assets, thumbnail, created_at, updated_at "
      "FROM screenshot_projects ORDER BY updated_at DESC",
      map_screenshot_project);
}

// An id of 0 means a new project, and the key the database assigns is returned. Any other id
// updates that row and returns the same id.
Result<std::uint64_t> Database::save_screenshot_project(const ScreenshotProject& project) const {
  auto s = session();
  if (project.id == 0) {
    auto id = s.insert("INSERT INTO screenshot_projects (name, slides_json, image_assets, thumbnail) VALUES (?1, ?2, ?3, ?4)",
                       project.name, project.slides_json, project.image_assets, project.thumbnail);
    if (!id) return fail(std::move(id.error()));
    return static_cast<std::uint64_t>(*id);
  }
  auto n = s.changed(
      "UPDATE screenshot_projects SET name = ?1, slides_json = ?2, image_assets = ?3, thumbnail = ?4, "
      "updated_at = datetime('now') WHERE id = ?5",
      project.name, project.slides_json, project.image_assets, project.thumbnail, project.id);
  if (!n) return fail(std::move(n.error()));
  // An id that matches no row fails, so saving a deleted project does not quietly drop the data.
  if (*n == 0) return fail(fmt::format("No screenshot project with id {}", project.id));
  return project.id;
}

// Only the statement's status comes back. No row count is read, unlike delete_listing.
Status Database::delete_screenshot_project(std::uint64_t id) const {
  auto s = session();
  return s.run("DELETE FROM screenshot_projects WHERE id = ?1", id);
}

}  // namespace ostrel::db
