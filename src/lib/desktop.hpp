#pragma once
// The desktop application: start-up, the window's bridge to the command table and the shell's
// own facilities, and the tray menu. The window itself is platform::WebviewShell.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/commands.hpp"
#include "platform/webview_shell.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace ostrel::db {
class Database;
}
namespace ostrel::logging {
class Guard;
}

namespace ostrel::lib {

class KvStore;
class FacilityArgs;

inline constexpr std::string_view kAppVersion = "0.1.0";
inline constexpr std::string_view kAppScheme = "ostrel";
inline constexpr std::string_view kAppHost = "app";

extern const std::string_view kBridgeScript;

// The tray menu top to bottom; the entry with an empty id is the separator.
std::vector<platform::MenuEntry> tray_menu();
inline constexpr int kTrayIconSize = 44;
// White pixels, the shape (a magnifying glass over lines of text) in the alpha channel alone.
std::vector<std::uint8_t> tray_icon_rgba();

// Only http, https, mailto and tel addresses are handed to the desktop.
Status check_openable_url(std::string_view url);

// The window's configuration: title, sizes, scheme, start page, bridge script.
platform::ShellConfig window_config();

// What the window shows once its page's process has ended too often to load the page again: what
// happened, where the log is (`logs`, the data folder's log folder), and how to go on.
std::string stopped_page_html(const platform::PageProcessEnd& end, const std::filesystem::path& logs);

class DesktopApp {
 public:
  explicit DesktopApp(platform::WebviewShell& shell);
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // The set-up step, on the main loop before it serves anything: data folder, logging, database,
  // tray. `data_dir` resolves the application-data folder; `start_logging` is off in tests.
  Status setup(const std::function<Result<std::filesystem::path>()>& data_dir, bool start_logging = true);

  // One message text of the page's bridge script. Answers go back through the shell. A text of
  // kReadOnLoop bytes or more is read on the worker pool; the call is then handled on the main
  // loop (through the shell's post), after every message that came before it.
  void handle_message(std::string text);
  static constexpr std::size_t kReadOnLoop = 1 << 20;
  // A file the page sends as bytes (the set calls' files, lib/bridge.md); answered through
  // `answer`, from the worker pool once the file is written.
  void handle_upload(platform::Upload upload, std::function<void(platform::SchemeResponse)> answer);
  // The largest file the page may send: well above the largest image an export makes (a
  // 2160×3840 PNG of noise is some 33 MB).
  static constexpr std::size_t kMaxUpload = std::size_t{128} << 20;
  // The window's close button: hides the window while the tray icon can bring it back; with no
  // tray host (a desktop without a StatusNotifier host) it quits, so the app never lives on out of reach.
  void on_window_close();
  void on_menu_event(std::string_view id);
  // Logs an end of the page's process that the app did not ask for, with its reason.
  void on_page_process_ended(const platform::PageProcessEnd& end);
  // The stopped page, naming the data folder's logs.
  std::string stopped_page(const platform::PageProcessEnd& end) const;
  void navigate_from_tray(std::string_view route);
  // The orderly end of the app (the close button without a tray, the tray's Quit, SIGTERM,
  // SIGINT): the window goes at once and the event loop ends; run() then ends the running scan.
  void quit();
  // Stops a running scan through the Stop command and waits, for at most `bound`, until its call
  // has returned, so its row ends as a stopped scan's does. false when it is still running.
  bool end_running_scan(std::chrono::milliseconds bound);

  // Ends every export set still open, leaving nothing of them: the page that started them is
  // gone (a reload, its process ended) or the app ends. Without `wait` they end on the worker
  // pool. With it (the app ends) they end before it returns, and so does every commit or abort
  // already under way, unless `bound` passes first; false when something was still under way then.
  bool end_download_sets(bool wait = false, std::chrono::milliseconds bound = kSetsEndBound);
  static constexpr std::chrono::milliseconds kSetsEndBound{5000};

  // Writes out what the log holds; logging ends.
  void flush_logs();

  EventEmitter& events();
  ScanState& scan_state() { return state_; }

 private:
  class WindowEmitter;
  class Reader;
  // A message read, on the main loop.
  void dispatch(Result<support::json::Value> parsed);
  void reply(std::uint64_t id, Answer answer);
  // What a named command runs with.
  Context command_context();
  // The shell's own facilities; nullopt when the name is none of them.
  std::optional<Answer> facility(std::string_view name, const FacilityArgs& args);
  // The download facilities, answered from the worker pool; false when the name is none of them.
  bool download_facility(std::string_view name, FacilityArgs& args, std::uint64_t id);
  // Runs a download call on the worker pool, counted among those under way.
  void download_job(std::function<void()> job);
  // The journals of export sets not yet ended.
  std::filesystem::path unfinished_downloads_dir() const;

  platform::WebviewShell& shell_;
  ScanState state_;
  std::unique_ptr<WindowEmitter> emitter_;
  std::unique_ptr<logging::Guard> log_guard_;
  std::unique_ptr<db::Database> db_;
  std::unique_ptr<KvStore> kv_;
  std::filesystem::path data_dir_;
  struct PendingSet;
  // Export sets under way, by the number the page knows them by (main loop only).
  std::map<std::uint64_t, std::shared_ptr<PendingSet>> download_sets_;
  // Download calls handed off the main loop and not yet done: the app's end waits for them.
  class DownloadJobs;
  std::shared_ptr<DownloadJobs> download_jobs_;
  std::uint64_t last_set_ = 0;
  std::shared_ptr<Reader> reader_;
  // Messages handed to the reader and not yet handled.
  std::atomic<std::size_t> reading_{0};
};

// Buffers of a megabyte or more go back to the system when freed, rather than stay in the
// allocator's pools of the thread that freed them: the desktop handles large bridge messages and
// images one after another on different threads, and would otherwise keep many of them.
void release_large_buffers_at_once();

// The desktop face of the program. Returns the exit code; `automation` lets WebKitWebDriver take
// the window (tests).
int run(bool automation);

}  // namespace ostrel::lib
