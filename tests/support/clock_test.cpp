#include "support/clock.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stop_token>
#include <thread>

#include "support/endpoints.hpp"

namespace ostrel::support {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// 2026-03-09 14:05:31 UTC plus the given sub-second part.
SysTime at(nanoseconds sub = 0ns) {
  return SysTime{duration_cast<SysTime::duration>(sys_days{2026y / March / 9}.time_since_epoch() + 14h + 5min +
                                                  31s + sub)};
}

TEST(ClockText, Formats) {
  const SysTime t = at(123456789ns);
  EXPECT_EQ(rfc3339_utc(t), "2026-03-09T14:05:31.123456Z");
  EXPECT_EQ(rfc3339_utc(t, 3), "2026-03-09T14:05:31.123Z");
  EXPECT_EQ(rfc3339_utc(t, 0), "2026-03-09T14:05:31Z");
  EXPECT_EQ(rfc3339_utc(t, 9), "2026-03-09T14:05:31.123456789Z");
  EXPECT_EQ(rfc3339_utc(at(999999999ns), 3), "2026-03-09T14:05:31.999Z");  // truncated, not rounded
  EXPECT_EQ(rfc3339_utc(at(5ms), 6), "2026-03-09T14:05:31.005000Z");
  EXPECT_EQ(sqlite_datetime(t), "2026-03-09 14:05:31");
  EXPECT_EQ(utc_date(t), "2026-03-09");

  EXPECT_EQ(rfc3339_utc(SysTime{}, 0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(sqlite_datetime(SysTime{sys_days{2024y / February / 29}} + 23h + 59min + 59s), "2024-02-29 23:59:59");
  // Before the epoch the fraction still counts forward from the whole second.
  EXPECT_EQ(rfc3339_utc(SysTime{} - 250ms, 3), "1969-12-31T23:59:59.750Z");
}

TEST(Clock, FakeClockAndRecordingSleeper) {
  FakeClock clock(at());
  RecordingSleeper sleeper(&clock);
  sleeper.sleep_for(1000ms);
  sleeper.sleep_for(2500ms);
  EXPECT_EQ(sleeper.waits(), (std::vector<milliseconds>{1000ms, 2500ms}));
  EXPECT_EQ(clock.now(), at() + 3500ms);
  clock.set(SysTime{});
  EXPECT_EQ(clock.now(), SysTime{});

  RecordingSleeper alone;
  alone.sleep_for(5ms);
  EXPECT_EQ(alone.waits(), (std::vector<milliseconds>{5ms}));
}

TEST(Clock, AStopCutsAWaitShort) {
  // The real sleeper: a stop requested before, or while it waits, ends an hour's wait.
  std::stop_source before;
  before.request_stop();
  EXPECT_FALSE(real_sleeper().sleep_for(1h, before.get_token()));
  std::stop_source during;
  std::jthread stopper([&] { during.request_stop(); });
  EXPECT_FALSE(real_sleeper().sleep_for(1h, during.get_token()));
  std::stop_source unused;
  EXPECT_TRUE(real_sleeper().sleep_for(0ms, unused.get_token()));
  EXPECT_TRUE(real_sleeper().sleep_for(1ms, std::stop_token{}));

  // The recording sleeper records every wait, stopped or not; a stopped one does not move the clock.
  FakeClock clock(at());
  RecordingSleeper sleeper(&clock);
  std::stop_source source;
  sleeper.on_wait([&](milliseconds d) {
    if (d == 2000ms) source.request_stop();
  });
  EXPECT_TRUE(sleeper.sleep_for(1000ms, source.get_token()));
  EXPECT_FALSE(sleeper.sleep_for(2000ms, source.get_token()));
  EXPECT_FALSE(sleeper.sleep_for(500ms, source.get_token()));
  EXPECT_TRUE(sleeper.sleep_for(250ms, std::stop_token{}));
  EXPECT_EQ(sleeper.waits(), (std::vector<milliseconds>{1000ms, 2000ms, 500ms, 250ms}));
  EXPECT_EQ(sleeper.stopped_waits(), 2u);
  EXPECT_EQ(clock.now(), at() + 1250ms);
}

// A bound sleeper ends each wait at its own stop or the caller's, whichever comes, and begins no
// wait once either was requested.
TEST(Clock, ABoundSleeperEndsWaitsAtEitherStop) {
  RecordingSleeper inner;
  std::stop_source bound;
  std::stop_source caller;
  StopBoundSleeper sleeper(inner, bound.get_token());
  inner.on_wait([&](milliseconds d) {
    if (d == 2000ms) caller.request_stop();
    if (d == 3000ms) bound.request_stop();
  });
  EXPECT_TRUE(sleeper.sleep_for(1000ms, std::stop_token{}));
  EXPECT_FALSE(sleeper.sleep_for(2000ms, caller.get_token()));
  EXPECT_FALSE(sleeper.sleep_for(500ms, caller.get_token()));  // not begun
  EXPECT_FALSE(sleeper.sleep_for(3000ms, std::stop_token{}));  // a wait without a stop of its own
  EXPECT_FALSE(sleeper.sleep_for(250ms, std::stop_token{}));   // not begun
  EXPECT_EQ(inner.waits(), (std::vector<milliseconds>{1000ms, 2000ms, 3000ms}));
  EXPECT_EQ(inner.stopped_waits(), 2u);
}

TEST(Random, SequenceAndRanges) {
  SequenceRandom seq({7, 0, ~0ULL});
  EXPECT_EQ(seq.uniform(0, 9), 7u);
  EXPECT_EQ(seq.uniform(5, 9), 5u);
  EXPECT_EQ(seq.unit() < 1.0, true);  // the largest value stays below 1
  EXPECT_EQ(seq.next_u64(), ~0ULL);   // the last value repeats
  EXPECT_EQ(seq.uniform(3, 3), 3u);
  EXPECT_EQ(seq.uniform(9, 2), 9u);
  EXPECT_EQ(seq.uniform(0, ~0ULL), ~0ULL);

  SequenceRandom none({});
  EXPECT_EQ(none.next_u64(), 0u);
  EXPECT_EQ(none.unit(), 0.0);

  for (int i = 0; i < 1000; ++i) {
    auto v = real_random().uniform(10, 20);
    EXPECT_GE(v, 10u);
    EXPECT_LE(v, 20u);
    double u = real_random().unit();
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
}

TEST(Endpoints, EnvironmentOverridesAndTrailingSlashes) {
  setenv("OSTREL_ITUNES_URL", "http://127.0.0.1:9000//", 1);
  setenv("OSTREL_FEEDBACK_URL", "http://127.0.0.1:9001/feedback", 1);
  setenv("OSTREL_PLAY_URL", "", 1);
  auto e = Endpoints::from_env();
  unsetenv("OSTREL_ITUNES_URL");
  unsetenv("OSTREL_FEEDBACK_URL");
  unsetenv("OSTREL_PLAY_URL");
  EXPECT_EQ(e.itunes, "http://127.0.0.1:9000");
  EXPECT_EQ(e.feedback, "http://127.0.0.1:9001/feedback");
  EXPECT_EQ(e.play, "https://play.google.com");
  EXPECT_EQ(e.google_oauth, "https://oauth2.googleapis.com/token");

  const Endpoints& before = endpoints();
  const std::string old_play = before.play;
  Endpoints replaced;
  replaced.play = "http://127.0.0.1:1";
  set_endpoints(replaced);
  EXPECT_EQ(endpoints().play, "http://127.0.0.1:1");
  EXPECT_EQ(before.play, old_play);  // an earlier reference stays valid
  set_endpoints(Endpoints{});
}

}  // namespace
}  // namespace ostrel::support
