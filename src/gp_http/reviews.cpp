/*
 * Fetches Google Play reviews by posting the web client's batchexecute form request and reading
 * its framed reply. build_reviews_body writes the request arguments as a JSON string inside a JSON
 * envelope and percent-encodes it as one form field. parse_reviews_response splits the reply into
 * lines, takes the first JSON frame among the five after the guard line, pulls the result string
 * out of it and parses that string again into reviews and a continuation token. fetch_reviews
 * feeds each page's token into the next body until there is no token, an empty page or enough
 * reviews. fetch_app_detail_with_reviews adds low-rated and then newest reviews to the details,
 * with pauses between the requests.
 */
#include "gp_http/reviews.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "gp_http/client.hpp"
#include "gp_http/detail.hpp"
#include "gp_http/page_readers_internal.hpp"
#include "logging.hpp"
#include "scraper/languages.hpp"
#include "support/http.hpp"
#include "support/json.hpp"
#include "support/json_tape.hpp"
#include "support/text.hpp"

namespace ostrel::gp_http {
namespace {

using Value = support::json::Value;
namespace http = support::http;
namespace json = support::json;
using detail::kTarget;

// Fixed values of the web client's own requests; the server accepts them as they are.
constexpr std::string_view kReviewsPath =
    "/_/PlayStoreUi/data/batchexecute?rpcids=oCPfdb&source-path=%2Fstore%2Fapps%2Fdetails"
    "&f.sid=-318046251390463585&bl=boq_playuiserver_20190903.08_p0&hl={}&gl={}&authuser=0"
    "&soc-app=121&soc-platform=1&soc-device=1&_reqid=1065213&rt=c";
constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded;charset=UTF-8";
// Two reviews count as the same in the merge when the first 80 characters of their texts, as
// support::text::first_chars takes them, are equal.
constexpr std::size_t kMergeKeyChars = 80;

// Lines as the reply is framed: split at line feeds, a carriage return before one belonging to
// the break, no empty line after a final break.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Empty text gives no lines, and a final line feed adds no empty line: "a\r\nb\n" gives ["a",
  // "b"], while "a\n\nb" keeps the empty middle line.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Only a carriage return directly before a line feed is dropped; one ending an unterminated
    // last line stays in it.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// An entry holds the author's name at [1][0], the stars at [2] and the text at [4]; a review
// without text or with stars outside 1..5 is dropped, and a missing author leaves the field as it
// is.
std::optional<scraper::AppReview> read_review(json::Node entry) {
  // Whole stars only: 4.5 and 4.0 alike are refused.
  const std::optional<std::uint64_t> stars = entry[2].non_negative();
  if (!stars || *stars < 1 || *stars > 5) return std::nullopt;
  const std::optional<std::string_view> text = entry[4].string();
  if (!text || text->empty()) return std::nullopt;
  scraper::AppReview review;
  review.text = *text;
  review.rating = static_cast<std::uint8_t>(*stars);
  if (const auto author = entry[1][0].string()) review.author = std::string(*author);
  return review;
}

// The result string of a reply's outer value.
Result<std::string_view> result_of(json::Node outer) {
  // The outer line is an array whose first element is the envelope of the one call, e.g.
  // [["wrb.fr","oCPfdb","[[...]]",...]], where the result string sits at [0][2].
  if (outer.size() == 0) return fail("No element at [0]");
  const json::Node envelope = outer[0];
  std::optional<std::string_view> inner = envelope[2].string();
  if (!inner) inner = envelope[1].string();
  if (!inner) return fail("Inner JSON not found at [0][2] or [0][1]");
  return *inner;
}

// The result string of the first JSON line among the five after the prefix, as it stands in
// `reader`'s reading of that line, or in `value` when only the exact reader took it.
Result<std::string_view> result_text(const std::vector<std::string_view>& lines, json::TapeReader& reader,
                                     std::optional<Value>& value) {
  // Index 0 is the guard line and is skipped, as is every line not starting with '[' (the length
  // lines); a '[' line that neither reader parses is passed over for the next one.
  for (std::size_t i = 1; i < lines.size() && i <= 5; ++i) {
    if (lines[i].empty() || lines[i].front() != '[') continue;
    // The returned view points into the reader's strings, so it is valid only until that reader
    // parses again.
    if (auto tape = reader.generic(lines[i])) return result_of(json::Node(*tape));
    // What the tape declines (an integer past the u64 range) the exact reader may still take.
    if (auto parsed = json::parse_generic(lines[i])) {
      // Here the view points into `value`, which the caller owns and keeps, not into the reader.
      value = std::move(*parsed);
      return result_of(json::Node(*value));
    }
  }
  return fail("No valid JSON found in reviews response");
}

void read_page(json::Node inner, ReviewsPage& page) {
  // inner[0] is the list of review entries; each is read on its own, so one bad entry drops only
  // itself.
  const json::Node entries = inner[0];
  page.reviews.reserve(entries.size());
  entries.for_each([&](json::Node entry) {
    if (auto review = read_review(entry)) page.reviews.push_back(std::move(*review));
  });
  // The token is the last element of the second-to-last element of the result: with a result of
  // three elements it is inner[1]'s last item. A result of fewer than two elements, or a
  // non-string there, gives no token and so ends the paging.
  if (const std::size_t n = inner.size(); n >= 2) {
    const json::Node holder = inner[n - 2];
    if (const std::size_t m = holder.size(); m > 0) {
      if (const auto token = holder[m - 1].string()) page.token = std::string(*token);
    }
  }
}

std::string merge_key(std::string_view text) {
  return std::string(support::text::first_chars(text, kMergeKeyChars));
}

}  // namespace

std::string build_reviews_body(std::string_view app_id, std::uint8_t sort,
                               std::uint32_t page_size, std::optional<std::string_view> token) {
  // With sort 3, page size 40, no token and app "com.x" the arguments read
  // [null,[2,3,[40],null,[null,...]],["com.x",7]]; the token takes the place of the null after
  // [40].
  std::string args = fmt::format(
      "[null,[2,{},[{}],{},[null,null,null,null,null,null,null,null,null]],[{},7]]", sort,
      page_size, token ? json::quote(*token) : std::string("null"), json::quote(app_id));
  // The arguments go into the envelope as one JSON string, so their quotes are escaped before the
  // whole envelope is percent-encoded.
  std::string envelope = fmt::format("[[[\"oCPfdb\",{},null,\"generic\"]]]", json::quote(args));
  return "f.req=" + http::percent_encode(envelope);
}

Result<ReviewsPage> parse_reviews_response(std::string_view text) {
  std::vector<std::string_view> lines = split_lines(text);
  // A valid reply has at least the guard line, a length line and a JSON frame.
  if (lines.size() < 3)
    return fail(fmt::format("Reviews response has only {} lines, need at least 3", lines.size()));

  // One reader for the outer line and then the result: the result is read straight from the
  // outer reading's strings (a reading copies its text before it parses), not copied out first.
  json::TapeReader reader;
  std::optional<Value> outer;
  Result<std::string_view> inner_text = result_text(lines, reader, outer);
  if (!inner_text) return fail(inner_text.error());

  ReviewsPage page;
  // An empty, blank or literal "null" result is a page with no reviews and no token, which ends
  // the paging without an error.
  if (support::text::trim(*inner_text).empty() || *inner_text == "null") return page;

  if (auto tape = reader.strict(*inner_text)) {
    read_page(json::Node(*tape), page);
    return page;
  }
  // The exact reader words the error, or takes what the tape declines. The reading above wrote
  // over the outer one's strings, so the result is found again and kept.
  std::string kept;
  // When the outer line was read by the exact reader, inner_text points into `outer`, which the
  // strict reading did not touch, so it is copied as it stands.
  if (outer) {
    kept = *inner_text;
  } else if (auto again = result_text(lines, reader, outer)) {
    kept = *again;
  } else {
    return fail(again.error());
  }
  // `kept` owns its text, so this parse depends on no reader's buffers.
  Result<Value> inner = json::parse(kept);
  if (!inner) return fail(fmt::format("Failed to parse inner reviews JSON: {}", inner.error()));
  read_page(json::Node(*inner), page);
  return page;
}

Result<std::vector<scraper::AppReview>> fetch_reviews(std::string_view app_id,
                                                      std::string_view lang, std::uint8_t sort,
                                                      std::uint32_t max,
                                                      support::Sleeper& sleeper,
                                                      std::stop_token stop) {
  std::string_view country = scraper::lang_to_country(lang);
  // The country comes from the language through scraper::lang_to_country; both go into the query
  // percent-encoded.
  std::string url = play_base_url() + fmt::format(fmt::runtime(kReviewsPath),
                                                  http::percent_encode(lang),
                                                  http::percent_encode(country));
  logging::info(kTarget, "GP HTTP reviews",
                {logging::text("app_id", app_id), logging::text("lang", lang),
                 logging::num("sort", static_cast<int>(sort)),
                 logging::num("count", static_cast<std::uint64_t>(max))});

  Result<Client> client = build_client();
  if (!client) return fail(client.error());

  std::vector<scraper::AppReview> collected;
  std::optional<std::string> token;
  // Each page asks for at most 40 reviews: with max 10 a single page of 10 is requested, with max
  // 100 pages of 40.
  const std::uint32_t page_size = std::min(max, kReviewPageSize);

  while (true) {
    std::string body = build_reviews_body(app_id, sort, page_size, token);
    std::string last_error;
    std::optional<ReviewsPage> page;
    bool parse_failed = false;

    // The attempts end on a page, on a parse failure or after three tries; tries two and three
    // wait 500 and 1000 ms first.
    for (int attempt = 0; attempt < 3 && !page && !parse_failed; ++attempt) {
      if (stop.stop_requested()) break;
      if (attempt > 0) {
        // A sleeper returning false ends the attempts without a page, just as a stop does.
        if (!sleeper.sleep_for(std::chrono::milliseconds(500 * attempt), stop)) break;
        logging::debug(kTarget, "Retrying GP reviews request",
                       {logging::text("app_id", app_id), logging::num("attempt", attempt)});
      }
      http::Request request;
      request.method = "POST";
      request.url = url;
      request.headers.emplace_back("Content-Type", std::string(kFormContentType));
      request.body = body;
      auto response = client->send(std::move(request));
      if (!response) {
        last_error = fmt::format("Request failed: {}", response.error().message);
        logging::warn(kTarget, "GP reviews request error",
                      {logging::text("app_id", app_id), logging::display("error", last_error),
                       logging::num("attempt", attempt)});
        // A failed request, a 429 and any non-2xx status are all retried alike, each recording its
        // own last_error.
        continue;
      }
      if (response->status == 429) {
        logging::warn(kTarget, "GP reviews rate limited (429), will retry",
                      {logging::text("app_id", app_id)});
        last_error = "Rate limited (429)";
        continue;
      }
      if (response->status < 200 || response->status > 299) {
        logging::warn(kTarget, "GP reviews batchexecute non-success",
                      {logging::num("status", response->status), logging::text("app_id", app_id)});
        last_error = fmt::format("HTTP {}", status_with_reason(response->status));
        continue;
      }
      const auto response_len = static_cast<std::uint64_t>(response->body.size());
      logging::debug(kTarget, "GP reviews response received",
                     {logging::text("app_id", app_id), logging::num("response_len", response_len)});
      Result<ReviewsPage> parsed = parse_reviews_response(response->body);
      if (!parsed) {
        // A reply of another shape will not change on a second try.
        logging::warn(kTarget, "Failed to parse GP reviews",
                      {logging::text("app_id", app_id), logging::display("error", parsed.error()),
                       logging::num("response_len", response_len)});
        last_error = parsed.error();
        // Setting parse_failed ends the attempt loop at its condition without a further wait.
        parse_failed = true;
        continue;
      }
      page = std::move(*parsed);
    }

    // A page that could not be had ends the paging but not the call: what was collected is still
    // returned, and the warning is logged only when nothing was collected and no stop was asked
    // for.
    if (!page) {
      if (collected.empty() && !stop.stop_requested())
        logging::warn(kTarget, "GP reviews fetch failed after retries",
                      {logging::text("app_id", app_id), logging::display("error", last_error)});
      break;
    }

    const bool has_next = page->token.has_value();
    logging::info(kTarget, "GP reviews batch parsed",
                  {logging::text("app_id", app_id),
                   logging::num("batch", static_cast<std::uint64_t>(page->reviews.size())),
                   logging::flag("has_next", has_next)});
    const bool brought_reviews = !page->reviews.empty();
    for (auto& r : page->reviews) collected.push_back(std::move(r));
    // Paging continues only with a token, a non-empty page and fewer than max reviews; a token
    // with an empty page stops, so the same empty page is not asked for again. With max 100, pages
    // of 40 give 40, 80, then 120, which ends the paging.
    if (has_next && brought_reviews && collected.size() < max) {
      token = std::move(page->token);
      continue;
    }
    break;
  }

  // The last page can overshoot max, e.g. 120 cut to 100.
  if (collected.size() > max) collected.resize(max);
  // Stable, so reviews of equal rating keep their reply order, the lowest ratings coming first.
  std::stable_sort(collected.begin(), collected.end(),
                   [](const scraper::AppReview& a, const scraper::AppReview& b) {
                     return a.rating < b.rating;
                   });
  logging::info(kTarget, "GP HTTP reviews fetched",
                {logging::text("app_id", app_id),
                 logging::num("count", static_cast<std::uint64_t>(collected.size()))});
  return collected;
}

Result<scraper::AppDetail> fetch_app_detail_with_reviews(std::string_view app_id,
                                                         std::string_view lang,
                                                         support::Sleeper& sleeper,
                                                         std::stop_token stop) {
  // Only a stop before the details is an error; after them every stop returns the details with
  // what was gathered.
  if (stop.stop_requested()) return fail(support::kStoppedError);
  Result<scraper::AppDetail> detail = fetch_app_detail(app_id, lang);
  if (!detail) return detail;

  // A stop keeps the details and the reviews that came before it.
  auto pause = [&] { return !stop.stop_requested() && sleeper.sleep_for(std::chrono::milliseconds(200), stop); };
  if (!pause()) return detail;
  std::vector<scraper::AppReview> merged;
  // Low-rated reviews come first in the merged list; if they fail, the list starts empty and the
  // newest ones are still tried.
  auto low = fetch_reviews(app_id, lang, kSortLowRated, kReviewPageSize, sleeper, stop);
  if (low) {
    logging::info(kTarget, "GP low-rated reviews fetched",
                  {logging::text("app_id", app_id),
                   logging::num("count", static_cast<std::uint64_t>(low->size()))});
    merged = std::move(*low);
  } else {
    logging::warn(kTarget, "Failed to fetch GP low-rated reviews",
                  {logging::text("app_id", app_id), logging::display("error", low.error())});
  }

  // The newest reviews are fetched only when the second pause completes.
  if (pause()) {
    auto newest = fetch_reviews(app_id, lang, kSortNewest, kReviewPageSize, sleeper, stop);
    if (newest) {
      logging::info(kTarget, "GP newest reviews fetched",
                    {logging::text("app_id", app_id),
                     logging::num("count", static_cast<std::uint64_t>(newest->size()))});
      // Only newest reviews matching a low-rated key are dropped; repeats within the newest list
      // itself are all kept.
      std::unordered_set<std::string> low_keys;
      for (const auto& r : merged) low_keys.insert(merge_key(r.text));
      for (auto& r : *newest) {
        if (!low_keys.contains(merge_key(r.text))) merged.push_back(std::move(r));
      }
    } else {
      logging::warn(kTarget, "Failed to fetch GP newest reviews",
                    {logging::text("app_id", app_id), logging::display("error", newest.error())});
    }
  }

  // With no reviews gathered, detail->reviews is left as fetch_app_detail set it.
  if (!merged.empty()) {
    logging::info(kTarget, "GP reviews merged into detail",
                  {logging::text("app_id", app_id),
                   logging::num("review_count", static_cast<std::uint64_t>(merged.size()))});
    detail->reviews = std::move(merged);
  }
  return detail;
}

}  // namespace ostrel::gp_http
