#pragma once
// Files that the window's page offers as downloads, saved in the user's download folder.
#include <filesystem>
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

// Saves a set of files in `folder` as one: each under its name or its first free numbered one, as
// save_download names them, and all of them are placed or none. Returns the paths saved, in the
// order of `files`; errors read "Could not save <name>: <cause>" for the file that stopped the set.
Result<std::vector<std::filesystem::path>> save_downloads(const std::filesystem::path& folder,
                                                          std::span<const DownloadFile> files);

// save_downloads into platform::download_dir().
Result<std::vector<std::filesystem::path>> save_all_to_downloads(std::span<const DownloadFile> files);

}  // namespace ostrel::lib
