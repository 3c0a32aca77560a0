// Token usage of AI requests.
#include <fmt/format.h>

#include "db/database.hpp"
#include "db/sql.hpp"

namespace ostrel::db {

using detail::Row;

namespace {

// Column order matches both selects of get_ai_usage_by_operation: operation, summed prompt,
// completion and total tokens, then the call count.
OperationAIUsage map_operation(Row& r) {
  return OperationAIUsage{r.text(0), r.u64(1), r.u64(2), r.u64(3), r.u64(4)};
}

}  // namespace

// Returns what changed reports for the insert, which is the count of rows written, not the new
// row's id.
Result<std::uint64_t> Database::log_ai_usage(std::string_view operation, std::uint32_t prompt_tokens,
                                             std::uint32_t completion_tokens, std::uint32_t total_tokens,
                                             std::string_view model) const {
  auto s = session();
  return s.changed(
      "INSERT INTO ai_usage_log (operation, prompt_tokens, completion_tokens, total_tokens, model) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      operation, prompt_tokens, completion_tokens, total_tokens, model);
}

Result<std::vector<DailyAIUsage>> Database::get_ai_usage_by_day(std::uint32_t days) const {
  auto s = session();
  // For days = 7 the modifier is "-7 days", bound as datetime's modifier, so rows from the last
  // seven days up to now are counted. A value of 0 keeps only rows stamped now or later.
  const std::string modifier = fmt::format("-{} days", days);
  return s.query_list(
      "SELECT DATE(created_at) as day, SUM(total_tokens) as token_total, COUNT(*) as call_count FROM ai_usage_log "
      "WHERE created_at >= datetime('now', ?1) GROUP BY day ORDER BY day DESC",
      [](Row& r) { return DailyAIUsage{r.text(0), r.u64(1), r.u64(2)}; }, modifier);
}

// since is compared with created_at as it stands. Without it every row counts, and the heaviest
// operations by total tokens come first.
Result<std::vector<OperationAIUsage>> Database::get_ai_usage_by_operation(std::optional<std::string_view> since) const {
  auto s = session();
  if (since) {
    return s.query_list(
        "SELECT operation, SUM(prompt_tokens), SUM(completion_tokens), SUM(total_tokens), COUNT(*) FROM ai_usage_log "
        "WHERE created_at >= ?1 GROUP BY operation ORDER BY SUM(total_tokens) DESC",
        map_operation, *since);
  }
  return s.query_list(
      "SELECT operation, SUM(prompt_tokens), SUM(completion_tokens), SUM(total_tokens), COUNT(*) FROM ai_usage_log "
      "GROUP BY operation ORDER BY SUM(total_tokens) DESC",
      map_operation);
}

}  // namespace ostrel::db
