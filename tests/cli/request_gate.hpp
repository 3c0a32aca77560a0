#pragma once
// Holds a fake's request (one scan step's AI call) until let go, and tells when one has arrived:
// a test can act while a scan is certainly in that step, without timing.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ostrel::testing {

class RequestGate {
 public:
  void arrive_and_wait() {
    std::unique_lock lock(mu_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  bool wait_arrival(std::chrono::milliseconds bound) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, bound, [&] { return arrived_; });
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    changed_.notify_all();
  }
  bool is_open() {
    std::lock_guard lock(mu_);
    return open_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool open_ = false;
};

}  // namespace ostrel::testing
