/*
 * Resolves per-user folders from environment variables, falling back to the passwd database and to
 * fixed subfolders of the home folder. absolute_env is the shared filter: a variable counts only
 * when it is set, non-empty, valid UTF-8 and absolute. home_dir feeds download_dir, which hands
 * the text of user-dirs.dirs to download_dir_in, a parser that touches no file and can be given
 * any text. None of the functions creates a folder.
 */
#include "platform/paths.hpp"

#include "support/file.hpp"
#include "support/text.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::platform {
namespace {

// The variable's value when it names an absolute folder in valid text.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  // An empty value is treated like an unset one, so HOME= falls through to the next source.
  if (v == nullptr || *v == '\0' || !support::text::is_valid_utf8(v)) return std::nullopt;
  std::filesystem::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

Result<std::filesystem::path> home_dir() {
  if (auto home = absolute_env("HOME")) return *home;
  // sysconf returns -1 when the limit is indeterminate; the buffer then gets 16384 bytes.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A return of 0 with found still null means the user has no entry; pw_dir must start with '/' so
  // the result stays absolute.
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
  // HOME=/home/u gives /home/u/.local/share.
  if (auto home = absolute_env("HOME")) return *home / ".local" / "share";
  return fail(
      "no application-data folder: none of APPDATA, XDG_DATA_HOME and HOME names an absolute "
      "folder");
}

Result<std::filesystem::path> app_data_dir() {
  auto base = data_dir();
  if (!base) return fail(base.error());
  // With the base /home/u/.local/share this gives /home/u/.local/share/com.ostrel.app.
  return *base / std::string(kAppIdentifier);
}

std::optional<std::filesystem::path> download_dir_in(std::string_view user_dirs, const std::filesystem::path& home) {
  std::optional<std::filesystem::path> found;
  std::size_t start = 0;
  while (start < user_dirs.size()) {
    std::size_t end = user_dirs.find('\n', start);
    if (end == std::string_view::npos) end = user_dirs.size();
    // Each line runs from just past the previous '\n'; a last line without a newline runs to the
    // end of the text.
    std::string_view line = user_dirs.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    // Comment lines, other keys and lines with text before the key are skipped.
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    // A shell word in double quotes, "$HOME/..." or an absolute path; a backslash escapes.
    if (line.empty() || line.front() != '"') continue;
    std::string value;
    bool closed = false;
    // A backslash takes the next character literally, so "$HOME/a\"b" gives $HOME/a"b; a backslash
    // as the last character is kept as it is, and a line whose quote never closes is dropped.
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value += line[i];
      }
    }
    if (!closed || !support::text::is_valid_utf8(value)) continue;
    std::filesystem::path dir;
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      // "$HOME" has 5 characters, so substr(5) leaves "" and gives home with a trailing separator;
      // "$HOME/Dl" skips 6 and gives home/Dl.
      dir = home / std::string_view(value).substr(std::min<std::size_t>(value.size(), 6));
    } else if (value.starts_with('/')) {
      dir = value;
    } else {
      // Relative values and other variables leave any earlier match in place.
      continue;
    }
    // Folds "." and "..": "$HOME/a/../Dl" becomes /home/u/Dl.
    found = dir.lexically_normal();  // the last line given wins, as in the shell
  }
  // Drops a trailing separator, so "$HOME" ends as /home/u and compares equal to the home folder.
  if (found && found->has_filename() == false && found->has_parent_path()) *found = found->parent_path();
  return found;
}

Result<std::filesystem::path> download_dir() {
  auto home = home_dir();
  if (!home) return fail(home.error());
  // XDG_CONFIG_HOME is used only when it is absolute.
  const std::filesystem::path config = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
  if (auto text = support::file::read_utf8(config / "user-dirs.dirs")) {
    // The home folder itself means the user has no download folder: files are not strewn there.
    if (auto dir = download_dir_in(*text, *home); dir && *dir != home->lexically_normal()) return *dir;
  }
  // Reached when the file cannot be read, names no usable folder, or names the home folder.
  return *home / "Downloads";
}

}  // namespace ostrel::platform
