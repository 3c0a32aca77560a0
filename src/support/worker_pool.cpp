/*
 * Runs queued jobs on a fixed set of threads that share one mutex-guarded FIFO, and bounds work
 * with a mutex-and-condition-variable slot counter. submit wakes one waiting thread; the
 * destructor sets stopping_, lets the queue drain, then joins.
 */
#include "support/worker_pool.hpp"

#include <algorithm>

namespace ostrel::support {

WorkerPool::WorkerPool(std::size_t threads) {
  // A request for zero threads is clamped to one, so submitted jobs always have a runner.
  threads = std::max<std::size_t>(threads, 1);
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // The queue is empty here only once stopping_ is set, so jobs still queued run before the
      // thread exits.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (...) {
    }
  }
}

WorkerPool& WorkerPool::shared() {
  // hardware_concurrency may report 0; the max keeps at least 8 threads. The static is initialised
  // once, even when the first calls race.
  static WorkerPool pool(std::max<std::size_t>(8, std::thread::hardware_concurrency()));
  return pool;
}

bool CountingSemaphore::try_acquire() {
  std::lock_guard lock(mu_);
  if (free_ == 0) return false;
  --free_;
  return true;
}

void CountingSemaphore::acquire() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return free_ > 0; });
  --free_;
}

void CountingSemaphore::release() {
  {
    std::lock_guard lock(mu_);
    ++free_;
  }
  cv_.notify_one();
}

std::size_t CountingSemaphore::available() const {
  std::lock_guard lock(mu_);
  return free_;
}

}  // namespace ostrel::support
