/*
 * Provides the real clock, sleeper and random source as process-wide singletons, plus scripted
 * test doubles that record or replay instead. It also builds UTC text formats on one civil-time
 * split. Callers take a Clock, Sleeper or Random by reference, so tests can swap in FakeClock,
 * RecordingSleeper or SequenceRandom. A RecordingSleeper given a FakeClock advances it by each
 * wait, so simulated time moves as the code sleeps.
 */
#include "support/clock.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <random>
#include <thread>

namespace ostrel::support {

std::uint64_t Random::uniform(std::uint64_t lo, std::uint64_t hi) {
  // An empty or reversed range gives lo: uniform(5, 5) gives 5 and uniform(9, 3) gives 9.
  if (lo >= hi) return lo;
  const std::uint64_t span = hi - lo;
  const std::uint64_t v = next_u64();
  // For the full range, span + 1 would wrap to 0, so the raw value is returned instead of taking a
  // modulo by zero.
  if (span == std::numeric_limits<std::uint64_t>::max()) return v;
  // Plain modulo: the ranges used (jitter, picks) are tiny next to 2^64, and a scripted value
  // maps to a result a test can work out by hand.
  return lo + v % (span + 1);
}

// A draw of 0 gives 0.0, and the largest draw gives 1 - 2^-53.
double Random::unit() {
  // The top 53 bits fill a double's mantissa exactly, so the result is below 1.
  return static_cast<double>(next_u64() >> 11) * 0x1.0p-53;
}

namespace {

class SystemClock final : public Clock {
 public:
  SysTime now() const override { return std::chrono::system_clock::now(); }
};

class RealSleeper final : public Sleeper {
 public:
  using Sleeper::sleep_for;
  bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override {
    if (stop.stop_requested()) return false;
    if (duration.count() <= 0) return true;
    // A token that can never be stopped needs no waiting machinery, so a plain sleep is enough.
    if (!stop.stop_possible()) {
      std::this_thread::sleep_for(duration);
      return true;
    }
    // Each wait has its own mutex and condition: a stop wakes exactly the waits of its token.
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    // The predicate is always false, so only a stop or the timeout ends the wait; spurious wakeups
    // simply wait again.
    cv.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
  }
};

class RealRandom final : public Random {
 public:
  RealRandom() : engine_(seed()) {}
  std::uint64_t next_u64() override {
    // The engine is shared through real_random(), so draws from several threads are serialized.
    std::lock_guard lock(mu_);
    return engine_();
  }

 private:
  static std::uint64_t seed() {
    std::random_device rd;
    // Two draws fill the 64-bit seed, with the first shifted into the high half.
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }
  std::mutex mu_;
  std::mt19937_64 engine_;
};

}  // namespace

// Built on the first call and shared for the rest of the process; the language guarantees a single
// construction even when first calls race.
Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

Sleeper& real_sleeper() {
  static RealSleeper sleeper;
  return sleeper;
}

Random& real_random() {
  static RealRandom random;
  return random;
}

FakeClock::FakeClock(SysTime start) : now_(start) {}

SysTime FakeClock::now() const {
  std::lock_guard lock(mu_);
  return now_;
}

void FakeClock::set(SysTime t) {
  std::lock_guard lock(mu_);
  now_ = t;
}

void FakeClock::advance(std::chrono::milliseconds d) {
  std::lock_guard lock(mu_);
  now_ += d;
}

RecordingSleeper::RecordingSleeper(FakeClock* clock) : clock_(clock) {}

bool StopBoundSleeper::sleep_for(std::chrono::milliseconds duration, std::stop_token stop) {
  if (bound_.stop_requested() || stop.stop_requested()) return false;
  // When the caller's token can never stop, the bound token alone governs the wait.
  if (!stop.stop_possible()) return inner_.sleep_for(duration, bound_);
  // A stop on either token triggers this source. The callbacks unregister when the function
  // returns, after the inner sleep has ended.
  std::stop_source either;
  std::stop_callback by_bound(bound_, [&] { either.request_stop(); });
  std::stop_callback by_caller(stop, [&] { either.request_stop(); });
  return inner_.sleep_for(duration, either.get_token());
}

bool RecordingSleeper::sleep_for(std::chrono::milliseconds duration, std::stop_token stop) {
  // The hook is copied under the lock and called outside it, so a hook may itself call on_wait or
  // waits without deadlock.
  std::function<void(std::chrono::milliseconds)> hook;
  {
    std::lock_guard lock(mu_);
    waits_.push_back(duration);
    hook = hook_;
  }
  if (hook) hook(duration);
  // A stopped wait is still recorded in waits_, but it does not advance the fake clock.
  if (stop.stop_requested()) {
    std::lock_guard lock(mu_);
    ++stopped_;
    return false;
  }
  if (clock_ && duration.count() > 0) clock_->advance(duration);
  return true;
}

void RecordingSleeper::on_wait(std::function<void(std::chrono::milliseconds)> hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
}

std::size_t RecordingSleeper::stopped_waits() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

std::vector<std::chrono::milliseconds> RecordingSleeper::waits() const {
  std::lock_guard lock(mu_);
  return waits_;
}

SequenceRandom::SequenceRandom(std::vector<std::uint64_t> values) : values_(std::move(values)) {}

std::uint64_t SequenceRandom::next_u64() {
  std::lock_guard lock(mu_);
  if (values_.empty()) return 0;
  // After the last value, the last one repeats: with {3, 7} the draws are 3, 7, 7, 7.
  const std::uint64_t v = values_[std::min(next_, values_.size() - 1)];
  if (next_ < values_.size()) ++next_;
  return v;
}

namespace {

struct Civil {
  std::chrono::year_month_day date;
  std::chrono::hh_mm_ss<std::chrono::seconds> time;
  std::chrono::nanoseconds sub;  // below the second, never negative
};

// Flooring rather than truncating keeps sub non-negative before the epoch. Half a second before it
// gives 1969-12-31, 23:59:59 and 500 ms.
Civil civil(SysTime t) {
  using namespace std::chrono;
  const auto ns = time_point_cast<nanoseconds>(t);
  const auto secs = floor<seconds>(ns);
  const auto day = floor<days>(secs);
  return Civil{year_month_day{day}, hh_mm_ss<seconds>{secs - day}, ns - secs};
}

std::string date_text(const std::chrono::year_month_day& d) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

std::string time_text(const std::chrono::hh_mm_ss<std::chrono::seconds>& t) {
  return fmt::format("{:02}:{:02}:{:02}", t.hours().count(), t.minutes().count(), t.seconds().count());
}

}  // namespace

std::string rfc3339_utc(SysTime t, int fraction_digits) {
  const Civil c = civil(t);
  std::string out = date_text(c.date) + 'T' + time_text(c.time);
  // Digits outside 0..9 are clamped. With 3 digits and 123456789 ns below the second, the loop
  // divides six times to reach 123, giving ".123".
  const int digits = std::clamp(fraction_digits, 0, 9);
  if (digits > 0) {
    std::int64_t value = c.sub.count();
    for (int i = digits; i < 9; ++i) value /= 10;  // truncated, never rounded up into the next second
    out += fmt::format(".{:0{}}", value, digits);
  }
  out += 'Z';
  return out;
}

// Gives the same date and time joined by a space, with no fraction or zone, e.g. "1970-01-01
// 00:00:00".
std::string sqlite_datetime(SysTime t) {
  const Civil c = civil(t);
  return date_text(c.date) + ' ' + time_text(c.time);
}

std::string utc_date(SysTime t) { return date_text(civil(t).date); }

}  // namespace ostrel::support
