#pragma once
// The desktop window, its event loop and tray, as the desktop shell (lib/desktop) sees them. The
// GTK and WebKit backend lives in its own loadable module (platform/gtk/), opened only when the
// desktop starts: linking those libraries into the program would cost every command-line start
// the loading of some 170 shared libraries.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace ostrel::platform {

// One answer of the app's own URI scheme.
struct SchemeResponse {
  int status = 200;
  std::string mime;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// A file the app's own page sends as the body of a POST to "<scheme>://<host><path>?<query>".
struct Upload {
  std::string path;   // starts with "/"
  std::string query;  // as sent, without the "?"
  std::string body;
  // The body had more than ShellConfig::max_upload bytes; `body` then holds none of it.
  bool too_large = false;
};

// A tray menu entry; an empty id is a separator.
struct MenuEntry {
  std::string id;
  std::string label;
  std::string accelerator;  // "CmdOrCtrl+O"
};

struct WindowConfig {
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// An end of the page's process that the app did not ask for.
struct PageProcessEnd {
  // WebKit's memory limit ended it; else it crashed or was killed (the system's out-of-memory
  // killer among others).
  bool out_of_memory = false;
  // Ends that count towards the bound (page_reloads.hpp), this one included: the app's, or the
  // stopped page's own.
  int in_a_row = 0;
  // The window loads the page again; false: it has stopped doing so and shows stopped_page
  // instead, or, when that was the page that ended, it loads nothing more.
  bool reloaded = true;
  // The process was the stopped page's, not the app's: where every page process dies at its
  // start, that page's end too, so they are bounded as the app's are.
  bool stopped_page = false;
};

struct ShellConfig {
  WindowConfig window;
  // The app's own scheme and host: pages are served as "<scheme>://<host>/<path>".
  std::string scheme;
  std::string host;
  std::string start_path;
  // Injected at document start into the main frame of the app's own origin only.
  std::string bridge_script;
  // The web view's own storage (local storage, caches); empty keeps nothing on disk.
  std::string storage_dir;
  // Lets WebKitWebDriver take the window (tests only).
  bool automation = false;
  // Called on the main loop for every request of the scheme; the path starts with "/".
  std::function<SchemeResponse(std::string_view path)> serve;
  // Called on the main loop with each message text the bridge script posts from the app's origin.
  std::function<void(std::string message)> on_message;
  // Called on the main loop with each upload of the app's own page, its body read in full; the
  // page gets what `answer` is given, which may be called later and from any thread, once.
  std::function<void(Upload upload, std::function<void(SchemeResponse)> answer)> on_upload;
  // The most bytes an upload's body may have.
  std::size_t max_upload = 0;
  // Called on the main loop when the page that was there is gone: a new page of the app's own
  // takes the window's place (a reload or a load of another address), or the page's process ended
  // (killed, out of memory), after which the window loads the page again.
  std::function<void()> on_page_load;
  // Called on the main loop each time the page's process ends unasked, after on_page_load, once
  // the window has loaded the page again or not.
  std::function<void(const PageProcessEnd&)> on_page_process_ended;
  // The page shown instead of the app once its process has ended too often in a short time: a
  // whole HTML document without scripts, not of the app's origin (no bridge). The app's start
  // address is the one way back from it, and loading it lets the page's process end again as
  // often before the window stops again. Given the end that stopped the app, also when it is shown
  // again after its own process ended; once that has ended as often, the window stays empty.
  std::function<std::string(const PageProcessEnd&)> stopped_page;
  // Called on the main loop when the user asks to close the window; the window stays unless this
  // hides it or quits.
  std::function<void()> on_close_request;
  // Called on the main loop when the process is asked to end (SIGTERM, SIGINT); a second such
  // signal ends it at once.
  std::function<void()> on_end_request;
  // Called on the main loop once the window exists, before the loop serves anything. An error
  // ends the loop; run() then returns that error.
  std::function<Status()> on_ready;
};

struct TrayConfig {
  std::string tooltip;
  // 8-bit RGBA, rows top to bottom, straight alpha.
  int icon_size = 0;
  std::vector<std::uint8_t> icon_rgba;
  std::vector<MenuEntry> menu;
  // Called on the main loop with the id of the chosen item.
  std::function<void(std::string_view id)> on_menu;
};

class WebviewShell {
 public:
  virtual ~WebviewShell() = default;

  // Opens the display; fails with a user-facing text when there is none.
  virtual Status init() = 0;
  // Creates the window and runs the event loop until quit(); returns the exit code.
  virtual Result<int> run(ShellConfig config) = 0;
  // Runs the task on the main loop. Safe from any thread, also before run().
  virtual void post(std::function<void()> task) = 0;

  // Main loop only, below.
  virtual void eval_script(std::string script) = 0;
  // False when the window is gone.
  virtual bool show_window() = 0;
  virtual void hide_window() = 0;
  virtual void quit(int code) = 0;
  virtual Status create_tray(TrayConfig tray) = 0;
  // True while a tray host shows the icon (a StatusNotifier host took it).
  virtual bool tray_visible() = 0;
  virtual Status show_notification(std::string title, std::string body) = 0;
  // Hands the address to the desktop's default handler (the caller checks the scheme).
  virtual Status open_uri(std::string uri) = 0;
};

// Opens the GTK module that lies next to the running executable.
Result<std::unique_ptr<WebviewShell>> load_webview_shell();

}  // namespace ostrel::platform

// The module's one entry point. Returns nullptr and fills `error` when it cannot start.
extern "C" ostrel::platform::WebviewShell* ostrel_create_webview_shell(char* error, std::size_t error_size);
