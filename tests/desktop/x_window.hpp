#pragma once
// The virtual display's top-level windows as a window manager sees them (Xlib kept out of the
// tests' headers: its macros clash with GoogleTest's).
#include <sys/types.h>

#include <string>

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

 private:
  void* display_;
};

}  // namespace ostrel::testing
