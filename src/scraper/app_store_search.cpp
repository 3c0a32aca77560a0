// App Store keyword search, its reply reader and the volume estimate.
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "logging.hpp"
#include "scraper/app_store.hpp"
#include "scraper/app_store_internal.hpp"
#include "support/clock.hpp"
#include "support/endpoints.hpp"
#include "support/http.hpp"
#include "support/json.hpp"
#include "support/json_tape.hpp"
#include "support/text.hpp"

namespace ostrel::scraper {

namespace http = support::http;
namespace json = support::json;
namespace text = support::text;
namespace log = logging;

namespace detail {

std::string status_line(int status) {
  std::string_view phrase = http::reason_phrase(status);
  if (phrase.empty()) phrase = "<unknown status code>";
  return fmt::format("{} {}", status, phrase);
}

std::string search_url(std::string_view base, std::string_view term, std::string_view lang,
                       int limit) {
  // The term is percent-encoded, and the country parameter comes from lang_to_country(lang) rather
  // than from the language as given.
  return fmt::format("{}/search?term={}&country={}&media=software&limit={}", base,
                     http::percent_encode(term), lang_to_country(lang), limit);
}

// A null sleeper in the context falls back to the real sleeper, so a caller can supply its own and
// leave the rest unchanged; random_of below works the same way.
support::Sleeper& sleeper_of(const AppStoreContext& ctx) {
  return ctx.sleeper ? *ctx.sleeper : support::real_sleeper();
}

support::Random& random_of(const AppStoreContext& ctx) {
  return ctx.random ? *ctx.random : support::real_random();
}

}  // namespace detail

// Both URLs come from the shared endpoints, and sleeper and random stay null, so sleeper_of and
// random_of hand out the real ones.
AppStoreContext default_app_store_context() {
  const support::Endpoints& e = support::endpoints();
  return AppStoreContext{e.itunes, e.itunes_hints, nullptr, nullptr};
}

namespace {

// This is the reader that words the errors, used only after the tape reading has refused a body.
// trackName is required and every other field may be absent or null. Fields are read in a fixed
// order, so the error returned names the first one that fails.
Result<ITunesApp> read_app(const json::Value& value) {
  auto reader = json::FieldReader::object(value, "struct ITunesApp");
  if (!reader) return fail(reader.error());
  ITunesApp app;
  auto name = reader->string("trackName");
  if (!name) return fail(name.error());
  app.track_name = std::move(*name);

  auto id = reader->opt_u64("trackId");
  if (!id) return fail(id.error());
  app.track_id = *id;
  auto url = reader->opt_string("trackViewUrl");
  if (!url) return fail(url.error());
  app.track_view_url = std::move(*url);
  auto rating = reader->opt_f64("averageUserRating");
  if (!rating) return fail(rating.error());
  app.average_user_rating = *rating;
  auto count = reader->opt_u64("userRatingCount");
  if (!count) return fail(count.error());
  app.user_rating_count = *count;
  auto artist = reader->opt_string("artistName");
  if (!artist) return fail(artist.error());
  app.artist_name = std::move(*artist);
  auto genre = reader->opt_string("primaryGenreName");
  if (!genre) return fail(genre.error());
  app.primary_genre_name = std::move(*genre);
  auto description = reader->opt_string("description");
  if (!description) return fail(description.error());
  app.description = std::move(*description);
  return app;
}

// The same reading straight from simdjson's tape, for bodies that hold no key twice. Anything
// the reading above would refuse gives nothing here, and the body is read again that way, which
// words the error. The tape is the generic one: each result's keys are checked for one given
// twice while they are at hand, as the record is read, instead of in a walk of their own; and it
// is read through simdjson itself, not Node, whose calls cost as much again on 200 results.
using json::Tape;
using simdjson::dom::element_type;

// Each take overload leaves `out` empty and returns true on null, and returns false on a wrong
// type. The caller turns false into nullopt, so any mismatch sends the whole body to the wording
// reader.
bool take(Tape v, std::optional<std::string>& out) {
  if (v.is_null()) return true;
  std::string_view s;
  if (v.get_string().get(s) != simdjson::SUCCESS) return false;
  out.emplace(s);
  return true;
}
bool take(Tape v, std::optional<std::uint64_t>& out) {
  switch (v.type()) {
    case element_type::NULL_VALUE: return true;
    case element_type::UINT64: out = v.get_uint64().value_unsafe(); return true;
    case element_type::INT64:
      // A negative count cannot fit the unsigned field: a trackId of -1 gives false, not a wrapped
      // value.
      if (v.get_int64().value_unsafe() < 0) return false;
      out = static_cast<std::uint64_t>(v.get_int64().value_unsafe());
      return true;
    default: return false;
  }
}
bool take(Tape v, std::optional<double>& out) {
  switch (v.type()) {
    case element_type::NULL_VALUE: return true;
    // Integers widen to double, so a rating written as 4 is read as 4.0, as it is for the tree
    // reader.
    case element_type::INT64: out = static_cast<double>(v.get_int64().value_unsafe()); return true;
    case element_type::UINT64: out = static_cast<double>(v.get_uint64().value_unsafe()); return true;
    case element_type::DOUBLE: out = v.get_double().value_unsafe(); return true;
    default: return false;
  }
}

// `keys` is room for the record's keys, kept from one record to the next.
std::optional<ITunesApp> read_app(Tape value, std::vector<std::string_view>& keys) {
  simdjson::dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  ITunesApp app;
  bool named = false;
  bool ok = true;
  // Only the contents are cleared; the capacity stays in use across every result of the body.
  keys.clear();
  for (const simdjson::dom::key_value_pair kv : object) {
    const std::string_view key = kv.key;
    const Tape v = kv.value;
    keys.push_back(key);
    const element_type type = v.type();
    // Nested values are checked for repeated keys here, while they are at hand; one repeat
    // anywhere inside refuses the body.
    if ((type == element_type::ARRAY || type == element_type::OBJECT) && !json::keys_once(v)) return std::nullopt;
    // The shortest key read is "trackId", at 7 bytes, so a shorter key is only recorded for the
    // repeat check.
    if (key.size() < 7) continue;
    // Most keys of a result are not read: the first letter and the length settle them quickly.
    switch (key[0]) {
      case 't':
        if (key == "trackName") {
          std::string_view s;
          // Unlike the optional fields, trackName must be a string: null is refused here too, as
          // it is by the wording reader.
          ok = v.get_string().get(s) == simdjson::SUCCESS;
          if (ok) app.track_name.assign(s);
          named = true;
        } else if (key == "trackId") {
          ok = take(v, app.track_id);
        } else if (key == "trackViewUrl") {
          ok = take(v, app.track_view_url);
        }
        break;
      case 'a':
        if (key == "averageUserRating") {
          ok = take(v, app.average_user_rating);
        } else if (key == "artistName") {
          ok = take(v, app.artist_name);
        }
        break;
      case 'u':
        if (key == "userRatingCount") ok = take(v, app.user_rating_count);
        break;
      case 'p':
        if (key == "primaryGenreName") ok = take(v, app.primary_genre_name);
        break;
      case 'd':
        if (key == "description") ok = take(v, app.description);
        break;
      default:
        break;
    }
    if (!ok) return std::nullopt;
  }
  // A missing trackName also gives nothing here, so that the wording reader reports the missing
  // field.
  if (!named || json::has_repeated_key(keys.data(), keys.size())) return std::nullopt;
  return app;
}

// With `in_place` set, the string's own buffer is parsed through generic_in_place; otherwise
// `body` is read through generic.
std::optional<ITunesResponse> read_tape_body(std::string_view body, const std::string* in_place) {
  json::TapeReader reader;
  const auto root = in_place ? reader.generic_in_place(*in_place) : reader.generic(body);
  simdjson::dom::object top;
  if (!root || root->get_object().get(top) != simdjson::SUCCESS) return std::nullopt;
  std::vector<std::string_view> keys;
  keys.reserve(64);
  simdjson::dom::array results;
  bool has_results = false;
  // Only "results" is kept at the top level. Every other value is just checked for repeated keys
  // inside it, and all top-level keys go into `keys` for the repeat check below.
  for (const simdjson::dom::key_value_pair kv : top) {
    keys.push_back(kv.key);
    if (kv.key == "results") {
      // A "results" that is not an array leaves has_results false, so the wording reader then
      // reports its type.
      has_results = kv.value.get_array().get(results) == simdjson::SUCCESS;
    } else if (!json::keys_once(kv.value)) {
      return std::nullopt;
    }
  }
  if (!has_results || json::has_repeated_key(keys.data(), keys.size())) return std::nullopt;
  ITunesResponse response;
  response.results.reserve(results.size());
  for (const Tape element : results) {
    // The same `keys` vector is reused for each record; read_app clears it first.
    auto app = read_app(element, keys);
    if (!app) return std::nullopt;
    response.results.push_back(std::move(*app));
  }
  return response;
}

Result<ITunesResponse> read_body(std::string_view body, const std::string* in_place) {
  // On nullopt the body is parsed again as a tree. That path's result, either the response or an
  // error naming the bad field, is what gets returned.
  if (auto fast = read_tape_body(body, in_place)) return std::move(*fast);
  auto value = json::parse(body);
  if (!value) return fail(value.error());
  auto reader = json::FieldReader::object(*value, "struct ITunesResponse");
  if (!reader) return fail(reader.error());
  const json::Value* results = reader->find("results");
  if (!results) return fail("missing field `results`");
  if (!results->is_array()) {
    return fail(fmt::format("invalid type: {}, expected a sequence", json::describe(*results)));
  }
  ITunesResponse response;
  response.results.reserve(results->size());
  for (const auto& element : *results) {
    auto app = read_app(element);
    if (!app) return fail(app.error());
    response.results.push_back(std::move(*app));
  }
  return response;
}

}  // namespace

// A bare string_view offers no owned buffer to read in place.
Result<ITunesResponse> parse_itunes_body(std::string_view body) { return read_body(body, nullptr); }

// The body as received usually has room after it for the reader's padding: read in place.
Result<ITunesResponse> parse_itunes_response(const http::Response& response) {
  return read_body(response.body, &response.body);
}

AppMetadata app_metadata_from(const ITunesApp& app) {
  AppMetadata m;
  m.avg_rating = app.average_user_rating;
  m.rating_count = app.user_rating_count;
  m.developer = app.artist_name;
  m.category = app.primary_genre_name;
  // A present id is written in decimal, so 284882215 becomes "284882215"; an absent id leaves
  // app_id untouched.
  if (app.track_id) m.app_id = std::to_string(*app.track_id);
  m.store_url = app.track_view_url;
  return m;
}

// Makes up to 5 attempts, asking for 50 results with a 30 s timeout each. A failed send or a
// non-2xx other than 403/429 waits 2×attempt seconds (2, 4, 6, then 8). 403 and 429 back off
// exponentially, and an unparsable reply is retried at once. After the fifth attempt the last
// error is wrapped in the final message.
Result<StoreSearchResult> search_app_store(std::string_view keyword, std::string_view lang,
                                           const AppStoreContext& ctx, std::stop_token stop) {
  constexpr int kAttempts = 5;
  http::Request request;
  request.url = detail::search_url(ctx.itunes_url, keyword, lang, 50);
  request.timeout = std::chrono::seconds(30);

  log::info(detail::kLogTarget, "App Store search",
            {log::text("keyword", keyword), log::text("lang", lang),
             log::display("url", request.url)});

  support::Sleeper& sleeper = detail::sleeper_of(ctx);
  std::string last_error;
  // A stopped search begins no wait and sends no further attempt.
  auto pause = [&](std::chrono::milliseconds d) {
    // Returns false, ending the search as stopped, when a stop is already requested or the sleeper
    // reports false.
    return !stop.stop_requested() && sleeper.sleep_for(d, stop);
  };
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // On the fifth attempt `more` is false, so a failure there records its error and waits for
    // nothing.
    const bool more = attempt < kAttempts;
    if (stop.stop_requested()) return fail(support::kStoppedError);
    auto reply = http::send(request);
    if (!reply) {
      last_error = fmt::format("App Store request failed: {}", reply.error().message);
      if (more) {
        log::warn(detail::kLogTarget, "App Store request failed, retrying",
                  {log::num("attempt", attempt), log::display("error", last_error),
                   log::text("keyword", keyword)});
        if (!pause(std::chrono::seconds(2 * attempt))) return fail(support::kStoppedError);
      }
      continue;
    }
    const int status = reply->status;
    if (status < 200 || status > 299) {
      last_error = fmt::format("App Store API returned {}: {}", detail::status_line(status),
                               text::from_lossy(reply->body));
      if (!more) continue;
      if (status == 403 || status == 429) {
        // The base doubles each attempt and up to 999 ms of jitter is added. Attempt 1 waits
        // 3000–3999 ms and attempt 4 waits 24000–24999 ms.
        const std::uint64_t backoff_ms = (std::uint64_t{3000} << (attempt - 1)) +
                                         detail::random_of(ctx).next_u64() % 1000;
        log::warn(detail::kLogTarget, "App Store rate limited, backing off",
                  {log::num("attempt", attempt), log::num("backoff_ms", backoff_ms),
                   log::text("keyword", keyword)});
        if (!pause(std::chrono::milliseconds(backoff_ms))) return fail(support::kStoppedError);
      } else {
        if (!pause(std::chrono::seconds(2 * attempt))) return fail(support::kStoppedError);
      }
      continue;
    }
    auto parsed = parse_itunes_response(*reply);
    if (!parsed) {
      // A reply that is not the expected shape is usually a hiccup: ask again at once.
      last_error = fmt::format("Failed to parse App Store response: {}", parsed.error());
      continue;
    }

    StoreSearchResult result;
    result.keyword = std::string(keyword);
    result.language = std::string(lang);
    result.store = std::string(detail::kAppStore);
    result.titles.reserve(parsed->results.size());
    result.metadata.reserve(parsed->results.size());
    // titles and metadata stay parallel: index i in both comes from the same result, in reply
    // order.
    for (const ITunesApp& app : parsed->results) {
      result.titles.push_back(app.track_name);
      result.metadata.push_back(app_metadata_from(app));
    }
    log::info(detail::kLogTarget, "App Store results found",
              {log::num("count", static_cast<std::uint64_t>(result.titles.size())),
               log::text("keyword", keyword), log::text("lang", lang)});
    return result;
  }
  return fail(fmt::format("App Store search failed after {} attempts: {}", kAttempts, last_error));
}

// No results at all scores 5. Otherwise the number of matching titles picks a band: 0→15, 1→30,
// 2→40, 3–4→55, 5–7→65, 8–12→80, 13–18→90, and 19 or more→100.
double app_store_volume_score(std::size_t total, std::size_t matches) {
  if (total == 0) return 5;
  if (matches == 0) return 15;
  if (matches == 1) return 30;
  if (matches == 2) return 40;
  if (matches <= 4) return 55;
  if (matches <= 7) return 65;
  if (matches <= 12) return 80;
  if (matches <= 18) return 90;
  return 100;
}

// Makes a single attempt with no retry: 25 results and a 5 s timeout. A failed send, a non-2xx
// status, an unparsable body or a stop all leave total at 0, so the score is 5.
double estimate_app_store_volume(std::string_view keyword, std::string_view lang,
                                 const AppStoreContext& ctx, std::stop_token stop) {
  const std::string lower = text::to_lower(keyword);
  // Words under 3 bytes are too common to mean anything; one CJK character is already 3.
  std::vector<std::string_view> words;
  // The views point into `lower`, which outlives them. When every word is shorter than 3 bytes,
  // nothing can match, and any results score 15.
  for (const std::string_view w : text::split_white_space(lower)) {
    if (w.size() >= 3) words.push_back(w);
  }

  http::Request request;
  request.url = detail::search_url(ctx.itunes_url, keyword, lang, 25);
  request.timeout = std::chrono::seconds(5);

  std::size_t total = 0;
  std::size_t matches = 0;
  // A stopped estimate sends nothing; its score is not used.
  std::expected<http::Response, http::Error> reply = std::unexpected(http::Error{});
  if (!stop.stop_requested()) reply = http::send(request);
  if (reply && reply->status >= 200 && reply->status <= 299) {
    if (auto parsed = parse_itunes_response(*reply)) {
      total = parsed->results.size();
      for (const ITunesApp& app : parsed->results) {
        // The search used the keyword as given, but matching compares lowercased text on both
        // sides.
        const std::string title = text::to_lower(app.track_name);
        for (const auto& w : words) {
          // Each title counts once, however many words it holds. For "photo editor pro", the title
          // "Photo Editor" adds 1.
          if (title.find(w) != std::string::npos) {
            ++matches;
            break;
          }
        }
      }
    }
  }

  const double score = app_store_volume_score(total, matches);
  log::debug(detail::kLogTarget, "AS volume estimate",
             {log::text("keyword", keyword), log::num("score", score),
              log::num("total_results", static_cast<std::uint64_t>(total)),
              log::num("keyword_matches", static_cast<std::uint64_t>(matches))});
  return score;
}

}  // namespace ostrel::scraper
