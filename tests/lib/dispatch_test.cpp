/*
 * Checks the command table and the dispatcher that routes a named call, with a JSON or bytes
 * payload, to its handler. Tests either call invoke_handler directly with a Context and a Call,
 * which carries a name, a payload, a bytes flag and a reply callback, or go through CommandDriver,
 * which wraps a context that has managed state. Synchronous handlers reply inside the call.
 * Asynchronous ones start a task and reply later. Every answer has an ok flag and JSON text, and
 * errors arrive as JSON-quoted strings.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "lib/command_driver.hpp"

namespace ostrel::lib {
namespace {

using testing::arg_error;
using testing::CommandDriver;
using testing::Value;

TEST(CommandTable, SeventyFourUniqueNamesOfWhichFifteenAsynchronous) {
  std::set<std::string_view> names;
  int async = 0;
  for (const auto& c : kCommands) {
    names.insert(c.name);
    EXPECT_TRUE(c.name.starts_with("cmd_")) << c.name;
    EXPECT_GE(c.name.size(), 12u) << c.name;
    EXPECT_LE(c.name.size(), 39u) << c.name;
    if (c.kind == CommandKind::Async) ++async;
  }
  EXPECT_EQ(names.size(), 74u);
  // Synchronous ones first, then asynchronous ones, each group in byte order.
  for (std::size_t i = 1; i < kCommands.size(); ++i) {
    // Within one kind, neighbouring names must rise strictly, which also rules out duplicates. The
    // next check forbids a sync entry right after an async one, so the table is one sync block
    // followed by one async block.
    if (kCommands[i].kind == kCommands[i - 1].kind) {
      EXPECT_LT(kCommands[i - 1].name, kCommands[i].name);
    }
    EXPECT_FALSE(kCommands[i].kind == CommandKind::Sync && kCommands[i - 1].kind == CommandKind::Async);
  }
  EXPECT_EQ(async, 15);
  EXPECT_TRUE(names.contains("cmd_get_competitors_without_description"));
  EXPECT_TRUE(names.contains("cmd_stop_scan"));
}

TEST(CommandTable, EverySynchronousCommandAnswersOnce) {
  // Without managed state or arguments each command still answers exactly once: a value, an
  // argument error or a state error, never silence.
  CommandDriver d;
  // This context has only app_data_dir and no managed state, so handlers that need state answer
  // with a state error rather than staying silent.
  Context bare;
  bare.app_data_dir = [&]() -> Result<std::filesystem::path> { return d.app_dir(); };
  for (const auto& c : kCommands) {
    if (c.kind != CommandKind::Sync || c.name == "cmd_list_system_fonts" || c.name == "cmd_detect_chrome") continue;
    int replies = 0;
    // invoke_handler returns true for any name in the table, and the callback counts the replies.
    EXPECT_TRUE(invoke_handler(bare, Call{std::string(c.name), "{}", false, [&](Answer) { ++replies; }}));
    EXPECT_EQ(replies, 1) << c.name;
  }
}

TEST(Dispatch, NamesOutsideTheTableAreRefusedWithoutAnAnswer) {
  CommandDriver d;
  for (const char* name : {"cmd_get_projects ", "CMD_GET_PROJECTS", "cmd_Get_projects", "cmd_get_project",
                           "", "plugin:opener|open_url", "cmd_get_projectsx"}) {
    // Lookup is exact: a trailing space, a different case, a shorter or longer name, an empty name
    // or a plugin-style name all get nullopt, not an error answer.
    EXPECT_EQ(d.call(name), std::nullopt) << name;
  }
  // The name is quoted as given, so its trailing space leaves two spaces before "not".
  EXPECT_EQ(command_not_found("cmd_get_projects "), "Command cmd_get_projects  not found");
}

TEST(Dispatch, AsynchronousCommandsAnswerFromTheirTask) {
  CommandDriver d;
  int replies = 0;
  Answer got;
  ASSERT_TRUE(invoke_handler(d.context(), Call{"cmd_start_poc_scan", "{}", false, [&](Answer a) {
                                                 ++replies;
                                                 got = std::move(a);
                                               }}));
  ASSERT_TRUE(invoke_handler(d.context(), Call{"cmd_get_suggestions", "{}", false, [&](Answer) { ++replies; }}));
  // Started, not run: the caller is not held up, and a synchronous call meanwhile is answered.
  EXPECT_EQ(replies, 0);
  // Both async calls are queued on the driver but not yet run, so replies stays 0 even after the
  // sync call below has answered.
  EXPECT_EQ(d.pending_tasks(), 2u);
  Answer projects;
  ASSERT_TRUE(invoke_handler(d.context(), Call{"cmd_get_projects", "{}", false, [&](Answer a) { projects = a; }}));
  EXPECT_EQ(projects.json, "[]");
  EXPECT_EQ(replies, 0);
  EXPECT_EQ(d.error("cmd_submit_feedback"),
            arg_error("cmd_submit_feedback", "feedbackType", "command cmd_submit_feedback missing required key feedbackType"));
}

TEST(Dispatch, WithoutASpawnerTasksRunOnTheSharedPool) {
  Context bare;
  std::promise<Answer> answered;
  // got.get() blocks until the callback sets the promise. A handler that never answers would hang
  // here, and one that answered twice would make set_value throw.
  auto got = answered.get_future();
  ASSERT_TRUE(invoke_handler(bare, Call{"cmd_publish_to_store", "{}", false,
                                        [&](Answer a) { answered.set_value(std::move(a)); }}));
  const Answer a = got.get();
  EXPECT_FALSE(a.ok);
  // On an async path the argument error comes back through the task, JSON-quoted, with ok false.
  EXPECT_EQ(a.json, support::json::quote(arg_error("cmd_publish_to_store", "listings",
                                                   "command cmd_publish_to_store missing required key listings")));
}

TEST(Dispatch, MissingStateIsNamedWithTheCommand) {
  Context bare;
  Answer got;
  ASSERT_TRUE(invoke_handler(bare, Call{"cmd_get_projects", "{}", false, [&](Answer a) { got = std::move(a); }}));
  EXPECT_FALSE(got.ok);
  // The message names the missing state in backticks: db for the projects query, state for
  // stopping a scan.
  EXPECT_EQ(got.json, "\"state `db` is not managed for command `cmd_get_projects`\"");
  ASSERT_TRUE(invoke_handler(bare, Call{"cmd_stop_scan", "{}", false, [&](Answer a) { got = std::move(a); }}));
  EXPECT_EQ(got.json, "\"state `state` is not managed for command `cmd_stop_scan`\"");
}

TEST(Dispatch, MissingKeyBytesPayloadAndExtraKeys) {
  CommandDriver d;
  EXPECT_EQ(d.error("cmd_get_detailed_scan"),
            arg_error("cmd_get_detailed_scan", "scanId", "command cmd_get_detailed_scan missing required key scanId"));
  // With the bytes flag set, a command that needs a key gets this distinct error instead of the
  // missing-key one.
  EXPECT_EQ(d.error("cmd_get_detailed_scan", "", true),
            arg_error("cmd_get_detailed_scan", "scanId",
                      "command cmd_get_detailed_scan expected a value for key scanId but the IPC call used a bytes "
                      "payload"));
  // Arguments are read in order: the first bad one is reported.
  EXPECT_EQ(d.error("cmd_update_project", R"({"name": 5})"),
            arg_error("cmd_update_project", "id", "command cmd_update_project missing required key id"));
  // Unknown keys, including the snake_case scan_id, are ignored; only scanId is read.
  EXPECT_EQ(d.ok("cmd_get_detailed_scan", R"({"scanId": 7, "other": "ignored", "scan_id": "x"})"), Value::array());
  // Commands without arguments never look at the payload.
  EXPECT_EQ(d.ok("cmd_get_projects", "not json at all"), Value::array());
  // A bytes payload still succeeds for a command that takes no arguments.
  EXPECT_TRUE(d.call("cmd_get_projects", "", true)->ok);
}

TEST(Dispatch, AnswersAreEncodedAsJson) {
  CommandDriver d;
  auto id = d.call("cmd_create_project", R"({"name": "Quote \" and \\ and \n", "description": ""})");
  ASSERT_TRUE(id && id->ok);
  EXPECT_EQ(id->json, "1");
  auto projects = d.call("cmd_get_projects");
  ASSERT_TRUE(projects && projects->ok);
  EXPECT_NE(projects->json.find(R"("name":"Quote \" and \\ and \n")"), std::string::npos) << projects->json;
  auto null = d.call("cmd_stop_scan");
  // A command with nothing to return answers JSON null.
  EXPECT_EQ(null->json, "null");
  auto err = d.call("cmd_get_scan_meta", R"({"scanId": 99})");
  EXPECT_FALSE(err->ok);
  // No scan 99 exists, so the query's error text is passed through as a JSON string with ok false.
  EXPECT_EQ(err->json, "\"Query returned no rows\"");
}

}  // namespace
}  // namespace ostrel::lib

namespace ostrel::lib {
namespace {

using testing::arg_error;
using testing::CommandDriver;

// Every asynchronous command reads its first argument before any work: an empty call names it.
TEST(Dispatch, EveryAsynchronousCommandNamesItsFirstMissingArgument) {
  CommandDriver d;
  // This has one row per async command. The size check below ties it to the table's async count,
  // so a new async command without a row here fails the test.
  const std::vector<std::pair<std::string, std::string>> first_keys = {
      {"cmd_create_listing_with_ai", "request"},      {"cmd_expand_to_market_quick", "sourceListingId"},
      {"cmd_extract_competitor_keywords", "text"},    {"cmd_fetch_competitor_detail", "scanId"},
      {"cmd_fetch_url_text", "url"},                  {"cmd_generate_listing", "request"},
      {"cmd_generate_screenshot_template", "prompt"}, {"cmd_get_keyword_gaps", "listingId"},
      {"cmd_get_suggestions", "term"},                {"cmd_publish_to_store", "listings"},
      {"cmd_regenerate_screenshot_texts", "slidesJson"}, {"cmd_start_poc_scan", "idea"},
      {"cmd_submit_feedback", "feedbackType"},        {"cmd_test_ai_connection", "aiConfig"},
      {"cmd_translate_screenshot_texts", "texts"},
  };
  std::size_t async_commands = 0;
  for (const auto& c : kCommands) async_commands += c.kind == CommandKind::Async ? 1 : 0;
  EXPECT_EQ(first_keys.size(), async_commands);
  for (const auto& [name, key] : first_keys) {
    EXPECT_EQ(d.error(name), arg_error(name, key, "command " + name + " missing required key " + key)) << name;
  }
  // Every call lacked its first argument, so none, cmd_start_poc_scan included, got far enough to
  // start a scan.
  EXPECT_FALSE(d.state().running);
}

}  // namespace
}  // namespace ostrel::lib
