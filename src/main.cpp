// Program entry: the command-line tool or the desktop application, chosen from the arguments
// alone before anything is set up.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"
#include "cli/grammar.hpp"
#include "lib/desktop.hpp"
#include "support/text.hpp"
#include "logging.hpp"
#include "settings.hpp"
#include "support/http.hpp"

namespace {

// A standard descriptor the caller closed is taken by /dev/null opened for reading only: the next
// file opened (a log or the store) cannot land on it and receive the JSON, and writes to it still
// fail.
void hold_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int held = open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

int run_command_line(int argc, char** argv) {
  // Help and usage errors end the process inside the parser, before any folder or file exists.
  const ostrel::cli::Cli cli = ostrel::cli::parse_or_exit(argc, argv);
  // Before the log writer and any worker thread start; only for the commands that send requests.
  // The others run on this thread alone and write their log lines themselves.
  const bool sends = ostrel::cli::sends_requests(cli.command);
  if (sends) ostrel::support::http::global_init();

  auto dir = ostrel::settings::app_data_dir();
  if (!dir) {
    const std::string shown = ostrel::support::text::escape_controls(dir.error());
    std::fprintf(stderr, "Error: initializing rolling file appender failed: %s\n", shown.c_str());
    return 1;
  }
  auto guard = ostrel::logging::init_logging(
      *dir, sends ? ostrel::logging::FileWrites::OnWriterThread : ostrel::logging::FileWrites::OnCallingThread);
  if (!guard) {
    const std::string shown = ostrel::support::text::escape_controls(guard.error());
    std::fprintf(stderr, "Error: failed to set up logging: %s\n", shown.c_str());
    return 1;
  }

  // The handlers block; they run one at a time on this thread.
  auto outcome = ostrel::cli::run_cli(cli);
  if (!outcome) {
    std::fflush(stdout);
    // Errors often repeat outside text (names, paths, replies): escaped, as notices are.
    const std::string shown = ostrel::support::text::escape_controls(outcome.error());
    std::fprintf(stderr, "Error: %s\n", shown.c_str());
    return 1;
  }
  return 0;
}

// Ends a command-line run once its work is done and every log line and document is out. The
// destructors of statics and the exit handlers would only free memory the kernel takes back
// anyway, and on a short command they cost more than the command's own work. Sanitizer builds
// end normally, so that their leak check runs.
[[noreturn]] void end_command_line(int code) {
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  std::exit(code);
#else
  _exit(code);
#endif
}

// WebKitWebDriver may take the window only when a test asks for it, by flag or variable.
bool automation_requested(std::span<const std::string_view> args) {
  for (std::string_view a : args) {
    if (a == "--automation") return true;
  }
  const char* env = std::getenv("OSTREL_AUTOMATION");
  return env != nullptr && std::string_view(env) == "1";
}

}  // namespace

int main(int argc, char** argv) {
  hold_closed_standard_descriptors();
  std::vector<std::string_view> args(argv, argv + argc);
  if (ostrel::cli::wants_command_line(args)) end_command_line(run_command_line(argc, argv));
  return ostrel::lib::run(automation_requested(args));
}
