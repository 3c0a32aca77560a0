#pragma once
// The command line's dispatcher and handlers. Every handler prints exactly one JSON document on
// standard output when it succeeds (notices go to standard error) and prints nothing on standard
// output when it fails: it returns the error text, which the program shows as "Error: " + text.
// Each handler opens its own database for its length. All calls block; the dispatcher runs them
// one at a time on the calling thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.hpp"
#include "cli/grammar.hpp"
#include "screenshot_renderer/sizes.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace ostrel::cli {

// ---- Mode choice ---------------------------------------------------------------------------

// Whether the process runs as the command-line tool: the first argument after the program path
// is a subcommand name or "-h", "--help", "-V", "--version" (exactly, case-sensitive), or any
// argument (the program path included) is exactly "--otp". `args` starts with the program path.
bool wants_command_line(std::span<const std::string_view> args);

// ---- Dispatcher ----------------------------------------------------------------------------

// Checks the one-time password, then runs the subcommand's handler and returns its outcome.
Status run_cli(const Cli& cli);

// Whether the subcommand may send a request over the network. Only these load libcurl, which the
// program does before any other thread starts; the rest never pay for it.
bool sends_requests(const Commands& command);

// The login rule: with `cliAuthEnabled` on (the default), `code` must be the current code of a
// registered client, and each client gets in at most once per 30-second step.
Status verify_cli_auth(std::optional<std::string_view> code);

// The AI endpoint from the settings; the key from the credential store, else the settings, else
// none (an empty text is never a key). Never fails.
ai::AIConfig load_ai_config();

// ---- Handlers --------------------------------------------------------------------------------

Status run_test_ai();
// `scan`: the idea from --idea or a stored listing; prints the scan document.
Status run_scan_command(const Scan& args);
// `rescan`: the stored scan's idea and languages again, brainstormed, no project, 10 per language.
Status run_rescan(std::int64_t scan_id);
Status run_get_listing(const GetListing& args);
// get-listing with an export folder: the slides exported, then the listing printed with the files.
Status export_listing(const GetListing& args);

Status print_scan_results(std::int64_t scan_id);
Status print_scan_list(std::optional<std::int64_t> project_id, std::uint64_t limit);
Status print_projects();
Status create_project(std::string_view name);
Status delete_project(std::int64_t id);
Status print_listings(std::optional<std::int64_t> project_id);
Status update_listing(const UpdateListing& args);
Status delete_listing(std::int64_t id);
Status print_screenshot_project(std::int64_t id);
Status print_screenshot_projects();
Status run_create_listing(const CreateListing& args);
Status run_publish(const Publish& args);
// `refresh-scores`: a store- and language-bound scan of the listing's target keywords.
Status run_refresh_scores(std::int64_t listing_id);
// `expand`: a new listing of the source's group in another language, "quick" or "optimized".
Status run_expand(const Expand& args);

// The store name that keyword results carry: "Google Play" for exactly "google_play", else "App Store".
std::string_view store_label(std::string_view store);
// The pieces between commas, trimmed, empty ones dropped, in order.
std::vector<std::string> split_list(std::string_view text);
// The store's app identifier in a listing's store URL (store "play" or "apple"); may be empty.
std::string app_id_from_store_url(std::string_view store_url, std::string_view store);

// Draws every slide of the JSON array at every size and writes the PNG files into `folder`
// ("slide-N.png" for one size, "slide-N-KEY-WxH.png" for several); the paths in writing order.
Result<std::vector<std::string>> export_slides(std::string_view slides_json,
                                               const std::vector<screenshot_renderer::ScreenshotSize>& sizes,
                                               const std::string& folder);

// Drops the listing object's "image_assets" member, if it has one.
void remove_image_assets(support::json::Value& listing);

}  // namespace ostrel::cli
