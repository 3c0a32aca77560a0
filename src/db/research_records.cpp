/*
 * Writes the research, listing and analytics records as JSON objects through the support Writer,
 * each key named after its field. The eleven CompetitorApp keys are written once, by app_fields,
 * which CompetitorApp and ProjectCompetitorApp both call inside an object they open themselves;
 * ProjectCompetitorApp then appends scan_id. Optional values go through small helpers that write
 * the key and then the value or null. Analytics nests two arrays, writing its top keywords through
 * TopKeyword::write_json and its language counts through write_language_dist, which is also
 * declared for use on its own.
 */
#include "db/research_records.hpp"

namespace ostrel::db {

namespace {

using support::json::Writer;

void opt_text(Writer& w, std::string_view key, const std::optional<std::string>& v) {
  w.key(key);
  if (v) {
    w.string(*v);
  } else {
    w.null();
  }
}

void opt_real(Writer& w, std::string_view key, const std::optional<double>& v) {
  w.key(key);
  if (v) {
    w.f64(*v);  // not finite: null
  } else {
    w.null();
  }
}

void opt_count(Writer& w, std::string_view key, const std::optional<std::uint64_t>& v) {
  w.key(key);
  if (v) {
    w.u64(*v);
  } else {
    w.null();
  }
}

// Writes keys and values only, with no braces, so the caller owns the surrounding object and can
// add keys after these.
void app_fields(Writer& w, const CompetitorApp& a) {
  w.field("app_id", a.app_id).field("name", a.name).field("store", a.store).field("description", a.description);
  opt_text(w, "developer", a.developer);
  opt_real(w, "avg_rating", a.avg_rating);
  opt_count(w, "rating_count", a.rating_count);
  opt_text(w, "download_count", a.download_count);
  opt_text(w, "category", a.category);
  opt_text(w, "store_url", a.store_url);
  w.field("language", a.language);
}

}  // namespace

void CompetitorApp::write_json(Writer& w) const {
  w.begin_object();
  app_fields(w, *this);
  w.end_object();
}

void ProjectCompetitorApp::write_json(Writer& w) const {
  w.begin_object();
  app_fields(w, app);
  // scan_id goes into the same object as the app's keys, not into a nested one.
  w.field_u64("scan_id", scan_id).end_object();
}

void UndescribedCompetitor::write_json(Writer& w) const {
  w.begin_object()
      .field_u64("scan_id", scan_id)
      .field("app_id", app_id)
      .field("name", name)
      .field("store", store)
      .field("language", language)
      .end_object();
}

void ListingSummary::write_json(Writer& w) const {
  w.begin_object()
      .field_u64("id", id)
      .field_u64("project_id", project_id)
      .field("store", store)
      .field("language", language)
      .field("app_name", app_name)
      .field("description", description)
      .field("app_url", app_url)
      .field_u64("screenshot_project_id", screenshot_project_id)
      .field("created_at", created_at)
      .field("updated_at", updated_at)
      .end_object();
}

void TopKeyword::write_json(Writer& w) const {
  w.begin_object().field("keyword", keyword).field_f64("avg_score", avg_score).field_u64("count", count).end_object();
}

void write_language_dist(Writer& w, std::span<const LanguageCount> dist) {
  w.begin_array();
  // Each language count becomes its own object; an empty span writes [].
  for (const LanguageCount& l : dist) w.begin_object().field("language", l.language).field_u64("count", l.count).end_object();
  w.end_array();
}

void Analytics::write_json(Writer& w) const {
  w.begin_object()
      .field_u64("total_scans", total_scans)
      .field_u64("total_keywords", total_keywords)
      .field_f64("avg_score", avg_score);
  // The chained calls stop here because the arrays are written by loops; key() must come before
  // each nested value for the object to stay well formed.
  w.key("top_keywords").begin_array();
  for (const TopKeyword& k : top_keywords) k.write_json(w);
  w.end_array();
  w.key("language_dist");
  write_language_dist(w, language_dist);
  // The score bands follow the nested arrays, keeping declaration order, and close the object.
  w.field_u64("score_high", score_high)
      .field_u64("score_medium", score_medium)
      .field_u64("score_low", score_low)
      .end_object();
}

void TopMover::write_json(Writer& w) const {
  // delta is signed because a score can fall; e.g. latest 40 and previous 55 write delta -15.
  w.begin_object()
      .field("keyword", keyword)
      .field("language", language)
      .field("store", store)
      .field_u64("latest_score", latest_score)
      .field_u64("prev_score", prev_score)
      .field_i64("delta", delta)
      .end_object();
}

void RankPoint::write_json(Writer& w) const {
  w.begin_object()
      .field_u64("position", position)
      .field("scanned_at", scanned_at)
      .field_u64("scan_id", scan_id)
      .end_object();
}

// A new keyword writes delta 0 together with is_new true, so delta alone cannot tell a new keyword
// from an unchanged one.
void RankChange::write_json(Writer& w) const {
  w.begin_object()
      .field("keyword", keyword)
      .field("language", language)
      .field("store", store)
      .field_u64("position", position)
      .field_i64("delta", delta)
      .field_bool("is_new", is_new)
      .end_object();
}

void KeywordScore::write_json(Writer& w) const {
  w.begin_object().field("keyword", keyword).field_u64("score", score).end_object();
}

}  // namespace ostrel::db
