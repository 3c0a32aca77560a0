#pragma once
// Whole-file reads of small local files (settings, log files, browser preferences), the private
// folders the program keeps its data in, and the one way it writes a file in place of another.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/result.hpp"

namespace ostrel::support::file {

// The whole file; nullopt when it cannot be opened or read, is not a regular file (a FIFO would
// block, a device never end), or is not valid UTF-8.
std::optional<std::string> read_utf8(const std::filesystem::path& path);

// Creates the folder and any missing parents with mode 0700 (other local users cannot list or
// read what is in them); existing folders are left as they are. Fails with the cause of the
// first folder that could not be made.
std::error_code create_private_directories(const std::filesystem::path& dir);

// The end of a file of any size, reading no more than max_bytes of it: the whole file when it
// fits, else its last max_bytes bytes less any leading partial character. nullopt when it
// cannot be read or what was read is not valid UTF-8.
struct Tail {
  std::string text;
  bool whole = false;
};
std::optional<Tail> read_utf8_tail(const std::filesystem::path& path, std::uint64_t max_bytes);

struct WriteOptions {
  mode_t mode = 0666;    // before the umask
  bool durable = false;  // the data and the folder's entry survive a crash once it returns
};

// A file written in full beside its final name but not yet under it. It is created exclusively
// under a fresh name and never through a link, so nothing planted in the folder is written
// through; a reader of the final name sees the old file or the whole new one. Dropped without a
// commit, it is removed. Errors read "Failed to write <target>: <cause>".
class StagedFile {
 public:
  static Result<StagedFile> write(const std::filesystem::path& target, std::string_view bytes,
                                  const WriteOptions& options = {});

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  // Moves it under its target name, replacing whatever is there (a link is replaced, not followed).
  Status commit();
  // Moves it under `name`, a name in the same folder, only when nothing is there: false, and
  // still staged, when the name is taken. On a file system with neither no-replace renames nor
  // links, the name is made exclusively and the bytes copied in (see take_free_name).
  Result<bool> commit_if_free(const std::filesystem::path& name);

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& staged_path() const { return staged_; }

 private:
  StagedFile(std::filesystem::path target, std::filesystem::path staged, bool durable)
      : target_(std::move(target)), staged_(std::move(staged)), durable_(durable) {}
  void discard();

  std::filesystem::path target_;
  std::filesystem::path staged_;
  bool durable_ = false;
};

// Moves every staged file under its target name, all or none. What stands at each name is kept
// aside first (a folder there is the error before anything moves); when a move fails, the names
// already replaced get back what they held, or are removed when they held nothing. The error is
// that of the file that could not be placed, whose index goes to `failed` when given; files not
// yet placed stay staged.
Status commit_together(std::span<StagedFile> files, std::size_t* failed = nullptr);

// How a folder's file system lets a free name be taken without ever replacing what stands there:
// a hard link, a no-replace rename, or, where it has neither (exFAT and FAT through FUSE), a file
// made with O_EXCL that the bytes are copied into and synced. Found by trying, not by the file
// system's name; `untried` until a call has answered for the folder.
enum class NameWay { untried, link, rename, copy };

struct TakenName {
  bool taken = false;  // false: something stood at the name, which is untouched
  int copy_fd = -1;    // the copy now at the name, open for the caller to hold and close (NameWay::copy)
};

// Gives the file at `from` (open as `from_fd`, or -1 to have it opened when a copy needs it) the
// name `to` in the same folder, only while nothing stands there, in the way `way` says, tried out
// (links first with `keep_from`, else renames first) and noted there while untried. With
// `keep_from` the file keeps `from` too where it is linked, else `from` is gone once it returns
// taken. A copy that fails is taken back (take_back_name). Errors read "Failed to write <to>: <cause>".
Result<TakenName> take_free_name(const std::filesystem::path& from, int from_fd, const std::filesystem::path& to,
                                 NameWay& way, bool keep_from);

// Takes back `name` only while it is the file open as `own_fd`. Whatever stands there is first
// moved, in one step, to a fresh name in `holding` (a folder of the caller's own on the same file
// system), and only then judged by device and inode against the open file: the caller's own file
// is removed; anything else is put back without replacing anything, under `name` or, when that
// has been taken meanwhile, under the first free `alternative(1)`, `alternative(2)` …, and kept
// in `holding` when it cannot be put back at all. `captured` runs between the taking and the
// judging. Returns where another program's file is now when that is not `name`.
std::optional<std::filesystem::path> take_back_name(const std::filesystem::path& name, int own_fd,
                                                    const std::filesystem::path& holding,
                                                    const std::function<std::filesystem::path(int)>& alternative = {},
                                                    const std::function<void()>& captured = {});

// Makes the folder's entries (names made, renamed or removed in it) survive a crash; 0, or the
// errno that stopped it.
int sync_folder(const std::filesystem::path& dir);

// StagedFile::write then commit: the file at `path` is replaced by `bytes` whole, or left as it was.
Status write_replacing(const std::filesystem::path& path, std::string_view bytes, const WriteOptions& options = {});

}  // namespace ostrel::support::file
