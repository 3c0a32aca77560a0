#pragma once
// The keyword opportunity scan: brainstorm or take seed keywords, search both stores for each,
// read the competitors, and score. One blocking call on the caller's thread; the store searches
// run on the shared worker pool, but every sink call comes from the caller's thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.hpp"
#include "records/keyword_scan.hpp"
#include "settings.hpp"
#include "support/result.hpp"

namespace ostrel::db {
class Database;
}
namespace ostrel::support {
class Sleeper;
class Random;
class WorkerPool;
}  // namespace ostrel::support

namespace ostrel::scan_engine {

inline constexpr std::string_view kGooglePlay = "Google Play";
inline constexpr std::string_view kAppStore = "App Store";

// Receives every report of a scan. is_cancelled stops one (as does a stop on ScanEnvironment::stop).
class ScanEventSink {
 public:
  virtual ~ScanEventSink() = default;
  virtual void progress(std::string_view step, std::string_view message, float fraction) = 0;
  virtual bool is_cancelled() = 0;
  virtual void scan_id(std::int64_t id) = 0;
  virtual void result(const KeywordResult& result) = 0;
  virtual void review_insights(std::span<const ReviewInsight> insights) = 0;
  virtual void seed_keywords(std::span<const std::string> keywords) = 0;
};

struct ScanRequest {
  std::string idea;
  std::vector<std::string> languages;
  ai::AIConfig ai_config;
  std::uint32_t keyword_cap = 0;  // per language; 0 keeps all
  // Present (even empty): used instead of brainstorming, and the connectivity check is skipped.
  std::optional<std::vector<std::string>> custom_keywords;
  std::optional<std::int64_t> project_id;
  std::optional<std::string> store;  // "Google Play" or "App Store"; absent: both
  std::optional<std::string> chrome_path;
  std::optional<bool> headless;  // absent: true
};

// Longest custom keyword list and language list a scan accepts; more is refused up front.
inline constexpr std::size_t kMaxCustomKeywordsGiven = 1000;
inline constexpr std::size_t kMaxLanguages = 100;

// What the run waits, draws and runs with. Defaults are the real ones.
struct ScanEnvironment {
  support::Sleeper* sleeper = nullptr;
  support::Random* random = nullptr;
  support::WorkerPool* pool = nullptr;
  // Timeouts of the AI client (the sleeper above is used for its waits).
  ai::ClientOptions ai_options;
  // The Google Play cookie bootstrap; gp_http::bootstrap_cookies when empty. The sleeper it is
  // given ends its waits at the scan's stop.
  std::function<Result<std::string>(const std::optional<std::string>& chrome_path, bool headless,
                                    support::Sleeper& sleeper)>
      bootstrap_cookies;
  // settings::load_settings when empty.
  std::function<settings::AppSettings()> load_settings;
  // How often the sink is asked for a stop while the requests of a step are in flight, so that it
  // ends their waits without waiting for an answer (the AI check's answer is not waited for at
  // all); it is also asked before each such call. Zero turns the look off: a stop is then seen
  // only where a step asks between answers.
  std::chrono::milliseconds stop_check_every{200};
  // A stop requested here stops the scan as is_cancelled does, and ends every wait at once.
  std::stop_token stop;
};

struct ScanOutcome {
  std::int64_t scan_id = 0;  // 0 when the scan's row was deleted
  std::vector<KeywordResult> results;
};

// Errors: "Pre-scan check failed: AI endpoint unreachable. …", "Failed to create scan: …", and
// for input that cannot be scanned (text that is not UTF-8, an unknown project, an oversized
// list) "Invalid scan request: …"; all of them before any scan data is stored.
Result<ScanOutcome> run_scan(const ScanRequest& request, const db::Database& database,
                             ScanEventSink& sink, const ScanEnvironment& env = {});

}  // namespace ostrel::scan_engine
