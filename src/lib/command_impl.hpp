#pragma once
// Private to the command layer: the argument readers, the state takers, the answer writers and
// the list of command bodies that the table in dispatch.cpp names.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/commands.hpp"
#include "settings.hpp"
#include "support/json.hpp"

namespace ostrel::lib::detail {

using support::json::Value;
using support::json::Writer;

// The arguments of one call, read key by key in the command's order. Every error is the whole
// argument error text: "invalid args `{key}` for command `{command}`: {reason}".
class Args {
 public:
  Args(std::string_view command, std::string_view args_json, bool bytes_payload);
  // Arguments already read; anything but an object reads as {}.
  Args(std::string_view command, Value args);

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> opt_text(std::string_view key) const;
  Result<std::uint64_t> id(std::string_view key) const;
  Result<std::optional<std::uint64_t>> opt_id(std::string_view key) const;
  Result<std::optional<std::uint32_t>> opt_count(std::string_view key) const;
  Result<std::optional<bool>> opt_flag(std::string_view key) const;
  Result<std::vector<std::string>> texts(std::string_view key) const;
  Result<std::optional<std::vector<std::string>>> opt_texts(std::string_view key) const;
  // A record read by its own reader (which words its errors).
  template <class R, class F>
  Result<R> record(std::string_view key, F&& read) const {
    auto v = required(key);
    if (!v) return fail(v.error());
    auto r = read(**v);
    if (!r) return fail(error(key, r.error()));
    return std::move(*r);
  }

  // A record read as record() reads it, from the value moved out of the arguments, which is
  // gone once it is read: for large values, held once.
  template <class R, class F>
  Result<R> take_record(std::string_view key, F&& read) {
    auto v = take(key);
    if (!v) return fail(v.error());
    auto r = read(*v);
    if (!r) return fail(error(key, r.error()));
    return std::move(*r);
  }

  std::string_view command() const { return command_; }

 private:
  std::string error(std::string_view key, std::string_view reason) const;
  // The value under the key, moved out; the argument error when absent.
  Result<Value> take(std::string_view key);
  // Whether the payload can be read at all (a JSON object, not raw bytes).
  Status readable(std::string_view key) const;
  // The value under the key (null included), or the argument error when absent.
  Result<const Value*> required(std::string_view key) const;
  // The value under the key, or null pointer when absent or null.
  Result<const Value*> optional(std::string_view key) const;
  template <class T, class F>
  Result<std::optional<T>> optional_of(std::string_view key, F&& read) const;

  std::string command_;
  bool bytes_;
  Value args_;
  std::optional<std::string> parse_error_;
};

// What a body gets: the managed state, through the takers, and the arguments.
struct Env {
  const Context& ctx;
  Args& args;
  std::string_view command;

  Result<const db::Database*> db() const;
  Result<ScanState*> state() const;
  // The log commands' folder; "unknown path" when it cannot be resolved.
  Result<std::filesystem::path> app_data_dir() const;
  const support::Clock& clock() const;
  support::Sleeper& sleeper() const;
  settings::AppSettings settings() const;
};

// A body answers its value as JSON text, or the failure's text.
using Body = Result<std::string> (*)(const Env&);

// ---- answer writers

std::string json_null();
std::string json_bool(bool b);
std::string json_u64(std::uint64_t n);
std::string json_i64(std::int64_t n);
std::string json_text(std::string_view s);
std::string json_texts(std::span<const std::string> items);

// A list of records written by their write_json(Writer&).
template <class T>
std::string json_list(std::span<const T> items) {
  Writer w;
  w.begin_array();
  for (const auto& item : items) item.write_json(w);
  w.end_array();
  return w.take();
}
template <class T>
std::string json_list(const std::vector<T>& items) {
  return json_list(std::span<const T>(items));
}

// Unwraps a Result inside a body, answering its error as the command's failure.
#define TRY(var, expr)                        \
  auto var##_r = (expr);                      \
  if (!var##_r) return fail(var##_r.error()); \
  auto var = std::move(*var##_r)

// ---- the bodies

#define OSTREL_SYNC_COMMANDS(X)                                                                        \
  X(cmd_add_favorite) X(cmd_cache_size) X(cmd_clear_cache) X(cmd_clear_logs) X(cmd_create_cli_client) \
  X(cmd_create_project) X(cmd_delete_apple_store_credential) X(cmd_delete_favorite) X(cmd_delete_listing) \
  X(cmd_delete_play_store_credential) X(cmd_delete_project) X(cmd_delete_scan)                        \
  X(cmd_delete_screenshot_project) X(cmd_detect_chrome) X(cmd_export_all_data) X(cmd_export_logs)     \
  X(cmd_get_ai_usage) X(cmd_get_all_listings) X(cmd_get_all_scans_brief) X(cmd_get_analytics)          \
  X(cmd_get_api_key) X(cmd_get_cli_install_status) X(cmd_get_competitor_apps)                          \
  X(cmd_get_competitors_without_description) X(cmd_get_detailed_scan) X(cmd_get_favorites)             \
  X(cmd_get_keyword_trend) X(cmd_get_listing) X(cmd_get_listing_by_id) X(cmd_get_listing_siblings)     \
  X(cmd_get_logs) X(cmd_get_logs_size) X(cmd_get_project_competitors) X(cmd_get_project_keywords)      \
  X(cmd_get_project_keywords_with_scores) X(cmd_get_project_listings) X(cmd_get_projects)              \
  X(cmd_get_rank_changes_for_scan) X(cmd_get_rank_history) X(cmd_get_review_insights)                  \
  X(cmd_get_scan_history) X(cmd_get_scan_meta) X(cmd_get_screenshot_project)                           \
  X(cmd_get_screenshot_projects) X(cmd_get_store_credential_status) X(cmd_get_top_movers)              \
  X(cmd_import_data) X(cmd_install_cli) X(cmd_list_cli_clients) X(cmd_list_system_fonts)               \
  X(cmd_revoke_cli_client) X(cmd_save_api_key) X(cmd_save_apple_store_credential) X(cmd_save_listing)  \
  X(cmd_save_play_store_credential) X(cmd_save_screenshot_project) X(cmd_stop_scan)                    \
  X(cmd_update_group_app_url) X(cmd_update_project)

#define OSTREL_ASYNC_COMMANDS(X)                                                                       \
  X(cmd_create_listing_with_ai) X(cmd_expand_to_market_quick) X(cmd_extract_competitor_keywords)       \
  X(cmd_fetch_competitor_detail) X(cmd_fetch_url_text) X(cmd_generate_listing)                         \
  X(cmd_generate_screenshot_template) X(cmd_get_keyword_gaps) X(cmd_get_suggestions)                   \
  X(cmd_publish_to_store) X(cmd_regenerate_screenshot_texts) X(cmd_start_poc_scan)                     \
  X(cmd_submit_feedback) X(cmd_test_ai_connection) X(cmd_translate_screenshot_texts)

#define OSTREL_DECLARE_BODY(name) Result<std::string> name(const Env& env);
OSTREL_SYNC_COMMANDS(OSTREL_DECLARE_BODY)
OSTREL_ASYNC_COMMANDS(OSTREL_DECLARE_BODY)
#undef OSTREL_DECLARE_BODY

}  // namespace ostrel::lib::detail
