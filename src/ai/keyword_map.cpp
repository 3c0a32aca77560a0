/*
 * Builds a map from search keywords to the competitor apps that use them, and turns it with other
 * stored data into the keyword gaps of a listing. extract_keyword_map sends the competitors' names
 * and descriptions to the model in one chat request. It repairs or falls back on a malformed
 * reply, then keeps only competitor names that match the input. refresh_competitor_keyword_map
 * loads the listing and picks the first scan in the project's history whose chosen languages
 * include the listing's language. Through ensure_keyword_map it fills that scan's map once per
 * store and language, then merges scored keywords, mapped keywords and target keywords into one
 * deduplicated list.
 */
#include "ai/keyword_map.hpp"

#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "ai/reply_repair.hpp"
#include "db/database.hpp"
#include "logging.hpp"
#include "settings.hpp"
#include "store_credentials.hpp"
#include "support/text.hpp"

namespace ostrel::ai {

namespace json = support::json;
namespace text = support::text;

namespace {

// Log target of the extraction's own messages; ensure_keyword_map logs under "ostrel" instead.
constexpr std::string_view kTarget = "ostrel::ai";
constexpr std::size_t kDescriptionBytes = 1000;
// Byte budget for all competitor blocks of the user message together; see competitor_text for how
// it is enforced.
constexpr std::size_t kPromptBytes = 12000;

// Names go in input order, duplicates included, and are embedded in the system prompt as the only
// names the model may use.
std::string names_json(std::span<const CompetitorText> competitors) {
  json::Writer w;
  w.begin_array();
  for (const auto& c : competitors) w.string(c.name);
  w.end_array();
  return w.take();
}

// Stops at the first block that would overflow the budget, so later competitors are left out of
// the prompt even though their names stay in the allowed list. With three 5,000-byte blocks, the
// third would bring the total to 15,000 > 12,000, so only two are sent. Names are not cut, so a
// first block over 12,000 bytes alone leaves the text empty.
std::string competitor_text(std::span<const CompetitorText> competitors) {
  std::string out;
  for (const auto& c : competitors) {
    const std::string block =
        fmt::format("## {}\n{}\n\n", c.name, text::cut_bytes(c.description, kDescriptionBytes));
    if (out.size() + block.size() > kPromptBytes) break;
    out += block;
  }
  return out;
}

// The doubled braces are fmt escapes for the literal braces of the JSON example; only the final {}
// takes the names.
std::string system_prompt(const std::string& names) {
  return fmt::format(
      "You are an ASO (App Store Optimization) keyword analyst.\n\nTASK: Read each competitor "
      "app's title and description. Extract ALL search keywords and phrases that users would type "
      "into the app store to find apps like these.\n\nLANGUAGE: The text may be in ANY language "
      "(English, Japanese, Chinese, Korean, Thai, etc.).\n- Extract keywords in the SAME LANGUAGE "
      "as the source text.\n- For languages without word spaces (Japanese, Chinese, Korean, Thai), "
      "extract natural search phrases of 2-6 characters that users would type.\n- Example "
      "Japanese keywords: ダイエット, 体重管理, カロリー計算, 食事記録アプリ, 栄養管理\n\nCRITICAL "
      "REQUIREMENTS:\n- You MUST extract at least 10 keywords from EACH competitor app. Aim for "
      "15-20 per app.\n- Include keywords from the app TITLE (very important for ASO).\n- Include "
      "keywords from the app DESCRIPTION (features, benefits, use cases).\n- Include both generic "
      "keywords (ダイエット) and specific long-tail (体重記録ダイエットアプリ).\n- A keyword that "
      "appears in multiple competitor apps should list ALL those apps.\n- The total result should "
      "have 40-100+ unique keywords across all competitors.\n\nFor each keyword, list which "
      "competitor apps contain it.\nOnly use competitor names from this list: {}\n\nReturn ONLY a "
      "JSON array (no markdown, no explanation):\n[{{\"keyword\": \"search phrase\", "
      "\"competitors\": [\"App Name 1\", \"App Name 2\"]}}, ...]",
      names);
}

// Both keys are required; a missing or mistyped one fails the entry with the reader's message.
Result<KwEntry> read_entry(const json::Value& v) {
  auto r = json::FieldReader::object(v, "KwEntry");
  if (!r) return fail(r.error());
  auto keyword = r->string("keyword");
  if (!keyword) return fail(keyword.error());
  auto competitors = r->string_list("competitors");
  if (!competitors) return fail(competitors.error());
  return KwEntry{std::move(*keyword), std::move(*competitors)};
}

// One bad element fails the whole reply, which sends extract_keyword_map to its fallback path; an
// empty array succeeds with no entries.
Result<std::vector<KwEntry>> read_entries(std::string_view cleaned) {
  auto v = json::parse(cleaned);
  if (!v) return fail(v.error());
  if (!v->is_array()) {
    return fail(fmt::format("invalid type: {}, expected a sequence", json::describe(*v)));
  }
  std::vector<KwEntry> out;
  for (const auto& item : *v) {
    auto entry = read_entry(item);
    if (!entry) return fail(entry.error());
    out.push_back(std::move(*entry));
  }
  return out;
}

// JSON array of strings, or nothing.
std::vector<std::string> string_list(std::string_view s) {
  auto v = json::parse(s);
  if (!v) return {};
  auto list = json::as_string_list(*v);
  return list ? std::move(*list) : std::vector<std::string>{};
}

// JSON array of strings and nulls, or nothing.
std::vector<std::optional<std::string>> url_list(const std::optional<std::string>& s) {
  if (!s) return {};
  auto v = json::parse(*s);
  if (!v || !v->is_array()) return {};
  std::vector<std::optional<std::string>> out;
  for (const auto& item : *v) {
    if (item.is_string()) {
      out.emplace_back(item.get<std::string>());
    } else if (item.is_null()) {
      out.emplace_back(std::nullopt);
    } else {
      return {};
    }
  }
  return out;
}

// Splits on commas, trims each piece and compares exactly (case-sensitive). For "en, ja" and "ja":
// the first piece is "en", then start=3, no comma is found, end=6, and " ja" trims to "ja", a
// match. The <= lets a trailing empty piece be checked, so an empty list matches an empty
// language.
bool scan_has_language(std::string_view chosen_languages, std::string_view language) {
  std::size_t start = 0;
  while (start <= chosen_languages.size()) {
    std::size_t end = chosen_languages.find(',', start);
    if (end == std::string_view::npos) end = chosen_languages.size();
    if (text::trim(chosen_languages.substr(start, end - start)) == language) return true;
    start = end + 1;
  }
  return false;
}

// The API key is set only when the credential store returns a non-empty one; otherwise AIConfig's
// default stays.
AIConfig config_from_settings() {
  const settings::AppSettings s = settings::load_settings();
  AIConfig config;
  config.api_base_url = s.apiBaseUrl;
  config.model_name = s.modelName;
  std::string key = store_credentials::get_ai_api_key();
  if (!key.empty()) config.api_key = std::move(key);
  return config;
}

// Extracts and stores the map of the scan when it has none yet. Only a failed read of the scan's
// competitors is an error.
Status ensure_keyword_map(const db::Database& database, std::uint64_t scan_id,
                          std::string_view store_name, std::string_view language,
                          const ClientOptions& options) {
  // Any stored row means the map exists, so extraction runs once per scan, store and language.
  if (database.count_competitor_keywords(scan_id, store_name, language)) return {};
  auto apps = database.get_competitor_apps(scan_id);
  if (!apps) return fail(apps.error());
  std::vector<CompetitorText> pairs;
  for (const auto& app : *apps) {
    // The store is compared against the display name ("Google Play"/"App Store"); apps without a
    // description give the model nothing to read.
    if (app.store == store_name && !app.description.empty()) {
      pairs.push_back({app.name, app.description});
    }
  }
  // Nothing is stored here, so a later refresh tries again.
  if (pairs.empty()) return {};

  const AIConfig config = config_from_settings();
  auto entries = extract_keyword_map(pairs, config, UsageTarget(database), options);
  // The failure is only logged and nothing is stored, so a later refresh retries instead of
  // failing the caller.
  if (!entries) {
    logging::warn("ostrel", "Failed to extract competitor keyword map",
                  {logging::display("error", entries.error())});
    return {};
  }
  // One row per keyword–competitor pair; save results are discarded, so a failed save drops only
  // that pair.
  for (const auto& entry : *entries) {
    for (const auto& competitor : entry.competitors) {
      (void)database.save_competitor_keyword(scan_id, entry.keyword, competitor, store_name,
                                             language);
    }
  }
  logging::info("ostrel", "Saved competitor keyword map",
                {logging::num("scan_id", scan_id),
                 logging::num("keywords", std::uint64_t{entries->size()})});
  return {};
}

}  // namespace

// A competitor without a known store page is written with "url": null rather than omitting the
// key.
void KeywordGap::write_json(json::Writer& w) const {
  w.begin_object();
  w.field("keyword", keyword);
  w.key("competitors").begin_array();
  for (const auto& c : competitors) {
    w.begin_object();
    w.field("name", c.name);
    w.key("url");
    if (c.url) {
      w.string(*c.url);
    } else {
      w.null();
    }
    w.end_object();
  }
  w.end_array();
  w.field_bool("is_yours", is_yours);
  w.end_object();
}

// Serializes the gaps into one JSON array string, in the given order.
std::string KeywordGap::write_json(std::span<const KeywordGap> gaps) {
  json::Writer w;
  w.begin_array();
  for (const auto& g : gaps) g.write_json(w);
  w.end_array();
  return w.take();
}

Result<std::vector<KwEntry>> extract_keyword_map(std::span<const CompetitorText> competitors,
                                                 const AIConfig& config, UsageTarget usage,
                                                 const ClientOptions& options) {
  logging::info(kTarget, "Extracting keyword map from competitors via AI",
                {logging::num("competitor_count", std::uint64_t{competitors.size()})});

  ChatCompletionRequest request;
  request.model = config.model_name;
  request.messages = {
      {"system", system_prompt(names_json(competitors))},
      {"user", "Extract ASO keywords from these competitor app listings:\n\n" +
                   competitor_text(competitors)}};
  // Low temperature for a mostly extractive task; no token limit is set on the request.
  request.temperature = 0.3f;
  // A failed request is the only error this function returns; everything after it degrades instead
  // of failing.
  auto reply = usage.chat("extract_keyword_map", config, request, options);
  if (!reply) return fail(reply.error());

  // Fences are stripped before sanitizing; the unfenced but unsanitized text is kept for the
  // line-based fallback.
  const std::string unfenced = strip_code_fences(*reply);
  const std::string cleaned = sanitize_json(unfenced);
  std::vector<KwEntry> entries;
  if (auto read = read_entries(cleaned)) {
    entries = std::move(*read);
  } else {
    logging::warn(kTarget, "Keyword map JSON parse failed",
                  {logging::display("error", read.error())});
    std::vector<std::string> all_names;
    for (const auto& c : competitors) all_names.push_back(c.name);
    // Fallback order: salvage a truncated JSON array first, else read keywords line by line from
    // the unfenced reply. Either way each keyword is credited to every competitor, so it survives
    // the name filter below.
    auto keywords = repair_truncated_json_array(cleaned);
    for (auto& keyword : keywords ? *keywords : parse_keyword_lines(unfenced)) {
      entries.push_back({std::move(keyword), all_names});
    }
  }

  // Names match case-insensitively, but the model's spelling is kept. With competitors "Foo" and
  // "Bar", {"diet", ["foo","Baz"]} becomes {"diet", ["foo"]}, and an entry naming only "Baz" is
  // dropped. Duplicate keywords are not merged.
  std::set<std::string> valid;
  for (const auto& c : competitors) valid.insert(text::to_lower(c.name));
  std::vector<KwEntry> out;
  for (auto& entry : entries) {
    if (entry.keyword.empty()) continue;
    std::vector<std::string> names;
    for (auto& name : entry.competitors) {
      if (valid.contains(text::to_lower(name))) names.push_back(std::move(name));
    }
    if (names.empty()) continue;
    out.push_back({std::move(entry.keyword), std::move(names)});
  }

  logging::info(kTarget, "Extracted keyword map",
                {logging::num("count", std::uint64_t{out.size()})});
  return out;
}

Result<std::vector<KeywordGap>> refresh_competitor_keyword_map(std::uint64_t listing_id,
                                                               const db::Database& database,
                                                               const ClientOptions& options) {
  auto listing = database.get_listing_by_id(listing_id);
  if (!listing) return fail(listing.error());
  // A project id of 0 means the listing is not linked to a project, and scans, scores and maps all
  // hang off the project.
  if (listing->project_id == 0) return fail("Listing has no linked project.");

  // Unparsable target keywords count as none, so no gap is marked as the listing's own.
  const std::vector<std::string> targets = string_list(listing->target_keywords);
  std::set<std::string> target_set;
  for (const auto& t : targets) target_set.insert(text::to_lower(t));
  // Any store value other than "google_play" is treated as the App Store.
  const std::string_view store_name =
      listing->store == "google_play" ? "Google Play" : "App Store";
  const std::string& language = listing->language;

  auto scans = database.get_scan_history(listing->project_id);
  if (!scans) return fail(scans.error());
  // Takes the first matching scan in the order get_scan_history returns them.
  std::optional<std::uint64_t> map_scan;
  for (const auto& scan : *scans) {
    if (scan_has_language(scan.chosen_languages, language)) {
      map_scan = scan.id;
      break;
    }
  }
  // Without a matching scan no extraction happens and no addresses are known; only a failed read
  // inside ensure_keyword_map fails the call.
  if (map_scan) {
    if (auto st = ensure_keyword_map(database, *map_scan, store_name, language, options); !st) {
      return fail(st.error());
    }
  }

  // A failed read is not fatal: the scored section is skipped below.
  auto scored = database.get_latest_keyword_scores(listing->project_id, store_name, language);

  // Lower-cased app name to store URL, from every store of the scan; emplace keeps the first app
  // of a name, and apps without a URL are skipped.
  std::map<std::string, std::optional<std::string>> addresses;
  if (map_scan) {
    if (auto apps = database.get_competitor_apps(*map_scan)) {
      for (const auto& app : *apps) {
        if (app.store_url) addresses.emplace(text::to_lower(app.name), app.store_url);
      }
    }
  }

  std::vector<KeywordGap> gaps;
  std::set<std::string> seen;
  const auto is_yours = [&](std::string_view keyword) {
    return target_set.contains(text::to_lower(keyword));
  };

  if (scored) {
    for (const auto& row : *scored) {
      // Sources are added in priority order, and seen keeps the first occurrence of a lower-cased
      // keyword, so scored rows win over mapped ones and both over bare targets.
      if (!seen.insert(text::to_lower(row.translated_keyword)).second) continue;
      const std::vector<std::string> titles = string_list(row.top_app_titles_json);
      const std::vector<std::optional<std::string>> urls = url_list(row.top_app_urls_json);
      KeywordGap gap{row.translated_keyword, {}, is_yours(row.translated_keyword)};
      // URLs pair with titles by position, falling back to the scan's addresses. With titles
      // ["A","B"] and urls ["u1"], A gets u1 and B is looked up as "b".
      for (std::size_t i = 0; i < titles.size(); ++i) {
        std::optional<std::string> url;
        if (i < urls.size() && urls[i]) {
          url = urls[i];
        } else if (auto it = addresses.find(text::to_lower(titles[i])); it != addresses.end()) {
          url = it->second;
        }
        gap.competitors.push_back({titles[i], std::move(url)});
      }
      gaps.push_back(std::move(gap));
    }
  }

  // Read by project rather than by scan; a read error skips this section. Mapped competitors carry
  // no URL.
  if (auto mapped = database.get_competitor_keywords(listing->project_id, store_name, language)) {
    for (const auto& entry : *mapped) {
      if (!seen.insert(text::to_lower(entry.keyword)).second) continue;
      KeywordGap gap{entry.keyword, {}, is_yours(entry.keyword)};
      for (const auto& name : entry.competitors) gap.competitors.push_back({name, std::nullopt});
      gaps.push_back(std::move(gap));
    }
  }

  // Targets not yet seen are added with no competitors, always marked as the listing's own.
  for (const auto& target : targets) {
    if (!seen.insert(text::to_lower(target)).second) continue;
    gaps.push_back({target, {}, true});
  }
  return gaps;
}

}  // namespace ostrel::ai
