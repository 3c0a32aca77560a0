#pragma once
// A complete screenshot slide template from the user's description, designed by the AI model for
// the 1290 x 2796 canvas. One attempt, straight to the endpoint (not through chat_completion), so
// the reply is read whatever its status. Blocks; run it on a worker.
#include <chrono>
#include <string>
#include <string_view>

#include "ai/client.hpp"
#include "ai/usage_target.hpp"
#include "support/result.hpp"

namespace ostrel::ai {

inline constexpr std::chrono::milliseconds kTemplateTimeout{30000};

// The template as the model wrote it (code fences removed), once it reads as JSON; otherwise
// "AI returned invalid JSON: …", or the HTTP client's description of a transport failure or a
// body that is not JSON. A reply carrying "usage" leaves one usage row, even with zero counts.
Result<std::string> generate_screenshot_template(std::string_view prompt, const AIConfig& config,
                                                 UsageTarget usage = {},
                                                 std::chrono::milliseconds timeout = kTemplateTimeout);

}  // namespace ostrel::ai
