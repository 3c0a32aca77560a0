#pragma once
// Token usage of answered AI requests, kept in the database's usage table.
#include <cstddef>
#include <string_view>

#include "ai/client.hpp"

namespace ostrel::db {
class Database;
}

namespace ostrel::ai {

// Writes one usage row when total_tokens is not 0; a failure to store it is dropped, so usage
// accounting never fails an AI request.
void record_usage(const db::Database& database, std::string_view operation, const TokenUsage& usage,
                  std::string_view model);

class DatabaseUsage final : public UsageSink {
 public:
  explicit DatabaseUsage(const db::Database& database) : database_(database) {}
  void record_usage(std::string_view operation, const TokenUsage& usage,
                    std::string_view model) override;

 private:
  const db::Database& database_;
};

// chat_completion with the usage rows going to `database` when one is given.
Result<std::string> chat_completion(std::string_view operation, const AIConfig& config,
                                    const ChatCompletionRequest& request,
                                    const db::Database* database,
                                    const ClientOptions& options = {});

// Keeps chat_completion(..., nullptr) unambiguous.
inline Result<std::string> chat_completion(std::string_view operation, const AIConfig& config,
                                           const ChatCompletionRequest& request, std::nullptr_t,
                                           const ClientOptions& options = {}) {
  return chat_completion(operation, config, request, static_cast<UsageSink*>(nullptr), options);
}

}  // namespace ostrel::ai
