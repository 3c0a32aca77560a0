#pragma once
// The record a download set keeps, in the data folder, of every step that moves a name in the
// user's download folder: each written, and synced where a kill must not lose it, before the step
// is taken, so that the next start can finish what a killed program left. Inside the lib only;
// downloads.hpp is the face.
//
// A journal is a file of records "<kind>\t<fields>\0":
//   stage\t<hidden folder>            first: the set's hidden folder in the download folder
//   way\t<link|rename|copy>           how the folder takes names, found before the first is taken
//   file\t<index>\t<size>\t<sha256>   a file written into the hidden folder, and what proves a copy of it
//   place\t<index>\t<path>            before file <index> tries to take the name <path>
//   placed                            every file has its name: the set is saved
//   aside\t<index>\t<name>\t<aside>   before what stands at <name> (placed for file <index>) moves to <aside>
//   cut\t<name>\t<aside>\t<of>        before a copy cut short at <name>, of <of>, moves to <aside>
//   back\t<aside>\t<to>               before what waits at <aside> is put back under <to>
// Names other than those of stage and place are file names: <aside> and <of> in the hidden
// folder, <name> and <to> in the download folder.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/file.hpp"
#include "support/result.hpp"

namespace ostrel::lib::download_journal {

constexpr std::string_view kSuffix = ".set";
constexpr std::string_view kNewSuffix = ".set.new";
constexpr std::string_view kStagingPrefix = ".ostrel-export-";

// For tests: see set_download_set_hook.
void step(std::string_view what, std::size_t index);

class Journal {
 public:
  Journal() = default;
  Journal(Journal&& other) noexcept;
  Journal& operator=(Journal&& other) noexcept;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  // Closed; the file stays for a later start unless remove() was called.
  ~Journal();

  // A new journal "<id>.set" in `dir` (made private when missing), locked before any other process
  // can take it for one's left by a dead program, holding `first`, all on disk.
  static Result<Journal> start(const std::filesystem::path& dir, std::string_view id, std::string_view first);
  // The journal at `file` of a set whose program has ended, locked for the caller; nullopt while a
  // live set holds it or once it is gone from that name.
  static std::optional<Journal> take_over(const std::filesystem::path& file);

  bool active() const { return fd_ >= 0; }
  const std::filesystem::path& file() const { return file_; }

  // Notes records, all or none: a record cut short by a failure is taken back. Durable: on disk,
  // with every record before, once it returns. A journal not active notes nothing and succeeds.
  Status note(std::string_view record, bool durable);
  Status note_all(const std::vector<std::string>& records);
  Result<std::string> read_all() const;

  // Gone from the folder.
  void remove();
  // Closed and left where it is, for a later start to finish.
  void keep();

 private:
  std::filesystem::path file_;
  int fd_ = -1;
  off_t size_ = 0;
};

std::string stage_record(const std::filesystem::path& staging);
std::string way_record(support::file::NameWay way);
std::string file_record(std::size_t index, std::uint64_t size, std::string_view sha256);
std::string place_record(std::size_t index, const std::filesystem::path& name);
std::string aside_record(std::size_t index, const std::filesystem::path& name, const std::filesystem::path& aside);
std::string cut_record(const std::filesystem::path& name, const std::filesystem::path& aside,
                       const std::filesystem::path& of);
std::string back_record(const std::filesystem::path& aside, const std::filesystem::path& to);

// The set's file `index` in its hidden folder.
std::filesystem::path staged_name(const std::filesystem::path& staging, std::size_t index);
// The hidden folder and the files the set wrote in it; anything else found in it stays, and so
// does the folder then.
void remove_staging(const std::filesystem::path& staging);

// A name the set may have to take back, with what proves what stands there the set's own file.
struct OwnName {
  std::size_t index = 0;
  std::filesystem::path name;
  std::function<bool(const std::filesystem::path&)> own;
};

struct TakeBackReport {
  std::vector<std::string> said;  // where other programs' files are, when not at their names
  bool noted = true;              // false: nothing was taken back, as the steps could not be noted
  bool unfinished = false;        // something waits for a later start, its records kept
};

// Takes the names back, each only while it is the set's own file: what stands at each is first
// noted (all in one synced write), then taken aside into the hidden folder and judged; another
// program's file is put back, under the next free `alternative(index, name, n)` when its own name has
// been taken again, each try noted before it is made. What cannot be noted or put back stays
// noted, for the next start.
using Alternative = std::function<std::filesystem::path(std::size_t index, const std::filesystem::path& name, int n)>;
TakeBackReport take_back(Journal& journal, const std::filesystem::path& staging, const std::vector<OwnName>& names,
                         const Alternative& alternative);

// Finishes the set that the journal tells of, its program gone: what it took aside is judged
// again and removed or put back, a set cut short before it was saved is taken back whole, and the
// hidden folder and the journal go once nothing is left to do. What is said is for the log.
std::vector<std::string> finish_set(Journal& journal, const Alternative& alternative);

}  // namespace ostrel::lib::download_journal
