/*
 * Hands finished lines from any thread to write_, either on a writer thread launched by start or,
 * after start_inline, directly inside push under the lock. run swaps out the whole queue under the
 * lock and writes it outside, so pushers never wait for the disk. close lets run drain what is
 * queued, joins it, then flushes.
 */
#include "logging/internal.hpp"

namespace ostrel::logging::detail {

LineQueue::LineQueue(Write write, Flush flush, std::size_t capacity)
    : write_(std::move(write)), flush_(std::move(flush)), capacity_(capacity) {}

LineQueue::~LineQueue() { close(); }

void LineQueue::start() { writer_ = std::thread([this] { run(); }); }

void LineQueue::start_inline() {
  std::lock_guard lock(mu_);
  inline_ = true;
}

void LineQueue::push(std::string line) {
  std::lock_guard lock(mu_);
  if (closing_) return;
  if (inline_) {
    write_(line);
    return;
  }
  if (lines_.size() >= capacity_) return;
  lines_.push_back(std::move(line));
  cv_.notify_one();
}

void LineQueue::close() {
  {
    std::lock_guard lock(mu_);
    if (closing_) return;
    closing_ = true;
    cv_.notify_one();
  }
  if (writer_.joinable()) writer_.join();
  if (flush_) flush_();
}

void LineQueue::run() {
  std::deque<std::string> batch;
  while (true) {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return closing_ || !lines_.empty(); });
      if (lines_.empty()) return;  // closing, and nothing left
      batch.swap(lines_);
    }
    for (const auto& line : batch) write_(line);
    batch.clear();
  }
}

}  // namespace ostrel::logging::detail
