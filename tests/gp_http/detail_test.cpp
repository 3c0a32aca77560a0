/*
 * Tests how an app's details page is parsed and fetched. parse_app_detail reads the ds:5 init-data
 * block and takes the app data at [1][2]; the tests use a saved real page, small hand-made pages,
 * edge values for rating and count, and the error texts for missing shapes. The fetch tests run
 * against FakeGooglePlay and check the request target with its language and country parameters,
 * how HTTP statuses map to errors, and a body cut short.
 */
#include "gp_http/detail.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/fake_google_play.hpp"
#include "gp_http/test_util.hpp"
#include "logging.hpp"

namespace ostrel::gp_http {
namespace {

using fakes::FakeGooglePlay;
using fakes::FakePlayApp;
using fakes::Reply;
using testing::own_fixture;
using testing::real_fixture;

// Wraps JSON text in the same AF_initDataCallback form with key ds:5; the text goes in unchecked,
// so it must already be JSON.
std::string page_with_ds5(const std::string& data) {
  return "<script>AF_initDataCallback({key: 'ds:5', hash: '9', data:" + data +
         ", sideChannel: {}});</script>";
}

// App data with the given [51] (the ratings) and everything else missing.
std::string ratings_page(const std::string& ratings) {
  // 52 nulls so that index 51 exists; the app goes at [1][2] of the ds:5 data, where
  // parse_app_detail looks.
  nlohmann::json app(std::vector<nlohmann::json>(52, nullptr));
  app[51] = nlohmann::json::parse(ratings);
  return page_with_ds5(nlohmann::json::array({nullptr, {nullptr, nullptr, app}}).dump());
}

TEST(ParseAppDetail, RealDetailsPage) {
  testing::PlayAt play("https://play.google.com");
  auto d = parse_app_detail(real_fixture("details_translate.html"), "com.google.android.apps.translate");
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_EQ(d->title, "Google Translate");
  EXPECT_TRUE(d->description.starts_with(
      "\xe2\x80\xa2 Text translation: Translate between 108 languages by typing<br>"));
  EXPECT_EQ(d->store, "Google Play");
  EXPECT_EQ(d->app_id, "com.google.android.apps.translate");
  EXPECT_TRUE(d->reviews.empty());
  EXPECT_EQ(d->metadata.developer, "Google LLC");
  // An exact double comparison, so the value must be the same as in the saved page.
  EXPECT_EQ(d->metadata.avg_rating, 4.26508);
  EXPECT_EQ(d->metadata.rating_count, 9039805u);
  EXPECT_EQ(d->metadata.download_count, "1,000,000,000+");
  EXPECT_EQ(d->metadata.category, "Tools");
  EXPECT_EQ(d->metadata.app_id, "com.google.android.apps.translate");
  EXPECT_EQ(d->metadata.store_url,
            "https://play.google.com/store/apps/details?id=com.google.android.apps.translate");
}

TEST(ParseAppDetail, ShortAppDataAndTheFirstDs5) {
  testing::PlayAt play("https://play.google.com");
  auto d = parse_app_detail(own_fixture("details_short.html"), "com.example.short");
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_EQ(d->title, "Short Data App");
  EXPECT_EQ(d->description, "");
  // Fields missing from the short data come out as empty text or nullopt, not as errors.
  EXPECT_EQ(d->metadata.download_count, "50,000+");
  EXPECT_EQ(d->metadata.developer, "Short Dev");
  EXPECT_EQ(d->metadata.avg_rating, std::nullopt);
  EXPECT_EQ(d->metadata.rating_count, std::nullopt);
  EXPECT_EQ(d->metadata.category, std::nullopt);
}

TEST(ParseAppDetail, RatingAndCountValues) {
  struct Case {
    std::string ratings;
    std::optional<double> rating;
    std::optional<std::uint64_t> count;
  };
  // The rating is taken from [51][0][1] and the count from [51][2][1], each only when it is a JSON
  // number. An integer rating 4 becomes 4.0, and the count must be a whole number from 0 to
  // 9223372036854775807: 12.5, -3, a string and 9223372036854775808 all give nullopt.
  const Case cases[] = {
      {R"([["4",4],null,["12,345",12345]])", 4.0, 12345},
      {R"([["4.5",4.5],null,["x",12.5]])", 4.5, std::nullopt},
      {R"([null,null,["x",-3]])", std::nullopt, std::nullopt},
      {R"([["x","4.5"],null,["x","12"]])", std::nullopt, std::nullopt},
      {R"([["x",1],null,["x",9223372036854775807]])", 1.0, 9223372036854775807u},
      {R"([["x",1],null,["x",9223372036854775808]])", 1.0, std::nullopt},
  };
  for (const Case& c : cases) {
    auto d = parse_app_detail(ratings_page(c.ratings), "id");
    ASSERT_TRUE(d.has_value()) << d.error();
    EXPECT_EQ(d->metadata.avg_rating, c.rating) << c.ratings;
    EXPECT_EQ(d->metadata.rating_count, c.count) << c.ratings;
    // A null at [0][0] gives an empty title rather than an error.
    EXPECT_EQ(d->title, "");  // [0][0] missing
  }
}

TEST(ParseAppDetail, MissingOrMisshapenDs5IsAnError) {
  // A page without ds:5 and one with only other keys give the same text; data that is not an
  // array, lacks [1][2], or has [1][2] null all give the path error.
  const std::pair<std::string, std::string> cases[] = {
      {"<html></html>", "Could not find ds:5 block in app detail HTML"},
      {"<script>AF_initDataCallback({key: 'ds:4', hash: '1', data:[1], sideChannel: {}});</script>",
       "Could not find ds:5 block in app detail HTML"},
      {page_with_ds5("[1]"), "App data not found at ds:5[1][2]"},
      {page_with_ds5("[null,[null,null]]"), "App data not found at ds:5[1][2]"},
      {page_with_ds5("{\"1\":[]}"), "App data not found at ds:5[1][2]"},
      {page_with_ds5("[null,[null,null,null]]"), "App data not found at ds:5[1][2]"},
  };
  for (const auto& [html, error] : cases) EXPECT_EQ(parse_app_detail(html, "id").error(), error) << html;
}

class FetchAppDetail : public ::testing::Test {
 protected:
  FakeGooglePlay fake;
  // play is built from fake.base_url(), so fake must be declared first.
  testing::PlayAt play{fake.base_url()};
};

TEST_F(FetchAppDetail, ReadsThePageAndLogsIt) {
  fake.add_app(FakePlayApp{.app_id = "com.example.notes", .title = "Notes", .rating = 4.5,
                           .developer = "Ex", .installs = "10,000+", .description = "Write things.",
                           .rating_count = 77, .category = "Productivity"});
  logging::Capture capture;
  auto d = fetch_app_detail("com.example.notes", "pt");
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_EQ(d->title, "Notes");
  EXPECT_EQ(d->description, "Write things.");
  EXPECT_EQ(d->metadata.avg_rating, 4.5);
  EXPECT_EQ(d->metadata.rating_count, 77u);
  EXPECT_EQ(d->metadata.category, "Productivity");
  // Language pt gives country br here, and en gives us further down.
  EXPECT_EQ(fake.server().requests_to("/store/apps/details").at(0).target,
            "/store/apps/details?id=com.example.notes&hl=pt&gl=br");
  bool logged = false;
  for (const auto& e : capture.events())
    if (e.message == "GP HTTP detail parsed") logged = e.field("desc_len") == "13";
  EXPECT_TRUE(logged);
}

TEST_F(FetchAppDetail, StatusErrorsCarryTheIdUnchanged) {
  const std::string id = "com.example/odd id";
  const std::pair<int, std::string> cases[] = {
      {429, "Google Play rate limit (429)"},
      {404, "App not found: com.example/odd id"},
      {500, "GP detail HTTP error: 500 Internal Server Error for com.example/odd id"},
  };
  for (const auto& [status, error] : cases) {
    // Each queued reply answers the next detail request; the 429 text leaves out the id, while the
    // 404 and 500 texts carry it as given, the 500 one with its reason phrase.
    fake.queue_detail_replies({testing::status_reply(status)});
    EXPECT_EQ(fetch_app_detail(id, "en").error(), error);
  }
  // A page whose body breaks off after the headers.
  fakes::Reply cut = testing::body_reply(std::string(2000, 'x'));
  cut.cut_body = true;
  fake.queue_detail_replies({cut});
  // The read failure wraps the transport's own error text.
  EXPECT_EQ(fetch_app_detail(id, "en").error(),
            "Failed to read GP detail HTML: error reading response body: connection closed early");
  EXPECT_EQ(fake.server().requests_to("/store/apps/details").at(0).target,
            "/store/apps/details?id=com.example%2Fodd%20id&hl=en&gl=us");
}

}  // namespace
}  // namespace ostrel::gp_http
