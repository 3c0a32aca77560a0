// Projects and favourite keywords.
#include "db/database.hpp"
#include "db/sql.hpp"

namespace ostrel::db {

using detail::Row;

// Returns the id that s.insert gives the new projects row.
Result<std::int64_t> Database::create_project(std::string_view name, std::string_view description) const {
  auto s = session();
  return s.insert("INSERT INTO projects (name, description) VALUES (?1, ?2)", name, description);
}

Result<std::vector<Project>> Database::get_projects() const {
  auto s = session();
  // Oldest first by id; each column maps by position to a Project field, in the struct's
  // declaration order.
  return s.query_list("SELECT id, name, description, created_at, updated_at FROM projects ORDER BY id ASC",
                      [](Row& r) { return Project{r.u64(0), r.text(1), r.text(2), r.text(3), r.text(4)}; });
}

// Only name, description and updated_at change, and updated_at comes from the database clock
// rather than from the caller.
Result<bool> Database::update_project(std::uint64_t id, std::string_view name, std::string_view description) const {
  auto s = session();
  auto n = s.changed("UPDATE projects SET name = ?1, description = ?2, updated_at = datetime('now') WHERE id = ?3",
                     name, description, id);
  if (!n) return fail(std::move(n.error()));
  // true when a row with this id existed and was updated, false for an unknown id; a failed
  // statement returns its error instead.
  return *n > 0;
}

Result<bool> Database::delete_project(std::uint64_t id) const {
  auto s = session();
  // The four deletes run inside s.transaction, and each failure is returned at once, so no later
  // delete is attempted after it.
  return s.transaction([&]() -> Result<bool> {
    // Competitor rows refer to their scan without a cascade, and a row of one of the project's
    // scans may carry another project id: both kinds go first, or the scans could not be deleted.
    if (auto st = s.run(
            "DELETE FROM competitor_apps WHERE project_id = ?1 OR scan_id IN (SELECT id FROM scans WHERE project_id = ?1)",
            id);
        !st)
      return fail(std::move(st.error()));
    // Runs before the scans delete two steps on, because its subquery finds the scans by project
    // id and would find none once they are gone.
    if (auto st = s.run("DELETE FROM keyword_results WHERE scan_id IN (SELECT id FROM scans WHERE project_id = ?1)", id);
        !st)
      return fail(std::move(st.error()));
    if (auto st = s.run("DELETE FROM scans WHERE project_id = ?1", id); !st) return fail(std::move(st.error()));
    auto n = s.changed("DELETE FROM projects WHERE id = ?1", id);
    if (!n) return fail(std::move(n.error()));
    // true only when the project row itself existed; a project id with no row still has its scans
    // and their rows removed, yet gives false.
    return *n > 0;
  });
}

Result<std::int64_t> Database::add_favorite(const FavoriteEntry& fav) const {
  auto s = session();
  // INSERT OR REPLACE: a favourite that clashes with an existing row on a unique key replaces that
  // row instead of failing, and the returned id is the new row's.
  return s.insert(
      "INSERT OR REPLACE INTO favorites (keyword, language, score, score_label, store, source_scan_id, notes) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      fav.keyword, fav.language, fav.score, fav.score_label, fav.store, fav.source_scan_id, fav.notes);
}

Result<std::vector<FavoriteEntry>> Database::get_favorites() const {
  auto s = session();
  // Newest first by created_at; NULL in score, score_label, store or source_scan_id reads as
  // absent.
  return s.query_list(
      "SELECT id, keyword, language, score, score_label, store, source_scan_id, notes, created_at FROM favorites "
      "ORDER BY created_at DESC",
      [](Row& r) {
        return FavoriteEntry{r.u64(0),     r.text(1),    r.text(2),    r.opt_u32(3), r.opt_text(4),
                             r.opt_text(5), r.opt_u64(6), r.text(7), r.text(8)};
      });
}

Result<bool> Database::delete_favorite(std::uint64_t id) const {
  auto s = session();
  auto n = s.changed("DELETE FROM favorites WHERE id = ?1", id);
  if (!n) return fail(std::move(n.error()));
  // true when a favourite with this id was removed, false when there was none.
  return *n > 0;
}

}  // namespace ostrel::db
