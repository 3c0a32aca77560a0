/*
 * Starts child processes with posix_spawnp and owns the one for Chrome. SpawnSetup gathers the
 * file actions and attributes of one start: it resets the child's signal mask and dispositions and
 * points its standard streams at /dev/null. spawn_with_devtools_pipe gives Chrome two socket pairs
 * on its fd 3 and 4 in a process group of its own. It returns our ends with a ChromeProcess, whose
 * kill_and_reap kills that group and waits for it. run_captured runs a program to the end and
 * collects its standard output and exit status.
 */
#include "scraper/chrome_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

// The inherited environment is the base that `env` entries are merged into.
extern char** environ;

namespace ostrel::scraper {
namespace {

// Owns the spawn attributes and file actions of one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Signals blocked or ignored by this process (test runners, the desktop shell) must not
    // carry over into the child.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t all;
    sigfillset(&all);
    // Every signal goes back to its default action in the child; this takes effect only with
    // POSIX_SPAWN_SETSIGDEF, which spawn always adds.
    posix_spawnattr_setsigdefault(&attr, &all);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // stdin and stderr always go to /dev/null. stdout is left alone when kept, so the caller can put
  // a pipe on fd 1.
  void null_stdio(bool keep_stdout) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!keep_stdout) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }

  // 0 or the errno of the start.
  int spawn(const std::string& program, const std::vector<std::string>& args, short flags,
            pid_t* pid, const std::vector<std::string>& env = {}) {
    // The caller's flags are combined with the two signal flags on every start; without them the
    // mask and defaults set above are ignored.
    posix_spawnattr_setflags(&attr, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK |
                                                       POSIX_SPAWN_SETSIGDEF));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // Our entries come first, then each inherited entry whose "NAME=" no entry of ours shares.
    // Passing TMPDIR, for example, drops the inherited TMPDIR.
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& ours) {
        const auto eq = ours.find('=');
        // The comparison includes the '=', so "TMP=…" does not replace "TMPDIR=…".
        return entry.size() > eq && entry.substr(0, eq + 1) == std::string_view(ours).substr(0, eq + 1);
      });
      if (!replaced) envp.push_back(*e);
    }
    envp.push_back(nullptr);
    // A program name without a slash is looked up on PATH; the return value is the errno of the
    // failure, not -1.
    return posix_spawnp(pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  }
};

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

// A close-on-exec copy numbered 5 or higher, so that placing it on fd 3 or 4 in the child cannot
// overwrite the other end; the original is closed.
int move_above_four(int fd) {
  // A descriptor above 4 is already clear of fd 3 and 4 and keeps its close-on-exec from
  // SOCK_CLOEXEC.
  if (fd > 4) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 5);
  ::close(fd);
  return moved;
}

}  // namespace

ChromeProcess& ChromeProcess::operator=(ChromeProcess&& other) noexcept {
  if (this != &other) {
    kill_and_reap();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

// The negative pid reaches the whole process group, which Chrome leads from its start. waitpid is
// retried on EINTR, and pid_ becomes -1 so that a second call does nothing.
void ChromeProcess::kill_and_reap() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

Result<SpawnedChrome> spawn_with_devtools_pipe(const std::string& program,
                                               const std::vector<std::string>& args,
                                               const std::vector<std::string>& env) {
  int commands[2];  // [0] ours to write, [1] the child's fd 3
  int replies[2];   // [0] ours to read, [1] the child's fd 4
  // Both pairs are close-on-exec, so no child inherits our ends; dup2 onto fd 3 and 4 clears that
  // flag on the child's copies only.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commands) != 0)
    return fail(std::strerror(errno));
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, replies) != 0) {
    int err = errno;
    close_fd(commands[0]);
    close_fd(commands[1]);
    return fail(std::strerror(err));
  }
  int child_in = move_above_four(commands[1]);
  int child_out = move_above_four(replies[1]);
  auto close_all = [&] {
    close_fd(commands[0]);
    close_fd(replies[0]);
    close_fd(child_in);
    close_fd(child_out);
  };
  if (child_in < 0 || child_out < 0) {
    int err = errno;
    close_all();
    return fail(std::strerror(err));
  }

  SpawnSetup setup;
  setup.null_stdio(false);
  posix_spawn_file_actions_adddup2(&setup.actions, child_in, 3);
  posix_spawn_file_actions_adddup2(&setup.actions, child_out, 4);
  // Only fd 0–4 remain open in Chrome.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 5);
  // Group 0 makes the child the leader of a new group whose id is its pid, which is what
  // kill(-pid_) in kill_and_reap relies on.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  pid_t pid = -1;
  int err = setup.spawn(program, args, POSIX_SPAWN_SETPGROUP, &pid, env);
  // Our copies of the child's ends close whatever the outcome, so that Chrome's exit reaches
  // replies[0] as end of file.
  close_fd(child_in);
  close_fd(child_out);
  if (err != 0) {
    close_fd(commands[0]);
    close_fd(replies[0]);
    return fail(std::strerror(err));
  }
  SpawnedChrome out;
  out.process = ChromeProcess(pid);
  out.to_browser = commands[0];
  out.from_browser = replies[0];
  return out;
}

// Returns nullopt when the pipe or the start fails. Output is read until end of file, and
// exit_code is set only for a normal exit.
std::optional<ProgramOutput> run_captured(const std::string& program,
                                          const std::vector<std::string>& args) {
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return std::nullopt;
  SpawnSetup setup;
  setup.null_stdio(true);
  posix_spawn_file_actions_adddup2(&setup.actions, out_pipe[1], 1);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  pid_t pid = -1;
  int err = setup.spawn(program, args, 0, &pid);
  ::close(out_pipe[1]);
  if (err != 0) {
    ::close(out_pipe[0]);
    return std::nullopt;
  }
  ProgramOutput result;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
    if (n > 0) {
      result.out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(out_pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // When waitpid fails for a reason other than EINTR, the output gathered so far is returned
    // without an exit code.
    if (errno != EINTR) return result;
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace ostrel::scraper
