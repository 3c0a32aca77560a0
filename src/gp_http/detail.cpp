/*
 * Fetches and reads one Google Play app details page. fetch_app_detail builds a URL whose hl is
 * the language and whose gl is the country that language maps to. It fetches the page with
 * get_page, turns 404 and other non-2xx statuses into errors, and passes the body to
 * parse_app_detail. The parser takes the first "ds:5" page-data block that parses and reads fields
 * from the app array at ds:5[1][2] by fixed index paths. A missing or wrongly typed field leaves
 * its value empty or absent instead of failing.
 */
#include "gp_http/detail.hpp"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "gp_http/client.hpp"
#include "gp_http/page_readers_internal.hpp"
#include "logging.hpp"
#include "scraper/languages.hpp"
#include "support/http.hpp"

namespace ostrel::gp_http {
namespace {

using support::json::Node;
namespace http = support::http;

// Copies the string found at path p. It is absent when the path leaves the data or ends on a value
// that is not a string.
std::optional<std::string> opt_string_at(Node app, std::initializer_list<std::size_t> p) {
  const auto s = app.at(p).string();
  if (!s) return std::nullopt;
  return std::string(*s);
}

// Integers from 0 to 2^63 - 1 only; fractions and negative numbers are not a count.
std::optional<std::uint64_t> count_at(Node app, std::initializer_list<std::size_t> p) {
  const auto n = app.at(p).non_negative();
  // For example, 2^63 passes non_negative but exceeds the int64 maximum, so it gives nothing.
  if (n && *n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return n;
  return std::nullopt;
}

}  // namespace

Result<scraper::AppDetail> parse_app_detail(std::string_view html, std::string_view app_id) {
  std::vector<RawPageDataBlock> blocks = find_init_data_blocks(html);
  detail::BlockReader reader;
  // A "ds:5" block that fails to parse is skipped for the next one with that key. The returned
  // node may point into storage held by reader, so reader must outlive data and app.
  const Node data = reader.first_with_key(blocks, "ds:5");
  if (!data) return fail("Could not find ds:5 block in app detail HTML");
  // App data that is not an array holds none of the fields: a page of another shape, not an
  // app without facts.
  const Node app = data.at({1, 2});
  if (!app.is_array()) return fail("App data not found at ds:5[1][2]");

  scraper::AppDetail out;
  out.app_id = std::string(app_id);
  out.store = "Google Play";
  out.title = opt_string_at(app, {0, 0}).value_or("");
  out.description = opt_string_at(app, {72, 0, 1}).value_or("");
  AppMetadata& m = out.metadata;
  m.avg_rating = app.at({51, 0, 1}).number();
  m.rating_count = count_at(app, {51, 2, 1});
  m.download_count = opt_string_at(app, {13, 0});
  m.developer = opt_string_at(app, {37, 0});
  m.category = opt_string_at(app, {79, 0, 0, 0});
  m.app_id = std::string(app_id);
  // Unlike the fetch URL, this link has no hl or gl and puts the id in unchanged.
  m.store_url = store_url(app_id);
  return out;
}

Result<scraper::AppDetail> fetch_app_detail(std::string_view app_id, std::string_view lang) {
  std::string_view country = scraper::lang_to_country(lang);
  // All three parts are percent-encoded here, unlike store_url, which inserts the id unchanged.
  std::string url = fmt::format("{}/store/apps/details?id={}&hl={}&gl={}", play_base_url(),
                                http::percent_encode(app_id), http::percent_encode(lang),
                                http::percent_encode(country));
  logging::info(detail::kTarget, "GP HTTP app detail",
                {logging::text("app_id", app_id), logging::text("lang", lang),
                 logging::text("url", url)});

  auto response = get_page(std::move(url), "detail");
  if (!response) return fail(response.error());
  // 404 is checked before the general 2xx test so a missing app gets its own message. Transport
  // faults and 429 have already failed inside get_page.
  if (response->status == 404) return fail(fmt::format("App not found: {}", app_id));
  if (response->status < 200 || response->status > 299)
    return fail(fmt::format("GP detail HTTP error: {} for {}", status_with_reason(response->status),
                            app_id));

  Result<scraper::AppDetail> parsed = parse_app_detail(response->body, app_id);
  // A parse error is returned as it is, without the success log.
  if (!parsed) return parsed;
  logging::info(detail::kTarget, "GP HTTP detail parsed",
                {logging::text("app_id", app_id), logging::text("title", parsed->title),
                 logging::num("desc_len", static_cast<std::uint64_t>(parsed->description.size()))});
  return parsed;
}

}  // namespace ostrel::gp_http
