// A file of an export set sent as bytes (the body of a POST on the app's own scheme): written into
// the set as the JSON call writes it, and every refusal (no such set, a missing or bad argument, a
// body too large or empty, a name the set cannot take) says why, ends the set and leaves nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "db/db_test_util.hpp"
#include "fakes/scoped_env.hpp"
#include "lib/desktop.hpp"
#include "lib/waiting_shell.hpp"

namespace ostrel::lib {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::WaitingShell;

// Reads the whole file in binary mode, so a body holding every byte value compares exactly with
// what was sent.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DownloadUpload : public ::testing::Test {
 public:
  // The env member has already pointed XDG_CONFIG_HOME at dir/config, so this user-dirs.dirs
  // decides the app's download folder; slide-1.png stands for the user's own file that every test
  // must leave untouched.
  void SetUp() override {
    fs::create_directories(dir.path() / "config");
    std::ofstream(dir.path() / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads().string() << "\"\n";
    fs::create_directories(downloads());
    std::ofstream(downloads() / "slide-1.png") << "the user's own";
    app = std::make_unique<DesktopApp>(shell);
    ASSERT_TRUE(app->setup([this]() -> Result<fs::path> { return dir.path() / "com.ostrel.app"; }, false));
  }

  fs::path downloads() const { return dir.path() / "Downloads"; }

  // Each invoke gets a fresh id from last_id, so shell.answer(id) returns this call's reply and
  // not an earlier one's.
  json call(const std::string& cmd, const json& args) {
    const std::uint64_t id = ++last_id;
    app->handle_message(json{{"id", id}, {"kind", "invoke"}, {"cmd", cmd}, {"args", args}}.dump());
    return shell.answer(id);
  }

  // One upload; its answer as {status, text}.
  json upload(std::string path, std::string query, std::string body, bool too_large = false) {
    // handle_upload answers through a callback; the promise lets the test block on it, and a
    // one-minute timeout yields a null json, so the comparison fails instead of the test hanging.
    std::promise<platform::SchemeResponse> answered;
    auto answer = answered.get_future();
    app->handle_upload(platform::Upload{std::move(path), std::move(query), std::move(body), too_large},
                       [&answered](platform::SchemeResponse r) { answered.set_value(std::move(r)); });
    if (answer.wait_for(std::chrono::minutes(1)) != std::future_status::ready) return json();
    const platform::SchemeResponse r = answer.get();
    return {{"status", r.status}, {"text", r.body}};
  }
  // The caller passes the name already percent-encoded; only the set number is formatted here.
  json add(std::uint64_t set, const std::string& encoded_name, std::string body, bool too_large = false) {
    return upload("/__ostrel/download_set_add", "set=" + std::to_string(set) + "&name=" + encoded_name,
                  std::move(body), too_large);
  }

  // Every entry, hidden ones too, with its content (its size, past a few bytes).
  std::map<std::string, std::string> folder() const {
    std::map<std::string, std::string> out;
    // Recursive, so a set's hidden folder and the copies inside it show up as entries too, with
    // names relative to Downloads.
    for (const auto& e : fs::recursive_directory_iterator(downloads())) {
      const std::string name = fs::relative(e.path(), downloads()).string();
      const std::string text = e.is_directory() ? "(folder)" : read(e.path());
      // Long contents are shown by size: a 100-byte file appears as "100 bytes", while a 64-byte
      // file appears as its text.
      out[name] = text.size() > 64 ? std::to_string(text.size()) + " bytes" : text;
    }
    return out;
  }
  // The folder as SetUp leaves it; every refused upload must end with exactly this.
  const std::map<std::string, std::string> before{{"slide-1.png", "the user's own"}};

  db::testing::TempDir dir;
  // Declared after dir because its initializer uses dir.path(), and members are built in
  // declaration order.
  fakes::ScopedEnv env{{"XDG_CONFIG_HOME", (dir.path() / "config").string()}};
  WaitingShell shell;
  // Declared after shell, so the app is destroyed before the shell it was built with.
  std::unique_ptr<DesktopApp> app;
  std::uint64_t last_id = 0;
};

TEST_F(DownloadUpload, TheBytesArriveAsSentUnderTheirDecodedName) {
  const json set = call("download_set_begin", json::object());
  ASSERT_TRUE(set["ok"]) << set.dump();
  // Every byte value, and a name with characters a query must escape.
  std::string bytes;
  // 4096 rounds of 0..255 make 1,048,576 bytes, with each byte value appearing 4096 times.
  for (int round = 0; round < 4096; ++round) {
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  }
  const std::uint64_t id = set["value"].get<std::uint64_t>();
  // The query decodes %20, %26, %C3%A9, %3D and %2B to space, &, é, = and +, giving "slide-1 &
  // café=+.png"; a 200 answer carries the JSON text null.
  EXPECT_EQ(add(id, "slide-1%20%26%20caf%C3%A9%3D%2B.png", bytes), (json{{"status", 200}, {"text", "null"}}));
  EXPECT_EQ(add(id, "slide-2.png", "two"), (json{{"status", 200}, {"text", "null"}}));
  // The commit returns the saved paths in the order the files were added.
  const json saved = call("download_set_commit", {{"set", id}});
  EXPECT_EQ(saved, (json{{"ok", true},
                         {"value", {(downloads() / "slide-1 & café=+.png").string(), (downloads() / "slide-2.png").string()}}}));
  EXPECT_TRUE(read(downloads() / "slide-1 & café=+.png") == bytes);
  EXPECT_EQ(read(downloads() / "slide-2.png"), "two");
  // Committed: the set takes no more.
  EXPECT_EQ(add(id, "slide-3.png", "3"), (json{{"status", 404}, {"text", "Could not save the files: the export has ended"}}));
}

TEST_F(DownloadUpload, ARefusedFileSaysWhyAndEndsTheSetWithNothingLeft) {
  struct Case {
    std::string what;
    std::string path;
    std::string query;  // "{set}" stands for the set's number
    std::string body;
    bool too_large;
    json answer;
  };
  // The status tells the kind of refusal: 404 for an ended set or an unknown path, 400 for bad
  // arguments or an empty body, 413 when the upload was flagged too large, and 422 for a name that
  // escapes the folder.
  const Case cases[] = {
      {"no such set", "/__ostrel/download_set_add", "set=999&name=a.png", "x", false,
       {{"status", 404}, {"text", "Could not save the files: the export has ended"}}},
      {"a set that is no number", "/__ostrel/download_set_add", "set=one&name=a.png", "x", false,
       {{"status", 400}, {"text", "invalid args `set` for command `download_set_add`: expected u64"}}},
      {"no name", "/__ostrel/download_set_add", "set={set}", "x", false,
       {{"status", 400},
        {"text", "invalid args `name` for command `download_set_add`: command download_set_add missing required key name"}}},
      {"an empty body", "/__ostrel/download_set_add", "set={set}&name=slide-3.png", "", false,
       {{"status", 400}, {"text", "Could not save slide-3.png: the file is empty"}}},
      {"a body too large", "/__ostrel/download_set_add", "set={set}&name=slide-3.png", "", true,
       {{"status", 413}, {"text", "Could not save slide-3.png: the file is larger than 128 MB"}}},
      {"a name that leaves the folder", "/__ostrel/download_set_add", "set={set}&name=..%2Fslide-3.png", "x", false,
       {{"status", 422}}},
      {"another call", "/__ostrel/download_save", "name=a.png", "x", false, {{"status", 404}, {"text", "Not found"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const json set = call("download_set_begin", json::object());
    // dump gives the number's JSON text, for example 7 becomes "7", which replaces {set} in the
    // query.
    const std::string id = set["value"].dump();
    // A file of the set already written, in its hidden folder.
    ASSERT_EQ(add(set["value"].get<std::uint64_t>(), "slide-2.png", "two"), (json{{"status", 200}, {"text", "null"}}));
    std::string query = c.query;
    // 5 is the length of "{set}".
    if (const auto at = query.find("{set}"); at != std::string::npos) query.replace(at, 5, id);
    const json answer = upload(c.path, query, c.body, c.too_large);
    EXPECT_EQ(answer["status"], c.answer["status"]) << answer.dump();
    if (c.answer.contains("text")) {
      EXPECT_EQ(answer["text"], c.answer["text"]);
    } else {
      EXPECT_TRUE(answer["text"].get<std::string>().starts_with("Could not save ../slide-3.png: ")) << answer.dump();
    }
    // Only a query naming this set together with a name counts here; "no name" has no "&name="
    // part, so it falls to the abort branch together with the cases that never reach this set.
    const bool refused_in_the_set = c.query.starts_with("set={set}&name=");
    if (refused_in_the_set) {
      // Ended: nothing of it is left, and its commit places nothing.
      EXPECT_EQ(folder(), before);
      EXPECT_FALSE(call("download_set_commit", {{"set", set["value"]}})["ok"]);
      EXPECT_EQ(folder(), before);
    } else {
      (void)call("download_set_abort", {{"set", set["value"]}});
    }
    // Both branches must leave only the user's own file.
    EXPECT_EQ(folder(), before);
  }
}

}  // namespace
}  // namespace ostrel::lib
