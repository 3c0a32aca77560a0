#pragma once
// Whole-file reads of small local files (settings, log files, browser preferences), and the
// private folders the program keeps its data in.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace ostrel::support::file {

// The whole file; nullopt when it cannot be opened or read, is not a regular file (a FIFO would
// block, a device never end), or is not valid UTF-8.
std::optional<std::string> read_utf8(const std::filesystem::path& path);

// Creates the folder and any missing parents with mode 0700 (other local users cannot list or
// read what is in them); existing folders are left as they are. Fails with the cause of the
// first folder that could not be made.
std::error_code create_private_directories(const std::filesystem::path& dir);

}  // namespace ostrel::support::file
