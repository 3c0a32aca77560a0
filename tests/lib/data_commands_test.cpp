// Projects, scans, keywords, favourites, the dashboard, the cache, AI usage and the scan flag,
// through the dispatcher on a real store.
#include <gtest/gtest.h>

#include "lib/command_driver.hpp"
#include "logging.hpp"
#include "support/clock.hpp"

namespace ostrel::lib {
namespace {

using testing::CommandDriver;
using testing::Value;

KeywordResult result(std::string keyword, std::string language, std::string store, std::uint8_t score) {
  KeywordResult r;
  r.language = std::move(language);
  r.english_keyword = keyword;
  r.translated_keyword = std::move(keyword);
  r.opportunity_score = score;
  r.score_label = "Good";
  r.store = std::move(store);
  return r;
}

class DataCommands : public ::testing::Test {
 protected:
  std::uint64_t scan(std::optional<std::uint64_t> project, std::vector<KeywordResult> results) {
    auto id = d.db().create_scan("idea", {"en", "de"}, project);
    EXPECT_TRUE(id) << id.error();
    EXPECT_TRUE(d.db().save_keyword_results(*id, results));
    return static_cast<std::uint64_t>(*id);
  }
  void competitor(std::uint64_t scan_id, std::string app_id, std::string name, std::string description,
                  std::uint64_t project) {
    ASSERT_TRUE(d.db().save_competitor_app(scan_id, app_id, name, "App Store", description, std::nullopt, 4.5, 10,
                                           std::nullopt, std::nullopt, std::nullopt, "en", project));
  }
  CommandDriver d;
};

TEST_F(DataCommands, ProjectsAreCreatedUpdatedAndDeletedWithTheirScans) {
  const auto p = d.ok("cmd_create_project", R"({"name": "Notes", "description": "an app"})").get<std::uint64_t>();
  auto projects = d.ok("cmd_get_projects");
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0]["name"], "Notes");
  EXPECT_EQ(projects[0].size(), 5u);

  const std::string id = std::to_string(p);
  EXPECT_EQ(d.ok("cmd_update_project", R"({"id": )" + id + R"(, "name": "Renamed", "description": ""})"), true);
  EXPECT_EQ(d.ok("cmd_get_projects")[0]["description"], "");
  EXPECT_EQ(d.ok("cmd_update_project", R"({"id": 999, "name": "x", "description": "y"})"), false);
  EXPECT_EQ(d.ok("cmd_get_projects")[0]["name"], "Renamed");

  const auto s = scan(p, {result("notes", "en", "App Store", 60)});
  competitor(s, "a1", "Rival", "", p);
  auto listing = d.ok("cmd_get_listing", R"({"projectId": )" + id + R"(, "store": "app_store"})");
  EXPECT_EQ(d.ok("cmd_delete_project", R"({"id": )" + id + "}"), true);
  EXPECT_EQ(d.ok("cmd_delete_project", R"({"id": )" + id + "}"), false);
  EXPECT_EQ(d.ok("cmd_get_all_scans_brief"), Value::array());
  EXPECT_EQ(d.ok("cmd_get_competitor_apps", R"({"scanId": )" + std::to_string(s) + "}"), Value::array());
  // The project's listings stay.
  EXPECT_EQ(d.ok("cmd_get_all_listings").size(), 1u);
}

TEST_F(DataCommands, ScansHistoryBriefMetaAndDelete) {
  const auto a = scan(std::nullopt, {result("alpha", "en", "App Store", 70), result("beta", "en", "App Store", 30)});
  const auto p = d.ok("cmd_create_project", R"({"name": "Other", "description": ""})").get<std::uint64_t>();
  const auto b = scan(p, {});
  ASSERT_TRUE(d.db().update_scan_seed_keywords(a, {"one", "", "two", ""}));

  auto brief = d.ok("cmd_get_all_scans_brief");
  ASSERT_EQ(brief.size(), 2u);
  EXPECT_EQ(brief[0]["id"], b);  // newest first
  EXPECT_EQ(brief[0].size(), 3u);

  EXPECT_EQ(d.ok("cmd_get_scan_history").size(), 2u);
  EXPECT_EQ(d.ok("cmd_get_scan_history", R"({"projectId": )" + std::to_string(p) + "}").size(), 1u);
  EXPECT_EQ(d.ok("cmd_get_scan_history", R"({"projectId": null})").size(), 2u);

  auto meta = d.call("cmd_get_scan_meta", R"({"scanId": )" + std::to_string(a) + "}");
  EXPECT_EQ(meta->json, R"({"appIdea":"idea","chosenLanguages":"en,de","seedKeywords":["one","","two",""]})");
  EXPECT_EQ(d.ok("cmd_get_scan_meta", R"({"scanId": )" + std::to_string(b) + "}")["seedKeywords"], Value::array());
  EXPECT_EQ(d.error("cmd_get_scan_meta", R"({"scanId": 4242})"), "Query returned no rows");

  auto detailed = d.ok("cmd_get_detailed_scan", R"({"scanId": )" + std::to_string(a) + "}");
  ASSERT_EQ(detailed.size(), 2u);
  EXPECT_EQ(detailed[0]["translated_keyword"], "alpha");

  EXPECT_EQ(d.ok("cmd_delete_scan", R"({"scanId": )" + std::to_string(a) + "}"), true);
  EXPECT_EQ(d.ok("cmd_delete_scan", R"({"scanId": )" + std::to_string(a) + "}"), false);
  EXPECT_EQ(d.ok("cmd_get_detailed_scan", R"({"scanId": )" + std::to_string(a) + "}"), Value::array());
}

TEST_F(DataCommands, KeywordsRanksTrendsAndMovers) {
  const auto p = d.ok("cmd_create_project", R"({"name": "K", "description": ""})").get<std::uint64_t>();
  const std::string pid = std::to_string(p);
  std::vector<KeywordResult> many;
  for (int i = 0; i < 60; ++i) many.push_back(result("kw" + std::to_string(i), "en", "App Store", 10 + i));
  many.push_back(result("kw1", "de", "App Store", 99));
  const auto s1 = scan(p, many);
  ASSERT_TRUE(d.db().save_rank("kw1", "en", "App Store", 40, s1));
  std::vector<KeywordResult> later;
  for (int i = 0; i < 15; ++i) later.push_back(result("kw" + std::to_string(i), "en", "App Store", 90 - i));
  const auto s2 = scan(p, later);
  ASSERT_TRUE(d.db().save_rank("kw1", "en", "App Store", 55, s2));
  ASSERT_TRUE(d.db().save_rank("fresh", "en", "App Store", 20, s2));

  const std::string base = R"({"projectId": )" + pid + R"(, "store": "App Store")";
  EXPECT_EQ(d.ok("cmd_get_project_keywords", base + "}").size(), 20u);
  // Without a language every language counts, each keyword once.
  auto all = d.ok("cmd_get_project_keywords", base + R"(, "limit": 100})");
  EXPECT_EQ(all.size(), 60u);
  EXPECT_EQ(all[0], "kw1");
  EXPECT_EQ(d.ok("cmd_get_project_keywords", base + R"(, "limit": 0})"), Value::array());
  EXPECT_EQ(d.ok("cmd_get_project_keywords_with_scores", base + R"(, "language": "en"})").size(), 50u);
  EXPECT_NE(d.error("cmd_get_project_keywords_with_scores", base + "}").find("missing required key language"),
            std::string::npos);
  auto scored = d.ok("cmd_get_project_keywords_with_scores", base + R"(, "language": "de"})");
  EXPECT_EQ(support::json::write_compact(scored), R"([{"keyword":"kw1","score":99}])");

  auto changes = d.ok("cmd_get_rank_changes_for_scan", R"({"scanId": )" + std::to_string(s2) + "}");
  ASSERT_EQ(changes.size(), 2u);
  for (const auto& c : changes) {
    if (c["keyword"] == "kw1") {
      EXPECT_EQ(c["delta"], 15);
      EXPECT_EQ(c["is_new"], false);
    } else {
      EXPECT_EQ(c["delta"], 0);
      EXPECT_EQ(c["is_new"], true);
    }
  }
  auto history = d.ok("cmd_get_rank_history", R"({"keyword": "kw1", "language": "en", "store": "App Store"})");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["position"], 40);
  EXPECT_EQ(d.ok("cmd_get_rank_history", R"({"keyword": "kw1", "language": "en", "store": "app_store"})"),
            Value::array());

  auto trend = d.ok("cmd_get_keyword_trend", R"({"keyword": "kw1", "language": "en"})");
  ASSERT_EQ(trend.size(), 2u);
  EXPECT_EQ(trend[0].size(), 4u);
  EXPECT_EQ(trend[0]["score"], 11);
  EXPECT_EQ(trend[0]["store"], "App Store");
  EXPECT_EQ(trend[1]["scan_id"], s2);
  EXPECT_EQ(d.ok("cmd_get_keyword_trend", R"({"keyword": "kw1", "language": "en", "store": "App Store"})"), trend);
  EXPECT_EQ(d.ok("cmd_get_keyword_trend", R"({"keyword": "kw1", "language": "en", "store": "Google Play"})"),
            Value::array());
  EXPECT_EQ(d.ok("cmd_get_keyword_trend", R"({"keyword": "kw1", "language": "en", "store": null})"), trend);

  EXPECT_EQ(d.ok("cmd_get_top_movers").size(), 10u);
  auto movers = d.ok("cmd_get_top_movers", R"({"limit": 200})");
  EXPECT_EQ(movers.size(), 15u);
  EXPECT_EQ(support::json::write_compact(movers[0]),
            R"({"delta":80,"keyword":"kw0","language":"en","latest_score":90,"prev_score":10,"store":"App Store"})");
  EXPECT_EQ(d.ok("cmd_get_top_movers", R"({"limit": 3, "projectId": 12345})"), Value::array());

  auto figures = d.ok("cmd_get_analytics");
  EXPECT_EQ(figures["total_scans"], 2);
  EXPECT_EQ(d.ok("cmd_get_analytics", R"({"projectId": null, "language": null})"), figures);
  EXPECT_NE(d.ok("cmd_get_analytics", R"({"language": "de"})"), figures);
}

TEST_F(DataCommands, FavoritesReplaceByKeywordLanguageAndStore) {
  const std::string fav = R"({"fav": {"id": 77, "keyword": "notes", "language": "en", "store": "App Store",
                               "score": 55, "notes": "", "created_at": "ignored"}})";
  const auto first = d.ok("cmd_add_favorite", fav);
  const auto second = d.ok("cmd_add_favorite", fav);
  EXPECT_NE(first, second);
  d.ok("cmd_add_favorite", R"({"fav": {"id": 0, "keyword": "bare", "language": "de", "notes": "n",
                               "created_at": ""}})");
  auto favorites = d.call("cmd_get_favorites");
  ASSERT_TRUE(favorites->ok);
  auto list = support::json::parse(favorites->json).value();
  ASSERT_EQ(list.size(), 2u);
  // Optional fields are written as null, in the record's key order.
  EXPECT_NE(favorites->json.find(R"("keyword":"bare","language":"de","score":null,"score_label":null,"store":null,)"
                                 R"("source_scan_id":null,"notes":"n")"),
            std::string::npos)
      << favorites->json;
  EXPECT_EQ(d.ok("cmd_delete_favorite", R"({"id": )" + support::json::write_compact(second) + "}"), true);
  EXPECT_EQ(d.ok("cmd_delete_favorite", R"({"id": )" + support::json::write_compact(second) + "}"), false);
  EXPECT_EQ(d.ok("cmd_get_favorites").size(), 1u);
}

TEST_F(DataCommands, CompetitorsOfScanAndProject) {
  const auto p = d.ok("cmd_create_project", R"({"name": "C", "description": ""})").get<std::uint64_t>();
  const auto s1 = scan(p, {});
  const auto s2 = scan(p, {});
  competitor(s1, "a", "Zeta", "", p);
  competitor(s1, "b", "alpha", "short", p);
  competitor(s2, "b", "Alpha", "a longer description", p);
  auto apps = d.call("cmd_get_competitor_apps", R"({"scanId": )" + std::to_string(s1) + "}");
  EXPECT_EQ(apps->json.substr(0, 90),
            std::string(R"([{"app_id":"a","name":"Zeta","store":"App Store","description":"","developer":null,)"
                        R"("avg_rating":4.5,)")
                .substr(0, 90));
  auto project = d.ok("cmd_get_project_competitors", R"({"projectId": )" + std::to_string(p) + "}");
  ASSERT_EQ(project.size(), 2u);
  EXPECT_EQ(project[0]["description"], "a longer description");
  EXPECT_EQ(project[0]["scan_id"], s2);
  auto undescribed = d.ok("cmd_get_competitors_without_description", R"({"projectId": )" + std::to_string(p) + "}");
  ASSERT_EQ(undescribed.size(), 1u);
  EXPECT_EQ(undescribed[0]["name"], "Zeta");
  EXPECT_EQ(d.ok("cmd_get_review_insights", R"({"scanId": )" + std::to_string(s1) + "}"), Value::array());
  ASSERT_TRUE(d.db().save_review_insight(s1, "Crashes", "It crashes", "high", {"crash"}, {"Zeta"}));
  EXPECT_EQ(d.call("cmd_get_review_insights", R"({"scanId": )" + std::to_string(s1) + "}")->json,
            R"([{"label":"Crashes","description":"It crashes","severity":"high","keywords":["crash"],)"
            R"("source_apps":["Zeta"]}])");
}

TEST_F(DataCommands, CacheSizeAndClear) {
  EXPECT_EQ(d.ok("cmd_cache_size"), 0);
  EXPECT_EQ(d.ok("cmd_clear_cache"), 0);
  ASSERT_TRUE(d.db().cache_results("a", "en", "App Store", "{}"));
  ASSERT_TRUE(d.db().cache_results("b", "en", "App Store", "{}"));
  EXPECT_EQ(d.ok("cmd_cache_size"), 2);
  EXPECT_EQ(d.ok("cmd_clear_cache"), 2);
  EXPECT_EQ(d.ok("cmd_clear_cache"), 0);
}

TEST_F(DataCommands, StopScanClearsTheFlagAndLogs) {
  logging::Capture capture;
  d.state().running = true;
  EXPECT_EQ(d.ok("cmd_stop_scan"), Value());
  EXPECT_FALSE(d.state().running);
  EXPECT_EQ(d.ok("cmd_stop_scan"), Value());
  EXPECT_FALSE(d.state().running);
  EXPECT_TRUE(capture.contains(logging::Level::Info, "Scan stop requested by user"));
}

TEST_F(DataCommands, AiUsageReport) {
  EXPECT_EQ(d.call("cmd_get_ai_usage")->json, R"({"summary":[],"daily":[],"total_tokens":0})");
  ASSERT_TRUE(d.db().log_ai_usage("brainstorm", 10, 5, 15, "m"));
  ASSERT_TRUE(d.db().log_ai_usage("brainstorm", 1, 1, 2, "m"));
  ASSERT_TRUE(d.db().log_ai_usage("listing", 100, 50, 150, "m"));
  auto report = d.ok("cmd_get_ai_usage", R"({"days": null})");
  ASSERT_EQ(report["summary"].size(), 2u);
  EXPECT_EQ(report["summary"][0]["operation"], "listing");
  EXPECT_EQ(report["summary"][1]["call_count"], 2);
  EXPECT_EQ(report["total_tokens"], 167);
  ASSERT_EQ(report["daily"].size(), 1u);
  EXPECT_EQ(report["daily"][0]["call_count"], 3);
  // A window beyond any calendar sums everything.
  EXPECT_EQ(d.ok("cmd_get_ai_usage", R"({"days": 4294967295})")["total_tokens"], 167);

  // The start date is a bare UTC date: a row written early on that day counts, one of the day
  // before does not. The daily list counts back from the store's own now.
  using namespace std::chrono;
  support::FakeClock clock(sys_days{year{2000} / 2 / 14} + hours(15));
  d.context().clock = &clock;
  db::testing::RawDb raw(d.app_dir());
  raw.exec("DELETE FROM ai_usage_log;");
  raw.exec("INSERT INTO ai_usage_log (operation, prompt_tokens, completion_tokens, total_tokens, model, created_at) "
           "VALUES ('old', 1, 1, 7, 'm', '2000-01-15 00:00:01'), ('older', 1, 1, 9, 'm', '2000-01-14 23:59:59'),"
           "('today', 1, 1, 20, 'm', '2000-02-14 09:00:00');");
  auto window = d.ok("cmd_get_ai_usage", R"({"days": 30})");
  EXPECT_EQ(window["total_tokens"], 27);
  EXPECT_EQ(window["daily"], Value::array());
  auto today = d.ok("cmd_get_ai_usage", R"({"days": 0})");
  EXPECT_EQ(today["total_tokens"], 20);
  EXPECT_EQ(today["summary"].size(), 1u);
}

}  // namespace
}  // namespace ostrel::lib
