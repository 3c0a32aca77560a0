// Publishing stored listings from the command line, end to end with the built program and the
// stores' fakes behind the endpoint overrides.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/cli.hpp"
#include "cli/cli_test_util.hpp"
#include "fakes/fake_app_store_connect.hpp"
#include "fakes/fake_google_oauth.hpp"
#include "fakes/fake_play_publisher.hpp"
#include "fakes/test_keys.hpp"
#include "store_credentials.hpp"

namespace ostrel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Play input yields the id query parameter wherever it sits in the query, or the trimmed text when
// no URL is given. For Apple, only a URL whose id digits end at a query comes back as digits; the
// other two Apple URLs come back unchanged, and blank text becomes empty.
TEST(AppIdFromStoreUrl, Cases) {
  struct Case {
    const char* url;
    const char* store;
    const char* id;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"https://play.google.com/store/apps/details?id=com.example.notes&hl=en", "play", "com.example.notes"},
           {"https://play.google.com/store/apps/details?hl=en&id=com.example.notes", "play", "com.example.notes"},
           {" com.example.notes\n", "play", "com.example.notes"},
           {"https://play.google.com/store/apps/details?id=", "play", ""},
           {"https://apps.apple.com/us/app/my-app/id123?mt=8", "apple", "123"},
           {"https://apps.apple.com/us/app/idle-game/id123", "apple", "https://apps.apple.com/us/app/idle-game/id123"},
           {"https://apps.apple.com/us/app/x/id", "apple", "https://apps.apple.com/us/app/x/id"},
           {"1234567890", "apple", "1234567890"},
           {"   ", "apple", ""},
       }) {
    EXPECT_EQ(cli::app_id_from_store_url(c.url, c.store), c.id) << c.url << " " << c.store;
  }
}

// One slide of one colour: small to send, quick to draw.
constexpr const char* kSlides = R"([{"width":1,"height":1,"elements":[]}])";

// Runs the built publish command against fake Google OAuth, Play publisher and App Store Connect
// servers, with the credentials for both stores put in the credential store before each test.
class PublishCommand : public ProgramTest {
 protected:
  void SetUp() override {
    keyring();
    ProgramTest::SetUp();
    disable_auth();
    // The Play service-account JSON comes from the fake OAuth server, whose request count later
    // shows whether any token was asked for.
    ASSERT_TRUE(store_credentials::set_entry(store_credentials::kPlayStoreJsonKey, oauth.service_account_json()));
    ASSERT_TRUE(store_credentials::set_entry(store_credentials::kAppleIssuerId, fakes::kTestAscIssuer));
    ASSERT_TRUE(store_credentials::set_entry(store_credentials::kAppleKeyId, fakes::kTestAscKeyId));
    ASSERT_TRUE(store_credentials::set_entry(store_credentials::kAppleP8Key, fakes::ec_test_key().private_pem));
    // App 1234567890 gets an app info and a version in PREPARE_FOR_SUBMISSION, each with an en-US
    // localization, for the App Store publish to write into. Any other app has neither unless a
    // test adds it.
    asc.add_app_info("1234567890", "info-1");
    asc.add_app_info_localization("info-1", "ail-en", "en-US");
    asc.add_version("1234567890", "ver-1", "PREPARE_FOR_SUBMISSION");
    asc.add_version_localization("ver-1", "avl-en", "en-US");
  }
  void TearDown() override {
    // The four credentials are removed so that later tests do not start with them.
    for (auto key : {store_credentials::kPlayStoreJsonKey, store_credentials::kAppleIssuerId,
                     store_credentials::kAppleKeyId, store_credentials::kAppleP8Key}) {
      (void)store_credentials::delete_entry(key);
    }
    ProgramTest::TearDown();
  }

  // A listing in `group` (0: a group of its own).
  std::uint64_t listing(std::string store, std::string language, std::string app_url, std::uint64_t group = 0,
                        std::string slides = "[]", std::string assets = "{}") {
    // The text fields carry the language, so a test can tell which listing reached which store
    // locale.
    StoreListing l;
    l.store = std::move(store);
    l.language = language;
    l.app_name = "Notes " + language;
    l.description = "Description " + language;
    l.subtitle = "Sub " + language;
    l.keywords = "notes,todo";
    l.promotional_text = "Promo " + language;
    l.whats_new = "New " + language;
    l.short_description = "Short " + language;
    l.app_url = std::move(app_url);
    l.screenshots_json = std::move(slides);
    l.image_assets = std::move(assets);
    l.target_keywords = "[]";
    l.listing_group_id = group;
    return database().create_listing(l).value().id;
  }

  // A Chrome path that does not exist makes any screenshot rendering fail with "Failed to launch
  // Chrome", so a run that succeeds with these settings drew nothing.
  void settings_with_missing_chrome() {
    write_settings(R"({"cliAuthEnabled": false, "chromePath": "/nonexistent/chrome"})");
  }

  // The environment overrides send Play and App Store Connect calls to the fakes, and kHangBudget
  // bounds the run so that a hang fails the test instead of blocking it.
  RunResult publish(std::vector<std::string> args) {
    args.insert(args.begin(), "publish");
    RunOptions options;
    options.env["OSTREL_PLAY_API_URL"] = play.base_url();
    options.env["OSTREL_ASC_URL"] = asc.base_url();
    options.timeout = kHangBudget;
    return run(args, options);
  }

  fakes::FakeGoogleOAuth oauth;
  fakes::FakePlayPublisher play;
  fakes::FakeAppStoreConnect asc;
};

fakes::Reply server_error(std::string body) {
  fakes::Reply r;
  r.status = 500;
  r.body = std::move(body);
  return r;
}

// The package name com.example.notes sits in the query next to the hl parameter.
constexpr const char* kPlayUrl = "https://play.google.com/store/apps/details?id=com.example.notes&hl=en";

TEST_F(PublishCommand, GooglePlayGroupTextsAndLanguageFilter) {
  const auto en = listing("google_play", "en", kPlayUrl);
  listing("google_play", "de", kPlayUrl, en);
  listing("google_play", "ja", "com.example.notes", en, kSlides);

  // The language filter ignores case and spaces: "EN, de" picks en and de, and the success message
  // lists them sorted. The ja listing, which alone has slides, is left out, so nothing is rendered
  // or uploaded.
  RunResult r = publish({"--listing-id", std::to_string(en), "--languages", "EN, de"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"success\": true,\n  \"message\": \"Published to Google Play: de, en\"\n}\n");
  EXPECT_THAT(r.err, HasSubstr("Publishing 2 listing(s) to play store (with screenshots)...\n"));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("Rendering")));
  const auto live = play.live("com.example.notes");
  EXPECT_EQ(live.at("en-US").title, "Notes en");
  EXPECT_EQ(live.at("de-DE").short_description, "Short de");
  EXPECT_FALSE(live.contains("ja-JP"));
  EXPECT_TRUE(play.calls_of(fakes::PlayStep::UploadScreenshot).empty());

  // Text only: no browser even for the listing with slides.
  settings_with_missing_chrome();
  // Text only publishes all three listings of the group, ja included, without starting the missing
  // Chrome.
  r = publish({"--listing-id", std::to_string(en), "--no-screenshots"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Publishing 3 listing(s) to play store (text only)...\n"));
  EXPECT_TRUE(play.calls_of(fakes::PlayStep::UploadScreenshot).empty());

  // The refusal lists every language of the group, sorted, as available.
  expect_error({"publish", "--listing-id", std::to_string(en), "--languages", "fr"},
               "No listings found for language(s): fr. Available: de, en, ja");
}

TEST_F(PublishCommand, GooglePlayScreenshotsRenderedAtTheAndroidSize) {
  const auto id = listing("google_play", "en", "com.example.notes", 0, kSlides);
  RunResult r = publish({"--listing-id", std::to_string(id)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("  Rendering screenshots for en (Android)...\n"));
  const auto uploads = play.calls_of(fakes::PlayStep::UploadScreenshot);
  ASSERT_EQ(uploads.size(), 1u);
  const std::string& png = uploads[0].body;
  // A PNG starts with an 8-byte signature, then the IHDR length and type (4 bytes each), so width
  // and height are the big-endian 32-bit values at offsets 16 and 20. The check needs at least 24
  // bytes.
  ASSERT_GE(png.size(), 24u);
  ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[at + i]);
    return v;
  };
  EXPECT_EQ(be32(16), 2160u);
  EXPECT_EQ(be32(20), 3840u);
}

TEST_F(PublishCommand, AppStoreTextsAndNoVersionExitsOne) {
  const auto en = listing("app_store", "en", "https://apps.apple.com/us/app/notes/id1234567890?mt=8");
  RunResult r = publish({"--listing-id", std::to_string(en)});
  ASSERT_EQ(r.status, 0) << r.err;
  // The App Store success message shows the language in capitals ("en" becomes "EN").
  EXPECT_EQ(r.out, "{\n  \"success\": true,\n  \"message\": \"Published to App Store: EN\"\n}\n");
  EXPECT_THAT(r.err, HasSubstr("Publishing 1 listing(s) to apple store (with screenshots)...\n"));
  EXPECT_EQ(asc.version_localizations().at("avl-en").texts.at("description"), "Description en");
  EXPECT_EQ(asc.app_info_localizations().at("ail-en").texts.at("name"), "Notes en");

  // Any store but "google_play" goes to App Store Connect; without an editable version the run
  // is no success: its JSON, then exit status 1.
  const auto other = listing("APP_STORE", "en", "987");
  asc.add_app_info("987", "info-2");
  r = publish({"--listing-id", std::to_string(other)});
  EXPECT_EQ(r.status, 1) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["success"], false);
  EXPECT_THAT(doc["message"].get<std::string>(), StartsWith("No version in \"Prepare for Submission\" found."));
  // The failure JSON goes to stdout, and the same message, prefixed with "Publish failed: ", is
  // the last stderr line.
  EXPECT_EQ(r.last_err_line(), "Error: Publish failed: " + doc["message"].get<std::string>());
}

// Every listing of a group answers for its own store and app: a group that mixes them is refused
// before any request, naming the listing that differs from the chosen one.
TEST_F(PublishCommand, MixedGroupIsRefusedBeforeAnyRequest) {
  settings_with_missing_chrome();  // nothing is drawn either
  constexpr const char* kAppStoreUrl = "https://apps.apple.com/us/app/notes/id1234567890";
  struct Case {
    const char* chosen_store;
    const char* chosen_url;
    const char* odd_store;
    const char* odd_url;
    const char* why;  // after "Listing <id> (de) "
  };
  for (const Case& c : std::initializer_list<Case>{
           {"app_store", kAppStoreUrl, "google_play", kPlayUrl, "is for Google Play, not App Store"},
           {"google_play", kPlayUrl, "app_store", kAppStoreUrl, "is for App Store, not Google Play"},
           {"google_play", kPlayUrl, "google_play", "com.example.other", "is for com.example.other, not com.example.notes"},
           {"app_store", kAppStoreUrl, "app_store", "987", "is for 987, not 1234567890"},
           {"google_play", kPlayUrl, "google_play", "", "is for no app (no store URL), not com.example.notes"},
       }) {
    const auto chosen = listing(c.chosen_store, "en", c.chosen_url);
    // The odd listing joins the chosen listing's group and has slides. Being refused even when
    // screenshots are on shows that the group check comes before Chrome would fail.
    const auto odd = listing(c.odd_store, "de", c.odd_url, chosen, kSlides);
    for (const bool text_only : {false, true}) {
      std::vector<std::string> args = {"--listing-id", std::to_string(chosen)};
      if (text_only) args.push_back("--no-screenshots");
      const RunResult r = publish(args);
      EXPECT_EQ(r.status, 1) << c.odd_url;
      EXPECT_EQ(r.out, "") << c.odd_url;
      EXPECT_EQ(r.last_err_line(), fmt::format("Error: Listing {} (de) {}: a run publishes one app in one store", odd, c.why));
    }
  }
  // No case reached any fake: no Play call, no token request, no App Store Connect step.
  EXPECT_TRUE(play.calls().empty());
  EXPECT_EQ(oauth.requests(), 0u);
  EXPECT_TRUE(asc.steps().empty());
}

TEST_F(PublishCommand, FailuresSendNothingOrReportTheStore) {
  // "details?id=" yields an empty package and "  " an empty Apple id. Both count as no store URL.
  expect_error({"publish", "--listing-id", std::to_string(listing("google_play", "en", "details?id="))},
               "No store URL set on this listing. Add the store URL in the app first.");
  expect_error({"publish", "--listing-id", std::to_string(listing("app_store", "en", "  "))},
               "No store URL set on this listing. Add the store URL in the app first.");
  // An unknown listing id surfaces the database's own "no rows" message as the error.
  expect_error({"publish", "--listing-id", "999"}, "Query returned no rows");

  // Slides whose assets cannot be read fail the run instead of publishing no screenshots.
  const auto broken = listing("google_play", "en", kPlayUrl, 0, R"([{"src":"asset:img_1"}])", "{");
  RunResult r = publish({"--listing-id", std::to_string(broken)});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.last_err_line(), StartsWith("Error: Invalid assets JSON: "));

  // Chrome that does not start ends the run before any request to the store.
  settings_with_missing_chrome();
  const auto shots = listing("google_play", "en", kPlayUrl, 0, kSlides);
  r = publish({"--listing-id", std::to_string(shots)});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.last_err_line(), StartsWith("Error: Failed to launch Chrome: "));
  EXPECT_TRUE(play.calls().empty());

  // A store failure is the command's error.
  play.fail_step(fakes::PlayStep::Commit, server_error(R"({"error":{"message":"boom"}})"));
  r = publish({"--listing-id", std::to_string(shots), "--no-screenshots"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.last_err_line(), StartsWith("Error: "));
  EXPECT_EQ(play.commits(), 0u);

  // A 500 on fetching app infos fails the App Store publish in the same way.
  asc.fail_step(fakes::AscStep::GetAppInfos, server_error("{}"));
  r = publish({"--listing-id", std::to_string(listing("app_store", "en", "1234567890"))});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.last_err_line(), StartsWith("Error: "));
}

}  // namespace
}  // namespace ostrel::testing
