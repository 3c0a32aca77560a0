// Which "scanning" rows a store opening marks failed: only those whose process is gone. The
// other processes here are forked children that open the store themselves, as a second program
// would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "db/database.hpp"
#include "db/db_test_util.hpp"

namespace ostrel::db {
namespace {

using testing::open_db;
using testing::RawDb;
using testing::TempDir;

KeywordResult one_result() {
  KeywordResult r;
  r.language = "en";
  r.english_keyword = r.translated_keyword = "habit tracker";
  r.opportunity_score = 70;
  r.score_label = "HIGH opportunity";
  r.top_app_titles = {"First"};
  r.store = "App Store";
  return r;
}

// A child process that opens the store, starts a scan with one saved result and then waits,
// alive, until it is killed. Returns its pid once the scan row is committed.
pid_t start_scan_in_child(const std::filesystem::path& dir) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    auto db = Database::open(dir);
    if (!db) _exit(2);
    auto id = db->create_scan("habit app", {"en"}, std::nullopt);
    if (!id || !db->save_keyword_result(static_cast<std::uint64_t>(*id), one_result())) _exit(3);
    (void)!write(ready[1], "r", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  const bool up = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  if (!up) {
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

void kill_hard(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(ScanOwner, ALiveScanOfAnotherProcessStaysScanningAndIsMarkedFailedOnceItsProcessIsKilled) {
  TempDir tmp;
  const pid_t child = start_scan_in_child(tmp.path());
  ASSERT_GT(child, 0);
  { auto db = open_db(tmp.path()); }
  RawDb raw(tmp.path());
  EXPECT_EQ(raw.value("SELECT status FROM scans WHERE id = 1"), "scanning") << "a live scan was touched";

  kill_hard(child);
  EXPECT_EQ(raw.value("SELECT status FROM scans WHERE id = 1"), "scanning");  // nothing changes a row by itself
  auto db = open_db(tmp.path());
  EXPECT_EQ(raw.value("SELECT status FROM scans WHERE id = 1"), "error");
  // What it saved stays, and the store takes new scans.
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM keyword_results WHERE scan_id = 1"), "1");
  auto next = db.create_scan("next", {"en"}, std::nullopt);
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(*next, 2);
}

TEST(ScanOwner, ScansOfAnotherDatabaseOfThisProcessAreLiveToo) {
  TempDir tmp;
  auto running = open_db(tmp.path());
  auto id = running.create_scan("habit app", {"en"}, std::nullopt);
  ASSERT_TRUE(id) << id.error();
  { auto other = open_db(tmp.path()); }
  RawDb raw(tmp.path());
  EXPECT_EQ(raw.value("SELECT status FROM scans"), "scanning");
}

TEST(ScanOwner, AScanThatEndedHasGivenItsOwnershipUp) {
  // A row found "scanning" after its scan ended (its last write was lost) belongs to no one.
  for (const char* end : {"done", "error"}) {
    TempDir tmp;
    auto db = open_db(tmp.path());
    auto id = db.create_scan("habit app", {"en"}, std::nullopt);
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(db.update_scan_status(static_cast<std::uint64_t>(*id), end));
    RawDb raw(tmp.path());
    raw.exec("UPDATE scans SET status = 'scanning'");
    { auto other = open_db(tmp.path()); }
    EXPECT_EQ(raw.value("SELECT status FROM scans"), "error") << end;
  }
}

TEST(ScanOwner, RowsLeftByAnOlderRunWithoutAnyOwnerAreMarkedFailed) {
  TempDir tmp;
  { auto db = open_db(tmp.path()); }
  RawDb raw(tmp.path());
  raw.exec(
      "INSERT INTO projects (id, name) VALUES (1, 'Default');"
      "INSERT INTO scans (app_idea, chosen_languages, project_id, status) VALUES "
      "('a', 'en', 1, 'scanning'), ('b', 'en', 1, 'done'), ('c', 'en', 1, 'error'), ('d', 'en', 1, 'scanning');");
  { auto db = open_db(tmp.path()); }
  EXPECT_EQ(raw.rows("SELECT app_idea || '|' || status FROM scans ORDER BY id"),
            (std::vector<std::string>{"a|error", "b|done", "c|error", "d|error"}));
}

}  // namespace
}  // namespace ostrel::db
