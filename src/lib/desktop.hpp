#pragma once
// The desktop application: start-up, the window's bridge to the command table and the shell's
// own facilities, and the tray menu. The window itself is platform::WebviewShell.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/commands.hpp"
#include "platform/webview_shell.hpp"
#include "support/result.hpp"

namespace ostrel::db {
class Database;
}
namespace ostrel::logging {
class Guard;
}

namespace ostrel::lib {

class KvStore;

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

class DesktopApp {
 public:
  explicit DesktopApp(platform::WebviewShell& shell);
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // The set-up step, on the main loop before it serves anything: data folder, logging, database,
  // tray. `data_dir` resolves the application-data folder; `start_logging` is off in tests.
  Status setup(const std::function<Result<std::filesystem::path>()>& data_dir, bool start_logging = true);

  // One message text of the page's bridge script. Answers go back through the shell.
  void handle_message(std::string_view text);
  // The window's close button: hides the window while the tray icon can bring it back; with no
  // tray host (a desktop without a StatusNotifier host) it quits, so the app never lives on out of reach.
  void on_window_close();
  void on_menu_event(std::string_view id);
  void navigate_from_tray(std::string_view route);
  // The orderly end of the app (the close button without a tray, the tray's Quit, SIGTERM,
  // SIGINT): the window goes at once and the event loop ends; run() then ends the running scan.
  void quit();
  // Stops a running scan through the Stop command and waits, for at most `bound`, until its call
  // has returned, so its row ends as a stopped scan's does. false when it is still running.
  bool end_running_scan(std::chrono::milliseconds bound);

  // Writes out what the log holds; logging ends.
  void flush_logs();

  EventEmitter& events();
  ScanState& scan_state() { return state_; }

 private:
  class WindowEmitter;
  void reply(std::uint64_t id, Answer answer);
  // What a named command runs with.
  Context command_context();
  // The shell's own facilities; nullopt when the name is none of them.
  std::optional<Answer> facility(std::string_view name, std::string_view args_json);

  platform::WebviewShell& shell_;
  ScanState state_;
  std::unique_ptr<WindowEmitter> emitter_;
  std::unique_ptr<logging::Guard> log_guard_;
  std::unique_ptr<db::Database> db_;
  std::unique_ptr<KvStore> kv_;
  std::filesystem::path data_dir_;
};

// The desktop face of the program. Returns the exit code; `automation` lets WebKitWebDriver take
// the window (tests).
int run(bool automation);

}  // namespace ostrel::lib
