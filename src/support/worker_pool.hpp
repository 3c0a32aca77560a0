#pragma once
// The process's shared worker threads for blocking I/O, and the counting semaphore that bounds a
// lane of such work. Jobs run in submission order as threads come free.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel::support {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  // Runs the jobs already queued, then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The job must not throw; an escaping exception is swallowed so the thread lives on.
  void submit(std::function<void()> job);
  std::size_t size() const { return threads_.size(); }

  // The process-wide pool (at least 8 threads), started on first use.
  static WorkerPool& shared();

 private:
  void work();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// A counter of free slots. Unlike std::counting_semaphore its limit is a run-time value.
class CountingSemaphore {
 public:
  explicit CountingSemaphore(std::size_t slots) : free_(slots) {}
  bool try_acquire();
  void acquire();
  void release();
  std::size_t available() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::size_t free_;
};

}  // namespace ostrel::support
