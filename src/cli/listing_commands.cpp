// Subcommands that create listings with the AI model.
#include <fmt/format.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ai/full_listing.hpp"
#include "cli/cli.hpp"
#include "cli/common.hpp"
#include "support/text.hpp"

namespace ostrel::cli {

using support::json::Value;

std::string_view store_label(std::string_view store) {
  return store == "google_play" ? "Google Play" : "App Store";
}

std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        support::text::trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return pieces;
}

namespace {

std::string member_text(const Value& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

Status run_create_listing(const CreateListing& args) {
  const ai::AIConfig config = load_ai_config();
  auto database = detail::open_database();
  if (!database) return fail(database.error());

  std::string context;
  if (!args.app_idea.empty()) {
    context = args.app_idea;
  } else if (!args.app_url.empty()) {
    context = args.app_url;  // the address itself, not its page
  } else if (args.project_id == 0) {
    return fail("Provide --app-idea or --app-url, or use --project-id to pull keywords from a research project.");
  }

  std::vector<std::string> keywords;
  if (args.keywords) {
    keywords = split_list(*args.keywords);
  } else if (args.project_id != 0) {
    // A negative id names no project: no keywords, as for an empty project.
    if (auto project = detail::row_id(args.project_id)) {
      auto found = database->get_project_keywords(*project, store_label(args.store), args.language, 20);
      if (!found) return fail(found.error());
      keywords = std::move(*found);
    }
  }

  detail::notice(fmt::format("Generating listing with AI ({} keywords)...", keywords.size()));
  auto generated =
      ai::generate_full_listing(context, args.brand_name, keywords, args.store, args.language, config, *database);
  if (!generated) return fail(generated.error());

  std::string slides = "[]";
  std::string assets = "{}";
  if (auto shot_id = detail::row_id(args.screenshot_project_id); shot_id && *shot_id != 0) {
    // A screenshot project that cannot be read leaves the listing without slides.
    if (auto project = database->get_screenshot_project(*shot_id)) {
      slides = project->slides_json;
      assets = project->image_assets;
    }
  }

  StoreListing listing;
  listing.project_id = detail::row_id(args.project_id).value_or(0);
  listing.store = args.store;
  listing.language = args.language;
  listing.brand_name = args.brand_name;
  listing.app_name = member_text(*generated, "app_name");
  listing.description = member_text(*generated, "description");
  listing.subtitle = member_text(*generated, "subtitle");
  listing.keywords = member_text(*generated, "keywords");
  listing.promotional_text = member_text(*generated, "promotional_text");
  listing.whats_new = member_text(*generated, "whats_new");
  listing.short_description = member_text(*generated, "short_description");
  listing.screenshots_json = std::move(slides);
  listing.image_assets = std::move(assets);
  listing.app_url = args.app_url;
  listing.screenshot_project_id = detail::row_id(args.screenshot_project_id).value_or(0);
  listing.target_keywords = support::json::write_compact(Value(keywords));
  listing.listing_group_id = 0;

  auto stored = database->create_listing(listing);
  if (!stored) return fail(stored.error());
  return detail::print_document(stored->write_pretty_json());
}

}  // namespace ostrel::cli
