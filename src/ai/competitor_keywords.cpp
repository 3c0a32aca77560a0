/*
 * Builds a system prompt and a user prompt holding at most the first 4000 bytes of the listing
 * text, and sends them at temperature 0.5 through the UsageTarget as the "competitor_extract"
 * operation. The reply has its code fences stripped and goes to the shared keyword reader along
 * with its two log messages. An empty keyword list, whether from an unreadable reply or an empty
 * array, becomes the error that quotes the raw reply.
 */
#include "ai/competitor_keywords.hpp"

#include <fmt/format.h>

#include "ai/op_common.hpp"
#include "ai/reply_repair.hpp"
#include "logging.hpp"
#include "support/text.hpp"

namespace ostrel::ai {

using detail::kTarget;

namespace {

constexpr std::size_t kListingBytes = 4000;

constexpr std::string_view kSystemPrompt =
    "You are an ASO (App Store Optimization) expert. Given the text from a competitor's app "
    "listing (title, description, metadata), extract the most likely ASO keywords they are "
    "targeting. Focus on keywords that real users would search for. Return ONLY a JSON array of "
    "10-15 keyword strings, no markdown, no explanation. Example: [\"fitness tracker\", "
    "\"workout planner\", \"gym log\"]";

}  // namespace

Result<std::vector<std::string>> extract_keywords_from_competitor_text(
    std::string_view listing_text, const AIConfig& config, UsageTarget usage,
    const ClientOptions& options) {
  logging::info(kTarget, "Extracting competitor keywords via AI");

  auto request = detail::two_message_request(
      config, std::string(kSystemPrompt),
      fmt::format("Extract ASO keywords from this competitor app listing:\n\n{}",
                  support::text::cut_bytes(listing_text, kListingBytes)),
      0.5f);
  auto reply = usage.chat("competitor_extract", config, request, options);
  // A failed chat call passes its error text through unchanged, with no parsing attempted.
  if (!reply) return fail(reply.error());

  const std::string raw = strip_code_fences(*reply);
  std::vector<std::string> keywords = detail::read_keyword_reply(
      raw, "AI competitor keyword extraction JSON parse failed, trying fallbacks",
      "All competitor keyword parse fallbacks failed");

  // The raw text in this error is the fence-stripped reply, not the reply exactly as the model
  // sent it.
  if (keywords.empty()) return fail(fmt::format("Failed to parse competitor keywords.\nRaw: {}", raw));
  logging::info(kTarget, "Extracted competitor keywords",
                {logging::num("count", std::uint64_t{keywords.size()})});
  return keywords;
}

}  // namespace ostrel::ai
