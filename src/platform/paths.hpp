#pragma once
// Per-user folders. Every one is absolute: a relative folder would follow the working directory.
#include <filesystem>
#include <string_view>

#include "support/result.hpp"

namespace ostrel::platform {

inline constexpr std::string_view kAppIdentifier = "com.ostrel.app";

// $HOME when it is absolute, else the user's passwd entry.
Result<std::filesystem::path> home_dir();

// Base of per-user application data: APPDATA when set, non-empty, valid UTF-8 and absolute
// (what Windows and the desktop shell use), else XDG_DATA_HOME, else $HOME/.local/share.
Result<std::filesystem::path> data_dir();

// data_dir() joined with the application identifier. Creates nothing.
Result<std::filesystem::path> app_data_dir();

}  // namespace ostrel::platform
