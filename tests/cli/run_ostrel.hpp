#pragma once
// Runs the built program as a user would: its own environment, standard output and standard error
// captured, and a time-out after which it is killed, so a hang fails the test instead of
// blocking it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace ostrel::testing {

struct RunResult {
  int status = -1;  // exit status; -1 when killed or not run
  bool timed_out = false;
  std::string out;
  std::string err;

  // The last non-empty line of standard error.
  std::string last_err_line() const {
    std::size_t end = err.size();
    while (end > 0 && err[end - 1] == '\n') --end;
    std::size_t start = err.rfind('\n', end == 0 ? 0 : end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    return err.substr(start, end - start);
  }
};

struct RunOptions {
  // Replaces or adds variables; nullopt removes one.
  std::map<std::string, std::optional<std::string>> env;
  // The program path as the program sees it (argv[0]); the binary's path when empty.
  std::string argv0;
  std::chrono::milliseconds timeout{10000};
  // Where standard output goes: the captured pipe, /dev/full, or nowhere (closed).
  enum class Stdout { Captured, Full, Closed } stdout_to = Stdout::Captured;
  // Standard error: the captured pipe or /dev/full.
  enum class Stderr { Captured, Full } stderr_to = Stderr::Captured;
};

inline RunResult run_program(const std::string& binary, const std::vector<std::string>& args,
                             const RunOptions& options = {}) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : options.env) {
    if (v) {
      env[k] = *v;
    } else {
      env.erase(k);
    }
  }
  std::vector<std::string> env_texts;
  for (const auto& [k, v] : env) env_texts.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_texts) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string argv0 = options.argv0.empty() ? binary : options.argv0;
  std::vector<std::string> argv_texts{argv0};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_texts) argv.push_back(s.data());
  argv.push_back(nullptr);

  RunResult result;
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    if (options.stdout_to == RunOptions::Stdout::Full) {
      int full = open("/dev/full", O_WRONLY);
      if (full >= 0) {
        dup2(full, STDOUT_FILENO);
        close(full);
      }
    } else if (options.stdout_to == RunOptions::Stdout::Closed) {
      close(STDOUT_FILENO);
    }
    if (options.stderr_to == RunOptions::Stderr::Full) {
      int full = open("/dev/full", O_WRONLY);
      if (full >= 0) {
        dup2(full, STDERR_FILENO);
        close(full);
      }
    }
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);

  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  while (open_fds > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[8192];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (!result.timed_out && WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  return result;
}

}  // namespace ostrel::testing
