// The commands that talk to the stores and the maker's back end: search suggestions, publishing,
// competitor details, keyword gaps and feedback.
#include <fmt/format.h>

#include <future>
#include <set>

#include "ai/keyword_map.hpp"
#include "db/database.hpp"
#include "gp_http/detail.hpp"
#include "gp_http/search.hpp"
#include "lib/command_impl.hpp"
#include "scraper/app_store.hpp"
#include "scraper/google_play_suggestions.hpp"
#include "scraper/languages.hpp"
#include "store_publish/store_publish.hpp"
#include "support/endpoints.hpp"
#include "support/http.hpp"
#include "support/text.hpp"

namespace ostrel::lib::detail {
namespace {

// Upper bound on the suggestions cmd_get_suggestions returns, applied after merging and removing
// duplicates.
constexpr std::size_t kMaxSuggestions = 10;

}  // namespace

// Returns suggestions as a JSON list of texts for store "app_store" or "google_play"; any other
// store value asks both and merges them.
Result<std::string> cmd_get_suggestions(const Env& env) {
  TRY(term, env.args.text("term"));
  TRY(store, env.args.text("store"));
  TRY(language, env.args.text("language"));
  std::vector<std::string> out;
  // Terms shorter than two bytes give an empty list without any request.
  if (term.size() < 2) return json_texts(out);
  if (store == "app_store") {
    // For a single store a failed fetch fails the whole command through TRY.
    TRY(list, scraper::fetch_app_store_suggestions(term, language));
    out = std::move(list);
  } else if (store == "google_play") {
    TRY(list, scraper::fetch_google_play_suggestions(term, language));
    out = std::move(list);
  } else {
    // The Play request runs on another thread while the App Store request runs here; the lambda
    // captures term and language by reference, which holds because play.get() waits before they go
    // out of scope. In this merged case a store that fails is skipped rather than reported.
    auto play = std::async(std::launch::async, [&] { return scraper::fetch_google_play_suggestions(term, language); });
    auto apple = scraper::fetch_app_store_suggestions(term, language);
    auto google = play.get();
    std::set<std::string> seen;
    // App Store suggestions come first; one that differs from an earlier one only by letter case
    // is dropped, so "photo editor" after "Photo Editor" is not added again.
    for (const auto* list : {&apple, &google}) {
      if (!*list) continue;
      for (const auto& s : **list) {
        if (seen.insert(support::text::to_lower(s)).second) out.push_back(s);
      }
    }
  }
  // The cap comes after merging, so in the merged case App Store suggestions fill the ten places
  // first.
  if (out.size() > kMaxSuggestions) out.resize(kMaxSuggestions);
  return json_texts(out);
}

// Publishes all listings to one store, chosen by the store of the first listing; "apple" and
// "play" are the only values accepted.
Result<std::string> cmd_publish_to_store(const Env& env) {
  // Every rendered screenshot of every language: the arguments let go of them once they are read.
  TRY(listings, env.args.take_record<std::vector<store_publish::PublishListingData>>(
                    "listings", store_publish::PublishListingData::list_from_json));
  // An empty list is refused here, before front() is read.
  if (listings.empty()) return fail("No listings to publish");
  const std::string& store = listings.front().store;
  // The lambda lets each branch return the same Result type, turning an unknown store into an
  // error.
  Result<store_publish::PublishResult> result = [&]() -> Result<store_publish::PublishResult> {
    if (store == "apple") return store_publish::publish_app_store(listings, env.clock());
    if (store == "play") return store_publish::publish_google_play(listings, env.clock());
    return fail(fmt::format("Unknown store: {}. Use 'play' or 'apple'.", store));
  }();
  if (!result) return fail(result.error());
  return result->write_json();
}

namespace {

// True only for a non-empty run of ASCII digits: "" and "12a" are false, "123" is true.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Fetches a competitor's description, saves it with its metadata on the scan's competitor row and
// returns it as JSON text; an id that is not a store id is first resolved by searching for the
// app's name.
Result<std::string> cmd_fetch_competitor_detail(const Env& env) {
  TRY(db, env.db());
  TRY(scan_id, env.args.id("scanId"));
  TRY(app_id, env.args.text("appId"));
  TRY(name, env.args.text("name"));
  TRY(store, env.args.text("store"));
  TRY(language_arg, env.args.text("language"));
  // An empty language falls back to "en".
  const std::string language = language_arg.empty() ? "en" : language_arg;
  const bool play = store == "Google Play";

  // Wraps each store's detail fetch so the error text says which store failed.
  auto fetch = [&](const std::string& id) -> Result<scraper::AppDetail> {
    if (play) {
      auto d = gp_http::fetch_app_detail(id, language);
      if (!d) return fail("Failed to fetch GP detail: " + d.error());
      return d;
    }
    auto d = scraper::fetch_app_store_detail(id, language);
    if (!d) return fail("Failed to fetch AS detail: " + d.error());
    return d;
  };

  std::optional<std::pair<std::string, std::string>> resolved;  // (id, store address)
  // For Play an id with a dot counts as a package id, for the App Store only an all-digit id
  // counts; any other id is resolved by a name search.
  const bool direct = play ? app_id.find('.') != std::string::npos : all_digits(app_id);
  if (!direct) {
    auto found = play ? gp_http::search_apps(name, language) : scraper::search_app_store(name, language);
    if (!found) return fail(fmt::format("{} search failed: {}", play ? "GP" : "AS", found.error()));
    const std::string wanted = support::text::to_lower(name);
    std::optional<std::size_t> at;
    // Only an exact case-insensitive title match counts, and the first one wins.
    for (std::size_t i = 0; i < found->titles.size(); ++i) {
      if (support::text::to_lower(found->titles[i]) == wanted) {
        at = i;
        break;
      }
    }
    // The match must also have an entry in metadata, since titles and metadata are separate lists.
    if (!at || *at >= found->metadata.size()) return fail(fmt::format("App '{}' not found in search results", name));
    const auto& meta = found->metadata[*at];
    if (!meta.app_id || meta.app_id->empty()) return fail("Could not resolve app ID");
    std::string url = meta.store_url.value_or("");
    // When the result has no store address, one is built from the resolved id; the App Store
    // address uses the country mapped from the language.
    if (url.empty()) {
      url = play ? fmt::format("{}/store/apps/details?id={}", support::endpoints().play, *meta.app_id)
                 : fmt::format("https://apps.apple.com/{}/app/id{}", scraper::lang_to_country(language), *meta.app_id);
    }
    resolved = std::pair{*meta.app_id, std::move(url)};
  }
  // The detail is fetched with the resolved id when there is one, while both updates below still
  // pass the caller's app_id to pick the row.
  TRY(detail, fetch(resolved ? resolved->first : app_id));
  // An empty description saves nothing, though it is still returned.
  if (!detail.description.empty()) {
    const auto& m = detail.metadata;
    if (auto st = db->update_competitor_detail(scan_id, app_id, store, detail.description, language, m.developer,
                                               m.avg_rating, m.rating_count, m.download_count, m.category);
        !st) {
      return fail(st.error());
    }
  }
  // The resolved id and store address are saved only when a search took place, after the detail
  // update.
  if (resolved) {
    if (auto st = db->update_competitor_app_id(scan_id, app_id, store, resolved->first, resolved->second); !st) {
      return fail(st.error());
    }
  }
  return json_text(detail.description);
}

// Rebuilds the competitor keyword map of one listing and returns its gaps as JSON; the context's
// sleeper is handed to the client through its options.
Result<std::string> cmd_get_keyword_gaps(const Env& env) {
  TRY(db, env.db());
  TRY(listing_id, env.args.id("listingId"));
  ai::ClientOptions options;
  options.sleeper = env.ctx.sleeper;
  TRY(gaps, ai::refresh_competitor_keyword_map(listing_id, *db, options));
  return ai::KeywordGap::write_json(gaps);
}

namespace {

constexpr std::string_view kFeedbackOffline = "Unable to submit feedback. Please check your internet connection.";

}  // namespace

// Posts type, message, version and system as a JSON object with a bearer token, and returns JSON
// null only when the reply holds a true boolean success.
Result<std::string> cmd_submit_feedback(const Env& env) {
  TRY(type, env.args.text("feedbackType"));
  TRY(message, env.args.text("message"));
  const auto& ep = support::endpoints();
  // No back end is built in: without a configured address and token nothing is sent.
  if (ep.feedback.empty() || ep.feedback_token.empty()) return fail(std::string(kFeedbackOffline));
  Writer w;
  w.begin_object();
  w.field("app_version", "0.1.0");
  w.field("feedback_type", type);
  w.field("message", message);
  w.field("os_info", "windows x86_64");
  w.end_object();
  support::http::Request req;
  req.method = "POST";
  req.url = ep.feedback + "/functions/v1/submit-feedback";
  req.headers = {{"Authorization", "Bearer " + ep.feedback_token}, {"Content-Type", "application/json"}};
  req.body = w.take();
  req.carries_secret = true;
  auto reply = support::http::send(req);
  // Any transport failure gives the same offline message as a missing configuration.
  if (!reply) return fail(std::string(kFeedbackOffline));
  auto parsed = support::json::parse(reply->body);
  if (!parsed) return fail("Invalid response: " + parsed.error());
  // For a reply that is not an object, the iterator is set to end() without searching.
  const auto it = parsed->is_object() ? parsed->find("success") : parsed->end();
  // A reply that is not an object, or lacks a boolean success, fails with a parse error naming
  // which of the two it was.
  if (!parsed->is_object() || it == parsed->end() || !it->is_boolean()) {
    return fail(std::string("Parse error: ") +
                (parsed->is_object() ? "missing field `success`" : "invalid type: expected struct FeedbackResult"));
  }
  // A well-formed reply with success false is reported as a failed submission.
  if (!it->get<bool>()) return fail("Feedback submission failed.");
  return json_null();
}

}  // namespace ostrel::lib::detail
