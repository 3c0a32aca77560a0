#pragma once
// The browser side of a DevTools pipe, in-process: reads NUL-terminated JSON commands and answers
// them through a handler, so the client can be driven without Chrome.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "scraper/devtools.hpp"

namespace ostrel::scraper::testing {

class FakeDevToolsPeer {
 public:
  using json = nlohmann::json;
  // Called on the peer's thread for every command; it answers through reply()/event()/hang_up().
  using Handler = std::function<void(FakeDevToolsPeer&, const json&)>;

  explicit FakeDevToolsPeer(Handler handler) : handler_(std::move(handler)) {
    int commands[2];
    int replies[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commands);
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, replies);
    client_write_ = commands[0];
    peer_read_ = commands[1];
    peer_write_ = replies[0];
    client_read_ = replies[1];
    thread_ = std::thread([this] { run(); });
  }

  ~FakeDevToolsPeer() {
    hang_up();
    if (thread_.joinable()) thread_.join();
  }

  devtools::Browser connect(std::chrono::milliseconds timeout = devtools::kCommandTimeout) {
    return devtools::Browser::over_pipe(client_write_, client_read_, timeout);
  }

  void send_raw(std::string_view bytes) {
    std::lock_guard lock(write_mu_);
    if (peer_write_ >= 0) {
      [[maybe_unused]] auto n = ::send(peer_write_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
  }
  void send(const json& message) { send_raw(message.dump() + std::string(1, '\0')); }
  void reply(const json& command, json result) {
    send({{"id", command["id"]}, {"result", std::move(result)}});
  }
  void event(std::string method, std::string session = {}) {
    json e = {{"method", std::move(method)}, {"params", json::object()}};
    if (!session.empty()) e["sessionId"] = std::move(session);
    send(e);
  }
  // Closes both of the peer's ends, as a Chrome that dies does.
  void hang_up() {
    std::lock_guard lock(write_mu_);
    if (peer_write_ >= 0) ::close(peer_write_);
    peer_write_ = -1;
    if (peer_read_ >= 0) ::shutdown(peer_read_, SHUT_RDWR);
  }

  // Stops reading commands but keeps the reply end open: the client's next write fails while its
  // reader has not seen the connection end.
  void stop_reading() {
    std::lock_guard lock(write_mu_);
    if (peer_read_ >= 0) ::shutdown(peer_read_, SHUT_RD);
  }

  std::vector<json> received() const {
    std::lock_guard lock(mu_);
    return received_;
  }
  // Waits (briefly) until `n` commands have arrived.
  bool wait_received(std::size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return received_.size() >= n; });
  }

 private:
  void run() {
    std::string buffer;
    char chunk[4096];
    for (;;) {
      ssize_t got = ::read(peer_read_, chunk, sizeof chunk);
      if (got <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(got));
      std::size_t nul;
      while ((nul = buffer.find('\0')) != std::string::npos) {
        json msg = json::parse(buffer.substr(0, nul));
        buffer.erase(0, nul + 1);
        {
          std::lock_guard lock(mu_);
          received_.push_back(msg);
        }
        cv_.notify_all();
        handler_(*this, msg);
      }
    }
    std::lock_guard lock(write_mu_);
    ::close(peer_read_);
    peer_read_ = -1;
  }

  Handler handler_;
  int client_write_ = -1;
  int client_read_ = -1;
  int peer_read_ = -1;
  int peer_write_ = -1;
  std::mutex write_mu_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<json> received_;
  std::thread thread_;
};

}  // namespace ostrel::scraper::testing
