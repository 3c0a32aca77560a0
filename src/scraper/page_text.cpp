/*
 * Opens an address in the caller's Chrome and checks whether the load ended on Chrome's own error
 * page. It then lets the page settle and runs an in-page script that strips page furniture and
 * renders the rest as Markdown-marked text, then closes the page. load_failure is asked before and
 * after the settle wait. The extraction script runs only when neither check found a failure, since
 * it changes the live document.
 */
#include "scraper/page_text.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "logging.hpp"
#include "support/http.hpp"
#include "support/json.hpp"

namespace ostrel::scraper {
namespace {
constexpr std::string_view kTarget = "ostrel::scraper";

// Where the page stands, and the error code that Chrome's own error pages show.
constexpr std::string_view kWhereScript = R"JS((() => {
  const code = document.querySelector('.error-code');
  return JSON.stringify([location.href, code ? code.textContent.trim() : '']);
})())JS";

// Chrome shows a failed load (an unreachable host, a certificate it does not trust) as a page of
// its own at chrome-error://; its text is never the page's. Nothing when the page is the site's.
std::optional<std::string> load_failure(const devtools::Page& page) {
  // A page that cannot even be asked fails at the extraction that follows, with its own error.
  auto where = page.evaluate(kWhereScript);
  if (!where || !where->text) return std::nullopt;
  // The script hands back the JSON text of [href, error code]. Any other shape is taken as "not
  // known to have failed" rather than as a failure.
  const auto parsed = support::json::parse_generic(*where->text);
  if (!parsed) return std::nullopt;
  const support::json::Value& pair = *parsed;
  if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
    return std::nullopt;
  const std::string href = pair[0].get<std::string>();
  // Only Chrome's chrome-error: scheme marks a failure; a site's own error page under its own
  // address passes as content.
  if (!href.starts_with("chrome-error:")) return std::nullopt;
  const std::string code = pair[1].get<std::string>();
  // An error page without an .error-code element gets the generic wording instead of an empty
  // code.
  return fmt::format("Failed to open page: {}", code.empty() ? "Chrome could not load it" : code);
}

}  // namespace

// The script removes elements from the live document, so it must run after the load checks and the
// page is closed afterwards. nodeToMarkdown recurses bottom-up, and an element whose trimmed text
// is empty vanishes, except br, which still yields a newline. The final replace folds three or
// more newlines into one blank line.
const std::string_view PAGE_TO_MARKDOWN_SCRIPT = R"JS((() => {
  const dropTags = ['script', 'style', 'noscript', 'svg', 'nav', 'footer', 'header', 'iframe',
                    'video', 'audio'];
  for (const tag of dropTags) {
    document.querySelectorAll(tag).forEach((el) => el.remove());
  }
  const dropTests = [
    '[class*="cookie"], [class*="popup"], [class*="modal"], [class*="banner"]',
    '[id*="cookie"], [id*="popup"], [id*="modal"], [id*="banner"]',
    '[class*="sidebar"], [class*="menu"], [class*="nav"]',
    '[role="navigation"], [role="banner"], [role="complementary"]',
  ];
  for (const selector of dropTests) {
    try {
      document.querySelectorAll(selector).forEach((el) => el.remove());
    } catch (e) {}
  }

  const root = document.querySelector('main') || document.querySelector('article') || document.body;

  function nodeToMarkdown(node) {
    if (node.nodeType === Node.TEXT_NODE) return node.textContent.replace(/\s+/g, ' ');
    if (node.nodeType !== Node.ELEMENT_NODE) return '';
    const tag = node.tagName.toLowerCase();
    let content = '';
    for (const child of node.childNodes) content += nodeToMarkdown(child);
    content = content.trim();
    if (!content) return tag === 'br' ? '\n' : '';
    switch (tag) {
      case 'h1': case 'h2': case 'h3': case 'h4': case 'h5': case 'h6':
        return '\n' + '#'.repeat(Number(tag[1])) + ' ' + content + '\n';
      case 'p':
        return '\n' + content + '\n';
      case 'br':
        return '\n';
      case 'li':
        return '- ' + content + '\n';
      case 'ul': case 'ol':
        return '\n' + content;
      case 'a': {
        const href = node.getAttribute('href');
        if (href && !href.startsWith('#') && !href.startsWith('javascript:')) {
          return '[' + content + '](' + href + ')';
        }
        return content;
      }
      case 'strong': case 'b':
        return '**' + content + '**';
      case 'em': case 'i':
        return '*' + content + '*';
      case 'code':
        return '`' + content + '`';
      case 'blockquote':
        return '\n> ' + content.replace(/\n/g, '\n> ') + '\n';
      case 'div': case 'section': case 'article': case 'main':
        return '\n' + content + '\n';
      default:
        return content;
    }
  }

  return nodeToMarkdown(root).replace(/\n{3,}/g, '\n\n').trim();
})())JS";

Result<std::string> fetch_url_markdown(LaunchedChrome& chrome, std::string_view url,
                                       support::Sleeper& sleeper, std::stop_token stop) {
  // Schemes such as file: or chrome: are refused here, before a page is opened.
  const std::string scheme = support::http::url_scheme(url);
  if (scheme != "http" && scheme != "https")
    return fail("Only http and https addresses can be turned into text");

  logging::info(kTarget, "Fetching URL with Chrome for markdown extraction",
                {logging::text("url", url)});
  auto page = chrome.browser.new_page(url);
  if (!page) return fail(fmt::format("Failed to open page: {}", page.error()));

  // Looked at before the wait, so a failed load costs none, and after it, for a page that went on
  // to an address that fails.
  auto failed = load_failure(*page);
  // A page already on an error page skips the 3 s wait entirely.
  if (!failed) {
    // A stop during the wait still closes the page before returning "Stopped", so no tab is left
    // open in the shared browser.
    if (!sleeper.sleep_for(kPageSettleWait, stop)) {
      (void)page->close();
      return fail(support::kStoppedError);
    }
    // Checked again because the page may have moved on during the wait to an address that failed
    // to load.
    failed = load_failure(*page);
  }
  if (failed) {
    (void)page->close();
    return fail(std::move(*failed));
  }

  auto value = page->evaluate(PAGE_TO_MARKDOWN_SCRIPT);
  if (!value) return fail(fmt::format("Failed to extract content: {}", value.error()));
  // A failed close discards the extracted text and returns only the error.
  if (auto closed = page->close(); !closed)
    return fail(fmt::format("Failed to close page: {}", closed.error()));

  // A script value that is not a string, such as undefined, becomes the empty text rather than an
  // error.
  std::string text = value->text.value_or("");
  logging::info(kTarget, "Extracted markdown from URL",
                {logging::num("chars", static_cast<std::uint64_t>(text.size()))});
  return text;
}

}  // namespace ostrel::scraper
