#pragma once
// A stop made the way the desktop makes it: the sink says so from a chosen wait, and the run sees
// it only by asking the sink. The wait it came in lasts until the stop reaches its token.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "gp_http/search.hpp"
#include "scan_engine/pacer.hpp"
#include "scan_engine/scan_test_support.hpp"
#include "scan_engine/stages.hpp"
#include "scraper/app_store.hpp"

namespace ostrel::scan_engine::testing {

// A sink whose stop is set from a store job's wait, or from the report of a progress line that
// begins with `stop_at_line` (when not empty); is_cancelled is asked on the scan's thread.
class FlagSink final : public ScanEventSink {
 public:
  std::atomic<bool> stop{false};
  std::string stop_at_line;
  std::vector<Line> lines;
  std::vector<KeywordResult> results;

  void progress(std::string_view step, std::string_view message, float fraction) override {
    lines.push_back({std::string(step), std::string(message), fraction});
    if (!stop_at_line.empty() && message.starts_with(stop_at_line)) stop.store(true);
  }
  bool is_cancelled() override { return stop.load(); }
  void scan_id(std::int64_t) override {}
  void result(const KeywordResult& r) override { results.push_back(r); }
  void review_insights(std::span<const ReviewInsight>) override {}
  void seed_keywords(std::span<const std::string>) override {}
};

// Which wait the stop comes in: asked with each wait's number (from 1) and length.
using StopPoint = std::function<bool(std::size_t n, std::chrono::milliseconds d)>;
// The first wait of that length.
inline StopPoint first_wait_of(std::chrono::milliseconds d) {
  return [d, seen = false](std::size_t, std::chrono::milliseconds w) mutable {
    if (w != d || seen) return false;
    return seen = true;
  };
}
// The n-th wait of all.
inline StopPoint wait_number(std::size_t n) {
  return [n](std::size_t i, std::chrono::milliseconds) { return i == n; };
}

// Records every wait and answers it at once, except the stop point: there the sink is told to
// stop (after `on_stop` ran), and the wait lasts until the stop reaches its token. A wait that
// cannot be stopped is noted and answered at once; one the stop never reaches ends after 30
// seconds, so the test fails instead of hanging.
class StopAtWait final : public support::Sleeper {
 public:
  StopAtWait(StopPoint at, FlagSink& sink) : at_(std::move(at)), sink_(sink) {}
  using support::Sleeper::sleep_for;
  bool sleep_for(std::chrono::milliseconds d, std::stop_token stop) override {
    bool here = false;
    {
      std::lock_guard lock(mu_);
      waits_.push_back(d);
      if (reached_) {
        ++after_stop_;
      } else if (at_(waits_.size(), d)) {
        here = reached_ = true;
      }
    }
    if (!here) return !stop.stop_requested();
    if (on_stop) on_stop();
    sink_.stop.store(true);
    if (!stop.stop_possible()) {
      unstoppable_.store(true);
      return true;
    }
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cut_short_.store(cv.wait_for(lock, stop, std::chrono::seconds(30), [] { return false; }) ||
                     stop.stop_requested());
    return !cut_short_.load();
  }
  bool reached() const {
    std::lock_guard lock(mu_);
    return reached_;
  }
  bool unstoppable() const { return unstoppable_.load(); }
  bool cut_short() const { return cut_short_.load(); }
  std::vector<std::chrono::milliseconds> waits() const {
    std::lock_guard lock(mu_);
    return waits_;
  }
  // Waits begun after the stop point.
  std::size_t waits_after_stop() const {
    std::lock_guard lock(mu_);
    return after_stop_;
  }
  // Runs at the stop point, before the sink is told.
  std::function<void()> on_stop;

 private:
  StopPoint at_;
  FlagSink& sink_;
  mutable std::mutex mu_;
  std::vector<std::chrono::milliseconds> waits_;
  bool reached_ = false;
  std::size_t after_stop_ = 0;
  std::atomic<bool> unstoppable_{false};
  std::atomic<bool> cut_short_{false};
};

// The run's AI calls and both stores' searches go through the real clients (to the fakes), waiting
// on `sleeper` and drawing their pauses from `random`.
inline void use_real_clients(ScanRun& run, support::Sleeper& sleeper, support::Random& random) {
  run.ai_options.sleeper = &sleeper;
  run.app_store = scraper::default_app_store_context();
  run.app_store.sleeper = &sleeper;
  run.app_store.random = &random;
  run.searchers.google_play = [](std::string_view k, std::string_view l, std::stop_token) {
    return gp_http::search_apps(k, l);
  };
  run.searchers.app_store = [&run](std::string_view k, std::string_view l, std::stop_token stop) {
    return scraper::search_app_store(k, l, run.app_store, std::move(stop));
  };
}

// One step's run whose sink is told to stop at the stop point; the stop is looked for every
// millisecond while requests are in flight. `draws` are the random numbers of the pauses and
// back-offs, in turn.
struct StoppingRun {
  StoppingRun(const ScanRequest& request, const db::Database& db, support::WorkerPool& pool,
              const ScanEnvironment& base, StopPoint at, std::int64_t scan_id,
              std::vector<std::uint64_t> draws = {0})
      : sleeper(std::move(at), sink), random(std::move(draws)), env(with_stop_checks(base)),
        run(request, db, sink, pacer, pool, env) {
    run.scan_id = scan_id;
    use_real_clients(run, sleeper, random);
  }
  static ScanEnvironment with_stop_checks(ScanEnvironment e) {
    e.stop_check_every = std::chrono::milliseconds(1);
    return e;
  }
  // The wait was reached, could be stopped, and the stop cut it short.
  void expect_cut_short() const {
    EXPECT_TRUE(sleeper.reached());
    EXPECT_FALSE(sleeper.unstoppable());
    EXPECT_TRUE(sleeper.cut_short());
  }

  FlagSink sink;
  StopAtWait sleeper;
  support::SequenceRandom random;
  Pacer pacer{sleeper, random};
  ScanEnvironment env;
  ScanRun run;
};

}  // namespace ostrel::scan_engine::testing
