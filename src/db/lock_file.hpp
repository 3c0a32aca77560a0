#pragma once
// The store's lock file "ostrel.db-lock", beside the database: advisory locks on single bytes of
// it, taken as open-file-description locks. Such a lock belongs to one opening of the file (not
// to the process), so two Database objects of one process see each other's locks, and the kernel
// drops every lock of a process that ends, however it ends (a crash, kill -9, power loss).
//
//   byte 0       the store's set-up (creation, journal mode, migration), one opener at a time
//   byte <id>    the scan with that id is running, held by the process that runs it
#include <chrono>
#include <cstdint>
#include <filesystem>

#include "support/clock.hpp"
#include "support/result.hpp"

namespace ostrel::db::detail {

inline constexpr std::uint64_t kSetupByte = 0;

class LockFile {
 public:
  // Opens (creating it when missing) the lock file. Not inherited by child processes, which
  // would otherwise keep a dead owner's locks alive.
  static Result<LockFile> open(const std::filesystem::path& path);

  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&&) = delete;
  LockFile(const LockFile&) = delete;
  ~LockFile();

  // Takes the byte, trying again after short waits while another opening holds it, for `limit`
  // in all: a holder that hangs or is stopped must not block this process for ever. false when
  // the byte is still held elsewhere at the end.
  Result<bool> lock_within(std::uint64_t byte, std::chrono::milliseconds limit, support::Sleeper& sleeper) const;
  // true when the byte is now held here; false when another opening holds it.
  Result<bool> try_lock(std::uint64_t byte) const;
  // Gives the byte up; a byte not held here is left as it is.
  void unlock(std::uint64_t byte) const;

 private:
  LockFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
};

}  // namespace ostrel::db::detail
