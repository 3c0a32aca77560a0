// Read-only figures over scans, keyword results and rank history: the dashboard, top movers,
// rank history and changes, and a project's best keywords.
#include <algorithm>
#include <limits>
#include <string>

#include "db/database.hpp"
#include "db/sql.hpp"

namespace ostrel::db {

using detail::Row;
using detail::Statement;

namespace {

// Every dashboard count joins results to their scans, so the filters can name both s and kr
// columns.
constexpr std::string_view kResultsOfScans = "FROM keyword_results kr JOIN scans s ON kr.scan_id = s.id";

// The optional project and language filters of the dashboard, as fixed SQL pieces with numbered
// parameters; the values themselves are only ever bound.
struct Filters {
  std::optional<std::uint64_t> project_id;
  std::optional<std::string_view> language;  // absent when not given or empty
  std::string conditions;                    // "s.project_id = ?1 AND kr.language = ?2", or ""

  // Parameters are numbered in the order they appear. Project 3 with "de" gives "s.project_id = ?1
  // AND kr.language = ?2", while "de" alone gives "kr.language = ?1". An empty language is dropped
  // and filters nothing.
  Filters(std::optional<std::uint64_t> project, std::optional<std::string_view> lang) : project_id(project) {
    int next = 1;
    if (project_id) conditions = "s.project_id = ?" + std::to_string(next++);
    if (lang && !lang->empty()) {
      language = lang;
      if (!conditions.empty()) conditions += " AND ";
      conditions += "kr.language = ?" + std::to_string(next++);
    }
  }

  // "" or " WHERE <conditions>".
  std::string where() const { return conditions.empty() ? std::string() : " WHERE " + conditions; }
  // " WHERE" or " WHERE <conditions> AND", to be followed by one more condition.
  std::string where_and() const { return conditions.empty() ? std::string(" WHERE") : " WHERE " + conditions + " AND"; }

  // Binding must follow the constructor's numbering: project first, then language, each taking the
  // next index only when present. With no project, the language takes index 1, matching its ?1.
  Status bind(Statement& st) const {
    int index = 0;
    if (project_id)
      if (auto b = st.bind(++index, *project_id); !b) return b;
    if (language)
      if (auto b = st.bind(++index, *language); !b) return b;
    return {};
  }
};

// Every row of a statement with the filters bound, mapped in order; the first failure fails all.
template <class F>
Result<std::vector<detail::mapped_t<F>>> filtered_list(const detail::Session& s, const std::string& sql,
                                                       const Filters& filters, F&& map) {
  // Prepare, bind, then step until no row is left.
  auto st = s.prepare(sql);
  if (!st) return fail(std::move(st.error()));
  if (auto b = filters.bind(*st); !b) return fail(std::move(b.error()));
  std::vector<detail::mapped_t<F>> out;
  for (;;) {
    auto more = st->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) return out;
    Row r = st->row();
    // Column reads record errors in the Row instead of failing; they are checked after mapping, so
    // one bad column in any row fails the whole list.
    auto value = map(r);
    if (auto e = r.take_error()) return fail(std::move(*e));
    out.push_back(std::move(value));
  }
}

// All rows are read and the first is kept; an empty result fails with the no-rows text rather than
// yielding a default.
template <class F>
Result<detail::mapped_t<F>> filtered_one(const detail::Session& s, const std::string& sql, const Filters& filters,
                                         F&& map) {
  auto rows = filtered_list(s, sql, filters, std::forward<F>(map));
  if (!rows) return fail(std::move(rows.error()));
  if (rows->empty()) return fail(std::string(detail::kNoRows));
  return std::move(rows->front());
}

std::uint32_t map_u32(Row& r) { return r.u32(0); }

// position - previous, held in 32 signed bits.
std::int32_t position_delta(std::uint32_t position, std::uint32_t previous) {
  // The difference is taken in 64 bits so it cannot overflow. Position 3 after 10 gives -7. Only
  // extremes such as 4000000000 after 0 reach the clamp, giving 2147483647.
  const std::int64_t d = static_cast<std::int64_t>(position) - static_cast<std::int64_t>(previous);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(d, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Runs eight queries in turn on one session: the scan count, the result count, the average score,
// the top keywords, the language spread and three score bands. The first failure fails the whole
// dashboard. All but the scan count apply both filters.
Result<Analytics> Database::get_analytics(std::optional<std::uint64_t> project_id,
                                          std::optional<std::string_view> language) const {
  auto s = session();
  const Filters filters(project_id, language);
  const std::string from = std::string(kResultsOfScans);
  Analytics a;

  // Scans are counted per project only; the language never applies to them.
  auto scans = project_id ? s.query_one("SELECT COUNT(*) FROM scans WHERE project_id = ?1", map_u32, *project_id)
                          : s.query_one("SELECT COUNT(*) FROM scans", map_u32);
  // With a project the count is limited to its scans; without one every scan counts.
  if (!scans) return fail(std::move(scans.error()));
  a.total_scans = *scans;

  auto total = filtered_one(s, "SELECT COUNT(*) " + from + filters.where(), filters, map_u32);
  if (!total) return fail(std::move(total.error()));
  a.total_keywords = *total;

  // With no matching results AVG gives NULL, which COALESCE turns into 0.
  auto avg = filtered_one(s, "SELECT COALESCE(AVG(kr.opportunity_score), 0) " + from + filters.where(), filters,
                          [](Row& r) { return r.f64(0); });
  if (!avg) return fail(std::move(avg.error()));
  a.avg_score = *avg;

  // The ten keywords with the highest average score over all their results, each with how many
  // results it had.
  auto top = filtered_list(s,
                           "SELECT kr.translated_keyword, AVG(kr.opportunity_score) as avg_score, COUNT(*) as cnt " +
                               from + filters.where() +
                               " GROUP BY kr.translated_keyword ORDER BY avg_score DESC LIMIT 10",
                           filters, [](Row& r) { return TopKeyword{r.text(0), r.f64(1), r.u32(2)}; });
  if (!top) return fail(std::move(top.error()));
  a.top_keywords = std::move(*top);

  auto dist = filtered_list(s,
                            "SELECT kr.language, COUNT(*) as cnt " + from + filters.where() +
                                " GROUP BY kr.language ORDER BY cnt DESC",
                            filters, [](Row& r) { return LanguageCount{r.text(0), r.u32(1)}; });
  if (!dist) return fail(std::move(dist.error()));
  a.language_dist = std::move(*dist);

  // Each condition follows where_and: unfiltered, " WHERE" plus " kr.opportunity_score >= 70".
  // Bands split at 40 and 70, so any non-NULL score falls in exactly one, while a NULL score is in
  // none.
  struct Band {
    const char* condition;
    // A pointer to member lets the one loop below fill all three counters.
    std::uint32_t Analytics::*field;
  };
  constexpr Band kBands[] = {
      {" kr.opportunity_score >= 70", &Analytics::score_high},
      {" kr.opportunity_score >= 40 AND kr.opportunity_score < 70", &Analytics::score_medium},
      {" kr.opportunity_score < 40", &Analytics::score_low},
  };
  for (const Band& band : kBands) {
    auto n = filtered_one(s, "SELECT COUNT(*) " + from + filters.where_and() + band.condition, filters, map_u32);
    if (!n) return fail(std::move(n.error()));
    a.*band.field = *n;
  }
  return a;
}

// ROW_NUMBER numbers each keyword, language and store's results newest first. Result 1 is joined
// with result 2, so a keyword with a single result yields no mover. Delta is latest minus
// previous: 72 after 55 gives 17, and the largest swings either way come first.
Result<std::vector<TopMover>> Database::get_top_movers(std::uint32_t limit,
                                                       std::optional<std::uint64_t> project_id) const {
  auto s = session();
  // A store's scores are not comparable with the other store's, so each store has its own pair.
  // Scans stamped in the same second are told apart by the later result.
  const std::string sql =
      "WITH ranked AS ( SELECT kr.translated_keyword, kr.language, kr.store, kr.opportunity_score, s.timestamp, "
      "ROW_NUMBER() OVER (PARTITION BY kr.translated_keyword, kr.language, kr.store "
      "ORDER BY s.timestamp DESC, kr.id DESC) AS rn " +
      std::string(kResultsOfScans) + (project_id ? " WHERE s.project_id = ?2" : "") +
      " ), changes AS ( SELECT r1.translated_keyword AS keyword, r1.language, r1.store, "
      "r1.opportunity_score AS latest_score, r2.opportunity_score AS prev_score, "
      "CAST(r1.opportunity_score AS INTEGER) - CAST(r2.opportunity_score AS INTEGER) AS delta "
      "FROM ranked r1 JOIN ranked r2 ON r1.translated_keyword = r2.translated_keyword "
      "AND r1.language = r2.language AND r1.store = r2.store AND r1.rn = 1 AND r2.rn = 2 ) "
      "SELECT keyword, language, store, latest_score, prev_score, delta FROM changes ORDER BY ABS(delta) DESC LIMIT ?1";
  auto map = [](Row& r) {
    TopMover m;
    m.keyword = r.text(0);
    m.language = r.text(1);
    m.store = r.text(2);
    // Score columns are read as 8-bit values.
    m.latest_score = r.u8(3);
    m.prev_score = r.u8(4);
    // Both scores are 8-bit, so the difference always fits.
    m.delta = static_cast<std::int32_t>(r.i64(5));
    return m;
  };
  // The limit is ?1 and the project ?2, so the limit is bound first even though the project filter
  // comes earlier in the text.
  if (project_id) return s.query_list(sql, map, limit, *project_id);
  return s.query_list(sql, map, limit);
}

// The newest result of each translated keyword in one project, store and language, best score
// first. Keywords shorter than 2 or longer than 40 characters are left out, and so is any
// containing one of the five bracket, brace or quote characters.
Result<std::vector<LatestKeywordScore>> Database::get_latest_keyword_scores(std::uint64_t project_id,
                                                                            std::string_view store,
                                                                            std::string_view language) const {
  auto s = session();
  // In a GLOB set a closing bracket that belongs to it must stand first: []"[{}] is the set of
  // the five characters ] " [ { }.
  return s.query_list(
      "WITH ranked AS ( SELECT kr.translated_keyword, kr.english_keyword, kr.opportunity_score, "
      "kr.top_app_titles_json, kr.top_app_urls_json, kr.volume_score, kr.difficulty_score, "
      "ROW_NUMBER() OVER ( PARTITION BY kr.translated_keyword ORDER BY s.timestamp DESC, kr.id DESC ) AS rn "
      "FROM keyword_results kr JOIN scans s ON kr.scan_id = s.id "
      "WHERE s.project_id = ?1 AND kr.store = ?2 AND kr.language = ?3 "
      "AND LENGTH(kr.translated_keyword) >= 2 AND LENGTH(kr.translated_keyword) <= 40 "
      "AND kr.translated_keyword NOT GLOB '*[]\"[{}]*' ) "
      "SELECT translated_keyword, english_keyword, opportunity_score, top_app_titles_json, top_app_urls_json, "
      "volume_score, difficulty_score FROM ranked WHERE rn = 1 ORDER BY opportunity_score DESC",
      [](Row& r) {
        // Columns 0 to 3 must be readable; the URL list and the two sub-scores may be NULL.
        return LatestKeywordScore{r.text(0),     r.text(1),    r.u8(2),     r.text(3),
                                  r.opt_text(4), r.opt_f64(5), r.opt_f64(6)};
      },
      project_id, store, language);
}

// Oldest point first, so the list reads as a time line.
Result<std::vector<RankPoint>> Database::get_rank_history(std::string_view keyword, std::string_view language,
                                                          std::string_view store) const {
  auto s = session();
  return s.query_list(
      "SELECT position, scanned_at, scan_id FROM rank_history WHERE keyword = ?1 AND language = ?2 AND store = ?3 "
      "ORDER BY scanned_at ASC",
      [](Row& r) { return RankPoint{r.u32(0), r.text(1), r.u64(2)}; }, keyword, language, store);
}

// Keywords of one project and store, each once, up to limit.
Result<std::vector<std::string>> Database::get_project_keywords(std::uint64_t project_id, std::string_view store,
                                                                std::optional<std::string_view> language,
                                                                std::uint32_t limit) const {
  auto s = session();
  auto map = [](Row& r) { return r.text(0); };
  // Presence alone decides: an empty language still filters (and matches nothing).
  if (language) {
    return s.query_list(
        "SELECT DISTINCT kr.translated_keyword FROM keyword_results kr JOIN scans s ON kr.scan_id = s.id "
        "WHERE s.project_id = ?1 AND kr.store = ?2 AND kr.language = ?3 ORDER BY kr.opportunity_score DESC LIMIT ?4",
        map, project_id, store, *language, limit);
  }
  return s.query_list(
      "SELECT DISTINCT kr.translated_keyword FROM keyword_results kr JOIN scans s ON kr.scan_id = s.id "
      "WHERE s.project_id = ?1 AND kr.store = ?2 ORDER BY kr.opportunity_score DESC LIMIT ?3",
      map, project_id, store, limit);
}

// Grouping by keyword gives each keyword once, ranked by its best score in any scan.
Result<std::vector<KeywordScore>> Database::get_project_keywords_with_scores(std::uint64_t project_id,
                                                                             std::string_view store,
                                                                             std::string_view language,
                                                                             std::uint32_t limit) const {
  auto s = session();
  return s.query_list(
      "SELECT kr.translated_keyword, MAX(kr.opportunity_score) FROM keyword_results kr JOIN scans s "
      "ON kr.scan_id = s.id WHERE s.project_id = ?1 AND kr.store = ?2 AND kr.language = ?3 "
      "GROUP BY kr.translated_keyword ORDER BY MAX(kr.opportunity_score) DESC LIMIT ?4",
      [](Row& r) { return KeywordScore{r.text(0), r.u8(1)}; }, project_id, store, language, limit);
}

// For each rank recorded by the scan, the previous position is taken from the highest earlier scan
// id for the same keyword, language and store. Earlier is judged by scan id, not by time.
Result<std::vector<RankChange>> Database::get_rank_changes_for_scan(std::uint64_t scan_id) const {
  auto s = session();
  return s.query_list(
      "SELECT rh.keyword, rh.language, rh.store, rh.position, (SELECT rh2.position FROM rank_history rh2 "
      "WHERE rh2.keyword = rh.keyword AND rh2.language = rh.language AND rh2.store = rh.store "
      "AND rh2.scan_id < rh.scan_id ORDER BY rh2.scan_id DESC LIMIT 1 ) AS prev_position "
      "FROM rank_history rh WHERE rh.scan_id = ?1",
      [](Row& r) {
        RankChange c;
        c.keyword = r.text(0);
        c.language = r.text(1);
        c.store = r.text(2);
        c.position = r.u32(3);
        // No earlier position means the keyword is new, with a delta of 0. Position 4 after 9
        // gives -5.
        const std::optional<std::uint32_t> previous = r.opt_u32(4);
        c.is_new = !previous;
        c.delta = previous ? position_delta(c.position, *previous) : 0;
        return c;
      },
      scan_id);
}

}  // namespace ostrel::db
