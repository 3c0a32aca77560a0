#pragma once
// A private Secret Service for tests: gnome-keyring (secrets component only) with an unlocked
// login keyring kept under a fresh temporary folder. It joins the session bus of the process
// (the test runs under dbus-run-session); without one, it starts a private bus first and points
// DBUS_SESSION_BUS_ADDRESS at it. Start it before the first credential-store call of the process:
// the bus connection is made once.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/result.hpp"

namespace ostrel::fakes {

// Standard output of a shell command (secret-tool stands in for "another tool" on the same
// service).
std::string shell(const std::string& cmd);

class SecretService {
 public:
  static Result<std::unique_ptr<SecretService>> start();
  ~SecretService();
  SecretService(const SecretService&) = delete;
  SecretService& operator=(const SecretService&) = delete;

  // HOME and XDG_DATA_HOME that the keyring daemon was given (fresh, empty folders); a child
  // process started with them sees no data of the real user.
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& data_home() const { return data_home_; }
  // Locks the login keyring, as a user would from a keyring manager; nothing can unlock it
  // again here (that needs a prompt).
  Status lock();
  // Stops the daemon's process so that calls get no answer (SIGSTOP), and lets it go on again.
  void freeze();
  void thaw();

 private:
  SecretService() = default;
  void stop();

  std::filesystem::path root_, home_, data_home_, runtime_;
  pid_t keyring_pid_ = -1;
  pid_t bus_pid_ = -1;
  bool own_bus_ = false;
};

// The one Secret Service of a test process: started on first use (before the process's first
// credential-store call) and shared by every test until the process ends. A service that does not
// start ends the process with the reason.
SecretService& process_secret_service();

}  // namespace ostrel::fakes
