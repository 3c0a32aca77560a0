// Scans, their keyword results and rank history, and the scrape cache.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "db/database.hpp"
#include "db/sql.hpp"
#include "support/text.hpp"

namespace ostrel::db {

using detail::Row;
using detail::Statement;

namespace {

// Compact JSON array text; "[]" when it cannot be written (a text that is not UTF-8).
std::string titles_json(const std::vector<std::string>& titles) {
  // Building the json value copies every title; dump is the call that throws on text that is not
  // UTF-8, and catching the library's base exception type covers that case.
  try {
    return nlohmann::json(titles).dump();
  } catch (const nlohmann::json::exception&) {
    return "[]";
  }
}

// Same fallback as titles_json; an absent address is written as null in its place, so entries keep
// their positions.
std::string urls_json(const std::vector<std::optional<std::string>>& urls) {
  try {
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& u : urls) arr.push_back(u ? nlohmann::json(*u) : nlohmann::json(nullptr));
    return arr.dump();
  } catch (const nlohmann::json::exception&) {
    return "[]";
  }
}

std::optional<nlohmann::json> parse_array(std::string_view text) {
  try {
    // With allow_exceptions false, a syntax error returns a discarded value instead of throwing; a
    // discarded value is not an array, so it too gives nullopt.
    auto v = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!v.is_array()) return std::nullopt;
    return v;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// Any fault gives the empty list.
std::vector<std::string> read_titles(std::string_view text) {
  // One non-string element discards the whole list: ["a", 3] reads as empty, not as ["a"].
  auto arr = parse_array(text);
  if (!arr) return {};
  std::vector<std::string> out;
  out.reserve(arr->size());
  for (const auto& e : *arr) {
    if (!e.is_string()) return {};
    out.push_back(e.get<std::string>());
  }
  return out;
}

// Any fault gives absent; a null element is an absent address.
std::optional<std::vector<std::optional<std::string>>> read_urls(const std::optional<std::string>& text) {
  // A NULL column gives absent, as does malformed text; [null, "x"] reads as one absent address
  // followed by "x".
  if (!text) return std::nullopt;
  auto arr = parse_array(*text);
  if (!arr) return std::nullopt;
  std::vector<std::optional<std::string>> out;
  out.reserve(arr->size());
  for (const auto& e : *arr) {
    if (e.is_null()) {
      out.emplace_back();
    } else if (e.is_string()) {
      out.emplace_back(e.get<std::string>());
    } else {
      // Any other element type, such as a number or an object, makes the whole list absent.
      return std::nullopt;
    }
  }
  return out;
}

// Sixteen placeholders, in the order bind_result passes its values; INSERT OR REPLACE lets a
// result saved again under a clashing unique key replace the earlier row.
constexpr std::string_view kSaveResult =
    "INSERT OR REPLACE INTO keyword_results (scan_id, language, english_keyword, translated_keyword, "
    "opportunity_score, score_label, top_app_titles_json, store, avg_rating, rating_count, download_count, "
    "developer, category, volume_score, difficulty_score, top_app_urls_json) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";

Status bind_result(Statement& st, std::uint64_t scan_id, const KeywordResult& r) {
  std::optional<std::string> urls;
  // The URL column stays NULL when the result has no address list, which read_urls reads back as
  // absent; an empty list is stored as "[]".
  if (r.top_app_urls) urls = urls_json(*r.top_app_urls);
  // The argument order must match kSaveResult's placeholders exactly, from the scan id first to
  // the addresses last.
  return st.bind_all(scan_id, r.language, r.english_keyword, r.translated_keyword, r.opportunity_score,
                     r.score_label, titles_json(r.top_app_titles), r.store, r.avg_rating, r.rating_count,
                     r.download_count, r.developer, r.category, r.volume_score, r.difficulty_score, urls);
}

// Column indices follow the SELECT in get_detailed_scan; changing one without the other reads the
// wrong columns.
KeywordResult map_result(Row& r) {
  KeywordResult k;
  k.language = r.text(0);
  k.english_keyword = r.text(1);
  k.translated_keyword = r.text(2);
  k.opportunity_score = r.u8(3);
  k.score_label = r.text(4);
  // Stored JSON is decoded leniently, so a damaged column gives an empty list instead of an error
  // for the whole scan.
  k.top_app_titles = read_titles(r.text(5));
  k.store = r.text(6);
  k.avg_rating = r.opt_f64(7);
  k.rating_count = r.opt_u64(8);
  k.download_count = r.opt_text(9);
  k.developer = r.opt_text(10);
  k.category = r.opt_text(11);
  k.volume_score = r.opt_f64(12);
  k.difficulty_score = r.opt_f64(13);
  k.top_app_urls = read_urls(r.opt_text(14));
  return k;
}

ScanSummary map_summary(Row& r) {
  // Columns in the order both get_scan_history queries select them: id, timestamp, idea,
  // languages, the two counts, then status.
  return ScanSummary{r.u64(0), r.text(1), r.text(2), r.text(3), r.u32(4), r.u32(5), r.text(6)};
}

std::uint64_t map_count(Row& r) { return r.u64(0); }

}  // namespace

// ---- Scans ---------------------------------------------------------------------------------

namespace detail {

// Collects the ids of rows still marked scanning, then tries each scan's lock byte. A byte that
// can be taken is held by no running process, so that row is set to error; a held byte means
// another opening still runs the scan. The ids are gathered inside their own block, so the SELECT
// statement is finished before any UPDATE runs.
Status fail_abandoned_scans(sqlite3* db, const LockFile& locks) {
  std::vector<std::uint64_t> running;
  {
    auto st = Statement::prepare(db, "SELECT id FROM scans WHERE status = 'scanning'");
    if (!st) return fail(std::move(st.error()));
    for (;;) {
      auto more = st->step();
      if (!more) return fail(std::move(more.error()));
      if (!*more) break;
      Row r = st->row();
      const std::uint64_t id = r.u64(0);
      // take_error reports a column that could not be read; the whole sweep stops on it rather
      // than skipping that row.
      if (auto e = r.take_error()) return fail(std::move(*e));
      running.push_back(id);
    }
  }
  for (const std::uint64_t id : running) {
    auto free = locks.try_lock(id);
    if (!free) return fail(std::move(free.error()));
    if (!*free) continue;  // its process still runs it
    // Held while the row is marked, and only a row still "scanning": its owner may have written
    // the final status just before giving the lock up.
    auto mark = Statement::prepare(db, "UPDATE scans SET status = 'error' WHERE id = ?1 AND status = 'scanning'");
    // A prepare error is carried in marked, so the unlock below is reached on every path once the
    // byte has been taken.
    Status marked = mark ? mark->bind_all(id) : Status(fail(std::move(mark.error())));
    if (marked) marked = mark->run();
    // Released before any error is returned, so a failed mark does not keep the byte held by this
    // opening.
    locks.unlock(id);
    if (!marked) return marked;
  }
  return {};
}

}  // namespace detail

Result<std::int64_t> Database::create_scan(std::string_view app_idea, const std::vector<std::string>& languages,
                                           std::optional<std::uint64_t> project_id) const {
  auto s = session();
  // Stored as one text, e.g. {"de", "fr"} becomes "de,fr".
  const std::string langs = support::text::join(languages, ",");
  const detail::LockFile& locks = *conn_->locks;
  std::optional<std::int64_t> held;
  auto id = s.transaction([&]() -> Result<std::int64_t> {
    // Without a project the scan is filed under project id 1; ensure_default_project runs first,
    // inside the same transaction.
    if (!project_id) {
      if (auto st = detail::ensure_default_project(s); !st) return fail(std::move(st.error()));
    }
    auto made = s.insert(
        "INSERT INTO scans (app_idea, chosen_languages, error_count, project_id, status) "
        "VALUES (?1, ?2, 0, ?3, 'scanning')",
        app_idea, langs, project_id.value_or(1));
    if (!made) return made;
    // Taken before the row is committed, so no other process ever sees it "scanning" without
    // its owner.
    auto taken = locks.try_lock(static_cast<std::uint64_t>(*made));
    if (!taken) return fail(std::move(taken.error()));
    // A byte already held elsewhere fails the transaction, and the error names the new id.
    if (!*taken) return fail(fmt::format("Scan {} is already held by another process", *made));
    // Recorded so that the byte can be given back if the transaction fails after this point.
    held = *made;
    return made;
  });
  // A failed transaction leaves no committed row, so a byte taken for it is released rather than
  // kept.
  if (!id && held) locks.unlock(static_cast<std::uint64_t>(*held));
  return id;
}

Status Database::update_scan_seed_keywords(std::uint64_t scan_id, const std::vector<std::string>& keywords) const {
  auto s = session();
  return s.run("UPDATE scans SET seed_keywords = ?1 WHERE id = ?2", support::text::join(keywords, ","), scan_id);
}

Status Database::update_scan_status(std::uint64_t scan_id, std::string_view status) const {
  auto s = session();
  auto written = s.run("UPDATE scans SET status = ?1 WHERE id = ?2", status, scan_id);
  // The scan has ended, whether or not its status got written: a row left "scanning" is then
  // marked failed at the next open.
  if (status != "scanning") conn_->locks->unlock(scan_id);
  return written;
}

Status Database::update_scan_error_count(std::uint64_t scan_id, std::uint32_t error_count) const {
  auto s = session();
  return s.run("UPDATE scans SET error_count = ?1 WHERE id = ?2", error_count, scan_id);
}

Result<bool> Database::delete_scan(std::uint64_t scan_id) const {
  auto s = session();
  auto deleted = s.transaction([&]() -> Result<bool> {
    // Competitor rows do not cascade; the scan's other rows do.
    if (auto st = s.run("DELETE FROM competitor_apps WHERE scan_id = ?1", scan_id); !st)
      return fail(std::move(st.error()));
    auto n = s.changed("DELETE FROM scans WHERE id = ?1", scan_id);
    if (!n) return fail(std::move(n.error()));
    // false when no scan had that id.
    return *n > 0;
  });
  // The scan's byte is given up whatever the delete's outcome, including an id never held here,
  // which unlock leaves as it is.
  conn_->locks->unlock(scan_id);
  return deleted;
}

Result<ScanMeta> Database::get_scan_meta(std::uint64_t scan_id) const {
  auto s = session();
  // COALESCE turns a NULL seed list into "", the value ScanMeta uses until the seeds are known.
  return s.query_one("SELECT app_idea, chosen_languages, COALESCE(seed_keywords, '') FROM scans WHERE id = ?1",
                     [](Row& r) { return ScanMeta{r.text(0), r.text(1), r.text(2)}; }, scan_id);
}

Result<std::vector<ScanSummary>> Database::get_scan_history(std::optional<std::uint64_t> project_id) const {
  auto s = session();
  // The two SQL texts differ only by the WHERE clause, so the unfiltered form binds no parameter.
  if (!project_id) {
    // result_count counts distinct keyword and language pairs, joined with '::': three results for
    // ("app", "de") in different stores plus one for ("app", "fr") give 2. The LEFT JOIN keeps
    // scans with no results, counted as 0, and a NULL status reads as done.
    return s.query_list(
        "SELECT s.id, s.timestamp, s.app_idea, s.chosen_languages, "
        "COUNT(DISTINCT kr.translated_keyword || '::' || kr.language) AS result_count, s.error_count, "
        "COALESCE(s.status, 'done') AS status FROM scans s LEFT JOIN keyword_results kr ON kr.scan_id = s.id "
        "GROUP BY s.id ORDER BY s.id DESC",
        map_summary);
  }
  // Same columns, limited to one project, newest first by id.
  return s.query_list(
      "SELECT s.id, s.timestamp, s.app_idea, s.chosen_languages, "
      "COUNT(DISTINCT kr.translated_keyword || '::' || kr.language) AS result_count, s.error_count, "
      "COALESCE(s.status, 'done') AS status FROM scans s LEFT JOIN keyword_results kr ON kr.scan_id = s.id "
      "WHERE s.project_id = ?1 GROUP BY s.id ORDER BY s.id DESC",
      map_summary, *project_id);
}

Result<std::vector<ScanBrief>> Database::get_all_scans_brief() const {
  auto s = session();
  return s.query_list("SELECT id, timestamp, app_idea FROM scans ORDER BY id DESC",
                      [](Row& r) { return ScanBrief{r.u64(0), r.text(1), r.text(2)}; });
}

// ---- Keyword results and rank history ------------------------------------------------------

Status Database::save_keyword_result(std::uint64_t scan_id, const KeywordResult& result) const {
  // Prepares a new statement for each call; save_keyword_results reuses a single one for a batch.
  auto s = session();
  auto st = s.prepare(kSaveResult);
  if (!st) return fail(std::move(st.error()));
  if (auto b = bind_result(*st, scan_id, result); !b) return b;
  return st->run();
}

Status Database::save_keyword_results(std::uint64_t scan_id, std::span<const KeywordResult> results) const {
  auto s = session();
  // One statement for every result, inside one transaction; the first bind or run that fails is
  // returned at once with its error.
  return s.transaction([&]() -> Status {
    auto st = s.prepare(kSaveResult);
    if (!st) return fail(std::move(st.error()));
    for (const KeywordResult& r : results) {
      if (auto b = bind_result(*st, scan_id, r); !b) return b;
      if (auto run = st->run(); !run) return run;
      // reset lets the prepared statement run again with the next result's bindings.
      st->reset();
    }
    return {};
  });
}

Result<std::vector<KeywordResult>> Database::get_detailed_scan(std::uint64_t scan_id) const {
  auto s = session();
  return s.query_list(
      "SELECT language, english_keyword, translated_keyword, opportunity_score, score_label, "
      "top_app_titles_json, store, avg_rating, rating_count, download_count, developer, category, "
      "volume_score, difficulty_score, top_app_urls_json FROM keyword_results WHERE scan_id = ?1 "
      // Ties by the result's unique key, so a report lists them the same way every time.
      "ORDER BY opportunity_score DESC, translated_keyword, language, store",
      map_result, scan_id);
}

Result<std::vector<KeywordTrendPoint>> Database::get_keyword_trend(std::string_view keyword,
                                                                   std::string_view language,
                                                                   std::optional<std::string_view> store) const {
  auto s = session();
  // Matches on the translated keyword, not the English one.
  constexpr std::string_view kSelect =
      "SELECT kr.opportunity_score, s.timestamp, s.id, kr.store FROM keyword_results kr JOIN scans s "
      "ON kr.scan_id = s.id WHERE kr.translated_keyword = ?1 AND kr.language = ?2";
  // kr.id orders results that share a scan timestamp, such as one keyword in two stores of the
  // same scan.
  constexpr std::string_view kOrder = " ORDER BY s.timestamp ASC, kr.id ASC";
  auto map = [](Row& r) { return KeywordTrendPoint{r.u8(0), r.text(1), r.u64(2), r.text(3)}; };
  // The third placeholder is added only when a store is given; without it, points from every store
  // come back in one list.
  if (store)
    return s.query_list(std::string(kSelect) + " AND kr.store = ?3" + std::string(kOrder), map, keyword, language,
                        *store);
  return s.query_list(std::string(kSelect) + std::string(kOrder), map, keyword, language);
}

Status Database::save_rank(std::string_view keyword, std::string_view language, std::string_view store,
                           std::uint32_t position, std::uint64_t scan_id) const {
  auto s = session();
  // Each call adds a row; nothing here replaces an earlier position for the same keyword.
  return s.run("INSERT INTO rank_history (keyword, language, store, position, scan_id) VALUES (?1, ?2, ?3, ?4, ?5)",
               keyword, language, store, position, scan_id);
}

// ---- Scrape cache --------------------------------------------------------------------------

Result<std::optional<std::string>> Database::get_cached_results(std::string_view keyword, std::string_view language,
                                                                std::string_view store, std::uint32_t hours) const {
  auto s = session();
  // A row counts only while cached_at plus the given hours is still later than now: with hours 24,
  // a row cached 25 hours ago is skipped and the result is absent, the same as having no row at
  // all.
  return s.query_optional(
      "SELECT results_json FROM scrape_cache WHERE keyword = ?1 AND language = ?2 AND store = ?3 "
      "AND datetime(cached_at, '+' || ?4 || ' hours') > datetime('now')",
      [](Row& r) { return r.text(0); }, keyword, language, store, hours);
}

Status Database::cache_results(std::string_view keyword, std::string_view language, std::string_view store,
                               std::string_view results_json) const {
  auto s = session();
  // Replaces any earlier entry under a clashing key and sets cached_at to now, which restarts that
  // entry's age.
  return s.run(
      "INSERT OR REPLACE INTO scrape_cache (keyword, language, store, results_json, cached_at) "
      "VALUES (?1, ?2, ?3, ?4, datetime('now'))",
      keyword, language, store, results_json);
}

Result<std::uint64_t> Database::cache_size() const {
  auto s = session();
  // Counts every row, expired ones included, since get_cached_results applies the age limit only
  // when reading.
  return s.query_one("SELECT COUNT(*) FROM scrape_cache", map_count);
}

Result<std::uint64_t> Database::clear_cache() const {
  auto s = session();
  // One transaction, so the count is exactly what the delete removes.
  return s.transaction([&]() -> Result<std::uint64_t> {
    auto count = s.query_one("SELECT COUNT(*) FROM scrape_cache", map_count);
    if (!count) return count;
    if (auto st = s.run("DELETE FROM scrape_cache"); !st) return fail(std::move(st.error()));
    // The number of rows removed, 0 for an empty cache.
    return count;
  });
}

}  // namespace ostrel::db
