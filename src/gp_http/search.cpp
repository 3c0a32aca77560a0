/*
 * Searches Google Play for one keyword by fetching the store's search page and reading the data
 * embedded in its HTML. read_search_page finds the raw data blocks, parses only the "ds:4" block
 * (or, failing that, the last block that parses) and tries three fixed index paths in turn to the
 * results list. Each item with an app id and a title becomes a (title, metadata) pair.
 * parse_search_results returns those pairs alone; search_apps builds the URL, fetches it, checks
 * the status and splits the pairs into parallel title and metadata lists, warning when no results
 * list was seen.
 */
#include "gp_http/search.hpp"

#include <fmt/format.h>

#include <array>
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

// From the chosen block's data to the list of result items, tried in this order.
constexpr std::array<std::array<std::size_t, 5>, 3> kResultPaths{{
    {0, 1, 1, 22, 0},
    {0, 1, 0, 22, 0},
    {0, 1, 0, 28, 0},
}};

// item[0] holds the app: id at [0][0], title at [3], rating at [4][1], developer at [14] and
// download count at [15]; an item without an id or title string yields nothing.
std::optional<std::pair<std::string, AppMetadata>> read_item(Node item) {
  const Node app = item[0];
  const auto app_id = app.at({0, 0}).string();
  if (!app_id) return std::nullopt;
  const auto title = app[3].string();
  if (!title) return std::nullopt;

  AppMetadata meta;
  meta.avg_rating = app.at({4, 1}).number();
  if (const auto developer = app[14].string()) meta.developer = std::string(*developer);
  if (const auto downloads = app[15].string()) meta.download_count = std::string(*downloads);
  // The store URL is derived from the app id rather than read from the page.
  meta.store_url = store_url(*app_id);
  meta.app_id = std::string(*app_id);
  return std::pair{std::string(*title), std::move(meta)};
}

struct SearchPage {
  std::vector<std::pair<std::string, AppMetadata>> results;
  // One of the paths led to a list without items: the search found nothing. A real search
  // without results has no such list either, but neither has a page of a shape this reader does
  // not know, so that case is worth a warning.
  bool empty_list = false;
};

Result<SearchPage> read_search_page(std::string_view html) {
  std::vector<RawPageDataBlock> blocks = find_init_data_blocks(html);
  detail::BlockReader reader;
  // Each reading may invalidate the node of the one before, but the fallback is read only when
  // this first one found nothing.
  Node data = reader.first_with_key(blocks, "ds:4");
  if (!data) data = reader.last_parsed(blocks);
  if (!data) return fail("No AF_initDataCallback blocks found in HTML");

  SearchPage page;
  // The paths are tried in order and the first yielding any result wins; a path not ending in an
  // array is skipped.
  for (const auto& path : kResultPaths) {
    const Node list = data.at({path[0], path[1], path[2], path[3], path[4]});
    if (!list.is_array()) continue;
    bool any_item = false;
    list.for_each([&](Node item) {
      // Null items are not counted, so a list of nulls counts as empty; a non-null item that
      // read_item refuses still counts, and with no results the next path is tried.
      if (item.is_null()) return;
      any_item = true;
      if (auto pair = read_item(item)) page.results.push_back(std::move(*pair));
    });
    // The flag is set by any path with an empty list, even when a later path then gives results.
    if (!any_item) page.empty_list = true;
    if (!page.results.empty()) break;
  }
  return page;
}

}  // namespace

Result<std::vector<std::pair<std::string, AppMetadata>>> parse_search_results(
    std::string_view html) {
  auto page = read_search_page(html);
  if (!page) return fail(page.error());
  // Whether an empty list was seen is dropped here, so the caller gets the same empty list for a
  // page without results and for a page of an unknown shape.
  return std::move(page->results);
}

Result<scraper::StoreSearchResult> search_apps(std::string_view keyword, std::string_view lang) {
  std::string_view country = scraper::lang_to_country(lang);
  std::string url = fmt::format("{}/store/search?q={}&c=apps&hl={}&gl={}", play_base_url(),
                                http::percent_encode(keyword), http::percent_encode(lang),
                                http::percent_encode(country));
  logging::info(detail::kTarget, "GP HTTP search",
                {logging::text("keyword", keyword), logging::text("lang", lang),
                 logging::text("url", url)});

  auto response = get_page(std::move(url), "search");
  if (!response) return fail(response.error());
  // A non-2xx status fails the search; a 2xx page without results does not.
  if (response->status < 200 || response->status > 299)
    return fail(fmt::format("GP search HTTP error: {}", status_with_reason(response->status)));

  auto page = read_search_page(response->body);
  if (!page) return fail(page.error());
  // Neither results nor an empty list means none of the known paths matched the page, which is
  // logged but still returns an empty result.
  if (page->results.empty() && !page->empty_list) {
    logging::warn(detail::kTarget, "No results list in GP search page data",
                  {logging::text("keyword", keyword), logging::text("lang", lang)});
  }
  auto& pairs = page->results;

  scraper::StoreSearchResult result;
  result.keyword = std::string(keyword);
  result.language = std::string(lang);
  result.store = "Google Play";
  result.titles.reserve(pairs.size());
  result.metadata.reserve(pairs.size());
  // titles and metadata share each index, one entry per pair in page order.
  for (auto& [title, meta] : pairs) {
    result.titles.push_back(std::move(title));
    result.metadata.push_back(std::move(meta));
  }
  logging::info(detail::kTarget, "GP HTTP search results parsed",
                {logging::text("keyword", keyword),
                 logging::num("count", static_cast<std::uint64_t>(result.titles.size()))});
  return result;
}

}  // namespace ostrel::gp_http
