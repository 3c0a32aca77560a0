#pragma once
// Structured log events: a message and named fields under the target of the emitting module
// ("ostrel::ai"). Lines are formatted on the calling thread; file writes happen on one writer
// thread behind a bounded, lossy queue, or on the calling thread where the caller chose that.
// Before init_logging, events go nowhere (except to a test capture).
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace ostrel::logging {

enum class Level { Trace, Debug, Info, Warn, Error };

struct Field {
  std::string name;
  std::string value;
  bool quoted = false;  // text values are written in quotes with escapes; display values bare
};

// name="value" (escaped)
Field text(std::string_view name, std::string_view value);
// name=value as given (paths, error texts)
Field display(std::string_view name, std::string_view value);
Field num(std::string_view name, std::int64_t v);
Field num(std::string_view name, std::uint64_t v);
Field num(std::string_view name, int v);
Field num(std::string_view name, double v);
Field flag(std::string_view name, bool v);

void log(Level level, std::string_view target, std::string_view message,
         std::initializer_list<Field> fields = {});
void log(Level level, std::string_view target, std::string_view message,
         const std::vector<Field>& fields);

inline void debug(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  log(Level::Debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  log(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  log(Level::Warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  log(Level::Error, target, message, fields);
}

// Where lines are written to the file. A writer thread spares busy threads the disk; a short
// command on one thread starts faster without one.
enum class FileWrites { OnWriterThread, OnCallingThread };

// Owns the writer thread; flushes what is queued when it ends with the process.
class Guard {
 public:
  Guard();
  ~Guard();
  Guard(Guard&&) noexcept;
  Guard& operator=(Guard&&) noexcept;
  struct State;

 private:
  std::unique_ptr<State> state_;
  friend Result<Guard> init_logging(const std::filesystem::path& app_data, FileWrites writes);
};

// Starts logging into app_data/"logs"/ostrel.log.YYYY-MM-DD (UTC) and standard error.
// The filter is "info,ostrel=debug", or the one in OSTREL_LOG ("level,target=level,..."); standard
// error gets colour unless NO_COLOR is non-empty. Once the guard is gone (or at exit), what is
// queued is written out and events go nowhere again.
Result<Guard> init_logging(const std::filesystem::path& app_data,
                           FileWrites writes = FileWrites::OnWriterThread);

// Files of a log folder that reading considers: extension "log", or "ostrel" in the name.
std::vector<std::filesystem::path> list_log_files(const std::filesystem::path& log_dir);

std::uint64_t logs_size(const std::filesystem::path& app_data);
Result<std::string> read_logs(const std::filesystem::path& app_data, std::uint64_t max_bytes);
Result<std::uint64_t> clear_logs(const std::filesystem::path& app_data);

// Test aid: while alive, every event (whatever the filter) is also recorded here.
struct Event {
  Level level;
  std::string target;
  std::string message;
  std::vector<Field> fields;
  // The field's value, or empty.
  std::string field(std::string_view name) const;
};

class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::vector<Event> events() const;
  bool contains(Level level, std::string_view message) const;
};

}  // namespace ostrel::logging
