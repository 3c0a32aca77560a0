/*
 * Looks a bare command name up in the PATH folders, in order, and reads the running program's path
 * from the /proc/self/exe link. Each gives nullopt when nothing is found.
 */
#include "platform/executables.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace ostrel::platform {

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  // A name with a slash is a path rather than a command, so it is never searched.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    const auto colon = rest.find(':');
    // "/bin::/usr/bin" tries /bin, then ".", then /usr/bin; the first hit wins.
    std::string_view dir = rest.substr(0, colon);
    // An empty entry is the working folder, as for a shell.
    std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

}  // namespace ostrel::platform
