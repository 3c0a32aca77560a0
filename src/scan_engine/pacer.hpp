#pragma once
// Every wait of the scan engine goes through here, so that a stop cuts them all short at one
// place.
#include <chrono>
#include <cstdint>
#include <stop_token>

namespace ostrel::support {
class Sleeper;
class Random;
}  // namespace ostrel::support

namespace ostrel::scan_engine {

class Pacer {
 public:
  Pacer(support::Sleeper& sleeper, support::Random& random) : sleeper_(sleeper), random_(random) {}
  void wait(std::chrono::milliseconds duration);
  // False when a stop on `stop` cut the wait short, or came before it (then no wait is begun).
  bool wait(std::chrono::milliseconds duration, std::stop_token stop);
  std::uint64_t draw();
  // For the store clients that take a sleeper of their own.
  support::Sleeper& sleeper() { return sleeper_; }
  support::Random& random() { return random_; }

 private:
  support::Sleeper& sleeper_;
  support::Random& random_;
};

}  // namespace ostrel::scan_engine
