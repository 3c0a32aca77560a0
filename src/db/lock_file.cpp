#include "db/lock_file.hpp"

#include <fcntl.h>
#include <unistd.h>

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

Status LockFile::lock(std::uint64_t byte) const {
  struct flock range = byte_range(F_WRLCK, byte);
  while (fcntl(fd_, F_OFD_SETLKW, &range) != 0) {
    if (errno != EINTR) return fail("Failed to lock " + path_.string() + ": " + std::strerror(errno));
  }
  return {};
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
