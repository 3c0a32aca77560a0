#pragma once
// Whole-file reads of small local files (settings, log files, browser preferences).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::support::file {

// The whole file; nullopt when it cannot be opened or read, or is not valid UTF-8.
std::optional<std::string> read_utf8(const std::filesystem::path& path);

// The end of a file of any size, reading no more than max_bytes of it: the whole file when it
// fits, else its last max_bytes bytes less any leading partial character. nullopt when it
// cannot be read or what was read is not valid UTF-8.
struct Tail {
  std::string text;
  bool whole = false;
};
std::optional<Tail> read_utf8_tail(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace ostrel::support::file
