// The page the window shows once the app's page has stopped working too often to load it again.
#include <string>
#include <string_view>

#include "lib/desktop.hpp"

namespace ostrel::lib {

namespace {

// Replaces the five characters HTML treats as markup or quote delimiters with entities, so a
// folder path such as C:\a&b<c> is shown as text (C:\a&amp;b&lt;c&gt;); every other byte,
// multibyte UTF-8 included, is copied as it is.
std::string escape_html(std::string_view text) {
  std::string out;
  // The reserve is only a lower bound: each replaced character makes the output longer, so the
  // string may still grow.
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// Builds the whole page as one string; only the log folder path is escaped, while the count, the
// fixed phrases and the start address go in as they are.
std::string stopped_page_html(const platform::PageProcessEnd& end, const std::filesystem::path& logs) {
  const std::string start = std::string(kAppScheme) + "://" + std::string(kAppHost) + "/";
  // Worked: in_a_row 1 reads "once", 3 reads "3 times".
  const std::string times = end.in_a_row == 1 ? std::string("once") : std::to_string(end.in_a_row) + " times";
  const std::string last = end.out_of_memory ? "the last time because it ran out of memory"
                                             : "the last time it crashed or was ended by the system";
  // Without a known log folder the text points to the log in general instead of a path.
  const std::string where =
      logs.empty() ? std::string("in Ostrel&#39;s log")
                   : "in the newest <code>ostrel.log</code> file of the folder <code>" + escape_html(logs.string()) +
                         "</code>";
  // The Content-Security-Policy allows nothing but inline styles, so the page loads no script or
  // other resource; the Try again link works as plain navigation.
  std::string html = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<title>Ostrel stopped loading its window</title>
<style>
  body { font: 15px/1.5 system-ui, sans-serif; color: #1f2933; background: #f5f6f8; margin: 0; }
  main { max-width: 34rem; margin: 12vh auto; padding: 2rem 2.25rem; background: #fff; border-radius: 10px;
         box-shadow: 0 1px 3px rgba(0, 0, 0, .12); }
  h1 { font-size: 1.3rem; margin: 0 0 1rem; }
  code { font-size: .9em; overflow-wrap: anywhere; }
  a.try { display: inline-block; margin: .5rem 0 1rem; padding: .5rem 1.25rem; border-radius: 6px;
          background: #2563eb; color: #fff; text-decoration: none; font-weight: 600; }
  .hint { color: #52606d; font-size: .92em; }
</style></head>
<body><main>
<h1>Ostrel&#39;s window stopped working</h1>
<p>The page in this window stopped )";
  html += times + " in a row within a few minutes, " + last + ", so Ostrel no longer reloads it.</p>\n";
  html += "<p>What happened each time is written " + where + ".</p>\n";
  html += "<p><a class=\"try\" href=\"" + start + "\">Try again</a></p>\n";
  html += "<p class=\"hint\">If it stops again, quit Ostrel (Quit Ostrel in its tray menu) and start it again";
  // The advice to free memory is added only when the last end was for lack of memory.
  if (end.out_of_memory) html += ", after closing other programs to free memory";
  html += ".</p>\n</main></body></html>\n";
  return html;
}

}  // namespace ostrel::lib
