#pragma once
// Per-user folders. Every one is absolute: a relative folder would follow the working directory.
#include <filesystem>
#include <optional>
#include <string_view>

#include "support/result.hpp"

namespace ostrel::platform {

inline constexpr std::string_view kAppIdentifier = "com.ostrel.app";

// $HOME when it is absolute, else the user's passwd entry.
Result<std::filesystem::path> home_dir();

// Base of per-user application data: APPDATA when set and non-empty (what Windows and the desktop
// shell use; an APPDATA that is not valid UTF-8 or not absolute is an error naming it), else
// XDG_DATA_HOME when absolute, else $HOME/.local/share.
Result<std::filesystem::path> data_dir();

// data_dir() joined with the application identifier. Creates nothing.
Result<std::filesystem::path> app_data_dir();

// The user's download folder: XDG_DOWNLOAD_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (else
// ~/.config/user-dirs.dirs), read at every call so a change takes effect at once; else, and when
// it names the home folder itself (the way a user turns it off), ~/Downloads. Creates nothing.
Result<std::filesystem::path> download_dir();

// The XDG_DOWNLOAD_DIR value of a user-dirs.dirs text, "$HOME" replaced by home; nullopt when the
// text names none, or names no absolute folder.
std::optional<std::filesystem::path> download_dir_in(std::string_view user_dirs, const std::filesystem::path& home);

}  // namespace ostrel::platform
