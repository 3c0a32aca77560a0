/*
 * Each log event first goes to every live test Capture, then, if a pipeline is installed and its
 * filter passes the event, one line is formatted, written to standard error (coloured unless
 * NO_COLOR is set) and handed in plain form to a queue that writes it to a daily file.
 * init_logging builds a pipeline and puts it in one process-wide slot; only one can be installed
 * at a time, and the Guard it returns uninstalls and closes it, with an atexit hook doing the same
 * for one still installed. Emitting threads copy the shared_ptr under a mutex, so a pipeline stays
 * alive while a line is handed over even if it is uninstalled meanwhile. The remaining functions
 * list, measure, read and delete the files of the logs folder.
 */
#include "logging.hpp"

#include "support/file.hpp"
#include "support/text.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "logging/internal.hpp"

namespace fs = std::filesystem;

namespace ostrel::logging {
namespace {

// Everything one installation owns. Emitting threads hold a reference while they hand over a
// line; closing drains the queue and joins the writer thread.
struct Pipeline {
  // Decides per level and target whether an event reaches standard error and the file; captures do
  // not consult it.
  detail::Filter filter;
  // Only standard error gets the coloured line; the file always gets the plain one.
  bool colour = true;
  // Set by init_logging before the pipeline is installed; write_file and close rely on it being
  // there.
  std::unique_ptr<detail::LineQueue> queue;

  void write_file(std::string line) { queue->push(std::move(line)); }
  void close() { queue->close(); }
};

// Process-wide state: mu guards the installed slot, stderr_mu keeps lines from different threads
// from interleaving, capture_mu guards the capture map.
struct Globals {
  std::mutex mu;
  std::shared_ptr<Pipeline> installed;
  std::mutex stderr_mu;

  std::mutex capture_mu;
  // Lets record_capture return without locking when no Capture exists; it changes only under
  // capture_mu together with the map.
  std::atomic<int> capture_count{0};
  // Keyed by each Capture's address; every event is appended to every entry.
  std::map<const Capture*, std::vector<Event>> captures;
};

Globals& globals() {
  static Globals* g = new Globals();  // never destroyed: events may come from late destructors
  return *g;
}

std::shared_ptr<Pipeline> installed_pipeline() {
  auto& g = globals();
  std::lock_guard lock(g.mu);
  return g.installed;
}

// The slot is cleared only if it still holds p, so a pipeline already taken out by close_at_exit
// leaves it untouched; the queue is closed outside the lock, so emitters are not held up while it
// drains.
void uninstall(const std::shared_ptr<Pipeline>& p) {
  auto& g = globals();
  {
    std::lock_guard lock(g.mu);
    if (g.installed == p) g.installed.reset();
  }
  p->close();
}

// Registered with atexit; moves the pipeline out of the slot under the lock, then closes it, so
// events after this go nowhere.
void close_at_exit() {
  auto& g = globals();
  std::shared_ptr<Pipeline> p;
  {
    std::lock_guard lock(g.mu);
    p = std::move(g.installed);
  }
  if (p) p->close();
}

void record_capture(Level level, std::string_view target, std::string_view message,
                    std::span<const Field> fields) {
  auto& g = globals();
  // With no Capture alive this returns before taking the lock.
  if (g.capture_count.load(std::memory_order_acquire) == 0) return;
  std::lock_guard lock(g.capture_mu);
  for (auto& [owner, events] : g.captures) {
    events.push_back(Event{level, std::string(target), std::string(message),
                           std::vector<Field>(fields.begin(), fields.end())});
  }
}

void emit(Level level, std::string_view target, std::string_view message,
          std::span<const Field> fields) {
  // Captures are fed before the pipeline and filter checks, so tests see every event even when
  // logging was never started.
  record_capture(level, target, message, fields);
  // The copied shared_ptr keeps the pipeline alive for this call even if it is uninstalled on
  // another thread.
  auto p = installed_pipeline();
  if (!p || !p->filter.enabled(level, target)) return;
  auto now = std::chrono::system_clock::now();
  // Both lines are formatted from the same timestamp, so standard error and the file agree.
  std::string plain = detail::format_line(now, level, target, message, fields, false);
  plain.push_back('\n');
  {
    std::string coloured;
    const std::string* out = &plain;
    if (p->colour) {
      coloured = detail::format_line(now, level, target, message, fields, true);
      coloured.push_back('\n');
      out = &coloured;
    }
    // One lock around write and flush keeps each line whole on standard error.
    std::lock_guard lock(globals().stderr_mu);
    std::fwrite(out->data(), 1, out->size(), stderr);
    std::fflush(stderr);
  }
  // The plain line, without colour codes, is moved into the file queue since nothing here needs it
  // any more.
  p->write_file(std::move(plain));
}

bool colour_from_environment() {
  // Colour is on when NO_COLOR is unset or empty; NO_COLOR=1 turns it off.
  const char* v = std::getenv("NO_COLOR");
  return v == nullptr || *v == '\0';
}

}  // namespace

struct Guard::State {
  std::shared_ptr<Pipeline> pipeline;
};

Guard::Guard() = default;
// A moved-from or default Guard has no state and does nothing; otherwise its pipeline is
// uninstalled and closed.
Guard::~Guard() {
  if (state_ && state_->pipeline) uninstall(state_->pipeline);
}
Guard::Guard(Guard&&) noexcept = default;
// Move assignment first uninstalls the pipeline this guard held, then takes the other's; assigning
// a guard to itself changes nothing.
Guard& Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    if (state_ && state_->pipeline) uninstall(state_->pipeline);
    state_ = std::move(other.state_);
  }
  return *this;
}

Field text(std::string_view name, std::string_view value) {
  return Field{std::string(name), std::string(value), true};
}
Field display(std::string_view name, std::string_view value) {
  return Field{std::string(name), std::string(value), false};
}
Field num(std::string_view name, std::int64_t v) {
  return Field{std::string(name), fmt::format("{}", v), false};
}
Field num(std::string_view name, std::uint64_t v) {
  return Field{std::string(name), fmt::format("{}", v), false};
}
Field num(std::string_view name, int v) {
  return Field{std::string(name), fmt::format("{}", v), false};
}
// Worked: 3.0 formats as "3" and becomes "3.0", -4.0 becomes "-4.0", while "2.5" and "1e+20"
// already hold other characters and stay as they are.
Field num(std::string_view name, double v) {
  std::string s = fmt::format("{}", v);
  // Whole numbers keep a ".0" so they read as floating point.
  if (s.find_first_not_of("-0123456789") == std::string::npos) s += ".0";
  return Field{std::string(name), std::move(s), false};
}
Field flag(std::string_view name, bool v) {
  return Field{std::string(name), v ? "true" : "false", false};
}

void log(Level level, std::string_view target, std::string_view message,
         std::initializer_list<Field> fields) {
  // Both overloads hand emit a span over the caller's fields without copying them.
  emit(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}

void log(Level level, std::string_view target, std::string_view message,
         const std::vector<Field>& fields) {
  emit(level, target, message, std::span<const Field>(fields.data(), fields.size()));
}

Result<Guard> init_logging(const fs::path& app_data, FileWrites writes) {
  const fs::path dir = app_data / "logs";
  // The data folder is made for the owner alone: it holds the store and the logs.
  const std::error_code made = support::file::create_private_directories(dir);

  auto sink = detail::DailyUtcFileSink::open(dir, "ostrel.log");
  if (!sink) {
    // The folder's own failure is the cause; opening a file in a folder that is not there can only
    // say "No such file or directory".
    if (made) {
      return fail(fmt::format("initializing rolling file appender failed: {} ({})", made.message(), dir.string()));
    }
    return fail("initializing rolling file appender failed: " + sink.error());
  }

  // The queue's two callbacks share the sink: one writes each line as an info message named
  // "ostrel", the other flushes it.
  auto pipeline = std::make_shared<Pipeline>();
  pipeline->queue = std::make_unique<detail::LineQueue>(
      [file = *sink](const std::string& line) {
        file->log(spdlog::details::log_msg("ostrel", spdlog::level::info,
                                           spdlog::string_view_t(line.data(), line.size())));
      },
      [file = *sink] { file->flush(); });
  // A writer thread that cannot start throws system_error, turned here into a failure before
  // anything is installed.
  try {
    if (writes == FileWrites::OnCallingThread) {
      pipeline->queue->start_inline();
    } else {
      pipeline->queue->start();
    }
  } catch (const std::system_error& e) {
    return fail(fmt::format("failed to start the log writer thread: {}", e.what()));
  }
  // Filter and colour are read from the environment once per start; later changes to the variables
  // have no effect on this pipeline.
  pipeline->filter = detail::filter_from_environment();
  pipeline->colour = colour_from_environment();

  auto& g = globals();
  {
    std::lock_guard lock(g.mu);
    // Only one pipeline may be installed: a second start closes its own new queue and fails,
    // leaving the first in place.
    if (g.installed) {
      pipeline->close();
      return fail("failed to set global default subscriber");
    }
    g.installed = pipeline;
  }
  // The atexit hook is registered once per process, however many times logging is started.
  static std::once_flag at_exit_once;
  std::call_once(at_exit_once, [] { std::atexit(close_at_exit); });

  Guard guard;
  guard.state_ = std::make_unique<Guard::State>();
  guard.state_->pipeline = std::move(pipeline);
  return guard;
}

// Does not descend into subfolders; an unreadable folder gives an empty list and an error mid-way
// keeps what was found. A file like ostrel.log.YYYY-MM-DD has no ".log" extension and is picked by
// its name.
std::vector<fs::path> list_log_files(const fs::path& log_dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(log_dir, ec);
  if (ec) return out;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    std::string name = p.filename().string();
    if (p.extension() == ".log" || name.find("ostrel") != std::string::npos) out.push_back(p);
  }
  return out;
}

// Counts every regular file in logs, not just those list_log_files picks; an unreadable folder
// gives 0 and files whose size cannot be read are skipped.
std::uint64_t logs_size(const fs::path& app_data) {
  std::uint64_t total = 0;
  std::error_code ec;
  fs::directory_iterator it(app_data / "logs", ec);
  if (ec) return 0;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    auto size = it->file_size(fec);
    if (!fec) total += size;
  }
  return total;
}

Result<std::string> read_logs(const fs::path& app_data, std::uint64_t max_bytes) {
  const fs::path dir = app_data / "logs";
  std::error_code ec;
  (void)fs::status(dir, ec);
  // An error from status gives empty text rather than a failure; only a folder that can be stat-ed
  // but not listed fails.
  if (ec) return std::string();
  fs::directory_iterator probe(dir, ec);
  if (ec) return fail("Failed to read logs directory: " + ec.message());

  struct Entry {
    fs::path path;
    std::optional<fs::file_time_type> modified;
  };
  std::vector<Entry> entries;
  for (auto& p : list_log_files(dir)) {
    std::error_code mec;
    auto t = fs::last_write_time(p, mec);
    entries.push_back({p, mec ? std::nullopt : std::optional(t)});
  }
  // Newest first by modification time; files whose time could not be read go last, in listing
  // order since the sort is stable.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.modified && b.modified) return *a.modified > *b.modified;
    return a.modified.has_value() && !b.modified.has_value();
  });

  std::string out;
  std::uint64_t total = 0;
  // Worked: with max_bytes 1048576, a newest file of 300000 bytes read whole leaves 748576 bytes
  // for the next; a file read only in part ends the loop, as the limit is then reached.
  for (const auto& e : entries) {
    if (total >= max_bytes) break;
    // Only the bytes that can still fit are read, however large the file.
    auto tail = support::file::read_utf8_tail(e.path, max_bytes - total);
    // A file that cannot be read is skipped without failing the whole read.
    if (!tail) continue;
    out += tail->text;
    if (!tail->whole) break;
    total += tail->text.size();
  }
  return out;
}

Result<std::uint64_t> clear_logs(const fs::path& app_data) {
  const fs::path dir = app_data / "logs";
  std::error_code ec;
  (void)fs::status(dir, ec);
  // As in read_logs, an error from status gives 0 rather than a failure.
  if (ec) return std::uint64_t{0};
  fs::directory_iterator it(dir, ec);
  if (ec) return fail("Failed to read logs directory: " + ec.message());
  std::vector<fs::path> files;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code fec;
    if (it->is_regular_file(fec)) files.push_back(it->path());
  }
  std::uint64_t total = 0;
  // Files are gathered first and deleted afterwards, so the folder is not changed while it is
  // iterated; each size is taken before its removal.
  for (const auto& p : files) {
    std::error_code fec;
    auto size = fs::file_size(p, fec);
    if (!fec) total += size;
    fs::remove(p, fec);  // counted even when it cannot be deleted
  }
  return total;
}

// With duplicate names, the first field wins.
std::string Event::field(std::string_view name) const {
  for (const auto& f : fields) {
    if (f.name == name) return f.value;
  }
  return {};
}

Capture::Capture() {
  auto& g = globals();
  std::lock_guard lock(g.capture_mu);
  // operator[] creates an empty event list for this capture before the count is raised, both under
  // the lock.
  g.captures[this];
  g.capture_count.fetch_add(1, std::memory_order_release);
}

Capture::~Capture() {
  auto& g = globals();
  std::lock_guard lock(g.capture_mu);
  // The entry and the count go down together under the same lock.
  g.captures.erase(this);
  g.capture_count.fetch_sub(1, std::memory_order_release);
}

std::vector<Event> Capture::events() const {
  auto& g = globals();
  std::lock_guard lock(g.capture_mu);
  auto it = g.captures.find(this);
  // Returns a copy, so the caller's list does not change as further events arrive.
  return it == g.captures.end() ? std::vector<Event>{} : it->second;
}

bool Capture::contains(Level level, std::string_view message) const {
  auto& g = globals();
  std::lock_guard lock(g.capture_mu);
  auto it = g.captures.find(this);
  if (it == g.captures.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](const Event& e) {
    return e.level == level && e.message == message;
  });
}

}  // namespace ostrel::logging
