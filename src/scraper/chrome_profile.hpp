#pragma once
// Finding a Chrome to drive, and the one persistent profile folder every such Chrome runs in.
// None of these report errors; all are quick and blocking.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// A private folder (mode 0700) for Chrome to use as TMPDIR, removed with everything in it when
// the object goes; it must outlive the Chrome that uses it.
class ChromeTempDir {
 public:
  // Made as <base>/<prefix>XXXXXX when that path leaves Chrome room for its sockets, else in
  // `fallback`. The error says why neither would do.
  static Result<ChromeTempDir> create(const std::filesystem::path& base, std::string_view prefix,
                                      const std::filesystem::path& fallback = "/tmp");

  ChromeTempDir() = default;
  ChromeTempDir(ChromeTempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  ChromeTempDir& operator=(ChromeTempDir&&) = delete;
  ChromeTempDir(const ChromeTempDir&) = delete;
  ChromeTempDir& operator=(const ChromeTempDir&) = delete;
  ~ChromeTempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit ChromeTempDir(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

}  // namespace ostrel::scraper
