// App Store search hints, with an ordinary search as the fallback.
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "logging.hpp"
#include "scraper/app_store.hpp"
#include "scraper/app_store_internal.hpp"
#include "support/http.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace ostrel::scraper {

namespace http = support::http;
namespace text = support::text;
namespace log = logging;
using Json = nlohmann::json;

namespace {

// Caps the property-list path only; the JSON path keeps every term it finds.
constexpr std::size_t kMaxPlistHints = 10;
constexpr std::string_view kOpen = "<string>";
constexpr std::string_view kClose = "</string>";

// Only space, tab, CR and LF are trimmed, and only from the end.
std::string_view trim_ascii_end(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' ||
                        s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// The plist key a <string> at `pos` is the value of, or nullopt when it stands in an array.
std::optional<std::string_view> key_before(std::string_view body, std::size_t pos) {
  // Looks at the text just before the <string>, ignoring trailing whitespace:
  // "<key>term</key>\n<string>" gives "term", while "<array>\n<string>" gives nullopt.
  std::string_view before = trim_ascii_end(body.substr(0, pos));
  constexpr std::string_view kKeyClose = "</key>";
  if (!before.ends_with(kKeyClose)) return std::nullopt;
  before.remove_suffix(kKeyClose.size());
  const std::size_t open = before.rfind("<key>");
  if (open == std::string_view::npos) return std::nullopt;
  // 5 skips the length of "<key>".
  return before.substr(open + 5);
}

void append_code_point(std::string& out, std::uint32_t cp, std::string_view original) {
  // Zero, values past 0x10FFFF and surrogate halves are not encoded; the reference is copied as
  // written, so "&#0;" stays "&#0;".
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    out.append(original);
  } else {
    text::append_utf8(out, static_cast<char32_t>(cp));
  }
}

// Plist strings are XML text: &amp; and friends, and numeric references (&#34;).
std::string decode_xml_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      out.push_back(s[i++]);
      continue;
    }
    const std::size_t semi = s.find(';', i);
    // An & with no ; within the next 10 characters is copied as a plain character, so a bare & in
    // a term survives.
    if (semi == std::string_view::npos || semi - i > 10) {
      out.push_back(s[i++]);
      continue;
    }
    const std::string_view name = s.substr(i + 1, semi - i - 1);
    const std::string_view whole = s.substr(i, semi - i + 1);
    if (name == "amp") out.push_back('&');
    else if (name == "lt") out.push_back('<');
    else if (name == "gt") out.push_back('>');
    else if (name == "quot") out.push_back('"');
    else if (name == "apos") out.push_back('\'');
    else if (name.size() > 1 && name[0] == '#') {
      // "&#x41;" and "&#X41;" read as hex 0x41, "&#65;" as decimal 65, both giving A.
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t cp = 0;
      bool ok = !digits.empty();
      for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        // The bound is checked before the next digit is added, so a value that only passes
        // 0x10FFFF on its last digit gets here as ok and append_code_point rejects it; the
        // 10-character limit keeps the arithmetic within 32 bits.
        if (d < 0 || cp > 0x10FFFF) {
          ok = false;
          break;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      }
      if (ok) append_code_point(out, cp, whole);
      else out.append(whole);
    } else {
      // Unknown named references such as "&nbsp;" are kept exactly as written.
      out.append(whole);
    }
    i = semi + 1;
  }
  return out;
}

std::vector<std::string> plist_hints(std::string_view body) {
  std::vector<std::string> hints;
  // The plist is scanned as text for <string> tags rather than parsed as XML; the cap is checked
  // before each tag.
  std::size_t pos = body.find(kOpen);
  while (pos != std::string_view::npos && hints.size() < kMaxPlistHints) {
    const std::size_t start = pos + kOpen.size();
    const std::size_t next = body.find(kOpen, start);
    // A string's text runs to the next <string> or the body's end, then is cut at the first
    // </string> inside that span.
    std::string_view part = body.substr(start, next == std::string_view::npos ? body.npos
                                                                               : next - start);
    if (const std::size_t close = part.find(kClose); close != std::string_view::npos) {
      part = part.substr(0, close);
    }
    // Each hint is a dict with its term beside a url and other strings; only terms count.
    const auto key = key_before(body, pos);
    // Strings under any key other than term are skipped; strings with no key just before them, as
    // in an array, are taken.
    if (!key || *key == "term") {
      const std::string decoded = decode_xml_text(part);
      const std::string_view term = text::trim(decoded);
      // A string that is empty after decoding and trimming adds no hint.
      if (!term.empty()) hints.emplace_back(term);
    }
    pos = next;
  }
  return hints;
}

}  // namespace

std::vector<std::string> parse_hints_body(std::string_view body) {
  // If the body is not JSON, the property-list reader is given the body as received, byte-order
  // mark included.
  auto parsed = support::json::parse_generic(detail::without_bom(body));
  if (!parsed) return plist_hints(body);
  const Json& value = *parsed;
  std::vector<std::string> hints;
  // Valid JSON of another shape gives an empty list; the plist reader is not tried for it.
  if (!value.is_object()) return hints;
  auto list = value.find("hints");
  if (list == value.end() || !list->is_array()) return hints;
  for (const Json& element : *list) {
    if (!element.is_object()) continue;
    auto term = element.find("term");
    // Elements that are not objects, or whose term is missing or not a string, are skipped.
    if (term != element.end() && term->is_string()) hints.push_back(term->get<std::string>());
  }
  return hints;
}

Result<std::vector<std::string>> fetch_app_store_suggestions(std::string_view term,
                                                             std::string_view lang,
                                                             const AppStoreContext& ctx) {
  http::Request request;
  request.url = fmt::format("{}/WebObjects/MZSearchHints.woa/wa/hints?term={}&country={}&media=software",
                            ctx.hints_url, http::percent_encode(term), lang_to_country(lang));
  request.timeout = std::chrono::seconds(5);
  log::debug(detail::kLogTarget, "Fetching App Store suggestions",
             {log::text("term", term), log::text("lang", lang)});

  auto reply = http::send(request);
  // Only a transport failure is an error; a bad status or a body with no hints turns to the
  // ordinary search below instead.
  if (!reply) {
    return fail(fmt::format("App Store suggestions request failed: {}", reply.error().message));
  }
  if (reply->status < 200 || reply->status > 299) {
    return fetch_app_store_fallback_suggestions(term, lang, ctx);
  }
  std::vector<std::string> hints = parse_hints_body(reply->body);
  if (hints.empty()) return fetch_app_store_fallback_suggestions(term, lang, ctx);
  log::debug(detail::kLogTarget, "App Store suggestions found",
             {log::num("count", static_cast<std::uint64_t>(hints.size()))});
  return hints;
}

Result<std::vector<std::string>> fetch_app_store_fallback_suggestions(std::string_view term,
                                                                      std::string_view lang,
                                                                      const AppStoreContext& ctx) {
  http::Request request;
  // The fallback asks the ordinary search endpoint for up to 50 results.
  request.url = detail::search_url(ctx.itunes_url, term, lang, 50);
  request.timeout = std::chrono::seconds(5);
  auto reply = http::send(request);
  if (!reply) {
    return fail(fmt::format("Fallback suggestions request failed: {}", reply.error().message));
  }
  std::vector<std::string> out;
  // Unlike a failed request, a bad status or an unreadable or empty answer gives an empty list,
  // not an error.
  if (reply->status < 200 || reply->status > 299) return out;
  auto parsed = parse_itunes_response(*reply);
  if (!parsed || parsed->results.empty()) return out;
  out.reserve(parsed->results.size() + 1);
  // The lower-cased term leads, then each result's app title in the search's order: "Budget" with
  // two results gives "budget" followed by both titles.
  out.push_back(text::to_lower(term));
  for (ITunesApp& app : parsed->results) out.push_back(std::move(app.track_name));
  return out;
}

}  // namespace ostrel::scraper
