/*
 * Xlib helpers for the desktop tests, with two types that each open their own display connection
 * from DISPLAY. XDisplay looks among the root window's direct children for one with a given title
 * and, optionally, a given _NET_WM_PID. It can send that window the standard close request, tell
 * whether it is mapped and viewable, and count its distinct pixel values. XClipboard creates a
 * tiny window of its own and offers the CLIPBOARD selection from a map of type name to bytes. A
 * background thread answers every selection request and records which target names were asked for.
 * `mutex_` guards the offered types and the asked set shared by the two threads, and XLockDisplay
 * guards the connection.
 */
#include "desktop/x_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <set>
#include <vector>

namespace ostrel::testing {

namespace {
// The connection is kept as a plain pointer and cast back to Display in each method.
Display* as_display(void* d) { return static_cast<Display*>(d); }
}  // namespace

// A null connection (no display reachable) makes find and colours return 0.
XDisplay::XDisplay() : display_(XOpenDisplay(nullptr)) {
  // A window that is gone is an answer here, not a reason to end the test process.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

XDisplay::~XDisplay() {
  if (display_) XCloseDisplay(as_display(display_));
}

// Only the root's direct children are searched, and the first exact title match wins. An owner
// below zero skips the pid check, and 0 is returned when nothing matches.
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

// Xlib hands back format-32 property data as an array of longs in memory, hence the unsigned long
// read. The result is -1 when the property is absent or holds other than one item.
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

// This is the WM_PROTOCOLS/WM_DELETE_WINDOW client message a window manager sends for its close
// button. XFlush pushes it out now, and nothing waits for an answer.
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

// XSync first, so requests already sent, such as a close, are processed before the state is read.
// A window that is gone makes XGetWindowAttributes fail, the installed handler swallows the error,
// and the result is false.
bool XDisplay::viewable(unsigned long window) {
  Display* d = as_display(display_);
  XWindowAttributes a{};
  XSync(d, False);
  return XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable;
}

// The counts are of raw pixel values, not RGB triples. A window that is not viewable counts 0,
// because XGetImage needs a viewable window.
std::size_t XDisplay::colours(unsigned long window) {
  Display* d = as_display(display_);
  XWindowAttributes a{};
  if (!d || !XGetWindowAttributes(d, window, &a) || a.map_state != IsViewable) return 0;
  XImage* image = XGetImage(d, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  std::set<unsigned long> seen;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) seen.insert(XGetPixel(image, x, y));
  }
  XDestroyImage(image);
  return seen.size();
}

// The selection is served from a thread of its own while the test drives the window.
XClipboard::XClipboard() : display_((XInitThreads(), XOpenDisplay(nullptr))) {
  // The comma expression above runs XInitThreads before XOpenDisplay, which lets XLockDisplay work
  // across this thread and serve's. If the connection or the wake pipe fails, no thread starts,
  // and offer then returns false.
  Display* d = as_display(display_);
  if (!d || pipe(wake_) != 0) return;
  // This 1x1 window is never mapped; it exists only to own the selection and receive requests.
  window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XFlush(d);
  thread_ = std::thread([this] { serve(); });
}

// One byte on the pipe wakes serve's poll so it returns. The join comes before the pipe and the
// connection are closed, because the thread uses both.
XClipboard::~XClipboard() {
  if (thread_.joinable()) {
    (void)!write(wake_[1], "x", 1);
    thread_.join();
  }
  for (int fd : wake_)
    if (fd >= 0) close(fd);
  if (display_) XCloseDisplay(as_display(display_));
}

// The types are replaced and the asked set is cleared before ownership is taken, so what asked()
// reports belongs to this offer alone. Reading the owner back confirms that the claim held.
bool XClipboard::offer(const std::map<std::string, std::string>& types) {
  Display* d = as_display(display_);
  if (!d || !thread_.joinable()) return false;
  {
    std::lock_guard lock(mutex_);
    types_ = types;
    asked_.clear();
  }
  XLockDisplay(d);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  XSetSelectionOwner(d, clipboard, window_, CurrentTime);
  const bool owner = XGetSelectionOwner(d, clipboard) == window_;
  XUnlockDisplay(d);
  return owner;
}

std::set<std::string> XClipboard::asked() {
  std::lock_guard lock(mutex_);
  return asked_;
}

// XPending is checked before poll because events Xlib has already queued leave the socket
// unreadable, and poll would then sleep on them. A readable wake pipe ends the thread.
void XClipboard::serve() {
  Display* d = as_display(display_);
  const Atom targets = XInternAtom(d, "TARGETS", False);
  const Atom atom = XInternAtom(d, "ATOM", False);
  for (;;) {
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    XLockDisplay(d);
    const bool pending = XPending(d) > 0;
    XUnlockDisplay(d);
    if (!pending && poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN)) return;
    XLockDisplay(d);
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != SelectionRequest) continue;
      const XSelectionRequestEvent& req = e.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = req.requestor;
      reply.xselection.selection = req.selection;
      reply.xselection.target = req.target;
      reply.xselection.time = req.time;
      // A requestor that names no property gets the target atom used as the property, as older
      // clients expect.
      const Atom property = req.property == None ? req.target : req.property;
      // The reply stays a refusal (property None) unless one of the branches below fills the
      // property.
      reply.xselection.property = None;
      char* name = XGetAtomName(d, req.target);
      const std::string target = name ? name : "";
      if (name) XFree(name);
      // The mutex is held to the end of this event while the display lock is held as well. offer
      // never holds both at once.
      std::lock_guard lock(mutex_);
      asked_.insert(target);
      // TARGETS is answered with a format-32 ATOM list: TARGETS itself first, then one atom per
      // offered type.
      if (req.target == targets) {
        std::vector<Atom> list{targets};
        for (const auto& [type, bytes] : types_) list.push_back(XInternAtom(d, type.c_str(), False));
        XChangeProperty(d, req.requestor, property, atom, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        reply.xselection.property = property;
      } else if (auto it = types_.find(target); it != types_.end()) {
        XChangeProperty(d, req.requestor, property, req.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(it->second.data()), static_cast<int>(it->second.size()));
        reply.xselection.property = property;
      }
      // A reply goes out for every request, refusals included, so a requestor is never left
      // waiting.
      XSendEvent(d, req.requestor, False, NoEventMask, &reply);
      XFlush(d);
    }
    XUnlockDisplay(d);
  }
}

}  // namespace ostrel::testing
