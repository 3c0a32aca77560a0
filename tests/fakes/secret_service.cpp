/*
 * Runs a private Secret Service for tests. start makes a temporary tree and brings up a session
 * dbus-daemon if the process has no bus address. It then starts gnome-keyring-daemon with HOME and
 * the XDG folders pointed into that tree, and waits until the daemon owns org.freedesktop.secrets
 * on the bus. Children are started with posix_spawn, with standard error (and standard output when
 * not piped) appended to daemon.log, whose tail goes into failure messages. lock, freeze and thaw
 * act on the running daemon. stop, also run by the destructor, ends the children, unsets the bus
 * address if it set one and removes the tree.
 */
#include "fakes/secret_service.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace ostrel::fakes {

// Runs the command through the shell and returns its whole standard output; the exit status is
// ignored, and an empty string is returned when popen fails.
std::string shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 512> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStartLimit = 10s;

struct Spawned {
  pid_t pid = -1;
  int stdin_fd = -1;   // write end, when asked for
  int stdout_fd = -1;  // read end, when asked for
};

// Copies this process's environment, drops each entry whose name is in `set`, then appends the new
// values, so {"DISPLAY", ""} leaves DISPLAY out altogether. Matching on "NAME=" keeps "HOMEDIR="
// from being taken for "HOME".
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [k, v] : set) {
      if (entry.starts_with(k + "=")) replaced = true;
    }
    if (!replaced) env.emplace_back(entry);
  }
  // An empty value removes the variable.
  for (const auto& [k, v] : set) {
    if (!v.empty()) env.push_back(k + "=" + v);
  }
  return env;
}

// posix_spawn keeps the multi-threaded test process safe (no code runs between fork and exec).
Result<Spawned> spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      bool pipe_stdin, bool pipe_stdout, const fs::path& log) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // O_CLOEXEC keeps the pipe ends out of this child and any other; the dup2 onto descriptor 0 or 1
  // gives the child a copy without that flag.
  if (pipe_stdin && pipe2(in, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  if (pipe_stdout && pipe2(out, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (pipe_stdin) {
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  if (pipe_stdout) {
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  // Standard error always goes to the log, opened for appending so several children share one
  // file.
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);

  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  Spawned s;
  // posix_spawnp searches PATH for argv[0].
  int rc = posix_spawnp(&s.pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent closes the child's ends at once, so reading stdout hits end of file when the child
  // exits, and the child sees end of input when the stdin write end is closed.
  if (pipe_stdin) close(in[0]);
  if (pipe_stdout) close(out[1]);
  if (rc != 0) {
    if (pipe_stdin) close(in[1]);
    if (pipe_stdout) close(out[0]);
    return fail("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  s.stdin_fd = pipe_stdin ? in[1] : -1;
  s.stdout_fd = pipe_stdout ? out[0] : -1;
  return s;
}

// Runs a short command to its end; its standard output, or nothing when it fails.
std::optional<std::string> run(const std::vector<std::string>& argv, const fs::path& log) {
  // The environment is read at call time, so after start sets DBUS_SESSION_BUS_ADDRESS the command
  // talks to the private bus.
  auto s = spawn(argv, environment_with({}), false, true, log);
  if (!s) return std::nullopt;
  std::string output;
  char buf[512];
  ssize_t n;
  while ((n = read(s->stdout_fd, buf, sizeof buf)) > 0) output.append(buf, static_cast<std::size_t>(n));
  close(s->stdout_fd);
  int status = 0;
  waitpid(s->pid, &status, 0);
  // The output of a command that was killed by a signal or exited non-zero is discarded.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

bool secrets_name_owned(const fs::path& log) {
  auto out = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                  "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                  "string:org.freedesktop.secrets"},
                 log);
  // dbus-send prints the reply's boolean as text.
  return out && out->find("boolean true") != std::string::npos;
}

bool exited(pid_t pid) {
  int status = 0;
  // WNOHANG makes this a non-blocking check that also reaps the child if it has ended.
  return waitpid(pid, &status, WNOHANG) == pid;
}

void terminate(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Allows up to 3 s in 5 ms steps for SIGTERM to work, then sends SIGKILL and waits, so the child
  // is reaped either way.
  for (auto waited = 0ms; waited < 3s; waited += 5ms) {
    if (exited(pid)) return;
    std::this_thread::sleep_for(5ms);
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

std::string tail_of(const fs::path& log) {
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  // Keeps only the last 2000 characters so failure messages stay short.
  return s.size() > 2000 ? s.substr(s.size() - 2000) : s;
}

}  // namespace

Result<std::unique_ptr<SecretService>> SecretService::start() {
  // Every early return below destroys svc, whose destructor runs stop, ending whatever was started
  // and removing the tree.
  std::unique_ptr<SecretService> svc(new SecretService());
  std::string tmpl = (fs::temp_directory_path() / "ostrel-secrets-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates the folder.
  if (mkdtemp(tmpl.data()) == nullptr) return fail(std::string("mkdtemp: ") + std::strerror(errno));
  svc->root_ = tmpl;
  svc->home_ = svc->root_ / "home";
  svc->data_home_ = svc->root_ / "data";
  svc->runtime_ = svc->root_ / "runtime";
  for (const auto& d : {svc->home_, svc->data_home_, svc->runtime_}) {
    std::error_code ec;
    fs::create_directories(d, ec);
    // Errors are ignored; the folders are made owner-only, as the XDG base directory rules require
    // of XDG_RUNTIME_DIR.
    fs::permissions(d, fs::perms::owner_all, ec);
  }
  const fs::path log = svc->root_ / "daemon.log";

  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0') {
    auto s = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                   environment_with({}), false, true, log);
    if (!s) return fail(s.error());
    svc->bus_pid_ = s->pid;
    svc->own_bus_ = true;
    std::string address;
    char c;
    while (read(s->stdout_fd, &c, 1) == 1 && c != '\n') address.push_back(c);
    close(s->stdout_fd);
    if (address.empty()) return fail("dbus-daemon gave no address: " + tail_of(log));
    // Set in this process so the dbus-send helpers, the keyring daemon and the code under test all
    // use the new bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }

  // A daemon of an earlier fixture may still be leaving the bus.
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (secrets_name_owned(log)) {
    if (std::chrono::steady_clock::now() > deadline)
      return fail("another Secret Service already runs on this session bus");
    std::this_thread::sleep_for(5ms);
  }

  // Every file the keyring daemon writes lands in the temporary tree, and DISPLAY is removed.
  auto env = environment_with({{"HOME", svc->home_.string()},
                               {"XDG_DATA_HOME", svc->data_home_.string()},
                               {"XDG_RUNTIME_DIR", svc->runtime_.string()},
                               {"XDG_CONFIG_HOME", (svc->home_ / ".config").string()},
                               {"DISPLAY", ""}});
  auto daemon = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                      env, true, false, log);
  if (!daemon) return fail(daemon.error());
  svc->keyring_pid_ = daemon->pid;
  // The login keyring's password, read until end of input.
  const std::string_view password = "ostrel-test";
  // The write's result is not checked; a daemon that does not get the password shows up in the
  // wait below.
  [[maybe_unused]] auto written = write(daemon->stdin_fd, password.data(), password.size());
  close(daemon->stdin_fd);

  deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (!secrets_name_owned(log)) {
    if (exited(svc->keyring_pid_)) {
      // The child was already reaped by exited, so its pid is cleared to keep stop from signalling
      // it.
      svc->keyring_pid_ = -1;
      return fail("gnome-keyring-daemon ended early: " + tail_of(log));
    }
    if (std::chrono::steady_clock::now() > deadline)
      return fail("gnome-keyring-daemon did not come up: " + tail_of(log));
    std::this_thread::sleep_for(5ms);
  }
  return svc;
}

Status SecretService::lock() {
  auto out = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                  "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                  "array:objpath:/org/freedesktop/secrets/collection/login"},
                 root_ / "daemon.log");
  // Success only means dbus-send exited with status 0; the reply's content is not inspected.
  if (!out) return fail("locking the login keyring failed: " + tail_of(root_ / "daemon.log"));
  return {};
}

void SecretService::freeze() {
  // SIGSTOP keeps the daemon from answering any bus call until thaw, while it still owns its bus
  // name.
  if (keyring_pid_ > 0) kill(keyring_pid_, SIGSTOP);
}

void SecretService::thaw() {
  if (keyring_pid_ > 0) kill(keyring_pid_, SIGCONT);
}

void SecretService::stop() {
  thaw();  // a stopped process would not act on SIGTERM
  terminate(keyring_pid_);
  // The pids are reset to -1 so a second stop, such as the destructor's, skips them.
  keyring_pid_ = -1;
  if (own_bus_) {
    terminate(bus_pid_);
    bus_pid_ = -1;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    own_bus_ = false;
  }
  if (!root_.empty()) {
    std::error_code ec;
    // Errors from the removal are ignored.
    fs::remove_all(root_, ec);
  }
}

SecretService::~SecretService() { stop(); }

SecretService& process_secret_service() {
  // A function-local static, initialized once on first use even with concurrent callers; a failure
  // aborts the test binary with the reason on stderr, and the service lives until the process
  // exits.
  static std::unique_ptr<SecretService> service = [] {
    auto started = SecretService::start();
    if (!started) {
      std::fprintf(stderr, "Secret Service did not start: %s\n", started.error().c_str());
      std::abort();
    }
    return std::move(*started);
  }();
  return *service;
}

}  // namespace ostrel::fakes
