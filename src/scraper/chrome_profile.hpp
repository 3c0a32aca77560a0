#pragma once
// Finding a Chrome to drive, and the one persistent profile folder every such Chrome runs in.
// None of these report errors; all are quick and blocking.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "support/result.hpp"

namespace ostrel::scraper {

// Where Chrome and Chromium are installed on Linux, tried in this order before "which".
inline constexpr std::string_view kChromeInstallPaths[] = {
    "/usr/bin/google-chrome",
    "/usr/bin/google-chrome-stable",
    "/usr/bin/chromium",
    "/usr/bin/chromium-browser",
};

inline constexpr std::uint16_t kFallbackDebugPort = 9222;

// The first install path that exists, else what "which google-chrome", then "which chromium"
// prints (exit code 0, trimmed, not empty). Nothing when none gives a path.
std::optional<std::string> find_chrome();
// The same search over other install paths and another "which" program (tests).
std::optional<std::string> find_chrome_among(std::span<const std::string_view> install_paths,
                                             const std::string& which_program);

// A port on 127.0.0.1 that was free a moment ago; 9222 when none can be had.
std::uint16_t find_free_port();

// <home>/.ostrel/chrome-profile, created with its parents (a failure is ignored).
std::filesystem::path chrome_profile_dir();

// Readies the folder for a new launch: removes the singleton files and the last session's tabs,
// and marks the last run as ended normally so that Chrome offers no crash restore. Every step is
// tried on its own; failures are ignored.
void clean_chrome_profile(const std::filesystem::path& profile);

// Chrome makes a folder of its own under TMPDIR with a socket in it
// ("/org.chromium.Chromium.XXXXXX/SingletonSocket"), and a socket's path holds at most 107 bytes:
// a longer TMPDIR stops Chrome at start-up.
inline constexpr std::size_t kChromeSocketRoom = 46;
inline constexpr std::size_t kLongestChromeTmpdir = 107 - kChromeSocketRoom;

// The names of the private folders ChromeTempDir makes: a scraping launch's and a rendering call's.
inline constexpr std::string_view kChromeTempDirPrefixes[] = {"ostrel-chrome-", "ostrel-renderer-"};
// Inside each, the file its owner holds locked for as long as the folder is in use.
inline constexpr std::string_view kChromeTempDirOwnerFile = "ostrel-owner";

// A private folder (mode 0700) for Chrome to use as TMPDIR, removed with everything in it when
// the object goes; it must outlive the Chrome that uses it. A run that is killed cannot remove
// it, so the object holds a lock on a file inside: a folder whose lock can be taken has no owner.
class ChromeTempDir {
 public:
  // Made as <base>/<prefix>XXXXXX when that path leaves Chrome room for its sockets, else in
  // `fallback`. The error says why neither would do. Folders left in either by a run that is
  // gone are removed first.
  static Result<ChromeTempDir> create(const std::filesystem::path& base, std::string_view prefix,
                                      const std::filesystem::path& fallback = "/tmp");

  ChromeTempDir() = default;
  ChromeTempDir(ChromeTempDir&& other) noexcept
      : path_(std::move(other.path_)), owner_fd_(std::exchange(other.owner_fd_, -1)) {
    other.path_.clear();
  }
  ChromeTempDir& operator=(ChromeTempDir&&) = delete;
  ChromeTempDir(const ChromeTempDir&) = delete;
  ChromeTempDir& operator=(const ChromeTempDir&) = delete;
  ~ChromeTempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  ChromeTempDir(std::filesystem::path p, int owner_fd) : path_(std::move(p)), owner_fd_(owner_fd) {}
  std::filesystem::path path_;
  int owner_fd_ = -1;
};

// Removes from `dir` the folders that ChromeTempDir made there and whose owner is gone. A live
// process's folder, one still being made, and anything not made so (another name, a link, no
// owner file, another user's) are left alone.
void remove_abandoned_chrome_temp_dirs(const std::filesystem::path& dir);

}  // namespace ostrel::scraper
