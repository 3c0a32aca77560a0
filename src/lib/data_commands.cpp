// Commands over the research data: projects, scans, keyword results, ranks, favourites, the
// dashboard, the search cache, AI usage and the scan flag. Each reads its arguments in the
// table's order, makes its store call and answers the record or the store's own error text.
#include <chrono>
#include <optional>

#include "db/database.hpp"
#include "lib/command_impl.hpp"
#include "logging.hpp"
#include "support/clock.hpp"

namespace ostrel::lib::detail {

namespace {

// Writes each brief scan row as an object of id, timestamp and app_idea, in the order the store
// returned them; an empty list gives [].
std::string brief_list(const std::vector<db::ScanBrief>& rows) {
  Writer w;
  w.begin_array();
  for (const auto& r : rows) {
    w.begin_object().field_u64("id", r.id).field("timestamp", r.timestamp).field("app_idea", r.app_idea).end_object();
  }
  w.end_array();
  return w.take();
}

// The seed keywords as stored, split at every comma and not trimmed; none for an empty text.
std::vector<std::string_view> split_commas(std::string_view s) {
  std::vector<std::string_view> out;
  if (s.empty()) return out;
  while (true) {
    const auto comma = s.find(',');
    // With no comma left, comma is npos and substr takes the rest, so the last piece is always
    // pushed before the loop ends: "a,,b" gives "a", "", "b", and "a," gives "a" and an empty last
    // piece.
    out.push_back(s.substr(0, comma));
    if (comma == std::string_view::npos) break;
    // The pieces are views into the caller's text, which must outlive them; in cmd_get_scan_meta
    // that text is meta.seed_keywords, alive until the array is written.
    s.remove_prefix(comma + 1);
  }
  return out;
}

// The summary's start date, or none when it would fall outside four-digit years (then every row
// counts, which is what such a window means anyway).
std::optional<std::string> usage_start_date(support::SysTime now, std::uint32_t days) {
  using namespace std::chrono;
  // Whole seconds since the epoch, floored, so a time before the epoch rounds toward the earlier
  // second.
  const auto now_s = floor<seconds>(now).time_since_epoch().count();
  // The window in seconds as long double, so the year-1 check below compares without integer
  // arithmetic; 30 days is 2592000 s.
  const long double back = static_cast<long double>(days) * 86400.0L;
  // Year 1 begins 62135596800 s before the epoch.
  if (static_cast<long double>(now_s) - back < -62135596800.0L) return std::nullopt;
  // Reached only when the start falls in year 1 or later: now at 1700000000 s with 30 days gives
  // 1697408000 s, whose UTC date utc_date then writes.
  const sys_seconds start{seconds(now_s - static_cast<std::int64_t>(days) * 86400)};
  // Cast back to the system clock's own duration, the time type utc_date is given.
  return support::utc_date(time_point_cast<system_clock::duration>(start));
}

}  // namespace

// Clears the flag without touching the generation or the unfinished count, so the running scan
// sees held_by turn false while its own release still accounts for it; with no scan running, it
// only logs.
Result<std::string> cmd_stop_scan(const Env& env) {
  TRY(state, env.state());
  // Flag first: once the line is in the log, the stop is in force.
  state->running.store(false);
  logging::info("ostrel", "Scan stop requested by user");
  return json_null();
}

// Answers the store's number as an unsigned JSON number; clear_cache below does the same, and a
// store error goes out as its own text through TRY.
Result<std::string> cmd_cache_size(const Env& env) {
  TRY(db, env.db());
  TRY(n, db->cache_size());
  return json_u64(n);
}

Result<std::string> cmd_clear_cache(const Env& env) {
  TRY(db, env.db());
  TRY(n, db->clear_cache());
  return json_u64(n);
}

// Answers the new project's id as a signed number, as the store returns it.
Result<std::string> cmd_create_project(const Env& env) {
  TRY(db, env.db());
  TRY(name, env.args.text("name"));
  TRY(description, env.args.text("description"));
  TRY(id, db->create_project(name, description));
  return json_i64(id);
}

Result<std::string> cmd_get_projects(const Env& env) {
  TRY(db, env.db());
  TRY(rows, db->get_projects());
  return json_list(rows);
}

// Answers false rather than an error when the store reports no project with that id; both texts
// are required, even when unchanged.
Result<std::string> cmd_update_project(const Env& env) {
  TRY(db, env.db());
  TRY(id, env.args.id("id"));
  TRY(name, env.args.text("name"));
  TRY(description, env.args.text("description"));
  TRY(found, db->update_project(id, name, description));
  return json_bool(found);
}

Result<std::string> cmd_delete_project(const Env& env) {
  TRY(db, env.db());
  TRY(id, env.args.id("id"));
  TRY(found, db->delete_project(id));
  return json_bool(found);
}

// The argument key is scanId, not id as in the project and favourite deletes.
Result<std::string> cmd_delete_scan(const Env& env) {
  TRY(db, env.db());
  TRY(id, env.args.id("scanId"));
  TRY(found, db->delete_scan(id));
  return json_bool(found);
}

// The brief rows are written by brief_list here, not by a write_json of their own.
Result<std::string> cmd_get_all_scans_brief(const Env& env) {
  TRY(db, env.db());
  TRY(rows, db->get_all_scans_brief());
  return brief_list(rows);
}

// Without projectId, or with it null, the store is called with nullopt.
Result<std::string> cmd_get_scan_history(const Env& env) {
  TRY(db, env.db());
  TRY(project, env.args.opt_id("projectId"));
  TRY(rows, db->get_scan_history(project));
  return json_list(rows);
}

// The rows go through KeywordResult's static writer, which takes the whole list at once.
Result<std::string> cmd_get_detailed_scan(const Env& env) {
  TRY(db, env.db());
  TRY(id, env.args.id("scanId"));
  TRY(rows, db->get_detailed_scan(id));
  return KeywordResult::write_json(rows);
}

Result<std::string> cmd_get_review_insights(const Env& env) {
  TRY(db, env.db());
  TRY(id, env.args.id("scanId"));
  TRY(rows, db->get_review_insights(id));
  return ReviewInsight::write_json(rows);
}

// appIdea and chosenLanguages go out as stored, while the seed keywords become an array with one
// string per comma-separated piece.
Result<std::string> cmd_get_scan_meta(const Env& env) {
  TRY(db, env.db());
  TRY(id, env.args.id("scanId"));
  TRY(meta, db->get_scan_meta(id));
  Writer w;
  w.begin_object().field("appIdea", meta.app_idea).field("chosenLanguages", meta.chosen_languages);
  w.key("seedKeywords").begin_array();
  for (auto k : split_commas(meta.seed_keywords)) w.string(k);
  w.end_array().end_object();
  return w.take();
}

Result<std::string> cmd_get_keyword_trend(const Env& env) {
  TRY(db, env.db());
  TRY(keyword, env.args.text("keyword"));
  TRY(language, env.args.text("language"));
  TRY(store, env.args.opt_text("store"));
  // A view into store, which lives to the end of the body; an absent or null store leaves it
  // empty, and the store call gets nullopt.
  std::optional<std::string_view> only;
  if (store) only = *store;
  TRY(rows, db->get_keyword_trend(keyword, language, only));
  Writer w;
  w.begin_array();
  // Each point is written as score, timestamp, scan_id and store, where score carries the
  // opportunity score under a shorter key.
  for (const auto& p : rows) {
    w.begin_object()
        .field_u64("score", p.opportunity_score)
        .field("timestamp", p.timestamp)
        .field_u64("scan_id", p.scan_id)
        .field("store", p.store)
        .end_object();
  }
  w.end_array();
  return w.take();
}

// limit defaults to 10 when absent or null; projectId is optional and passes as nullopt when left
// out.
Result<std::string> cmd_get_top_movers(const Env& env) {
  TRY(db, env.db());
  TRY(limit, env.args.opt_count("limit"));
  TRY(project, env.args.opt_id("projectId"));
  TRY(rows, db->get_top_movers(limit.value_or(10), project));
  return json_list(rows);
}

// Both filters are optional, and language is handed on as a view or nullopt; the figures write
// their own JSON into one Writer.
Result<std::string> cmd_get_analytics(const Env& env) {
  TRY(db, env.db());
  TRY(project, env.args.opt_id("projectId"));
  TRY(language, env.args.opt_text("language"));
  std::optional<std::string_view> lang;
  if (language) lang = *language;
  TRY(figures, db->get_analytics(project, lang));
  Writer w;
  figures.write_json(w);
  return w.take();
}

// projectId is required here, unlike in the scan history and the top movers.
Result<std::string> cmd_get_competitors_without_description(const Env& env) {
  TRY(db, env.db());
  TRY(project, env.args.id("projectId"));
  TRY(rows, db->get_competitors_without_description(project));
  return json_list(rows);
}

Result<std::string> cmd_get_competitor_apps(const Env& env) {
  TRY(db, env.db());
  TRY(scan, env.args.id("scanId"));
  TRY(rows, db->get_competitor_apps(scan));
  return json_list(rows);
}

Result<std::string> cmd_get_project_competitors(const Env& env) {
  TRY(db, env.db());
  TRY(project, env.args.id("projectId"));
  TRY(rows, db->get_project_competitors(project));
  return json_list(rows);
}

Result<std::string> cmd_get_rank_changes_for_scan(const Env& env) {
  TRY(db, env.db());
  TRY(scan, env.args.id("scanId"));
  TRY(rows, db->get_rank_changes_for_scan(scan));
  return json_list(rows);
}

// All three texts are required, so a missing one answers the argument error naming its key before
// the store is asked.
Result<std::string> cmd_get_rank_history(const Env& env) {
  TRY(db, env.db());
  TRY(keyword, env.args.text("keyword"));
  TRY(language, env.args.text("language"));
  TRY(store, env.args.text("store"));
  TRY(rows, db->get_rank_history(keyword, language, store));
  return json_list(rows);
}

// store is required but language may be left out, and limit defaults to 20; the answer is a bare
// array of keyword strings.
Result<std::string> cmd_get_project_keywords(const Env& env) {
  TRY(db, env.db());
  TRY(project, env.args.id("projectId"));
  TRY(store, env.args.text("store"));
  TRY(language, env.args.opt_text("language"));
  TRY(limit, env.args.opt_count("limit"));
  std::optional<std::string_view> lang;
  if (language) lang = *language;
  TRY(rows, db->get_project_keywords(project, store, lang, limit.value_or(20)));
  Writer w;
  w.begin_array();
  for (const auto& k : rows) w.string(k);
  w.end_array();
  return w.take();
}

// Here, unlike in cmd_get_project_keywords, language is required and limit defaults to 50.
Result<std::string> cmd_get_project_keywords_with_scores(const Env& env) {
  TRY(db, env.db());
  TRY(project, env.args.id("projectId"));
  TRY(store, env.args.text("store"));
  TRY(language, env.args.text("language"));
  TRY(limit, env.args.opt_count("limit"));
  TRY(rows, db->get_project_keywords_with_scores(project, store, language, limit.value_or(50)));
  return json_list(rows);
}

Result<std::string> cmd_add_favorite(const Env& env) {
  TRY(db, env.db());
  // The fav object is read by FavoriteEntry::from_json; its failure comes back as the argument
  // error for key fav.
  TRY(fav, env.args.record<db::FavoriteEntry>("fav", db::FavoriteEntry::from_json));
  TRY(id, db->add_favorite(fav));
  return json_i64(id);
}

Result<std::string> cmd_get_favorites(const Env& env) {
  TRY(db, env.db());
  TRY(rows, db->get_favorites());
  return json_list(rows);
}

Result<std::string> cmd_delete_favorite(const Env& env) {
  TRY(db, env.db());
  TRY(id, env.args.id("id"));
  TRY(found, db->delete_favorite(id));
  return json_bool(found);
}

// days defaults to 30. The summary is cut by a start date, but the daily series by the day count
// itself, so for a window reaching before year 1 the summary takes every row while daily still
// gets days.
Result<std::string> cmd_get_ai_usage(const Env& env) {
  TRY(db, env.db());
  TRY(days_arg, env.args.opt_count("days"));
  const std::uint32_t days = days_arg.value_or(30);
  const std::optional<std::string> since = usage_start_date(env.clock().now(), days);
  std::optional<std::string_view> since_view;
  if (since) since_view = *since;
  TRY(summary, db->get_ai_usage_by_operation(since_view));
  TRY(daily, db->get_ai_usage_by_day(days));
  // Summed over the summary rows only, so the total matches the per-operation list it sits beside.
  std::uint64_t total = 0;
  for (const auto& s : summary) total += s.total_tokens;
  Writer w;
  w.begin_object();
  w.key("summary").begin_array();
  for (const auto& s : summary) s.write_json(w);
  w.end_array();
  w.key("daily").begin_array();
  for (const auto& d : daily) d.write_json(w);
  w.end_array();
  w.field_u64("total_tokens", total).end_object();
  return w.take();
}

}  // namespace ostrel::lib::detail
