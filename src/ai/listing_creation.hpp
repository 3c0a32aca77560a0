#pragma once
// Listing creation with AI: the model writes a complete store listing for one store and language
// from the app idea, the app's page text and a research project's keywords; a chosen screenshot
// set is adapted to it (headlines rewritten, texts translated for languages other than "en"); the
// result is stored as the first listing of a new listing group. Calls block; run them on a worker.
#include <cstdint>
#include <string>
#include <string_view>

#include "ai/client.hpp"
#include "records/store_listing.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace ostrel::db {
class Database;
}

namespace ostrel::ai {

struct CreateListingRequest {
  std::string store;  // "app_store" or "google_play"
  std::string app_url;
  std::string app_name;  // brand name; may be empty
  std::string app_idea;  // may be empty
  std::string language;
  std::uint64_t project_id = 0;             // research project for keywords; 0 = none
  std::uint64_t screenshot_project_id = 0;  // screenshot set to adapt; 0 = none

  bool operator==(const CreateListingRequest&) const = default;

  // An object with snake_case keys: store, app_url, language, project_id and
  // screenshot_project_id required; app_name and app_idea default to empty; other keys skipped.
  // The error names the field ("missing field `language`").
  static Result<CreateListingRequest> from_json(const support::json::Value& v);
};

// Writes the listing with generate_full_listing, adapts the screenshot set and stores the listing
// through `database`, which also receives every request's usage. Returns the stored listing (new
// id, its own listing group, the table's time stamps). Errors of the keyword read, the listing
// generation and the insert are passed on unchanged; a screenshot set that cannot be read, a
// failed headline rewrite or translation leave the slides as they were.
Result<StoreListing> create_listing_with_ai(const CreateListingRequest& request,
                                            std::string_view app_info, const AIConfig& config,
                                            const db::Database& database,
                                            const ClientOptions& options = {});

}  // namespace ostrel::ai
