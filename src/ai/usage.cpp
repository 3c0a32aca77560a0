/*
 * Stores the token counts of answered AI requests in the database. The free function skips
 * requests reporting zero total tokens and discards the result of log_ai_usage. DatabaseUsage
 * adapts it to UsageSink, and the chat_completion overload wraps a database pointer in a
 * stack-local DatabaseUsage for one call.
 */
#include "ai/usage.hpp"

#include "db/database.hpp"

namespace ostrel::ai {

void record_usage(const db::Database& database, std::string_view operation, const TokenUsage& usage,
                  std::string_view model) {
  if (usage.total_tokens == 0) return;
  (void)database.log_ai_usage(operation, usage.prompt_tokens, usage.completion_tokens,
                              usage.total_tokens, model);
}

void DatabaseUsage::record_usage(std::string_view operation, const TokenUsage& usage,
                                 std::string_view model) {
  ai::record_usage(database_, operation, usage, model);
}

Result<std::string> chat_completion(std::string_view operation, const AIConfig& config,
                                    const ChatCompletionRequest& request,
                                    const db::Database* database, const ClientOptions& options) {
  // A null database goes through the sink overload with no sink, so nothing is recorded.
  if (!database)
    return chat_completion(operation, config, request, static_cast<UsageSink*>(nullptr), options);
  DatabaseUsage sink(*database);
  return chat_completion(operation, config, request, &sink, options);
}

}  // namespace ostrel::ai
