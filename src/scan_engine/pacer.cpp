/*
 * Forwards the scan engine's waits and random draws to the given sleeper and random source,
 * checking the stop token before a stoppable wait starts.
 */
#include "scan_engine/pacer.hpp"

#include "support/clock.hpp"

namespace ostrel::scan_engine {

void Pacer::wait(std::chrono::milliseconds duration) { sleeper_.sleep_for(duration); }

bool Pacer::wait(std::chrono::milliseconds duration, std::stop_token stop) {
  // A stopped scan begins no wait.
  if (stop.stop_requested()) return false;
  return sleeper_.sleep_for(duration, std::move(stop));
}

std::uint64_t Pacer::draw() { return random_.next_u64(); }

}  // namespace ostrel::scan_engine
