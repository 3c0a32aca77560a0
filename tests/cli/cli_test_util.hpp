#pragma once
// A temporary application-data folder and runs of the built program against it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli/run_ostrel.hpp"
#include "db/database.hpp"
#include "fakes/secret_service.hpp"

namespace ostrel::testing {

// The private Secret Service of this test process, started on first use (before the process's
// first credential-store call) and shared by every test and every program run.
inline fakes::SecretService& keyring() { return fakes::process_secret_service(); }

// For runs that start a real Chromium: a budget only a hung run exceeds, however slow or busy the
// machine is.
inline constexpr std::chrono::milliseconds kHangBudget = std::chrono::minutes(5);

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    std::filesystem::create_directories(root_ / "home");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path app_dir() const { return root_ / "com.ostrel.app"; }

  void write_settings(const std::string& json) {
    std::filesystem::create_directories(app_dir());
    std::ofstream(app_dir() / "settings.json") << json;
  }
  // Most tests are about the subcommands, not the login.
  void disable_auth() { write_settings(R"({"cliAuthEnabled": false})"); }

  db::Database database() {
    auto d = db::Database::open(app_dir());
    if (!d) {
      ADD_FAILURE() << d.error();
      std::abort();
    }
    return std::move(*d);
  }

  RunResult run(const std::vector<std::string>& args, RunOptions options = {}) {
    options.env.emplace("APPDATA", root_.string());
    options.env.emplace("HOME", (root_ / "home").string());
    options.env.emplace("NO_COLOR", "1");
    options.env.emplace("OSTREL_OTP", std::nullopt);
    RunResult r = run_program(OSTREL_BINARY, args, options);
    EXPECT_FALSE(r.timed_out) << "ostrel did not finish in time";
    return r;
  }

  // A run that must succeed with exactly this document (and a line break) on standard output.
  void expect_output(const std::vector<std::string>& args, const std::string& document) {
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, document + "\n") << args[0];
  }

  // A run that must fail with "Error: <message>" and print nothing on standard output.
  void expect_error(const std::vector<std::string>& args, const std::string& message, RunOptions options = {}) {
    RunResult r = run(args, std::move(options));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "") << args.back();
    EXPECT_EQ(r.last_err_line(), "Error: " + message);
  }

  // Every file of the log folder, joined.
  std::string logs() const {
    std::string all;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(app_dir() / "logs", ec)) {
      std::ifstream in(e.path(), std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }

  std::filesystem::path root_;
};

}  // namespace ostrel::testing
