/*
 * Tests the logging layer from one formatted line to the files on disk. format_line renders an
 * event as a single line with escaped text and optional colour, Filter decides by level and target
 * from a spec or from OSTREL_LOG, and Capture records every event whatever the filter says.
 * init_logging installs one global logger whose guard must end before another install can succeed;
 * lines reach a daily UTC file sink either through a bounded LineQueue on a writer thread or on
 * the calling thread. read_logs, logs_size, clear_logs and list_log_files work on the logs folder
 * under a given directory, and standard error is redirected to a file wherever a test must read
 * what goes there.
 */
#include "logging.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>
#include <sstream>

#include "fakes/scoped_env.hpp"
#include "logging/internal.hpp"

namespace ostrel::logging {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using detail::Filter;
using detail::format_line;

// Reads a whole file as raw bytes.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void put(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

class TempDir {
 public:
  // mkdtemp replaces the XXXXXX with a fresh name and creates the folder; the destructor removes
  // it with all it holds, ignoring errors through the error_code.
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "ostrel-logging-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sends this process's standard error into a file for a scope.
class StderrToFile {
 public:
  // stderr is flushed first so buffered text goes to the old target, dup saves descriptor 2, dup2
  // points 2 at the file, and the file's own descriptor is closed since 2 now refers to it.
  explicit StderrToFile(const fs::path& file) {
    std::fflush(stderr);
    saved_ = dup(2);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrToFile() {
    // Flushing before dup2 makes whatever is still buffered land in the file, not on the restored
    // stream.
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }

 private:
  int saved_;
};

// Builds a UTC time point from calendar fields down to microseconds.
detail::SysTime at(int y, unsigned m, unsigned d, int hh, int mm, int ss, int us) {
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss} +
         microseconds{us};
}

// ---- line format

TEST(LogLine, PlainFormat) {
  auto t = at(2026, 3, 9, 14, 5, 31, 123456);
  std::vector<Field> fields = {display("path", "/tmp/a b/settings.json"), text("key", "ai-api-key"),
                               num("count", 3), num("ratio", 2.0), num("big", std::uint64_t{18446744073709551615u}),
                               flag("ok", false)};
  // display fields stay bare even with spaces, text fields are quoted, the float 2.0 keeps its
  // ".0", the largest uint64 prints whole, and the flag prints as a word; the level takes five
  // columns, so INFO follows two spaces.
  EXPECT_EQ(format_line(t, Level::Info, "ostrel::settings", "Loaded settings from disk", fields, false),
            "2026-03-09T14:05:31.123456Z  INFO ostrel::settings: Loaded settings from disk "
            "path=/tmp/a b/settings.json key=\"ai-api-key\" count=3 ratio=2.0 big=18446744073709551615 ok=false");
  struct Case {
    Level level;
    const char* shown;
  };
  // Level names are right-aligned in five columns, so INFO and WARN get a leading space.
  for (auto c : {Case{Level::Trace, "TRACE"}, Case{Level::Debug, "DEBUG"}, Case{Level::Info, " INFO"},
                 Case{Level::Warn, " WARN"}, Case{Level::Error, "ERROR"}}) {
    EXPECT_EQ(format_line(t, c.level, "x", "m", {}, false),
              std::string("2026-03-09T14:05:31.123456Z ") + c.shown + " x: m");
  }
}

TEST(LogLine, TextFieldsAreQuotedWithEscapes) {
  std::vector<Field> fields = {text("v", "a\"b\\c\nd\te\x01")};
  EXPECT_EQ(format_line(at(2026, 1, 1, 0, 0, 0, 0), Level::Warn, "t", "m", fields, false),
            "2026-01-01T00:00:00.000000Z  WARN t: m v=\"a\\\"b\\\\c\\nd\\te\\u{1}\"");
}

// A newline in a message or a bare field (a settings value quoted in a parse error, say) would
// start a forged line; the event stays on one line with its control characters escaped.
TEST(LogLine, ControlCharactersNeverBreakTheLine) {
  // The error text holds a newline followed by a whole line that looks like another event;
  // escaped, it stays part of this one.
  std::vector<Field> fields = {
      display("error", "invalid type: string \"x\n2026-01-01T00:00:00.000000Z ERROR ostrel: forged\", expected a boolean"),
      display("path", "/a\rb\x1b[2J")};
  const std::string line =
      format_line(at(2026, 1, 1, 0, 0, 0, 0), Level::Warn, "t", "two\nlines\x85", fields, false);
  EXPECT_EQ(line,
            "2026-01-01T00:00:00.000000Z  WARN t: two\\nlines\xEF\xBF\xBD error=invalid type: string \"x\\n2026-01-01T00:00:00.000000Z "
            "ERROR ostrel: forged\", expected a boolean path=/a\\rb\\u{1b}[2J");
  EXPECT_EQ(line.find_first_of("\n\r\x1b"), std::string::npos);
  // With colour on, newlines in the message and fields are still escaped; only the colour codes
  // add escape bytes.
  const std::string coloured = format_line(at(2026, 1, 1, 0, 0, 0, 0), Level::Warn, "t", "m\n", fields, true);
  EXPECT_EQ(coloured.find_first_of("\n\r"), std::string::npos);
}

TEST(LogLine, ColourOnlyWhenAsked) {
  std::vector<Field> fields = {display("path", "/x")};
  auto plain = format_line(at(2026, 1, 1, 0, 0, 0, 0), Level::Error, "t", "m", fields, false);
  auto coloured = format_line(at(2026, 1, 1, 0, 0, 0, 0), Level::Error, "t", "m", fields, true);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  EXPECT_NE(coloured.find("\x1b[31mERROR\x1b[0m"), std::string::npos) << coloured;
  // Stripping the escape sequences gives the plain line back.
  std::string stripped;
  // Each colour code runs from 0x1b to the next 'm'; skipping them gives back the plain line, so
  // colour changes nothing else.
  for (std::size_t i = 0; i < coloured.size(); ++i) {
    if (coloured[i] == '\x1b') {
      i = coloured.find('m', i);
      continue;
    }
    stripped.push_back(coloured[i]);
  }
  EXPECT_EQ(stripped, plain);
}

// ---- filter

TEST(LogFilter, DefaultLetsOwnDebugThrough) {
  // The fallback lets info and above through for every target and debug for "ostrel" and its
  // sub-targets, and trace for none.
  Filter f = Filter::fallback();
  EXPECT_TRUE(f.enabled(Level::Info, "hyper::client"));
  EXPECT_TRUE(f.enabled(Level::Error, "other"));
  EXPECT_FALSE(f.enabled(Level::Debug, "other"));
  EXPECT_TRUE(f.enabled(Level::Debug, "ostrel::ai"));
  EXPECT_TRUE(f.enabled(Level::Debug, "ostrel"));
  EXPECT_FALSE(f.enabled(Level::Trace, "ostrel::ai"));
}

TEST(LogFilter, Syntax) {
  struct Case {
    const char* spec;
    Level level;
    const char* target;
    bool enabled;
  };
  // A bare level sets the default; "target=level" applies to that target and below, the longer
  // prefix winning ("ostrel::scraper" over "ostrel" for "ostrel::scraper::gp"); with no bare level
  // other targets get nothing; "off" silences; a bare target allows every level; spaces and letter
  // case are ignored; a target may share a level's name.
  for (auto c : {Case{"debug", Level::Debug, "any", true}, Case{"debug", Level::Trace, "any", false},
                 Case{"warn,ostrel::ai=trace", Level::Trace, "ostrel::ai", true},
                 Case{"warn,ostrel::ai=trace", Level::Info, "ostrel::db", false},
                 Case{"ostrel=debug", Level::Error, "other", false},  // no default: nothing else
                 Case{"info,ostrel=off", Level::Error, "ostrel::x", false},
                 Case{"ostrel=info,ostrel::scraper=debug", Level::Debug, "ostrel::scraper::gp", true},
                 Case{"ostrel=info,ostrel::scraper=debug", Level::Debug, "ostrel::ai", false},
                 Case{"ostrel::ai", Level::Trace, "ostrel::ai", true},  // bare target: everything
                 Case{" INFO , ostrel = DEBUG ", Level::Debug, "ostrel::ai", true},
                 Case{"error,error=trace", Level::Info, "error", true}}) {
    auto f = Filter::parse(c.spec);
    ASSERT_TRUE(f) << c.spec;
    EXPECT_EQ(f->enabled(c.level, c.target), c.enabled) << c.spec << " / " << c.target;
  }
  // Refused: empty or comma-only specs, an unknown level word, an empty target or level, span or
  // field syntax, and a space inside a target.
  for (const char* bad : {"", " , ", "info,ostrel=loud", "=info", "ostrel=", "[span]=debug",
                          "ostrel{x}=debug", "a b=info"}) {
    EXPECT_FALSE(Filter::parse(bad)) << bad;
  }
}

TEST(LogFilter, EnvironmentOverridesOnlyWhenValid) {
  {
    fakes::ScopedEnv env{{"OSTREL_LOG", "error"}};
    // A valid OSTREL_LOG replaces the fallback, so "error" hides warnings even for ostrel targets.
    EXPECT_FALSE(detail::filter_from_environment().enabled(Level::Warn, "ostrel::ai"));
  }
  // Unset, unparsable, empty and non-UTF-8 values all leave the fallback in force.
  for (std::optional<std::string> v : {std::optional<std::string>{}, std::optional<std::string>{"nonsense=7"},
                                       std::optional<std::string>{""}, std::optional<std::string>{"\xff"}}) {
    fakes::ScopedEnv env{{"OSTREL_LOG", v}};
    Filter f = detail::filter_from_environment();
    EXPECT_TRUE(f.enabled(Level::Debug, "ostrel::ai"));
    EXPECT_FALSE(f.enabled(Level::Debug, "other"));
  }
}

// ---- capture

TEST(LogCapture, RecordsEverythingWhateverTheFilter) {
  Capture capture;
  // A trace event for a foreign target is still recorded, so capture does not pass through the
  // filter.
  log(Level::Trace, "other", "deep detail", {num("n", 1)});
  warn("ostrel::x", "Something", {text("key", "v")});
  auto events = capture.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, Level::Trace);
  EXPECT_EQ(events[0].field("n"), "1");
  // field gives the raw value, and an unknown field gives an empty string.
  EXPECT_EQ(events[1].field("key"), "v");  // the raw value, not the quoted one
  EXPECT_EQ(events[1].field("missing"), "");
  EXPECT_TRUE(capture.contains(Level::Warn, "Something"));
  EXPECT_FALSE(capture.contains(Level::Info, "Something"));
  {
    // An event logged while two captures are alive reaches both, so the outer one ends with three.
    Capture second;
    info("t", "only in both");
    EXPECT_EQ(second.events().size(), 1u);
  }
  EXPECT_EQ(capture.events().size(), 3u);
}

// ---- start-up and the files

std::string today_file() { return "ostrel.log." + detail::utc_date(system_clock::now()); }

TEST(InitLogging, WritesTodaysFileAndAppendsOnRestart) {
  TempDir dir;
  // With OSTREL_LOG unset the fallback filter applies; NO_COLOR keeps standard error plain, and
  // standard error goes to a file instead of the terminal.
  fakes::ScopedEnv env{{"OSTREL_LOG", std::nullopt}, {"NO_COLOR", "1"}};
  TempDir err_dir;
  StderrToFile err(err_dir.path() / "stderr");
  {
    // The app folder, its logs folder and today's file are all created by init_logging.
    auto guard = init_logging(dir.path() / "app");  // the folder does not exist yet
    ASSERT_TRUE(guard) << guard.error();
    EXPECT_TRUE(fs::exists(dir.path() / "app" / "logs" / today_file()));
    info("hyper", "outside info");
    debug("hyper", "outside debug");
    debug("ostrel::ai", "own debug", {display("path", "/p")});
    log(Level::Trace, "ostrel::ai", "own trace");
    // Only one installation at a time.
    auto second = init_logging(dir.path() / "other");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "failed to set global default subscriber");
  }
  // Once the guard is gone, events are dropped rather than written.
  info("ostrel::x", "after the guard");  // goes nowhere
  {
    auto guard = init_logging(dir.path() / "app");
    ASSERT_TRUE(guard) << guard.error();
    info("ostrel::x", "second run");
  }
  std::string file = slurp(dir.path() / "app" / "logs" / today_file());
  EXPECT_NE(file.find(" INFO hyper: outside info\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("outside debug"), std::string::npos);
  EXPECT_NE(file.find("DEBUG ostrel::ai: own debug path=/p\n"), std::string::npos);
  EXPECT_EQ(file.find("own trace"), std::string::npos);
  EXPECT_EQ(file.find("after the guard"), std::string::npos);
  EXPECT_LT(file.find("own debug"), file.find("second run"));
  // Three lines: outside info, own debug and second run; outside debug and own trace were filtered
  // out, the line after the guard was dropped, and the second run appended to the same file.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 3);
  EXPECT_EQ(file.find('\x1b'), std::string::npos);
}

TEST(InitLogging, StandardErrorColourFollowsNoColor) {
  struct Case {
    std::optional<std::string> no_color;
    bool coloured;
  };
  // Any non-empty NO_COLOR turns colour off on standard error, while empty or unset keeps it on,
  // though standard error is a file here; the log file is never coloured.
  for (auto c : {Case{"1", false}, Case{"", true}, Case{std::nullopt, true}}) {
    TempDir dir;
    fakes::ScopedEnv env{{"NO_COLOR", c.no_color}};
    {
      StderrToFile err(dir.path() / "stderr");
      auto guard = init_logging(dir.path());
      ASSERT_TRUE(guard) << guard.error();
      warn("ostrel::x", "to stderr", {text("k", "v")});
    }
    std::string err = slurp(dir.path() / "stderr");
    EXPECT_NE(err.find("to stderr"), std::string::npos);
    EXPECT_EQ(err.find('\x1b') != std::string::npos, c.coloured) << err;
    EXPECT_EQ(slurp(dir.path() / "logs" / today_file()).find('\x1b'), std::string::npos);
  }
}

TEST(InitLogging, EnvironmentFilterReplacesTheDefault) {
  TempDir dir;
  // "warn,hyper=trace" takes the fallback's place entirely, so the own debug line is dropped and
  // the hyper trace line kept.
  fakes::ScopedEnv env{{"OSTREL_LOG", "warn,hyper=trace"}, {"NO_COLOR", "1"}};
  StderrToFile err(dir.path() / "stderr");
  {
    auto guard = init_logging(dir.path());
    ASSERT_TRUE(guard);
    debug("ostrel::ai", "own debug");
    log(Level::Trace, "hyper", "outside trace");
  }
  std::string file = slurp(dir.path() / "logs" / today_file());
  EXPECT_EQ(file.find("own debug"), std::string::npos);
  EXPECT_NE(file.find("TRACE hyper: outside trace"), std::string::npos);
}

TEST(InitLogging, FailsWhenTheFolderCannotBeMade) {
  TempDir dir;
  // A plain file where the folder should go makes creating the folder fail.
  put(dir.path() / "blocker", "a file where the folder should be");
  auto guard = init_logging(dir.path() / "blocker");
  ASSERT_FALSE(guard);
  EXPECT_TRUE(guard.error().starts_with("initializing rolling file appender failed: ")) << guard.error();
}

// Opening the file in a folder that could not be made can only say "No such file or directory";
// the folder's own failure is the cause to report.
TEST(InitLogging, FolderFailureNamesTheRealCause) {
  TempDir dir;
  fs::create_directories(dir.path() / "app");
  // logs is a link to nothing: making the folder fails with EEXIST since the name exists, and that
  // error, with the path, is reported instead of the ENOENT that opening the file would give.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "app" / "logs");
  auto guard = init_logging(dir.path() / "app");
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error(),
            "initializing rolling file appender failed: File exists (" + (dir.path() / "app" / "logs").string() + ")");
}

TEST(InitLogging, FolderWithoutWriteAccessIsPermissionDenied) {
  // Root is not bound by the permission bits, so the denial cannot happen there.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  fs::create_directories(dir.path() / "app");
  fs::permissions(dir.path() / "app", fs::perms::owner_read | fs::perms::owner_exec);
  auto denied = init_logging(dir.path() / "app");
  // Write access comes back before the assertions, so TempDir can still remove the folder when an
  // ASSERT returns early.
  fs::permissions(dir.path() / "app", fs::perms::owner_all);
  ASSERT_FALSE(denied);
  EXPECT_TRUE(denied.error().starts_with("initializing rolling file appender failed: Permission denied ("))
      << denied.error();
}

TEST(InitLogging, NewFoldersAreForTheOwnerOnly) {
  TempDir dir;
  fakes::ScopedEnv env{{"NO_COLOR", "1"}};
  StderrToFile err(dir.path() / "stderr");
  {
    auto guard = init_logging(dir.path() / "app");
    ASSERT_TRUE(guard) << guard.error();
  }
  // Both new folders have mode 0700: every owner bit and nothing for group or others.
  EXPECT_EQ(fs::status(dir.path() / "app").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir.path() / "app" / "logs").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(InitLogging, QueuedLinesReachTheFileWhenTheGuardEnds) {
  TempDir dir;
  fakes::ScopedEnv env{{"NO_COLOR", "1"}};
  StderrToFile err(dir.path() / "stderr");
  {
    auto guard = init_logging(dir.path());
    ASSERT_TRUE(guard);
    // 5000 lines is far under kQueueLines, so none are dropped and ending the guard writes each
    // one.
    for (int i = 0; i < 5000; ++i) info("ostrel::x", "line", {num("i", i)});
  }
  std::string file = slurp(dir.path() / "logs" / today_file());
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 5000);
  EXPECT_NE(file.find("line i=4999\n"), std::string::npos);
}

TEST(DailyFile, SwitchesAtUtcMidnightAndKeepsTheOldFileOnFailure) {
  TempDir dir;
  auto now = at(2026, 3, 9, 23, 59, 59, 900000);
  // The clock is a callable over `now`, captured by reference, so the test moves time between
  // writes.
  auto sink = detail::DailyUtcFileSink::open(dir.path(), "ostrel.log", [&] { return now; });
  ASSERT_TRUE(sink) << sink.error();
  auto write = [&](std::string_view line) {
    (*sink)->log(spdlog::details::log_msg("ostrel", spdlog::level::info, line));
  };
  write("one\n");
  // One tenth of a second later it is past UTC midnight, so the next line opens the new day's
  // file.
  now = at(2026, 3, 10, 0, 0, 0, 0);
  write("two\n");
  EXPECT_EQ(slurp(dir.path() / "ostrel.log.2026-03-09"), "one\n");
  EXPECT_EQ(slurp(dir.path() / "ostrel.log.2026-03-10"), "two\n");

  // The next day's file cannot be created: the message goes to stderr, lines to the old file.
  fs::remove(dir.path() / "ostrel.log.2026-03-10");
  // The 2026-03-10 file is unlinked but still open in the sink, while renaming the whole folder
  // away means the new day's file cannot be opened at its path.
  fs::path moved = dir.path().string() + "-moved";
  fs::rename(dir.path(), moved);
  now = at(2026, 3, 11, 8, 0, 0, 0);
  {
    TempDir err_dir;
    StderrToFile err(err_dir.path() / "stderr");
    write("three\n");
    std::fflush(stderr);
    EXPECT_TRUE(slurp(err_dir.path() / "stderr").starts_with("Couldn't create writer for logs: "));
  }
  write("four\n");  // reported once, not per line
  sink->reset();
  fs::rename(moved, dir.path());
  // With the sink closed and the folder back, no file for 2026-03-11 exists, so the sink made no
  // later attempt.
  EXPECT_FALSE(fs::exists(dir.path() / "ostrel.log.2026-03-11"));
}

// A write cut short (here by a file-size limit, as a full disk would) leaves half a line; the next
// line must not be glued to it.
TEST(DailyFile, LineAfterAFailedWriteStartsOnItsOwnLine) {
  TempDir dir;
  auto now = at(2026, 3, 9, 12, 0, 0, 0);
  auto sink = detail::DailyUtcFileSink::open(dir.path(), "ostrel.log", [&] { return now; });
  ASSERT_TRUE(sink) << sink.error();
  auto write = [&](std::string_view line) {
    (*sink)->log(spdlog::details::log_msg("ostrel", spdlog::level::info, line));
  };
  write("first line\n");

  rlimit saved{};
  // SIGXFSZ is ignored so that going past the size limit gives a short write instead of ending the
  // process.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // The file holds "first line\n", 11 bytes; a limit of 15 leaves four, so only "seco" of the next
  // line is written.
  small.rlim_cur = 15;  // room for four more bytes
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  write("second line\n");
  write("lost\n");  // nothing fits: dropped whole
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, old_handler);

  // The sink ends the cut line with a newline before this one, giving "seco\nthird line\n".
  write("third line\n");
  write("fourth line\n");
  EXPECT_EQ(slurp(dir.path() / "ostrel.log.2026-03-09"), "first line\nseco\nthird line\nfourth line\n");
}

TEST(Timestamp, Rfc3339WithMicroseconds) {
  EXPECT_EQ(detail::utc_timestamp(at(2026, 3, 9, 14, 5, 31, 123456)), "2026-03-09T14:05:31.123456Z");
  EXPECT_EQ(detail::utc_date(at(2026, 12, 31, 23, 59, 59, 999999)), "2026-12-31");
  // Calendar edges: a leap day, the turn of a century, and a time before the epoch, which must
  // round down to its own second and day.
  const struct {
    detail::SysTime time;
    const char* stamp;
  } cases[] = {
      {at(2024, 2, 29, 0, 0, 0, 0), "2024-02-29T00:00:00.000000Z"},
      {at(2000, 12, 31, 23, 59, 59, 999999), "2000-12-31T23:59:59.999999Z"},
      {at(1969, 12, 31, 23, 59, 59, 500000), "1969-12-31T23:59:59.500000Z"},
      {at(1970, 1, 1, 0, 0, 0, 0) - microseconds{1}, "1969-12-31T23:59:59.999999Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::utc_timestamp(c.time), c.stamp);
    // In each case the date is the first ten characters of the stamp.
    EXPECT_EQ(detail::utc_date(c.time), std::string(c.stamp).substr(0, 10));
  }
}

// ---- reading, size, clearing

class LogFolder : public ::testing::Test {
 protected:
  // Each test starts with an empty logs folder under dir_.
  void SetUp() override { fs::create_directories(logs()); }
  fs::path logs() const { return dir_.path() / "logs"; }
  // Writes a file and gives it a modification time `age` seconds in the past.
  void file(const std::string& name, std::string_view content, int age) {
    put(logs() / name, content);
    fs::last_write_time(logs() / name, fs::file_time_type::clock::now() - seconds(age));
  }
  TempDir dir_;
};

TEST_F(LogFolder, CapTakesTheEndOfTheNewestFile) {
  file("ostrel.log.2026-03-09", "0123456789abcdef", 0);
  file("ostrel.log.2026-03-08", "older", 100);
  // A cap of 10 against a 16-byte newest file gives its last 10 bytes, and the older file is not
  // read.
  EXPECT_EQ(read_logs(dir_.path(), 10).value(), "6789abcdef");
}

TEST_F(LogFolder, NewestWholeThenTheTailOfTheOlder) {
  file("ostrel.log.2026-03-08", std::string(50, 'o') + std::string(50, 'O'), 100);
  file("ostrel.log.2026-03-09", std::string(100, 'n'), 0);
  // 150 − 100 bytes of the newest file leaves 50, the last 50 of the older file, all 'O'; a large
  // cap gives both whole, newest first, a cap equal to the newest file gives only that file, and a
  // cap of 0 gives nothing.
  EXPECT_EQ(read_logs(dir_.path(), 150).value(), std::string(100, 'n') + std::string(50, 'O'));
  EXPECT_EQ(read_logs(dir_.path(), 1 << 20).value(),
            std::string(100, 'n') + std::string(50, 'o') + std::string(50, 'O'));
  EXPECT_EQ(read_logs(dir_.path(), 100).value(), std::string(100, 'n'));
  EXPECT_EQ(read_logs(dir_.path(), 0).value(), "");
}

TEST_F(LogFolder, CutInsideACharacterStartsAtTheNextOne) {
  // Bytes: a@0, b@1, first € at 2-4, second at 5-7, z@8. Cap 5 starts at 4, inside the first €,
  // and moves to 5: "€z"; cap 6 starts at 3 and also moves to 5; cap 7 starts at 2 on a boundary;
  // caps 3, 2 and 1 start at 6, 7 and 8 and all give "z".
  file("ostrel.log.2026-03-09", "ab\xe2\x82\xac\xe2\x82\xacz", 0);  // ab€€z, 9 bytes
  struct Case {
    std::uint64_t cap;
    const char* expected;
  };
  for (auto c : {Case{5, "\xe2\x82\xacz"}, Case{6, "\xe2\x82\xacz"}, Case{7, "\xe2\x82\xac\xe2\x82\xacz"},
                 Case{3, "z"}, Case{2, "z"}, Case{1, "z"}}) {
    EXPECT_EQ(read_logs(dir_.path(), c.cap).value(), c.expected) << c.cap;
  }
}

TEST_F(LogFolder, WhichFilesAreReadCountedAndCleared) {
  file("notes.log", "N", 0);
  file("readme.txt", "README", 10);
  file("my-ostrel-dump", "D", 20);
  file("bad.log", "\xff\xfe", 30);  // not UTF-8: skipped
  file("NOTES.LOG", "X", 40);         // extension test is case-sensitive
  fs::create_directory(logs() / "sub.log");
  put(logs() / "sub.log" / "inner", "IIIIIIIIII");
  // "ND": notes.log, age 0, then my-ostrel-dump, age 20; readme.txt and NOTES.LOG are not read,
  // and bad.log is skipped.
  EXPECT_EQ(read_logs(dir_.path(), 1000).value(), "ND");
  EXPECT_EQ(logs_size(dir_.path()), 1u + 6u + 1u + 2u + 1u);  // the subfolder counts as zero

  auto listed = list_log_files(logs());
  EXPECT_EQ(listed.size(), 4u);  // notes.log, my-ostrel-dump, bad.log, sub.log

  // 11 bytes is every file in the folder, so clearing removes readme.txt and NOTES.LOG too, not
  // only the listed files.
  EXPECT_EQ(clear_logs(dir_.path()).value(), 11u);
  EXPECT_FALSE(fs::exists(logs() / "readme.txt"));
  EXPECT_TRUE(fs::exists(logs() / "sub.log" / "inner"));  // subfolders are left alone
  EXPECT_EQ(logs_size(dir_.path()), 0u);
}

TEST(LogFolderMissing, EmptyZeroZero) {
  TempDir dir;
  // A missing folder is no error: empty text, zero size and nothing cleared.
  EXPECT_EQ(read_logs(dir.path() / "nowhere", 100).value(), "");
  EXPECT_EQ(logs_size(dir.path() / "nowhere"), 0u);
  EXPECT_EQ(clear_logs(dir.path() / "nowhere").value(), 0u);
}

TEST(LogFolderUnlistable, ReadAndClearFail) {
  TempDir dir;
  // With logs a file, reading and clearing fail with the same message, while the size just answers
  // zero.
  put(dir.path() / "logs", "a file, not a folder");
  auto read = read_logs(dir.path(), 100);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("Failed to read logs directory: ")) << read.error();
  auto cleared = clear_logs(dir.path());
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error(), read.error());
  EXPECT_EQ(logs_size(dir.path()), 0u);
}

}  // namespace
}  // namespace ostrel::logging

namespace ostrel::logging {
namespace {

TEST(LineQueue, DropsNewLinesWhenFullAndNeverBlocks) {
  EXPECT_EQ(detail::kQueueLines, 128000u);
  std::mutex gate;
  std::atomic<bool> writing{false};
  std::vector<std::string> written;
  // Holding the gate stalls the writer inside its first call, so later pushes can only fill the
  // queue.
  std::unique_lock hold(gate);  // the writer thread stalls on its first line
  detail::LineQueue queue(
      [&](const std::string& line) {
        writing = true;
        std::lock_guard lock(gate);
        written.push_back(line);
      },
      {}, 4);
  queue.start();
  queue.push("first");
  while (!writing) std::this_thread::yield();  // "first" has left the queue

  auto started = steady_clock::now();
  for (int i = 0; i < 10; ++i) queue.push("line " + std::to_string(i));
  EXPECT_LT(steady_clock::now() - started, seconds(1));
  hold.unlock();
  queue.close();  // drains what fitted
  // A push after close writes nothing.
  queue.push("after close");
  EXPECT_EQ(written, (std::vector<std::string>{"first", "line 0", "line 1", "line 2", "line 3"}));
}

TEST(LineQueue, InlineWritesEachLineOnItsCallersThreadBeforePushReturns) {
  std::mutex mu;
  std::vector<std::pair<std::thread::id, std::string>> written;
  detail::LineQueue queue(
      [&](const std::string& line) {
        std::lock_guard lock(mu);
        written.emplace_back(std::this_thread::get_id(), line);
      },
      {}, 1);  // a capacity of one drops nothing: no line waits in a queue
  // Inline mode has no writer thread: push calls the writer itself before it returns.
  queue.start_inline();
  queue.push("first");
  queue.push("second");
  ASSERT_EQ(written.size(), 2u);  // already there, no writer to wait for
  EXPECT_EQ(written[1].second, "second");
  EXPECT_EQ(written[0].first, std::this_thread::get_id());

  std::thread other([&] { queue.push("from another thread"); });
  // The id is read before join, since a joined thread no longer has an id.
  const std::thread::id other_id = other.get_id();
  other.join();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[2], std::make_pair(other_id, std::string("from another thread")));

  queue.close();
  queue.push("after close");
  EXPECT_EQ(written.size(), 3u);
}

TEST(InitLogging, WritingOnTheCallingThreadPutsEachLineInTheFileAtOnce) {
  TempDir dir;
  fakes::ScopedEnv env{{"OSTREL_LOG", std::nullopt}, {"NO_COLOR", "1"}};
  TempDir err_dir;
  StderrToFile err(err_dir.path() / "stderr");
  // With FileWrites::OnCallingThread the line is in the file when info returns, without waiting
  // for the guard to end.
  auto guard = init_logging(dir.path() / "app", FileWrites::OnCallingThread);
  ASSERT_TRUE(guard) << guard.error();
  info("ostrel::x", "written before the call returns");
  EXPECT_NE(slurp(dir.path() / "app" / "logs" / today_file()).find("written before the call returns"),
            std::string::npos);
}

}  // namespace
}  // namespace ostrel::logging
