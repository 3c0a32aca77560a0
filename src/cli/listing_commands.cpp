// Subcommands that create listings with the AI model and publish them to the stores.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ai/full_listing.hpp"
#include "cli/cli.hpp"
#include "cli/common.hpp"
#include "screenshot_renderer/image_assets.hpp"
#include "screenshot_renderer/renderer.hpp"
#include "screenshot_renderer/sizes.hpp"
#include "store_publish/store_publish.hpp"
#include "support/text.hpp"

namespace ostrel::cli {

using support::json::Value;

// Only "google_play" gives "Google Play"; every other store value, "app_store" or anything else,
// gives "App Store". This label is what the project keyword queries and the error messages use,
// not the raw store value.
std::string_view store_label(std::string_view store) {
  return store == "google_play" ? "Google Play" : "App Store";
}

// Splits on commas, trims each piece and drops the empty ones. For example, " en, ,de," yields
// {"en", "de"}, and an empty text yields an empty vector.
std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // When no comma is left, npos takes the rest of the text; otherwise comma - start is the
    // length of the piece.
    const std::string_view piece =
        support::text::trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return pieces;
}

namespace {

// Falls back to an empty text when the generated value is not an object, lacks the key, or holds a
// non-string there, so a partial AI answer still yields a listing.
std::string member_text(const Value& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

// Loads the AI config and opens the database, then picks a context, gathers keywords, generates
// the texts and stores a new ungrouped listing. It ends by printing the stored listing.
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
  // Explicit --keywords take precedence; project keywords are read only when none were given.
  if (args.keywords) {
    keywords = split_list(*args.keywords);
  } else if (args.project_id != 0) {
    // A negative id names no project: no keywords, as for an empty project.
    if (auto project = detail::row_id(args.project_id)) {
      // The query uses the store label ("Google Play" or "App Store") together with the listing's
      // language.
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
  // A zero screenshot project id, or one row_id rejects, keeps the empty defaults "[]" and "{}".
  if (auto shot_id = detail::row_id(args.screenshot_project_id); shot_id && *shot_id != 0) {
    // A screenshot project that cannot be read leaves the listing without slides.
    if (auto project = database->get_screenshot_project(*shot_id)) {
      slides = project->slides_json;
      assets = project->image_assets;
    }
  }

  StoreListing listing;
  // A project id that row_id rejects, such as a negative one, is stored as 0.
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
  // Stored as a compact JSON array of texts, the form that stored_keywords in run_refresh_scores
  // and run_expand reads back.
  listing.target_keywords = support::json::write_compact(Value(keywords));
  // Group 0 means no group, so run_publish treats this listing as standing alone.
  listing.listing_group_id = 0;

  auto stored = database->create_listing(listing);
  if (!stored) return fail(stored.error());
  return detail::print_document(stored->write_pretty_json());
}

// For "play", returns the text after the first "id=" up to the next '&':
// "...details?id=com.a.b&hl=en" gives "com.a.b". For any other store, returns the digits right
// after the first "/id": ".../app/x/id123?l=en" gives "123". With no marker, or no digits after
// it, the trimmed URL itself is returned. So the result is empty only for blank input or a play
// URL ending at "id=".
std::string app_id_from_store_url(std::string_view store_url, std::string_view store) {
  const std::string_view url = support::text::trim(store_url);
  if (url.empty()) return {};
  if (store == "play") {
    const std::size_t at = url.find("id=");
    if (at == std::string_view::npos) return std::string(url);
    const std::string_view rest = url.substr(at + 3);
    return std::string(rest.substr(0, rest.find('&')));
  }
  const std::size_t at = url.find("/id");
  if (at == std::string_view::npos) return std::string(url);
  std::size_t end = at + 3;
  while (end < url.size() && url[end] >= '0' && url[end] <= '9') ++end;
  if (end == at + 3) return std::string(url);
  return std::string(url.substr(at + 3, end - at - 3));
}

namespace {

// Only 'A' to 'Z' are folded, so non-ASCII letters must match exactly; texts of different lengths
// never match.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The publisher's name of a listing's store ("play", "apple"); any store but Google Play is the App Store.
std::string_view publish_store(std::string_view listing_store) {
  return listing_store == "google_play" ? "play" : "apple";
}

// The candidate's rendered images go into `data`; nothing is rendered for a listing without slides.
Status render_for_publish(const StoreListing& listing, std::string_view store, store_publish::PublishListingData& data) {
  // Slides that cannot be resolved fail the run: publishing would replace the store's
  // screenshots with none.
  auto slides = screenshot_renderer::resolve_asset_refs(listing.screenshots_json, listing.image_assets);
  if (!slides) return fail(slides.error());
  // An empty or "[]" slide list leaves data without images, so that language is published as text
  // only.
  if (slides->empty() || *slides == "[]") return {};
  // For Google Play, slides are rendered as PNG at the "android" sizes. Only the images under the
  // "android" key are kept.
  if (store == "play") {
    detail::notice(fmt::format("  Rendering screenshots for {} (Android)...", listing.language));
    auto images = screenshot_renderer::render_slides(*slides, screenshot_renderer::sizes_for("android"), "png");
    if (!images) return fail(images.error());
    if (auto it = images->find("android"); it != images->end()) data.screenshots = std::move(it->second);
    return {};
  }
  // For the App Store, the iphone65 and iphone69 sizes are rendered together as JPEG. Each result
  // key is stored under its App Store display type, and keys without a type are dropped.
  std::vector<screenshot_renderer::ScreenshotSize> sizes = screenshot_renderer::sizes_for("iphone65");
  for (const auto& size : screenshot_renderer::sizes_for("iphone69")) sizes.push_back(size);
  detail::notice(fmt::format("  Rendering screenshots for {} ({} size(s))...", listing.language, sizes.size()));
  auto images = screenshot_renderer::render_slides(*slides, sizes, "jpeg");
  if (!images) return fail(images.error());
  for (auto& [key, urls] : *images) {
    if (auto type = screenshot_renderer::app_store_display_type(key)) data.screenshot_sets[std::string(*type)] = std::move(urls);
  }
  return {};
}

}  // namespace

// Loads the listing and derives the target store and app id from it. It then gathers the listing's
// group and narrows it to the requested languages. Next it checks that every candidate targets the
// same store and app. Finally it builds and renders each candidate's data and publishes all of
// them in one call.
Status run_publish(const Publish& args) {
  auto database = detail::open_database();
  if (!database) return fail(database.error());
  auto listing = detail::listing_by_id(*database, args.listing_id);
  if (!listing) return fail(listing.error());

  const std::string_view store = publish_store(listing->store);
  const std::string app_id = app_id_from_store_url(listing->app_url, store);
  // Because app_id_from_store_url otherwise returns the URL itself, this triggers only for a blank
  // URL or a play URL that ends at "id=".
  if (app_id.empty()) return fail("No store URL set on this listing. Add the store URL in the app first.");

  // Group id 0 is no group: a read of group 0 would gather unrelated listings.
  std::vector<StoreListing> group;
  if (listing->listing_group_id == 0) {
    group.push_back(*listing);
  } else {
    auto siblings = database->get_listing_siblings(listing->listing_group_id);
    if (!siblings) return fail(siblings.error());
    group = std::move(*siblings);
  }

  std::vector<StoreListing> candidates;
  // Group order is kept, and the break adds each candidate at most once even when a language is
  // listed twice; matching ignores ASCII case.
  if (args.languages) {
    const std::vector<std::string> wanted = split_list(*args.languages);
    for (const auto& candidate : group) {
      for (const auto& language : wanted) {
        if (equals_ignoring_ascii_case(candidate.language, language)) {
          candidates.push_back(candidate);
          break;
        }
      }
    }
    // The error lists the languages of the whole group so the user can pick valid ones.
    if (candidates.empty()) {
      std::vector<std::string> available;
      for (const auto& candidate : group) available.push_back(candidate.language);
      return fail(fmt::format("No listings found for language(s): {}. Available: {}", *args.languages,
                              fmt::join(available, ", ")));
    }
  } else {
    candidates = std::move(group);
  }

  // Each listing answers for its own store and app, so a group that mixes stores or apps is
  // refused here, before anything is drawn or sent.
  for (const auto& candidate : candidates) {
    // Each candidate is compared with the store and app id of the listing named on the command
    // line.
    const std::string_view own_store = publish_store(candidate.store);
    if (own_store != store) {
      return fail(fmt::format("Listing {} ({}) is for {}, not {}: a run publishes one app in one store",
                              candidate.id, candidate.language, store_label(candidate.store),
                              store_label(listing->store)));
    }
    const std::string own_app = app_id_from_store_url(candidate.app_url, own_store);
    if (own_app != app_id) {
      return fail(fmt::format("Listing {} ({}) is for {}, not {}: a run publishes one app in one store", candidate.id,
                              candidate.language, own_app.empty() ? "no app (no store URL)" : own_app, app_id));
    }
  }

  detail::notice(fmt::format("Publishing {} listing(s) to {} store ({})...", candidates.size(), store,
                             args.no_screenshots ? "text only" : "with screenshots"));

  std::vector<store_publish::PublishListingData> listings;
  for (const auto& candidate : candidates) {
    store_publish::PublishListingData data;
    data.store = publish_store(candidate.store);
    data.app_id = app_id_from_store_url(candidate.app_url, data.store);
    data.language = candidate.language;
    data.app_name = candidate.app_name;
    data.description = candidate.description;
    data.subtitle = candidate.subtitle;
    data.keywords = candidate.keywords;
    data.promotional_text = candidate.promotional_text;
    data.whats_new = candidate.whats_new;
    data.short_description = candidate.short_description;
    if (!args.no_screenshots) {
      // One rendering failure ends the run before any listing is sent.
      if (auto rendered = render_for_publish(candidate, store, data); !rendered) return rendered;
    }
    listings.push_back(std::move(data));
  }

  // Every candidate goes in a single publish call to the store chosen from the first listing.
  auto result = store == "play" ? store_publish::publish_google_play(listings) : store_publish::publish_app_store(listings);
  if (!result) return fail(result.error());
  support::json::Ordered doc = support::json::Ordered::object();
  doc["success"] = result->success;
  doc["message"] = result->message;
  // The store's answer is printed even when it reports failure; the failing status follows
  // afterwards.
  if (auto printed = detail::print_document(support::json::write_pretty(doc)); !printed) return printed;
  // A run the store did not take is a failed command, so scripts see it in the exit status.
  if (!result->success) return fail(fmt::format("Publish failed: {}", result->message));
  return {};
}

}  // namespace ostrel::cli
