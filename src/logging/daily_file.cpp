#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "logging/internal.hpp"

namespace ostrel::logging::detail {
namespace {

// Lines arrive formatted, so the sink's formatter only passes the text on; spdlog's default one
// would compile its pattern at every start for nothing.
class PassThroughFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
  }
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<PassThroughFormatter>(); }
};

SysTime start_of_next_utc_day(SysTime t) {
  using namespace std::chrono;
  return floor<days>(t) + days{1};
}

}  // namespace

DailyUtcFileSink::DailyUtcFileSink(std::filesystem::path dir, std::string prefix, Now now)
    : spdlog::sinks::base_sink<std::mutex>(std::make_unique<PassThroughFormatter>()),
      dir_(std::move(dir)),
      prefix_(std::move(prefix)),
      now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
}

Result<std::shared_ptr<DailyUtcFileSink>> DailyUtcFileSink::open(std::filesystem::path dir,
                                                                 std::string prefix, Now now) {
  auto sink = std::make_shared<DailyUtcFileSink>(std::move(dir), std::move(prefix), std::move(now));
  if (auto st = sink->open_for(sink->now_()); !st) return fail(st.error());
  return sink;
}

DailyUtcFileSink::~DailyUtcFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path DailyUtcFileSink::current_path() {
  std::lock_guard lock(mutex_);
  return path_;
}

Status DailyUtcFileSink::open_for(SysTime t) {
  // The switch time moves on even when opening fails, so a bad day is reported once, not per line.
  next_switch_ = start_of_next_utc_day(t);
  std::filesystem::path path = dir_ / (prefix_ + "." + utc_date(t));
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fail(fmt::format("{} ({})", std::strerror(errno), path.string()));
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  cut_line_ = false;
  path_ = std::move(path);
  return {};
}

std::size_t DailyUtcFileSink::write_out(std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return done;
}

void DailyUtcFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  SysTime now = now_();
  if (now >= next_switch_) {
    if (auto st = open_for(now); !st) {
      std::string text = "Couldn't create writer for logs: " + st.error() + "\n";
      std::fwrite(text.data(), 1, text.size(), stderr);
    }
  }
  if (fd_ < 0) return;
  if (cut_line_) {
    if (write_out("\n") != 1) return;  // still failing: this line could only be cut off too
    cut_line_ = false;
  }
  const std::string_view line(msg.payload.data(), msg.payload.size());
  const std::size_t written = write_out(line);
  if (written > 0 && written < line.size()) cut_line_ = true;
}

// Lines are written unbuffered; nothing is held back.
void DailyUtcFileSink::flush_() {}

}  // namespace ostrel::logging::detail
