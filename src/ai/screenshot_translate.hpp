#pragma once
// Translation of screenshot text elements into another language in one request, each
// translation tied to its element id. Blocks; run it on a worker.
#include <span>
#include <string_view>
#include <vector>

#include "ai/client.hpp"
#include "ai/slide_texts.hpp"
#include "ai/usage_target.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace ostrel::ai {

// The (id, text) pairs of the model's reply, in its order; ids are not matched to the input (see
// write_translated_texts). An empty input sends nothing. A reply that is not a JSON array fails
// with "Failed to parse translation JSON: …".
Result<std::vector<TextPair>> translate_screenshot_texts(std::span<const TextPair> texts,
                                                         std::string_view target_language,
                                                         const AIConfig& config,
                                                         UsageTarget usage = {},
                                                         const ClientOptions& options = {});

// Every element of the array that is an object with a string "id" and a string "text", in order;
// all others are skipped (duplicates stay).
std::vector<TextPair> collect_id_text_pairs(const support::json::Value& array);

}  // namespace ostrel::ai
