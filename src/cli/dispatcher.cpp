// Mode choice, the dispatcher and the handlers it runs inline.
#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "cli/cli.hpp"
#include "cli/common.hpp"
#include "settings.hpp"
#include "support/http.hpp"
#include "support/text.hpp"
#include "store_credentials.hpp"

namespace ostrel::cli {

namespace detail {

// Decides whether a run goes through the command line. For one that does, run_cli checks the
// one-time password and then passes the parsed Commands alternative to its handler through
// std::visit, returning that handler's Status unchanged. The helpers in detail open the database
// in the settings' app data folder, print a result document to stdout with write failures turned
// into a failed Status, and write escaped notices to stderr, so stdout carries only the document.
Result<db::Database> open_database() {
  auto dir = settings::app_data_dir();
  if (!dir) return fail(fmt::format("DB init failed: {}", dir.error()));
  auto database = db::Database::open(*dir);
  if (!database) return fail(fmt::format("DB init failed: {}", database.error()));
  return std::move(*database);
}

// Parts are written without checking each call and are judged once, after the flush, so a part
// lost in the buffer is caught too. errno is cleared first so that a nonzero value afterwards can
// be named as the cause. When the stream failed without setting errno, the message falls back to
// "write error".
Status write_output(std::FILE* out, std::initializer_list<std::string_view> parts) {
  errno = 0;
  for (std::string_view part : parts) std::fwrite(part.data(), 1, part.size(), out);
  // Output that did not arrive (full disk, closed pipe or descriptor) is a failed run.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    const int cause = errno;
    // Resets the stream's error mark so that a later write on the same stream is judged on its
    // own.
    std::clearerr(out);
    return fail(fmt::format("Failed to write the output: {}", cause != 0 ? std::strerror(cause) : "write error"));
  }
  return {};
}

Status print_document(std::string_view json) { return write_output(stdout, {json, "\n"}); }

// Returns nothing, so a failed write to stderr is not reported. The flush makes the line appear
// before the work that follows it.
void notice(std::string_view line) {
  // Notices repeat names and texts from outside (folders, ideas, app names): escaped, so none can
  // steer the terminal.
  std::string text = support::text::escape_controls(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace detail

namespace {

// Words that select command-line mode when they come first after the program name.
// wants_command_line reads only this list, so a subcommand added to the grammar also needs its
// name here. The array size must equal the entry count.
constexpr std::array<std::string_view, 22> kTriggers = {
    "scan",           "rescan",         "list-scans",     "show-scan",      "test-ai",
    "list-projects",  "create-project", "delete-project", "list-listings",  "get-listing",
    "update-listing", "delete-listing", "create-listing", "publish",        "expand",
    "refresh-scores", "list-screenshots", "get-screenshot", "-h",           "--help",
    "-V",             "--version",
};

}  // namespace

// args[0] is the program name, so fewer than two entries means nothing was asked. Only args[1] is
// matched against the triggers, but "--otp" counts at any position: in {"ostrel", "--otp",
// "123456", "scan"}, args[1] is "--otp", which fails the first loop and is caught by the second.
bool wants_command_line(std::span<const std::string_view> args) {
  if (args.size() < 2) return false;
  for (std::string_view t : kTriggers) {
    if (args[1] == t) return true;
  }
  for (std::string_view a : args) {
    if (a == "--otp") return true;
  }
  return false;
}

// A non-empty key from the credential store wins. Otherwise the key saved in settings is used, and
// when both are empty api_key keeps whatever AIConfig starts with.
ai::AIConfig load_ai_config() {
  const settings::AppSettings s = settings::load_settings();
  ai::AIConfig config;
  config.api_base_url = s.apiBaseUrl;
  config.model_name = s.modelName;
  auto stored = store_credentials::get_entry(store_credentials::kAiApiKey);
  if (stored && !stored->empty()) {
    config.api_key = std::move(*stored);
  } else if (!s.apiKey.empty()) {
    config.api_key = s.apiKey;
  }
  return config;
}

// Prints the document whether the test passed or not. A failed print is returned first. After a
// successful print, a failed test still returns its error so that the run fails.
Status run_test_ai() {
  const ai::AIConfig config = load_ai_config();
  // Without user-info or query: either may hold a secret.
  detail::notice(fmt::format("Testing AI connection: {} (model: {})", support::http::redact_url(config.api_base_url),
                             config.model_name));
  auto outcome = ai::test_connection(config);
  support::json::Value doc = support::json::Value::object();
  doc["status"] = outcome ? "ok" : "error";
  doc["message"] = outcome ? *outcome : outcome.error();
  if (auto printed = detail::print_document(support::json::write_compact(doc)); !printed) return printed;
  if (!outcome) return fail(outcome.error());
  return {};
}

// Anything that is not a JSON object is left as it is.
void remove_image_assets(support::json::Value& listing) {
  if (listing.is_object()) listing.erase("image_assets");
}

// The export path does the whole job, printing the document included.
Status run_get_listing(const GetListing& args) {
  if (args.export_screenshots) return export_listing(args);
  auto database = detail::open_database();
  if (!database) return fail(database.error());
  auto listing = detail::listing_by_id(*database, args.id);
  if (!listing) return fail(listing.error());
  support::json::Value doc = listing->to_json();
  if (!args.include_assets) remove_image_assets(doc);
  return detail::print_document(support::json::write_pretty(doc));
}

// True for subcommands whose handlers send requests, false for those that work on local data only.
bool sends_requests(const Commands& command) {
  // Every subcommand named, so that a new one cannot be left out. Screenshot exports draw in a
  // local Chrome over a pipe: no request.
  struct SendsRequests {
    bool operator()(const Scan&) const { return true; }
    bool operator()(const Rescan&) const { return true; }
    bool operator()(const ListScans&) const { return false; }
    bool operator()(const ShowScan&) const { return false; }
    bool operator()(const TestAi&) const { return true; }
    bool operator()(const ListProjects&) const { return false; }
    bool operator()(const CreateProject&) const { return false; }
    bool operator()(const DeleteProject&) const { return false; }
    bool operator()(const ListListings&) const { return false; }
    bool operator()(const GetListing&) const { return false; }
    bool operator()(const UpdateListing&) const { return false; }
    bool operator()(const DeleteListing&) const { return false; }
    bool operator()(const CreateListing&) const { return true; }
    bool operator()(const Publish&) const { return true; }
    bool operator()(const Expand&) const { return true; }
    bool operator()(const RefreshScores&) const { return true; }
    bool operator()(const ListScreenshots&) const { return false; }
    bool operator()(const GetScreenshot&) const { return false; }
  };
  return std::visit(SendsRequests{}, command);
}

// The password check runs before any handler, so none runs when it fails. The otp is passed as a
// view into cli, which outlives the call, or as nullopt when no password was given.
Status run_cli(const Cli& cli) {
  if (auto auth = verify_cli_auth(cli.otp ? std::optional<std::string_view>(*cli.otp) : std::nullopt); !auth) {
    return auth;
  }
  struct Dispatch {
    Status operator()(const Scan& c) const { return run_scan_command(c); }
    Status operator()(const Rescan& c) const { return run_rescan(c.scan_id); }
    Status operator()(const ListScans& c) const { return print_scan_list(c.project_id, c.limit); }
    Status operator()(const ShowScan& c) const { return print_scan_results(c.scan_id); }
    Status operator()(const TestAi&) const { return run_test_ai(); }
    Status operator()(const ListProjects&) const { return print_projects(); }
    Status operator()(const CreateProject& c) const { return create_project(c.name); }
    Status operator()(const DeleteProject& c) const { return delete_project(c.id); }
    Status operator()(const ListListings& c) const { return print_listings(c.project_id); }
    Status operator()(const GetListing& c) const { return run_get_listing(c); }
    Status operator()(const UpdateListing& c) const { return update_listing(c); }
    Status operator()(const DeleteListing& c) const { return delete_listing(c.id); }
    Status operator()(const CreateListing& c) const { return run_create_listing(c); }
    Status operator()(const Publish& c) const { return run_publish(c); }
    Status operator()(const Expand& c) const { return run_expand(c); }
    Status operator()(const RefreshScores& c) const { return run_refresh_scores(c.listing_id); }
    Status operator()(const ListScreenshots&) const { return print_screenshot_projects(); }
    Status operator()(const GetScreenshot& c) const { return print_screenshot_project(c.id); }
  };
  return std::visit(Dispatch{}, cli.command);
}

}  // namespace ostrel::cli
