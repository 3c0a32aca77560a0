#include "db/lock_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace ostrel::db::detail {

namespace {

struct flock byte_range(short type, std::uint64_t byte) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(byte);
  range.l_len = 1;
  range.l_pid = 0;  // required by open-file-description locks
  return range;
}

}  // namespace

Result<LockFile> LockFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("Failed to open the lock file " + path.string() + ": " + std::strerror(errno));
  return LockFile(fd, path);
}

LockFile::LockFile(LockFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

LockFile::~LockFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<bool> LockFile::lock_setup_within(std::chrono::milliseconds limit, support::Sleeper& sleeper) const {
  // A blocking wait could not be given an end. Short steps, as a holder is usually done within
  // milliseconds and many openers may be waiting in turn; a try costs next to nothing.
  using std::chrono::milliseconds;
  constexpr std::array<milliseconds, 3> kSteps = {milliseconds(1), milliseconds(2), milliseconds(5)};
  std::uint64_t seen = setup_progress();
  milliseconds idle{0};
  for (std::size_t attempt = 0;; ++attempt) {
    auto held = try_lock(kSetupByte);
    if (!held || *held) return held;
    // A step applied, or the byte handed to the next opener, since the last look.
    if (const std::uint64_t now = setup_progress(); now != seen) {
      seen = now;
      idle = milliseconds(0);
    }
    if (idle >= limit) return false;
    const milliseconds step = std::min(kSteps[std::min(attempt, kSteps.size() - 1)], limit - idle);
    sleeper.sleep_for(step);
    idle += step;
  }
}

void LockFile::count_setup_progress() const {
  const std::uint64_t next = setup_progress() + 1;
  (void)!pwrite(fd_, &next, sizeof next, 0);
}

std::uint64_t LockFile::setup_progress() const {
  std::uint64_t count = 0;
  if (pread(fd_, &count, sizeof count, 0) != static_cast<ssize_t>(sizeof count)) return 0;
  return count;
}

Result<bool> LockFile::try_lock(std::uint64_t byte) const {
  struct flock range = byte_range(F_WRLCK, byte);
  if (fcntl(fd_, F_OFD_SETLK, &range) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) return false;
  return fail("Failed to lock " + path_.string() + ": " + std::strerror(errno));
}

void LockFile::unlock(std::uint64_t byte) const {
  struct flock range = byte_range(F_UNLCK, byte);
  (void)fcntl(fd_, F_OFD_SETLK, &range);
}

}  // namespace ostrel::db::detail
