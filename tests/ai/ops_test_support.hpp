#pragma once
// Shared set-up of the AI operation tests: the fake endpoint, a recording sleeper (no real
// waits between attempts), a usage recorder and a log capture.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "ai/client.hpp"
#include "fakes/fake_ai.hpp"
#include "logging.hpp"
#include "support/clock.hpp"

namespace ostrel::ai::test {

class AiOpsTest : public ::testing::Test {
 protected:
  ClientOptions options() {
    ClientOptions o;
    o.sleeper = &sleeper;
    o.request_timeout = std::chrono::milliseconds(2000);
    return o;
  }
  AIConfig config() const { return ai.config(); }
  std::string system_prompt() const { return ai.last_call().system_prompt(); }
  std::string user_prompt() const { return ai.last_call().user_prompt(); }
  bool logged(logging::Level level, std::string_view message) const {
    return capture.contains(level, message);
  }
  // A reply the endpoint refuses at once (no retry).
  void fail_requests() { ai.reply_status(400, "bad model"); }
  static constexpr std::string_view kRefused = "AI API returned 400 Bad Request: bad model";

  fakes::FakeAi ai;
  support::RecordingSleeper sleeper;
  fakes::RecordingUsage usage;
  logging::Capture capture;
};

}  // namespace ostrel::ai::test
