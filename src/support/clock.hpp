#pragma once
// Time, waiting and randomness behind interfaces, so that tests never wait for real and can
// replay jitter.
#include <chrono>
#include <cstdint>
#include <mutex>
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
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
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

// Records every wait instead of sleeping; advances the given clock by the wait when there is one.
class RecordingSleeper final : public Sleeper {
 public:
  explicit RecordingSleeper(FakeClock* clock = nullptr);
  void sleep_for(std::chrono::milliseconds duration) override;
  std::vector<std::chrono::milliseconds> waits() const;

 private:
  mutable std::mutex mu_;
  FakeClock* clock_;
  std::vector<std::chrono::milliseconds> waits_;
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
