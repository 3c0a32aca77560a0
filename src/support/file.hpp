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

// ---- names in a folder that other programs use too

// How a folder's file system lets a free name be taken without ever replacing what stands there:
// a hard link, a no-replace rename, or, where it has neither (exFAT and FAT through FUSE), a file
// made with O_EXCL that the bytes are copied into and synced.
enum class NameWay { link, rename, copy };
std::string_view name_way_text(NameWay way);
std::optional<NameWay> name_way_of(std::string_view text);

// The way of the file system that `scratch`, a folder of the caller's own, is on, found by trying
// there rather than by the file system's name. Errors read "Failed to write <scratch>: <cause>".
Result<NameWay> find_name_way(const std::filesystem::path& scratch);

struct TakenName {
  bool taken = false;  // false with error 0: something stood at the name, which is untouched
  int error = 0;       // the errno that stopped it
  // NameWay::copy: the file made at the name, open for the caller to hold and close; whole and
  // synced when taken, else a copy cut short that the caller is to take back.
  int copy_fd = -1;
};

// Gives the file at `from`, open as `from_fd` (needed for a copy), the name `to` in the same
// folder only while nothing stands there, in the way `way`: linked (`from` stays its second name),
// renamed (`from` is gone) or copied (`from` stays). `halfway` runs in the middle of a copy.
TakenName take_free_name(const std::filesystem::path& from, int from_fd, const std::filesystem::path& to,
                         NameWay way, const std::function<void()>& halfway = {});

// A fresh name in `holding` (a folder of the caller's own) that nothing stands at now: where
// take_back_name may put what it takes aside.
std::filesystem::path fresh_aside(const std::filesystem::path& holding);

// What a take-back and a put-back tell the caller and let it note before each step.
struct TakeBackSteps {
  // Where another program's file may go when its own name has been taken again meanwhile:
  // alternative(1), alternative(2) …; none: only its own name.
  std::function<std::filesystem::path(int)> alternative;
  // Before a try at putting `aside` back under the free name `to`; false: the try is not made.
  std::function<bool(const std::filesystem::path& aside, const std::filesystem::path& to)> before_put;
  // Before a copy cut short at `name` (of the file at `of`, being put back) is moved to `aside` to
  // be taken back; false: it stays where it is.
  std::function<bool(const std::filesystem::path& name, const std::filesystem::path& aside,
                     const std::filesystem::path& of)>
      before_cut;
  // For tests: "taking aside" before the move, "taking back" once moved and before the judging,
  // "putting back" before each try, "linked back" between a put-back's link and the removal of the
  // aside name, "copying back" in the middle of a put-back's copy.
  std::function<void(std::string_view step)> step;
};

struct TakenBack {
  enum class What {
    nothing,  // nothing stood there, or it could not be moved: it stays
    own,      // the caller's own file, removed
    back,     // another program's file, back under its name
    moved,    // another program's file, under `where` as its name was taken again
    kept,     // another program's file that could not be put back: it waits at `where`
  };
  What what = What::nothing;
  std::filesystem::path where;
  int error = 0;  // kept: why
};

// Takes back `name` only while it is the caller's own file. Whatever stands there is first moved,
// in one step, to `aside` (from fresh_aside, on the same file system, and noted by the caller
// beforehand where a kill must not lose it), and only then judged by `own`: the caller's own file
// is removed; anything else is put back as put_back does.
TakenBack take_back_name(const std::filesystem::path& name, const std::filesystem::path& aside,
                         const std::function<bool(const std::filesystem::path&)>& own, const TakeBackSteps& steps);

// Puts what waits at `aside` back under `name`, never replacing anything: by a link, a no-replace
// rename or a synced O_EXCL copy, links and folders too, and under the first free alternative
// when `name` has been taken. A copy cut short by a failure is taken back (before_cut).
TakenBack put_back(const std::filesystem::path& aside, const std::filesystem::path& name, const TakeBackSteps& steps);

// For a put-back cut short by a kill, `aside` having been on its way to `to`: finishes it when
// `to` is already that file (a link made, the aside name not yet removed) or, where the folder
// copies (`copied`), a copy of it cut short or whole, which is completed. True when `aside` is gone
// and `to` holds the whole file.
bool finish_put_back(const std::filesystem::path& aside, const std::filesystem::path& to, bool copied);

// Whether the regular file at `part` holds the first bytes of the one at `whole` (all of them
// when `equal`), read a part at a time.
bool starts_the_file(const std::filesystem::path& part, const std::filesystem::path& whole, bool equal = false);

// Makes the folder's entries (names made, renamed or removed in it) survive a crash; 0, or the
// errno that stopped it.
int sync_folder(const std::filesystem::path& dir);

// StagedFile::write then commit: the file at `path` is replaced by `bytes` whole, or left as it was.
Status write_replacing(const std::filesystem::path& path, std::string_view bytes, const WriteOptions& options = {});

}  // namespace ostrel::support::file
