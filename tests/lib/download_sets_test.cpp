// A multi-file export through the window's bridge: the page's messages, answered from the worker
// pool, a set placed whole at its commit, and every way a set ends without it leaving nothing in
// the download folder: a failed file, the page's reload, a program killed midway.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "db/db_test_util.hpp"
#include "fakes/scoped_env.hpp"
#include "lib/desktop.hpp"
#include "lib/downloads.hpp"
#include "support/crypto.hpp"

namespace ostrel::lib {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Answers come from the worker pool: they are kept under a lock and waited for.
class WaitingShell final : public platform::WebviewShell {
 public:
  Status init() override { return {}; }
  Result<int> run(platform::ShellConfig) override { return 0; }
  void post(std::function<void()> task) override { task(); }
  void eval_script(std::string script) override {
    std::lock_guard lock(mu_);
    scripts_.push_back(std::move(script));
    cv_.notify_all();
  }
  bool show_window() override { return true; }
  void hide_window() override {}
  bool tray_visible() override { return true; }
  void quit(int) override {}
  Status create_tray(platform::TrayConfig) override { return {}; }
  Status show_notification(std::string, std::string) override { return {}; }
  Status open_uri(std::string) override { return {}; }

  // The answer to call `id`: {ok, value}; a null value when none came within a minute.
  json answer(std::uint64_t id) {
    const std::string head = "window.__OSTREL__&&window.__OSTREL__.__reply(" + std::to_string(id) + ",";
    std::unique_lock lock(mu_);
    std::string found;
    cv_.wait_for(lock, std::chrono::minutes(1), [&] {
      for (const auto& s : scripts_) {
        if (s.rfind(head, 0) == 0) {
          found = s;
          return true;
        }
      }
      return false;
    });
    if (found.empty()) return json();
    const bool ok = found.compare(head.size(), 4, "true") == 0;
    const std::string quoted = found.substr(found.find(',', head.size()) + 1);
    return {{"ok", ok}, {"value", json::parse(json::parse(quoted.substr(0, quoted.size() - 1)).get<std::string>())}};
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> scripts_;
};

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
  // Nothing of the set is under its names until the commit.
  EXPECT_EQ(folder(false), (std::map<std::string, std::string>{{"slide-1.png", "the user's own"}, {"slide-1 (1).png", ""},
                                                         {"slide-2.png", ""}}));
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
  EXPECT_EQ(folder(false).size(), 3u) << "the killed export left nothing";

  app.reset();
  start();
  EXPECT_EQ(folder(), before);
  EXPECT_TRUE(fs::is_empty(data() / "unfinished-downloads"));
}

}  // namespace
}  // namespace ostrel::lib
