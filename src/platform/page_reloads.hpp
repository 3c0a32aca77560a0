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

}  // namespace ostrel::platform
