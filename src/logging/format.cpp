#include <ctime>

#include <fmt/format.h>

#include "logging/internal.hpp"
#include "support/text.hpp"

namespace ostrel::logging::detail {
namespace {

constexpr std::string_view kLevelNames[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR"};
constexpr std::string_view kLevelColours[] = {"\x1b[35m", "\x1b[34m", "\x1b[32m", "\x1b[33m",
                                              "\x1b[31m"};
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";
constexpr std::string_view kReset = "\x1b[0m";

std::tm utc_tm(SysTime time, long& micros) {
  using namespace std::chrono;
  auto us = time_point_cast<microseconds>(time);
  auto secs = floor<seconds>(us);
  micros = static_cast<long>((us - secs).count());
  std::time_t tt = static_cast<std::time_t>(secs.time_since_epoch().count());
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return tm;
}

}  // namespace


std::string utc_timestamp(SysTime time) {
  long micros = 0;
  std::tm tm = utc_tm(time, micros);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
}

std::string utc_date(SysTime time) {
  long micros = 0;
  std::tm tm = utc_tm(time, micros);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string format_line(SysTime time, Level level, std::string_view target,
                        std::string_view message, std::span<const Field> fields, bool colour) {
  const auto li = static_cast<std::size_t>(level);
  std::string out;
  out.reserve(64 + target.size() + message.size() + fields.size() * 24);
  if (colour) {
    out += kDim;
    out += utc_timestamp(time);
    out += kReset;
    out.push_back(' ');
    out += kLevelColours[li];
    out += kLevelNames[li];
    out += kReset;
    out.push_back(' ');
    out += kDim;
    out += target;
    out.push_back(':');
    out += kReset;
  } else {
    out += utc_timestamp(time);
    out.push_back(' ');
    out += kLevelNames[li];
    out.push_back(' ');
    out += target;
    out.push_back(':');
  }
  out.push_back(' ');
  // One event is one line: a newline inside a message or a bare field would forge a line.
  out += support::text::escape_controls(message);
  for (const auto& f : fields) {
    out.push_back(' ');
    if (colour) {
      out += kItalic;
      out += f.name;
      out += kReset;
      out += kDim;
      out.push_back('=');
      out += kReset;
    } else {
      out += f.name;
      out.push_back('=');
    }
    if (f.quoted) {
      support::text::append_debug_quoted(out, f.value);
    } else {
      out += support::text::escape_controls(f.value);
    }
  }
  return out;
}

}  // namespace ostrel::logging::detail
