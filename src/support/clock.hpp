#pragma once
// Time, waiting and randomness behind interfaces, so that tests never wait for real and can
// replay jitter.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace ostrel::support {

using SysTime = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SysTime now() const = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Waits the duration, or less when a stop is requested on `stop` meanwhile (not at all when it
  // already was). False when the wait was cut short. A token without a stop source waits in full.
  virtual bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) = 0;
  void sleep_for(std::chrono::milliseconds duration) { sleep_for(duration, std::stop_token{}); }
};

class Random {
 public:
  virtual ~Random() = default;
  virtual std::uint64_t next_u64() = 0;
  // Uniform in [lo, hi], both ends included; lo > hi gives lo.
  std::uint64_t uniform(std::uint64_t lo, std::uint64_t hi);
  // Uniform in [0, 1).
  double unit();
};

// Waits through another sleeper, ending each wait also at a stop of its own, for callees that are
// given a sleeper but not the stop. Once either stop was requested no wait is begun.
class StopBoundSleeper final : public Sleeper {
 public:
  StopBoundSleeper(Sleeper& inner, std::stop_token bound) : inner_(inner), bound_(std::move(bound)) {}
  using Sleeper::sleep_for;
  bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override;

 private:
  Sleeper& inner_;
  std::stop_token bound_;
};

// The error of an operation that a stop ended during one of its waits.
inline constexpr const char* kStoppedError = "Stopped";

// Process-wide real implementations.
Clock& system_clock();
Sleeper& real_sleeper();
Random& real_random();

// Test doubles.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(SysTime start = SysTime{});
  SysTime now() const override;
  void set(SysTime t);
  void advance(std::chrono::milliseconds d);

 private:
  mutable std::mutex mu_;
  SysTime now_;
};

// Records every wait instead of sleeping, stopped or not; advances the given clock by a wait that
// was not stopped. The hook, when set, runs at each wait after it is recorded and before the stop
// is looked at, so a test can request a stop at a chosen wait.
class RecordingSleeper final : public Sleeper {
 public:
  explicit RecordingSleeper(FakeClock* clock = nullptr);
  using Sleeper::sleep_for;
  bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override;
  void on_wait(std::function<void(std::chrono::milliseconds)> hook);
  std::vector<std::chrono::milliseconds> waits() const;
  // How many of the waits a stop cut short.
  std::size_t stopped_waits() const;

 private:
  mutable std::mutex mu_;
  FakeClock* clock_;
  std::function<void(std::chrono::milliseconds)> hook_;
  std::vector<std::chrono::milliseconds> waits_;
  std::size_t stopped_ = 0;
};

// Returns the given values in turn, then repeats the last one (0 when none were given).
class SequenceRandom final : public Random {
 public:
  explicit SequenceRandom(std::vector<std::uint64_t> values);
  std::uint64_t next_u64() override;

 private:
  std::mutex mu_;
  std::vector<std::uint64_t> values_;
  std::size_t next_ = 0;
};

// "2026-03-09T14:05:31.123456Z" with the given number of fractional digits (0 leaves out the dot).
std::string rfc3339_utc(SysTime t, int fraction_digits = 6);
// SQLite's datetime('now') form: "2026-03-09 14:05:31".
std::string sqlite_datetime(SysTime t);
// "2026-03-09".
std::string utc_date(SysTime t);

}  // namespace ostrel::support
