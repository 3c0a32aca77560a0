#pragma once
// Files that the window's page offers as downloads, saved in the user's download folder.
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace ostrel::lib {

// Saves bytes in `folder` (made when missing) under the page's file name, or the first free
// "name (1).ext", "name (2).ext" … when that is taken; nothing already there is touched. A name
// too long to take its number loses characters at the end of its stem, its extension kept. The
// file is written in full beside its name first, so a failed save leaves nothing behind, and it
// is on disk, its bytes and its name, once it returns. It is a DownloadSet of one file: with a
// journal folder, a kill at any step leaves the next start what it needs to take it back. Returns
// the path saved; errors read "Could not save <name>: <cause>".
Result<std::filesystem::path> save_download(const std::filesystem::path& folder, std::string_view name,
                                            std::string_view bytes, const std::filesystem::path& journal_dir = {});

// save_download into platform::download_dir().
Result<std::filesystem::path> save_to_downloads(std::string_view name, std::string_view bytes,
                                                const std::filesystem::path& journal_dir);

struct DownloadFile {
  std::string name;
  std::string bytes;
};

// A set of files saved as one, a file at a time: each file is written, as it comes, into a hidden
// folder of the set's own inside `folder`, and commit() places them all under their names (each
// its own or the first free numbered one at that moment, as save_download names them), or none.
// Nothing stands under a name of the folder before the commit, and nothing there is ever replaced
// or removed that the set did not make: a name is taken back only while it is still the set's own
// file, and another program's file found there is put back (under the next free numbered name
// when its own has been taken again, which the error then tells). A set that ends without a
// commit leaves nothing behind. Folders without hard links or without no-replace renames work
// too (the way is found by trying); where names are taken by copying, the set needs room for
// its files and one more of the largest, as each staged file goes once its copy is on disk. With
// a journal folder, the set notes there, before each step that moves a name, what it does and
// what proves its files its own, so that remove_unfinished_sets can finish what a killed program
// left; a set whose journal cannot be locked does not start. Another program's file that cannot
// be put back (a full disk) waits in the hidden folder, the journal kept for the next start, and
// the error says where. Errors read "Could not save <name>: <cause>" for the file that stopped
// the set. One caller at a time.
class DownloadSet {
 public:
  DownloadSet(std::filesystem::path folder, std::filesystem::path journal_dir = {});
  DownloadSet(DownloadSet&&) noexcept;
  DownloadSet& operator=(DownloadSet&&) noexcept;
  DownloadSet(const DownloadSet&) = delete;
  DownloadSet& operator=(const DownloadSet&) = delete;
  // An unfinished set is ended as abort() ends it.
  ~DownloadSet();

  // Writes one file, on disk, into the set's hidden folder; the name it would take were the set
  // committed now. The folders and the journal are made at the first file; after a failed file
  // the set takes no more and cannot be committed.
  Result<std::filesystem::path> add(std::string_view name, std::string_view bytes);
  // Places every file added; their paths, in the order added. When one cannot be placed, nothing
  // of the set stays. Once it returns them, the set is saved for good: its files, their names and
  // the journal's removal are on disk.
  Result<std::vector<std::filesystem::path>> commit();
  // Removes what the set made: its written files, its hidden folder and its journal.
  void abort();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Saves a set of files in `folder` as one DownloadSet, after checking every name.
Result<std::vector<std::filesystem::path>> save_downloads(const std::filesystem::path& folder,
                                                          std::span<const DownloadFile> files);

// What sets that never ended left in their folders, as their journals in `journal_dir` tell it,
// finished: a set cut short before all its files were placed is taken back whole (a copy cut
// short under a name included), one that was saved keeps its files, and what a set took aside is
// removed when it is the set's or put back; then the hidden folder and the journal go. What
// cannot be finished now (no room to put a file back) keeps its journal for a later start, which
// also finishes a clean-up that was itself cut short. A set still open in a live process is left
// alone. Returns what the log is to say: where other programs' files are, when not at their names.
std::vector<std::string> remove_unfinished_sets(const std::filesystem::path& journal_dir);

// For tests: called at the steps of a set ("journal" once its journal is in place, "writing"
// halfway through file `index`, "placing" before file `index` takes its name, "copying" halfway
// through its copy where names are taken by copying, "placed" once all have one and the set counts
// as saved, before its hidden folder and journal go) and of a take-back of file `index`'s name, in
// a set or in the clean-up ("taking aside" before what stands there moves, "taking back" once it
// has and before it is judged, "putting back" before another program's file is put back under a
// name, "linked back" between a put-back's link and the removal of its aside name, "copying back"
// halfway through a put-back's copy). Null by default.
void set_download_set_hook(void (*hook)(std::string_view step, std::size_t index));

}  // namespace ostrel::lib
