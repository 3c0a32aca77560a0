#pragma once
// Per-user folders. Every one is absolute: a relative folder would follow the working directory.
#include <filesystem>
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

}  // namespace ostrel::platform
