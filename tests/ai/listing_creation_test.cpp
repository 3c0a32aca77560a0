/*
 * Runs create_listing_with_ai end to end against a fake endpoint and a database in a temporary
 * directory, then checks what is stored and which requests were sent. The fixture's responder
 * classifies each request with kind_of and answers from a per-kind map. Kinds without an entry get
 * status 500, so screenshot translation and the rewrite fail unless a test adds an answer. Tests
 * replace answers through answer(), save screenshot sets through save_set() and inspect the
 * requests of one kind with calls_of(). The last test reads CreateListingRequest from JSON on its
 * own.
 */
#include "ai/listing_creation.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "ai/listing_generation.hpp"
#include "ai/listing_test_util.hpp"
#include "db/database.hpp"
#include "db/db_test_util.hpp"
#include "fakes/fake_ai.hpp"
#include "logging.hpp"
#include "support/json.hpp"

namespace ostrel::ai {
namespace {

using listing_testing::content_reply;
using listing_testing::Kind;
using listing_testing::kind_of;
using listing_testing::listing_json;
using listing_testing::QuietOptions;
using listing_testing::status_reply;

// One slide with two text elements to translate, one text element whose content is only spaces,
// and an image. The tests expect only a and b to be sent for translation, and c and the image to
// come back untouched.
const char* kSlides = R"([{"id":"s1","elements":[
  {"type":"text","id":"a","props":{"content":"Track every habit","fill":"#fff"}},
  {"type":"text","id":"b","props":{"content":"Stay on streak"}},
  {"type":"text","id":"c","props":{"content":"  "}},
  {"type":"image","id":"i","props":{"src":"data:image/png;base64,AAAA"}}]}])";

class CreateListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ai.respond([this](const fakes::ChatCall& call) {
      // Both the responder and answer() take mu, so a reply is never looked up while the map is
      // being changed.
      std::lock_guard lock(mu);
      auto it = answers.find(kind_of(call));
      return it == answers.end() ? status_reply(500) : it->second;
    });
    answer(Kind::Listing, listing_json("Habit Tracker", "Build daily habits", "Track habits."));
    answer(Kind::Keywords, "habit,streak");
    answer(Kind::Promo, "Start a streak today.");
    answer(Kind::WhatsNew, "Bug fixes.");
  }
  void answer(Kind kind, std::string content) {
    std::lock_guard lock(mu);
    answers[kind] = content_reply(std::move(content));
  }
  CreateListingRequest request(std::string store = "app_store", std::string language = "en") {
    CreateListingRequest r;
    r.store = std::move(store);
    r.app_url = "https://example.com/habits";
    r.app_name = "Streaky";
    r.app_idea = "Habit tracker";
    r.language = std::move(language);
    return r;
  }
  // Passes the endpoint's config and the fixture's database. app_info is the page text that joins
  // the idea to form the app information.
  Result<StoreListing> run(const CreateListingRequest& r, std::string_view app_info = "") {
    return create_listing_with_ai(r, app_info, ai.config(), database, quiet.get());
  }
  // Copies the matching calls in their recorded order, so the result stays usable after later
  // requests.
  std::vector<fakes::ChatCall> calls_of(Kind kind) {
    std::vector<fakes::ChatCall> out;
    for (auto& c : ai.calls()) {
      if (kind_of(c) == kind) out.push_back(c);
    }
    return out;
  }
  std::uint64_t save_set(std::string slides) {
    ScreenshotProject set;
    set.name = "Launch set";
    set.slides_json = std::move(slides);
    set.image_assets = R"({"hero":"data:image/png;base64,AAAA"})";
    auto id = database.save_screenshot_project(set);
    EXPECT_TRUE(id) << id.error();
    // A failed save has already failed the test through EXPECT_TRUE, and the 0 returned then names
    // no set.
    return id.value_or(0);
  }

  // dir is declared before database, so the directory exists when the database opens in it.
  // Members are destroyed in reverse order, so the directory also outlives the database.
  db::testing::TempDir dir;
  db::Database database = db::testing::open_db(dir.path());
  std::mutex mu;
  std::map<Kind, fakes::Reply> answers;
  fakes::FakeAi ai;
  QuietOptions quiet;
};

// A screenshot_project_id that names no saved set does not stop the listing. The id is still
// stored, the slides come out as "[]" and the assets as "{}", and no rewrite or translation
// request is sent.
TEST_F(CreateListingTest, StoresTheListingWithoutAMissingScreenshotSet) {
  auto r = request();
  r.screenshot_project_id = 99;  // names no set
  auto stored = run(r, "Track habits daily.");
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_NE(stored->id, 0u);
  // A new listing starts its own group, so its group id equals its own id.
  EXPECT_EQ(stored->listing_group_id, stored->id);
  EXPECT_EQ(stored->project_id, 0u);
  EXPECT_EQ(stored->store, "app_store");
  EXPECT_EQ(stored->language, "en");
  EXPECT_EQ(stored->brand_name, "Streaky");
  EXPECT_EQ(stored->app_name, "Habit Tracker");
  EXPECT_EQ(stored->subtitle, "Build daily habits");
  EXPECT_EQ(stored->description, "Track habits.");
  EXPECT_EQ(stored->keywords, "habit,streak");
  EXPECT_EQ(stored->promotional_text, "Start a streak today.");
  EXPECT_EQ(stored->whats_new, "Bug fixes.");
  EXPECT_EQ(stored->short_description, "");
  EXPECT_EQ(stored->screenshots_json, "[]");
  EXPECT_EQ(stored->image_assets, "{}");
  EXPECT_EQ(stored->screenshot_project_id, 99u);
  EXPECT_EQ(stored->target_keywords, "[]");
  EXPECT_EQ(stored->app_url, "https://example.com/habits");
  EXPECT_FALSE(stored->created_at.empty());

  // Only the listing's own four requests; the idea and the page text make the app information.
  EXPECT_EQ(ai.call_count(), 4u);
  // The app information is the idea, a blank line, then the page text. With no project given, the
  // target-keywords line repeats that same text.
  EXPECT_NE(calls_of(Kind::Promo).at(0).user_prompt().find(
                "App info: Habit tracker\n\nTrack habits daily.\nTarget keywords: Habit tracker\n\n"
                "Track habits daily.\n"),
            std::string::npos);

  auto again = database.get_listing_by_id(stored->id);
  ASSERT_TRUE(again) << again.error();
  // Reading the row back gives an equal record, and each of the four requests left one usage row.
  EXPECT_EQ(*again, *stored);
  auto usage = database.get_ai_usage_by_operation(std::nullopt);
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->size(), 4u);
}

// Only the scan results for Google Play become target keywords of a google_play listing, so the
// App Store word is left out even though it scores highest. A Google Play listing stores the
// generated subtitle as its short description and leaves the App Store-only fields empty.
TEST_F(CreateListingTest, GooglePlayInGermanTranslatesTheSetWithProjectKeywords) {
  auto project = database.create_project("Habits", "");
  ASSERT_TRUE(project);
  auto scan = database.create_scan("habits", {"de"}, static_cast<std::uint64_t>(*project));
  ASSERT_TRUE(scan);
  for (auto [keyword, store, score] : {std::tuple{"gewohnheit", "Google Play", 80},
                                       std::tuple{"serie", "Google Play", 60},
                                       std::tuple{"app store wort", "App Store", 90}}) {
    KeywordResult kr;
    kr.language = "de";
    kr.english_keyword = keyword;
    kr.translated_keyword = keyword;
    kr.opportunity_score = static_cast<std::uint8_t>(score);
    kr.score_label = "High";
    kr.store = store;
    ASSERT_TRUE(database.save_keyword_result(static_cast<std::uint64_t>(*scan), kr));
  }
  answer(Kind::Listing, listing_json("Gewohnheiten", "Tägliche Gewohnheiten aufbauen", "Text."));
  // The headline rewrite fails and leaves the slides alone; the translation drops "b" and
  // invents "zz".
  answer(Kind::ScreenshotTranslate,
         R"([{"id":"a","text":"Jede Gewohnheit"},{"id":"zz","text":"Erfunden"}])");

  auto r = request("google_play", "de");
  r.project_id = static_cast<std::uint64_t>(*project);
  r.screenshot_project_id = save_set(kSlides);
  logging::Capture capture;
  auto stored = run(r);
  ASSERT_TRUE(stored) << stored.error();

  EXPECT_EQ(stored->short_description, "Tägliche Gewohnheiten aufbauen");
  EXPECT_EQ(stored->subtitle, "");
  EXPECT_EQ(stored->keywords, "");
  EXPECT_EQ(stored->promotional_text, "");
  EXPECT_EQ(stored->whats_new, "");
  EXPECT_EQ(stored->target_keywords, R"(["gewohnheit","serie"])");
  EXPECT_EQ(stored->image_assets, R"({"hero":"data:image/png;base64,AAAA"})");

  ASSERT_EQ(calls_of(Kind::Listing).size(), 1u);
  EXPECT_NE(calls_of(Kind::Listing)[0].system_prompt().find("(MUST ALL appear in the listing): gewohnheit, serie\n"),
            std::string::npos);
  // The rewrite names the app by its short description.
  ASSERT_FALSE(calls_of(Kind::Rewrite).empty());
  EXPECT_NE(calls_of(Kind::Rewrite)[0].system_prompt().find("Tägliche Gewohnheiten aufbauen"),
            std::string::npos);
  // Only non-blank text elements are sent, as compact id/text pairs in slide order.
  auto translate = calls_of(Kind::ScreenshotTranslate);
  ASSERT_EQ(translate.size(), 1u);
  EXPECT_EQ(translate[0].user_prompt(),
            R"([{"id":"a","text":"Track every habit"},{"id":"b","text":"Stay on streak"}])");

  // The merge changes content only where the reply named an existing id. a takes its translation
  // and keeps its fill, and b keeps its original text because the reply left it out. The invented
  // zz is ignored, and the blank c and the image are untouched.
  auto slides = support::json::parse(stored->screenshots_json);
  ASSERT_TRUE(slides) << stored->screenshots_json;
  const auto& elements = (*slides)[0]["elements"];
  EXPECT_EQ(elements[0]["props"]["content"], "Jede Gewohnheit");
  EXPECT_EQ(elements[0]["props"]["fill"], "#fff");
  EXPECT_EQ(elements[1]["props"]["content"], "Stay on streak");
  EXPECT_EQ(elements[2]["props"]["content"], "  ");
  EXPECT_EQ(elements[3]["props"]["src"], "data:image/png;base64,AAAA");
}

// The English run sends no translation request but still sends a rewrite. calls_of counts the
// requests of both runs, so a non-empty translation list after the French run must come from that
// run.
TEST_F(CreateListingTest, EnglishSkipsTranslationAndAFailedTranslationKeepsTheSlides) {
  auto r = request("app_store", "en");
  r.screenshot_project_id = save_set(kSlides);
  auto english = run(r);
  ASSERT_TRUE(english) << english.error();
  EXPECT_TRUE(calls_of(Kind::ScreenshotTranslate).empty());
  EXPECT_FALSE(calls_of(Kind::Rewrite).empty());

  logging::Capture capture;
  r.language = "fr";  // translation answers 500
  auto french = run(r);
  ASSERT_TRUE(french) << french.error();
  EXPECT_FALSE(calls_of(Kind::ScreenshotTranslate).empty());
  // The slides are compared as parsed JSON so formatting in the stored text does not matter. The
  // 500 answer leaves the slides exactly as saved.
  EXPECT_EQ(support::json::parse(french->screenshots_json).value(),
            support::json::parse(kSlides).value());
  EXPECT_TRUE(capture.contains(logging::Level::Warn,
                               "Failed to translate screenshot texts — using original"));
}

// A listing reply with only a title is rejected as incomplete, and creation stops before anything
// is written.
TEST_F(CreateListingTest, FailedGenerationStoresNothing) {
  answer(Kind::Listing, R"({"title": "Habit Tracker"})");
  auto stored = run(request());
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), kIncompleteListingError);
  auto all = database.list_listings();
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
}

// from_json ignores unknown members such as "extra", and app_name and app_idea may be absent. The
// comparison shows the aggregate order: store, app_url, app_name, app_idea, language, project_id,
// screenshot_project_id.
TEST(CreateListingRequestTest, ReadsTheRequestRecord) {
  auto parse = [](std::string_view text) {
    auto v = support::json::parse(text);
    EXPECT_TRUE(v) << v.error();
    return CreateListingRequest::from_json(*v);
  };
  auto full = parse(R"({"store":"google_play","app_url":"u","app_name":"n","app_idea":"i",
                        "language":"de","project_id":3,"screenshot_project_id":4,"extra":true})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(*full, (CreateListingRequest{"google_play", "u", "n", "i", "de", 3, 4}));

  auto minimal = parse(R"({"store":"app_store","app_url":"","language":"en","project_id":0,
                           "screenshot_project_id":0})");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(minimal->app_name, "");
  EXPECT_EQ(minimal->app_idea, "");

  struct Bad {
    std::string text;
    std::string names;
  };
  // A missing language, a negative or fractional id and a non-string store each fail. The error
  // names the missing member or quotes the bad value.
  const Bad bad[] = {
      {R"({"store":"app_store","app_url":"","project_id":0,"screenshot_project_id":0})", "language"},
      {R"({"store":"app_store","app_url":"","language":"en","project_id":-1,"screenshot_project_id":0})",
       "-1"},
      {R"({"store":"app_store","app_url":"","language":"en","project_id":1.5,"screenshot_project_id":0})",
       "1.5"},
      {R"({"store":7,"app_url":"","language":"en","project_id":0,"screenshot_project_id":0})", "7"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    auto r = parse(b.text);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(b.names), std::string::npos) << r.error();
  }
}

}  // namespace
}  // namespace ostrel::ai
