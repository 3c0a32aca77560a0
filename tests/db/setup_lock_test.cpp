// The store's set-up lock held by another opening: an opener waits while the holder makes
// progress and at most the busy time-out past its last progress, then fails and opens nothing.
// Each open runs in a forked child, so that an open that never returns fails the test instead of
// blocking it. Time is the recording sleeper's: nothing here sleeps for real.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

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

// What the child reported, "<waited ms> <waits> <error>", once it has ended.
Outcome outcome_of(pid_t pid, int report) {
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(report, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(report);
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
  return outcome_of(pid, report[0]);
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

// What the process holding the set-up does once the waiting opener has waited `at_ms` in all.
enum class Act { Step, Finish, Die };
struct Event {
  long long at_ms;
  Act act;
};

// Another opener in the middle of its set-up: a process holding the set-up byte on its own opening
// of the lock file. Told to, it counts a step as the set-up does after each migration step, or
// lets go as a finished set-up does, and answers once done; or it is killed.
class SetupHolder {
 public:
  explicit SetupHolder(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      close(to[1]);
      close(from[0]);
      auto lock = detail::LockFile::open(dir / "ostrel.db-lock");
      auto held = lock ? lock->try_lock(detail::kSetupByte) : Result<bool>(false);
      char ok = held && *held ? 'y' : 'n';
      (void)!write(from[1], &ok, 1);
      char c;
      while (read(to[0], &c, 1) == 1) {
        if (c == 's') lock->count_setup_progress();
        if (c == 'f') lock->unlock(detail::kSetupByte);
        (void)!write(from[1], &c, 1);
      }
      _exit(0);
    }
    close(to[0]);
    close(from[1]);
    to_ = to[1];
    from_ = from[0];
    char ok = 'n';
    if (read(from_, &ok, 1) != 1 || ok != 'y') throw std::runtime_error("the holder could not take the set-up byte");
  }
  SetupHolder(const SetupHolder&) = delete;
  SetupHolder& operator=(const SetupHolder&) = delete;
  ~SetupHolder() {
    close(to_);
    close(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  void act(Act a) {
    if (a == Act::Die) {
      // Once reaped, the kernel has dropped its locks.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return;
    }
    const char c = a == Act::Step ? 's' : 'f';
    char answer = 0;
    if (write(to_, &c, 1) != 1 || read(from_, &answer, 1) != 1 || answer != c) std::abort();
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

// Opens the store in `dir` in a child process while a SetupHolder child of it holds the set-up
// and acts out `events` as the open's waits add up.
Outcome open_while_set_up(const std::filesystem::path& dir, milliseconds limit, const std::vector<Event>& events) {
  int report[2];
  if (pipe(report) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    alarm(120);
    std::string line;
    {
      SetupHolder holder(dir);
      support::RecordingSleeper sleeper;
      long long total = 0;
      std::size_t next = 0;
      sleeper.on_wait([&](milliseconds w) {
        total += w.count();
        while (next < events.size() && events[next].at_ms <= total) holder.act(events[next++].act);
      });
      auto db = Database::open(dir, OpenOptions{.busy_timeout = limit, .sleeper = &sleeper});
      line = std::to_string(total) + " " + std::to_string(sleeper.waits().size()) + " " +
             (db ? std::string() : db.error());
    }
    (void)!write(report[1], line.data(), line.size());
    _exit(0);
  }
  close(report[1]);
  return outcome_of(pid, report[0]);
}

std::vector<Event> steps_every(long long gap_ms, int count) {
  std::vector<Event> out;
  for (int i = 1; i <= count; ++i) out.push_back({gap_ms * i, Act::Step});
  return out;
}

std::vector<Event> then(std::vector<Event> events, Event last) {
  events.push_back(last);
  return events;
}

// The wait's end is measured from the holder's last progress, not from the wait's start. The
// waits are steps of a few milliseconds, so an event is seen within 5 ms of its time.
TEST(SetupLock, TheWaitLastsWhileTheHolderMakesProgress) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    bool opens;
    long long waited_from;  // the open's waits add up to at least this, and less than 5 ms more
  };
  const std::vector<Case> cases = {
      {"a step each second for 9 s, then done", then(steps_every(1000, 9), {9500, Act::Finish}), true, 9500},
      {"steps just under the time-out apart, then done", then(steps_every(4990, 3), {19900, Act::Finish}), true,
       19900},
      {"steps for 3 s, then hung", steps_every(1000, 3), false, 3000 + 5000},
      {"hung from the start", {}, false, 5000},
      {"steps for 6 s, then gone", then(steps_every(1000, 6), {6500, Act::Die}), true, 6500},
      {"gone before any step", {{2000, Act::Die}}, true, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const auto dir = tmp.path() / "com.ostrel.app";
    const Outcome out = open_while_set_up(dir, milliseconds(5000), c.events);
    ASSERT_TRUE(out.returned) << "the open was still waiting";
    EXPECT_GE(out.waited_ms, c.waited_from);
    EXPECT_LT(out.waited_ms, c.waited_from + 5);
    if (c.opens) {
      ASSERT_EQ(out.error, "");
      testing::RawDb raw(dir);
      EXPECT_EQ(raw.value("SELECT MAX(version) FROM schema_version"), std::to_string(Database::kSchemaVersion));
    } else {
      EXPECT_THAT(out.error, HasSubstr("Another Ostrel process is setting up the store"));
      EXPECT_THAT(out.error, HasSubstr("5000 ms"));
      EXPECT_FALSE(std::filesystem::exists(dir / "ostrel.db"));
    }
  }
}

// What the waits above watch for: an opener that sets the store up counts the set-up's taking
// and each migration step it applies; one that finds the store up to date counts only the taking.
TEST(SetupLock, TheSetUpCountsEachStepItApplies) {
  TempDir tmp;
  const auto dir = tmp.path() / "com.ostrel.app";
  auto progress = [&] {
    auto lock = detail::LockFile::open(dir / "ostrel.db-lock");
    return lock ? lock->setup_progress() : 0;
  };
  ASSERT_TRUE(Database::open(dir));
  EXPECT_EQ(progress(), 1 + Database::kSchemaVersion);
  ASSERT_TRUE(Database::open(dir));
  EXPECT_EQ(progress(), 2 + Database::kSchemaVersion);
}

}  // namespace
}  // namespace ostrel::db
