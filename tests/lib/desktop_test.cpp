// The desktop shell without a window: the bridge's routing and answers, the key-value store, the
// URL opener's rule, the tray menu, the embedded front end and the set-up step, against a
// recording shell.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/db_test_util.hpp"
#include "lib/desktop.hpp"
#include "lib/frontend_assets.hpp"
#include "lib/kv_store.hpp"
#include "logging.hpp"

namespace ostrel::lib {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Records what the app asks of the window instead of acting on it: scripts evaluated,
// notifications, opened addresses, the tray it built, and counts of shows and hides. has_window
// and tray_shown are switches a test flips to steer the app down its other branches.
class RecordingShell final : public platform::WebviewShell {
 public:
  // Both do nothing: no test here starts a loop. The tests drive DesktopApp directly, through
  // handle_message, the tray's callback and its end methods.
  Status init() override { return {}; }
  Result<int> run(platform::ShellConfig) override { return 0; }
  // Runs at once: every test here stays on one thread.
  void post(std::function<void()> task) override { task(); }
  // Kept in order, so a test can clear the list, send one message and compare exactly what came
  // out, as answer() does.
  void eval_script(std::string script) override { scripts.push_back(std::move(script)); }
  // Counts every show and reports has_window, which lets a test make the window absent and check
  // that a tray item then sends no script.
  bool show_window() override {
    ++shows;
    return has_window;
  }
  void hide_window() override { ++hides; }
  // The close test turns this off to reach the branch where closing quits instead of only hiding.
  bool tray_visible() override { return tray_shown; }
  void quit(int code) override { quit_code = code; }
  // The whole config is kept, its on_menu callback too, so a test presses a menu item by calling
  // shell.tray.on_menu(id).
  Status create_tray(platform::TrayConfig t) override {
    tray = std::move(t);
    return {};
  }
  // Joined as "title|body" so one string compare checks both parts; the call with title "T" and
  // body "B" leaves "T|B".
  Status show_notification(std::string title, std::string body) override {
    notifications.push_back(title + "|" + body);
    return {};
  }
  Status open_uri(std::string uri) override {
    opened.push_back(std::move(uri));
    return {};
  }

  std::vector<std::string> scripts;
  std::vector<std::string> notifications;
  std::vector<std::string> opened;
  platform::TrayConfig tray;
  bool has_window = true;
  bool tray_shown = true;
  int shows = 0;
  int hides = 0;
  // Optional so that "never asked to quit" stays apart from a quit with code 0, which is what the
  // tray's quit and the trayless close produce.
  std::optional<int> quit_code;
};

// The exact script expected for an answer. The value is dumped to JSON text, and that text is
// dumped again as a JSON string, so the page gets a string to parse. For id 1, ok and "0.1.0" the
// argument list is (1,true,"\"0.1.0\""). The leading window.__OSTREL__&& skips the call when the
// page has no bridge object.
std::string reply_script(int id, bool ok, const json& value) {
  return "window.__OSTREL__&&window.__OSTREL__.__reply(" + std::to_string(id) + "," + (ok ? "true" : "false") + "," +
         json(value.dump()).dump() + ")";
}

// Built the same way as a reply: the event name as a JSON string and the payload as double-encoded
// text. The event test compares a payload holding "</script>" against this.
std::string event_script(const std::string& name, const json& payload) {
  return "window.__OSTREL__&&window.__OSTREL__.__event(" + json(name).dump() + "," + json(payload.dump()).dump() + ")";
}

// Each test gets a fresh temporary folder, a fresh recording shell and an app already set up
// against a data folder inside it.
class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT in SetUp stops the test before its body runs if set-up fails, since every test here
    // needs the store and tray it makes.
    ASSERT_TRUE(app.setup([this]() -> Result<fs::path> { return data(); }, false));
  }
  fs::path data() const { return dir.path() / "com.ostrel.app"; }
  // The one script the message produced.
  std::string answer(const json& message) {
    // Cleared first so only this message's scripts are counted. An empty list returns "" rather
    // than reading back() of an empty vector, after the count check has already failed.
    shell.scripts.clear();
    app.handle_message(message.dump());
    EXPECT_EQ(shell.scripts.size(), 1u) << message.dump();
    return shell.scripts.empty() ? "" : shell.scripts.back();
  }

  db::testing::TempDir dir;
  RecordingShell shell;
  // Declared after shell, so it is built after the shell it is given and destroyed before it.
  DesktopApp app{shell};
};

TEST_F(Desktop, SetupOpensTheStoreAndBuildsTheTray) {
  EXPECT_TRUE(fs::exists(data()));
  EXPECT_EQ(shell.tray.tooltip, "Ostrel");
  EXPECT_EQ(shell.tray.icon_size, 44);
  // ASSERT, not EXPECT, so the loop below never indexes past a shorter menu. The entries at
  // positions 1 and 6 have an empty id, label and accelerator.
  ASSERT_EQ(shell.tray.menu.size(), 8u);
  const std::vector<std::string> ids = {"open", "", "insights", "listings", "screenshots", "settings", "", "quit"};
  const std::vector<std::string> labels = {"Open Ostrel", "", "Insights", "Listings", "Screenshots", "Settings",
                                           "",           "Quit Ostrel"};
  const std::vector<std::string> accels = {"CmdOrCtrl+O", "", "CmdOrCtrl+1", "CmdOrCtrl+2", "CmdOrCtrl+3",
                                           "CmdOrCtrl+,", "", "CmdOrCtrl+Q"};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(shell.tray.menu[i].id, ids[i]);
    EXPECT_EQ(shell.tray.menu[i].label, labels[i]);
    EXPECT_EQ(shell.tray.menu[i].accelerator, accels[i]);
  }
}

TEST(DesktopSetup, AnUnresolvableDataFolderStopsStartUp) {
  RecordingShell shell;
  DesktopApp app(shell);
  // The resolver's own message is not passed on: setup reports its own fixed wording.
  auto st = app.setup([]() -> Result<fs::path> { return fail("APPDATA is not an absolute path: x"); }, false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "failed to resolve app data dir");
  // The tray is never built, so a failed resolve stops set-up before that step.
  EXPECT_TRUE(shell.tray.menu.empty());
}

TEST_F(Desktop, CommandsAndFacilitiesAnswerThroughTheWindow) {
  struct Case {
    json message;
    bool ok;
    json value;
  };
  // Id 2 has no "args" key yet succeeds, so a call without args is accepted for a command that
  // needs none. Ids 4 and 5 get the same wording whether or not the name starts with cmd_. Id 12
  // shows the missing key named from the command's own list, not from the args that were sent.
  const std::vector<Case> cases = {
      {{{"id", 1}, {"kind", "invoke"}, {"cmd", "app_version"}, {"args", json::object()}}, true, "0.1.0"},
      {{{"id", 2}, {"kind", "invoke"}, {"cmd", "cmd_cache_size"}}, true, 0},
      {{{"id", 3}, {"kind", "invoke"}, {"cmd", "cmd_delete_favorite"}, {"args", json::object()}},
       false,
       "invalid args `id` for command `cmd_delete_favorite`: command cmd_delete_favorite missing required key id"},
      {{{"id", 4}, {"kind", "invoke"}, {"cmd", "cmd_unknown"}}, false, "Command cmd_unknown not found"},
      {{{"id", 5}, {"kind", "invoke"}, {"cmd", "nothing_known"}}, false, "Command nothing_known not found"},
      {{{"id", 6}, {"kind", "invoke"}, {"cmd", "updater_check"}}, false, "Updates are not available on this platform"},
      {{{"id", 7}, {"kind", "invoke"}, {"cmd", "notification_permission"}}, true, "granted"},
      {{{"id", 8}, {"kind", "invoke"}, {"cmd", "notification_request"}}, true, "granted"},
      {{{"id", 9}, {"kind", "invoke"}, {"cmd", "notification_show"}, {"args", {{"title", "T"}, {"body", "B"}}}},
       true,
       nullptr},
      {{{"id", 10}, {"kind", "invoke"}, {"cmd", "open_url"}, {"args", {{"url", "https://example.org/a"}}}},
       true,
       nullptr},
      {{{"id", 11}, {"kind", "invoke"}, {"cmd", "open_url"}, {"args", {{"url", "file:///etc/passwd"}}}},
       false,
       "Not allowed to open file:///etc/passwd: only http, https, mailto and tel addresses are opened"},
      {{{"id", 12}, {"kind", "invoke"}, {"cmd", "kv_get"}, {"args", {{"path", "settings.json"}}}},
       false,
       "invalid args `key` for command `kv_get`: command kv_get missing required key key"},
      {{{"id", 13}, {"kind", "invoke"}}, false, "A call needs a command name"},
      {{{"id", 14}, {"kind", "teleport"}}, false, "Unknown bridge message kind"},
  };
  // The reply is built from the message's own id, so every case also checks that the id is echoed
  // back.
  for (const Case& c : cases) {
    EXPECT_EQ(answer(c.message), reply_script(c.message["id"], c.ok, c.value)) << c.message.dump();
  }
  // Only cases 9 and 10 reach the shell. The refused file address is never opened, so the opened
  // list holds just the https one.
  EXPECT_EQ(shell.notifications, std::vector<std::string>{"T|B"});
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://example.org/a"});
}

TEST_F(Desktop, MessagesWithoutAnIdAreDropped) {
  // Covers text that is not JSON, JSON that is not an object, an object without an id, and a
  // negative id. None of them gets any script, not even an error reply.
  for (const std::string text : {"not json", "[1,2]", R"({"kind":"invoke","cmd":"app_version"})",
                                 R"({"id":-1,"kind":"invoke","cmd":"app_version"})"}) {
    shell.scripts.clear();
    app.handle_message(text);
    EXPECT_TRUE(shell.scripts.empty()) << text;
  }
}

TEST_F(Desktop, AnEmittedEventReachesTheWindowBeforeItsAnswer) {
  shell.scripts.clear();
  // The payload holds "</script>" so the compare also covers text that could end a script block if
  // it were placed in markup.
  app.handle_message(json({{"id", 3}, {"kind", "emit"}, {"event", "ping"}, {"payload", {{"a", "</script>"}}}}).dump());
  // Exactly two scripts: the event is evaluated first and the reply second, so the event is
  // already dispatched when the reply arrives.
  ASSERT_EQ(shell.scripts.size(), 2u);
  EXPECT_EQ(shell.scripts[0], event_script("ping", {{"a", "</script>"}}));
  EXPECT_EQ(shell.scripts[1], reply_script(3, true, nullptr));
}

TEST_F(Desktop, TrayItemsShowTheWindowAndNavigate) {
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"open", "/"}, {"insights", "/insights"}, {"listings", "/listings"},
      {"screenshots", "/screenshots"}, {"settings", "/settings"}};
  for (const auto& [id, route] : routes) {
    shell.scripts.clear();
    // Read before each press so every item is checked for exactly one more show, not a running
    // total.
    const int shows = shell.shows;
    shell.tray.on_menu(id);
    EXPECT_EQ(shell.shows, shows + 1) << id;
    EXPECT_EQ(shell.scripts, std::vector<std::string>{event_script("tray-navigate", route)}) << id;
  }
  shell.scripts.clear();
  // The label "Insights" is not an id and does nothing, nor does an empty id. Neither press quits,
  // which the quit_code check below confirms.
  shell.tray.on_menu("Insights");  // ids match exactly
  shell.tray.on_menu("");
  EXPECT_TRUE(shell.scripts.empty());
  EXPECT_FALSE(shell.quit_code);
  shell.tray.on_menu("quit");
  EXPECT_EQ(shell.quit_code, 0);
}

TEST_F(Desktop, WithoutAWindowATrayItemSendsNothing) {
  // show_window now returns false, and the app then sends no tray-navigate event.
  shell.has_window = false;
  shell.scripts.clear();
  shell.tray.on_menu("settings");
  EXPECT_TRUE(shell.scripts.empty());
}

TEST_F(Desktop, ClosingHidesWhileTheTrayCanReopenAndQuitsWithoutOne) {
  // With the tray visible, closing only hides, so the tray can bring the window back.
  app.on_window_close();
  EXPECT_EQ(shell.hides, 1);
  EXPECT_FALSE(shell.quit_code);
  shell.tray_shown = false;
  app.on_window_close();
  // The hide count rises on the second close too, so the window is hidden before quit is asked
  // for.
  EXPECT_EQ(shell.hides, 2);  // the window goes at once, while a scan may still be ending
  EXPECT_EQ(shell.quit_code, 0);
}

TEST_F(Desktop, EndingTheAppStopsTheRunningScanAndWaitsForItsCall) {
  ScanState& state = app.scan_state();
  // take() gives a token that marks a scan as running. held_by stays true for that token until the
  // app asks it to stop.
  const auto token = state.take();
  ASSERT_TRUE(token);
  std::atomic<bool> wrote_row{false};
  // Stands for the scan's call: it runs until it sees the stop, writes its row, then returns.
  std::thread scan([&] {
    while (state.held_by(*token)) std::this_thread::yield();
    // Set before release, so once end_running_scan has returned true the flag must already be set,
    // which is what the check below relies on.
    wrote_row = true;
    state.release(*token);
  });
  // Quitting from the tray hides the window and sets code 0 but does not wait for the scan. The
  // wait is end_running_scan, which returns true once the token has been released.
  shell.tray.on_menu("quit");
  EXPECT_EQ(shell.quit_code, 0);
  EXPECT_EQ(shell.hides, 1);
  EXPECT_TRUE(app.end_running_scan(std::chrono::minutes(5)));
  EXPECT_TRUE(wrote_row);
  scan.join();
  // Nothing running: nothing to wait for.
  EXPECT_TRUE(app.end_running_scan(std::chrono::milliseconds(0)));
}

TEST_F(Desktop, AScanThatDoesNotEndInTimeIsLeftBehind) {
  ScanState& state = app.scan_state();
  const auto token = state.take();
  ASSERT_TRUE(token);
  // With a zero timeout and the token still held, the wait gives up and returns false.
  EXPECT_FALSE(app.end_running_scan(std::chrono::milliseconds(0)));
  EXPECT_FALSE(state.held_by(*token));  // but it was told to stop
  // Released by the test itself, so nothing is left holding the state after the fixture ends.
  state.release(*token);
}

TEST_F(Desktop, EachEndOfThePagesProcessIsLoggedWithItsReason) {
  struct Case {
    platform::PageProcessEnd end;
    logging::Level level;
    const char* message;
    const char* reason;
  };
  // Going by the table: the first field picks the reason text, and the second is logged as
  // in_a_row. The third false gives the Error wording that stops reloading, and the fourth set
  // means the end came while the stopped page was showing.
  const std::vector<Case> cases = {
      {{false, 1, true}, logging::Level::Warn, "The window's page process ended; loading the page again",
       "crashed or killed"},
      {{true, 2, true}, logging::Level::Warn, "The window's page process ended; loading the page again",
       "out of memory"},
      {{true, 3, false}, logging::Level::Error,
       "The window's page process ended too often in a short time; no longer loading the page, the window says so",
       "out of memory"},
      {{false, 2, true, true}, logging::Level::Warn,
       "The window's page process ended on the page saying the window stopped working; showing that page again",
       "crashed or killed"},
      {{true, 3, false, true}, logging::Level::Error,
       "The window's page process ended too often on the page saying the window stopped working as well; the "
       "window stays empty: quit Ostrel from its tray menu and start it again",
       "out of memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    // A fresh capture for each case, so each one sees only the single event its own call logged.
    logging::Capture capture;
    app.on_page_process_ended(c.end);
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, c.level);
    EXPECT_EQ(events[0].target, "ostrel");
    EXPECT_EQ(events[0].message, c.message);
    EXPECT_EQ(events[0].field("reason"), c.reason);
    EXPECT_EQ(events[0].field("in_a_row"), std::to_string(c.end.in_a_row));
  }
}

// The page says what happened, where the log is and how to go on; it runs no script, and a folder
// name cannot add markup to it.
TEST_F(Desktop, TheStoppedPageNamesTheLogFolderAndTheWayBack) {
  // Built from the app's data folder, so the log path shown is data()/logs.
  const std::string page = app.stopped_page({true, 3, false});
  EXPECT_NE(page.find("stopped 3 times in a row"), std::string::npos) << page;
  EXPECT_NE(page.find("ran out of memory"), std::string::npos) << page;
  EXPECT_NE(page.find("<code>" + (data() / "logs").string() + "</code>"), std::string::npos) << page;
  EXPECT_NE(page.find("<a class=\"try\" href=\"ostrel://app/\">Try again</a>"), std::string::npos) << page;
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos) << page;
  EXPECT_EQ(page.find("<script"), std::string::npos) << page;

  // The free function takes the log folder as a string. The path carries all five characters that
  // HTML escapes, and each must come back as its entity, with no raw <b> left in the page.
  const std::string crashed = stopped_page_html({false, 3, false}, "/home/a<b>&\"c'/logs");
  EXPECT_NE(crashed.find("crashed or was ended by the system"), std::string::npos) << crashed;
  // The crash wording must not mention memory, so the two reasons never share text.
  EXPECT_EQ(crashed.find("memory"), std::string::npos) << crashed;
  EXPECT_NE(crashed.find("<code>/home/a&lt;b&gt;&amp;&quot;c&#39;/logs</code>"), std::string::npos) << crashed;
  EXPECT_EQ(crashed.find("<b>"), std::string::npos) << crashed;
}

TEST(OpenableUrls, OnlyWebMailAndPhoneAddresses) {
  for (const char* url : {"http://a.example", "HTTPS://a.example/x?y", "mailto:a@b.example", "tel:+4912345"}) {
    EXPECT_TRUE(check_openable_url(url)) << url;
  }
  // A leading space, an empty string, a relative path and the app's own ostrel scheme are all
  // refused.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ostrel://app/", " https://a.example",
                          "data:text/html,x", "", "ftp://a.example", "/relative", "smb://host/share"}) {
    EXPECT_FALSE(check_openable_url(url)) << url;
  }
}

TEST(KeyValueStore, KeepsValuesInTheDataFolderAndSavesAtOnce) {
  db::testing::TempDir dir;
  {
    KvStore kv(dir.path());
    ASSERT_TRUE(kv.load("settings.json"));
    // A missing key reads as a JSON null, not as an error.
    EXPECT_EQ(*kv.get("settings.json", "missing"), nullptr);
    ASSERT_TRUE(kv.set("settings.json", "apiBaseUrl", "http://127.0.0.1:1/v1"));
    ASSERT_TRUE(kv.set("settings.json", "headless", false));
    ASSERT_TRUE(kv.set("settings.json", "gone", 1));
    ASSERT_TRUE(kv.remove("settings.json", "gone"));
  }
  // Read after the first store is gone, so only what was written to disk counts. Group and others
  // get no access bits.
  const auto perms = fs::status(dir.path() / "settings.json").permissions();
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  KvStore again(dir.path());
  EXPECT_EQ(*again.get("settings.json", "headless"), false);
  // The removed key "gone" is not listed, so remove also saved at once.
  EXPECT_EQ(*again.keys("settings.json"), (std::vector<std::string>{"apiBaseUrl", "headless"}));
  std::ifstream in(dir.path() / "settings.json");
  EXPECT_EQ(json::parse(in), json({{"apiBaseUrl", "http://127.0.0.1:1/v1"}, {"headless", false}}));
}

TEST(KeyValueStore, OnlyPlainFileNamesAndAnUnreadableFileStartsEmpty) {
  db::testing::TempDir dir;
  // The data folder does not exist yet, so the load failures below come from the name check alone.
  KvStore kv(dir.path() / "data");
  // Only .json names: the store's own files beside them (the database and its journals) are
  // never reachable.
  for (const char* path : {"../x.json", "a/b.json", "/etc/passwd", "", ".hidden", "..", "x\\y", "ostrel.db",
                           "ostrel.db-wal", "ostrel.db-journal", "settings.json.tmp", "notes", ".json"}) {
    auto st = kv.load(path);
    ASSERT_FALSE(st) << path;
    EXPECT_EQ(st.error(), std::string("Store path must be a .json file name in the data folder: ") + path);
  }
  fs::create_directories(dir.path() / "data");
  // A set and save aimed at the database leave it as it was.
  std::ofstream(dir.path() / "data" / "ostrel.db") << "SQLite format 3";
  // Both fail on the name, and the file's bytes are checked afterwards to be unchanged.
  EXPECT_FALSE(kv.set("ostrel.db", "k", 1));
  EXPECT_FALSE(kv.save("ostrel.db"));
  std::ifstream db_file(dir.path() / "data" / "ostrel.db");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(db_file), {}), "SQLite format 3");
  std::ofstream(dir.path() / "data" / "broken.json") << "{not json";
  // A file that does not parse reads as a store with no keys instead of failing.
  EXPECT_EQ(*kv.keys("broken.json"), std::vector<std::string>{});
}

// A link planted at a store's file, or at the name its writer used to stage it under, is never
// written through: the file becomes a regular file with the new values, and nothing is left
// beside it.
TEST(KeyValueStore, LinksAtTheFileOrItsOldStagingNameAreNeverWrittenThrough) {
  struct Case {
    const char* what;
    std::string planted;  // appended to the store's name
    bool dangling;
  };
  // The dangling case points at a file that does not exist, checking that writing never creates
  // it.
  const std::vector<Case> cases = {
      {"a link at the staging name", ".tmp", false},
      {"a dangling link at the staging name", ".tmp", true},
      {"a link at the name", "", false},
  };
  // Fresh folders for every pair of name and case, so one case's link never reaches the next.
  for (const char* store : {"settings.json", "recent.json"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(store) + ": " + c.what);
      db::testing::TempDir dir;
      db::testing::TempDir elsewhere;
      const fs::path victim = elsewhere.path() / "victim";
      if (!c.dangling) std::ofstream(victim) << "precious";
      fs::create_directories(dir.path() / "data");
      const fs::path link = dir.path() / "data" / (store + c.planted);
      fs::create_symlink(victim, link);

      KvStore kv(dir.path() / "data");
      // The set must still succeed with the link in place.
      ASSERT_TRUE(kv.set(store, "theme", "dark"));
      if (c.dangling) {
        EXPECT_FALSE(fs::exists(victim)) << "nothing is made where the link points";
      } else {
        std::ifstream in(victim);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
      }
      const fs::path file = dir.path() / "data" / store;
      EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::regular);
      // Exactly owner read and write, not merely no group or others bits.
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
      std::ifstream in(file);
      EXPECT_EQ(json::parse(in), json({{"theme", "dark"}}));
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(dir.path() / "data")) names.insert(e.path().filename().string());
      // For the link at the name itself, link's filename equals store, so the set holds one name:
      // the regular file has replaced the link. For the staging cases the link stays beside the
      // store.
      std::set<std::string> expected{store, link.filename().string()};
      EXPECT_EQ(names, expected);
    }
  }
}

TEST(EmbeddedFrontEnd, ServesFilesRoutesAndMissingFilesWithThePolicy) {
  const auto assets = frontend_assets();
  // Returns the first header named exactly Content-Security-Policy, or "" if there is none, so a
  // missing header fails the compare with index.
  const auto csp = [](const platform::SchemeResponse& r) {
    for (const auto& [k, v] : r.headers) {
      if (k == "Content-Security-Policy") return v;
    }
    return std::string();
  };
  const auto index = serve_frontend(assets, "/index.html");
  ASSERT_EQ(index.status, 200);
  EXPECT_EQ(index.mime, "text/html");
  EXPECT_NE(index.body.find("<div id=\"root\">"), std::string::npos);
  EXPECT_EQ(csp(index),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: data: "
            "blob:; connect-src 'self' https: http://localhost:* http://127.0.0.1:* ipc: http://ipc.localhost");
  // Paths like routes, the empty path too, get index.html's body and policy, so the page's own
  // router handles them.
  for (const char* route : {"/", "", "/settings", "/listings/12", "/insights/compare"}) {
    const auto r = serve_frontend(assets, route);
    EXPECT_EQ(r.status, 200) << route;
    EXPECT_EQ(r.body, index.body) << route;
    EXPECT_EQ(csp(r), csp(index)) << route;
  }
  // "/assets/x" has no extension yet gets 404 while "/listings/12" gets the index, so the
  // extension alone does not decide which one is served.
  for (const char* missing : {"/assets/none.js", "/favicon.ico", "/assets/x"}) {
    const auto r = serve_frontend(assets, missing);
    EXPECT_EQ(r.status, 404) << missing;
    EXPECT_EQ(csp(r), csp(index)) << missing;
  }
  // Every embedded file comes back whole, with a type the window can use.
  std::set<std::string> types;
  for (const EmbeddedAsset& a : assets) {
    const auto r = serve_frontend(assets, a.path);
    EXPECT_EQ(r.status, 200) << a.path;
    EXPECT_EQ(r.body.size(), a.size) << a.path;
    // The stored brotli form is never more than 16 bytes over the raw size.
    EXPECT_LT(a.brotli.size(), a.size + 16) << a.path;
    EXPECT_NE(r.mime, "application/octet-stream") << a.path;
    types.insert(r.mime);
  }
  EXPECT_TRUE(types.count("text/javascript"));
  EXPECT_TRUE(types.count("text/css"));
}

TEST(EmbeddedFrontEnd, MimeTypesByExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html"},   {"/a/b.js", "text/javascript"}, {"/x.css", "text/css"},
      {"/logo.svg", "image/svg+xml"}, {"/i.png", "image/png"},       {"/f.woff2", "font/woff2"},
      {"/f.woff", "font/woff"},       {"/d.json", "application/json"}, {"/noext", "application/octet-stream"}};
  // A path without an extension falls back to application/octet-stream.
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type(path), type) << path;
}

TEST(TrayIcon, WhiteImageWithTheShapeInSoftAlpha) {
  const auto rgba = tray_icon_rgba();
  // 44 by 44 pixels at four bytes each: 44 × 44 × 4 = 7744, matching the tray's icon_size.
  ASSERT_EQ(rgba.size(), 7744u);
  std::set<int> alphas;
  // Steps one pixel at a time. Red, green and blue are always 255, so the shape lives only in the
  // alpha byte.
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    EXPECT_EQ(rgba[i], 255);
    EXPECT_EQ(rgba[i + 1], 255);
    EXPECT_EQ(rgba[i + 2], 255);
    alphas.insert(rgba[i + 3]);
  }
  EXPECT_TRUE(alphas.count(0));
  EXPECT_TRUE(alphas.count(255));
  EXPECT_GT(alphas.size(), 10u);  // edges between
  // The corner is outside the glass; the ring at the lens's left edge is inside.
  EXPECT_EQ(rgba[3], 0);
  // Pixel at row 18, column 5 in row-major order: (18 × 44 + 5) × 4 + 3 is its alpha byte. rgba[3]
  // above is the alpha of the top-left corner pixel.
  EXPECT_EQ(rgba[(18 * 44 + 5) * 4 + 3], 255);
}

}  // namespace
}  // namespace ostrel::lib
