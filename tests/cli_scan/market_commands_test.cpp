// `refresh-scores` and `expand` of the built program against the loopback fakes, with a private data folder.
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

// Fixture that runs the built program against fake AI, App Store and Google Play servers, each
// owned by the fixture. SetUp writes settings that turn CLI auth off and point the AI base URL at
// ai_. options() gives the store URLs to the runs that scan. The helpers seed listings through the
// database API and read rows back with raw SQL.
class MarketCommands : public ProgramTest {
 protected:
  void SetUp() override {
    keyring();
    ProgramTest::SetUp();
    // The AI base URL is the fake's own, so every AI request of a run reaches ai_ and is recorded
    // in its calls().
    write_settings(json{{"cliAuthEnabled", false}, {"apiBaseUrl", ai_.base_url()}, {"modelName", "test-model"}}
                       .dump());
    // Both stores answer the search "habit tracker" with one app, which is also registered with
    // add_app.
    fakes::FakePlayApp habit{"g.habit", "Habit Tracker Pro"};
    play_.set_search("habit tracker", {habit});
    play_.add_app(habit);
    app_store_.set_search("habit tracker", {fakes::FakeStoreApp{"Habit AS", 101}});
    app_store_.add_app(fakes::FakeStoreApp{"Habit AS", 101});
    // The reply is picked by a marker in the system prompt. The copywriter gets generated_, the
    // headline rewrite gets one numbered line, and the keyword-idea prompt gets ["habit tracker"].
    // Any other prompt gets an empty JSON array.
    ai_.respond([this](const fakes::ChatCall& call) {
      const std::string system = call.system_prompt();
      std::string content = "[]";
      if (system.find("copywriter") != std::string::npos) {
        content = generated_.dump();
      } else if (system.find("screenshot headlines") != std::string::npos) {
        content = "1. Neuer Titel";
      } else if (system.find("Given an app description") != std::string::npos) {
        content = R"(["habit tracker"])";
      }
      fakes::Reply r;
      r.body = fakes::chat_body({content});
      return r;
    });
  }

  // Only runs that scan the stores need these: the store URLs reach the program through its
  // environment. The time-out rises from run_program's default of 10 s to 180 s.
  RunOptions options() {
    RunOptions o;
    o.env["OSTREL_ITUNES_URL"] = app_store_.base_url();
    o.env["OSTREL_ITUNES_HINTS_URL"] = app_store_.base_url();
    o.env["OSTREL_PLAY_URL"] = play_.base_url();
    o.timeout = std::chrono::milliseconds(180000);
    return o;
  }

  // Project 0 is the default, and the refresh-scores test relies on it. Only the store and the raw
  // target_keywords text vary between callers.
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

  // Opens the store in app_dir() directly and returns each row as one string. That is why the
  // queries join columns with `||`.
  std::vector<std::string> rows(const std::string& sql) {
    db::testing::RawDb raw(app_dir());
    return raw.rows(sql);
  }

  // The source of the expansions: a Google Play listing with one slide headline.
  StoreListing source() {
    StoreListing l;
    l.store = "google_play";
    l.language = "en";
    l.brand_name = "Pal";
    l.app_name = "Habit Pal";
    l.description = "Tracks habits.";
    l.app_url = "com.example.pal";
    l.screenshots_json = R"([{"elements":[{"id":"h","type":"text","props":{"content":"Old title"}}]}])";
    l.image_assets = R"({"img_1":"data:image/png;base64,AA=="})";
    l.feature_graphic = "fg";
    l.preview_video_url = "https://example.com/v";
    l.target_keywords = R"(["meal plan"])";
    return l;
  }

  // Collects the system prompt plus the user prompt of every recorded AI call whose system prompt
  // contains the marker. Tests count these and search them for text.
  std::vector<std::string> prompts_with(std::string_view marker) {
    std::vector<std::string> out;
    for (const auto& call : ai_.calls()) {
      if (call.system_prompt().find(marker) != std::string::npos) out.push_back(call.system_prompt() + call.user_prompt());
    }
    return out;
  }

  // The fake copywriter's answer. In the quick test, title becomes app_name, subtitle becomes
  // short_description, and subtitle stays empty on a Google Play copy.
  json generated_ = {{"title", "Gewohnheiten"}, {"subtitle", "Plane Mahlzeiten"}, {"description", "Verfolgt."}};
  fakes::FakeAi ai_;
  fakes::FakeAppStore app_store_;
  fakes::FakeGooglePlay play_;
};

// refresh-scores needs options(), because it scans the stores through the fakes.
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
  // nlohmann::json keeps object keys sorted, so this pins the exact set of keys rather than their
  // printed order.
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
  // The first result's english_keyword is checked against "habit tracker", the listing's one
  // stored target keyword.
  EXPECT_EQ(doc["results"][0]["english_keyword"], "habit tracker");
  // A listing of project 0 gives a scan of no project, which the database files under its default
  // project 1; the listing itself is untouched.
  EXPECT_EQ(rows("SELECT id || '|' || project_id FROM scans"),
            std::vector<std::string>{fmt::format("{}|1", doc["scan_id"].get<int>())});
  EXPECT_EQ(database().get_listing_by_id(id).value().target_keywords, R"(["habit tracker"])");
}

TEST_F(MarketCommands, RefreshScoresRefusals) {
  // Each stored text that is not a JSON array of strings, an empty array included, is refused with
  // the same message as having no keywords.
  for (const char* stored : {"[]", "", "not json", R"({"a":1})", R"(["ok", 3])"}) {
    const auto id = listing("app_store", stored);
    expect_error({"refresh-scores", "--listing-id", std::to_string(id)},
                 fmt::format("Listing #{} has no target_keywords to refresh.", id));
  }
  expect_error({"refresh-scores", "--listing-id", "99"}, "Listing #99 not found: Query returned no rows");
  // A negative id is not rejected as usage: it reaches the lookup and is echoed in the not-found
  // message.
  expect_error({"refresh-scores", "--listing-id", "-3"}, "Listing #-3 not found: Query returned no rows");
  // No refusal created a scan row.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM scans"), std::vector<std::string>{"0"});
}

// Runs without options(), so no store URL is set; a quick expansion is expected to make only AI
// calls.
TEST_F(MarketCommands, QuickExpansionJoinsTheGroupWithRewrittenSlides) {
  const StoreListing stored = database().create_listing(source()).value();
  const std::string id = std::to_string(stored.id);
  RunResult r = run({"expand", "--listing-id", id, "--language", "de"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& line : {fmt::format("Expanding listing {} (google_play/en) \u2192 google_play/de [quick]\n", id),
                                  std::string("Generating listing in de...\n"),
                                  std::string("Rewriting screenshot texts...\n")}) {
    EXPECT_THAT(r.err, HasSubstr(line));
  }
  const json listing = json::parse(r.out);
  auto printed = database().get_listing_by_id(listing["id"].get<std::uint64_t>());
  ASSERT_TRUE(printed) << printed.error();
  EXPECT_EQ(r.out, printed->write_pretty_json() + "\n");
  EXPECT_EQ(listing["language"], "de");
  EXPECT_EQ(listing["listing_group_id"], stored.id);
  EXPECT_EQ(listing["store"], "google_play");
  EXPECT_EQ(listing["brand_name"], "Pal");
  EXPECT_EQ(listing["app_url"], "com.example.pal");
  EXPECT_EQ(listing["app_name"], "Gewohnheiten");
  EXPECT_EQ(listing["description"], "Verfolgt.");
  EXPECT_EQ(listing["short_description"], "Plane Mahlzeiten");
  EXPECT_EQ(listing["subtitle"], "");
  EXPECT_EQ(listing["target_keywords"], R"(["meal plan"])");
  // The rewritten headline replaces the text content, and an empty styledRuns array is added to
  // its props.
  EXPECT_EQ(listing["screenshots_json"], R"([{"elements":[{"id":"h","type":"text","props":{"content":"Neuer Titel","styledRuns":[]}}]}])");
  EXPECT_EQ(listing["image_assets"], stored.image_assets);
  EXPECT_EQ(listing["feature_graphic"], "fg");
  EXPECT_EQ(listing["preview_video_url"], "https://example.com/v");
  // Without a subtitle the short description is the headline context.
  const auto rewrites = prompts_with("screenshot headlines");
  ASSERT_EQ(rewrites.size(), 1u);
  EXPECT_THAT(rewrites[0], HasSubstr("headlines for: Plane Mahlzeiten"));
  ASSERT_EQ(prompts_with("copywriter").size(), 1u);
  EXPECT_THAT(prompts_with("copywriter")[0], HasSubstr("meal plan"));

  // The group has German now, and English through the source itself: nothing is generated or stored.
  const std::size_t calls = ai_.call_count();
  const std::string copy = listing["id"].dump();
  // The German duplicate names the copy's id. English names the source's own id, since the source
  // itself counts as that group's English listing.
  for (const auto& [language, existing, upper] :
       {std::tuple{"de", copy, "DE"}, std::tuple{"en", id, "EN"}}) {
    RunResult dup = run({"expand", "--listing-id", id, "--language", language});
    EXPECT_EQ(dup.status, 1);
    EXPECT_EQ(dup.out, "");
    EXPECT_EQ(dup.last_err_line(), fmt::format("Error: A {} listing already exists (ID {}). Use get-listing --id {} "
                                               "instead.",
                                               upper, existing, existing));
    EXPECT_EQ(dup.err.find("Expanding listing"), std::string::npos);
  }
  // A capitalised mode is rejected only after the Expanding line is printed. The duplicate
  // refusals above fail before that line.
  RunResult mode = run({"expand", "--listing-id", id, "--language", "fr", "--mode", "Quick"});
  EXPECT_EQ(mode.status, 1);
  EXPECT_THAT(mode.err, HasSubstr("\u2192 google_play/fr [Quick]\n"));
  EXPECT_EQ(mode.last_err_line(), "Error: Unknown mode: Quick. Use 'quick' or 'optimized'.");
  expect_error({"expand", "--listing-id", "99", "--language", "fr"}, "Query returned no rows");
  EXPECT_EQ(ai_.call_count(), calls);
  // Only the source and the one German copy exist after all the refusals.
  EXPECT_EQ(database().list_listings().value().size(), 2u);
}

TEST_F(MarketCommands, QuickExpansionKeywordsFromTheProjectOrTheSource) {
  auto db = database();
  const auto project = static_cast<std::uint64_t>(db.create_project("P", "").value());
  // A French scan in the project supplies the keywords: its translated_keyword "habitude" becomes
  // the French copy's only target keyword.
  const auto scan = static_cast<std::uint64_t>(db.create_scan("idea", {"fr"}, project).value());
  KeywordResult k;
  k.language = "fr";
  k.english_keyword = "habit";
  k.translated_keyword = "habitude";
  k.opportunity_score = 70;
  k.score_label = "label";
  k.store = "Google Play";
  ASSERT_TRUE(db.save_keyword_result(scan, k));
  StoreListing with_project = source();
  with_project.project_id = project;
  const auto first = db.create_listing(with_project).value();
  RunResult r = run({"expand", "--listing-id", std::to_string(first.id), "--language", "fr"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["target_keywords"], R"(["habitude"])");
  EXPECT_EQ(json::parse(r.out)["project_id"], project);

  // No project keywords for Italian: the source's own list; an unreadable one gives none. A source
  // outside any group is expanded without a check and the copy starts a group of its own.
  StoreListing loose = source();
  loose.target_keywords = "not json";
  loose.screenshots_json = "[]";
  const auto second = db.create_listing(loose).value();
  {
    db::testing::RawDb raw(app_dir());
    // Raw SQL sets listing_group_id to 0, which the listing API is not used to do, so this source
    // belongs to no group.
    raw.exec(fmt::format("UPDATE store_listings SET listing_group_id = 0 WHERE id = {}", second.id));
  }
  r = run({"expand", "--listing-id", std::to_string(second.id), "--language", "en"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Rewriting screenshot texts...\n"));
  const json copy = json::parse(r.out);
  // The unreadable target_keywords of the source gives an empty array, not an error.
  EXPECT_EQ(copy["target_keywords"], "[]");
  EXPECT_EQ(copy["screenshots_json"], "[]");
  // The groupless source's copy gets its own id as listing_group_id.
  EXPECT_EQ(copy["listing_group_id"], copy["id"]);
}

// The optimized mode scans, so it needs the store fakes from options().
TEST_F(MarketCommands, OptimizedExpansionScansTheTargetMarketFirst) {
  const StoreListing stored = database().create_listing(source()).value();
  RunResult r = run({"expand", "--listing-id", std::to_string(stored.id), "--language", "de", "--mode", "optimized"},
                    options());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("[optimized]\n"));
  EXPECT_THAT(r.err, HasSubstr("Scanning keywords for google_play/de...\n"));
  EXPECT_THAT(r.err, HasSubstr("[100%] Scan complete!"));
  const auto results = rows("SELECT COUNT(*) FROM keyword_results");
  // The scan number and the keyword count in the message are both read back from the store, not
  // fixed in advance.
  EXPECT_THAT(r.err, HasSubstr(fmt::format("Scan 1 complete, {} keywords found\n", results.at(0))));
  EXPECT_THAT(r.err, HasSubstr("Generating optimized listing...\n"));
  EXPECT_EQ(r.err.find("Rewriting screenshot texts"), std::string::npos);
  const json listing = json::parse(r.out);
  EXPECT_EQ(listing["language"], "de");
  EXPECT_EQ(listing["listing_group_id"], stored.id);
  EXPECT_EQ(listing["app_name"], "Gewohnheiten");
  EXPECT_EQ(listing["short_description"], "Plane Mahlzeiten");
  // An optimized copy carries no slides, image assets, feature graphic, video or screenshot
  // project over from the source.
  EXPECT_EQ(listing["screenshots_json"], "[]");
  EXPECT_EQ(listing["image_assets"], "{}");
  EXPECT_EQ(listing["feature_graphic"], "");
  EXPECT_EQ(listing["preview_video_url"], "");
  EXPECT_EQ(listing["screenshot_project_id"], 0);
  // The scan searched only Google Play, and its keywords drive the listing.
  EXPECT_EQ(rows("SELECT DISTINCT store FROM keyword_results"), std::vector<std::string>{"Google Play"});
  const auto scanned = rows("SELECT english_keyword FROM keyword_results ORDER BY id");
  ASSERT_FALSE(scanned.empty());
  EXPECT_EQ(json::parse(listing["target_keywords"].get<std::string>())[0], scanned[0]);
  // The scan's app idea is the app name, a blank line and the description, and it chose only the
  // target language.
  EXPECT_EQ(rows("SELECT app_idea || '|' || chosen_languages FROM scans"),
            std::vector<std::string>{"Habit Pal\n\nTracks habits.|de"});
}

}  // namespace
}  // namespace ostrel::testing
