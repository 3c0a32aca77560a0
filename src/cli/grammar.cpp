// The command-line definition, its parser and its help. A small parser of our own: the grammar is
// long options only, and its number syntax, empty values ("--subtitle=") and "at most once" rule
// must hold exactly.
#include "cli/grammar.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cli/common.hpp"
#include "support/text.hpp"

namespace ostrel::cli {
namespace {

// Turns the process arguments into a Cli, holding the one-time password and one typed Commands
// alternative. Otherwise it yields a ParseExit carrying text, an exit status and the stream to
// print on. Help texts are built from the same constexpr tables of subcommands and long options.
// parse reads --otp and -h/--help before the subcommand name. parse_subcommand checks each option
// for duplicates, a value, number syntax and UTF-8, stores values as typed and adds defaults for
// absent ones. commands_from_matches converts those strings into the subcommand's struct, and
// parse_or_exit prints any ParseExit and ends the process.
enum class Kind { Text, Id, Count, Flag };

// One long option of a subcommand. A default is kept as text and goes through the same conversion
// as a typed value.
struct OptionDef {
  std::string_view id;  // field name; the option is "--" + id with '-' for '_'
  Kind kind;
  bool required;
  std::optional<std::string_view> default_value;
  std::string_view help;
};

struct SubcommandDef {
  std::string_view name;
  std::string_view about;
  // Empty for subcommands that take no option besides --help.
  std::span<const OptionDef> options;
};

constexpr std::string_view kProgram = "ostrel";
constexpr std::string_view kAbout = "Ostrel App Store Optimizer CLI";
constexpr std::string_view kOtpHelp = "One-time password generated from your TOTP secret key";
constexpr std::string_view kHelpCommandAbout = "Print this message or the help of the given subcommand(s)";

// opt makes an optional option with no default, req a required one and dflt an optional one with a
// default. None of the three makes a required option with a default.
constexpr OptionDef opt(std::string_view id, Kind kind, std::string_view help) {
  return {id, kind, false, std::nullopt, help};
}
constexpr OptionDef req(std::string_view id, Kind kind, std::string_view help) {
  return {id, kind, true, std::nullopt, help};
}
constexpr OptionDef dflt(std::string_view id, Kind kind, std::string_view value, std::string_view help) {
  return {id, kind, false, value, help};
}

// idea defaults to "", so Scan always gets an idea, even when only --listing-id is given.
constexpr OptionDef kScan[] = {
    dflt("idea", Kind::Text, "", "App idea or description"),
    opt("listing_id", Kind::Id, "Listing ID to scan from (uses listing's app_name + description as idea)"),
    dflt("langs", Kind::Text, "en", "Comma-separated language codes (e.g., \"ja,en,de\")"),
    dflt("kw_limit", Kind::Count, "10", "Maximum keywords per language"),
    opt("keywords", Kind::Text, "Custom keywords (comma-separated, skips AI brainstorming)"),
    opt("project_id", Kind::Id, "Project ID to associate the scan with"),
};
constexpr OptionDef kRescan[] = {req("scan_id", Kind::Id, "Scan ID to re-run")};
constexpr OptionDef kListScans[] = {
    opt("project_id", Kind::Id, "Filter by project ID"),
    dflt("limit", Kind::Count, "20", "Maximum number of scans to show"),
};
constexpr OptionDef kShowScan[] = {req("scan_id", Kind::Id, "Scan ID to display")};
constexpr OptionDef kCreateProject[] = {req("name", Kind::Text, "Project name")};
constexpr OptionDef kDeleteProject[] = {req("id", Kind::Id, "Project ID")};
constexpr OptionDef kListListings[] = {opt("project_id", Kind::Id, "Filter by project ID")};
constexpr OptionDef kGetListing[] = {
    req("id", Kind::Id, "Listing ID"),
    opt("export_screenshots", Kind::Text, "Export rendered screenshot images to this directory"),
    dflt("size", Kind::Text, "iphone65",
         "Screenshot size: iphone55, iphone61, iphone63, iphone65 (default), iphone69, ipad129, ipad13, android, "
         "all"),
    opt("include_assets", Kind::Flag,
        "Include base64 image_assets in output (omitted by default to keep output compact for agents)"),
};
constexpr OptionDef kUpdateListing[] = {
    req("id", Kind::Id, "Listing ID"),
    opt("app_name", Kind::Text, "App name / title"),
    opt("subtitle", Kind::Text, "Subtitle (App Store)"),
    opt("keywords", Kind::Text, "Keywords (App Store)"),
    opt("promotional_text", Kind::Text, "Promotional text (App Store)"),
    opt("description", Kind::Text, "Description"),
    opt("whats_new", Kind::Text, "What's new (App Store)"),
    opt("short_description", Kind::Text, "Short description (Google Play)"),
    opt("screenshots_json", Kind::Text, "Screenshots JSON (slide template data)"),
};
constexpr OptionDef kDeleteListing[] = {req("id", Kind::Id, "Listing ID")};
constexpr OptionDef kCreateListing[] = {
    dflt("app_idea", Kind::Text, "",
         "App idea or description (used as AI context when no project keywords available)"),
    dflt("app_url", Kind::Text, "", "App URL (optional — stored on the listing for reference)"),
    dflt("brand_name", Kind::Text, "",
         "Brand name (the app's internal name used for AI prompts, e.g., \"FocusFlow\")"),
    dflt("store", Kind::Text, "app_store", "Store: \"app_store\" or \"google_play\""),
    dflt("language", Kind::Text, "en", "Language code (e.g., \"en\", \"ja\")"),
    dflt("project_id", Kind::Id, "0",
         "Research project ID (optional — keywords are pulled from this project's scan data)"),
    dflt("screenshot_project_id", Kind::Id, "0", "Screenshot project ID (0 = none)"),
    opt("keywords", Kind::Text, "Custom keywords (comma-separated, used instead of project keywords)"),
};
constexpr OptionDef kPublish[] = {
    req("listing_id", Kind::Id, "Listing ID to publish (all languages in the same group will be published)"),
    opt("languages", Kind::Text,
        "Only publish specific languages (comma-separated, e.g. \"en,ja,ko\"). Default: all languages in the group"),
    opt("no_screenshots", Kind::Flag, "Skip screenshot upload (publish text metadata only)"),
};
constexpr OptionDef kExpand[] = {
    req("listing_id", Kind::Id, "Source listing ID"),
    req("language", Kind::Text, "Target language code (e.g. \"fr\", \"ja\", \"de\")"),
    dflt("mode", Kind::Text, "quick", "Mode: \"quick\" (generate) or \"optimized\" (scan keywords + generate)"),
};
constexpr OptionDef kRefreshScores[] = {req("listing_id", Kind::Id, "Listing ID to refresh scores for")};
constexpr OptionDef kGetScreenshot[] = {req("id", Kind::Id, "Screenshot project ID")};

// The order must match the alternatives of Commands, because command_name indexes this table by
// the variant's index. The static_assert below checks only the count. The order also sets the
// command list in the help.
const SubcommandDef kSubcommands[] = {
    {"scan", "Run a full ASO keyword scan", kScan},
    {"rescan", "Re-run an existing scan with the same idea and languages", kRescan},
    {"list-scans", "List scan history", kListScans},
    {"show-scan", "Show detailed scan results as JSON", kShowScan},
    {"test-ai", "Test AI connection", {}},
    {"list-projects", "List all projects", {}},
    {"create-project", "Create a new project", kCreateProject},
    {"delete-project", "Delete a project", kDeleteProject},
    {"list-listings", "List store listings (all or by project)", kListListings},
    {"get-listing", "Get a single listing by ID", kGetListing},
    {"update-listing", "Update a listing field (pass one or more fields to update)", kUpdateListing},
    {"delete-listing", "Delete a listing", kDeleteListing},
    {"create-listing", "Create a listing with AI", kCreateListing},
    {"publish", "Publish listings to the Play Store or App Store (all languages in the group)", kPublish},
    {"expand", "Expand a listing to a new language (same store, new language)", kExpand},
    {"refresh-scores", "Refresh keyword scores for a listing (re-scrape + re-score target keywords)",
     kRefreshScores},
    {"list-screenshots", "List all screenshot projects", {}},
    {"get-screenshot", "Get a screenshot project by ID", kGetScreenshot},
};
static_assert(std::size(kSubcommands) == std::variant_size_v<Commands>);

// Maps the field name to its switch, as "kw_limit" to "--kw-limit".
std::string long_name(const OptionDef& o) {
  std::string s = "--";
  for (char c : o.id) s.push_back(c == '_' ? '-' : c);
  return s;
}

// Uppercases ASCII letters and keeps everything else, as "kw_limit" to "KW_LIMIT", for the
// placeholder in help and error texts.
std::string value_name(const OptionDef& o) {
  std::string s;
  for (char c : o.id) s.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  return s;
}

// "--kw-limit <KW_LIMIT>", or "--include-assets" for a flag.
std::string spelled(const OptionDef& o) {
  if (o.kind == Kind::Flag) return long_name(o);
  return fmt::format("{} <{}>", long_name(o), value_name(o));
}

// ---- Number syntax ------------------------------------------------------------------------

// nullopt when the text is a valid number of the kind; otherwise why not.
std::optional<std::string_view> number_fault(std::string_view text, Kind kind) {
  // An empty value, as from "--limit=", fails here with its own message.
  if (text.empty()) return "cannot parse integer from empty string";
  std::string_view digits = text;
  bool negative = false;
  // An Id may start with '+' or '-', a Count only with '+'. For a Count, "-5" keeps its '-' and
  // fails the digit loop, and a lone "+" leaves no digits.
  if (digits.front() == '+' || (kind == Kind::Id && digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return "invalid digit found in string";
  for (char c : digits) {
    if (c < '0' || c > '9') return "invalid digit found in string";
  }
  // Only digits remain, so from_chars can fail only on range: "18446744073709551616" is one past
  // the std::uint64_t maximum and is reported as too large.
  if (kind == Kind::Count) {
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc()) return "number too large to fit in target type";
  } else {
    // from_chars does not accept a leading '+', so the text is rebuilt with at most a '-'.
    // "-9223372036854775808" fits std::int64_t, and one less is reported as too small.
    std::string signed_text = negative ? "-" + std::string(digits) : std::string(digits);
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), v);
    if (ec != std::errc()) {
      return negative ? "number too small to fit in target type" : "number too large to fit in target type";
    }
  }
  return std::nullopt;
}

// Called only on text that number_fault accepted or on a table default, so the from_chars result
// goes unchecked. The '+' is dropped because from_chars would stop at it and leave 0.
std::int64_t to_id(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// A '-' never reaches here, because number_fault refuses it for a Count.
std::uint64_t to_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint64_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// ---- Help ---------------------------------------------------------------------------------

struct HelpRow {
  std::string left;
  std::string right;
};

// The right column starts two spaces after the longest left text. With lefts "a" and "abc", the
// width is 3, so "a" gets four spaces of padding and "abc" two.
void append_rows(std::string& out, const std::vector<HelpRow>& rows) {
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.left.size());
  for (const auto& r : rows) {
    out += "  ";
    out += r.left;
    out.append(width - r.left.size() + 2, ' ');
    out += r.right;
    out += '\n';
  }
}

std::string top_usage() { return fmt::format("{} [OPTIONS] <COMMAND>", kProgram); }

// All optional options show as one "[OPTIONS]", and the required ones follow in table order.
// rescan has only a required option, so its usage is "ostrel rescan --scan-id <SCAN_ID>".
std::string sub_usage(const SubcommandDef& sub) {
  std::string s = fmt::format("{} {}", kProgram, sub.name);
  bool has_optional = false;
  for (const auto& o : sub.options) has_optional |= !o.required;
  if (has_optional) s += " [OPTIONS]";
  for (const auto& o : sub.options) {
    if (o.required) s += " " + spelled(o);
  }
  return s;
}

std::string top_help() {
  // Lists the subcommands in table order plus "help", then the global options. The OSTREL_OTP note
  // names the variable that parse_or_exit reads.
  std::string out = fmt::format("{}\n\nUsage: {}\n\nCommands:\n", kAbout, top_usage());
  std::vector<HelpRow> commands;
  for (const auto& sub : kSubcommands) commands.push_back({std::string(sub.name), std::string(sub.about)});
  commands.push_back({"help", std::string(kHelpCommandAbout)});
  append_rows(out, commands);
  out += "\nOptions:\n";
  append_rows(out, {{"    --otp <OTP>", fmt::format("{} [env: OSTREL_OTP]", kOtpHelp)},
                    {"-h, --help", "Print help"}});
  return out;
}

std::string sub_help(const SubcommandDef& sub) {
  std::string out = fmt::format("{}\n\nUsage: {}\n\nOptions:\n", sub.about, sub_usage(sub));
  std::vector<HelpRow> rows;
  for (const auto& o : sub.options) {
    std::string right(o.help);
    // A defaulted option shows its default after the help text, as " [default: 10]" for
    // --kw-limit.
    if (o.default_value) right += fmt::format(" [default: {}]", *o.default_value);
    rows.push_back({"    " + spelled(o), std::move(right)});
  }
  rows.push_back({"-h, --help", "Print help"});
  append_rows(out, rows);
  return out;
}

std::string help_command_help() {
  return fmt::format("{}\n\nUsage: {} help [COMMAND]\n\nArguments:\n  [COMMAND]  Print help for the subcommand\n",
                     kHelpCommandAbout, kProgram);
}

// Exit status 0, printed on stdout.
ParseExit help_exit(std::string text) { return ParseExit{0, std::move(text), true}; }

// Exit status 2, printed on stderr, with the usage line of either the subcommand or the program.
ParseExit usage_error(std::string_view message, std::string_view usage) {
  return ParseExit{2, fmt::format("error: {}\n\nUsage: {}\n\nFor more information, try '--help'.\n", message, usage),
                   false};
}

const SubcommandDef* find_subcommand(std::string_view name) {
  for (const auto& sub : kSubcommands) {
    if (sub.name == name) return &sub;
  }
  return nullptr;
}

// An argument quoted in a usage error: one line, no terminal control, no invalid bytes.
std::string shown(std::string_view argument) { return support::text::escape_controls(argument); }

// Texts are stored and printed as UTF-8; bytes that are not valid UTF-8 are refused here, before
// anything is written.
std::optional<ParseExit> invalid_text(std::string_view value, std::string_view option, std::string_view usage) {
  if (support::text::is_valid_utf8(value)) return std::nullopt;
  return usage_error(fmt::format("invalid value '{}' for '{}': invalid UTF-8", shown(value), option), usage);
}

bool is_help_switch(std::string_view a) { return a == "-h" || a == "--help"; }

// A following argument is taken as an option's value unless it looks like an option itself; a
// negative number ("-7") is a value.
bool can_be_value(std::string_view a) {
  // Anything shorter than two characters, or not starting with '-', is a value, so "-" and "" are
  // taken. After the '-', only digits keep it a value: "-7" is one, "-x" and "--id" are not.
  if (a.size() < 2 || a.front() != '-') return true;
  return a.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

// ---- Parse results ------------------------------------------------------------------------

// What the parser found for one subcommand: every option given or defaulted, as typed.
struct ArgMatches {
  // Set by parse_subcommand before any accessor runs; every accessor reads def->options.
  const SubcommandDef* def = nullptr;
  // Option ids paired with value texts as typed. Given options come first, in command-line order,
  // and defaults are appended after the loop. The ids view the constexpr tables.
  std::vector<std::pair<std::string_view, std::string>> values;
  // Ids of the flags given; an absent flag has no entry.
  std::vector<std::string_view> flags;

  // Reached only when the reader asks for an option the table lacks, or with another kind. That is
  // a disagreement inside the program, so it aborts instead of returning an error. %.*s prints the
  // views, which need not end in a NUL.
  [[noreturn]] static void mismatch(std::string_view id, std::string_view reason) {
    std::fprintf(stderr, "Mismatch between definition and access of `%.*s`. %.*s\n", static_cast<int>(id.size()),
                 id.data(), static_cast<int>(reason.size()), reason.data());
    std::abort();
  }

  // Runs in each accessor before the lookup, so a reader that asks for an undefined or wrong-kind
  // option aborts even when the option was not given.
  const OptionDef& option(std::string_view id, Kind kind) const {
    for (const auto& o : def->options) {
      if (o.id == id) {
        if (o.kind != kind) mismatch(id, "Could not downcast to the requested type");
        return o;
      }
    }
    // mismatch does not return, so no value is needed after the loop.
    mismatch(id, "Argument not defined for this subcommand");
  }

  const std::string* find(std::string_view id) const {
    for (const auto& [k, v] : values) {
      if (k == id) return &v;
    }
    return nullptr;
  }

  // nullopt only when the option was neither given nor defaulted.
  std::optional<std::string> opt_text(std::string_view id) const {
    option(id, Kind::Text);
    const std::string* v = find(id);
    return v ? std::optional<std::string>(*v) : std::nullopt;
  }
  std::optional<std::int64_t> opt_id(std::string_view id) const {
    option(id, Kind::Id);
    const std::string* v = find(id);
    // The text has already passed number_fault in parse_subcommand, or it is a table default.
    return v ? std::optional<std::int64_t>(to_id(*v)) : std::nullopt;
  }
  std::optional<std::uint64_t> opt_count(std::string_view id) const {
    option(id, Kind::Count);
    const std::string* v = find(id);
    return v ? std::optional<std::uint64_t>(to_count(*v)) : std::nullopt;
  }
  bool flag(std::string_view id) const {
    option(id, Kind::Flag);
    // True only when the flag was given; flags have no default.
    return std::find(flags.begin(), flags.end(), id) != flags.end();
  }
};

// Fields that must have a value (required, or defaulted by the parser); the first one missing
// is the error.
struct Required {
  std::optional<std::string> error;
  template <class T>
  void take(T& target, std::optional<T> value, std::string_view id) {
    // Only the first missing field's message is kept. Later calls still fill the fields that have
    // values.
    if (value) {
      target = std::move(*value);
    } else if (!error) {
      error = fmt::format("the following required argument was not provided: {}", id);
    }
  }
};

// Reads the variant of the matched subcommand; fails only when the definition and this reader
// disagree.
std::variant<Commands, std::string> commands_from_matches(const ArgMatches& m) {
  // parse_subcommand already rejected missing required options and filled in defaults, so r can
  // only report a reader field whose option has neither.
  const std::string_view name = m.def->name;
  Required r;
  // The generic lambda wraps whichever subcommand struct it gets in Commands, unless a field was
  // missing.
  auto done = [](const Required& req, auto command) -> std::variant<Commands, std::string> {
    if (req.error) return *req.error;
    return Commands(std::move(command));
  };
  if (name == "scan") {
    Scan c;
    r.take(c.idea, m.opt_text("idea"), "idea");
    c.listing_id = m.opt_id("listing_id");
    r.take(c.langs, m.opt_text("langs"), "langs");
    r.take(c.kw_limit, m.opt_count("kw_limit"), "kw_limit");
    c.keywords = m.opt_text("keywords");
    c.project_id = m.opt_id("project_id");
    return done(r, c);
  }
  if (name == "rescan") {
    Rescan c;
    r.take(c.scan_id, m.opt_id("scan_id"), "scan_id");
    return done(r, c);
  }
  if (name == "list-scans") {
    ListScans c;
    c.project_id = m.opt_id("project_id");
    r.take(c.limit, m.opt_count("limit"), "limit");
    return done(r, c);
  }
  if (name == "show-scan") {
    ShowScan c;
    r.take(c.scan_id, m.opt_id("scan_id"), "scan_id");
    return done(r, c);
  }
  // These subcommands have no options to read.
  if (name == "test-ai") return Commands(TestAi{});
  if (name == "list-projects") return Commands(ListProjects{});
  if (name == "create-project") {
    CreateProject c;
    r.take(c.name, m.opt_text("name"), "name");
    return done(r, c);
  }
  if (name == "delete-project") {
    DeleteProject c;
    r.take(c.id, m.opt_id("id"), "id");
    return done(r, c);
  }
  if (name == "list-listings") {
    ListListings c;
    c.project_id = m.opt_id("project_id");
    return done(r, c);
  }
  if (name == "get-listing") {
    GetListing c;
    r.take(c.id, m.opt_id("id"), "id");
    c.export_screenshots = m.opt_text("export_screenshots");
    r.take(c.size, m.opt_text("size"), "size");
    c.include_assets = m.flag("include_assets");
    return done(r, c);
  }
  if (name == "update-listing") {
    UpdateListing c;
    r.take(c.id, m.opt_id("id"), "id");
    c.app_name = m.opt_text("app_name");
    c.subtitle = m.opt_text("subtitle");
    c.keywords = m.opt_text("keywords");
    c.promotional_text = m.opt_text("promotional_text");
    c.description = m.opt_text("description");
    c.whats_new = m.opt_text("whats_new");
    c.short_description = m.opt_text("short_description");
    c.screenshots_json = m.opt_text("screenshots_json");
    return done(r, c);
  }
  if (name == "delete-listing") {
    DeleteListing c;
    r.take(c.id, m.opt_id("id"), "id");
    return done(r, c);
  }
  if (name == "create-listing") {
    CreateListing c;
    r.take(c.app_idea, m.opt_text("app_idea"), "app_idea");
    r.take(c.app_url, m.opt_text("app_url"), "app_url");
    r.take(c.brand_name, m.opt_text("brand_name"), "brand_name");
    r.take(c.store, m.opt_text("store"), "store");
    r.take(c.language, m.opt_text("language"), "language");
    r.take(c.project_id, m.opt_id("project_id"), "project_id");
    r.take(c.screenshot_project_id, m.opt_id("screenshot_project_id"), "screenshot_project_id");
    c.keywords = m.opt_text("keywords");
    return done(r, c);
  }
  if (name == "publish") {
    Publish c;
    r.take(c.listing_id, m.opt_id("listing_id"), "listing_id");
    c.languages = m.opt_text("languages");
    c.no_screenshots = m.flag("no_screenshots");
    return done(r, c);
  }
  if (name == "expand") {
    Expand c;
    r.take(c.listing_id, m.opt_id("listing_id"), "listing_id");
    r.take(c.language, m.opt_text("language"), "language");
    r.take(c.mode, m.opt_text("mode"), "mode");
    return done(r, c);
  }
  if (name == "refresh-scores") {
    RefreshScores c;
    r.take(c.listing_id, m.opt_id("listing_id"), "listing_id");
    return done(r, c);
  }
  if (name == "list-screenshots") return Commands(ListScreenshots{});
  if (name == "get-screenshot") {
    GetScreenshot c;
    r.take(c.id, m.opt_id("id"), "id");
    return done(r, c);
  }
  // Reached only for a name in kSubcommands that has no branch here.
  return fmt::format("the subcommand '{}' wasn't recognized", name);
}

// Reads the options of one subcommand (the arguments after its name).
std::variant<ArgMatches, ParseExit> parse_subcommand(const SubcommandDef& sub,
                                                     std::span<const std::string_view> args) {
  ArgMatches m;
  m.def = &sub;
  // Made only for an error: formatting it costs every start.
  const auto usage = [&sub] { return sub_usage(sub); };
  // A help switch returns this subcommand's help as soon as it is reached, unless an earlier
  // argument already failed.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (is_help_switch(a)) return help_exit(sub_help(sub));
    // There are no positional arguments, so bare words and a lone "--" are refused.
    if (!a.starts_with("--") || a == "--") {
      return usage_error(fmt::format("unexpected argument '{}' found", shown(a)), usage());
    }
    // Splits at the first '=' only: "--subtitle=a=b" gives the value "a=b", and "--subtitle="
    // gives an empty value.
    const auto eq = a.find('=');
    const std::string_view name = a.substr(0, eq);
    const OptionDef* def = nullptr;
    // Matches the whole switch exactly, with no abbreviations.
    for (const auto& o : sub.options) {
      if (long_name(o) == name) def = &o;
    }
    if (!def) return usage_error(fmt::format("unexpected argument '{}' found", shown(name)), usage());

    // Only options given so far count, because defaults are added after the loop.
    const bool seen = def->kind == Kind::Flag
                          ? std::find(m.flags.begin(), m.flags.end(), def->id) != m.flags.end()
                          : m.find(def->id) != nullptr;
    if (seen) {
      return usage_error(fmt::format("the argument '{}' cannot be used multiple times", spelled(*def)), usage());
    }
    if (def->kind == Kind::Flag) {
      // A flag takes no value, so "--include-assets=yes" is refused.
      if (eq != std::string_view::npos) {
        return usage_error(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                       shown(a.substr(eq + 1)), name),
                           usage());
      }
      m.flags.push_back(def->id);
      continue;
    }
    std::string_view value;
    if (eq != std::string_view::npos) {
      value = a.substr(eq + 1);
    } else if (i + 1 < args.size() && can_be_value(args[i + 1])) {
      value = args[++i];
    } else {
      return usage_error(fmt::format("a value is required for '{}' but none was supplied", spelled(*def)), usage());
    }
    // Numbers are checked by kind and texts for UTF-8 here, so the accessors can convert later
    // without further checks.
    if (def->kind != Kind::Text) {
      if (auto fault = number_fault(value, def->kind)) {
        return usage_error(fmt::format("invalid value '{}' for '{}': {}", shown(value), spelled(*def), *fault),
                           usage());
      }
    } else if (auto refused = invalid_text(value, spelled(*def), usage())) {
      return std::move(*refused);
    }
    // The value is stored as typed, sign included; conversion happens in the ArgMatches accessors.
    m.values.emplace_back(def->id, std::string(value));
  }

  // All missing required options are named together, in table order. An absent optional option
  // with a default gets its default now. Flags never count as missing.
  std::vector<std::string> missing;
  for (const auto& o : sub.options) {
    if (o.kind == Kind::Flag || m.find(o.id)) continue;
    if (o.required) {
      missing.push_back(spelled(o));
    } else if (o.default_value) {
      m.values.emplace_back(o.id, std::string(*o.default_value));
    }
  }
  if (!missing.empty()) {
    std::string message = "the following required arguments were not provided:";
    for (const auto& s : missing) message += "\n  " + s;
    return usage_error(message, usage());
  }
  return m;
}

ParseExit no_subcommand() {
  std::string names;
  // Names every subcommand in table order, followed by "help".
  for (const auto& sub : kSubcommands) {
    names += sub.name;
    names += ", ";
  }
  names += "help";
  return usage_error(fmt::format("'{}' requires a subcommand but one was not provided\n  [subcommands: {}]",
                                 kProgram, names),
                     top_usage());
}

// The "help" subcommand: the top-level help, or the help of the subcommand named after it.
ParseExit help_command(std::span<const std::string_view> rest) {
  // "help" alone prints the top-level help, and "help help" prints the help command's own.
  if (rest.empty()) return help_exit(top_help());
  if (rest[0] == "help") return help_exit(help_command_help());
  const SubcommandDef* sub = find_subcommand(rest[0]);
  if (!sub) return usage_error(fmt::format("unrecognized subcommand '{}'", shown(rest[0])), top_usage());
  // Only one name is allowed: "help scan extra" fails, quoting "extra" with the help command's
  // usage.
  if (rest.size() > 1) {
    return usage_error(fmt::format("unrecognized subcommand '{}'", shown(rest[1])),
                       fmt::format("{} help [COMMAND]", kProgram));
  }
  return help_exit(sub_help(*sub));
}

}  // namespace

// args excludes the program name. Before the subcommand, only --otp and -h/--help are accepted. A
// lone "-" is taken as the subcommand name and then fails as unrecognized.
ParseOutcome parse(std::span<const std::string_view> args, std::optional<std::string_view> env_otp) {
  // An empty command line shows the help, as an error.
  if (args.empty()) return ParseExit{2, top_help(), false};

  std::optional<std::string> otp;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (is_help_switch(a)) return help_exit(top_help());
    if (a == "--otp" || a.starts_with("--otp=")) {
      if (otp) return usage_error("the argument '--otp <OTP>' cannot be used multiple times", top_usage());
      // "--otp" has five characters, so a longer argument here is "--otp=VALUE" and its value
      // starts after the '='. "--otp=" gives an empty password.
      if (a.size() > 5) {
        otp = std::string(a.substr(6));
      } else if (i + 1 < args.size() && can_be_value(args[i + 1])) {
        otp = std::string(args[++i]);
      } else {
        return usage_error("a value is required for '--otp <OTP>' but none was supplied", top_usage());
      }
      if (auto refused = invalid_text(*otp, "--otp <OTP>", top_usage())) return std::move(*refused);
      continue;
    }
    if (a.starts_with("-") && a != "-") {
      return usage_error(fmt::format("unexpected argument '{}' found", shown(a)), top_usage());
    }
    break;
  }
  // Reached when the arguments hold only global options.
  if (i == args.size()) return no_subcommand();

  const std::string_view name = args[i];
  const auto rest = args.subspan(i + 1);
  if (name == "help") return help_command(rest);
  const SubcommandDef* sub = find_subcommand(name);
  if (!sub) return usage_error(fmt::format("unrecognized subcommand '{}'", shown(name)), top_usage());

  auto matched = parse_subcommand(*sub, rest);
  if (auto* exit = std::get_if<ParseExit>(&matched)) return std::move(*exit);

  auto command = commands_from_matches(std::get<ArgMatches>(matched));
  // The error is reported with the top-level usage line.
  if (auto* e = std::get_if<std::string>(&command)) return usage_error(*e, top_usage());

  // A password on the command line wins over OSTREL_OTP, and an empty variable counts as unset.
  // The variable's value is not checked for UTF-8.
  if (!otp && env_otp && !env_otp->empty()) otp = std::string(*env_otp);
  return Cli{std::move(otp), std::move(std::get<Commands>(command))};
}

// Returns only a parsed Cli. For help and usage errors it prints the text and exits with status 0
// or 2, or with 1 when that text cannot be written.
Cli parse_or_exit(int argc, const char* const* argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const char* env = std::getenv("OSTREL_OTP");
  auto outcome = parse(args, env ? std::optional<std::string_view>(env) : std::nullopt);
  if (auto* cli = std::get_if<Cli>(&outcome)) return std::move(*cli);
  const auto& exit = std::get<ParseExit>(outcome);
  // Help or a usage error that did not arrive fails the run as any command's output would.
  if (auto written = detail::write_output(exit.to_stdout ? stdout : stderr, {exit.text}); !written) {
    std::fprintf(stderr, "Error: %s\n", written.error().c_str());
    std::exit(1);
  }
  std::exit(exit.status);
}

// Relies on kSubcommands listing the subcommands in the same order as the Commands alternatives.
std::string_view command_name(const Commands& command) { return kSubcommands[command.index()].name; }

}  // namespace ostrel::cli
