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
// file is written in full beside its name first, so a failed save leaves nothing behind. Returns
// the path saved; errors read "Could not save <name>: <cause>".
Result<std::filesystem::path> save_download(const std::filesystem::path& folder, std::string_view name,
                                            std::string_view bytes);

// save_download into platform::download_dir().
Result<std::filesystem::path> save_to_downloads(std::string_view name, std::string_view bytes);

struct DownloadFile {
  std::string name;
  std::string bytes;
};

// A set of files saved as one, a file at a time: each file is written beside a name held for it
// as it comes (its own or its first free numbered one, as save_download names them), and commit()
// places them all, or none. A set that ends without a commit leaves nothing behind; what was in
// the folder before is never touched. With a journal folder, what the set makes is noted there
// before it is made, so that remove_unfinished_sets can take away what a killed program left.
// Errors read "Could not save <name>: <cause>" for the file that stopped the set. One caller at
// a time.
class DownloadSet {
 public:
  DownloadSet(std::filesystem::path folder, std::filesystem::path journal_dir = {});
  DownloadSet(DownloadSet&&) noexcept;
  DownloadSet& operator=(DownloadSet&&) noexcept;
  DownloadSet(const DownloadSet&) = delete;
  DownloadSet& operator=(const DownloadSet&) = delete;
  // An unfinished set is ended as abort() ends it.
  ~DownloadSet();

  // Writes one file beside the name it will take; that name. The folder is made at the first file.
  Result<std::filesystem::path> add(std::string_view name, std::string_view bytes);
  // Places every file added; their paths, in the order added. When one cannot be placed, nothing
  // of the set stays.
  Result<std::vector<std::filesystem::path>> commit();
  // Removes what the set made: its written files and the names it held.
  void abort();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Saves a set of files in `folder` as one DownloadSet, after checking every name.
Result<std::vector<std::filesystem::path>> save_downloads(const std::filesystem::path& folder,
                                                          std::span<const DownloadFile> files);

// What sets that never ended left in their folders, as their journals in `journal_dir` tell it:
// removed, with the journals. A set still open in a live process is left alone.
void remove_unfinished_sets(const std::filesystem::path& journal_dir);

}  // namespace ostrel::lib
