// The command-line grammar, parsed in-process: what each command line yields, and which ones are
// help or usage errors.
#include "cli/grammar.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli.hpp"

// Expected values are written with designated initializers that name only what differs from the
// defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ostrel::cli {
namespace {

using ::testing::HasSubstr;

// env is the environment's OTP value, passed to parse beside the words, as the otp cases show.
ParseOutcome parse_words(std::vector<std::string_view> words, std::optional<std::string_view> env = std::nullopt) {
  return parse(words, env);
}

// Returns the parsed Cli; on a ParseExit it records a failure and returns a default Cli, so the
// caller's checks still run.
Cli parsed(std::vector<std::string_view> words, std::optional<std::string_view> env = std::nullopt) {
  auto outcome = parse_words(std::move(words), env);
  if (auto* exit = std::get_if<ParseExit>(&outcome)) {
    ADD_FAILURE() << "parse failed: " << exit->text;
    return {};
  }
  return std::get<Cli>(outcome);
}

// The reverse of parsed: returns the ParseExit and records a failure if the words parsed.
ParseExit exited(std::vector<std::string_view> words) {
  auto outcome = parse_words(std::move(words));
  if (auto* exit = std::get_if<ParseExit>(&outcome)) return *exit;
  ADD_FAILURE() << "parse unexpectedly succeeded";
  return {};
}

// Each case is compared whole with a Commands value, so the defaults are checked along with the
// given values, for example list-scans limit 20 and expand mode "quick".
TEST(Grammar, DefaultsAndGivenValues) {
  struct Case {
    std::vector<std::string_view> words;
    Commands expected;
  };
  const Case cases[] = {
      {{"scan"}, Scan{}},
      {{"scan", "--kw-limit", "5", "--langs", "ja,en"}, Scan{.langs = "ja,en", .kw_limit = 5}},
      {{"scan", "--idea=", "--keywords", " a, b ,,", "--listing-id=+3", "--project-id", "-2"},
       Scan{.idea = "", .listing_id = 3, .keywords = " a, b ,,", .project_id = -2}},
      {{"scan", "--kw-limit", "18446744073709551615"}, Scan{.kw_limit = 18446744073709551615ULL}},
      {{"rescan", "--scan-id", "9223372036854775807"}, Rescan{9223372036854775807LL}},
      {{"list-scans"}, ListScans{.limit = 20}},
      {{"list-scans", "--limit", "0", "--project-id", "4"}, ListScans{.project_id = 4, .limit = 0}},
      {{"delete-project", "--id=-7"}, DeleteProject{-7}},
      {{"delete-project", "--id", "-9223372036854775808"}, DeleteProject{INT64_MIN}},
      {{"get-listing", "--id", "3"}, GetListing{.id = 3}},
      {{"get-listing", "--id", "3", "--include-assets", "--export-screenshots", "out", "--size", "all"},
       GetListing{.id = 3, .export_screenshots = "out", .size = "all", .include_assets = true}},
      {{"update-listing", "--id", "2", "--subtitle="}, UpdateListing{.id = 2, .subtitle = ""}},
      {{"update-listing", "--id", "2", "--whats-new", "v2 = better", "--screenshots-json", "[{\"a\":1}]"},
       UpdateListing{.id = 2, .whats_new = "v2 = better", .screenshots_json = "[{\"a\":1}]"}},
      {{"create-listing"}, CreateListing{}},
      {{"create-listing", "--store", "amazon"}, CreateListing{.store = "amazon"}},
      {{"expand", "--listing-id", "1", "--language", "fr"}, Expand{.listing_id = 1, .language = "fr", .mode = "quick"}},
      {{"publish", "--listing-id", "8", "--no-screenshots"}, Publish{.listing_id = 8, .no_screenshots = true}},
      {{"test-ai"}, TestAi{}},
      {{"list-screenshots"}, ListScreenshots{}},
      {{"get-screenshot", "--id", "+0"}, GetScreenshot{0}},
      // A value may itself contain "=" or start with "-" when joined by "=".
      {{"create-project", "--name=-x=y"}, CreateProject{"-x=y"}},
  };
  // No environment value is passed, so otp must stay unset in every case.
  for (const auto& c : cases) {
    Cli cli = parsed(c.words);
    EXPECT_EQ(cli.command, c.expected) << c.words[0] << " " << (c.words.size() > 1 ? c.words[1] : "");
    EXPECT_FALSE(cli.otp);
  }
}

// The option wins over the environment; an empty environment value counts as unset, but an empty
// option value is kept as "".
TEST(Grammar, OtpFromOptionOrEnvironment) {
  EXPECT_EQ(parsed({"--otp", "123456", "list-projects"}).otp, "123456");
  EXPECT_EQ(parsed({"--otp=654321", "list-projects"}).otp, "654321");
  EXPECT_EQ(parsed({"--otp=", "list-projects"}).otp, "");
  EXPECT_EQ(parsed({"list-projects"}, "111111").otp, "111111");
  EXPECT_EQ(parsed({"--otp", "222222", "list-projects"}, "111111").otp, "222222");
  EXPECT_EQ(parsed({"list-projects"}, "").otp, std::nullopt);
  EXPECT_EQ(parsed({"list-projects"}).otp, std::nullopt);
  // The --otp value is not taken as the subcommand.
  EXPECT_EQ(parsed({"--otp", "1", "list-projects"}).command, Commands(ListProjects{}));
}

// Every usage error ends with status 2 on standard error, with the error line, a usage line and
// the --help hint.
TEST(Grammar, UsageErrorsNameWhatIsWrong) {
  struct Case {
    std::vector<std::string_view> words;
    std::string message;
  };
  const Case cases[] = {
      {{"rescan"}, "the following required arguments were not provided:\n  --scan-id <SCAN_ID>"},
      {{"expand", "--listing-id", "1"}, "the following required arguments were not provided:\n  --language <LANGUAGE>"},
      {{"show-scan", "--scan-id", "abc"}, "invalid value 'abc' for '--scan-id <SCAN_ID>'"},
      {{"list-scans", "--limit", "-1"}, "invalid value '-1' for '--limit <LIMIT>'"},
      {{"list-scans", "--limit=0x10"}, "invalid value '0x10' for '--limit <LIMIT>'"},
      {{"list-scans", "--limit", "1.5"}, "invalid value '1.5' for '--limit <LIMIT>'"},
      {{"show-scan", "--scan-id", "9223372036854775808"}, "invalid value '9223372036854775808' for '--scan-id"},
      {{"show-scan", "--scan-id="}, "invalid value '' for '--scan-id <SCAN_ID>'"},
      {{"scan", "--idea", "a", "--idea", "b"}, "the argument '--idea <IDEA>' cannot be used multiple times"},
      {{"publish", "--listing-id", "1", "--no-screenshots", "--no-screenshots"},
       "the argument '--no-screenshots' cannot be used multiple times"},
      {{"get-listing", "--id", "1", "--include-assets", "yes"}, "unexpected argument 'yes' found"},
      {{"get-listing", "--id", "1", "--include-assets=true"}, "unexpected value 'true' for '--include-assets'"},
      {{"scan", "--idea"}, "a value is required for '--idea <IDEA>' but none was supplied"},
      {{"scan", "--idea", "--langs", "en"}, "a value is required for '--idea <IDEA>'"},
      {{"scan", "--colour", "red"}, "unexpected argument '--colour' found"},
      {{"scan", "-i", "x"}, "unexpected argument '-i' found"},
      {{"list-projects", "--otp", "123456"}, "unexpected argument '--otp' found"},
      {{"--otp", "123456"}, "'ostrel' requires a subcommand but one was not provided"},
      {{"--otp", "1", "--otp", "2", "list-projects"}, "the argument '--otp <OTP>' cannot be used multiple times"},
      {{"-V"}, "unexpected argument '-V' found"},
      {{"--version"}, "unexpected argument '--version' found"},
      {{"List-Projects"}, "unrecognized subcommand 'List-Projects'"},
      {{"help", "nothing"}, "unrecognized subcommand 'nothing'"},
  };
  for (const auto& c : cases) {
    ParseExit exit = exited(c.words);
    EXPECT_EQ(exit.status, 2) << c.message;
    EXPECT_FALSE(exit.to_stdout) << c.message;
    EXPECT_THAT(exit.text, HasSubstr("error: " + c.message));
    EXPECT_THAT(exit.text, HasSubstr("Usage: ostrel"));
    EXPECT_THAT(exit.text, HasSubstr("For more information, try '--help'."));
  }
  // The missing-subcommand error lists them.
  EXPECT_THAT(exited({"--otp", "1"}).text, HasSubstr("[subcommands: scan, rescan, list-scans,"));
}

// Bytes that are not UTF-8 would be stored as they are and make every later read of the row fail;
// control characters in a quoted argument would forge lines of the error output.
TEST(Grammar, TextsMustBeUtf8AndQuotedArgumentsStayOnOneLine) {
  struct Case {
    std::vector<std::string_view> words;
    std::string message;
  };
  // Each byte that is not valid UTF-8 shows as U+FFFD in the message, so the two in "Gr\xfc\xdf"
  // give two, and a lone \xc3 starting a sequence gives one.
  const Case cases[] = {
      {{"create-project", "--name", "caf\xe9"}, "invalid value 'caf\uFFFD' for '--name <NAME>': invalid UTF-8"},
      {{"update-listing", "--id", "1", "--subtitle=Gr\xfc\xdf" "e"},
       "invalid value 'Gr\uFFFD\uFFFDe' for '--subtitle <SUBTITLE>': invalid UTF-8"},
      {{"scan", "--keywords", "\xc3"}, "invalid value '\uFFFD' for '--keywords <KEYWORDS>': invalid UTF-8"},
      {{"--otp", "12\xff", "list-projects"}, "invalid value '12\uFFFD' for '--otp <OTP>': invalid UTF-8"},
      {{"scan", "--bad\nERROR forged"}, "unexpected argument '--bad\\nERROR forged' found"},
      {{"show-scan", "--scan-id", "1\r\x1b[2K"},
       "invalid value '1\\r\\u{1b}[2K' for '--scan-id <SCAN_ID>': invalid digit found in string"},
      {{"list\x07"}, "unrecognized subcommand 'list\\u{7}'"},
  };
  for (const auto& c : cases) {
    ParseExit exit = exited(c.words);
    EXPECT_EQ(exit.status, 2) << c.message;
    EXPECT_FALSE(exit.to_stdout) << c.message;
    // The message must end at a line break, so nothing forged can follow it on the same line.
    EXPECT_THAT(exit.text, HasSubstr("error: " + c.message + "\n"));
  }
  // Valid text outside ASCII is taken as it is.
  EXPECT_EQ(parsed({"create-project", "--name", "caf\xc3\xa9"}).command, Commands(CreateProject{"caf\xc3\xa9"}));
}

// Top-level help is printed to standard output with status 0, whether asked for with -h, --help or
// help, with or without --otp before it.
TEST(Grammar, HelpGoesToStandardOutputWithStatusZero) {
  for (std::vector<std::string_view> words : {std::vector<std::string_view>{"-h"}, {"--help"}, {"help"},
                                             {"--otp", "1", "help"}, {"--otp", "1", "--help"}}) {
    ParseExit exit = exited(words);
    EXPECT_EQ(exit.status, 0);
    EXPECT_TRUE(exit.to_stdout);
    EXPECT_THAT(exit.text, HasSubstr("Ostrel App Store Optimizer CLI"));
    EXPECT_THAT(exit.text, HasSubstr("--otp <OTP>"));
    EXPECT_THAT(exit.text, HasSubstr("One-time password generated from your TOTP secret key"));
    EXPECT_THAT(exit.text, HasSubstr("refresh-scores    Refresh keyword scores for a listing"));
  }
  // Subcommand help is shown even when other options come before -h.
  for (std::vector<std::string_view> words : {std::vector<std::string_view>{"--otp", "1", "help", "scan"},
                                             {"scan", "--help"}, {"scan", "--idea", "x", "-h"}}) {
    ParseExit exit = exited(words);
    EXPECT_EQ(exit.status, 0);
    EXPECT_TRUE(exit.to_stdout);
    EXPECT_THAT(exit.text, HasSubstr("Run a full ASO keyword scan"));
    EXPECT_THAT(exit.text, HasSubstr("--kw-limit <KW_LIMIT>"));
    EXPECT_THAT(exit.text, HasSubstr("Comma-separated language codes (e.g., \"ja,en,de\") [default: en]"));
  }
  // Help of a subcommand with required options shows them in its usage line.
  EXPECT_THAT(exited({"help", "expand"}).text,
              HasSubstr("Usage: ostrel expand [OPTIONS] --listing-id <LISTING_ID> --language <LANGUAGE>"));
  // The help of get-listing describes its --include-assets flag.
  EXPECT_THAT(exited({"help", "get-listing"}).text,
              HasSubstr("--include-assets                           Include base64 image_assets in output"));
  // An empty command line shows the help as an error.
  ParseExit empty = exited({});
  // An empty command line gets the help text, but as an error: status 2 on standard error.
  EXPECT_EQ(empty.status, 2);
  EXPECT_FALSE(empty.to_stdout);
  EXPECT_THAT(empty.text, HasSubstr("Ostrel App Store Optimizer CLI"));
}

// command_name gives the hyphenated subcommand name of each Commands alternative.
TEST(Grammar, CommandNames) {
  EXPECT_EQ(command_name(Commands(Scan{})), "scan");
  EXPECT_EQ(command_name(Commands(RefreshScores{})), "refresh-scores");
  EXPECT_EQ(command_name(Commands(GetScreenshot{})), "get-screenshot");
}

// wants_command_line judges whole argument lists: a separate "--otp" word makes it true even
// beside an unknown word, while the joined "--otp=" form, "help" or an unknown first word does
// not.
TEST(ModeChoice, TriggersAndOtp) {
  struct Case {
    std::vector<std::string_view> args;
    bool command_line;
  };
  const Case cases[] = {
      {{"ostrel"}, false},
      {{"ostrel", "notes.txt"}, false},
      {{"ostrel", "LIST-PROJECTS"}, false},
      {{"ostrel", "help"}, false},
      {{"ostrel", "--otp=123456", "list-projects"}, false},
      {{"ostrel", "notes.txt", "list-projects"}, false},
      {{"ostrel", "--otp", "123456", "list-projects"}, true},
      {{"ostrel", "list-projects", "--otp", "123456"}, true},
      {{"--otp", "notes.txt"}, true},
      {{"ostrel", "-V"}, true},
      {{"ostrel", "--version"}, true},
      {{"ostrel", "-h"}, true},
      {{"ostrel", "--help"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wants_command_line(c.args), c.command_line) << c.args.back();
  }
  // Each subcommand name given as the first argument chooses the command line.
  for (std::string_view name : {"scan", "rescan", "list-scans", "show-scan", "test-ai", "list-projects",
                                "create-project", "delete-project", "list-listings", "get-listing", "update-listing",
                                "delete-listing", "create-listing", "publish", "expand", "refresh-scores",
                                "list-screenshots", "get-screenshot"}) {
    std::vector<std::string_view> args{"ostrel", name};
    EXPECT_TRUE(wants_command_line(args)) << name;
    // Every trigger is also a subcommand the grammar knows.
    auto outcome = parse(std::span(args).subspan(1), std::nullopt);
    // A subcommand that needs options fails only because they are missing; any other must parse to
    // a command with that same name.
    if (auto* exit = std::get_if<ParseExit>(&outcome)) {
      EXPECT_THAT(exit->text, HasSubstr("required arguments")) << name;
    } else {
      EXPECT_EQ(command_name(std::get<Cli>(outcome).command), name);
    }
  }
}

}  // namespace
}  // namespace ostrel::cli
