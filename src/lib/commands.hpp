#pragma once
// The named commands of the desktop front end: one entry point, lib::invoke_handler, matches a
// call's name against the table of 74 commands and answers it exactly once, now (synchronous
// commands) or from a task (asynchronous ones). Nothing here knows the window: the shell, and
// tests, hand in (name, JSON arguments, reply) and the managed state.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/result.hpp"

namespace ostrel::db {
class Database;
}
namespace ostrel::support {
class Clock;
class Sleeper;
}
namespace ostrel::platform {
class FontCatalog;
}
namespace ostrel::scan_engine {
struct ScanEnvironment;
}
namespace ostrel::settings {
struct AppSettings;
}

namespace ostrel::lib {

// The desktop's scan flag: set while a scan runs, cleared to stop it. Each start takes a new
// generation, so the end of an older call never clears the flag of a newer scan.
struct ScanState {
  std::atomic<bool> running{false};
  std::atomic<std::uint64_t> generation{0};
  std::mutex claim;

  // Scan calls that took the flag and have not returned yet, stopped ones included (under claim).
  std::size_t unfinished = 0;
  std::condition_variable finished;

  // The new scan's generation, or nullopt when a scan already holds the flag.
  std::optional<std::uint64_t> take() {
    std::lock_guard lock(claim);
    if (running.exchange(true)) return std::nullopt;
    ++unfinished;
    return generation.fetch_add(1) + 1;
  }
  // The end of the call that took the token: clears the flag only while it still belongs to that
  // generation.
  void release(std::uint64_t token) {
    std::lock_guard lock(claim);
    if (generation.load() == token) running.store(false);
    if (unfinished > 0) --unfinished;
    finished.notify_all();
  }
  // Waits until every scan call has returned, for at most `bound`; false when one still runs.
  bool wait_finished(std::chrono::milliseconds bound) {
    std::unique_lock lock(claim);
    return finished.wait_for(lock, bound, [this] { return unfinished == 0; });
  }
  // True while the scan of that generation has neither been stopped nor replaced.
  bool held_by(std::uint64_t token) const { return running.load() && generation.load() == token; }
};

// Where the back end's events go: every window, in the desktop; a recorder in tests.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // The payload is JSON text. Delivery failures are the emitter's to drop.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

// One answer: ok with the value as JSON text, or not ok with the error text as a JSON string.
struct Answer {
  bool ok = false;
  std::string json;
};

using Reply = std::function<void(Answer)>;

struct Call {
  std::string name;
  // The arguments object as JSON text; empty means {}.
  std::string args_json;
  // The call carried raw bytes instead of a JSON object.
  bool bytes_payload = false;
  Reply reply;
  // The arguments already read (the window's bridge reads each message once): when set, taken in
  // place of args_json, and moved into the command rather than copied.
  std::shared_ptr<support::json::Value> args = nullptr;
};

// What the commands may take. A null pointer is state that is not managed.
struct Context {
  const db::Database* db = nullptr;
  ScanState* state = nullptr;
  // The application-data folder of the log commands (settings::app_data_dir when empty).
  std::function<Result<std::filesystem::path>()> app_data_dir;
  // Runs an asynchronous command's task; empty submits it to the shared worker pool.
  std::function<void(std::function<void()>)> spawn;
  // Time source (the real clock when null).
  const support::Clock* clock = nullptr;
  // The system's fonts (fontconfig when null).
  platform::FontCatalog* fonts = nullptr;
  // Receiver of the scan events (dropped when null).
  EventEmitter* events = nullptr;
  // The scan engine's waits, pool and cookie bootstrap (the real ones when null).
  const scan_engine::ScanEnvironment* scan_env = nullptr;
  // Waits of the commands' own Chrome launches and page loads (the real sleeper when null).
  support::Sleeper* sleeper = nullptr;
  // The settings file as the back end reads it (settings::load_settings when empty).
  std::function<settings::AppSettings()> load_settings;
};

enum class CommandKind { Sync, Async };

struct CommandName {
  std::string_view name;
  CommandKind kind;
};

// Every command: the synchronous ones, then the asynchronous ones, each in byte order.
extern const std::array<CommandName, 74> kCommands;

// true when the name is one of the 74 commands (the call is then answered, now or later), false
// otherwise, and the reply is left untouched.
bool invoke_handler(const Context& ctx, Call call);

// Logs one scan progress step and emits "scan-progress" {step, message, progress}.
void emit_scan_progress(EventEmitter* events, std::string_view step, std::string_view message, float fraction);

// What the shell answers for a name outside the table.
std::string command_not_found(std::string_view name);

// A text cut to at most `limit` bytes at its last space (on a character boundary when there is
// none), with "..." appended; a text within the limit comes back as it is.
std::string truncate_text(std::string_view text, std::size_t limit);

}  // namespace ostrel::lib
