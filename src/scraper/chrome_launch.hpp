#pragma once
// Launching a private Chrome for one operation, driven over the DevTools pipe, and ending it.
// The Chrome runs in the persistent profile folder; one launch holds that folder at a time.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "scraper/chrome_process.hpp"
#include "scraper/chrome_profile.hpp"
#include "scraper/devtools.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace ostrel::scraper {

inline constexpr std::chrono::milliseconds kSettleAfterConnect{500};

// Holds one profile folder for one launch. It belongs to no thread: it may be released on any
// thread, and asking again on the thread that holds it waits for the release like any other ask.
class ProfileLock {
 public:
  // Blocks while another holder has the folder; `on_wait` runs once, first, when it has to wait.
  static ProfileLock acquire(const std::filesystem::path& profile,
                             const std::function<void()>& on_wait = {});

  ProfileLock() = default;
  ProfileLock(ProfileLock&& other) noexcept : slot_(other.slot_) { other.slot_ = nullptr; }
  ProfileLock& operator=(ProfileLock&& other) noexcept;
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;
  ~ProfileLock() { release(); }

  bool held() const { return slot_ != nullptr; }
  // Frees the folder and wakes one waiter; nothing when not held.
  void release();

  struct Slot;

 private:
  explicit ProfileLock(Slot* slot) : slot_(slot) {}
  Slot* slot_ = nullptr;
};

// One running Chrome. Dropping it closes the connection, kills Chrome's process group, reaps it,
// removes its temporary folder and frees the profile folder for the next launch.
struct LaunchedChrome {
  LaunchedChrome(ProfileLock lock, ChromeTempDir temp, ChromeProcess process, devtools::Browser client)
      : profile_lock(std::move(lock)),
        temp_dir(std::move(temp)),
        child(std::move(process)),
        browser(std::move(client)) {}
  LaunchedChrome(LaunchedChrome&&) noexcept = default;
  LaunchedChrome& operator=(LaunchedChrome&&) = delete;

  // Members end in reverse order: the connection first, then the process, then its folder and
  // the lock.
  ProfileLock profile_lock;
  ChromeTempDir temp_dir;  // Chrome's TMPDIR
  ChromeProcess child;
  devtools::Browser browser;
};

// The command line after the program name: the fixed flags, "--no-sandbox" only for root, the
// three headless flags when asked, then "--new-window" "about:blank".
std::vector<std::string> chrome_arguments(const std::filesystem::path& profile, bool headless,
                                          bool as_root);

// Tidies the profile folder, starts Chrome (the given path when not empty, else find_chrome) with
// a private TMPDIR short enough for its sockets (ChromeTempDir, in the system's temporary folder),
// checks the DevTools connection with Browser.getVersion and waits 500 ms through `sleeper`.
// Blocks while another launch holds the profile folder. A stop requested on `stop` (or one that
// ends the wait through the sleeper) before the launch or by the end of that wait ends Chrome.
// Errors: "Chrome not found. Please install Chrome or set the path in Settings.",
// "Failed to launch Chrome: <os message>", "Failed to connect to Chrome CDP: <client message>",
// "Stopped".
Result<LaunchedChrome> launch_chrome(const std::optional<std::string>& chrome_path, bool headless,
                                     support::Sleeper& sleeper = support::real_sleeper(),
                                     std::chrono::milliseconds command_timeout =
                                         devtools::kCommandTimeout,
                                     std::stop_token stop = {});

// Closes the connection, kills Chrome and waits for it to exit. Never fails.
void close_chrome(LaunchedChrome chrome);

}  // namespace ostrel::scraper
