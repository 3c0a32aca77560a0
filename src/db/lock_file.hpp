#pragma once
// The store's lock file "ostrel.db-lock", beside the database: advisory locks on single bytes of
// it, taken as open-file-description locks. Such a lock belongs to one opening of the file (not
// to the process), so two Database objects of one process see each other's locks, and the kernel
// drops every lock of a process that ends, however it ends (a crash, kill -9, power loss).
//
//   byte 0       the store's set-up (creation, journal mode, migration), one opener at a time
//   byte <id>    the scan with that id is running, held by the process that runs it
//
// The file's first 8 bytes (its only content) count the set-up's progress: the opener holding
// byte 0 adds one when it takes the byte and at each migration step it applies, so that openers
// waiting for it tell a slow set-up from a hung one. The count is only ever compared with an
// earlier reading of itself; a file without it reads as 0.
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

  // Takes the set-up byte, trying again after short waits while another opening holds it, until
  // `limit` has passed without the holder's progress count moving: a slow holder is waited for,
  // one that hangs or is stopped must not block this process for ever. Only the waits given to
  // `sleeper` count as time passing. false when the byte is still held elsewhere at the end.
  Result<bool> lock_setup_within(std::chrono::milliseconds limit, support::Sleeper& sleeper) const;
  // Adds one to the set-up's progress count; only while holding the set-up byte. A count that
  // cannot be written leaves waiting openers the time-out from their last reading, as before.
  void count_setup_progress() const;
  // The set-up's progress count as it stands.
  std::uint64_t setup_progress() const;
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
