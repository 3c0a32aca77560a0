#include <cerrno>
#include <cstring>

#include "logging/internal.hpp"

namespace ostrel::logging::detail {
namespace {

SysTime start_of_next_utc_day(SysTime t) {
  using namespace std::chrono;
  return floor<days>(t) + days{1};
}

}  // namespace

DailyUtcFileSink::DailyUtcFileSink(std::filesystem::path dir, std::string prefix, Now now)
    : dir_(std::move(dir)), prefix_(std::move(prefix)), now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
}

Result<std::shared_ptr<DailyUtcFileSink>> DailyUtcFileSink::open(std::filesystem::path dir,
                                                                 std::string prefix, Now now) {
  auto sink = std::make_shared<DailyUtcFileSink>(std::move(dir), std::move(prefix), std::move(now));
  if (auto st = sink->open_for(sink->now_()); !st) return fail(st.error());
  return sink;
}

DailyUtcFileSink::~DailyUtcFileSink() {
  if (file_ != nullptr) std::fclose(file_);
}

std::filesystem::path DailyUtcFileSink::current_path() {
  std::lock_guard lock(mutex_);
  return path_;
}

Status DailyUtcFileSink::open_for(SysTime t) {
  // The switch time moves on even when opening fails, so a bad day is reported once, not per line.
  next_switch_ = start_of_next_utc_day(t);
  std::filesystem::path path = dir_ / (prefix_ + "." + utc_date(t));
  std::FILE* f = std::fopen(path.c_str(), "ae");
  if (f == nullptr) return fail(fmt::format("{} ({})", std::strerror(errno), path.string()));
  if (file_ != nullptr) std::fclose(file_);
  file_ = f;
  path_ = std::move(path);
  return {};
}

void DailyUtcFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  SysTime now = now_();
  if (now >= next_switch_) {
    if (auto st = open_for(now); !st) {
      std::string text = "Couldn't create writer for logs: " + st.error() + "\n";
      std::fwrite(text.data(), 1, text.size(), stderr);
    }
  }
  if (file_ == nullptr) return;
  std::fwrite(msg.payload.data(), 1, msg.payload.size(), file_);
  std::fflush(file_);
}

void DailyUtcFileSink::flush_() {
  if (file_ != nullptr) std::fflush(file_);
}

}  // namespace ostrel::logging::detail
