#pragma once
// A window shell for bridge tests whose answers come from the worker pool: the scripts it is given
// are kept under a lock, and a test waits for the answer or events it expects.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/webview_shell.hpp"

namespace ostrel::lib::testing {

using nlohmann::json;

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

  // The answer to call `id`, {ok, value}, once it came (within `wait`); a null value when none did.
  json answer(std::uint64_t id, std::chrono::milliseconds wait = std::chrono::minutes(1)) {
    const std::string head = "window.__OSTREL__&&window.__OSTREL__.__reply(" + std::to_string(id) + ",";
    std::unique_lock lock(mu_);
    std::string found;
    cv_.wait_for(lock, wait, [&] {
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
  // The answer already given, without waiting.
  json answered(std::uint64_t id) { return answer(id, std::chrono::milliseconds(0)); }

  // The payloads of the events sent to the page, in order.
  std::vector<json> events() {
    const std::string head = "window.__OSTREL__&&window.__OSTREL__.__event(";
    std::lock_guard lock(mu_);
    std::vector<json> out;
    for (const auto& s : scripts_) {
      if (s.rfind(head, 0) != 0) continue;
      const json args = json::parse("[" + s.substr(head.size(), s.size() - head.size() - 1) + "]");
      out.push_back(json::parse(args[1].get<std::string>()));
    }
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> scripts_;
};

}  // namespace ostrel::lib::testing
