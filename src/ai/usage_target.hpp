#pragma once
// Where the token usage of one AI operation goes: the database's usage table, another sink (a test
// recorder), or nowhere. Callers pass `&database`, `&sink` or nothing.
#include <cstddef>
#include <string>
#include <string_view>

#include "ai/client.hpp"
#include "support/result.hpp"

namespace ostrel::db {
class Database;
}

namespace ostrel::ai {

class UsageTarget {
 public:
  UsageTarget() = default;
  UsageTarget(std::nullptr_t) {}
  UsageTarget(const db::Database* database) : database_(database) {}
  UsageTarget(const db::Database& database) : database_(&database) {}
  UsageTarget(UsageSink* sink) : sink_(sink) {}

  // chat_completion with the usage going here.
  Result<std::string> chat(std::string_view operation, const AIConfig& config,
                           const ChatCompletionRequest& request,
                           const ClientOptions& options = {}) const;

  // One usage row whatever the counts (zero included); a failure to store it is dropped.
  void record_always(std::string_view operation, const TokenUsage& usage,
                     std::string_view model) const;

 private:
  const db::Database* database_ = nullptr;
  UsageSink* sink_ = nullptr;
};

}  // namespace ostrel::ai
