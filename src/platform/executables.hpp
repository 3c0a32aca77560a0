#pragma once
// Where programs lie: a command found on the search path, and the running executable itself.
#include <filesystem>
#include <optional>
#include <string_view>

namespace ostrel::platform {

// The first regular, executable file of that exact name in the folders of PATH, as a shell
// finds a command; nullopt when there is none (names with a "/" are not looked up).
std::optional<std::filesystem::path> find_on_path(std::string_view name);

// The running program's executable; nullopt when the system cannot tell.
std::optional<std::filesystem::path> current_executable();

}  // namespace ostrel::platform
