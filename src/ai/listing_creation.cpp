/*
 * Builds an AI-written store listing and stores it. create_listing_with_ai reads up to 20 research
 * keywords for the store and language, merges the app idea with the page text, and asks
 * generate_full_listing for the listing JSON. It then loads the chosen screenshot set, rewrites
 * its headlines around the listing's subtitle or the keywords, and translates the slide texts when
 * the language is not "en". Finally it copies the listing's string members into a StoreListing row
 * and inserts it. string_member and translate_slides return an empty string or the untouched
 * slides instead of failing.
 */
#include "ai/listing_creation.hpp"

#include <nlohmann/json.hpp>

#include "ai/full_listing.hpp"
#include "ai/screenshot_translate.hpp"
#include "ai/slide_texts.hpp"
#include "ai/usage_target.hpp"
#include "db/database.hpp"
#include "logging.hpp"
#include "support/text.hpp"

namespace ostrel::ai {

namespace json = support::json;

namespace {

// A missing or non-string member reads as empty, so a reply without, say, promotional_text stores
// an empty column rather than failing.
std::string string_member(const json::Value& listing, std::string_view key) {
  auto it = listing.find(key);
  if (it == listing.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// When both parts are present they are joined by a blank line, e.g. "Habit tracker" and "Track
// streaks" become "Habit tracker\n\nTrack streaks". Otherwise the result is whichever part is
// non-empty, or empty when both are.
std::string app_information(std::string_view app_idea, std::string_view app_info) {
  if (!app_idea.empty() && !app_info.empty()) {
    return std::string(app_idea) + "\n\n" + std::string(app_info);
  }
  return std::string(app_idea.empty() ? app_info : app_idea);
}

// How the headline rewrite names the app: the generated subtitle (or, for Google Play, short
// description), else the keywords. A subtitle that is present but empty is not replaced by the
// short description.
std::string headline_context(const json::Value& listing, const std::vector<std::string>& keywords) {
  auto it = listing.find("subtitle");
  if (it == listing.end()) it = listing.find("short_description");
  if (it != listing.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
    return it->get<std::string>();
  }
  // Fallback when no usable subtitle text exists, e.g. keywords {"budget", "expenses"} give
  // "budget, expenses".
  return support::text::join(keywords, ", ");
}

std::string translate_slides(const std::string& slides, const std::string& language,
                             const AIConfig& config, UsageTarget usage,
                             const ClientOptions& options) {
  // If the collector finds no text pairs or rejects the slide JSON, the slides are returned
  // untouched and no translation request is sent.
  auto pairs = collect_content_pairs(slides);
  if (!pairs || pairs->empty()) return slides;
  auto translated = translate_screenshot_texts(*pairs, language, config, usage, options);
  if (!translated) {
    logging::warn("ostrel", "Failed to translate screenshot texts — using original",
                  {logging::display("error", translated.error())});
    return slides;
  }
  // A failed write-back also keeps the original slides, so only a fully written result replaces
  // them.
  auto written = write_translated_texts(slides, *translated);
  return written ? std::move(*written) : slides;
}

}  // namespace

// Fields are read in a fixed order and the first failing one returns its error. An absent app_name
// or app_idea becomes empty through value_or.
Result<CreateListingRequest> CreateListingRequest::from_json(const json::Value& v) {
  auto r = json::FieldReader::object(v, "CreateListingRequest");
  if (!r) return fail(r.error());
  CreateListingRequest out;
  auto store = r->string("store");
  if (!store) return fail(store.error());
  out.store = std::move(*store);
  auto app_url = r->string("app_url");
  if (!app_url) return fail(app_url.error());
  out.app_url = std::move(*app_url);
  auto app_name = r->opt_string("app_name");
  if (!app_name) return fail(app_name.error());
  out.app_name = app_name->value_or("");
  auto app_idea = r->opt_string("app_idea");
  if (!app_idea) return fail(app_idea.error());
  out.app_idea = app_idea->value_or("");
  auto language = r->string("language");
  if (!language) return fail(language.error());
  out.language = std::move(*language);
  auto project_id = r->u64("project_id");
  if (!project_id) return fail(project_id.error());
  out.project_id = *project_id;
  auto screenshot_project_id = r->u64("screenshot_project_id");
  if (!screenshot_project_id) return fail(screenshot_project_id.error());
  out.screenshot_project_id = *screenshot_project_id;
  return out;
}

Result<StoreListing> create_listing_with_ai(const CreateListingRequest& request,
                                            std::string_view app_info, const AIConfig& config,
                                            const db::Database& database,
                                            const ClientOptions& options) {
  const UsageTarget usage(database);

  std::vector<std::string> keywords;
  // Project 0 means no keyword research: the list stays empty and the listing is generated without
  // target keywords.
  if (request.project_id != 0) {
    // Any store other than "google_play" reads the App Store keywords. The 20 caps how many
    // keywords reach the model.
    const std::string_view store_name =
        request.store == "google_play" ? "Google Play" : "App Store";
    auto read = database.get_project_keywords(request.project_id, store_name,
                                              std::string_view(request.language), 20);
    if (!read) return fail(read.error());
    keywords = std::move(*read);
  }

  const std::string info = app_information(request.app_idea, app_info);
  auto listing = generate_full_listing(info, request.app_name, keywords, request.store,
                                       request.language, config, usage, options);
  if (!listing) return fail(listing.error());

  // These defaults, an empty slide array and an empty asset object, are stored when no set was
  // chosen or the chosen set could not be read.
  std::string slides = "[]";
  std::string image_assets = "{}";
  if (request.screenshot_project_id != 0) {
    // A set that was deleted in the meantime just leaves the listing without screenshots.
    if (auto set = database.get_screenshot_project(request.screenshot_project_id)) {
      slides = std::move(set->slides_json);
      image_assets = std::move(set->image_assets);
    }
  }

  // Headlines are rewritten before translation so the translation works on the rewritten texts.
  slides = lib::rewrite_slide_texts(slides, headline_context(*listing, keywords), request.language,
                                    config, usage, options);
  // Skipped for "en" and for an empty slide array, so no request is sent when there is nothing to
  // translate.
  if (request.language != "en" && slides != "[]") {
    slides = translate_slides(slides, request.language, config, usage, options);
  }

  StoreListing row;
  row.project_id = request.project_id;
  row.store = request.store;
  row.language = request.language;
  row.brand_name = request.app_name;
  // A "title" member wins over "app_name". If neither is a string, the requested brand name is
  // used, which may itself be empty.
  if (auto it = listing->find("title"); it != listing->end() && it->is_string()) {
    row.app_name = it->get<std::string>();
  } else if (auto it2 = listing->find("app_name"); it2 != listing->end() && it2->is_string()) {
    row.app_name = it2->get<std::string>();
  } else {
    row.app_name = request.app_name;
  }
  row.description = string_member(*listing, "description");
  row.subtitle = string_member(*listing, "subtitle");
  row.keywords = string_member(*listing, "keywords");
  row.promotional_text = string_member(*listing, "promotional_text");
  row.whats_new = string_member(*listing, "whats_new");
  row.short_description = string_member(*listing, "short_description");
  row.screenshots_json = std::move(slides);
  row.image_assets = std::move(image_assets);
  row.app_url = request.app_url;
  row.screenshot_project_id = request.screenshot_project_id;
  // The keywords are stored as a compact JSON array, e.g. ["budget","expenses"].
  row.target_keywords = json::write_compact(json::Value(keywords));
  // Group 0 here; the listing comes back from the insert in its own new group.
  row.listing_group_id = 0;

  return database.create_listing(row);
}

}  // namespace ostrel::ai
