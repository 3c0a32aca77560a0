/*
 * Routes one AI operation's token usage to a database, which wins when both are set, else to a
 * UsageSink, else nowhere.
 */
#include "ai/usage_target.hpp"

#include "ai/usage.hpp"
#include "db/database.hpp"

namespace ostrel::ai {

Result<std::string> UsageTarget::chat(std::string_view operation, const AIConfig& config,
                                      const ChatCompletionRequest& request,
                                      const ClientOptions& options) const {
  if (database_) return chat_completion(operation, config, request, database_, options);
  return chat_completion(operation, config, request, sink_, options);
}

void UsageTarget::record_always(std::string_view operation, const TokenUsage& usage,
                                std::string_view model) const {
  // Writing straight to the database bypasses record_usage's zero-total check, so zero rows are
  // kept; the sink branch leaves that choice to the sink.
  if (database_) {
    (void)database_->log_ai_usage(operation, usage.prompt_tokens, usage.completion_tokens,
                                  usage.total_tokens, model);
  } else if (sink_) {
    sink_->record_usage(operation, usage, model);
  }
}

}  // namespace ostrel::ai
