// The store's set-up lock held by another opening that does not let go: an opener waits at most
// the busy time-out, then fails and opens nothing. Each open runs in a forked child, so that an
// open that never returns fails the test instead of blocking it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "db/database.hpp"
#include "db/db_test_util.hpp"
#include "db/lock_file.hpp"
#include "support/clock.hpp"

namespace ostrel::db {
namespace {

using std::chrono::milliseconds;
using ::testing::HasSubstr;
using testing::TempDir;

struct Outcome {
  bool returned = false;  // false: the open was still waiting when the child was ended
  std::string error;      // empty when the open succeeded
  long long waited_ms = 0;
  std::size_t waits = 0;
};

// Opens the store in `dir` with a recording sleeper in a child process. `release` (when set) is
// the wait at which the holder's byte is given up, from inside the wait as another process would.
Outcome open_in_child(const std::filesystem::path& dir, const detail::LockFile& holder, milliseconds limit,
                      std::optional<std::size_t> release = std::nullopt) {
  int report[2];
  if (pipe(report) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    // Only an open that never ends takes this long: the sleeper below does not sleep.
    alarm(120);
    support::RecordingSleeper sleeper;
    std::size_t seen = 0;
    sleeper.on_wait([&](milliseconds) {
      if (release && ++seen == *release) holder.unlock(detail::kSetupByte);
    });
    auto db = Database::open(dir, OpenOptions{.busy_timeout = limit, .sleeper = &sleeper});
    long long total = 0;
    for (milliseconds w : sleeper.waits()) total += w.count();
    const std::string line = std::to_string(total) + " " + std::to_string(sleeper.waits().size()) + " " +
                             (db ? std::string() : db.error());
    (void)!write(report[1], line.data(), line.size());
    _exit(0);
  }
  close(report[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(report[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome out;
  if (!WIFEXITED(status) || text.empty()) return out;
  out.returned = true;
  const std::size_t a = text.find(' ');
  const std::size_t b = text.find(' ', a + 1);
  out.waited_ms = std::stoll(text.substr(0, a));
  out.waits = std::stoul(text.substr(a + 1, b - a - 1));
  out.error = text.substr(b + 1);
  return out;
}

detail::LockFile hold_setup_byte(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  auto lock = detail::LockFile::open(dir / "ostrel.db-lock");
  if (!lock) throw std::runtime_error(lock.error());
  auto held = lock->try_lock(detail::kSetupByte);
  if (!held || !*held) throw std::runtime_error("could not take the set-up byte");
  return std::move(*lock);
}

TEST(SetupLock, AHolderThatNeverLetsGoEndsTheWaitWithAnError) {
  for (const milliseconds limit : {milliseconds(5000), milliseconds(30), milliseconds(0)}) {
    TempDir tmp;
    const auto dir = tmp.path() / "com.ostrel.app";
    const detail::LockFile holder = hold_setup_byte(dir);
    const Outcome out = open_in_child(dir, holder, limit);
    ASSERT_TRUE(out.returned) << "the open was still waiting, limit " << limit.count() << " ms";
    EXPECT_THAT(out.error, HasSubstr("Another Ostrel process is setting up the store"));
    EXPECT_THAT(out.error, HasSubstr(std::to_string(limit.count()) + " ms"));
    // The whole time-out was waited, no more.
    EXPECT_EQ(out.waited_ms, limit.count());
    // Nothing was opened, so nothing was created beside the lock file.
    EXPECT_FALSE(std::filesystem::exists(dir / "ostrel.db"));
  }
}

TEST(SetupLock, AHolderThatLetsGoDuringTheWaitLetsTheOpenThrough) {
  TempDir tmp;
  const auto dir = tmp.path() / "com.ostrel.app";
  const detail::LockFile holder = hold_setup_byte(dir);
  const Outcome out = open_in_child(dir, holder, milliseconds(5000), 3);
  ASSERT_TRUE(out.returned) << "the open was still waiting";
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(out.waits, 3u);
  EXPECT_LT(out.waited_ms, 5000);
  testing::RawDb raw(dir);
  EXPECT_EQ(raw.value("SELECT MAX(version) FROM schema_version"), std::to_string(Database::kSchemaVersion));
}

}  // namespace
}  // namespace ostrel::db
