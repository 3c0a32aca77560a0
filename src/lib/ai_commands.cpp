// The commands that hand work to the AI client: screenshot texts, the connection test, listing
// texts, a new listing, competitor keywords, slide templates and the quick market expansion.
#include <fmt/format.h>

#include <future>
#include <map>

#include "ai/client.hpp"
#include "ai/competitor_keywords.hpp"
#include "ai/full_listing.hpp"
#include "ai/listing_creation.hpp"
#include "ai/listing_generation.hpp"
#include "ai/listing_localisation.hpp"
#include "ai/screenshot_translate.hpp"
#include "ai/slide_templates.hpp"
#include "ai/slide_texts.hpp"
#include "db/database.hpp"
#include "lib/command_impl.hpp"
#include "support/text.hpp"

namespace ostrel::lib::detail {
namespace {

Result<ai::AIConfig> ai_config(const Env& env) {
  // The "aiConfig" argument is read through AIConfig::deserialize; each command reads it after its
  // own arguments, so a missing argument of its own is reported first.
  return env.args.record<ai::AIConfig>("aiConfig", ai::AIConfig::deserialize);
}

// A list of [id, text] arrays, each exactly two texts.
Result<std::vector<ai::TextPair>> read_text_pairs(const Value& v) {
  // The whole list fails on its first bad element: [["a","Hi"],["b","Yo"]] gives two pairs, while
  // [["a","Hi"],["b"]] gives an error and no pairs.
  if (!v.is_array()) return fail(fmt::format("invalid type: {}, expected a sequence", support::json::describe(v)));
  std::vector<ai::TextPair> out;
  for (const auto& item : v) {
    if (!item.is_array() || item.size() != 2 || !item[0].is_string() || !item[1].is_string()) {
      return fail(fmt::format("invalid value: {}, expected a tuple of size 2 of strings", support::json::describe(item)));
    }
    out.push_back({item[0].get<std::string>(), item[1].get<std::string>()});
  }
  return out;
}

// Writes the pairs back in the shape read_text_pairs accepts, [[id, text], ...].
std::string text_pairs_json(std::span<const ai::TextPair> pairs) {
  Writer w;
  w.begin_array();
  for (const auto& p : pairs) {
    w.begin_array();
    w.string(p.id);
    w.string(p.text);
    w.end_array();
  }
  w.end_array();
  return w.take();
}

struct ListingRequest {
  std::vector<std::string> keywords;
  std::string language;
  std::string tone;
  std::string store;
  std::string app_name;
  std::string app_info;
  std::string field;
};

// keywords, language and tone are required; store, app_name, app_info and field default to empty
// when absent, but any key that is present must hold a string or the whole request fails.
Result<ListingRequest> read_listing_request(const Value& v) {
  if (!v.is_object()) return fail(fmt::format("invalid type: {}, expected struct ListingRequest", support::json::describe(v)));
  ListingRequest r;
  auto text = [&](const char* key, std::string& out, bool required) -> Status {
    const auto it = v.find(key);
    if (it == v.end()) {
      if (required) return fail(fmt::format("missing field `{}`", key));
      return {};
    }
    auto s = support::json::as_string(*it);
    if (!s) return fail(s.error());
    out = std::move(*s);
    return {};
  };
  const auto kw = v.find("keywords");
  if (kw == v.end()) return fail("missing field `keywords`");
  auto keywords = support::json::as_string_list(*kw);
  if (!keywords) return fail(keywords.error());
  r.keywords = std::move(*keywords);
  // Fields are read in this order, so the first one that fails decides the error reported.
  for (auto [key, out, required] : {std::tuple{"language", &r.language, true}, std::tuple{"tone", &r.tone, true},
                                    std::tuple{"store", &r.store, false}, std::tuple{"app_name", &r.app_name, false},
                                    std::tuple{"app_info", &r.app_info, false}, std::tuple{"field", &r.field, false}}) {
    if (auto st = text(key, *out, required); !st) return fail(st.error());
  }
  return r;
}

// The client's waits go through the commands' sleeper.
ai::ClientOptions client_options(const Env& env) {
  ai::ClientOptions o;
  // Only the sleeper is set; every other option keeps its default.
  o.sleeper = env.ctx.sleeper;
  return o;
}

Result<ai::CreateListingRequest> read_create_request(const Value& v) { return ai::CreateListingRequest::from_json(v); }

}  // namespace

Result<std::string> cmd_translate_screenshot_texts(const Env& env) {
  // Each TRY returns the first failure, so the order of these steps decides which missing argument
  // or failed opening of the database is reported.
  TRY(db, env.db());
  TRY(texts, env.args.record<std::vector<ai::TextPair>>("texts", read_text_pairs));
  TRY(language, env.args.text("language"));
  TRY(config, ai_config(env));
  TRY(pairs, ai::translate_screenshot_texts(texts, language, config, db, client_options(env)));
  return text_pairs_json(pairs);
}

Result<std::string> cmd_regenerate_screenshot_texts(const Env& env) {
  TRY(db, env.db());
  TRY(slides, env.args.text("slidesJson"));
  TRY(app_name, env.args.text("appName"));
  TRY(subtitle, env.args.text("subtitle"));
  TRY(keywords, env.args.texts("keywords"));
  TRY(language, env.args.text("language"));
  TRY(config, ai_config(env));
  TRY(out, ai::regenerate_slide_texts(slides, app_name, subtitle, keywords, language, config, db, client_options(env)));
  return json_text(out);
}

Result<std::string> cmd_test_ai_connection(const Env& env) {
  TRY(config, ai_config(env));
  TRY(text, ai::test_connection(config, client_options(env)));
  return json_text(text);
}

Result<std::string> cmd_generate_listing(const Env& env) {
  TRY(request, env.args.record<ListingRequest>("request", read_listing_request));
  TRY(config, ai_config(env));
  TRY(db, env.db());
  // No store gives a plain listing; a store with no field or field "keywords", "promotional_text"
  // or "whats_new" gives a full listing; a store with any other field, e.g. "description", gives a
  // plain listing for that store.
  const bool full = !request.store.empty() && (request.field.empty() || request.field == "keywords" ||
                                               request.field == "promotional_text" || request.field == "whats_new");
  Result<Value> reply = [&]() -> Result<Value> {
    if (request.store.empty()) {
      return ai::generate_listing(request.keywords, request.language, request.tone, request.app_name, config, db,
                                  std::nullopt, client_options(env));
    }
    if (full) {
      // The full listing describes the app by app_info, or by the name when no app information was
      // given.
      const std::string& app_text = request.app_info.empty() ? request.app_name : request.app_info;
      return ai::generate_full_listing(app_text, request.app_name, request.keywords, request.store, request.language,
                                       config, db, client_options(env));
    }
    return ai::generate_listing(request.keywords, request.language, request.tone, request.app_name, config, db,
                                std::string_view(request.store), client_options(env));
  }();
  if (!reply) return fail(reply.error());
  return support::json::write_compact(*reply);
}

Result<std::string> cmd_create_listing_with_ai(const Env& env) {
  TRY(db, env.db());
  TRY(request, env.args.record<ai::CreateListingRequest>("request", read_create_request));
  TRY(app_info, env.args.text("appInfo"));
  TRY(config, ai_config(env));
  TRY(listing, ai::create_listing_with_ai(request, app_info, config, *db, client_options(env)));
  return listing.write_json();
}

Result<std::string> cmd_extract_competitor_keywords(const Env& env) {
  TRY(db, env.db());
  TRY(text, env.args.text("text"));
  TRY(config, ai_config(env));
  TRY(keywords, ai::extract_keywords_from_competitor_text(text, config, db, client_options(env)));
  return json_texts(keywords);
}

Result<std::string> cmd_generate_screenshot_template(const Env& env) {
  TRY(db, env.db());
  TRY(prompt, env.args.text("prompt"));
  TRY(config, ai_config(env));
  TRY(text, ai::generate_screenshot_template(prompt, config, db));
  return json_text(text);
}

Result<std::string> cmd_expand_to_market_quick(const Env& env) {
  TRY(db, env.db());
  // The source listing is read only after every argument has been read.
  TRY(source_id, env.args.id("sourceListingId"));
  TRY(target_store, env.args.text("targetStore"));
  TRY(target_language, env.args.text("targetLanguage"));
  TRY(config, ai_config(env));
  const auto options = client_options(env);
  TRY(source, db->get_listing_by_id(source_id));
  // A group id of 0 is taken as no group, so an ungrouped listing is never checked for an existing
  // language.
  if (source.listing_group_id != 0) {
    TRY(group, db->get_listing_siblings(source.listing_group_id));
    for (const auto& sibling : group) {
      // Languages are compared as exact strings, so "de" and "DE" do not match.
      if (sibling.language == target_language) {
        return fail(fmt::format("A {} listing already exists for this app. Switch to it using the language bar.",
                                support::text::to_upper(target_language)));
      }
    }
  }
  std::vector<std::pair<std::string, std::string>> fields;
  // Google Play gets three fields; every other target store gets the six text fields.
  if (target_store == "google_play") {
    fields = {{"app_name", source.app_name}, {"description", source.description},
              {"short_description", source.short_description}};
  } else {
    fields = {{"app_name", source.app_name},       {"description", source.description},
              {"subtitle", source.subtitle},       {"keywords", source.keywords},
              {"promotional_text", source.promotional_text}, {"whats_new", source.whats_new}};
  }
  std::vector<std::future<std::pair<std::string, std::string>>> jobs;
  for (const auto& [key, text] : fields) {
    // Each field is translated on its own thread; key and text are copied, while source, config,
    // db and options are shared by reference, which holds because every job is joined below before
    // they go out of scope.
    jobs.push_back(std::async(std::launch::async, [&, key = key, text = text] {
      return ai::translate_listing_field(key, text, target_language, target_store, source.description, config, db, options);
    }));
  }
  std::map<std::string, std::string> localised;
  // Results are keyed by the first member each job returns; a repeated key keeps the first value
  // inserted.
  for (auto& job : jobs) localised.insert(job.get());
  auto value = [&](const char* key) -> std::optional<std::string> {
    const auto it = localised.find(key);
    if (it == localised.end()) return std::nullopt;
    return it->second;
  };

  std::string app_line = source.app_name;
  // The line for the slides is the translated subtitle, else the translated short description,
  // else the source's app name.
  if (auto s = value("subtitle"); s && !s->empty()) {
    app_line = *s;
  } else if (auto s2 = value("short_description"); s2 && !s2->empty()) {
    app_line = *s2;
  }
  std::vector<std::string> keywords;
  // Target keywords that are not a JSON list of strings leave the slides without keywords, without
  // failing the command.
  if (auto parsed = support::json::parse(source.target_keywords); parsed) {
    if (auto list = support::json::as_string_list(*parsed)) keywords = std::move(*list);
  }
  std::string slides =
      lib::rewrite_slide_texts(source.screenshots_json, app_line, keywords, target_language, config, db, options);

  StoreListing listing;
  listing.project_id = source.project_id;
  listing.store = target_store;
  listing.language = target_language;
  listing.brand_name = source.brand_name;
  const auto app_name = value("app_name").value_or("");
  // An empty translation of the name or description falls back to the source text; the other
  // fields simply stay empty.
  listing.app_name = app_name.empty() ? source.app_name : app_name;
  const auto description = value("description").value_or("");
  listing.description = description.empty() ? source.description : description;
  listing.subtitle = value("subtitle").value_or("");
  listing.keywords = value("keywords").value_or("");
  listing.promotional_text = value("promotional_text").value_or("");
  listing.whats_new = value("whats_new").value_or("");
  listing.short_description = value("short_description").value_or("");
  listing.screenshots_json = std::move(slides);
  listing.image_assets = source.image_assets;
  listing.feature_graphic = source.feature_graphic;
  listing.preview_video_url = source.preview_video_url;
  listing.app_url = source.app_url;
  listing.target_keywords = source.target_keywords;
  listing.screenshot_project_id = source.screenshot_project_id;
  // The new listing keeps the source's group id, so a grouped source gains a sibling in the target
  // language.
  listing.listing_group_id = source.listing_group_id;
  TRY(stored, db->create_listing(listing));
  return stored.write_json();
}

}  // namespace ostrel::lib::detail
