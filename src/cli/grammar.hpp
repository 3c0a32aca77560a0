#pragma once
// The command line the tool accepts: the top-level command `ostrel` with its one option `--otp`
// and eighteen subcommands, and the typed value a successful parse yields. The parser prints help
// and usage errors itself; the grammar only carries values and judges none of them (stores,
// languages, sizes and modes are the handlers' business).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace ostrel::cli {

// Field names are the option ids: `--kw-limit` fills `kw_limit`. "id" options are signed 64-bit,
// "count" options unsigned 64-bit.
struct Scan {
  std::string idea;
  std::optional<std::int64_t> listing_id;
  std::string langs = "en";
  std::uint64_t kw_limit = 10;
  std::optional<std::string> keywords;
  std::optional<std::int64_t> project_id;
  bool operator==(const Scan&) const = default;
};
struct Rescan {
  std::int64_t scan_id = 0;
  bool operator==(const Rescan&) const = default;
};
struct ListScans {
  std::optional<std::int64_t> project_id;
  std::uint64_t limit = 20;
  bool operator==(const ListScans&) const = default;
};
struct ShowScan {
  std::int64_t scan_id = 0;
  bool operator==(const ShowScan&) const = default;
};
struct TestAi {
  bool operator==(const TestAi&) const = default;
};
struct ListProjects {
  bool operator==(const ListProjects&) const = default;
};
struct CreateProject {
  std::string name;
  bool operator==(const CreateProject&) const = default;
};
struct DeleteProject {
  std::int64_t id = 0;
  bool operator==(const DeleteProject&) const = default;
};
struct ListListings {
  std::optional<std::int64_t> project_id;
  bool operator==(const ListListings&) const = default;
};
struct GetListing {
  std::int64_t id = 0;
  std::optional<std::string> export_screenshots;
  std::string size = "iphone65";
  bool include_assets = false;
  bool operator==(const GetListing&) const = default;
};
struct UpdateListing {
  std::int64_t id = 0;
  std::optional<std::string> app_name;
  std::optional<std::string> subtitle;
  std::optional<std::string> keywords;
  std::optional<std::string> promotional_text;
  std::optional<std::string> description;
  std::optional<std::string> whats_new;
  std::optional<std::string> short_description;
  std::optional<std::string> screenshots_json;
  bool operator==(const UpdateListing&) const = default;
};
struct DeleteListing {
  std::int64_t id = 0;
  bool operator==(const DeleteListing&) const = default;
};
struct CreateListing {
  std::string app_idea;
  std::string app_url;
  std::string brand_name;
  std::string store = "app_store";
  std::string language = "en";
  std::int64_t project_id = 0;
  std::int64_t screenshot_project_id = 0;
  std::optional<std::string> keywords;
  bool operator==(const CreateListing&) const = default;
};
struct Publish {
  std::int64_t listing_id = 0;
  std::optional<std::string> languages;
  bool no_screenshots = false;
  bool operator==(const Publish&) const = default;
};
struct Expand {
  std::int64_t listing_id = 0;
  std::string language;
  std::string mode = "quick";
  bool operator==(const Expand&) const = default;
};
struct RefreshScores {
  std::int64_t listing_id = 0;
  bool operator==(const RefreshScores&) const = default;
};
struct ListScreenshots {
  bool operator==(const ListScreenshots&) const = default;
};
struct GetScreenshot {
  std::int64_t id = 0;
  bool operator==(const GetScreenshot&) const = default;
};

// One alternative per subcommand, in the order of the definition and of the help listing.
using Commands = std::variant<Scan, Rescan, ListScans, ShowScan, TestAi, ListProjects, CreateProject,
                              DeleteProject, ListListings, GetListing, UpdateListing, DeleteListing,
                              CreateListing, Publish, Expand, RefreshScores, ListScreenshots, GetScreenshot>;

struct Cli {
  // `--otp`, else the environment variable OSTREL_OTP.
  std::optional<std::string> otp;
  Commands command;
  bool operator==(const Cli&) const = default;
};

// What the parser prints instead of yielding a Cli: help (status 0, standard output) or a usage
// error (status 2, standard error).
struct ParseExit {
  int status = 2;
  std::string text;
  bool to_stdout = false;
};

using ParseOutcome = std::variant<Cli, ParseExit>;

// The arguments after the program path. `env_otp` is the value of OSTREL_OTP (nullopt or empty:
// not set); it counts only when `--otp` is absent.
ParseOutcome parse(std::span<const std::string_view> args, std::optional<std::string_view> env_otp);

// Parses the process arguments; on help or a usage error prints the text and ends the process with
// the parser's status.
Cli parse_or_exit(int argc, const char* const* argv);

// The subcommand's name as typed on the command line ("list-projects").
std::string_view command_name(const Commands& command);

}  // namespace ostrel::cli
