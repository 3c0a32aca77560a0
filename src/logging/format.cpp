/*
 * Renders timestamps and log lines as text. utc_tm splits a time point into calendar fields and
 * whole microseconds, and utc_timestamp writes those into a fixed template. utc_date cuts that
 * timestamp down to its day. format_line joins time, padded level name, target, escaped message
 * and name=value fields into one line, with terminal escape sequences around the parts when colour
 * is asked for.
 */
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "logging/internal.hpp"
#include "support/text.hpp"

namespace ostrel::logging::detail {
namespace {

// Both arrays are indexed by the level's numeric value, so their order must follow Level's. The
// names are padded to five characters so that the columns after them line up.
constexpr std::string_view kLevelNames[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR"};
constexpr std::string_view kLevelColours[] = {"\x1b[35m", "\x1b[34m", "\x1b[32m", "\x1b[33m",
                                              "\x1b[31m"};
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";
constexpr std::string_view kReset = "\x1b[0m";

// Plain calendar arithmetic: gmtime_r would read the local time zone on its first call, which
// a UTC log line never needs.
std::tm utc_tm(SysTime time, long& micros) {
  using namespace std::chrono;
  // Sub-microsecond parts are dropped. secs is floored, so micros stays in 0..999999 even for
  // times before 1970.
  const auto us = time_point_cast<microseconds>(time);
  const auto secs = floor<seconds>(us);
  micros = static_cast<long>((us - secs).count());
  const auto day = floor<days>(secs);
  const year_month_day ymd{day};
  const hh_mm_ss hms{secs - day};
  std::tm tm{};
  tm.tm_year = static_cast<int>(ymd.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
  tm.tm_hour = static_cast<int>(hms.hours().count());
  tm.tm_min = static_cast<int>(hms.minutes().count());
  tm.tm_sec = static_cast<int>(hms.seconds().count());
  return tm;
}

// Fixed-width fields written digit by digit: this runs for every line, and it is the only
// formatting a short command would otherwise load fmt's code for.
void put_digits(char* at, long value, int width) {
  // Fills from the right and drops higher digits, so value must be non-negative and fit in width:
  // 7 with width 2 gives "07".
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

std::string utc_timestamp(SysTime time) {
  long micros = 0;
  std::tm tm = utc_tm(time, micros);
  const int year = tm.tm_year + 1900;
  // put_digits only handles a non-negative year of up to four digits; other years take the slower
  // fmt path, which widens or signs the field.
  if (year < 0 || year > 9999) {
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec, micros);
  }
  std::string out = "0000-00-00T00:00:00.000000Z";
  put_digits(&out[0], year, 4);
  put_digits(&out[5], tm.tm_mon + 1, 2);
  put_digits(&out[8], tm.tm_mday, 2);
  put_digits(&out[11], tm.tm_hour, 2);
  put_digits(&out[14], tm.tm_min, 2);
  put_digits(&out[17], tm.tm_sec, 2);
  put_digits(&out[20], micros, 6);
  return out;
}

std::string utc_date(SysTime time) {
  std::string stamp = utc_timestamp(time);
  // Both paths put a 'T' after the date, so find always succeeds here: 1999-12-31T23:59:59.999999Z
  // gives 1999-12-31.
  stamp.resize(stamp.find('T'));
  return stamp;
}

std::string format_line(SysTime time, Level level, std::string_view target,
                        std::string_view message, std::span<const Field> fields, bool colour) {
  const auto li = static_cast<std::size_t>(level);
  std::string out;
  // A size guess to avoid regrowth: about 64 bytes for time, level and escapes, plus 24 per field.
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
