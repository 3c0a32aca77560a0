/*
 * Builds Google Play's batchexecute suggestion request for a typed term, unwraps the reply's
 * JSON-inside-a-string into at most ten suggestion texts, and turns those lists into a
 * search-volume score. The fetcher picks the country for the language, posts the built body and
 * hands only a 2xx body to the parser. The volume estimate calls the fetcher once per prefix
 * length in rising order, pausing between calls. It keeps the shortest prefix length that produced
 * a match and the best list position seen on any prefix.
 */
#include "scraper/google_play_suggestions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "logging.hpp"
#include "scraper/languages.hpp"
#include "support/endpoints.hpp"
#include "support/http.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace ostrel::scraper {
namespace {

using Value = support::json::Value;
namespace http = support::http;
namespace json = support::json;
namespace text = support::text;

constexpr std::string_view kTarget = "ostrel::scraper";
constexpr std::string_view kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
constexpr std::chrono::milliseconds kTimeout{8000};
constexpr std::size_t kMaxSuggestions = 10;

// The parser's error text is dropped, so any malformed reply simply reads as absent and the
// callers fall back to an empty list.
std::optional<Value> parse_quiet(std::string_view s) {
  auto v = json::parse_generic(s);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// Rewards a match found after few typed characters: a prefix of 2 gives 50, 4 gives 30, and 7 or
// more gives 10. A one-character keyword is asked as its whole self and also scores 50.
int prefix_part(std::size_t prefix_len) {
  switch (prefix_len) {
    case 1: case 2: return 50;
    case 3: return 40;
    case 4: return 30;
    case 5: case 6: return 20;
    default: return 10;
  }
}

// Rewards a match near the top of a list: position 1 gives 50, 3 gives 35 and 8 to 10 give 10.
int position_part(std::size_t position) {
  switch (position) {
    case 1: return 50;
    case 2: return 42;
    case 3: return 35;
    case 4: return 28;
    case 5: return 22;
    case 6: case 7: return 15;
    case 8: case 9: case 10: return 10;
    default: return 5;
  }
}

}  // namespace

std::string build_google_play_suggestions_body(std::string_view term) {
  // The term is written as a quoted JSON string, so quotes and backslashes in it stay inside the
  // argument array.
  std::string args = fmt::format("[[null,[{}],[10],[2],4]]", json::quote(term));
  // The whole argument array is quoted again as a JSON string inside the envelope, which is the
  // nesting the batchexecute form expects.
  std::string envelope = fmt::format("[[[\"IJ4APc\",{}]]]", json::quote(args));
  return "f.req=" + http::percent_encode(envelope);
}

std::vector<std::string> parse_google_play_suggestions(std::string_view body) {
  std::vector<std::string> out;
  // Strips the four-character guard ")]}'" that precedes the JSON; a body without it is parsed as
  // it stands.
  if (body.size() > 3 && body.starts_with(")]}'")) body.remove_prefix(4);
  std::optional<Value> outer = parse_quiet(text::trim(body));
  if (!outer || !outer->is_array() || outer->empty()) return out;
  const Value& envelope = (*outer)[0];
  // The third element of the first envelope entry is a string holding the real payload, which has
  // to be parsed a second time below.
  if (!envelope.is_array() || envelope.size() < 3 || !envelope[2].is_string()) return out;
  std::optional<Value> inner = parse_quiet(envelope[2].get_ref<const std::string&>());
  if (!inner || !inner->is_array() || inner->empty()) return out;
  const Value& first = (*inner)[0];
  if (!first.is_array() || first.empty() || !first[0].is_array()) return out;
  // Each entry is an array whose first element is the suggestion text; entries of another shape
  // are skipped and do not count toward the cap of 10.
  for (const Value& entry : first[0]) {
    if (!entry.is_array() || entry.empty() || !entry[0].is_string()) continue;
    out.push_back(entry[0].get<std::string>());
    if (out.size() == kMaxSuggestions) break;
  }
  return out;
}

Result<std::vector<std::string>> fetch_google_play_suggestions(std::string_view term,
                                                               std::string_view lang) {
  // Unknown languages fall back to "us", so for example "pt" sends gl=br while "pt-BR" sends
  // gl=us.
  std::string_view country = lang_to_country(lang);
  http::Request request;
  request.method = "POST";
  request.url = fmt::format("{}/_/PlayStoreUi/data/batchexecute?rpcids=IJ4APc&hl={}&gl={}",
                            support::endpoints().play, http::percent_encode(lang),
                            http::percent_encode(country));
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded;charset=UTF-8"},
                     {"User-Agent", std::string(kUserAgent)}};
  request.body = build_google_play_suggestions_body(term);
  request.timeout = kTimeout;
  logging::debug(kTarget, "Fetching Google Play suggestions via batchexecute",
                 {logging::text("term", term), logging::text("lang", lang)});

  auto response = http::send(request);
  if (!response)
    return fail(fmt::format("Google Play suggestions request failed: {}", response.error().message));
  std::vector<std::string> suggestions;
  // A rejected status gives an empty list rather than an error, so the volume estimate treats it
  // like a prefix with no match.
  if (response->status < 200 || response->status > 299) return suggestions;
  suggestions = parse_google_play_suggestions(response->body);
  logging::debug(kTarget, "Google Play suggestions found",
                 {logging::num("count", static_cast<std::uint64_t>(suggestions.size()))});
  return suggestions;
}

double estimate_google_play_volume(std::string_view keyword, std::string_view lang,
                                   support::Sleeper& sleeper, std::stop_token stop) {
  // For "chess" (5 characters) the prefixes asked are 2, 3, 4 and 5. For "go" only 2 is asked,
  // because the whole keyword is already in the list. For "a" only 1 is asked.
  const std::string kw = text::to_lower(keyword);
  const std::size_t n = text::count_chars(kw);
  std::vector<std::size_t> lengths;
  for (std::size_t len : {std::size_t{2}, std::size_t{3}, std::size_t{4}})
    if (len <= n) lengths.push_back(len);
  if (std::find(lengths.begin(), lengths.end(), n) == lengths.end()) lengths.push_back(n);
  std::sort(lengths.begin(), lengths.end());

  std::optional<std::size_t> best_position;
  std::optional<std::size_t> min_prefix_len;
  for (std::size_t len : lengths) {
    if (stop.stop_requested()) break;
    std::string prefix(text::first_chars(kw, len));
    auto suggestions = fetch_google_play_suggestions(prefix, lang);
    if (suggestions) {
      for (std::size_t i = 0; i < suggestions->size(); ++i) {
        std::string s = text::to_lower((*suggestions)[i]);
        // Covers equality and either text starting with the other.
        if (kw.find(s) == std::string::npos && s.find(kw) == std::string::npos) continue;
        // Positions are counted from 1, matching the tables in position_part.
        const std::size_t position = i + 1;
        // best_position is the minimum over all prefixes. min_prefix_len is set only on the first
        // prefix that matched, and because lengths rise it is the shortest one.
        if (!best_position || position < *best_position) best_position = position;
        if (!min_prefix_len) min_prefix_len = len;
        // Only the first matching suggestion in each list counts.
        break;
      }
    }
    // The pause also follows the last request. A stop ends the loop here, and the score is built
    // from the replies received so far.
    if (!sleeper.sleep_for(std::chrono::milliseconds(200), stop)) break;
  }

  const bool found = best_position.has_value();
  // The two parts may come from different prefixes: position 2 at prefix 3 and position 1 at
  // prefix 5 score 40 + 50 = 90. With no match the score is 5.
  const double score =
      found ? static_cast<double>(prefix_part(*min_prefix_len) + position_part(*best_position)) : 5.0;
  std::vector<logging::Field> fields{logging::text("keyword", keyword), logging::num("score", score),
                                     logging::flag("in_suggest", found)};
  if (found) {
    fields.push_back(logging::num("best_position", static_cast<std::uint64_t>(*best_position)));
    fields.push_back(logging::num("min_prefix_len", static_cast<std::uint64_t>(*min_prefix_len)));
  }
  logging::log(logging::Level::Debug, kTarget, "GP volume estimate", fields);
  return score;
}

}  // namespace ostrel::scraper
