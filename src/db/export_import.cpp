// Export of the research data (projects, scans, keyword results, favourites) as one JSON
// document, and its import into this or another store.
#include "db/export_import.hpp"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "db/database.hpp"
#include "db/sql.hpp"
#include "support/json.hpp"
#include "support/json_tape.hpp"

namespace ostrel::db {

using detail::CheckedText;
using detail::Row;
using detail::Statement;
using detail::Transaction;
using support::json::Value;
using support::json::Writer;

namespace detail {

std::string export_timestamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(t.time_since_epoch());
  const auto secs = floor<seconds>(ns);
  const auto day = floor<days>(secs);
  const year_month_day date{sys_days(day)};
  const hh_mm_ss<seconds> time{secs - day};
  const auto fraction = static_cast<std::uint32_t>((ns - secs).count());

  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                time.hours().count(), time.minutes().count(), time.seconds().count());
  if (fraction != 0) {
    if (fraction % 1000000 == 0) {
      out += fmt::format(".{:03}", fraction / 1000000);
    } else if (fraction % 1000 == 0) {
      out += fmt::format(".{:06}", fraction / 1000);
    } else {
      out += fmt::format(".{:09}", fraction);
    }
  }
  out += "+00:00";
  return out;
}

}  // namespace detail

namespace {

// ---- Export --------------------------------------------------------------------------------

struct ProjectRow {
  std::uint64_t id;
  std::string name, description, created_at, updated_at;
};

struct ScanRow {
  std::uint64_t id;
  std::string timestamp, app_idea, chosen_languages;
  std::uint32_t error_count;
  std::optional<std::uint64_t> project_id;
};

struct ResultRow {
  std::uint64_t scan_id;
  std::string language, english_keyword, translated_keyword;
  double opportunity_score;
  std::string score_label, top_app_titles_json, store;
  std::optional<double> avg_rating;
  std::optional<std::uint64_t> rating_count;
  std::optional<std::string> download_count, developer, category;
};

struct FavoriteRow {
  std::uint64_t id;
  std::string keyword, language;
  std::optional<double> score;
  std::optional<std::string> score_label, store;
  std::optional<std::uint64_t> source_scan_id;
  std::string notes, created_at;
};

// Every row of one table; a row that cannot be read fails the export, so it is never silently
// incomplete.
template <class F>
Result<std::vector<detail::mapped_t<F>>> read_table(const detail::Session& s, std::string_view table,
                                                    std::string_view sql, F&& map) {
  auto rows = s.query_list(sql, std::forward<F>(map));
  if (!rows) return fail(fmt::format("Export failed reading {}: {}", table, rows.error()));
  return rows;
}

template <class T>
void opt(Writer& w, std::string_view key, const std::optional<T>& v) {
  w.key(key);
  if (!v) {
    w.null();
  } else if constexpr (std::is_same_v<T, double>) {
    w.f64(*v);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    w.u64(*v);
  } else {
    w.string(*v);
  }
}

// Each object's keys in ascending byte order.
void write_project(Writer& w, const ProjectRow& p) {
  w.begin_object()
      .field("created_at", p.created_at)
      .field("description", p.description)
      .field_u64("id", p.id)
      .field("name", p.name)
      .field("updated_at", p.updated_at)
      .end_object();
}

void write_scan(Writer& w, const ScanRow& r) {
  w.begin_object()
      .field("app_idea", r.app_idea)
      .field("chosen_languages", r.chosen_languages)
      .field_u64("error_count", r.error_count)
      .field_u64("id", r.id);
  opt(w, "project_id", r.project_id);
  w.field("timestamp", r.timestamp).end_object();
}

void write_result(Writer& w, const ResultRow& r) {
  w.begin_object();
  opt(w, "avg_rating", r.avg_rating);
  opt(w, "category", r.category);
  opt(w, "developer", r.developer);
  opt(w, "download_count", r.download_count);
  w.field("english_keyword", r.english_keyword)
      .field("language", r.language)
      .field_f64("opportunity_score", r.opportunity_score);
  opt(w, "rating_count", r.rating_count);
  w.field_u64("scan_id", r.scan_id)
      .field("score_label", r.score_label)
      .field("store", r.store)
      .field("top_app_titles_json", r.top_app_titles_json)
      .field("translated_keyword", r.translated_keyword)
      .end_object();
}

void write_favorite(Writer& w, const FavoriteRow& f) {
  w.begin_object().field("created_at", f.created_at).field_u64("id", f.id).field("keyword", f.keyword);
  w.field("language", f.language).field("notes", f.notes);
  opt(w, "score", f.score);
  opt(w, "score_label", f.score_label);
  opt(w, "source_scan_id", f.source_scan_id);
  opt(w, "store", f.store);
  w.end_object();
}

template <class T>
void write_array(Writer& w, std::string_view key, const std::vector<T>& rows, void (*write)(Writer&, const T&)) {
  w.key(key).begin_array();
  for (const T& r : rows) write(w, r);
  w.end_array();
}

// ---- Import --------------------------------------------------------------------------------

// A member of an element; a missing key, or any element that is not an object, gives null.
const Value& member(const Value& element, std::string_view key) {
  static const Value kMissing;
  if (!element.is_object()) return kMissing;
  auto it = element.find(key);
  return it == element.end() ? kMissing : *it;
}

// Texts are bound in place: the document outlives the statements, and both readers have checked
// its UTF-8.
CheckedText text_or(const Value& element, std::string_view key, std::string_view fallback) {
  const Value& v = member(element, key);
  return CheckedText{v.is_string() ? std::string_view(v.get_ref<const std::string&>()) : fallback};
}

std::optional<CheckedText> opt_text(const Value& element, std::string_view key) {
  const Value& v = member(element, key);
  if (!v.is_string()) return std::nullopt;
  return CheckedText{v.get_ref<const std::string&>()};
}

std::optional<std::uint64_t> non_negative(const Value& element, std::string_view key) {
  const Value& v = member(element, key);
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

std::optional<double> number(const Value& element, std::string_view key) {
  const Value& v = member(element, key);
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

// A number the readers take as an integer from 0 to hi: a whole value in range (a whole real such
// as 72.0 is stored as an integer by the column's affinity). Missing is fine; anything else is
// refused, since a row holding it could never be read back.
Status whole_up_to(const Value& element, std::string_view key, std::uint64_t hi) {
  const Value& v = member(element, key);
  if (!v.is_number()) return {};
  bool ok = false;
  if (v.is_number_unsigned()) {
    ok = v.get<std::uint64_t>() <= hi;
  } else if (v.is_number_integer()) {
    ok = v.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(v.get<std::int64_t>()) <= hi;
  } else {
    const double d = v.get<double>();
    ok = std::isfinite(d) && d == std::floor(d) && d >= 0 && d <= static_cast<double>(hi);
  }
  if (ok) return {};
  return fail(fmt::format("{} {} is not a whole number from 0 to {}", key, v.dump(), hi));
}

// The array under key, or nothing to import.
const Value* array_at(const Value& doc, std::string_view key) {
  const Value& v = member(doc, key);
  return v.is_array() ? &v : nullptr;
}

// The same readings on simdjson's tape. A refused value fails without wording: the import is then
// done again from the exact reading, which words it.
using support::json::Tape;

std::optional<Tape> member(Tape element, std::string_view key) {
  simdjson::dom::object object;
  Tape v;
  if (element.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  if (object.at_key(key).get(v) != simdjson::SUCCESS) return std::nullopt;
  return v;
}

std::optional<CheckedText> opt_text(Tape element, std::string_view key) {
  const auto v = member(element, key);
  std::string_view out;
  if (!v || v->get_string().get(out) != simdjson::SUCCESS) return std::nullopt;
  return CheckedText{out};
}

CheckedText text_or(Tape element, std::string_view key, std::string_view fallback) {
  return opt_text(element, key).value_or(CheckedText{fallback});
}

std::optional<std::uint64_t> non_negative(Tape element, std::string_view key) {
  const auto v = member(element, key);
  if (!v) return std::nullopt;
  if (v->type() == simdjson::dom::element_type::UINT64) return v->get_uint64().value_unsafe();
  if (v->type() == simdjson::dom::element_type::INT64 && v->get_int64().value_unsafe() >= 0)
    return static_cast<std::uint64_t>(v->get_int64().value_unsafe());
  return std::nullopt;
}

std::optional<double> number(Tape element, std::string_view key) {
  const auto v = member(element, key);
  if (!v) return std::nullopt;
  switch (v->type()) {
    case simdjson::dom::element_type::INT64: return static_cast<double>(v->get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64: return static_cast<double>(v->get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE: return v->get_double().value_unsafe();
    default: return std::nullopt;
  }
}

Status whole_up_to(Tape element, std::string_view key, std::uint64_t hi) {
  const auto v = member(element, key);
  if (!v || !v->is_number()) return {};
  bool ok = false;
  if (v->type() == simdjson::dom::element_type::UINT64) {
    ok = v->get_uint64().value_unsafe() <= hi;
  } else if (v->type() == simdjson::dom::element_type::INT64) {
    const std::int64_t n = v->get_int64().value_unsafe();
    ok = n >= 0 && static_cast<std::uint64_t>(n) <= hi;
  } else {
    const double d = v->get_double().value_unsafe();
    ok = std::isfinite(d) && d == std::floor(d) && d >= 0 && d <= static_cast<double>(hi);
  }
  if (ok) return {};
  return fail("refused");
}

// The document's arrays are read a run of elements at a time, walked forward.
std::optional<support::json::PiecewiseReader::Elements> array_at(const support::json::PiecewiseReader& doc,
                                                                 std::string_view key) {
  return doc.array(key);
}

std::string failed_at(std::string_view section, std::size_t index, std::string_view error) {
  return fmt::format("Import failed at {}[{}], nothing was imported: {}", section, index, error);
}

// Whether a duplicate check found a row; a check that cannot be read counts as none.
bool exists(Statement& count) {
  auto more = count.step();
  bool found = false;
  if (more && *more) {
    Row r = count.row();
    const std::uint32_t n = r.u32(0);
    found = r.ok() && n != 0;
  }
  count.reset();
  return found;
}

// Binds, runs once and resets the statement for the next element.
template <class... A>
Status run_with(Statement& st, const A&... args) {
  auto status = st.bind_all(args...);
  if (status) status = st.run();
  st.reset();
  return status;
}

struct ImportStatements {
  Statement project_count, project_insert, scan_count, scan_insert, result_insert, favorite_count, favorite_insert;
};

// The connection's page cache setting (negative: KiB), or nothing when it cannot be read.
std::optional<std::int64_t> page_cache_setting(const detail::Session& s) {
  auto size = s.query_one("PRAGMA cache_size", [](Row& r) { return r.i64(0); });
  if (!size) return std::nullopt;
  return *size;
}

Result<ImportStatements> prepare_import(const detail::Session& s) {
  constexpr std::string_view kSql[] = {
      "SELECT COUNT(*) FROM projects WHERE name = ?1",
      "INSERT INTO projects (name, description) VALUES (?1, ?2)",
      "SELECT COUNT(*) FROM scans WHERE timestamp = ?1 AND app_idea = ?2",
      "INSERT INTO scans (timestamp, app_idea, chosen_languages, error_count, project_id) VALUES (?1, ?2, ?3, ?4, 1)",
      "INSERT INTO keyword_results (scan_id, language, english_keyword, translated_keyword, opportunity_score, "
      "score_label, top_app_titles_json, store, avg_rating, rating_count, download_count, developer, category) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
      "SELECT COUNT(*) FROM favorites WHERE keyword = ?1 AND language = ?2",
      "INSERT INTO favorites (keyword, language, score, score_label, store, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
  };
  std::vector<Statement> st;
  for (std::string_view sql : kSql) {
    auto p = s.prepare(sql);
    if (!p) return fail(fmt::format("Import failed, nothing was imported: {}", p.error()));
    st.push_back(std::move(*p));
  }
  return ImportStatements{std::move(st[0]), std::move(st[1]), std::move(st[2]), std::move(st[3]),
                          std::move(st[4]), std::move(st[5]), std::move(st[6])};
}

}  // namespace

Result<std::string> Database::export_all_data() const {
  auto s = session();
  // The four tables are read from one snapshot, so a process writing meanwhile cannot leave
  // results in the document whose scan is missing.
  auto snapshot = Transaction::begin_read(s.handle());
  if (!snapshot) return fail(fmt::format("Export failed: {}", snapshot.error()));
  auto projects = read_table(s, "projects", "SELECT id, name, description, created_at, updated_at FROM projects",
                             [](Row& r) { return ProjectRow{r.u64(0), r.text(1), r.text(2), r.text(3), r.text(4)}; });
  if (!projects) return fail(std::move(projects.error()));
  auto scans = read_table(
      s, "scans", "SELECT id, timestamp, app_idea, chosen_languages, error_count, project_id FROM scans",
      [](Row& r) { return ScanRow{r.u64(0), r.text(1), r.text(2), r.text(3), r.u32(4), r.opt_u64(5)}; });
  if (!scans) return fail(std::move(scans.error()));
  auto results = read_table(
      s, "keyword_results",
      "SELECT scan_id, language, english_keyword, translated_keyword, opportunity_score, score_label, "
      "top_app_titles_json, store, avg_rating, rating_count, download_count, developer, category FROM keyword_results",
      [](Row& r) {
        return ResultRow{r.u64(0),      r.text(1),     r.text(2),      r.text(3),      r.f64(4),
                         r.text(5),     r.text(6),     r.text(7),      r.opt_f64(8),   r.opt_u64(9),
                         r.opt_text(10), r.opt_text(11), r.opt_text(12)};
      });
  if (!results) return fail(std::move(results.error()));
  auto favorites = read_table(
      s, "favorites",
      "SELECT id, keyword, language, score, score_label, store, source_scan_id, notes, created_at FROM favorites",
      [](Row& r) {
        return FavoriteRow{r.u64(0),      r.text(1),     r.text(2), r.opt_f64(3), r.opt_text(4),
                           r.opt_text(5), r.opt_u64(6), r.text(7), r.text(8)};
      });
  if (!favorites) return fail(std::move(favorites.error()));
  if (auto st = snapshot->commit(); !st) return fail(fmt::format("Export failed: {}", st.error()));

  // Keys in ascending byte order, at the top as in every row.
  Writer w(Writer::Style::Pretty);
  w.begin_object().field("app", "Ostrel").field("exported_at", detail::export_timestamp(std::chrono::system_clock::now()));
  write_array(w, "favorites", *favorites, write_favorite);
  write_array(w, "keyword_results", *results, write_result);
  write_array(w, "projects", *projects, write_project);
  write_array(w, "scans", *scans, write_scan);
  w.field_u64("version", 1).end_object();
  return w.take();
}

namespace {

// The rows of a document already read, in one transaction. Doc is the exact reading (a Value)
// or simdjson's tape; the helpers above have an overload for each.
template <class Doc>
Result<ImportCounts> import_document(const detail::Session& s, const Doc& doc) {
  // A large page cache for the import's transaction keeps the index pages of a big import in
  // memory until the commit; the connection's own size is put back after it.
  const auto old_cache = page_cache_setting(s);
  if (old_cache) (void)s.exec("PRAGMA cache_size = -262144");
  struct RestoreCache {
    const detail::Session& s;
    std::optional<std::int64_t> size;
    ~RestoreCache() {
      if (size) (void)s.exec(fmt::format("PRAGMA cache_size = {}", *size).c_str());
    }
  } restore{s, old_cache};
  // One transaction: an import that fails anywhere leaves the store as it was.
  return s.transaction([&]() -> Result<ImportCounts> {
    auto st = prepare_import(s);
    if (!st) return fail(std::move(st.error()));
    ImportCounts counts;

    if (const auto projects = array_at(doc, "projects")) {
      for (std::size_t i = 0; i < projects->size(); ++i) {
        const auto& e = (*projects)[i];
        const auto name = text_or(e, "name", "Imported");
        const auto description = text_or(e, "description", "");
        if (auto b = st->project_count.bind_all(name); !b) return fail(failed_at("projects", i, b.error()));
        if (exists(st->project_count)) continue;
        if (auto r = run_with(st->project_insert, name, description); !r) return fail(failed_at("projects", i, r.error()));
      }
    }

    // Old scan id -> new scan id; a later scan with the same old id takes its results.
    std::unordered_map<std::uint64_t, std::int64_t> scan_ids;
    bool default_project_ready = false;
    if (const auto scans = array_at(doc, "scans")) {
      for (std::size_t i = 0; i < scans->size(); ++i) {
        const auto& e = (*scans)[i];
        const auto timestamp = text_or(e, "timestamp", "");
        const auto app_idea = text_or(e, "app_idea", "");
        const auto languages = text_or(e, "chosen_languages", "");
        const auto error_count = static_cast<std::uint32_t>(non_negative(e, "error_count").value_or(0));
        const std::uint64_t old_id = non_negative(e, "id").value_or(0);
        if (auto b = st->scan_count.bind_all(timestamp, app_idea); !b) return fail(failed_at("scans", i, b.error()));
        if (exists(st->scan_count)) continue;
        // Imported scans are filed under project 1, which must exist first.
        if (!default_project_ready) {
          if (auto d = detail::ensure_default_project(s); !d) return fail(failed_at("scans", i, d.error()));
          default_project_ready = true;
        }
        if (auto r = run_with(st->scan_insert, timestamp, app_idea, languages, error_count); !r)
          return fail(failed_at("scans", i, r.error()));
        scan_ids[old_id] = s.last_insert_id();
        ++counts.scans;
      }
    }

    if (const auto results = array_at(doc, "keyword_results")) {
      for (std::size_t i = 0; i < results->size(); ++i) {
        const auto& e = (*results)[i];
        // Results of scans that were skipped, or are not in the document, are dropped.
        const auto scan = scan_ids.find(non_negative(e, "scan_id").value_or(0));
        if (scan == scan_ids.end()) continue;
        // The scan readers take the score as an integer from 0 to 255.
        if (auto ok = whole_up_to(e, "opportunity_score", 255); !ok)
          return fail(failed_at("keyword_results", i, ok.error()));
        if (auto r = run_with(st->result_insert, scan->second, text_or(e, "language", ""),
                              text_or(e, "english_keyword", ""), text_or(e, "translated_keyword", ""),
                              number(e, "opportunity_score").value_or(0.0), text_or(e, "score_label", ""),
                              text_or(e, "top_app_titles_json", "[]"), text_or(e, "store", ""), number(e, "avg_rating"),
                              non_negative(e, "rating_count"), opt_text(e, "download_count"), opt_text(e, "developer"),
                              opt_text(e, "category"));
            !r)
          return fail(failed_at("keyword_results", i, r.error()));
        ++counts.keyword_results;
      }
    }

    if (const auto favorites = array_at(doc, "favorites")) {
      for (std::size_t i = 0; i < favorites->size(); ++i) {
        const auto& e = (*favorites)[i];
        const auto keyword = text_or(e, "keyword", "");
        const auto language = text_or(e, "language", "");
        if (auto b = st->favorite_count.bind_all(keyword, language); !b)
          return fail(failed_at("favorites", i, b.error()));
        // The store is not compared: one favourite per keyword and language is imported.
        if (exists(st->favorite_count)) continue;
        // The favourite readers take the score as an unsigned 32-bit integer.
        if (auto ok = whole_up_to(e, "score", 4294967295u); !ok) return fail(failed_at("favorites", i, ok.error()));
        if (auto r = run_with(st->favorite_insert, keyword, language, number(e, "score"), opt_text(e, "score_label"),
                              opt_text(e, "store"), text_or(e, "notes", ""));
            !r)
          return fail(failed_at("favorites", i, r.error()));
        ++counts.favorites;
      }
    }
    return counts;
  });
}

}  // namespace

Result<ImportCounts> Database::import_data(std::string_view json_data) const {
  // Read in full before the store is locked: checked piece by piece on simdjson's tape, and read
  // again the same way into the statements, when the text holds exactly what the exact reader
  // would accept. An import refused on that reading is done again
  // from the exact one, which words the error (errors are rare, and nothing was kept).
  {
    support::json::PiecewiseReader doc;
    if (doc.strict(json_data)) {
      auto s = session();
      if (auto counts = import_document(s, doc)) return counts;
    }
  }
  auto parsed = support::json::parse(json_data);
  if (!parsed) return fail(fmt::format("Invalid JSON: {}", parsed.error()));
  auto s = session();
  return import_document(s, *parsed);
}

}  // namespace ostrel::db
