// A multi-file export through the window's bridge: the page's messages, answered from the worker
// pool, a set placed whole at its commit, and every way a set ends without it leaving nothing in
// the download folder: a failed file, the page's reload, a program killed midway.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "db/db_test_util.hpp"
#include "lib/waiting_shell.hpp"
#include "fakes/scoped_env.hpp"
#include "lib/desktop.hpp"
#include "lib/download_folder_kinds.hpp"
#include "lib/downloads.hpp"
#include "support/crypto.hpp"

namespace ostrel::lib {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing::WaitingShell;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DownloadSetBridge : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directories(dir.path() / "config");
    std::ofstream(dir.path() / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads().string() << "\"\n";
    fs::create_directories(downloads());
    std::ofstream(downloads() / "slide-1.png") << "the user's own";
    start();
  }
  void start() {
    app = std::make_unique<DesktopApp>(shell);
    ASSERT_TRUE(app->setup([this]() -> Result<fs::path> { return data(); }, false));
  }

  fs::path data() const { return dir.path() / "com.ostrel.app"; }
  fs::path downloads() const { return dir.path() / "Downloads"; }

  // One call through the bridge, answered.
  json call(const std::string& cmd, const json& args) {
    const std::uint64_t id = ++last_id;
    app->handle_message(json{{"id", id}, {"kind", "invoke"}, {"cmd", cmd}, {"args", args}}.dump());
    return shell.answer(id);
  }
  json add(const json& set, const std::string& name, const std::string& bytes) {
    return call("download_set_add", {{"set", set}, {"name", name}, {"data", support::crypto::base64_encode(bytes)}});
  }

  // Every entry with its content (its size, past a few bytes); `hidden` keeps the files being
  // written, whose names start with a dot.
  std::map<std::string, std::string> folder(bool hidden = true) const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(downloads())) {
      const std::string name = e.path().filename().string();
      if (!hidden && name.starts_with(".")) continue;
      const std::string text = read(e.path());
      out[name] = text.size() > 64 ? std::to_string(text.size()) + " bytes" : text;
    }
    return out;
  }
  const std::map<std::string, std::string> before{{"slide-1.png", "the user's own"}};

  db::testing::TempDir dir;
  fakes::ScopedEnv env{{"XDG_CONFIG_HOME", (dir.path() / "config").string()}};
  WaitingShell shell;
  std::unique_ptr<DesktopApp> app;
  std::uint64_t last_id = 0;
};

TEST_F(DownloadSetBridge, ASetArrivesWholeAtItsCommit) {
  const json set = call("download_set_begin", json::object());
  ASSERT_TRUE(set["ok"]) << set.dump();
  const std::string big(3 << 20, '\x89');
  for (const auto& [name, bytes] : {std::pair{"slide-1.png", big}, {"slide-2.png", std::string("two")}}) {
    EXPECT_EQ(add(set["value"], name, bytes), (json{{"ok", true}, {"value", nullptr}}));
  }
  // Nothing of the set is under a name until the commit.
  EXPECT_EQ(folder(false), before);
  const json saved = call("download_set_commit", {{"set", set["value"]}});
  EXPECT_EQ(saved, (json{{"ok", true},
                         {"value", {(downloads() / "slide-1 (1).png").string(), (downloads() / "slide-2.png").string()}}}));
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{
                          {"slide-1.png", "the user's own"}, {"slide-1 (1).png", "3145728 bytes"}, {"slide-2.png", "two"}}));
  EXPECT_TRUE(read(downloads() / "slide-1 (1).png") == big);
  // Ended: it takes no more files.
  EXPECT_EQ(add(set["value"], "slide-3.png", "3"),
            (json{{"ok", false}, {"value", "Could not save the files: the export has ended"}}));
}

TEST_F(DownloadSetBridge, ASetThatEndsWithoutItsCommitLeavesNothing) {
  struct Case {
    std::string what;
    // Ends the set after two files; the answer to the call that ended it, if one did.
    std::function<json(DownloadSetBridge&, const json& set)> end;
    json answer;
  };
  const Case cases[] = {
      {"a file that is not base64",
       [](DownloadSetBridge& t, const json& set) {
         return t.call("download_set_add", {{"set", set}, {"name", "slide-3.png"}, {"data", "not base64!"}});
       },
       {{"ok", false}, {"value", "Could not save slide-3.png: the data is not base64"}}},
      {"a file whose name is not a plain file name",
       [](DownloadSetBridge& t, const json& set) { return t.add(set, "../slide-3.png", "3"); },
       {{"ok", false}, {"value", "Could not save ../slide-3.png: the name is not a plain file name"}}},
      {"the page's abort",
       [](DownloadSetBridge& t, const json& set) { return t.call("download_set_abort", {{"set", set}}); },
       {{"ok", true}, {"value", nullptr}}},
      {"the page's reload",
       [](DownloadSetBridge& t, const json&) {
         t.app->end_download_sets(true);
         return json();
       },
       json()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const json set = call("download_set_begin", json::object());
    ASSERT_TRUE(add(set["value"], "slide-1.png", "1")["ok"]);
    ASSERT_TRUE(add(set["value"], "slide-2.png", "2")["ok"]);
    EXPECT_EQ(c.end(*this, set["value"]), c.answer);
    const json commit = call("download_set_commit", {{"set", set["value"]}});
    EXPECT_FALSE(commit["ok"]) << commit.dump();
    EXPECT_EQ(folder(), before);
    EXPECT_TRUE(fs::is_empty(data() / "unfinished-downloads"));
  }
  EXPECT_EQ(call("download_set_add", {{"set", 99}, {"name", "a.png"}, {"data", ""}}),
            (json{{"ok", false}, {"value", "Could not save the files: the export has ended"}}));
  EXPECT_EQ(call("download_set_add", {{"set", "one"}, {"name", "a.png"}, {"data", ""}}),
            (json{{"ok", false},
                  {"value", "invalid args `set` for command `download_set_add`: invalid type: string, expected u64"}}));
}

// The program killed midway: the next start removes what the set had made.
TEST_F(DownloadSetBridge, TheNextStartRemovesWhatAKilledExportLeft) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The set as the bridge keeps it (the worker pool's threads are not in a forked child).
    DownloadSet set(downloads(), data() / "unfinished-downloads");
    (void)set.add("slide-1.png", "1");
    (void)set.add("slide-2.png", "2");
    raise(SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(folder().size(), 2u) << "the killed export left nothing";

  app.reset();
  start();
  EXPECT_EQ(folder(), before);
  EXPECT_TRUE(fs::is_empty(data() / "unfinished-downloads"));
}


// A name from the page shows in an error as a line of its own text, whatever it holds.
TEST_F(DownloadSetBridge, ANameInAnErrorHasItsControlCharactersEscaped) {
  const json set = call("download_set_begin", json::object());
  EXPECT_EQ(call("download_set_add", {{"set", set["value"]}, {"name", "slide\n-3\x1b.png"}, {"data", "not base64!"}}),
            (json{{"ok", false}, {"value", "Could not save slide\\n-3\\u{1b}.png: the data is not base64"}}));
  EXPECT_EQ(call("download_save", {{"name", "slide\r-4.png"}, {"data", "not base64!"}}),
            (json{{"ok", false}, {"value", "Could not save slide\\r-4.png: the data is not base64"}}));
  EXPECT_EQ(folder(), before);
}

// ---- a set beside the other programs that work in the same folder

// The step a forked child's set is killed at (the child's copy; the hook runs in it alone).
std::string kill_at_step;
std::size_t kill_at_index = 0;
void kill_at(std::string_view step, std::size_t index) {
  if (step == kill_at_step && index == kill_at_index) raise(SIGKILL);
}

class DownloadSetFolder : public download_test::FolderKindsTest {
 protected:
  // A set of `names` killed at `step` of file `index` ("added": once every file is added).
  bool killed_at(const std::string& step, std::size_t index, const std::vector<std::string>& names) {
    return killed([&] {
      kill_at_step = step;
      kill_at_index = index;
      set_download_set_hook(kill_at);
      DownloadSet set(downloads(), journals());
      for (const auto& name : names) (void)set.add(name, "new " + name);
      if (step == "added") raise(SIGKILL);
      (void)set.commit();
    });
  }
};
using download_test::at_step;
using download_test::run_at_step;

// What another program saves under a name the set wants while the set runs is its own: the set
// never removes or replaces it, at an abort or at the commit, and takes the next free name.
TEST_F(DownloadSetFolder, AFileAnotherProgramSavesMeanwhileStays) {
  struct Case {
    std::string what;
    std::function<void(const fs::path& name)> other_program;
    bool commit;
    std::map<std::string, std::string> left;
  };
  const auto in_place = [](const fs::path& name) { std::ofstream(name, std::ios::trunc) << "theirs"; };
  const auto renamed_onto = [](const fs::path& name) {
    std::ofstream(name.parent_path() / ".theirs.tmp") << "theirs";
    fs::rename(name.parent_path() / ".theirs.tmp", name);
  };
  const Case cases[] = {
      {"written in place, then the set aborted", in_place, false,
       {{"slide-1.png", "the user's own"}, {"report.png", "theirs"}}},
      {"renamed onto, then the set aborted", renamed_onto, false,
       {{"slide-1.png", "the user's own"}, {"report.png", "theirs"}}},
      {"written in place, then the set committed", in_place, true,
       {{"slide-1.png", "the user's own"}, {"report.png", "theirs"}, {"report (1).png", "the set's"},
        {"slide-2.png", "two"}}},
      {"renamed onto, then the set committed", renamed_onto, true,
       {{"slide-1.png", "the user's own"}, {"report.png", "theirs"}, {"report (1).png", "the set's"},
        {"slide-2.png", "two"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(downloads())) {
      if (e.path().filename() != "slide-1.png") fs::remove_all(e.path());
    }
    DownloadSet set(downloads(), journals());
    auto added = set.add("report.png", "the set's");
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(*added, downloads() / "report.png");
    c.other_program(downloads() / "report.png");
    if (c.commit) {
      ASSERT_TRUE(set.add("slide-2.png", "two"));
      auto saved = set.commit();
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_EQ(*saved, (std::vector<fs::path>{downloads() / "report (1).png", downloads() / "slide-2.png"}));
    } else {
      set.abort();
    }
    EXPECT_EQ(folder(), c.left);
    EXPECT_TRUE(no_journals());
  }
}

// Two sets (two windows) that want one name each take a name of their own, even when the one
// that came first is slow to commit.
TEST_F(DownloadSetFolder, TwoSetsThatWantOneNameTakeTwo) {
  DownloadSet first(downloads(), journals());
  DownloadSet second(downloads(), journals());
  ASSERT_TRUE(first.add("a.png", "one"));
  fs::remove(downloads() / "a.png");  // whatever stands there meanwhile goes (a user tidying up)
  ASSERT_TRUE(second.add("a.png", "two"));
  auto one = first.commit();
  auto two = second.commit();
  ASSERT_TRUE(one && two);
  EXPECT_EQ(*one, std::vector<fs::path>{downloads() / "a.png"});
  EXPECT_EQ(*two, std::vector<fs::path>{downloads() / "a (1).png"});
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{
                          {"slide-1.png", "the user's own"}, {"a.png", "one"}, {"a (1).png", "two"}}));
  EXPECT_TRUE(no_journals());
}

// A set killed at any step: the next start takes it back whole, or keeps it whole once it was
// saved, and leaves every other file alone.
TEST_F(DownloadSetFolder, ASetKilledAtAnyStepIsTakenBackWholeOrKeptWhole) {
  struct Case {
    std::string step;
    std::size_t index;
    bool kept;
  };
  const Case cases[] = {{"writing", 0, false}, {"writing", 2, false}, {"added", 0, false}, {"placing", 0, false},
                        {"placing", 1, false}, {"placing", 2, false}, {"placed", 3, true}};
  const std::map<std::string, std::string> before = folder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step + " " + std::to_string(c.index));
    ASSERT_TRUE(killed_at(c.step, c.index, {"slide-1.png", "slide-2.png", "slide-3.png"}));
    EXPECT_NE(folder(), before) << "the killed set left nothing";
    remove_unfinished_sets(journals());
    std::map<std::string, std::string> want = before;
    if (c.kept) {
      want.insert({{"slide-1 (1).png", "new slide-1.png"}, {"slide-2.png", "new slide-2.png"},
                   {"slide-3.png", "new slide-3.png"}});
    }
    EXPECT_EQ(folder(), want);
    EXPECT_TRUE(no_journals());
    for (const auto& [name, text] : folder()) {
      if (name != "slide-1.png") fs::remove(downloads() / name);
    }
  }
}

// After a kill, a user's file under a name the set wanted is the user's: one copied over what the
// set left, or saved anew there after what it left was deleted. Only the set's staged file, still
// linked in its hidden folder, proves a name the set's, and the user's new file is never that file.
TEST_F(DownloadSetFolder, AUsersFileWhereAKilledSetLeftOneStays) {
  struct Case {
    std::string what;
    std::string step;
    bool anew;
  };
  const Case cases[] = {{"copied over, killed after its adds", "added", false},
                        {"saved anew, killed after its adds", "added", true},
                        {"saved anew, killed once it took the name", "placing", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(journals());
    ASSERT_TRUE(killed_at(c.step, 1, {"report.png", "slide-2.png"}));
    const fs::path name = downloads() / "report.png";
    if (c.anew) fs::remove(name);
    std::ofstream(name, std::ios::trunc) << "the user's copy";
    remove_unfinished_sets(journals());
    EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"slide-1.png", "the user's own"},
                                                            {"report.png", "the user's copy"}}));
    EXPECT_TRUE(no_journals());
    fs::remove(name);
  }
}

// The next start's clean-up takes a name back only once it has taken aside what stands there:
// another program that renames its file onto the name at that instant keeps it.
TEST_F(DownloadSetFolder, TheCleanUpNeverRemovesAFileRenamedOntoANameAsItTakesItBack) {
  ASSERT_TRUE(killed_at("placing", 1, {"report.png", "slide-2.png"}));
  ASSERT_EQ(read(downloads() / "report.png"), "new report.png");
  at_step = [&](std::string_view step, std::size_t index) {
    if (step != "taking back" || index != 0) return;
    std::ofstream(downloads() / ".theirs.part") << "theirs";
    fs::rename(downloads() / ".theirs.part", downloads() / "report.png");
  };
  set_download_set_hook(run_at_step);
  remove_unfinished_sets(journals());
  EXPECT_EQ(folder(),
            (std::map<std::string, std::string>{{"slide-1.png", "the user's own"}, {"report.png", "theirs"}}));
  EXPECT_TRUE(no_journals());
}

// The clean-up after a set killed while writing a long-named file leaves a live set's file of
// another long name that starts the same alone.
TEST_F(DownloadSetFolder, TheCleanUpAfterAKillLeavesALiveSetsFileAlone) {
  const std::string shared(200, 'x');
  ASSERT_TRUE(killed([&] {
    // Killed by the file size limit in the middle of the file's bytes.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    const rlimit small{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &small);
    DownloadSet set(downloads(), journals());
    (void)set.add(shared + "-a.png", std::string(1 << 16, 'a'));
  }));
  DownloadSet live(downloads(), journals());
  ASSERT_TRUE(live.add(shared + "-b.png", "live"));
  remove_unfinished_sets(journals());
  auto saved = live.commit();
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"slide-1.png", "the user's own"},
                                                          {shared + "-b.png", "live"}}));
  EXPECT_TRUE(no_journals());
}

// Where a journal cannot be locked, a start-up clean-up could take the live set for a dead one:
// such a set does not start, and says why.
TEST_F(DownloadSetFolder, ASetWhoseJournalCannotBeLockedDoesNotStart) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Every flock() fails, as on a file system without locks.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOLCK & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      _exit(2);
    }
    DownloadSet set(downloads(), journals());
    auto added = set.add("a.png", "a");
    const std::string said = added ? "added" : added.error();
    (void)!write(pipe_fds[1], said.data(), said.size());
    set.abort();
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(said.rfind("Could not save a.png: its journal ", 0), 0u) << said;
  EXPECT_NE(said.find("cannot be locked (No locks available)"), std::string::npos) << said;
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"slide-1.png", "the user's own"}}));
  EXPECT_TRUE(no_journals());
}

// A journal left by the earlier kind of set (names held by empty files, copies written beside
// them): what is still as it made it goes, a held name the user has written into stays.
TEST_F(DownloadSetFolder, AnEarlierKindOfJournalIsCleanedUpWithoutAUsersFile) {
  const fs::path held = downloads() / "a.png";
  const fs::path written_into = downloads() / "b.png";
  const fs::path copy = downloads() / ".a.png.0123abcd.tmp";
  std::ofstream(held).flush();
  std::ofstream(written_into) << "the user's copy";
  std::ofstream(copy) << "half a file";
  const auto inode = [](const fs::path& p) {
    struct stat st{};
    return std::to_string(::stat(p.c_str(), &st) == 0 ? st.st_ino : 0);
  };
  fs::create_directories(journals());
  std::string text;
  for (const auto& record : {"hold\t0\t" + held.string(), "held\t" + inode(held) + "\t" + held.string(),
                             "hold\t0\t" + written_into.string(), "held\t" + inode(written_into) + "\t" + written_into.string(),
                             "staged\t" + inode(copy) + "\t" + copy.string()}) {
    text += record + '\0';
  }
  std::ofstream(journals() / "0123456789abcdef.set", std::ios::binary) << text;
  remove_unfinished_sets(journals());
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"slide-1.png", "the user's own"},
                                                          {"b.png", "the user's copy"}}));
  EXPECT_TRUE(no_journals());
}

// A journal of the kind written before files were noted with their digests: a name goes while it
// is a link to the set's staged file, as then, and another program's file stays. What a program
// killed while it tried out the folder's way of taking names left in the hidden folder goes too.
TEST_F(DownloadSetFolder, AJournalWithoutDigestsIsFinishedByTheStagedLinks) {
  const fs::path staging = downloads() / ".ostrel-export-0123456789abcdef";
  fs::create_directories(staging);
  std::ofstream(staging / "0") << "new a";
  fs::create_hard_link(staging / "0", downloads() / "a.png");
  std::ofstream(staging / "1") << "new b";
  std::ofstream(downloads() / "b.png") << "theirs";
  std::ofstream(staging / ".way-0badc0de").flush();
  fs::create_directories(journals());
  std::string text;
  for (const auto& record : {"stage\t" + staging.string(), "place\t0\t" + (downloads() / "a.png").string(),
                             "place\t1\t" + (downloads() / "b.png").string()}) {
    text += record + '\0';
  }
  std::ofstream(journals() / "0123456789abcdef.set", std::ios::binary) << text;
  remove_unfinished_sets(journals());
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"slide-1.png", "the user's own"}, {"b.png", "theirs"}}));
  EXPECT_TRUE(no_journals());
}

// A commit that fails after some files took their names takes back only names that are still
// the set's own: one another program saved over meanwhile stays.
TEST_F(DownloadSetFolder, AFailedCommitTakesBackOnlyItsOwnNames) {
  DownloadSet set(downloads(), journals());
  ASSERT_TRUE(set.add("a.png", "one"));
  ASSERT_TRUE(set.add("b.png", "two"));
  at_step = [&](std::string_view step, std::size_t index) {
    if (step != "placing" || index != 1) return;
    // a.png is placed: another program saves over it, and b.png's written copy is lost.
    std::ofstream(downloads() / ".theirs.tmp") << "theirs";
    fs::rename(downloads() / ".theirs.tmp", downloads() / "a.png");
    for (const auto& e : fs::recursive_directory_iterator(downloads())) {
      if (e.is_regular_file() && read(e.path()) == "two") fs::remove(e.path());
    }
  };
  set_download_set_hook(run_at_step);
  auto saved = set.commit();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().rfind("Could not save b.png: Failed to write ", 0), 0u) << saved.error();
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"slide-1.png", "the user's own"}, {"a.png", "theirs"}}));
  EXPECT_TRUE(no_journals());
}

// For callers that go on after a failed file: the set takes no more, and its commit names the
// file that failed.
TEST_F(DownloadSetFolder, AfterAFailedFileTheCommitNamesIt) {
  DownloadSet set(downloads(), journals());
  ASSERT_TRUE(set.add("a.png", "one"));
  {
    // Past the file size limit, a write fails (the signal it would send is ignored).
    struct sigaction ignore{};
    struct sigaction was{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &was);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    rlimit small = limit;
    small.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &small);
    auto failed = set.add("b.png", std::string(64, 'b'));
    setrlimit(RLIMIT_FSIZE, &limit);
    sigaction(SIGXFSZ, &was, nullptr);
    ASSERT_FALSE(failed);
  }
  (void)set.add("c.png", "three");
  auto saved = set.commit();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Could not save b.png: it was not written");
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"slide-1.png", "the user's own"}}));
  EXPECT_TRUE(no_journals());
}

}  // namespace
}  // namespace ostrel::lib
