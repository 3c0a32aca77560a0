// Competitor apps of scans, their reviews, the pain points drawn from them and the competitor
// keyword map.
#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>
#include <utility>

#include "db/database.hpp"
#include "db/sql.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace ostrel::db {

using detail::Row;

namespace {

// Text, or "" when the column holds anything that cannot be read as text (NULL included).
std::string text_or_empty(sqlite3_stmt* stmt, int col) {
  // A separate Row over the same statement keeps a failed read here, so it never reaches the
  // caller's Row and its take_error.
  Row lenient(stmt);
  std::string v = lenient.text(col);
  if (lenient.take_error()) return {};
  return v;
}

// Compact JSON array of strings, e.g. ["a","b"]; [] when empty.
std::string string_array_json(const std::vector<std::string>& items) {
  // Items keep their order and duplicates are kept; get_review_insights reads the text back with
  // string_array_or_empty.
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += support::json::quote(items[i]);
  }
  out += ']';
  return out;
}

// The whole text must be a JSON array of strings; anything else gives the empty list.
std::vector<std::string> string_array_or_empty(std::string_view text) {
  // A parse failure and a non-string element both give an empty list, with no error reported.
  auto v = support::json::parse(text);
  if (!v) return {};
  auto list = support::json::as_string_list(*v);
  if (!list) return {};
  return std::move(*list);
}

// Every piece between the separators, empty ones included.
std::vector<std::string> split_names(std::string_view joined) {
  // "A||B||" gives [A, B, ""] and "" gives [""]. In "A|||B" the first pair ends "A", so the rest
  // is "|B".
  constexpr std::string_view kSep = "||";
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = joined.find(kSep, start);
    if (at == std::string_view::npos) {
      out.emplace_back(joined.substr(start));
      return out;
    }
    out.emplace_back(joined.substr(start, at - start));
    start = at + kSep.size();
  }
}

// For 30 days this gives "-30 days", a modifier for SQLite's datetime.
std::string days_back(std::uint32_t days) { return fmt::format("-{} days", days); }

// Columns 0..10 of the competitor selects; `lenient_description` reads an unreadable
// description as "".
CompetitorApp map_app(Row& r, sqlite3_stmt* stmt, bool lenient_description) {
  // Column 10, the language, is always read leniently; columns 0 to 9 record their errors in r
  // unless the description is made lenient.
  CompetitorApp a;
  a.app_id = r.text(0);
  a.name = r.text(1);
  a.store = r.text(2);
  a.description = lenient_description ? text_or_empty(stmt, 3) : r.text(3);
  a.developer = r.opt_text(4);
  a.avg_rating = r.opt_f64(5);
  a.rating_count = r.opt_u64(6);
  a.download_count = r.opt_text(7);
  a.category = r.opt_text(8);
  a.store_url = r.opt_text(9);
  a.language = text_or_empty(stmt, 10);
  return a;
}

// Which of two rows of one app a project keeps: the longer description, then the longer URL.
std::uint64_t detail_score(const CompetitorApp& a) {
  // Description length outweighs the URL: 120 description bytes and a 40-byte URL give 120040. One
  // more description byte beats any URL shorter than 1000 bytes.
  return 1000 * static_cast<std::uint64_t>(a.description.size()) + (a.store_url ? a.store_url->size() : 0);
}

}  // namespace

// ---- Writers -------------------------------------------------------------------------------

Status Database::save_competitor_app(std::uint64_t scan_id, std::string_view app_id, std::string_view name,
                                     std::string_view store, std::string_view description,
                                     const std::optional<std::string>& developer, std::optional<double> avg_rating,
                                     std::optional<std::uint64_t> rating_count,
                                     const std::optional<std::string>& download_count,
                                     const std::optional<std::string>& category,
                                     const std::optional<std::string>& store_url, std::string_view language,
                                     std::uint64_t project_id) const {
  // OR IGNORE drops a row that would break a constraint of the table without an error; any row
  // already stored stays as it was.
  auto s = session();
  return s.run(
      "INSERT OR IGNORE INTO competitor_apps (scan_id, app_id, name, store, description, developer, avg_rating, "
      "rating_count, download_count, category, store_url, language, project_id) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
      scan_id, app_id, name, store, description, developer, avg_rating, rating_count, download_count, category,
      store_url, language, project_id);
}

Status Database::save_competitor_review(std::uint64_t scan_id, std::string_view app_id, std::string_view store,
                                        std::uint8_t rating, std::string_view review_text,
                                        const std::optional<std::string>& author) const {
  auto s = session();
  // A plain insert: the same review saved twice is stored twice, as far as this statement goes.
  return s.run(
      "INSERT INTO competitor_reviews (scan_id, app_id, store, rating, review_text, author) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      scan_id, app_id, store, rating, review_text, author);
}

Status Database::save_review_insight(std::uint64_t scan_id, std::string_view label, std::string_view description,
                                     std::string_view severity, const std::vector<std::string>& keywords,
                                     const std::vector<std::string>& source_apps) const {
  // Both lists are stored as compact JSON text.
  const std::string keywords_json = string_array_json(keywords);
  const std::string sources_json = string_array_json(source_apps);
  auto s = session();
  return s.run(
      "INSERT INTO review_insights (scan_id, label, description, severity, keywords_json, source_apps_json) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      scan_id, label, description, severity, keywords_json, sources_json);
}

Status Database::save_competitor_keyword(std::uint64_t scan_id, std::string_view keyword,
                                         std::string_view competitor_name, std::string_view store,
                                         std::string_view language) const {
  auto s = session();
  return s.run(
      "INSERT OR IGNORE INTO competitor_keywords (scan_id, keyword, competitor_name, store, language) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      scan_id, keyword, competitor_name, store, language);
}

Status Database::update_competitor_description(std::uint64_t scan_id, std::string_view app_id,
                                               std::string_view store, std::string_view description,
                                               std::string_view language) const {
  auto s = session();
  // Every row of the app in that scan and store is updated; no matching row still counts as
  // success.
  return s.run(
      "UPDATE competitor_apps SET description = ?1, language = ?2, updated_at = datetime('now') "
      "WHERE scan_id = ?3 AND app_id = ?4 AND store = ?5",
      description, language, scan_id, app_id, store);
}

Status Database::update_competitor_detail(std::uint64_t scan_id, std::string_view app_id, std::string_view store,
                                          std::string_view description, std::string_view language,
                                          const std::optional<std::string>& developer,
                                          std::optional<double> avg_rating, std::optional<std::uint64_t> rating_count,
                                          const std::optional<std::string>& download_count,
                                          const std::optional<std::string>& category) const {
  auto s = session();
  // COALESCE keeps a stored detail when its bound value is NULL, so missing details do not wipe
  // earlier ones. Description and language are always overwritten.
  return s.run(
      "UPDATE competitor_apps SET description = ?1, language = ?2, updated_at = datetime('now'), "
      "developer = COALESCE(?3, developer), avg_rating = COALESCE(?4, avg_rating), "
      "rating_count = COALESCE(?5, rating_count), download_count = COALESCE(?6, download_count), "
      "category = COALESCE(?7, category) WHERE scan_id = ?8 AND app_id = ?9 AND store = ?10",
      description, language, developer, avg_rating, rating_count, download_count, category, scan_id, app_id, store);
}

Status Database::update_competitor_app_id(std::uint64_t scan_id, std::string_view old_app_id, std::string_view store,
                                          std::string_view new_app_id, std::string_view store_url) const {
  auto s = session();
  // The app is found by its old id in that scan and store; the URL is replaced along with the id.
  return s.run(
      "UPDATE competitor_apps SET app_id = ?1, store_url = ?2, updated_at = datetime('now') "
      "WHERE scan_id = ?3 AND app_id = ?4 AND store = ?5",
      new_app_id, store_url, scan_id, old_app_id, store);
}

// ---- Readers -------------------------------------------------------------------------------

Result<std::vector<CompetitorApp>> Database::get_competitor_apps(std::uint64_t scan_id) const {
  auto s = session();
  // Rows come in name order, read strictly: any unreadable column fails the whole list.
  auto st = s.prepare(
      "SELECT app_id, name, store, description, developer, avg_rating, rating_count, download_count, category, "
      "store_url, language FROM competitor_apps WHERE scan_id = ?1 ORDER BY name");
  if (!st) return fail(std::move(st.error()));
  if (auto b = st->bind_all(scan_id); !b) return fail(std::move(b.error()));
  std::vector<CompetitorApp> out;
  for (;;) {
    auto more = st->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) return out;
    Row r = st->row();
    // Strict description: a description that cannot be read as text fails the call.
    CompetitorApp app = map_app(r, st->handle(), /*lenient_description=*/false);
    if (auto e = r.take_error()) return fail(std::move(*e));
    out.push_back(std::move(app));
  }
}

// Lists a project's competitors across all its scans, one per lower-cased name and store. Of
// several rows the one with the higher detail_score is kept, at the place where the name first
// appeared. Unreadable rows are skipped instead of failing the list.
Result<std::vector<ProjectCompetitorApp>> Database::get_project_competitors(std::uint64_t project_id) const {
  auto s = session();
  auto st = s.prepare(
      "SELECT app_id, name, store, description, developer, avg_rating, rating_count, download_count, category, "
      "store_url, language, scan_id FROM competitor_apps WHERE project_id = ?1 ORDER BY name COLLATE NOCASE");
  if (!st) return fail(std::move(st.error()));
  if (auto b = st->bind_all(project_id); !b) return fail(std::move(b.error()));

  std::vector<ProjectCompetitorApp> out;
  // (name lower-cased with full Unicode case mapping, store) -> position in out.
  std::map<std::pair<std::string, std::string>, std::size_t> seen;
  for (;;) {
    auto more = st->step();
    // A failure part-way ends the list with what was read.
    if (!more || !*more) return out;
    Row r = st->row();
    ProjectCompetitorApp row{map_app(r, st->handle(), /*lenient_description=*/true), r.u64(11)};
    // A row with an unreadable column is skipped, and the rest are still read.
    if (r.take_error()) continue;
    // "Foo" and "FOO" in one store merge; the same name in another store stays apart.
    auto key = std::make_pair(support::text::to_lower(row.app.name), row.app.store);
    auto [it, inserted] = seen.try_emplace(std::move(key), out.size());
    if (inserted) {
      out.push_back(std::move(row));
    } else if (detail_score(row.app) > detail_score(out[it->second].app)) {
      out[it->second] = std::move(row);
    }
  }
}

// Competitors of the project with no description whose name differs from their app id. The NOT
// EXISTS checks every project, so a description stored for the same name and store anywhere rules
// the app out. GROUP BY leaves one row per case-folded name and store, most ratings first, unknown
// counts last.
Result<std::vector<UndescribedCompetitor>> Database::get_competitors_without_description(
    std::uint64_t project_id) const {
  auto s = session();
  auto st = s.prepare(
      "SELECT ca.scan_id, ca.app_id, ca.name, ca.store, ca.language FROM competitor_apps ca "
      "WHERE ca.project_id = ?1 AND ca.app_id != ca.name AND (ca.description IS NULL OR length(ca.description) = 0) "
      "AND NOT EXISTS ( SELECT 1 FROM competitor_apps ca2 WHERE ca2.name = ca.name COLLATE NOCASE "
      "AND ca2.store = ca.store AND length(ca2.description) > 0 ) "
      "GROUP BY ca.name COLLATE NOCASE, ca.store ORDER BY ca.rating_count DESC NULLS LAST, ca.name");
  if (!st) return fail(std::move(st.error()));
  if (auto b = st->bind_all(project_id); !b) return fail(std::move(b.error()));
  std::vector<UndescribedCompetitor> out;
  for (;;) {
    auto more = st->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) return out;
    Row r = st->row();
    // Only the language is read leniently; the other columns fail the list on a bad read.
    UndescribedCompetitor c{r.u64(0), r.text(1), r.text(2), r.text(3), text_or_empty(st->handle(), 4)};
    if (auto e = r.take_error()) return fail(std::move(*e));
    out.push_back(std::move(c));
  }
}

// True only when the app has a non-empty description updated within the last days days. A failed
// query also gives false.
bool Database::has_fresh_competitor_description(std::string_view app_id, std::string_view store,
                                                std::uint32_t days) const {
  auto s = session();
  auto count = s.query_one(
      "SELECT COUNT(*) FROM competitor_apps WHERE app_id = ?1 AND store = ?2 AND length(description) > 0 "
      "AND updated_at > datetime('now', ?3)",
      [](Row& r) { return r.u32(0); }, app_id, store, days_back(days));
  return count && *count != 0;
}

// Reviews rated 3 or lower, the lowest first.
Result<std::vector<CompetitorReview>> Database::get_low_rated_reviews(std::uint64_t scan_id) const {
  auto s = session();
  return s.query_list(
      "SELECT app_id, store, rating, review_text, author FROM competitor_reviews WHERE scan_id = ?1 AND rating <= 3 "
      "ORDER BY rating ASC",
      [](Row& r) { return CompetitorReview{r.text(0), r.text(1), r.u8(2), r.text(3), r.opt_text(4)}; }, scan_id);
}

Result<std::vector<ReviewInsight>> Database::get_review_insights(std::uint64_t scan_id) const {
  auto s = session();
  return s.query_list(
      "SELECT label, description, severity, keywords_json, source_apps_json FROM review_insights WHERE scan_id = ?1",
      [](Row& r) {
        ReviewInsight i;
        i.label = r.text(0);
        i.description = r.text(1);
        i.severity = r.text(2);
        i.keywords = string_array_or_empty(r.text(3));
        // A NULL source list reads as an empty list.
        i.source_apps = string_array_or_empty(r.opt_text(4).value_or("[]"));
        return i;
      },
      scan_id);
}

// Despite the name, tells only whether any keyword is stored for the scan, store and language; a
// failed query gives false.
bool Database::count_competitor_keywords(std::uint64_t scan_id, std::string_view store,
                                         std::string_view language) const {
  auto s = session();
  auto count = s.query_one(
      "SELECT COUNT(*) FROM competitor_keywords WHERE scan_id = ?1 AND store = ?2 AND language = ?3",
      [](Row& r) { return r.u32(0); }, scan_id, store, language);
  return count && *count != 0;
}

// Takes the newest scan of the project, by scan timestamp, that has competitor keywords for this
// store and language. It then lists each keyword there with the competitors that use it, the most
// shared first and ties in keyword order.
Result<std::vector<CompetitorKeywordEntry>> Database::get_competitor_keywords(std::uint64_t project_id,
                                                                              std::string_view store,
                                                                              std::string_view language) const {
  auto s = session();
  auto scan = s.query_one(
      "SELECT ck.scan_id FROM competitor_keywords ck JOIN scans s ON ck.scan_id = s.id "
      "WHERE s.project_id = ?1 AND ck.store = ?2 AND ck.language = ?3 ORDER BY s.timestamp DESC LIMIT 1",
      [](Row& r) { return r.u64(0); }, project_id, store, language);
  // No map for this store and language (or no way to find one): an empty map.
  if (!scan) return std::vector<CompetitorKeywordEntry>{};
  return s.query_list(
      "SELECT keyword, GROUP_CONCAT(competitor_name, '||') as competitors FROM competitor_keywords "
      "WHERE scan_id = ?1 AND store = ?2 AND language = ?3 GROUP BY keyword ORDER BY COUNT(*) DESC, keyword",
      [](Row& r) { return CompetitorKeywordEntry{r.text(0), split_names(r.text(1))}; }, *scan, store, language);
}

}  // namespace ostrel::db
