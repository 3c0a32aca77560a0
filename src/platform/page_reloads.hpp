#pragma once
// Whether the window loads its page again after the page's process ended. A page that takes its
// process down at every load (one that runs out of memory while it restores a large project)
// would otherwise be loaded for ever: once its process has ended kEnds times within kSpan, the
// window stops loading it and says so. Header-only: the GTK module links nothing of the core.
#include <chrono>
#include <deque>

namespace ostrel::platform {

class PageReloads {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kEnds = 3;
  static constexpr Clock::duration kSpan = std::chrono::minutes(5);

  // Counts an end of the page's process at `now` (a monotonic time); true while the page is to
  // be loaded again, false from the kEnds-th end within kSpan on.
  bool reload_after_end(Clock::time_point now) {
    ends_.push_back(now);
    while (ends_.size() > static_cast<std::size_t>(kEnds) || now - ends_.front() >= kSpan) ends_.pop_front();
    return ends_.size() < static_cast<std::size_t>(kEnds);
  }

  // The ends that count now, the last one included.
  int ends_in_a_row() const { return static_cast<int>(ends_.size()); }

  // The user asked for the page again: earlier ends no longer count.
  void reset() { ends_.clear(); }

 private:
  std::deque<Clock::time_point> ends_;
};

// What the window shows, or loads next, in place of a page whose process has ended.
enum class WindowPage { app, stopped_page, none };

// The window's answer to each end of its page's process. The app is loaded again until its
// process has ended too often, then the stopped page is shown instead. Where every page process
// dies at its start (a broken sandbox, no memory left) that page's ends would never stop either,
// so they are bounded the same way; past that the window loads nothing more.
class PageEnds {
 public:
  struct End {
    WindowPage ended;  // the page whose process it was
    WindowPage next;   // what the window loads now
    int in_a_row;      // the ends of `ended` that count towards its bound, this one included
  };

  End after_end(PageReloads::Clock::time_point now) {
    End end{shown_, shown_, 0};
    if (shown_ == WindowPage::app) {
      if (!app_.reload_after_end(now)) shown_ = WindowPage::stopped_page;
      end.in_a_row = app_.ends_in_a_row();
    } else if (shown_ == WindowPage::stopped_page) {
      if (!stopped_page_.reload_after_end(now)) shown_ = WindowPage::none;
      end.in_a_row = stopped_page_.ends_in_a_row();
    }
    end.next = shown_;
    return end;
  }

  WindowPage shown() const { return shown_; }

  // The app is back (the user asked for it on the stopped page): no end before counts.
  void app_loaded() {
    shown_ = WindowPage::app;
    app_.reset();
    stopped_page_.reset();
  }

 private:
  WindowPage shown_ = WindowPage::app;
  PageReloads app_;
  PageReloads stopped_page_;
};

}  // namespace ostrel::platform
