/*
 * Renders each slide of a JSON array at each requested size by driving a private headless Chrome
 * over the DevTools pipe. The embedded or given page is written into a throwaway folder, and
 * Chrome is started through env with that folder as TMPDIR. The page is then opened as a file:
 * address and polled until its script defines renderSlide. After that renderSlide is evaluated
 * once per slide and size, awaiting its promise. The folder, process and browser are locals
 * declared in that order, so every early return tears them down in reverse. The three-argument
 * overload takes the Chrome path from saved settings.
 */
#include "screenshot_renderer/renderer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "logging.hpp"
#include "scraper/chrome_launch.hpp"
#include "scraper/chrome_process.hpp"
#include "scraper/chrome_profile.hpp"
#include "scraper/devtools.hpp"
#include "screenshot_renderer/render_page.hpp"
#include "settings.hpp"
#include "support/file.hpp"
#include "support/json.hpp"

namespace ostrel::screenshot_renderer {
namespace {

namespace json = support::json;
namespace fs = std::filesystem;
using scraper::devtools::Browser;
using scraper::devtools::Page;

constexpr std::string_view kTarget = "ostrel::screenshot_renderer";
constexpr std::string_view kChromeNotFound =
    "Chrome not found. Please install Chrome or set the path in Settings.";

// The private folder of one call: the page, Chrome's throwaway profile and its TMPDIR. Removed on
// every way out, after the browser (declared later) is gone.
Result<scraper::ChromeTempDir> make_work_dir() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return fail(fmt::format("Failed to create temp dir: {}", ec.message()));
  auto dir = scraper::ChromeTempDir::create(base, "ostrel-renderer-");
  if (!dir) return fail(fmt::format("Failed to create temp dir: {}", dir.error()));
  return dir;
}

Status write_page(const fs::path& file, std::string_view html) {
  if (auto written = support::file::write_replacing(file, html, {.mode = 0600}); !written)
    return fail(fmt::format("Failed to write renderer HTML: {}", written.error()));
  return {};
}

// The launcher's arguments for a headless Chrome on the throwaway profile, with the switches the
// rendering needs added where missing.
std::vector<std::string> render_arguments(const fs::path& profile) {
  // Running as root changes the launcher's arguments and adds --no-sandbox below.
  const bool as_root = ::geteuid() == 0;
  std::vector<std::string> args = scraper::chrome_arguments(profile, /*headless=*/true, as_root);
  // "--no-sandbox" only as root: elsewhere Chrome keeps its sandbox.
  std::vector<std::string> wanted = {"--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
                                     "--hide-scrollbars", "--force-color-profile=srgb"};
  // Index 2 places --no-sandbox right after --headless=new and --disable-gpu in the wanted order.
  if (as_root) wanted.insert(wanted.begin() + 2, "--no-sandbox");
  // Wanted flags go before "--new-window", or at the end when it is absent. The iterator is
  // advanced past each insert, so [a, --new-window] becomes [a, --headless=new, --disable-gpu,
  // ..., --new-window]. Flags already present are skipped.
  auto before = std::find(args.begin(), args.end(), "--new-window");
  for (const auto& flag : wanted) {
    if (std::find(args.begin(), args.end(), flag) != args.end()) continue;
    before = std::next(args.insert(before, flag));
  }
  return args;
}

// The text of an exception that Runtime.evaluate reports.
std::string exception_text(const json::Value& details) {
  // The exception's description is preferred, then its string value, then the details' own text,
  // and last a fixed wording.
  if (auto ex = details.find("exception"); ex != details.end() && ex->is_object()) {
    if (auto d = ex->find("description"); d != ex->end() && d->is_string()) return d->get<std::string>();
    if (auto v = ex->find("value"); v != ex->end() && v->is_string()) return v->get<std::string>();
  }
  if (auto t = details.find("text"); t != details.end() && t->is_string()) return t->get<std::string>();
  return "exception in the page";
}

// Evaluates the expression, awaiting the promise it gives; the value by value.
Result<json::Value> evaluate_awaited(const Page& page, std::string_view expression) {
  // awaitPromise makes the reply carry what an async renderSlide resolves to rather than the
  // promise. returnByValue brings that value back as JSON.
  json::Writer params;
  params.begin_object()
      .field("expression", expression)
      .key("awaitPromise")
      .boolean(true)
      .key("returnByValue")
      .boolean(true)
      .end_object();
  auto reply = page.call("Runtime.evaluate", params.str());
  if (!reply) return fail(reply.error());
  auto parsed = json::parse_generic(*reply);
  if (!parsed) return fail(parsed.error());
  if (auto ex = parsed->find("exceptionDetails"); ex != parsed->end() && ex->is_object())
    return fail(exception_text(*ex));
  auto result = parsed->find("result");
  // A reply without a result becomes null, which the caller then reports as not a string.
  if (result == parsed->end() || !result->is_object()) return json::Value();
  auto value = result->find("value");
  return value == result->end() ? json::Value() : *value;
}

// The page's script has run once renderSlide is defined; a page that never gets there fails.
Status wait_for_render_function(const Page& page, const RenderOptions& options) {
  // The deadline is read from options.clock and the poll uses options.sleeper, so both can be
  // replaced. The wait cannot be stopped early.
  const auto deadline = options.clock->now() + options.page_ready_timeout;
  for (;;) {
    auto ready = page.evaluate("typeof renderSlide === 'function'");
    // A boolean result's JSON text is "true"; anything else, including an evaluation error, means
    // polling again.
    if (ready && ready->json == "true") return {};
    if (options.clock->now() >= deadline) {
      return fail(fmt::format("Failed to open page: renderSlide is not defined{}",
                              ready ? "" : fmt::format(" ({})", ready.error())));
    }
    options.sleeper->sleep_for(options.poll_interval);
  }
}

}  // namespace

Result<RenderedImages> render_slides(std::string_view slides_json, const std::vector<ScreenshotSize>& sizes,
                                     std::string_view format, const RenderOptions& options) {
  auto slides = json::parse_generic(slides_json);
  if (!slides) return fail(fmt::format("Invalid slides JSON: {}", slides.error()));
  if (!slides->is_array()) {
    return fail(fmt::format("Invalid slides JSON: invalid type: {}, expected a sequence",
                            json::describe(*slides)));
  }
  // The format goes into the page's script, so only the two known words are let through.
  if (format != "jpeg" && format != "png")
    return fail(fmt::format("Unsupported screenshot format: {} (expected \"jpeg\" or \"png\")", json::quote(format)));
  // An empty array returns no images without creating a folder or launching Chrome.
  if (slides->empty()) return RenderedImages{};

  auto dir = make_work_dir();
  if (!dir) return fail(dir.error());
  const fs::path page_file = dir->path() / "renderer.html";
  // options.page_html replaces the embedded page when set.
  if (auto written = write_page(page_file, options.page_html ? *options.page_html : RENDER_PAGE_HTML); !written)
    return fail(written.error());
  const std::string page_url = "file://" + page_file.string();

  std::string chrome;
  // An explicit non-empty path wins; otherwise find_chrome is asked, and finding nothing is a
  // configuration error.
  if (options.chrome_path && !options.chrome_path->empty()) {
    chrome = *options.chrome_path;
  } else if (auto found = scraper::find_chrome()) {
    chrome = std::move(*found);
  } else {
    return fail(fmt::format("Chrome config error: {}", kChromeNotFound));
  }

  // Only a path containing a slash is checked for the execute bit. A bare name is left to env's
  // PATH lookup, and errno comes from access.
  if (chrome.find('/') != std::string::npos && ::access(chrome.c_str(), X_OK) != 0)
    return fail(fmt::format("Failed to launch Chrome: {}", std::strerror(errno)));
  // Chrome is started through env with TMPDIR in the private folder: it is killed at the end and
  // could not tidy its own temporary files, which then go with the folder.
  std::vector<std::string> args = render_arguments(dir->path() / "profile");
  // The command becomes env TMPDIR=<folder> <chrome> <args...>.
  args.insert(args.begin(), {"TMPDIR=" + dir->path().string(), chrome});
  auto spawned = scraper::spawn_with_devtools_pipe("env", args);
  if (!spawned) return fail(fmt::format("Failed to launch Chrome: {}", spawned.error()));
  // Dropped in reverse order on every way out: the connection, then Chrome, then the folder.
  scraper::ChromeProcess child = std::move(spawned->process);
  Browser browser = Browser::over_pipe(spawned->to_browser, spawned->from_browser, options.command_timeout);
  // The first command checks that Chrome actually answers on the pipe before any page is opened.
  if (auto version = browser.call("Browser.getVersion"); !version)
    return fail(fmt::format("Failed to launch Chrome: {}", version.error()));

  auto page = browser.new_page(page_url);
  if (!page) return fail(fmt::format("Failed to open page: {}", page.error()));
  if (auto ready = wait_for_render_function(*page, options); !ready) return fail(ready.error());

  // The format is already limited to jpeg or png and is quoted once as a JavaScript string
  // argument.
  const std::string format_arg = json::quote(format);
  RenderedImages images;
  for (std::size_t i = 0; i < slides->size(); ++i) {
    const std::size_t number = i + 1;
    // Each slide is written back as compact JSON and placed as the first argument of renderSlide.
    const std::string slide = json::write_compact((*slides)[i]);
    for (const auto& size : sizes) {
      const std::string expression = fmt::format("(async () => await renderSlide({}, {}, {}, {}))()", slide,
                                                 size.width, size.height, format_arg);
      auto value = evaluate_awaited(*page, expression);
      if (!value) return fail(fmt::format("Failed to render slide {}: {}", number, value.error()));
      if (!value->is_string())
        return fail(fmt::format("Failed to get data for slide {}: invalid type: {}, expected a string", number,
                                json::describe(*value)));
      // Images are grouped by size key in slide order, so two slides at sizes A and B give A: [s1,
      // s2] and B: [s1, s2].
      images[std::string(size.key)].push_back(value->get<std::string>());
      logging::info(kTarget, "Rendered screenshot to base64",
                    {logging::num("slide", static_cast<std::uint64_t>(number)), logging::text("size", size.key)});
    }
  }

  (void)browser.call("Browser.close");
  // Browser.close is only a request and its result is ignored; closing the connection and killing
  // the process follow regardless.
  browser.close();
  child.kill_and_reap();
  return images;
}

Result<RenderedImages> render_slides(std::string_view slides_json, const std::vector<ScreenshotSize>& sizes,
                                     std::string_view format) {
  RenderOptions options;
  // An empty Chrome path in the settings leaves auto-detection to find_chrome.
  const std::string configured = settings::load_settings().chromePath;
  if (!configured.empty()) options.chrome_path = configured;
  return render_slides(slides_json, sizes, format, options);
}

}  // namespace ostrel::screenshot_renderer
