#include "scraper/chrome_launch.hpp"

#include <unistd.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "logging.hpp"
#include "scraper/chrome_profile.hpp"

namespace ostrel::scraper {
namespace {

constexpr std::string_view kTarget = "ostrel::scraper";

}  // namespace

// Two Chromes on one profile folder fight over its lock and files, so a launch holds the folder
// for as long as its Chrome lives. A flag rather than a mutex: the holder may end on another
// thread than the one that launched it.
struct ProfileLock::Slot {
  std::mutex mu;
  std::condition_variable freed;
  bool held = false;
};

ProfileLock ProfileLock::acquire(const std::filesystem::path& profile,
                                 const std::function<void()>& on_wait) {
  // Never destroyed: a holder may still release while the program exits.
  static std::mutex registry_mu;
  static auto* registry = new std::map<std::string, std::unique_ptr<Slot>>();
  std::error_code ec;
  std::string key = std::filesystem::absolute(profile, ec).lexically_normal().string();
  if (ec) key = profile.string();
  Slot* slot = nullptr;
  {
    std::lock_guard lock(registry_mu);
    auto& entry = (*registry)[key];
    if (!entry) entry = std::make_unique<Slot>();
    slot = entry.get();
  }
  std::unique_lock lock(slot->mu);
  if (slot->held && on_wait) {
    lock.unlock();
    on_wait();
    lock.lock();
  }
  slot->freed.wait(lock, [slot] { return !slot->held; });
  slot->held = true;
  return ProfileLock(slot);
}

ProfileLock& ProfileLock::operator=(ProfileLock&& other) noexcept {
  if (this != &other) {
    release();
    slot_ = other.slot_;
    other.slot_ = nullptr;
  }
  return *this;
}

void ProfileLock::release() {
  if (!slot_) return;
  {
    std::lock_guard lock(slot_->mu);
    slot_->held = false;
  }
  slot_->freed.notify_one();
  slot_ = nullptr;
}

std::vector<std::string> chrome_arguments(const std::filesystem::path& profile, bool headless,
                                          bool as_root) {
  std::vector<std::string> args = {
      "--remote-debugging-pipe",
      fmt::format("--user-data-dir={}", profile.string()),
      "--window-size=1280,900",
      "--no-first-run",
      "--no-default-browser-check",
  };
  // Chrome's sandbox refuses to start as root; everyone else keeps it.
  if (as_root) args.emplace_back("--no-sandbox");
  for (const char* a : {
           "--disable-setuid-sandbox",
           "--disable-background-networking",
           "--enable-features=NetworkService,NetworkServiceInProcess",
           "--disable-background-timer-throttling",
           "--disable-backgrounding-occluded-windows",
           "--disable-breakpad",
           "--disable-client-side-phishing-detection",
           "--disable-component-extensions-with-background-pages",
           "--disable-default-apps",
           "--disable-dev-shm-usage",
           "--disable-extensions",
           "--disable-features=TranslateUI,ChromeWhatsNewUI",
           "--disable-hang-monitor",
           "--disable-ipc-flooding-protection",
           "--disable-popup-blocking",
           "--disable-prompt-on-repost",
           "--disable-renderer-backgrounding",
           "--disable-sync",
           "--force-color-profile=srgb",
           "--metrics-recording-only",
           "--password-store=basic",
           "--use-mock-keychain",
           "--disable-blink-features=AutomationControlled",
           "--disable-gpu",
           "--disable-translate",
           "--disable-crash-reporter",
           "--hide-crash-restore-bubble",
           "--disable-component-update",
       }) {
    args.emplace_back(a);
  }
  if (headless) {
    args.emplace_back("--headless=new");
    args.emplace_back("--hide-scrollbars");
    args.emplace_back("--mute-audio");
  }
  args.emplace_back("--new-window");
  args.emplace_back("about:blank");
  return args;
}

Result<LaunchedChrome> launch_chrome(const std::optional<std::string>& chrome_path, bool headless,
                                     support::Sleeper& sleeper,
                                     std::chrono::milliseconds command_timeout,
                                     std::stop_token stop) {
  if (stop.stop_requested()) return fail(support::kStoppedError);
  const std::filesystem::path profile = chrome_profile_dir();
  ProfileLock profile_lock = ProfileLock::acquire(profile);
  clean_chrome_profile(profile);

  std::string chrome;
  if (chrome_path && !chrome_path->empty()) {
    chrome = *chrome_path;
  } else if (auto found = find_chrome()) {
    chrome = std::move(*found);
  } else {
    return fail("Chrome not found. Please install Chrome or set the path in Settings.");
  }

  // Chrome is killed at the end and cannot tidy its own temporary files: they go with this folder.
  std::error_code ec;
  auto temp = ChromeTempDir::create(std::filesystem::temp_directory_path(ec), "ostrel-chrome-");
  if (!temp) return fail(fmt::format("Failed to launch Chrome: {}", temp.error()));

  logging::info(kTarget, "Launching Chrome",
                {logging::display("chrome", chrome), logging::flag("headless", headless)});
  auto spawned = spawn_with_devtools_pipe(chrome, chrome_arguments(profile, headless, geteuid() == 0),
                                          {"TMPDIR=" + temp->path().string()});
  if (!spawned) return fail(fmt::format("Failed to launch Chrome: {}", spawned.error()));
  logging::info(kTarget, "Chrome spawned", {logging::num("pid", spawned->process.pid())});

  // From here on every way out drops the process, which kills it.
  ChromeProcess child = std::move(spawned->process);
  devtools::Browser browser =
      devtools::Browser::over_pipe(spawned->to_browser, spawned->from_browser, command_timeout);
  if (auto version = browser.call("Browser.getVersion"); !version)
    return fail(fmt::format("Failed to connect to Chrome CDP: {}", version.error()));

  // A stop by now means the caller will open no page: Chrome goes with `child`.
  if (!sleeper.sleep_for(kSettleAfterConnect, stop) || stop.stop_requested()) {
    return fail(support::kStoppedError);
  }
  return LaunchedChrome(std::move(profile_lock), std::move(*temp), std::move(child), std::move(browser));
}

void close_chrome(LaunchedChrome chrome) {
  chrome.browser.close();
  chrome.child.kill_and_reap();
}

}  // namespace ostrel::scraper
