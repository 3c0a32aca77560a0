#pragma once
// Two bounded lanes of blocking items on the worker pool, merged into one stream on the caller's
// thread. Each take asks the preferred lane first (alternating, the first lane on the first take)
// and takes the other's output when the preferred has none ready. A lane starts its next item, in
// order, as soon as an output of it has been taken and a slot is free.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <variant>
#include <vector>

#include "support/worker_pool.hpp"

namespace ostrel::scan_engine {

template <class Out>
struct LaneSpec {
  std::size_t count = 0;
  std::size_t limit = 1;
  // Called on the caller's thread, with the merge lock held, when item i may start: either its
  // output at once (nothing is run), or the blocking job that makes it on the pool.
  std::function<std::variant<Out, std::function<Out(std::stop_token)>>(std::size_t i)> start;
};

// A stop looked for while no output is ready: `stopped` is asked on the caller's thread, without
// the lock held, each time `every` passes without one. Never asked when either is empty or zero.
// `source` is the stop the jobs are given: requested when a stop is seen, and a stop requested on
// it from anywhere (a job, another thread) is one too.
struct LaneStopCheck {
  std::function<bool()> stopped;
  std::chrono::milliseconds every{0};
  std::stop_source source;
};

// Hands every output to `take` on the caller's thread, without the lock held. When `take`
// answers false, or a stop is seen or requested, no further item starts, the jobs in flight are
// asked to stop through their token, and their outputs are dropped; the call returns once all of
// them have ended.
template <class Out>
void run_paced_lanes(const LaneSpec<Out>& first_spec, const LaneSpec<Out>& second_spec,
                     support::WorkerPool& pool, const std::function<bool(Out&&)>& take,
                     const LaneStopCheck& check = {}) {
  struct Lane {
    const LaneSpec<Out>& spec;
    support::CountingSemaphore slots;
    std::size_t next = 0;
    std::size_t in_flight = 0;  // from the start until the output is taken
    std::deque<Out> ready;
    Lane(const LaneSpec<Out>& s) : spec(s), slots(s.limit) {}
    bool ended() const { return next == spec.count && in_flight == 0 && ready.empty(); }
  };
  std::mutex mu;
  std::condition_variable cv;
  std::stop_source stop = check.source;
  std::size_t running = 0;  // jobs submitted and not yet pushed
  Lane first(first_spec);
  Lane second(second_spec);
  // Wakes the loop at a stop from elsewhere. The lock is taken and let go before the notice, so
  // a loop about to wait either sees the stop or gets the notice.
  std::stop_callback wake(stop.get_token(), [&] {
    { std::lock_guard held(mu); }
    cv.notify_all();
  });

  auto start_items = [&](Lane& lane) {
    while (lane.next < lane.spec.count && lane.slots.try_acquire()) {
      auto started = lane.spec.start(lane.next++);
      ++lane.in_flight;
      if (started.index() == 0) {
        lane.ready.push_back(std::move(std::get<0>(started)));
        continue;
      }
      ++running;
      pool.submit([&, target = &lane, job = std::move(std::get<1>(started))] {
        Out out = job(stop.get_token());
        std::lock_guard lock(mu);
        target->ready.push_back(std::move(out));
        --running;
        cv.notify_all();  // under the lock: the loop may return as soon as it is released
      });
    }
  };

  // Drops the jobs in flight and waits for them to end. The stop's callbacks take the lock.
  auto stop_all = [&](std::unique_lock<std::mutex>& held) {
    held.unlock();
    stop.request_stop();
    held.lock();
    cv.wait(held, [&] { return running == 0; });
  };
  auto woken = [&] { return !first.ready.empty() || !second.ready.empty() || stop.stop_requested(); };
  const bool checking = check.stopped && check.every.count() > 0;

  bool prefer_first = true;
  std::unique_lock lock(mu);
  for (;;) {
    if (stop.stop_requested()) return stop_all(lock);
    start_items(first);
    start_items(second);
    if (first.ended() && second.ended()) return;
    if (!checking) {
      cv.wait(lock, woken);
    } else {
      while (!cv.wait_for(lock, check.every, woken)) {
        lock.unlock();
        const bool stopped = check.stopped();
        lock.lock();
        if (stopped) return stop_all(lock);
      }
    }
    if (stop.stop_requested()) return stop_all(lock);
    Lane& a = prefer_first ? first : second;
    Lane& b = prefer_first ? second : first;
    prefer_first = !prefer_first;
    Lane& from = a.ready.empty() ? b : a;
    Out out = std::move(from.ready.front());
    from.ready.pop_front();
    --from.in_flight;
    from.slots.release();
    lock.unlock();
    bool go_on = take(std::move(out));
    lock.lock();
    if (!go_on) return stop_all(lock);
  }
}

}  // namespace ostrel::scan_engine
