#pragma once
// Localises one text field of a store listing into another language, with a prompt made for the
// field (short catchy copy, or long text) and the field's store limit. One request per field;
// a failure never stops the other fields. Calls block; run them on a worker thread.
#include <string>
#include <string_view>
#include <utility>

#include "ai/client.hpp"
#include "ai/usage_target.hpp"

namespace ostrel::ai {

// `field_key`: a listing field name ("app_name", "subtitle", "short_description", "keywords",
// "promotional_text", "description", "whats_new"; any other key is plain text without a limit).
// `context_text` (the source listing's description) is shown to the model for short fields.
// Returns (field_key, text): the localised text cut to the field's limit; the source text when
// the request fails or the model gives back nothing; an empty text, without a request, for a
// blank source.
std::pair<std::string, std::string> translate_listing_field(
    std::string_view field_key, std::string_view source_text, std::string_view target_language,
    std::string_view target_store, std::string_view context_text, const AIConfig& config,
    UsageTarget usage = {}, const ClientOptions& options = {});

}  // namespace ostrel::ai
