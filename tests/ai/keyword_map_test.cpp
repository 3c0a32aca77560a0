/*
 * Tests extract_keyword_map, which asks the model to map competitor listing text to keywords, and
 * refresh_competitor_keyword_map, which builds a listing's keyword gaps from stored scans,
 * competitors and keyword results. The extraction tests pin the prompt's byte caps, which cut on
 * UTF-8 character boundaries. They also pin the check of reply names against the competitors and
 * the fallback to reply lines. The gap tests use a temporary database and a settings file under
 * APPDATA that points at the fake endpoint. They show the map is requested once per listing and
 * then reused, and how scored results, the map and the listing's own targets merge.
 */
#include "ai/keyword_map.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "ai/listing_test_util.hpp"
#include "db/database.hpp"
#include "db/db_test_util.hpp"
#include "fakes/fake_ai.hpp"
#include "fakes/scoped_env.hpp"
#include "logging.hpp"
#include "platform/credential_store.hpp"
#include "store_credentials.hpp"

namespace ostrel::ai {
namespace {

using listing_testing::QuietOptions;

// Drops the URLs so a check can compare competitor names alone.
std::vector<std::string> names_of(const std::vector<GapCompetitor>& competitors) {
  std::vector<std::string> out;
  for (const auto& c : competitors) out.push_back(c.name);
  return out;
}

// Fifteen 1200-byte descriptions go past both the per-description cap and the total cap. The test
// can then see where each description is cut and how many blocks fit, while the system prompt
// still names all fifteen competitors.
TEST(ExtractKeywordMapTest, BoundsThePromptAndNamesEveryCompetitor) {
  fakes::FakeAi ai;
  QuietOptions quiet;
  ai.reply_content("[]");
  std::vector<CompetitorText> competitors;
  for (int i = 0; i < 15; ++i) {
    competitors.push_back({fmt::format("Competit{:02}", i), std::string(1200, 'a' + i)});
  }
  // The 1,000th byte starts a three-byte character: 999 bytes are sent.
  competitors[0].description = std::string(999, 'z') + "€" + std::string(300, 'z');
  ASSERT_TRUE(extract_keyword_map(competitors, ai.config(), {}, quiet.get()));

  const auto call = ai.last_call();
  EXPECT_NEAR(*call.temperature, 0.3, 1e-6);
  EXPECT_FALSE(call.max_tokens.has_value());
  const std::string user = call.user_prompt();
  const std::string head = "Extract ASO keywords from these competitor app listings:\n\n";
  ASSERT_TRUE(user.starts_with(head));
  // Each block is "## name", a newline, the cut text and a blank line.
  EXPECT_TRUE(user.substr(head.size()).starts_with("## Competit00\n" + std::string(999, 'z') + "\n\n## Competit01\n"));
  // 1,015 bytes for the first block and 1,016 for the others: eleven fit in 12,000.
  EXPECT_NE(user.find("## Competit10\n"), std::string::npos);
  // Eleven blocks take 1015 + 10 × 1016 = 11175 bytes, and a twelfth would make 12191, over
  // 12,000. Competit11 and later are therefore left out.
  EXPECT_EQ(user.find("## Competit11\n"), std::string::npos);
  EXPECT_EQ(user.size(), head.size() + 1015 + 10 * 1016);
  EXPECT_NE(call.system_prompt().find("Only use competitor names from this list: [\"Competit00\","),
            std::string::npos);
  EXPECT_NE(call.system_prompt().find("\"Competit14\"]\n\nReturn ONLY a JSON array"), std::string::npos);
  EXPECT_TRUE(call.system_prompt().ends_with(
      "[{\"keyword\": \"search phrase\", \"competitors\": [\"App Name 1\", \"App Name 2\"]}, ...]"));
}

// Names are matched without regard to case but kept as the model wrote them. Unknown names are
// removed from an entry. An entry with an empty keyword or no known competitor is dropped. Extra
// fields and a trailing comma are accepted. In the line fallback, numbering is removed and each
// line is credited to every competitor.
TEST(ExtractKeywordMapTest, ChecksNamesAndFallsBackToKeywordLines) {
  fakes::FakeAi ai;
  QuietOptions quiet;
  const std::vector<CompetitorText> competitors = {{"Habitica", "RPG habits"}, {"Streaks", "Daily"}};
  struct Case {
    std::string name;
    std::string reply;
    std::vector<KwEntry> expected;
  };
  const std::vector<std::string> both = {"Habitica", "Streaks"};
  const Case cases[] = {
      {"checked against the competitors",
       "```json\n" R"([{"keyword": "habit rpg", "competitors": ["habitica", "Invented"]},
          {"keyword": "", "competitors": ["Streaks"]},
          {"keyword": "made up", "competitors": ["Nobody"]},
          {"keyword": "streak", "competitors": ["Streaks", "Habitica"], "score": 3},])" "\n```",
       {{"habit rpg", {"habitica"}}, {"streak", {"Streaks", "Habitica"}}}},
      {"numbered list", "1. habit tracker\n2) daily streak\n\n", {{"habit tracker", both}, {"daily streak", both}}},
      {"cut-off array of strings", R"(["habit tracker", "daily str)", {{"habit tracker", both}}},
      // A cut-off array of objects cannot be repaired; its lines are read instead.
      {"cut-off array of objects", "[{\"keyword\": \"habit\", \"competitors\": [\"Streaks\"]},\n{\"keyw",
       {{"[{\"keyword\": \"habit\", \"competitors\": [\"Streaks\"]},", both}, {"{\"keyw", both}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ai.reset_replies();
    ai.reply_content(c.reply);
    auto r = extract_keyword_map(competitors, ai.config(), {}, quiet.get());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.expected);
  }

  // A failed request is an error, unlike a bad reply, which falls back to reading lines.
  ai.reset_replies();
  ai.reply_status(500);
  EXPECT_FALSE(extract_keyword_map(competitors, ai.config(), {}, quiet.get()));
}

// Each test gets a temporary database, an in-memory credential store and an APPDATA settings file.
// The file points at the fake endpoint with model "map-model" and a key of its own.
class KeywordGapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("APPDATA", dir.path().string());
    std::filesystem::create_directories(dir.path() / "com.ostrel.app");
    std::ofstream(dir.path() / "com.ostrel.app" / "settings.json")
        << nlohmann::json{{"apiBaseUrl", ai.base_url()}, {"modelName", "map-model"},
                          {"apiKey", "settings-key"}}
               .dump();
    auto p = database.create_project("Habits", "");
    ASSERT_TRUE(p);
    project = static_cast<std::uint64_t>(*p);
  }
  // Returns 0 if the scan cannot be created; the failed expectation already marks the test.
  std::uint64_t scan(std::vector<std::string> languages) {
    auto s = database.create_scan("habits", languages, project);
    EXPECT_TRUE(s) << s.error();
    return static_cast<std::uint64_t>(s.value_or(0));
  }
  // All optional metrics are empty, the language is "de" and the id is the name plus "-id".
  void competitor(std::uint64_t scan_id, std::string name, std::string store, std::string description,
                  std::optional<std::string> url) {
    ASSERT_TRUE(database.save_competitor_app(scan_id, name + "-id", name, store, description,
                                             std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt, url, "de", project));
  }
  // Saves a "de" App Store result. Its top titles, with any URLs, become that keyword's
  // competitors in the gaps.
  void scored(std::uint64_t scan_id, std::string keyword, int score, std::vector<std::string> titles,
              std::optional<std::vector<std::optional<std::string>>> urls) {
    KeywordResult kr;
    kr.language = "de";
    kr.english_keyword = keyword;
    kr.translated_keyword = keyword;
    kr.opportunity_score = static_cast<std::uint8_t>(score);
    kr.score_label = "High";
    kr.top_app_titles = std::move(titles);
    kr.top_app_urls = std::move(urls);
    kr.store = "App Store";
    ASSERT_TRUE(database.save_keyword_result(scan_id, kr));
  }
  // Target keywords are stored as given text; "not json" in a later test shows that unreadable
  // targets add no gaps.
  std::uint64_t listing(std::uint64_t project_id, std::string targets) {
    StoreListing l;
    l.project_id = project_id;
    l.store = "app_store";
    l.language = "de";
    l.screenshots_json = "[]";
    l.image_assets = "{}";
    l.target_keywords = std::move(targets);
    auto stored = database.create_listing(l);
    EXPECT_TRUE(stored) << stored.error();
    return stored ? stored->id : 0;
  }
  Result<std::vector<KeywordGap>> gaps(std::uint64_t listing_id) {
    return refresh_competitor_keyword_map(listing_id, database, quiet.get());
  }

  db::testing::TempDir dir;
  fakes::ScopedEnv env;
  db::Database database = db::testing::open_db(dir.path());
  std::shared_ptr<platform::MemoryCredentialStore> keys =
      std::make_shared<platform::MemoryCredentialStore>();
  platform::ScopedCredentialStore scoped_keys{keys};
  fakes::FakeAi ai;
  QuietOptions quiet;
  std::uint64_t project = 0;
};

// listing(0, ...) stores a listing with no project. An unknown id also fails, and neither case
// reaches the endpoint.
TEST_F(KeywordGapsTest, ListingWithoutProjectFails) {
  auto r = gaps(listing(0, "[]"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Listing has no linked project.");
  EXPECT_FALSE(gaps(12345));
  EXPECT_EQ(ai.call_count(), 0u);
}

TEST_F(KeywordGapsTest, ExtractsTheMapOnceAndMergesScoredMapAndOwnKeywords) {
  const auto older = scan({"de"});
  const auto newest = scan({"en", " de"});  // the newest scan of the language holds the map
  scan({"fr"});
  competitor(newest, "Habitica", "App Store", "RPG for habits", "https://h");
  competitor(newest, "Streaks", "App Store", "Daily streaks", "https://s");
  competitor(newest, "Loop", "Google Play", "Android habits", "https://l");
  competitor(newest, "Quiet", "App Store", "", std::nullopt);
  scored(newest, "habit tracker", 90, {"Habitica", "Streaks", "Mystery"},
         std::vector<std::optional<std::string>>{"", std::nullopt});
  // The same keyword in other case from an older scan adds no second gap.
  scored(older, "HABIT TRACKER", 50, {"Habitica"}, std::nullopt);
  scored(newest, "streak app", 70, {"Streaks"}, std::nullopt);
  ai.reply_content(R"([{"keyword": "habit tracker", "competitors": ["habitica"]},
                       {"keyword": "rpg habits", "competitors": ["Habitica", "Loop"]}])");
  const auto id = listing(project, R"(["Habit Tracker", "eigenes wort"])");

  auto first = gaps(id);
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(ai.call_count(), 1u);
  const auto call = ai.last_call();
  EXPECT_EQ(call.model, "map-model");
  EXPECT_FALSE(call.authorization().has_value());  // the settings' own key is never used
  // Loop, a Google Play competitor, is left out of the prompt.
  EXPECT_NE(call.user_prompt().find("## Habitica\nRPG for habits\n\n## Streaks\nDaily streaks\n\n"),
            std::string::npos);
  EXPECT_EQ(call.user_prompt().find("Loop"), std::string::npos);

  const auto& g = *first;
  ASSERT_EQ(g.size(), 4u) << KeywordGap::write_json(g);
  EXPECT_EQ(g[0].keyword, "habit tracker");
  EXPECT_TRUE(g[0].is_yours);
  EXPECT_EQ(g[0].competitors,
            (std::vector<GapCompetitor>{{"Habitica", ""}, {"Streaks", "https://s"}, {"Mystery", std::nullopt}}));
  EXPECT_EQ(g[1].keyword, "streak app");
  EXPECT_FALSE(g[1].is_yours);
  EXPECT_EQ(g[1].competitors, (std::vector<GapCompetitor>{{"Streaks", "https://s"}}));
  // From the stored map: "Loop" is not an App Store competitor of the prompt and was dropped.
  EXPECT_EQ(g[2].keyword, "rpg habits");
  EXPECT_EQ(names_of(g[2].competitors), (std::vector<std::string>{"Habitica"}));
  EXPECT_FALSE(g[2].competitors[0].url.has_value());
  // A target keyword found nowhere else is added last as your own, with no competitors. "Habit
  // Tracker" matched the scored keyword without regard to case.
  EXPECT_EQ(g[3].keyword, "eigenes wort");
  EXPECT_TRUE(g[3].is_yours);
  EXPECT_TRUE(g[3].competitors.empty());

  // The second refresh reuses the stored map, so there is no new request and the gaps are
  // identical.
  auto second = gaps(id);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(ai.call_count(), 1u);
  EXPECT_EQ(*second, *first);
  // The JSON form has keyword, competitors as name/url objects, and is_yours, with no spaces.
  EXPECT_EQ(KeywordGap::write_json(std::span(g).subspan(1, 1)),
            R"([{"keyword":"streak app","competitors":[{"name":"Streaks","url":"https://s"}],"is_yours":false}])");
}

// A "de" result saved under an "en" scan still shows up, with a null URL because no competitor
// record matches it. Without a "de" scan nothing is extracted.
TEST_F(KeywordGapsTest, NoScanOfTheLanguageOrNoDescriptionsMeansNoRequest) {
  const auto other = scan({"en"});
  scored(other, "habit tracker", 90, {"Habitica"}, std::nullopt);  // "de" result of an "en" scan
  const auto id = listing(project, R"(["own"])");
  auto r = gaps(id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(ai.call_count(), 0u);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].keyword, "habit tracker");
  EXPECT_EQ((*r)[0].competitors, (std::vector<GapCompetitor>{{"Habitica", std::nullopt}}));
  EXPECT_EQ((*r)[1].keyword, "own");

  const auto german = scan({"de"});
  // A "de" scan whose competitors have no usable App Store description also makes no request.
  competitor(german, "Quiet", "App Store", "", std::nullopt);
  competitor(german, "Loop", "Google Play", "Android habits", std::nullopt);
  ASSERT_TRUE(gaps(id));
  EXPECT_EQ(ai.call_count(), 0u);
}

// The stored key is sent as a bearer token. A failed extraction is only logged as a warning, so
// the refresh still succeeds, here with nothing scored and unreadable targets, so no gaps.
TEST_F(KeywordGapsTest, FailedExtractionStillGivesTheGapsAndUsesTheStoredKey) {
  ASSERT_TRUE(store_credentials::save_ai_api_key("stored-key"));
  const auto s = scan({"de"});
  competitor(s, "Habitica", "App Store", "RPG for habits", std::nullopt);
  ai.reply_status(500);
  logging::Capture capture;
  auto r = gaps(listing(project, "not json"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(ai.last_call().authorization(), "Bearer stored-key");
  EXPECT_TRUE(capture.contains(logging::Level::Warn, "Failed to extract competitor keyword map"));
}

}  // namespace
}  // namespace ostrel::ai
