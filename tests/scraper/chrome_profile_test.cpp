/*
 * Tests the Chrome-launch helpers by their visible effects. These cover picking a browser path
 * from install paths or a `which` script, choosing a free loopback port, finding and tidying the
 * profile folder, and making Chrome's private temporary folder. Each test sets up throwaway
 * folders, scripts, JSON files or symlinks, makes one call, and then checks the file bytes, file
 * types, permissions and modification times. The temporary-folder tests fork FolderOwner
 * processes, so that folders held by killed and live processes exist side by side before a new
 * start sweeps the base folder.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <string>
#include <vector>

#include "chrome_test_support.hpp"
#include "scraper/chrome_profile.hpp"

namespace ostrel::scraper {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::SizedTempDir;
using testing::TempDir;
using testing::read_file;
using testing::write_file;
using testing::write_script;

// ---- finding Chrome ----

TEST(FindChrome, AnExistingInstallPathWinsUnchecked) {
  TempDir dir;
  // Not executable and not a browser: existence is all that is asked.
  write_file(dir.path() / "chrome", "not a program");
  // The missing path comes first, so the result shows that the first path that exists is taken and
  // that earlier paths which don't exist are skipped.
  const std::string missing = (dir.path() / "missing").string();
  const std::string present = (dir.path() / "chrome").string();
  const std::string_view paths[] = {missing, present};
  // If this script were consulted, the result would be /should/not/run instead of the install
  // path, so the equality shows that no lookup runs once a path exists.
  auto which = write_script(dir.path() / "which", "echo /should/not/run; exit 0\n");
  EXPECT_EQ(find_chrome_among(paths, which.string()), present);
}

TEST(FindChrome, WhichLookups) {
  struct Case {
    const char* name;
    const char* script;  // sh body; $1 is the program looked up
    std::optional<std::string> expected;
  };
  // Each script answers according to the program asked for in $1, so the order of lookups is
  // visible. In the second case google-chrome prints only blanks, so the answer comes from the
  // following lookup. In the third case the surrounding blanks are trimmed from both ends. In the
  // last case the byte 0xFF becomes EF BF BD, the UTF-8 form of the replacement character U+FFFD.
  const Case cases[] = {
      {"trailing line break dropped",
       "[ \"$1\" = google-chrome ] && { echo /opt/google/chrome; exit 0; }; exit 1\n",
       "/opt/google/chrome"},
      {"white space only counts as not found, chromium is next",
       "[ \"$1\" = google-chrome ] && { printf '  \\n\\t'; exit 0; }; echo /usr/lib/chromium; exit 0\n",
       "/usr/lib/chromium"},
      {"a failing lookup is ignored whatever it printed",
       "[ \"$1\" = google-chrome ] && { echo /bad/path; exit 1; }; printf ' /c/chromium \\n'; exit 0\n",
       "/c/chromium"},
      {"neither found", "exit 1\n", std::nullopt},
      {"invalid UTF-8 is replaced, not refused",
       "[ \"$1\" = chromium ] && { printf '/opt/\\377x\\n'; exit 0; }; exit 1\n",
       "/opt/\xEF\xBF\xBDx"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto which = write_script(dir.path() / "which", c.script);
    // With no install paths, the `which` program is the only source of an answer.
    EXPECT_EQ(find_chrome_among({}, which.string()), c.expected) << c.name;
  }
}

TEST(FindChrome, NoInstallPathAndNoWhichProgramFindsNothing) {
  TempDir dir;
  // A `which` path that does not exist gives nullopt, not an error.
  EXPECT_EQ(find_chrome_among({}, (dir.path() / "no-which").string()), std::nullopt);
}

TEST(FindChrome, FindsThisMachinesChromium) {
  // This test depends on a Chromium or Chrome being installed where the test runs; without one it
  // fails.
  auto found = find_chrome();
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(fs::exists(*found)) << *found;
}

TEST(FreePort, IsALoopbackPortThatCanBeBound) {
  std::uint16_t port = find_free_port();
  // Zero is treated as no port found.
  ASSERT_NE(port, 0);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

// ---- the profile folder ----

TEST(ProfileDir, LivesUnderHomeAndIsCreated) {
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  // USERPROFILE points at a path that would break the equality below if it were used, so only HOME
  // decides the folder.
  ScopedEnv other("USERPROFILE", "/should/not/be/used");
  fs::path dir = chrome_profile_dir();
  EXPECT_EQ(dir, home.path() / ".ostrel" / "chrome-profile");
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST(CleanProfile, RemovesSingletonsAndLastSession) {
  TempDir dir;
  const fs::path p = dir.path();
  write_file(p / "SingletonCookie", "1");
  write_file(p / "SingletonSocket", "1");
  // The link points at nothing, so fs::exists on it would already report false; the check below
  // uses symlink_status so that a leftover link still counts as present.
  fs::create_symlink("host-12345", p / "SingletonLock");  // dangling, as Chrome leaves it
  write_file(p / "Default" / "Current Session", "s");
  write_file(p / "Default" / "Current Tabs", "t");
  write_file(p / "Default" / "Cookies", "keep");
  clean_chrome_profile(p);
  for (const char* gone : {"SingletonCookie", "SingletonSocket", "SingletonLock",
                           "Default/Current Session", "Default/Current Tabs"}) {
    EXPECT_EQ(fs::symlink_status(p / gone).type(), fs::file_type::not_found) << gone;
  }
  // Only the listed lock and session files go; other profile data such as Cookies keeps its bytes.
  EXPECT_EQ(read_file(p / "Default" / "Cookies"), "keep");
}

TEST(CleanProfile, MissingFolderIsLeftAlone) {
  TempDir dir;
  clean_chrome_profile(dir.path() / "nope");
  EXPECT_FALSE(fs::exists(dir.path() / "nope"));
  // An existing empty profile stays empty: tidying creates neither Default/Preferences nor Local
  // State.
  clean_chrome_profile(dir.path());  // empty: nothing to do, nothing created
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// One run of clean_chrome_profile on a single JSON file: the bytes written before and the bytes
// expected afterwards.
struct JsonCase {
  const char* name;
  std::string before;
  std::optional<std::string> after;  // nothing: the file stays byte for byte
};

void run_json_cases(const fs::path& rel, const std::vector<JsonCase>& cases) {
  for (const JsonCase& c : cases) {
    TempDir dir;
    const fs::path file = dir.path() / rel;
    write_file(file, c.before);
    // The write time is pushed a day back so that any rewrite, even one producing identical bytes,
    // shows up as a changed time in the check below.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(file, old_time);
    clean_chrome_profile(dir.path());
    // value_or(before) turns an empty expectation into "unchanged", so the same line covers both
    // kinds of case.
    EXPECT_EQ(read_file(file), c.after.value_or(c.before)) << c.name;
    if (!c.after) {
      EXPECT_EQ(fs::last_write_time(file), old_time) << c.name << ": not rewritten";
    }
  }
}

// The first case shows that a rewrite re-serializes the whole document compactly with sorted keys.
// The "already normal" case keeps its spaces and newline, so a correct value leads to no write at
// all. Unreadable, non-object or profile-less files are left untouched.
TEST(CleanProfile, PreferencesExitType) {
  run_json_cases(fs::path("Default") / "Preferences",
                 {
                     {"crashed becomes normal, the rest kept, compact and sorted",
                      R"({"z": 1, "profile": {"name": "x", "exit_type": "Crashed"}, "a": [1, 2.5]})",
                      R"({"a":[1,2.5],"profile":{"exit_type":"Normal","name":"x"},"z":1})"},
                     {"already normal", "{ \"profile\" : { \"exit_type\" : \"Normal\" } }\n",
                      std::nullopt},
                     {"empty profile object gets the member", R"({"profile": {}})",
                      R"({"profile":{"exit_type":"Normal"}})"},
                     {"other type replaced", R"({"profile":{"exit_type":5}})",
                      R"({"profile":{"exit_type":"Normal"}})"},
                     {"no profile member", R"({"other": {"exit_type": "Crashed"}})", std::nullopt},
                     {"profile not an object", R"({"profile": "x"})", std::nullopt},
                     {"invalid JSON", R"({"profile": {"exit_type": "Crashed")", std::nullopt},
                     {"invalid UTF-8", "{\"profile\":{\"exit_type\":\"Crashed\",\"n\":\"\xff\"}}",
                      std::nullopt},
                     {"not an object", "[1]", std::nullopt},
                 });
}

TEST(CleanProfile, LocalStateExitedCleanly) {
  // The tidying expects a real boolean true. The string "true" is replaced, a missing member is
  // added inside an existing profile object, and a profile object is never made where none exists.
  run_json_cases("Local State",
                 {
                     {"false becomes true", R"({"profile":{"exited_cleanly":false,"x":1}})",
                      R"({"profile":{"exited_cleanly":true,"x":1}})"},
                     {"already true", R"({"profile": {"exited_cleanly": true}})", std::nullopt},
                     {"the string true is not true", R"({"profile":{"exited_cleanly":"true"}})",
                      R"({"profile":{"exited_cleanly":true}})"},
                     {"missing member added", R"({"profile":{"info_cache":{}}})",
                      R"({"profile":{"exited_cleanly":true,"info_cache":{}}})"},
                     {"no profile member is never created", R"({"browser":{}})", std::nullopt},
                 });
}

// A link standing at a file the tidying rewrites is replaced by the file; what it points to is
// never written.
TEST(CleanProfile, LinksAtTheRewrittenFilesAreReplacedNotWrittenThrough) {
  struct Case {
    fs::path rel;
    std::string before;
    std::string after;
  };
  for (const Case& c : std::vector<Case>{
           {fs::path("Default") / "Preferences", R"({"profile":{"exit_type":"Crashed"}})",
            R"({"profile":{"exit_type":"Normal"}})"},
           {"Local State", R"({"profile":{"exited_cleanly":false}})", R"({"profile":{"exited_cleanly":true}})"},
       }) {
    SCOPED_TRACE(c.rel.string());
    TempDir dir;
    TempDir elsewhere;
    const fs::path victim = elsewhere.path() / "victim.json";
    write_file(victim, c.before);
    fs::create_directories((dir.path() / c.rel).parent_path());
    // The profile file is a link to a file outside the profile, which stands in for any file the
    // link could reach.
    fs::create_symlink(victim, dir.path() / c.rel);
    clean_chrome_profile(dir.path());
    EXPECT_EQ(read_file(victim), c.before);
    // symlink_status does not follow links, so a regular type here means the link itself was
    // replaced by a file.
    EXPECT_EQ(fs::symlink_status(dir.path() / c.rel).type(), fs::file_type::regular);
    EXPECT_EQ(read_file(dir.path() / c.rel), c.after);
    // The new file must be readable and writable by the owner only (0600), whatever the umask.
    EXPECT_EQ(fs::status(dir.path() / c.rel).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST(CleanProfile, MissingPreferencesAreNotCreated) {
  TempDir dir;
  fs::create_directories(dir.path() / "Default");
  clean_chrome_profile(dir.path());
  EXPECT_FALSE(fs::exists(dir.path() / "Default" / "Preferences"));
  EXPECT_FALSE(fs::exists(dir.path() / "Local State"));
}

// Where Chrome's private TMPDIR is made: in the given folder while the path leaves room for
// Chrome's sockets, else in the fallback; the error says why neither would do.
TEST(ChromeTempDir, MadeWhereChromesSocketsFitOrRefusedWithTheReason) {
  // The made folder is the base plus "/ostrel-chrome-" and six random characters, 21 bytes in all.
  // A base of kLongestChromeTmpdir minus 21 bytes therefore reaches exactly the limit, and one
  // byte more goes over it.
  const std::size_t longest_base = kLongestChromeTmpdir - std::string("/ostrel-chrome-XXXXXX").size();
  SizedTempDir fits(longest_base);
  SizedTempDir too_long(longest_base + 1);
  SizedTempDir fallback(30);
  // SizedTempDir leaves its path empty when it could not make the folder, so these checks stop the
  // test before it runs on wrong lengths.
  ASSERT_FALSE(fits.path().empty());
  ASSERT_FALSE(too_long.path().empty());
  ASSERT_FALSE(fallback.path().empty());
  struct Case {
    const char* what;
    std::filesystem::path base;
    std::filesystem::path made_in;
  };
  // The three cases are: a base that fits is used, a base one byte too long falls back, and an
  // empty base falls back.
  for (const Case& c : std::vector<Case>{{"fits", fits.path(), fits.path()},
                                         {"too long", too_long.path(), fallback.path()},
                                         {"no folder", {}, fallback.path()}}) {
    std::filesystem::path made;
    {
      auto dir = ChromeTempDir::create(c.base, "ostrel-chrome-", fallback.path());
      ASSERT_TRUE(dir) << c.what << ": " << dir.error();
      made = dir->path();
      EXPECT_EQ(made.parent_path(), c.made_in) << c.what;
      EXPECT_TRUE(made.filename().string().starts_with("ostrel-chrome-")) << c.what;
      // 107 leaves room for the terminating NUL in the 108-byte Unix socket path on Linux, once
      // Chrome's socket names are added.
      EXPECT_LE(made.string().size() + kChromeSocketRoom, 107u) << c.what;
      EXPECT_EQ(std::filesystem::status(made).permissions(), std::filesystem::perms::owner_all) << c.what;
      // A nested file makes the folder non-empty, so the removal checked after the block must take
      // the whole tree.
      write_file(made / "org.chromium.Chromium.abcdef" / "SingletonSocket", "");
    }
    EXPECT_FALSE(std::filesystem::exists(made)) << c.what << ": removed with what is in it";
  }

  // When the base is too long, the error names the base, its length and the limit; each way the
  // fallback can fail then adds its own ending.
  const std::string why = "the temporary folder " + too_long.path().string() +
                          " is too long for Chrome's sockets (" + std::to_string(longest_base + 1) +
                          " bytes; at most " + std::to_string(longest_base) + ")";
  auto missing = ChromeTempDir::create(too_long.path(), "ostrel-chrome-", fallback.path() / "missing");
  ASSERT_FALSE(missing);
  // A fallback that cannot be used adds the system's error text for the failed creation.
  EXPECT_EQ(missing.error(), why + ", and none could be made in " + (fallback.path() / "missing").string() +
                                 ": No such file or directory");
  auto also_long = ChromeTempDir::create(too_long.path(), "ostrel-chrome-", too_long.path());
  ASSERT_FALSE(also_long);
  // A fallback that is itself too long is reported as such, without another length figure.
  EXPECT_EQ(also_long.error(), why + ", and so is " + too_long.path().string());
}

// Another process that makes a Chrome folder in `base`, with a profile in it, and holds it until
// ended: then it is killed, leaving the folder behind as a killed run does, or exits normally
// without tidying (a live owner for as long as it runs).
class FolderOwner {
 public:
  // The report pipe carries the made folder's path back to the parent, and the hold pipe keeps the
  // child waiting until end() writes a byte.
  FolderOwner(const fs::path& base, const char* prefix, bool killed) {
    int report[2];
    int hold[2];
    if (::pipe(report) != 0 || ::pipe(hold) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(report[0]);
      ::close(hold[1]);
      auto dir = ChromeTempDir::create(base, prefix, base);
      // An empty path tells the parent that creation failed; the test asserts against that.
      const std::string path = dir ? dir->path().string() : "";
      // A profile file inside the folder lets the sweep test check that the removal takes the
      // whole tree.
      if (dir) write_file(dir->path() / "profile" / "Default" / "Preferences", "{}");
      [[maybe_unused]] auto n = ::write(report[1], path.data(), path.size());
      ::close(report[1]);
      char c;
      // A byte, not the pipe's end: the owners forked later hold copies of its write end.
      [[maybe_unused]] auto r = ::read(hold[0], &c, 1);
      // Both endings skip dir's destructor: SIGKILL stops the process at once and _exit runs no
      // destructors, so the folder outlives the child either way.
      if (killed) ::raise(SIGKILL);
      ::_exit(0);
    }
    ::close(report[1]);
    ::close(hold[0]);
    // The parent keeps the hold pipe's write end; end() writes to it and closes it.
    release_ = hold[1];
    std::string path;
    char buf[512];
    // Reads until end of file, which comes once the child closes its end after reporting (the
    // parent's copy is closed above). So the constructor returns only after the folder exists and
    // its full path has arrived.
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) path.append(buf, static_cast<std::size_t>(n));
    ::close(report[0]);
    dir_ = path;
  }
  ~FolderOwner() { end(); }
  FolderOwner(const FolderOwner&) = delete;
  FolderOwner& operator=(const FolderOwner&) = delete;
  const fs::path& dir() const { return dir_; }

  // end() can be called more than once. It releases the child, then reaps it, so after end() the
  // child's process no longer exists.
  void end() {
    if (release_ >= 0) {
      [[maybe_unused]] auto n = ::write(release_, "x", 1);
      ::close(release_);
    }
    release_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  fs::path dir_;
};

// A start removes the folders of runs that are gone, and only those: never a live process's,
// nor one still being made, nor anything it did not make.
TEST(ChromeTempDir, FoldersLeftByARunThatIsGoneAreRemovedAtTheNextStart) {
  TempDir base;
  TempDir elsewhere;
  FolderOwner dead_render(base.path(), "ostrel-renderer-", /*killed=*/true);
  FolderOwner dead_chrome(base.path(), "ostrel-chrome-", /*killed=*/true);
  FolderOwner live(base.path(), "ostrel-renderer-", /*killed=*/false);
  // The two dead owners are released and reaped before the start below. The live one keeps running
  // until its destructor at the end of the test.
  dead_render.end();
  dead_chrome.end();
  for (const auto* owner : {&dead_render, &dead_chrome, &live}) {
    ASSERT_FALSE(owner->dir().empty());
    ASSERT_TRUE(fs::exists(owner->dir() / "profile" / "Default" / "Preferences")) << owner->dir();
  }

  // What a dead owner leaves in its file, where nothing of ours stands.
  const std::string dead_pid = "999999\n";
  // Each decoy below is expected to survive, each for its own reason: a matching name with no
  // owner file, an owner file that is still empty, the wrong prefix, a three-character suffix, a
  // symlink to a folder elsewhere, and a plain file.
  const fs::path no_owner_file = base.path() / "ostrel-chrome-abcdef";
  write_file(no_owner_file / "kept", "x");
  const fs::path being_made = base.path() / "ostrel-renderer-ghijkl";
  write_file(being_made / std::string(kChromeTempDirOwnerFile), "");
  const fs::path other_name = base.path() / "other-folder";
  write_file(other_name / std::string(kChromeTempDirOwnerFile), dead_pid);
  const fs::path other_length = base.path() / "ostrel-chrome-abc";
  write_file(other_length / std::string(kChromeTempDirOwnerFile), dead_pid);
  const fs::path target = elsewhere.path() / "target";
  write_file(target / std::string(kChromeTempDirOwnerFile), dead_pid);
  const fs::path link = base.path() / "ostrel-chrome-linked";
  fs::create_directory_symlink(target, link);
  const fs::path plain_file = base.path() / "ostrel-chrome-aaaaaa";
  write_file(plain_file, dead_pid);

  // This start uses the ostrel-chrome- prefix but must also remove the dead ostrel-renderer-
  // folder, so the sweep is not limited to its own prefix.
  auto next = ChromeTempDir::create(base.path(), "ostrel-chrome-", base.path());
  ASSERT_TRUE(next) << next.error();
  EXPECT_FALSE(fs::exists(dead_render.dir())) << dead_render.dir();
  EXPECT_FALSE(fs::exists(dead_chrome.dir())) << dead_chrome.dir();
  EXPECT_TRUE(fs::exists(live.dir() / "profile" / "Default" / "Preferences")) << "a live process's folder stays";
  for (const fs::path& kept : {no_owner_file / "kept", being_made / std::string(kChromeTempDirOwnerFile),
                               other_name / std::string(kChromeTempDirOwnerFile),
                               other_length / std::string(kChromeTempDirOwnerFile), link / std::string(kChromeTempDirOwnerFile),
                               target / std::string(kChromeTempDirOwnerFile), plain_file}) {
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }
  // The link is kept as a link, and its target's owner file survives as well (checked above), so
  // the sweep does not follow links.
  EXPECT_TRUE(fs::is_symlink(link));
  // This process's own folder is safe from another start in it.
  auto another = ChromeTempDir::create(base.path(), "ostrel-renderer-", base.path());
  ASSERT_TRUE(another) << another.error();
  // The second start's sweep must spare the folder of this running process.
  EXPECT_TRUE(fs::is_directory(next->path()));
}

}  // namespace
}  // namespace ostrel::scraper
