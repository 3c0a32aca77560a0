// The built program end to end: mode choice, parser exits, the one-time-password login against a
// private Secret Service, and the AI connection test against the fake endpoint.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <nlohmann/json.hpp>

#include "cli/cli_test_util.hpp"
#include "fakes/fake_ai.hpp"
#include "store_credentials.hpp"
#include "totp_auth.hpp"

namespace ostrel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Desktop mode with no display to open its window on.
constexpr std::string_view kDesktopLine = "Ostrel needs a graphical display to show its window";

class ProgramMode : public ProgramTest {};

TEST_F(ProgramMode, FirstArgumentOrOtpChoosesTheCommandLine) {
  disable_auth();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_start;  // expected start of standard output
    std::string err_has;    // expected in standard error
  };
  const Case cases[] = {
      // Desktop mode: here without a display, so only its line and no window.
      {{}, 1, "", std::string(kDesktopLine)},
      {{"notes.txt"}, 1, "", std::string(kDesktopLine)},
      {{"LIST-PROJECTS"}, 1, "", std::string(kDesktopLine)},
      {{"help"}, 1, "", std::string(kDesktopLine)},
      {{"--otp=123456", "list-projects"}, 1, "", std::string(kDesktopLine)},
      // Command-line mode.
      {{"--otp", "123456", "list-projects"}, 0, "[]\n", ""},
      {{"list-projects", "--otp", "123456"}, 2, "", "error: unexpected argument '--otp' found"},
      {{"-V"}, 2, "", "error: unexpected argument '-V' found"},
      {{"--version"}, 2, "", "error: unexpected argument '--version' found"},
      {{"-h"}, 0, "Ostrel App Store Optimizer CLI", ""},
      {{"--otp", "1", "help", "scan"}, 0, "Run a full ASO keyword scan", ""},
      {{"rescan"}, 2, "", "--scan-id <SCAN_ID>"},
      {{"show-scan", "--scan-id", "abc"}, 2, "", "invalid value 'abc' for '--scan-id <SCAN_ID>'"},
  };
  for (const auto& c : cases) {
    RunOptions no_display;
    no_display.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    RunResult r = run(c.args, no_display);
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
    EXPECT_THAT(r.out, StartsWith(c.out_start)) << label;
    if (c.out_start.empty()) {
      EXPECT_EQ(r.out, "") << label;
    }
    EXPECT_THAT(r.err, HasSubstr(c.err_has)) << label;
  }
}

TEST_F(ProgramMode, ProgramPathCountsForOtp) {
  disable_auth();
  RunOptions options;
  options.argv0 = "--otp";
  RunResult r = run({"notes.txt"}, options);
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("unrecognized subcommand 'notes.txt'"));
}

TEST_F(ProgramMode, UsageErrorsCreateNothing) {
  RunResult r = run({"create-project"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("--name <NAME>"));
  EXPECT_FALSE(std::filesystem::exists(app_dir()));
}

// ---- Login ------------------------------------------------------------------------------------

class Login : public ProgramTest {
 protected:
  void SetUp() override {
    keyring();
    ProgramTest::SetUp();
  }

  struct Client {
    std::uint64_t id;
    std::string secret;  // decoded
  };

  static std::string fresh_account() {
    static std::atomic<int> n{0};
    return fmt::format("cli-totp-test-{}-{}", getpid(), n++);
  }

  Client add_client(std::string name) {
    const std::string account = fresh_account();
    auto secret = totp_auth::create_secret(account);
    EXPECT_TRUE(secret) << secret.error();
    auto id = database().create_cli_client(name, account);
    EXPECT_TRUE(id) << id.error();
    return {static_cast<std::uint64_t>(*id), *totp_auth::decode_secret(*secret)};
  }

  static std::uint64_t now_step() { return *totp_auth::time_step(std::chrono::system_clock::now()); }

  std::uint64_t last_used_step(std::uint64_t id) {
    auto clients = database().list_cli_clients();
    EXPECT_TRUE(clients);
    for (const auto& c : *clients) {
      if (c.id == id) return c.last_used_step;
    }
    ADD_FAILURE() << "no client " << id;
    return 0;
  }
};

TEST_F(Login, ValidCodePassesOnceAndIsThenRefused) {
  // Every run must fall into one 30-second step, as a later step lets a valid code in again; the
  // rare attempt across a step boundary is redone, and the one after it starts a fresh step.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Client client = add_client("agent");
    const std::uint64_t step = now_step();
    const std::string code = totp_auth::code_for_step(client.secret, step);
    RunResult first = run({"--otp", code, "list-projects"});
    RunOptions from_env;
    from_env.env["OSTREL_OTP"] = code;
    RunResult second = run({"list-projects"}, from_env);
    // The neighbouring step's code is just as valid, and just as used up.
    RunResult next_code = run({"--otp", totp_auth::code_for_step(client.secret, step + 1), "list-projects"});
    if (now_step() != step) continue;

    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "[]\n");
    EXPECT_EQ(last_used_step(client.id), step);
    for (const RunResult* r : {&second, &next_code}) {
      EXPECT_EQ(r->status, 1) << r->err;
      EXPECT_EQ(r->out, "");
      EXPECT_EQ(r->last_err_line(), "Error: OTP already used. Wait for the next code (30s window).");
    }
    return;
  }
  FAIL() << "could not keep the runs inside one time step";
}

TEST_F(Login, RacingRunsWithOneCodeLetOneIn) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    Client client = add_client("agent");
    const std::uint64_t step = now_step();
    const std::string code = totp_auth::code_for_step(client.secret, step);
    constexpr int kRuns = 4;
    std::vector<RunResult> results(kRuns);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i) {
      threads.emplace_back([&, i] { results[i] = run({"--otp", code, "list-projects"}); });
    }
    for (auto& t : threads) t.join();
    if (now_step() != step) continue;

    int passed = 0;
    for (const auto& r : results) {
      if (r.status == 0) {
        ++passed;
        EXPECT_EQ(r.out, "[]\n");
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.last_err_line(), "Error: OTP already used. Wait for the next code (30s window).");
      }
    }
    EXPECT_EQ(passed, 1);
    return;
  }
  FAIL() << "could not keep the runs inside one time step";
}

TEST_F(Login, StalePaddedAndForeignCodesAreRefused) {
  Client client = add_client("agent");
  const std::uint64_t step = now_step();
  const std::string code = totp_auth::code_for_step(client.secret, step);
  const std::string invalid = "Invalid OTP. Generate a fresh code from your TOTP secret.";
  for (const std::string& bad : {totp_auth::code_for_step(client.secret, step - 3),
                                 totp_auth::code_for_step(client.secret, step + 4), " " + code, code + " ",
                                 code.substr(0, 5), code + "0", std::string()}) {
    expect_error({"--otp", bad, "list-projects"}, invalid);
  }
  // Nothing was let in, so nothing was recorded.
  EXPECT_EQ(last_used_step(client.id), 0u);
}

TEST_F(Login, ClientsWithoutReadableSecretsAreSkipped) {
  Client good = add_client("older");
  // A newer client whose secret was removed outside the program.
  ASSERT_TRUE(database().create_cli_client("gone", fresh_account()));
  const std::string code = totp_auth::code_for_step(good.secret, now_step());
  expect_output({"--otp", code, "list-projects"}, "[]");
  EXPECT_NE(last_used_step(good.id), 0u);
}

TEST_F(Login, MissingCodeOrClients) {
  expect_error({"list-projects"}, "CLI authentication is enabled. Provide --otp <code> or set OSTREL_OTP env var.");
  expect_error({"--otp", "123456", "list-projects"},
               "CLI auth is enabled but no clients are registered. Create one in Settings > CLI / Agent Access.");
  write_settings(R"({"cliAuthEnabled": true})");
  expect_error({"list-projects"}, "CLI authentication is enabled. Provide --otp <code> or set OSTREL_OTP env var.");
  // The check comes before the handler: a refused login does not reach "not available".
  expect_error({"scan"}, "CLI authentication is enabled. Provide --otp <code> or set OSTREL_OTP env var.");
}

// ---- AI connection test -------------------------------------------------------------------------

class TestAi : public ProgramTest {
 protected:
  void SetUp() override {
    keyring();
    ProgramTest::SetUp();
  }
  void TearDown() override {
    (void)store_credentials::delete_entry(store_credentials::kAiApiKey);
    ProgramTest::TearDown();
  }
  void point_at(const std::string& base, const std::string& extra = "") {
    write_settings(fmt::format(R"({{"cliAuthEnabled": false, "apiBaseUrl": "{}", "modelName": "m1"{}}})", base, extra));
  }
};

TEST_F(TestAi, ReachableEndpoint) {
  fakes::FakeAi ai;
  point_at(ai.base_url());
  RunResult r = run({"test-ai"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"({"message":"Connection successful! API is reachable.","status":"ok"})" "\n");
  EXPECT_THAT(r.err, HasSubstr(fmt::format("Testing AI connection: {} (model: m1)\n", ai.base_url())));
  ASSERT_EQ(ai.models_requests().size(), 1u);
  EXPECT_EQ(ai.models_requests()[0].header("authorization"), std::nullopt);
}

TEST_F(TestAi, KeyFromCredentialStoreBeforeSettings) {
  fakes::FakeAi ai;
  point_at(ai.base_url(), R"(, "apiKey": "sk-settings")");
  ASSERT_EQ(run({"test-ai"}).status, 0);
  ASSERT_TRUE(store_credentials::set_entry(store_credentials::kAiApiKey, "sk-stored"));
  ASSERT_EQ(run({"test-ai"}).status, 0);
  auto requests = ai.models_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-settings");
  EXPECT_EQ(requests[1].header("authorization"), "Bearer sk-stored");
}

// The process ends at once after its work, so every line must be in the file by then: from the
// writer thread of a command that sends requests, and from the calling thread of one that does not.
TEST_F(TestAi, EveryLogLineIsInTheFileWhenTheProgramHasEnded) {
  fakes::FakeAi ai;
  point_at(ai.base_url());
  ASSERT_EQ(run({"test-ai"}).status, 0);
  EXPECT_THAT(logs(), HasSubstr("INFO ostrel::ai: AI connection test successful\n"));
  const std::string before = logs();
  RunResult r = run({"list-projects"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_THAT(logs().substr(before.size()), HasSubstr("INFO ostrel::settings: Loaded settings from disk path="));
}

// User-info and query may hold secrets: the notice shows the address without them, and the
// request keeps the query after the added path.
TEST_F(TestAi, BaseWithUserInfoAndQuery) {
  fakes::FakeAi ai;
  std::string base = ai.base_url();
  base.insert(std::string("http://").size(), "user:hunter2@");
  point_at(base + "/?token=s3cret");
  RunResult r = run({"test-ai"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr(fmt::format("Testing AI connection: {}/ (model: m1)\n", ai.base_url())));
  EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
  auto requests = ai.models_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/models?token=s3cret");
}

TEST_F(TestAi, ClosedPortPrintsTheErrorDocumentAndFails) {
  std::string base;
  {
    fakes::HttpServer closed;
    base = closed.base_url() + "/v1";
  }
  point_at(base);
  RunResult r = run({"test-ai"});
  EXPECT_EQ(r.status, 1);
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(r.out, doc.dump() + "\n");  // one compact line
  EXPECT_EQ(doc["status"], "error");
  const std::string message = doc["message"];
  EXPECT_THAT(message, StartsWith("Connection failed: "));
  EXPECT_EQ(r.last_err_line(), "Error: " + message);
}

}  // namespace
}  // namespace ostrel::testing
