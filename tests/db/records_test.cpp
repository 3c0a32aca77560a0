// Key order of the records' JSON forms.
#include <gtest/gtest.h>

#include <functional>

#include "db/records.hpp"
#include "support/json.hpp"

namespace ostrel::db {
namespace {

// Each case builds one record from positional fields and compares the exact text its write_json
// produces, so keys must come out in field order, numbers unquoted and strings quoted.
TEST(RecordsJson, KeysInFieldOrder) {
  struct Case {
    std::function<void(support::json::Writer&)> write;
    const char* json;
  };
  const Case cases[] = {
      {[](auto& w) { ScanSummary{4, "2025-03-01 14:05:09", "idea", "en,de", 12, 1, "done"}.write_json(w); },
       R"({"id":4,"timestamp":"2025-03-01 14:05:09","app_idea":"idea","chosen_languages":"en,de",)"
       R"("result_count":12,"error_count":1,"status":"done"})"},
      {[](auto& w) { CliClient{2, "laptop", "cli-totp-17", 0, "2025-03-01 14:05:09"}.write_json(w); },
       R"({"id":2,"name":"laptop","keychain_ref":"cli-totp-17","last_used_step":0,"created_at":"2025-03-01 14:05:09"})"},
      {[](auto& w) { DailyAIUsage{"2025-03-01", 300, 2}.write_json(w); },
       R"({"date":"2025-03-01","total_tokens":300,"call_count":2})"},
      {[](auto& w) { OperationAIUsage{"seed_keywords", 1, 2, 3, 4}.write_json(w); },
       R"({"operation":"seed_keywords","prompt_tokens":1,"completion_tokens":2,"total_tokens":3,"call_count":4})"},
  };
  for (const auto& c : cases) {
    // A fresh Writer per case keeps one record's output from running into the next.
    support::json::Writer w;
    c.write(w);
    // Whole strings are compared, so spacing counts as much as key order.
    EXPECT_EQ(w.str(), c.json);
  }
}

}  // namespace
}  // namespace ostrel::db
