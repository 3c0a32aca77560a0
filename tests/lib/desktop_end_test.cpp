// How the window's bridge ends what it has under way: export calls still running on the worker
// pool when the app ends, and messages whose text the reader would refuse (a lone surrogate
// escape), which still get their answer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/db_test_util.hpp"
#include "lib/waiting_shell.hpp"
#include "fakes/scoped_env.hpp"
#include "lib/desktop.hpp"
#include "logging.hpp"
#include "support/crypto.hpp"
#include "support/worker_pool.hpp"

namespace ostrel::lib {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

using testing::WaitingShell;

// Takes every thread of the worker pool until release(): what is handed to the pool meanwhile
// waits in its queue, still under way.
class PoolHold {
 public:
  PoolHold() {
    auto& pool = support::WorkerPool::shared();
    for (std::size_t i = 0; i < pool.size(); ++i) {
      pool.submit([this] {
        std::unique_lock lock(mu_);
        ++taken_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return released_; });
        --taken_;
        cv_.notify_all();
      });
    }
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return taken_ == support::WorkerPool::shared().size(); });
  }
  // Once every thread has left it: they touch the hold until then.
  ~PoolHold() {
    release();
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return taken_ == 0; });
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t taken_ = 0;
  bool released_ = false;
};

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class BridgeEnd : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directories(dir.path() / "config");
    std::ofstream(dir.path() / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads().string() << "\"\n";
    fs::create_directories(downloads());
    std::ofstream(downloads() / "slide-1.png") << "the user's own";
    std::ofstream(downloads() / ".hidden-of-the-user") << "also the user's";
    app = std::make_unique<DesktopApp>(shell);
    ASSERT_TRUE(app->setup([this]() -> Result<fs::path> { return dir.path() / "com.ostrel.app"; }, false));
  }

  fs::path downloads() const { return dir.path() / "Downloads"; }

  // Sends one call; its id.
  std::uint64_t send(const std::string& cmd, const json& args) {
    const std::uint64_t id = ++last_id;
    app->handle_message(json{{"id", id}, {"kind", "invoke"}, {"cmd", cmd}, {"args", args}}.dump());
    return id;
  }
  json call(const std::string& cmd, const json& args) { return shell.answer(send(cmd, args)); }
  json add(const json& set, const std::string& name, const std::string& bytes) {
    return call("download_set_add", {{"set", set}, {"name", name}, {"data", support::crypto::base64_encode(bytes)}});
  }

  // Every entry, hidden ones too, with its content.
  std::map<std::string, std::string> folder() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(downloads())) {
      out[fs::relative(e.path(), downloads()).string()] = e.is_directory() ? "(folder)" : read(e.path());
    }
    return out;
  }
  const std::map<std::string, std::string> before{{"slide-1.png", "the user's own"},
                                                  {".hidden-of-the-user", "also the user's"}};

  db::testing::TempDir dir;
  fakes::ScopedEnv env{{"XDG_CONFIG_HOME", (dir.path() / "config").string()}};
  WaitingShell shell;
  std::unique_ptr<DesktopApp> app;
  std::uint64_t last_id = 0;
};

TEST_F(BridgeEnd, TheAppsEndWaitsForTheExportCallsUnderWay) {
  struct Case {
    std::string what;
    // Hands a call of the set to the (held) worker pool; the id of the call that answers, or 0.
    std::function<std::uint64_t(BridgeEnd&, const json& set)> start;
    json answer;  // without a value: only whether it was refused
    std::map<std::string, std::string> after;
  };
  std::map<std::string, std::string> committed = before;
  committed["slide-1 (1).png"] = "1";
  committed["slide-2.png"] = "2";
  const Case cases[] = {
      {"its commit",
       [](BridgeEnd& t, const json& set) { return t.send("download_set_commit", {{"set", set}}); },
       {{"ok", true},
        {"value", {(downloads() / "slide-1 (1).png").string(), (downloads() / "slide-2.png").string()}}},
       committed},
      {"the page's abort",
       [](BridgeEnd& t, const json& set) { return t.send("download_set_abort", {{"set", set}}); },
       {{"ok", true}, {"value", nullptr}},
       before},
      {"the page's reload",
       [](BridgeEnd& t, const json&) {
         t.app->end_download_sets();
         return std::uint64_t{0};
       },
       json(),
       before},
      {"a file still being added",
       [](BridgeEnd& t, const json& set) {
         return t.send("download_set_add",
                       {{"set", set}, {"name", "slide-3.png"}, {"data", support::crypto::base64_encode("3")}});
       },
       {{"ok", false}},
       before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const json set = call("download_set_begin", json::object())["value"];
    ASSERT_TRUE(add(set, "slide-1.png", "1")["ok"]);
    ASSERT_TRUE(add(set, "slide-2.png", "2")["ok"]);

    logging::Capture log;
    auto hold = std::make_unique<PoolHold>();
    const std::uint64_t id = c.start(*this, set);
    // The pool comes free only once the app's end waits for it.
    std::atomic<bool> ended{false};
    std::thread releaser([&] {
      while (!ended && !log.contains(logging::Level::Info, "Waiting for the exports under way to end")) {
        std::this_thread::yield();
      }
      hold->release();
    });
    app->end_download_sets(true);
    const json answered = id ? shell.answered(id) : json();
    const auto left = folder();
    ended = true;
    releaser.join();
    // A refusal's wording is the set's own.
    const json compared = c.answer.contains("value") || answered.is_null() ? answered : json{{"ok", answered["ok"]}};
    EXPECT_EQ(compared, c.answer);
    EXPECT_EQ(left, c.after);
    // Settled, whatever the end did, before the next case.
    if (id) (void)shell.answer(id);
    hold.reset();
    fs::remove(downloads() / "slide-1 (1).png");
    fs::remove(downloads() / "slide-2.png");
  }
}

TEST_F(BridgeEnd, AnExportCallThatDoesNotEndInTimeIsLeftBehind) {
  const json set = call("download_set_begin", json::object())["value"];
  ASSERT_TRUE(add(set, "slide-2.png", "2")["ok"]);
  PoolHold hold;
  const std::uint64_t id = send("download_set_commit", {{"set", set}});
  EXPECT_FALSE(app->end_download_sets(true, std::chrono::milliseconds(50)));
  EXPECT_EQ(shell.answered(id), json());
  hold.release();
  EXPECT_TRUE(shell.answer(id)["ok"]);
  // Nothing left under way: nothing to wait for.
  EXPECT_TRUE(app->end_download_sets(true, std::chrono::milliseconds(0)));
}

TEST_F(BridgeEnd, ALoneSurrogateIsReadAsTheReplacementCharacter) {
  const std::string pair = "\xF0\x9F\x98\x80";  // U+1F600, written as \ud83d\ude00
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(a\ud83d.png)", "a" + kReplacement + ".png"},
      {R"(\ude00x)", kReplacement + "x"},
      {R"(end\ud83d)", "end" + kReplacement},
      {R"(\ud83d\ude00)", pair},
      {R"(\uD83D\uD83D\uDE00)", kReplacement + pair},
      {R"(\ud83d\u0041)", kReplacement + "A"},
      {R"(\\ud83d)", "\\ud83d"},
      {R"(\\\ud83d\n)", "\\" + kReplacement + "\n"},
  };
  for (const auto& [escaped, text] : cases) {
    SCOPED_TRACE(escaped);
    const std::uint64_t id = ++last_id;
    app->handle_message(R"({"id":)" + std::to_string(id) + R"(,"kind":"emit","event":"e","payload":")" + escaped +
                        R"("})");
    // A small message is handled at once.
    EXPECT_EQ(shell.answered(id), (json{{"ok", true}, {"value", nullptr}}));
    const auto events = shell.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), json(text));
  }
}

TEST_F(BridgeEnd, AFileNameWithALoneSurrogateIsSavedWithTheReplacementCharacter) {
  // Small messages are read on the calling thread, one of a megabyte or more on the worker pool.
  for (const std::size_t size : {std::size_t{3}, DesktopApp::kReadOnLoop}) {
    SCOPED_TRACE(size);
    const json set = call("download_set_begin", json::object())["value"];
    const std::string bytes(size, 'x');
    const std::uint64_t id = ++last_id;
    std::string text =
        json{{"id", id},
             {"kind", "invoke"},
             {"cmd", "download_set_add"},
             {"args", {{"set", set}, {"name", "@name@"}, {"data", support::crypto::base64_encode(bytes)}}}}
            .dump();
    text.replace(text.find("@name@"), 6, R"(shot \ud83d.png)");
    ASSERT_EQ(text.size() >= DesktopApp::kReadOnLoop, size >= DesktopApp::kReadOnLoop);
    app->handle_message(std::move(text));
    EXPECT_EQ(shell.answer(id), (json{{"ok", true}, {"value", nullptr}}));
    const fs::path saved = downloads() / ("shot " + kReplacement + ".png");
    EXPECT_EQ(call("download_set_commit", {{"set", set}}), (json{{"ok", true}, {"value", {saved.string()}}}));
    EXPECT_TRUE(read(saved) == bytes) << "not the bytes sent";
    fs::remove(saved);
    EXPECT_EQ(folder(), before);
  }
}

}  // namespace
}  // namespace ostrel::lib
