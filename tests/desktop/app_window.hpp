#pragma once
// The program's window in a private home of its own, for tests that drive one feature through
// it: started through WebKitWebDriver, with scripts run in the page and routes opened.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "desktop/webdriver.hpp"

namespace ostrel::testing {

class AppWindow {
 public:
  // Starts the window with HOME, the data folder and the runtime folder under a new private
  // root, plus `env`; ready() says whether its page came up. With `again`, the root of an earlier
  // window instead, as it was left (a second start on the same data); that root stays when this
  // window goes, for the window that made it to remove.
  explicit AppWindow(const std::string& prefix, std::map<std::string, std::string> env = {},
                     const std::filesystem::path& again = {}) {
    namespace fs = std::filesystem;
    if (again.empty()) {
      std::string tmpl = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
      if (mkdtemp(tmpl.data()) == nullptr) return;
      owned_ = true;
      root_ = tmpl;
    } else {
      root_ = again;
    }
    fs::create_directories(root_ / "home" / "cache");
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    env.emplace("APPDATA", (root_ / "appdata").string());
    env.emplace("HOME", (root_ / "home").string());
    env.emplace("XDG_RUNTIME_DIR", (root_ / "runtime").string());
    env.emplace("XDG_CACHE_HOME", (root_ / "home" / "cache").string());
    driver_ = std::make_unique<WebDriver>(env);
    if (!driver_->ready()) {
      error("WebKitWebDriver did not start");
      return;
    }
    if (!driver_->new_session(OSTREL_BINARY, {"--automation"})) {
      error(driver_->last_error());
      return;
    }
    // The program opens its start page itself: loading it again from here would unload the page
    // that the first scripts run in whenever that second load lands after the check.
    if (!shown("/")) return;
    ready_ = true;
  }

  ~AppWindow() {
    driver_.reset();
    std::error_code ec;
    if (owned_) std::filesystem::remove_all(root_, ec);
  }

  bool ready() const { return ready_; }
  const std::string& error() const { return error_; }
  const std::filesystem::path& root() const { return root_; }
  WebDriver& driver() { return *driver_; }

  // Opens a route of the front end and waits until it has drawn.
  bool open(const std::string& route) {
    // The page being left carries a mark; a page without it is the new one, even on the same route.
    (void)driver_->run("window.__leftByTest = true; return true;");
    if (!driver_->command("POST", "/url", {{"url", "ostrel://app" + route}})) {
      error(driver_->last_error());
      return false;
    }
    return shown(route);
  }

  // Runs an async script in the page (its body ends by calling done(value)).
  json script(const std::string& body) {
    auto v = driver_->run_async(body);
    EXPECT_TRUE(v.has_value()) << driver_->last_error();
    return v.value_or(json());
  }

 private:
  void error(std::string text) { error_ = std::move(text); }

  // Waits until the page of `route` has drawn, and is not one that open() has left.
  bool shown(const std::string& route) {
    const std::string check = "return !window.__leftByTest && location.pathname === " + json(route).dump() +
                              " && document.readyState === 'complete' && typeof window.__OSTREL__ === 'object' && "
                              "!!document.querySelector('#root') && document.querySelector('#root').childElementCount > 0;";
    const bool shown = eventually([&] {
      auto v = driver_->run(check);
      return v && v->is_boolean() && v->get<bool>();
    }, std::chrono::seconds(90));
    if (!shown) error("the page " + route + " did not load: " + driver_->last_error());
    return shown;
  }

  std::filesystem::path root_;
  bool owned_ = false;
  std::unique_ptr<WebDriver> driver_;
  bool ready_ = false;
  std::string error_;
};

}  // namespace ostrel::testing
