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

using Value = support::json::Value;
namespace http = support::http;

// From the chosen block's data to the list of result items, tried in this order.
constexpr std::array<std::array<std::size_t, 5>, 3> kResultPaths{{
    {0, 1, 1, 22, 0},
    {0, 1, 0, 22, 0},
    {0, 1, 0, 28, 0},
}};

std::optional<std::pair<std::string, AppMetadata>> read_item(const Value& item) {
  if (!item.is_array() || item.empty()) return std::nullopt;
  const Value& app = item[0];
  if (!app.is_array() || app.empty() || !app[0].is_array() || app[0].empty() ||
      !app[0][0].is_string())
    return std::nullopt;
  if (app.size() < 4 || !app[3].is_string()) return std::nullopt;

  AppMetadata meta;
  std::string app_id = app[0][0].get<std::string>();
  if (const Value* rating = value_at(app, {4, 1}); rating && rating->is_number())
    meta.avg_rating = rating->get<double>();
  if (app.size() > 14 && app[14].is_string()) meta.developer = app[14].get<std::string>();
  if (app.size() > 15 && app[15].is_string()) meta.download_count = app[15].get<std::string>();
  meta.store_url = store_url(app_id);
  meta.app_id = std::move(app_id);
  return std::pair{app[3].get<std::string>(), std::move(meta)};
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
  std::shared_ptr<const Value> data = detail::first_block_with_key(blocks, "ds:4");
  if (!data) data = detail::last_parsed_block(blocks);
  if (!data) return fail("No AF_initDataCallback blocks found in HTML");

  SearchPage page;
  for (const auto& path : kResultPaths) {
    const Value* list = value_at(*data, path);
    if (!list || !list->is_array()) continue;
    bool any_item = false;
    for (const Value& item : *list) {
      if (item.is_null()) continue;
      any_item = true;
      if (auto pair = read_item(item)) page.results.push_back(std::move(*pair));
    }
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
  if (response->status < 200 || response->status > 299)
    return fail(fmt::format("GP search HTTP error: {}", status_with_reason(response->status)));

  auto page = read_search_page(response->body);
  if (!page) return fail(page.error());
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
