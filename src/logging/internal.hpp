#pragma once
// Pieces of the logging pipeline that tests reach directly: the filter, the line format and the
// daily file sink.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>

#include "logging.hpp"
#include "support/result.hpp"

namespace ostrel::logging::detail {

using SysTime = std::chrono::system_clock::time_point;

// "level,target=level,target,...": a bare level sets the default, a bare target enables every
// level for it; the longest matching target prefix wins; "off" disables.
class Filter {
 public:
  static std::optional<Filter> parse(std::string_view spec);
  static Filter fallback();  // "info,ostrel=debug"
  bool enabled(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;  // empty: every target
    int min_level;       // index into Level; 5 means off
  };
  std::vector<Directive> directives_;  // longest target first
};

// The filter from OSTREL_LOG when it holds a valid one, else the fallback.
Filter filter_from_environment();

// One log line without the line feed.
std::string format_line(SysTime time, Level level, std::string_view target,
                        std::string_view message, std::span<const Field> fields, bool colour);

// "2026-03-09T14:05:31.123456Z"
std::string utc_timestamp(SysTime time);
// "2026-03-09"
std::string utc_date(SysTime time);

inline constexpr std::size_t kQueueLines = 128000;

// Finished lines on their way to the file: bounded and lossy, so that a caller never waits for
// the disk; one writer thread empties it. (spdlog's own queue reserves every slot up front, which
// costs tens of megabytes and half a second at each start of the program.)
class LineQueue {
 public:
  using Write = std::function<void(const std::string& line)>;
  using Flush = std::function<void()>;
  LineQueue(Write write, Flush flush, std::size_t capacity = kQueueLines);
  ~LineQueue();
  LineQueue(const LineQueue&) = delete;
  LineQueue& operator=(const LineQueue&) = delete;

  // Throws std::system_error when the thread cannot be started.
  void start();
  // No writer thread: each line is written by the thread that pushes it, one at a time.
  void start_inline();
  // A full queue drops the new line; the caller gets no error and never waits (inline, it waits
  // for its own write).
  void push(std::string line);
  // Writes out what is queued, then ends the writer thread. Later lines are dropped.
  void close();

 private:
  void run();

  Write write_;
  Flush flush_;
  std::size_t capacity_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  bool closing_ = false;
  bool inline_ = false;
  std::thread writer_;
};

// Appends to <dir>/<prefix>.YYYY-MM-DD for the current UTC day and switches files when the day
// changes. Lines arrive finished (with their line feed); each is written at once so readers of
// the folder see it.
class DailyUtcFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  using Now = std::function<SysTime()>;
  static Result<std::shared_ptr<DailyUtcFileSink>> open(std::filesystem::path dir,
                                                        std::string prefix, Now now = {});
  ~DailyUtcFileSink() override;
  std::filesystem::path current_path();

  DailyUtcFileSink(std::filesystem::path dir, std::string prefix, Now now);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  Status open_for(SysTime t);

  // Bytes of `data` written before a failure (all of them on success).
  std::size_t write_out(std::string_view data);

  std::filesystem::path dir_;
  std::string prefix_;
  Now now_;
  int fd_ = -1;
  // The last line was cut off by a failed write (a full disk): the next one starts on its own line.
  bool cut_line_ = false;
  std::filesystem::path path_;
  SysTime next_switch_{};
};

}  // namespace ostrel::logging::detail
