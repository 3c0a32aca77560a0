#pragma once
// Child processes of the Chrome services: the browser itself, started in its own process group
// with the DevTools pipe on fds 3 and 4, and short helper programs whose output is read.
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace ostrel::scraper {

// A child that leads its own process group. Dropping it (or kill_and_reap) sends SIGKILL to the
// whole group, so Chrome's helper processes go too, and reaps the child.
class ChromeProcess {
 public:
  ChromeProcess() = default;
  explicit ChromeProcess(int pid) : pid_(pid) {}
  ChromeProcess(ChromeProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  ChromeProcess& operator=(ChromeProcess&& other) noexcept;
  ChromeProcess(const ChromeProcess&) = delete;
  ChromeProcess& operator=(const ChromeProcess&) = delete;
  ~ChromeProcess() { kill_and_reap(); }

  // -1 once reaped.
  int pid() const { return pid_; }
  // Never fails: a child that has exited already is only reaped.
  void kill_and_reap();

 private:
  int pid_ = -1;
};

struct SpawnedChrome {
  ChromeProcess process;
  int to_browser = -1;    // ours to write; the child reads it as fd 3
  int from_browser = -1;  // ours to read; the child writes it as fd 4
};

// Starts `program` (looked up in PATH when it has no slash) with the arguments, the environment
// and working folder of this process, standard input, output and error on /dev/null and one socket
// pair each on fds 3 and 4 (a write to a browser that has died fails instead of raising SIGPIPE).
// Each "NAME=value" of `env` replaces or adds that variable. The error is the operating system's
// message.
Result<SpawnedChrome> spawn_with_devtools_pipe(const std::string& program,
                                               const std::vector<std::string>& args,
                                               const std::vector<std::string>& env = {});

struct ProgramOutput {
  int exit_code = -1;  // -1 when the program did not exit normally
  std::string out;     // standard output, raw bytes
};

// Runs the program with empty input and waits for it; its standard error is discarded. Nothing
// when it cannot be started.
std::optional<ProgramOutput> run_captured(const std::string& program,
                                          const std::vector<std::string>& args);

}  // namespace ostrel::scraper
