/*
 * Produces a whole store listing as a JSON object by running the main listing generation alongside
 * smaller per-field requests. listing_field_jobs builds the field prompts, which exist only for
 * the App Store: keywords, promotional text and release notes. generate_full_listing starts each
 * job on its own thread, runs generate_listing on the calling thread, and then collects the
 * fields. The listing's title, subtitle and description are copied under store-specific keys and
 * the fields are added; markdown is stripped and the per-store character caps are applied last. A
 * failed field becomes an empty string, while a failed main listing fails the whole call.
 */
#include "ai/full_listing.hpp"

#include <fmt/format.h>

#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "ai/listing_generation.hpp"
#include "ai/listing_text.hpp"
#include "ai/text_helpers.hpp"
#include "logging.hpp"
#include "support/text.hpp"

namespace ostrel::ai {

namespace json = support::json;

namespace {

constexpr std::string_view kTarget = "ostrel::ai";

// One field's cap: its key in the result object, its character budget, and the separator handed to
// cut_to_limit with it.
struct Limit {
  std::string_view key;
  std::size_t chars;
  char separator;
};

// The description and whats_new have no entry here, so cut_to_limit is never applied to them.
constexpr Limit kAppStoreLimits[] = {
    {"app_name", 30, ' '},
    {"subtitle", 30, ' '},
    {"keywords", 100, ','},
    {"promotional_text", 170, ' '},
};
constexpr Limit kGooglePlayLimits[] = {
    {"app_name", 30, ' '},
    {"short_description", 80, ' '},
};

// With no keywords, the app info text becomes the only keyword; with both empty, the list stays
// empty.
std::vector<std::string> effective_keywords(const std::vector<std::string>& keywords,
                                            std::string_view app_info) {
  if (!keywords.empty()) return keywords;
  if (!app_info.empty()) return {std::string(app_info)};
  return {};
}

// Copies only when the key exists and holds a string; otherwise the target key stays absent. The
// later passes rely on that, skipping missing keys, and calling get_ref on a string without a
// check.
void copy_string(const json::Value& from, std::string_view from_key, json::Value& to,
                 std::string_view to_key) {
  auto it = from.find(from_key);
  if (it != from.end() && it->is_string()) to[std::string(to_key)] = *it;
}

}  // namespace

std::vector<ListingFieldJob> listing_field_jobs(std::string_view app_info,
                                                const std::vector<std::string>& keywords,
                                                std::string_view store, std::string_view language) {
  // Google Play gets no field jobs, so its result holds only app_name, short_description and
  // description copied from the listing.
  if (store == "google_play") return {};
  const std::string lang_name = language_name(language);
  // Only the exact code "en" leaves out the language instruction; any other code, "en-US"
  // included, adds it.
  const bool english = language == "en";
  const std::string instruction =
      english ? std::string()
              : fmt::format("IMPORTANT: Write EVERYTHING in {}. Do NOT write in English.\n",
                            lang_name);
  const std::string keyword_text = support::text::join(keywords, ", ");
  std::string system =
      "You are a world-class ASO copywriter. Use the FULL character budget available — do not "
      "write shorter than requested. Return ONLY the requested text — no quotes, no explanation, "
      "no JSON, no markdown (no **bold**, no ## headings). Plain text only, bullet lists with - "
      "or • are OK. ";
  if (!english) system += fmt::format("Write in {} only.", lang_name);

  std::vector<ListingFieldJob> jobs;
  // The two short fields get max_tokens 1000, and the release notes get 4000.
  jobs.push_back(
      {"keywords", system,
       fmt::format("Write the App Store keyword field for this app. You MUST use close to 100 "
                   "characters — aim for 90-100 characters. Comma-separated keywords, NO spaces "
                   "after commas. Do NOT duplicate words already in the app name or subtitle. "
                   "Maximize unique keyword coverage by using single words and short phrases.\n"
                   "{}App info: {}\nTarget keywords to include: {}\nReply with ONLY the "
                   "comma-separated keywords, nothing else. Fill the full 100 character budget.",
                   instruction, app_info, keyword_text),
       1000});
  jobs.push_back(
      {"promotional_text", system,
       fmt::format("Write App Store promotional text for this app. You MUST write 140-170 "
                   "characters — use the full space available. Highlight the key benefit, current "
                   "promotion, or compelling value proposition. This text appears above the "
                   "description and can be updated without review. PLAIN TEXT ONLY — no "
                   "markdown, no **, no ##.\n{}App info: {}\nTarget keywords: {}\nReply with ONLY "
                   "the promotional text, nothing else. Make it compelling and fill the 170 "
                   "character limit.",
                   instruction, app_info, keyword_text),
       1000});
  jobs.push_back(
      {"whats_new", system,
       fmt::format("{}Write App Store release notes (\"What's New\" section). Write 200-500 "
                   "characters of content. PLAIN TEXT ONLY — no markdown, no **, no ##. Bullet "
                   "lists with - or • are OK.\nBased on the app info below, write realistic "
                   "release notes that cover:\n- Performance improvements and bug fixes\n- Any "
                   "feature highlights relevant to the app\n- A positive closing note encouraging "
                   "users to update\nApp info: {}\nReply with ONLY the release notes text. Make it "
                   "feel like a real app update.",
                   instruction, app_info),
       4000});
  return jobs;
}

// Never fails: a failed chat is logged and yields the field name with an empty value, so one field
// cannot fail the listing. The field name also serves as the usage operation label.
std::pair<std::string, std::string> generate_listing_field(const ListingFieldJob& job,
                                                           const AIConfig& config,
                                                           UsageTarget usage,
                                                           const ClientOptions& options) {
  logging::info(kTarget, "Generating listing field", {logging::text("field", job.field)});
  ChatCompletionRequest request;
  request.model = config.model_name;
  request.messages = {{"system", job.system_prompt}, {"user", job.user_prompt}};
  request.temperature = 0.7f;
  request.max_tokens = job.max_tokens;
  auto reply = usage.chat(job.field, config, request, options);
  if (!reply) {
    logging::warn(kTarget, "Failed to generate field, using empty",
                  {logging::text("field", job.field), logging::display("error", reply.error())});
    return {job.field, std::string()};
  }
  return {job.field, listing_text::unquote_reply(*reply)};
}

Result<json::Value> generate_full_listing(std::string_view app_info, std::string_view app_name,
                                          const std::vector<std::string>& keywords,
                                          std::string_view store, std::string_view language,
                                          const AIConfig& config, UsageTarget usage,
                                          const ClientOptions& options) {
  logging::info(kTarget, "Generating full listing via AI",
                {logging::text("store", store), logging::text("language", language),
                 logging::num("keyword_count", std::uint64_t{keywords.size()}),
                 logging::text("app_name", app_name)});
  // The same keyword list is used by both the field jobs and generate_listing.
  const std::vector<std::string> effective = effective_keywords(keywords, app_info);
  const bool google_play = store == "google_play";
  const std::vector<ListingFieldJob> jobs = listing_field_jobs(app_info, effective, store, language);

  // The small requests go out on their own threads while this one waits for the listing.
  std::vector<std::future<std::pair<std::string, std::string>>> pending;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    try {
      // Captured by value, so each thread works on its own copy of the job, config, usage target
      // and options while this call goes on.
      pending.push_back(std::async(std::launch::async, [job = jobs[i], config, usage, options] {
        return generate_listing_field(job, config, usage, options);
      }));
    } catch (const std::system_error&) {
      // No thread to be had: this job runs here after the listing.
      pending.emplace_back();
    }
  }

  auto listing = generate_listing(effective, language, "professional", app_name, config, usage,
                                  std::optional<std::string_view>(store), options);

  std::vector<std::pair<std::string, std::string>> fields;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    // A default-constructed future from the catch above is not valid; that marks the jobs to run
    // here, one after another, on this thread.
    if (pending[i].valid()) {
      // get() blocks until that thread's field is done, and the results keep the order of the
      // jobs.
      fields.push_back(pending[i].get());
    } else {
      fields.push_back(generate_listing_field(jobs[i], config, usage, options));
    }
  }
  // Checked only after every field has been collected, so no field thread is still running when
  // the call fails.
  if (!listing) return fail(listing.error());

  json::Value result = json::Value::object();
  copy_string(*listing, "title", result, "app_name");
  // Example: the listing's "subtitle" becomes "short_description" for Google Play and stays
  // "subtitle" for the App Store.
  copy_string(*listing, "subtitle", result, google_play ? "short_description" : "subtitle");
  copy_string(*listing, "description", result, "description");
  // The field replies are stripped here; the loop below covers only the keys taken from the
  // listing, and logs a warning when stripping changes one of them.
  for (auto& [field, value] : fields) result[field] = strip_markdown(value);

  for (std::string_view key : {"app_name", "subtitle", "short_description", "description"}) {
    auto it = result.find(key);
    if (it == result.end()) continue;
    std::string stripped = strip_markdown(it->get_ref<const std::string&>());
    if (stripped != it->get_ref<const std::string&>()) {
      logging::warn(kTarget, "Stripped markdown from full listing field",
                    {logging::text("field", key)});
      *it = std::move(stripped);
    }
  }

  // A generic lambda, so the same loop serves both fixed-size limit arrays. It runs after every
  // markdown pass, so the budgets are measured on the stripped text.
  const auto apply_limits = [&](auto const& limits) {
    for (const Limit& limit : limits) {
      auto it = result.find(limit.key);
      if (it == result.end()) continue;
      *it = listing_text::cut_to_limit(it->get_ref<const std::string&>(), limit.chars,
                                       limit.separator);
    }
  };
  // For example, "keywords" is passed to cut_to_limit with 100 and ',' only for the App Store,
  // since the Google Play table has no such key.
  if (google_play) {
    apply_limits(kGooglePlayLimits);
  } else {
    apply_limits(kAppStoreLimits);
  }

  logging::info(kTarget, fmt::format("Full listing generation complete for store={}", store));
  return result;
}

}  // namespace ostrel::ai
