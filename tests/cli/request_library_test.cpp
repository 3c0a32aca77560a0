// libcurl is loaded only by the subcommands that send requests: the others start without it. The
// dynamic loader's own record of the run (LD_DEBUG) shows every library the process opened.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/cli_test_util.hpp"
#include "fakes/http_server.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

class RequestLibrary : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    disable_auth();
  }

  // Runs the command with the loader's record on, and answers whether libcurl was opened.
  bool loads_libcurl(const std::vector<std::string>& args, const RunOptions& extra = {}) {
    const fs::path folder = root_ / "ld";
    fs::remove_all(folder);
    fs::create_directories(folder);
    RunOptions options = extra;
    options.env["LD_DEBUG"] = "files";
    options.env["LD_DEBUG_OUTPUT"] = (folder / "run").string();
    RunResult r = run(args, options);
    EXPECT_NE(r.status, 2) << args[0] << ": " << r.err;
    std::string record;
    for (const auto& e : fs::directory_iterator(folder)) {
      std::ifstream in(e.path());
      std::stringstream ss;
      ss << in.rdbuf();
      record += ss.str();
    }
    EXPECT_THAT(record, ::testing::HasSubstr("libc.so")) << "no loader record for " << args[0];
    return record.find("libcurl") != std::string::npos;
  }
};

TEST_F(RequestLibrary, CommandsThatSendNoRequestStartWithoutLibcurl) {
  const std::vector<std::vector<std::string>> commands = {
      {"create-project", "--name", "P"},
      {"list-projects"},
      {"list-scans"},
      {"show-scan", "--scan-id", "1"},
      {"list-listings"},
      {"get-listing", "--id", "1"},
      {"get-listing", "--id", "1", "--export-screenshots", (root_ / "out").string()},
      {"update-listing", "--id", "1", "--subtitle", "s"},
      {"delete-listing", "--id", "1"},
      {"list-screenshots"},
      {"get-screenshot", "--id", "1"},
      {"delete-project", "--id", "1"},
  };
  for (const auto& args : commands) EXPECT_FALSE(loads_libcurl(args)) << args[0] << " loaded libcurl";
}

TEST_F(RequestLibrary, CommandsThatSendRequestsLoadIt) {
  std::string base;
  {
    fakes::HttpServer closed;
    base = closed.base_url() + "/v1";
  }
  write_settings(fmt::format(R"({{"cliAuthEnabled": false, "apiBaseUrl": "{}", "modelName": "m"}})", base));
  EXPECT_TRUE(loads_libcurl({"test-ai"}));
}

}  // namespace
}  // namespace ostrel::testing
