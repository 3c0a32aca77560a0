/*
 * Checks that WorkerPool runs jobs on separate threads, survives a throwing job and finishes
 * queued jobs before its destructor returns. Also checks that CountingSemaphore tracks its free
 * slots.
 */
#include "support/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

namespace ostrel::support {
namespace {

TEST(WorkerPool, RunsJobsConcurrentlyAndFinishesQueuedOnesBeforeJoining) {
  std::atomic<int> done{0};
  {
    WorkerPool pool(3);
    EXPECT_EQ(pool.size(), 3u);
    // Three jobs that only finish together prove three threads.
    std::latch together(3);
    for (int i = 0; i < 3; ++i) {
      pool.submit([&] {
        together.arrive_and_wait();
        ++done;
      });
    }
    for (int i = 0; i < 10; ++i) pool.submit([&] { ++done; });
    // The exception does not stop the pool: the job after it still runs, so the total is 3 + 10 +
    // 1 = 14.
    pool.submit([] { throw std::runtime_error("ignored"); });
    pool.submit([&] { ++done; });
  }
  EXPECT_EQ(done.load(), 14);
}

TEST(CountingSemaphore, CountsFreeSlots) {
  CountingSemaphore slots(2);
  EXPECT_TRUE(slots.try_acquire());
  EXPECT_TRUE(slots.try_acquire());
  EXPECT_FALSE(slots.try_acquire());
  EXPECT_EQ(slots.available(), 0u);
  slots.release();
  EXPECT_EQ(slots.available(), 1u);
  slots.acquire();
  EXPECT_FALSE(slots.try_acquire());
}

}  // namespace
}  // namespace ostrel::support
