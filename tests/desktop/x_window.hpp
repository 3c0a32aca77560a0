#pragma once
// The virtual display's top-level windows as a window manager sees them (Xlib kept out of the
// tests' headers: its macros clash with GoogleTest's).
#include <sys/types.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace ostrel::testing {

class XDisplay {
 public:
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // The top-level window with that title, or 0; with `owner`, only one that process owns.
  unsigned long find(const std::string& title, pid_t owner = -1);
  // The process that owns the window (_NET_WM_PID), or -1.
  pid_t pid_of(unsigned long window);
  // What a window manager sends when the user clicks the close button.
  void request_close(unsigned long window);
  // False once the window is hidden or gone.
  bool viewable(unsigned long window);
  // How many colours the window's pixels show now; 0 when they cannot be read.
  std::size_t colours(unsigned long window);

 private:
  void* display_;
};

// The CLIPBOARD selection owned by the test process, as a program's Copy owns it: it answers
// every request for the offered types (X target name -> bytes) until it is destroyed.
class XClipboard {
 public:
  XClipboard();
  ~XClipboard();
  XClipboard(const XClipboard&) = delete;
  XClipboard& operator=(const XClipboard&) = delete;

  // Takes the selection with these types on offer; false when no display or not the owner.
  bool offer(const std::map<std::string, std::string>& types);
  // The targets asked for since the last offer.
  std::set<std::string> asked();

 private:
  void serve();

  void* display_;
  unsigned long window_ = 0;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::map<std::string, std::string> types_;
  std::set<std::string> asked_;
  std::thread thread_;
};

}  // namespace ostrel::testing
