// The real program's window under a virtual display, driven through WebKitWebDriver: the front
// end shows, the bridge answers commands and carries events, the page's security policy holds,
// and the URL opener refuses what it must.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "cli/run_ostrel.hpp"
#include "desktop/webdriver.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// Reads the command's standard output in 512-byte pieces until it ends. The exit status is not
// looked at, and the result is empty when popen fails.
std::string shell_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// All tests in the suite share one driver, one session and one program window, built once in
// SetUpTestSuite. They run in order on that window, so a test that moves the page affects the ones
// after it.
class Window : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp rewrites the XXXXXX in tmpl's own buffer. A failed ASSERT here returns from
    // SetUpTestSuite, leaving driver_ null, and SetUp then skips every test.
    std::string tmpl = (fs::temp_directory_path() / "ostrel-window-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = new fs::path(tmpl);
    // Each of HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR points inside this temporary root, so the
    // program touches no real user directories.
    fs::create_directories(*root_ / "home");
    fs::create_directories(*root_ / "runtime");
    fs::create_directories(*root_ / "home" / "cache");
    // The runtime directory is made owner-only, as the XDG base directory rules require of
    // XDG_RUNTIME_DIR.
    fs::permissions(*root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // A script on another origin that the page must never load.
    outside_ = new httplib::Server();
    // The counters are atomic because the server thread increments them while the test thread
    // reads them.
    hits_ = new std::atomic<int>(0);
    outside_->Get("/outside.js", [](const httplib::Request&, httplib::Response& res) {
      ++*hits_;
      res.set_content("window.__outside = 1;", "text/javascript");
    });
    page_hits_ = new std::atomic<int>(0);
    outside_->Get("/page", [](const httplib::Request&, httplib::Response& res) {
      ++*page_hits_;
      res.set_content("<p>elsewhere</p>", "text/html");
    });
    // A free loopback port is picked before listening starts. Listening runs on its own thread so
    // this thread can go on driving the window.
    outside_port_ = outside_->bind_to_any_port("127.0.0.1");
    server_thread_ = new std::thread([] { outside_->listen_after_bind(); });

    // The environment is handed to the driver, which passes it on to the program it starts. The
    // bridge test later reads the settings file the program writes under APPDATA.
    driver_ = new WebDriver({{"APPDATA", (*root_ / "appdata").string()},
                             {"HOME", (*root_ / "home").string()},
                             {"XDG_RUNTIME_DIR", (*root_ / "runtime").string()},
                             {"XDG_CACHE_HOME", (*root_ / "home" / "cache").string()}});
    // ready() is false once all three start attempts failed, each on a fresh port.
    ASSERT_TRUE(driver_->ready()) << "WebKitWebDriver did not start";
    // The program is started by the driver, as a child of the driver's process, with --automation
    // on its command line.
    ASSERT_TRUE(driver_->new_session(OSTREL_BINARY, {"--automation"})) << driver_->last_error();
    // The window has its page once the front end has drawn into its root.
    ASSERT_TRUE(driver_->start_page_drawn()) << driver_->last_error();
  }

  // The driver is deleted first: its destructor ends the session and stops both the driver and the
  // program. The server is stopped and its thread joined before the server object is freed.
  static void TearDownTestSuite() {
    delete driver_;
    driver_ = nullptr;
    if (outside_) outside_->stop();
    if (server_thread_) server_thread_->join();
    delete server_thread_;
    delete outside_;
    delete hits_;
    delete page_hits_;
    std::error_code ec;
    // With the error_code overload, a failure to remove the temporary tree does not throw during
    // teardown.
    if (root_) fs::remove_all(*root_, ec);
    delete root_;
  }

  // Each test is skipped rather than failed when the suite's setup left no usable session.
  void SetUp() override {
    if (driver_ == nullptr || !driver_->ready()) GTEST_SKIP() << "no window session";
  }

  // Runs the body as an async script in the page. On failure it records a non-fatal failure with
  // the driver's error and returns null json.
  static json script(const std::string& body) {
    auto v = driver_->run_async(body);
    EXPECT_TRUE(v.has_value()) << driver_->last_error();
    return v.value_or(json());
  }

  // These are raw pointers created in SetUpTestSuite and freed in TearDownTestSuite, so everything
  // lives exactly as long as the suite.
  static inline WebDriver* driver_ = nullptr;
  static inline fs::path* root_ = nullptr;
  static inline httplib::Server* outside_ = nullptr;
  static inline std::thread* server_thread_ = nullptr;
  static inline std::atomic<int>* hits_ = nullptr;
  static inline std::atomic<int>* page_hits_ = nullptr;
  static inline int outside_port_ = 0;
};

// The window is checked against the size and position it should open at, then against what
// actually reaches the screen.
TEST_F(Window, OpensAtItsSizeWithTheTitleAndDrawsThePage) {
  auto rect = driver_->command("GET", "/window/rect");
  ASSERT_TRUE(rect) << driver_->last_error();
  EXPECT_EQ((*rect)["width"], 1280);
  EXPECT_EQ((*rect)["height"], 800);
  // Centred on the 1280x1024 screen.
  EXPECT_EQ((*rect)["y"], (1024 - 800) / 2);

  // A blank screen has one or two colours; the drawn page has text in several shades. The window
  // may reach the screen a little after the page is ready.
  const fs::path shot = *root_ / "screen.png";
  std::string colours;
  const bool drawn = eventually([&] {
    // ImageMagick's import grabs the whole root window, so the count covers everything on the
    // virtual screen.
    if (std::system(("import -window root " + shot.string()).c_str()) != 0) return false;
    // With -format %k, convert prints the number of unique colours in the image. More than 8 is
    // taken as a drawn page.
    colours = shell_output("convert " + shot.string() + " -format %k info:");
    return !colours.empty() && std::stoi(colours) > 8;
  });
  EXPECT_TRUE(drawn) << "screenshot colours: " << colours;
}

// One async script issues all the invocations in order. settle turns each promise into {ok} or
// {err}, so a rejection is recorded without aborting the commands after it.
TEST_F(Window, BridgeAnswersCommandsFacilitiesAndErrors) {
  // The order in the script matters: kv_set runs before the kv_get and kv_keys calls that read
  // what it stored.
  const json r = script(R"js(
    const b = window.__OSTREL__;
    const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
    (async () => ({
      version: await settle(b.invoke('app_version')),
      cache: await settle(b.invoke('cmd_cache_size')),
      project: await settle(b.invoke('cmd_create_project', { name: 'Window', description: 'made by the test' })),
      missingArg: await settle(b.invoke('cmd_create_project', { name: 'x' })),
      unknown: await settle(b.invoke('cmd_no_such_command')),
      notFacility: await settle(b.invoke('kv_nonsense', { path: 'x.json' })),
      // Asynchronous: answered from a worker thread through the main loop.
      asyncRefused: await settle(b.invoke('cmd_fetch_url_text', { url: 'file:///etc/passwd' })),
      updater: await settle(b.invoke('updater_check')),
      kvSet: await settle(b.invoke('kv_set', { path: 'settings.json', key: 'cliAuthEnabled', value: false })),
      kvGet: await settle(b.invoke('kv_get', { path: 'settings.json', key: 'cliAuthEnabled' })),
      kvKeys: await settle(b.invoke('kv_keys', { path: 'settings.json' })),
      kvOutside: await settle(b.invoke('kv_load', { path: '../escape.json' })),
    }))().then(done, (e) => done({ thrown: String(e) }));
  )js");
  EXPECT_EQ(r["version"]["ok"], "0.1.0");
  EXPECT_EQ(r["cache"]["ok"], 0);
  EXPECT_TRUE(r["project"]["ok"].is_number_integer()) << r.dump();
  EXPECT_EQ(r["missingArg"]["err"],
            "invalid args `description` for command `cmd_create_project`: command cmd_create_project missing required "
            "key description");
  EXPECT_EQ(r["unknown"]["err"], "Command cmd_no_such_command not found");
  EXPECT_EQ(r["notFacility"]["err"], "Command kv_nonsense not found");
  EXPECT_EQ(r["asyncRefused"]["err"], "Only http and https addresses can be turned into text");
  EXPECT_EQ(r["updater"]["err"], "Updates are not available on this platform");
  // A successful kv_set resolves with null.
  EXPECT_EQ(r["kvSet"]["ok"], nullptr);
  EXPECT_EQ(r["kvGet"]["ok"], false);
  EXPECT_EQ(r["kvKeys"]["ok"], json::array({"cliAuthEnabled"}));
  // A path that climbs out of the store is rejected. Only the fact that the error is a string is
  // checked here; the check that no file appeared outside comes below.
  EXPECT_TRUE(r["kvOutside"]["err"].is_string());
  // The store's file is the settings file the back end reads.
  std::ifstream in(*root_ / "appdata" / "com.ostrel.app" / "settings.json");
  EXPECT_EQ(json::parse(in)["cliAuthEnabled"], false);
  EXPECT_FALSE(fs::exists(*root_ / "appdata" / "escape.json"));
}

// Only the first emit may reach a listener. The second comes after unlisten, and the other-event
// listener must never fire.
TEST_F(Window, EventsGoThroughTheShellToTheListeners) {
  const json r = script(R"js(
    const b = window.__OSTREL__;
    const seen = [];
    (async () => {
      const id = await b.listen('window-test', (p) => seen.push(p));
      await b.listen('other-event', (p) => seen.push({ wrong: p }));
      await b.emit('window-test', { n: 1, text: 'é "quoted" \u2028' });
      b.unlisten(id);
      await b.emit('window-test', { n: 2 });
      return seen;
    })().then(done, (e) => done({ thrown: String(e) }));
  )js");
  // The payload must survive unchanged, including the non-ASCII letter, the embedded quotes and
  // U+2028.
  EXPECT_EQ(r, json::array({{{"n", 1}, {"text", "é \"quoted\" \u2028"}}})) << r.dump();
}

// The outside address is spliced into the script's source. The outside script must fail to load,
// which resolves as 'refused', and the inline script must not run. Each fetched response must
// carry the same content security policy.
TEST_F(Window, PolicyRefusesOutsideAndInlineScriptsOnEveryResponse) {
  const std::string outside = "http://127.0.0.1:" + std::to_string(outside_port_) + "/outside.js";
  const json r = script(R"js(
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.blockedURI || e.violatedDirective));
    const outside = document.createElement('script');
    const loaded = new Promise((resolve) => { outside.onload = () => resolve('loaded'); outside.onerror = () => resolve('refused'); });
    outside.src = ')js" + outside + R"js(';
    document.head.appendChild(outside);
    const inline = document.createElement('script');
    inline.textContent = 'window.__inline = 1;';
    document.head.appendChild(inline);
    (async () => {
      const outcome = await loaded;
      const head = async (path) => {
        const res = await fetch(path);
        return { status: res.status, type: res.headers.get('content-type'), csp: res.headers.get('content-security-policy') };
      };
      const css = [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => new URL(l.href).pathname)[0];
      return {
        outcome, violations, outsideRan: window.__outside === 1, inlineRan: window.__inline === 1,
        index: await head('/'), route: await head('/settings'), missing: await head('/assets/missing.js'),
        css: css ? await head(css) : null,
      };
    })().then(done, (e) => done({ thrown: String(e) }));
  )js");
  // This is the exact header value expected on every response, compared as a whole string.
  const std::string csp =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: data: blob:; "
      "connect-src 'self' https: http://localhost:* http://127.0.0.1:* ipc: http://ipc.localhost";
  EXPECT_EQ(r["outcome"], "refused") << r.dump();
  EXPECT_FALSE(r["outsideRan"]);
  EXPECT_FALSE(r["inlineRan"]);
  // At least two violations are expected, one per refused script. More may be reported.
  EXPECT_GE(r["violations"].size(), 2u) << r.dump();
  // A count of zero shows the request for the outside script was never sent, not merely that its
  // script was blocked.
  EXPECT_EQ(hits_->load(), 0);
  EXPECT_EQ(r["index"], json({{"status", 200}, {"type", "text/html"}, {"csp", csp}}));
  // An app route such as /settings is served as HTML with status 200, just like the index.
  EXPECT_EQ(r["route"], json({{"status", 200}, {"type", "text/html"}, {"csp", csp}}));
  // A missing asset is a 404, yet it still carries the policy.
  EXPECT_EQ(r["missing"]["status"], 404);
  EXPECT_EQ(r["missing"]["csp"], csp);
  EXPECT_EQ(r["css"]["type"], "text/css") << r.dump();
}

// The opener must refuse file and javascript addresses, and a call without the url argument fails
// argument checking.
TEST_F(Window, OpenerRefusesAddressesThatAreNotWebMailOrPhone) {
  const json r = script(R"js(
    const b = window.__OSTREL__;
    const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
    (async () => ({
      file: await settle(b.invoke('open_url', { url: 'file:///etc/passwd' })),
      script: await settle(b.invoke('open_url', { url: 'javascript:alert(1)' })),
      missing: await settle(b.invoke('open_url', {})),
    }))().then(done, (e) => done({ thrown: String(e) }));
  )js");
  EXPECT_EQ(r["file"]["err"],
            "Not allowed to open file:///etc/passwd: only http, https, mailto and tel addresses are opened");
  EXPECT_TRUE(r["script"]["err"].is_string());
  // This message has the same shape as the one for the missing description argument in the bridge
  // test.
  EXPECT_EQ(r["missing"]["err"], "invalid args `url` for command `open_url`: command open_url missing required key url");
}

// Last: it leaves the window on another route.
TEST_F(Window, ZRoutesOfTheFrontEndLoadAndOtherOriginsDoNot) {
  // This navigates inside the app's origin. The wait below requires the new route, a complete
  // load, the bridge object and a drawn root.
  ASSERT_TRUE(driver_->command("POST", "/url", {{"url", "ostrel://app/settings"}})) << driver_->last_error();
  const bool loaded = eventually([] {
    auto v = driver_->run(
        "return location.pathname === '/settings' && document.readyState === 'complete' && "
        "typeof window.__OSTREL__ === 'object' && document.querySelector('#root').childElementCount > 0;");
    return v && v->is_boolean() && v->get<bool>();
  });
  EXPECT_TRUE(loaded) << driver_->last_error();

  // The window never leaves the app's origin: a page elsewhere is not even asked for, and the
  // app's page keeps its bridge. The short load limit only ends the driver's wait for a load
  // that never starts.
  ASSERT_TRUE(driver_->command("POST", "/timeouts", {{"pageLoad", 3000}})) << driver_->last_error();
  // The results of these two navigations are ignored; what matters is where the window is
  // afterwards.
  driver_->command("POST", "/url", {{"url", "http://127.0.0.1:" + std::to_string(outside_port_) + "/page"}});
  driver_->command("POST", "/url", {{"url", "data:text/html,<p>elsewhere</p>"}});
  // A page elsewhere would end on a different href or without the bridge object.
  auto where = driver_->run("return [location.href, typeof window.__OSTREL__];");
  ASSERT_TRUE(where) << driver_->last_error();
  EXPECT_EQ(*where, json::array({"ostrel://app/settings", "object"}));
  // Zero hits mean the outside page was never requested at all.
  EXPECT_EQ(page_hits_->load(), 0);
}

// This is not a fixture test, so it runs even when the window suite is skipped. It needs no
// driver.
TEST(WindowWithoutDisplay, SaysSoAndExitsWithStatusOne) {
  std::string tmpl = (fs::temp_directory_path() / "ostrel-nodisplay-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  RunOptions options;
  // Both display variables are given no value, and APPDATA points at a fresh directory rather than
  // the suite's.
  options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"APPDATA", tmpl}};
  const RunResult r = run_program(OSTREL_BINARY, {}, options);
  // The program must end with status 1, write the display message to standard error and print
  // nothing on standard output.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("needs a graphical display"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
  std::error_code ec;
  fs::remove_all(tmpl, ec);
}

}  // namespace
}  // namespace ostrel::testing
