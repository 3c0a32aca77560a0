#pragma once
// Whole-file reads of small local files (settings, log files, browser preferences).
#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::support::file {

// The whole file; nullopt when it cannot be opened or read, or is not valid UTF-8.
std::optional<std::string> read_utf8(const std::filesystem::path& path);

}  // namespace ostrel::support::file
