#include "platform/paths.hpp"

#include "support/text.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::platform {
namespace {

// The variable's value when it names an absolute folder in valid text.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0' || !support::text::is_valid_utf8(v)) return std::nullopt;
  std::filesystem::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

Result<std::filesystem::path> home_dir() {
  if (auto home = absolute_env("HOME")) return *home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return fail("no home folder: HOME is not an absolute path and the user has no passwd entry");
}

Result<std::filesystem::path> data_dir() {
  // APPDATA chooses the store outright: one that cannot be used is an error, never a silent
  // switch to another store.
  if (const char* appdata = std::getenv("APPDATA"); appdata != nullptr && *appdata != '\0') {
    const std::string shown = support::text::escape_controls(appdata);
    if (!support::text::is_valid_utf8(appdata)) return fail(fmt::format("APPDATA is not valid UTF-8: {}", shown));
    std::filesystem::path p(appdata);
    if (!p.is_absolute()) return fail(fmt::format("APPDATA is not an absolute path: {}", shown));
    return p;
  }
  if (auto xdg = absolute_env("XDG_DATA_HOME")) return *xdg;
  if (auto home = absolute_env("HOME")) return *home / ".local" / "share";
  return fail(
      "no application-data folder: none of APPDATA, XDG_DATA_HOME and HOME names an absolute "
      "folder");
}

Result<std::filesystem::path> app_data_dir() {
  auto base = data_dir();
  if (!base) return fail(base.error());
  return *base / std::string(kAppIdentifier);
}

}  // namespace ostrel::platform
