// Many processes opening one fresh store at the same moment: every one succeeds, and each
// migration step is applied once. The processes are forked children released together.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/db_test_util.hpp"

namespace ostrel::db {
namespace {

using testing::RawDb;
using testing::TempDir;

// Exit codes of `n` children that each open the store in `dir` as soon as they are let go.
std::vector<int> open_at_once(const std::filesystem::path& dir, int n) {
  int gate[2];
  if (pipe(gate) != 0) return {};
  std::vector<pid_t> children;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);  // returns for all of them when the gate closes
      auto db = Database::open(dir);
      if (!db) std::fprintf(stderr, "open failed: %s\n", db.error().c_str());
      _exit(db ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  std::vector<int> codes;
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return codes;
}

TEST(ConcurrentOpen, EveryOpenerOfAFreshStoreSucceedsAndEachStepRunsOnce) {
  constexpr int kRounds = 40;
  constexpr int kOpeners = 24;
  std::vector<std::string> once;
  for (int v = 1; v <= static_cast<int>(Database::kSchemaVersion); ++v) once.push_back(std::to_string(v));
  int failed_rounds = 0;
  for (int round = 0; round < kRounds; ++round) {
    TempDir tmp;
    const auto codes = open_at_once(tmp.path() / "com.ostrel.app", kOpeners);
    ASSERT_EQ(codes.size(), static_cast<std::size_t>(kOpeners));
    bool all = true;
    for (int code : codes) all = all && code == 0;
    if (!all) ++failed_rounds;
    RawDb raw(tmp.path() / "com.ostrel.app");
    EXPECT_EQ(raw.rows("SELECT version FROM schema_version ORDER BY version"), once) << "round " << round;
  }
  EXPECT_EQ(failed_rounds, 0) << "rounds in which an opener failed, of " << kRounds;
}

}  // namespace
}  // namespace ostrel::db
