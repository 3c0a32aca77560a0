#include "desktop/x_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ostrel::testing {

namespace {
Display* as_display(void* d) { return static_cast<Display*>(d); }
}  // namespace

XDisplay::XDisplay() : display_(XOpenDisplay(nullptr)) {
  // A window that is gone is an answer here, not a reason to end the test process.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

XDisplay::~XDisplay() {
  if (display_) XCloseDisplay(as_display(display_));
}

unsigned long XDisplay::find(const std::string& title, pid_t owner) {
  Display* d = as_display(display_);
  if (!d) return 0;
  Window root_ret, parent;
  Window* children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(d, children[i], &name) && name) {
        if (title == name && (owner < 0 || pid_of(children[i]) == owner)) found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
  }
  return found;
}

pid_t XDisplay::pid_of(unsigned long window) {
  Display* d = as_display(display_);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  pid_t pid = -1;
  if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data && count == 1) {
    pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return pid;
}

void XDisplay::request_close(unsigned long window) {
  Display* d = as_display(display_);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &e);
  XFlush(d);
}

bool XDisplay::viewable(unsigned long window) {
  Display* d = as_display(display_);
  XWindowAttributes a{};
  XSync(d, False);
  return XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable;
}

}  // namespace ostrel::testing
