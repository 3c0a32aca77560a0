#pragma once
// A WebKitWebDriver of our own (started on a free loopback port) and the few WebDriver calls
// the window tests need. The driver starts the program itself, with automation allowed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ostrel::testing {

using nlohmann::json;

// A port the kernel has just handed out on 127.0.0.1; the driver binds it right after.
inline int free_loopback_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

// Calls `probe` until it gives true, for at most `bound`; the bound only turns a hang into a
// failure, it decides nothing.
template <class F>
bool eventually(F&& probe, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (true) {
    if (probe()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// True while the process runs; one that has ended but is not yet reaped counts as ended.
inline bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] != 'Z' && all[close + 2] != 'X';
}

// The processes `parent` has started and not yet lost.
inline std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child; in >> child;) out.push_back(child);
  }
  return out;
}

class WebDriver {
 public:
  // env: variables for the driver and so for the program it starts. `args`: more of the driver's
  // own, e.g. "--target=<ip:port>" to take a program already running instead of starting one.
  explicit WebDriver(const std::map<std::string, std::string>& env, const std::vector<std::string>& args = {}) {
    for (int attempt = 0; attempt < 3 && !ready_; ++attempt) {
      port_ = free_loopback_port();
      start(env, args);
      client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
      client_->set_read_timeout(60, 0);
      client_->set_connection_timeout(5, 0);
      ready_ = eventually([&] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          return true;  // exited: the port was taken meanwhile; try another
        }
        auto r = client_->Get("/status");
        return r && r->status == 200;
      }, std::chrono::seconds(20));
      if (pid_ < 0) ready_ = false;
    }
  }

  ~WebDriver() {
    end_session();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    // Ending the session does not always end the program, and the driver's end never does: a
    // program left running keeps its window, under the same title, into the next test.
    if (program_ > 0 && process_alive(program_)) {
      kill(program_, SIGTERM);
      if (!eventually([&] { return !process_alive(program_); }, std::chrono::seconds(30))) {
        kill(program_, SIGKILL);
        (void)eventually([&] { return !process_alive(program_); }, std::chrono::seconds(10));
      }
    }
  }

  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }
  // The program the session started, or -1.
  pid_t program() const { return program_; }
  // Ends the session: the driver closes the program.
  void end_session() {
    if (!session_.empty()) client_->Delete("/session/" + session_);
    session_.clear();
  }
  const std::string& last_error() const { return error_; }

  // Starts the program through the driver, with these arguments.
  bool new_session(const std::string& binary, const std::vector<std::string>& args) {
    json caps = {{"capabilities",
                  {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}}};
    auto r = call("POST", "/session", caps);
    if (!r || !r->contains("sessionId")) return false;
    session_ = (*r)["sessionId"].get<std::string>();
    // The driver starts one program per session, as its own child.
    const std::vector<pid_t> started = children_of(pid_);
    if (!started.empty()) program_ = started.back();
    return true;
  }

  // A session on the program the driver was given with "--target" (the driver starts none).
  bool attach() {
    auto r = call("POST", "/session", {{"capabilities", json::object()}});
    if (!r || !r->contains("sessionId")) return false;
    session_ = (*r)["sessionId"].get<std::string>();
    return true;
  }

  // The value of a WebDriver command of this session, or nullopt (see last_error()).
  std::optional<json> command(const std::string& method, const std::string& path, const json& body = json::object()) {
    auto r = call(method, "/session/" + session_ + path, body);
    if (!r || !r->contains("value")) return std::nullopt;
    return (*r)["value"];
  }

  // Waits until the app's start page has drawn into its root.
  bool start_page_drawn() {
    return eventually([&] {
      auto v = run(
          "return location.href === 'ostrel://app/' && document.readyState === 'complete' && "
          "!!document.querySelector('#root') && document.querySelector('#root').childElementCount > 0;");
      return v && v->is_boolean() && v->get<bool>();
    }, std::chrono::seconds(90));
  }

  // The first element that `css` selects, as a reference for element commands, or nullopt.
  std::optional<std::string> element(const std::string& css) {
    auto v = command("POST", "/element", {{"using", "css selector"}, {"value", css}});
    if (!v || !v->is_object() || !v->contains(kElementKey)) return std::nullopt;
    return (*v)[kElementKey].get<std::string>();
  }

  // A click of the driver's pointer on the element's centre.
  bool click(const std::string& element) {
    return command("POST", "/element/" + element + "/click").has_value();
  }

  // Presses and releases keys one after another, as the keyboard sends them, into whatever has
  // the focus; "\uE008" (Shift) and the other modifiers stay down until `keys` ends.
  bool press(const std::vector<std::string>& keys) {
    json actions = json::array();
    std::vector<std::string> held;
    for (const auto& k : keys) {
      const bool modifier = k == "\uE008" || k == "\uE009" || k == "\uE00A";
      actions.push_back({{"type", "keyDown"}, {"value", k}});
      if (modifier) held.push_back(k);
      else actions.push_back({{"type", "keyUp"}, {"value", k}});
    }
    for (auto it = held.rbegin(); it != held.rend(); ++it) actions.push_back({{"type", "keyUp"}, {"value", *it}});
    json body = {{"actions", json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", actions}}})}};
    return command("POST", "/actions", body).has_value();
  }

  // Runs an async script: its body ends by calling done(value).
  std::optional<json> run_async(const std::string& body) {
    const std::string script = "const done = arguments[arguments.length - 1];\n" + body;
    return command("POST", "/execute/async", {{"script", script}, {"args", json::array()}});
  }
  std::optional<json> run(const std::string& body) {
    return command("POST", "/execute/sync", {{"script", body}, {"args", json::array()}});
  }

 private:
  void start(const std::map<std::string, std::string>& env, const std::vector<std::string>& args) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
      std::string kv(*e);
      auto eq = kv.find('=');
      if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) all[k] = v;
    std::vector<std::string> texts;
    for (const auto& [k, v] : all) texts.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& t : texts) envp.push_back(t.data());
    envp.push_back(nullptr);
    std::string port_arg = "--port=" + std::to_string(port_);
    std::string host_arg = "--host=127.0.0.1";
    std::string exe = "/usr/bin/WebKitWebDriver";
    std::vector<std::string> words{exe, port_arg, host_arg};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      execve(exe.c_str(), argv.data(), envp.data());
      _exit(127);
    }
  }

  std::optional<json> call(const std::string& method, const std::string& path, const json& body) {
    httplib::Result r = method == "GET"      ? client_->Get(path)
                        : method == "DELETE" ? client_->Delete(path)
                                             : client_->Post(path, body.dump(), "application/json");
    if (!r) {
      error_ = "no answer from the driver: " + httplib::to_string(r.error());
      return std::nullopt;
    }
    auto parsed = json::parse(r->body, nullptr, false);
    if (parsed.is_discarded()) {
      error_ = "driver answered " + std::to_string(r->status) + ": " + r->body;
      return std::nullopt;
    }
    if (r->status != 200) {
      error_ = "driver answered " + std::to_string(r->status) + ": " + r->body;
      return std::nullopt;
    }
    if (parsed.contains("value") && parsed["value"].is_object() && parsed["value"].contains("sessionId") &&
        !parsed.contains("sessionId")) {
      return parsed["value"];
    }
    return parsed;
  }

  static constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

  int port_ = -1;
  pid_t pid_ = -1;
  pid_t program_ = -1;
  bool ready_ = false;
  std::string session_;
  std::string error_;
  std::unique_ptr<httplib::Client> client_;
};

}  // namespace ostrel::testing
