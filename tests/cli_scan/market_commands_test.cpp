// `refresh-scores` of the built program against the loopback fakes, with a private data folder.
// The listings are Google Play ones with one keyword, so each scan makes the fewest store requests.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/cli_test_util.hpp"
#include "db/db_test_util.hpp"
#include "fakes/fake_ai.hpp"
#include "fakes/fake_app_store.hpp"
#include "fakes/fake_google_play.hpp"

namespace ostrel::testing {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;

class MarketCommands : public ProgramTest {
 protected:
  void SetUp() override {
    keyring();
    ProgramTest::SetUp();
    write_settings(json{{"cliAuthEnabled", false}, {"apiBaseUrl", ai_.base_url()}, {"modelName", "test-model"}}
                       .dump());
    fakes::FakePlayApp habit{"g.habit", "Habit Tracker Pro"};
    play_.set_search("habit tracker", {habit});
    play_.add_app(habit);
    app_store_.set_search("habit tracker", {fakes::FakeStoreApp{"Habit AS", 101}});
    app_store_.add_app(fakes::FakeStoreApp{"Habit AS", 101});
    ai_.respond([](const fakes::ChatCall&) {
      fakes::Reply r;
      r.body = fakes::chat_body({"[]"});
      return r;
    });
  }

  RunOptions options() {
    RunOptions o;
    o.env["OSTREL_ITUNES_URL"] = app_store_.base_url();
    o.env["OSTREL_ITUNES_HINTS_URL"] = app_store_.base_url();
    o.env["OSTREL_PLAY_URL"] = play_.base_url();
    o.timeout = std::chrono::milliseconds(180000);
    return o;
  }

  std::uint64_t listing(std::string store, std::string target_keywords, std::uint64_t project = 0) {
    StoreListing l;
    l.project_id = project;
    l.store = std::move(store);
    l.language = "en";
    l.app_name = "Habit Pal";
    l.description = "Tracks habits.";
    l.target_keywords = std::move(target_keywords);
    return database().create_listing(l).value().id;
  }

  std::vector<std::string> rows(const std::string& sql) {
    db::testing::RawDb raw(app_dir());
    return raw.rows(sql);
  }

  fakes::FakeAi ai_;
  fakes::FakeAppStore app_store_;
  fakes::FakeGooglePlay play_;
};

TEST_F(MarketCommands, RefreshScoresScansTheTargetKeywordsInTheListingsStoreAndLanguage) {
  const auto id = listing("google_play", R"(["habit tracker"])");
  RunResult r = run({"refresh-scores", "--listing-id", std::to_string(id)}, options());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr(fmt::format(
                         "Refreshing scores for listing #{} (Habit Pal) \u2014 1 keywords, store=Google Play, lang=en\n",
                         id)));
  EXPECT_THAT(r.err, HasSubstr("[100%] Scan complete!"));
  const json doc = json::parse(r.out);
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  EXPECT_THAT(keys, ::testing::ElementsAre("language", "listing_id", "result_count", "results", "scan_id", "store"));
  EXPECT_EQ(doc["language"], "en");
  EXPECT_EQ(doc["listing_id"], id);
  // The listing's own store text, while only the store of its label was searched.
  EXPECT_EQ(doc["store"], "google_play");
  ASSERT_GE(doc["result_count"].get<int>(), 1);
  EXPECT_EQ(doc["result_count"], doc["results"].size());
  for (const auto& result : doc["results"]) {
    EXPECT_EQ(result["store"], "Google Play") << result.dump();
    EXPECT_EQ(result["language"], "en");
  }
  EXPECT_EQ(doc["results"][0]["english_keyword"], "habit tracker");
  // A listing of project 0 gives a scan of no project, which the database files under its default
  // project 1; the listing itself is untouched.
  EXPECT_EQ(rows("SELECT id || '|' || project_id FROM scans"),
            std::vector<std::string>{fmt::format("{}|1", doc["scan_id"].get<int>())});
  EXPECT_EQ(database().get_listing_by_id(id).value().target_keywords, R"(["habit tracker"])");
}

TEST_F(MarketCommands, RefreshScoresRefusals) {
  for (const char* stored : {"[]", "", "not json", R"({"a":1})", R"(["ok", 3])"}) {
    const auto id = listing("app_store", stored);
    expect_error({"refresh-scores", "--listing-id", std::to_string(id)},
                 fmt::format("Listing #{} has no target_keywords to refresh.", id));
  }
  expect_error({"refresh-scores", "--listing-id", "99"}, "Listing #99 not found: Query returned no rows");
  expect_error({"refresh-scores", "--listing-id", "-3"}, "Listing #-3 not found: Query returned no rows");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM scans"), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace ostrel::testing
