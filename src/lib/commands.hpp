#pragma once
// The named commands of the desktop front end: one entry point, lib::invoke_handler, matches a
// call's name against the table of 74 commands and answers it exactly once, now (synchronous
// commands) or from a task (asynchronous ones). Nothing here knows the window: the shell, and
// tests, hand in (name, JSON arguments, reply) and the managed state.
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace ostrel::db {
class Database;
}
namespace ostrel::support {
class Clock;
}
namespace ostrel::platform {
class FontCatalog;
}

namespace ostrel::lib {

// The desktop's scan flag: set while a scan runs, cleared to stop it.
struct ScanState {
  std::atomic<bool> running{false};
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
};

// What the commands may take. A null pointer is state that is not managed.
struct Context {
  const db::Database* db = nullptr;
  ScanState* state = nullptr;
  // The application-data folder of the log commands (settings::app_data_dir when empty).
  std::function<Result<std::filesystem::path>()> app_data_dir;
  // Runs an asynchronous command's task detached; empty runs it on a new detached thread.
  std::function<void(std::function<void()>)> spawn;
  // Time source (the real clock when null).
  const support::Clock* clock = nullptr;
  // The system's fonts (fontconfig when null).
  platform::FontCatalog* fonts = nullptr;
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

// What the shell answers for a name outside the table.
std::string command_not_found(std::string_view name);

// A text cut to at most `limit` bytes at its last space (on a character boundary when there is
// none), with "..." appended; a text within the limit comes back as it is.
std::string truncate_text(std::string_view text, std::size_t limit);

}  // namespace ostrel::lib
