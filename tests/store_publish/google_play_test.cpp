#include <gtest/gtest.h>

#include "fakes/test_keys.hpp"
#include "test_support.hpp"

namespace ostrel::store_publish::testing {
namespace {

using fakes::PlayStep;

std::vector<std::pair<PlayStep, std::string>> steps(const std::vector<fakes::PlayCall>& calls) {
  std::vector<std::pair<PlayStep, std::string>> out;
  for (const auto& c : calls) out.emplace_back(c.step, c.locale);
  return out;
}

fakes::Reply status(int code, std::string body) { return status_reply(code, std::move(body)); }
fakes::Reply dropped() { return dropped_reply(); }

using PlayPublish = PublishFixture;

TEST_F(PlayPublish, FullRunWritesTextsReplacesScreenshotsAndCommitsOnce) {
  play_.set_live(kPackage, {{"en-US", {"Old", "old", "old", {png_bytes("old-1"), png_bytes("old-2")}}},
                            {"de-DE", {"Alt", "alt", "alt", {png_bytes("alt-1")}}}});
  auto en = play_listing("en", {png_url("one"), jpeg_url("two"), png_bytes("three")});
  en.screenshots[2] = support::crypto::base64_encode(png_bytes("three"));  // bare base64
  auto result = publish({en, play_listing("de")});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, (PublishResult{true, "Published to Google Play: en, de"}));

  const auto calls = play_.calls();
  EXPECT_EQ(steps(calls), (std::vector<std::pair<PlayStep, std::string>>{
                              {PlayStep::InsertEdit, ""},
                              {PlayStep::UpdateListing, "en-US"},
                              {PlayStep::DeleteScreenshots, "en-US"},
                              {PlayStep::UploadScreenshot, "en-US"},
                              {PlayStep::UploadScreenshot, "en-US"},
                              {PlayStep::UploadScreenshot, "en-US"},
                              {PlayStep::UpdateListing, "de-DE"},
                              {PlayStep::Commit, ""},
                          }));
  for (const auto& c : calls) {
    EXPECT_EQ(c.authorization, std::string("Bearer ") + fakes::kTestAccessToken) << c.path;
    EXPECT_EQ(c.package, kPackage);
    if (c.step != PlayStep::InsertEdit) {
      EXPECT_EQ(c.edit_id, "edit-1") << c.path;
    }
  }
  EXPECT_EQ(calls[0].path, "/androidpublisher/v3/applications/com.example.notes/edits");
  EXPECT_EQ(calls[0].body, "{}");
  EXPECT_EQ(calls[0].content_type, "application/json");
  EXPECT_EQ(calls[1].path, "/androidpublisher/v3/applications/com.example.notes/edits/edit-1/listings/en-US");
  EXPECT_EQ(calls[1].content_type, "application/json");
  EXPECT_EQ(calls[1].body,
            R"({"fullDescription":"Long text \"en\"\nwith a second line","language":"en-US",)"
            R"("shortDescription":"Short en","title":"Notes en"})");
  EXPECT_EQ(calls[2].method, "DELETE");
  EXPECT_EQ(calls[2].path, "/androidpublisher/v3/applications/com.example.notes/edits/edit-1/listings/en-US/phoneScreenshots");
  EXPECT_EQ(calls[3].path,
            "/upload/androidpublisher/v3/applications/com.example.notes/edits/edit-1/listings/en-US/phoneScreenshots");
  EXPECT_EQ(calls[3].body, png_bytes("one"));
  EXPECT_EQ(calls[3].content_type, "image/png");
  EXPECT_EQ(calls[4].body, jpeg_bytes("two"));
  EXPECT_EQ(calls[4].content_type, "image/jpeg");
  EXPECT_EQ(calls[5].body, png_bytes("three"));
  EXPECT_EQ(calls[7].path, "/androidpublisher/v3/applications/com.example.notes/edits/edit-1:commit");
  EXPECT_EQ(calls[7].content_length, "0");

  // Live after the commit: new texts, en's screenshots replaced, de's kept (none sent).
  const auto live = play_.live(kPackage);
  EXPECT_EQ(live.at("en-US"), (fakes::PlayListing{"Notes en", "Long text \"en\"\nwith a second line", "Short en",
                                                   {png_bytes("one"), jpeg_bytes("two"), png_bytes("three")}}));
  EXPECT_EQ(live.at("de-DE").title, "Notes de");
  EXPECT_EQ(live.at("de-DE").phone_screenshots, std::vector<std::string>{png_bytes("alt-1")});
  EXPECT_EQ(play_.commits(), 1u);
  EXPECT_EQ(oauth_.assertions().size(), 1u);
  EXPECT_TRUE(oauth_.rejections().empty());

  const auto events = capture_.events();
  std::vector<std::string> messages;
  for (const auto& e : events) {
    if (e.target == "ostrel::store_publish") messages.push_back(e.message);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"Created Play Store edit", "Updated listing text",
                                                "Uploaded phone screenshots", "Updated listing text",
                                                "Play Store listings published successfully"}));
  for (const auto& e : events) {
    if (e.message == "Created Play Store edit") {
      EXPECT_EQ(e.field("package"), "com.example.notes");
      EXPECT_EQ(e.field("edit_id"), "edit-1");
      EXPECT_EQ(e.field("count"), "2");
    }
    if (e.message == "Uploaded phone screenshots") { EXPECT_EQ(e.field("count"), "3"); }
    if (e.message == "Play Store listings published successfully") {
      EXPECT_EQ(e.field("langs"), "en, de");
    }
    // No secret in any event.
    for (const auto& f : e.fields) EXPECT_EQ(f.value.find(fakes::kTestAccessToken), std::string::npos);
  }
}

TEST_F(PlayPublish, AtMostEightScreenshotsAndTheSameLanguageTwice) {
  std::vector<std::string> ten;
  for (int i = 1; i <= 10; ++i) ten.push_back(png_url("shot-" + std::to_string(i)));
  auto second = play_listing("en");
  second.app_name = "Later wins";
  auto result = publish({play_listing("en", ten), second});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->message, "Published to Google Play: en, en");
  const auto uploads = play_.calls_of(PlayStep::UploadScreenshot);
  ASSERT_EQ(uploads.size(), 8u);
  EXPECT_EQ(uploads.back().body, png_bytes("shot-8"));
  EXPECT_EQ(play_.calls_of(PlayStep::DeleteScreenshots).size(), 1u);
  EXPECT_EQ(play_.calls_of(PlayStep::UpdateListing).size(), 2u);
  EXPECT_EQ(play_.live(kPackage).at("en-US").title, "Later wins");
  for (const auto& e : capture_.events()) {
    if (e.message == "Uploaded phone screenshots") { EXPECT_EQ(e.field("count"), "8"); }
  }
}

TEST_F(PlayPublish, AFailedScreenshotDeleteIsOnlyAWarning) {
  play_.fail_step(PlayStep::DeleteScreenshots, status(404, R"({"error":{"code":404}})"));
  auto result = publish({play_listing("en", {png_url("a"), png_url("b")})});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(play_.calls_of(PlayStep::UploadScreenshot).size(), 2u);
  EXPECT_EQ(play_.commits(), 1u);
  bool warned = false;
  for (const auto& e : capture_.events()) {
    if (e.level == logging::Level::Warn &&
        e.message == R"(Failed to delete existing screenshots (continuing): {"error":{"code":404}})") {
      warned = true;
      EXPECT_EQ(e.field("locale"), "en-US");
    }
  }
  EXPECT_TRUE(warned);
}

// A failure at each step ends the run with the step's text, and nothing goes live.
TEST_F(PlayPublish, AFailureAtEachStepLeavesTheEditUncommitted) {
  struct Case {
    const char* what;
    std::optional<fakes::Reply> token;  // reply of the token endpoint instead of a token
    std::optional<PlayStep> step;
    std::size_t nth;
    fakes::Reply reply;
    std::string error;  // exact, or a prefix when it ends in ": "
  };
  const Case cases[] = {
      {"token refused", status(400, R"({"error":"invalid_grant"})"), {}, 1, {},
       R"(Google OAuth2 token error: {"error":"invalid_grant"})"},
      {"token dropped", dropped(), {}, 1, {}, "Token request failed: "},
      {"token without access_token", status(200, "{}"), {}, 1, {}, "Failed to parse token response: missing field `access_token`"},
      {"edit refused", {}, PlayStep::InsertEdit, 1, status(403, "forbidden"), "Play Store edit creation failed: forbidden"},
      {"edit dropped", {}, PlayStep::InsertEdit, 1, dropped(), "Failed to create edit: "},
      {"edit not JSON", {}, PlayStep::InsertEdit, 1, status(200, "<html>"), "Failed to parse edit response: "},
      {"edit id a number", {}, PlayStep::InsertEdit, 1, status(200, R"({"id":123})"), "Edit response missing 'id'"},
      {"edit answer a list", {}, PlayStep::InsertEdit, 1, status(200, "[]"), "Edit response missing 'id'"},
      {"second text refused", {}, PlayStep::UpdateListing, 2, status(400, "bad de"),
       "Play Store listing update failed for de-DE: bad de"},
      {"first text dropped", {}, PlayStep::UpdateListing, 1, dropped(), "Failed to update listing for en-US: "},
      {"delete dropped", {}, PlayStep::DeleteScreenshots, 1, dropped(), "Failed to delete screenshots for en-US: "},
      {"third upload refused", {}, PlayStep::UploadScreenshot, 3, status(400, "too big"),
       "Screenshot 3 upload failed (en-US): too big"},
      {"first upload dropped", {}, PlayStep::UploadScreenshot, 1, dropped(), "Failed to upload screenshot 1 (en-US): "},
      {"commit refused", {}, PlayStep::Commit, 1, status(500, "backend error"), "Play Store edit commit failed: backend error"},
      {"commit dropped", {}, PlayStep::Commit, 1, dropped(), "Failed to commit edit: "},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    fakes::FakeGoogleOAuth oauth;
    oauth.set_now(kNow);
    if (tc.token) oauth.set_reply(*tc.token);
    fakes::FakePlayPublisher play;
    play.set_live(kPackage, {{"en-US", {"Live", "live", "live", {png_bytes("live")}}}});
    if (tc.step) play.fail_step(*tc.step, tc.reply, tc.nth);
    store_key(oauth.service_account_json());
    play_api_at(play.base_url());

    auto result = publish({play_listing("en", {png_url("1"), png_url("2"), png_url("3")}), play_listing("de")});
    ASSERT_FALSE(result.has_value());
    expect_error(result.error(), tc.error);
    EXPECT_EQ(play.commits(), 0u);
    EXPECT_EQ(play.live(kPackage).at("en-US").title, "Live");
    EXPECT_EQ(play.live(kPackage).count("de-DE"), 0u);
    // Only the commit step itself sends a commit.
    EXPECT_EQ(play.calls_of(PlayStep::Commit).size(), tc.step == PlayStep::Commit ? 1u : 0u);
    if (tc.token) { EXPECT_TRUE(play.calls().empty()); }
    EXPECT_EQ(result.error().find(fakes::kTestAccessToken), std::string::npos);
  }
}

// Faults found in the input end the run before any request, the token request included.
TEST_F(PlayPublish, BadInputSendsNothing) {
  auto other_app = play_listing("de");
  other_app.app_id = "com.example.other";
  auto other_store = play_listing("de");
  other_store.store = "apple";
  auto no_package = play_listing("en");
  no_package.app_id = "";
  const std::string gif = "data:image/gif;base64," + support::crypto::base64_encode("GIF89a-not-allowed");
  struct Case { const char* what; std::vector<PublishListingData> listings; std::string error; };
  const Case cases[] = {
      {"another package", {play_listing("en"), other_app},
       "Listing 2 (de) is for com.example.other, not com.example.notes: a run publishes one app in one store"},
      {"another store", {play_listing("en"), other_store},
       "Listing 2 (de) is for App Store, not Google Play: a run publishes one app in one store"},
      {"a listing without a package", {play_listing("en"), no_package},
       "Listing 2 (en) is for no app (no app_id), not com.example.notes: a run publishes one app in one store"},
      {"no package", {no_package}, "The listings name no package (app_id): nothing to publish to"},
      {"unknown language", {play_listing("en"), play_listing("xx")}, "Listing 2 has an unknown language \"xx\""},
      {"upper-case language", {play_listing("EN")}, "Listing 1 has an unknown language \"EN\""},
      {"bad base64 first image", {play_listing("en", {"data:image/png;base64,iVBO!!!!"})},
       "Invalid base64 for screenshot 1 (en-US): Invalid symbol 33, offset 4."},
      {"bad image of the last listing", {play_listing("en", {png_url("ok")}), play_listing("de", {png_url("ok"), gif})},
       "Screenshot 2 (de-DE) is not a PNG or JPEG image"},
  };
  for (const auto& tc : cases) {
    auto result = publish(tc.listings);
    ASSERT_FALSE(result.has_value()) << tc.what;
    EXPECT_EQ(result.error(), tc.error) << tc.what;
  }
  // A ninth image is never sent, so it is never judged either.
  std::vector<std::string> nine(8, png_url("ok"));
  nine.push_back("not base64 at all");
  EXPECT_TRUE(publish({play_listing("en", nine)}).has_value());
  EXPECT_EQ(play_.commits(), 1u);
  play_.server().clear_requests();
  oauth_.server().clear_requests();

  // An empty list is refused before the credential store is read.
  store_->fail_with(platform::CredentialError::no_access("locked"));
  EXPECT_EQ(publish({}).error(), "No listings to publish");
  EXPECT_EQ(publish({play_listing("en")}).error(), "Play Store credentials not configured. Add them in Settings.");
  store_->fail_with(std::nullopt);
  EXPECT_EQ(oauth_.requests(), 0u);
  EXPECT_TRUE(play_.server().requests().empty());
}

TEST_F(PlayPublish, BadKeysSendNothing) {
  const std::string token_uri = oauth_.token_uri();
  struct Case { const char* what; std::optional<std::string> key; std::string error; };
  const Case cases[] = {
      {"none", std::nullopt, "Play Store credentials not configured. Add them in Settings."},
      {"not JSON", "client_email=a", "Invalid service account JSON: "},
      {"raw line break in the key", "{\"client_email\":\"a\",\"private_key\":\"-----BEGIN PRIVATE KEY-----\nMIIE\"}",
       "Invalid service account JSON: "},
      {"no token_uri", R"({"client_email":"a","private_key":"k"})", "Invalid service account JSON: missing field `token_uri`"},
      {"plain http elsewhere", R"({"client_email":"a","private_key":"k","token_uri":"http://oauth.example.com/t"})",
       "Invalid service account JSON: token_uri must be an https URL (plain http only to a loopback address)"},
      {"key not PEM", oauth_.service_account_json("-----BEGIN PRIVATE KEY-----\nnope\n-----END PRIVATE KEY-----\n"),
       "Invalid private key in service account: "},
      {"EC key", oauth_.service_account_json(fakes::ec_test_key().private_pem),
       "Invalid private key in service account: not an RSA key"},
  };
  for (const auto& tc : cases) {
    if (tc.key) store_key(*tc.key);
    else remove_key();
    auto result = publish({play_listing("en")});
    ASSERT_FALSE(result.has_value()) << tc.what;
    EXPECT_TRUE(result.error().starts_with(tc.error)) << tc.what << ": " << result.error();
    EXPECT_FALSE(result.error().contains("PRIVATE KEY") || result.error().contains("MIIE"))
        << "the key text leaked into the message: " << result.error();
  }
  EXPECT_EQ(oauth_.requests(), 0u);
  EXPECT_TRUE(play_.server().requests().empty());
}

TEST_F(PlayPublish, TheTokenGoesOnlyOverHttpsOrToLoopback) {
  play_api_at("http://play.example.com");
  auto result = publish({play_listing("en")});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Failed to create edit: refusing to send a secret over plain http to play.example.com");
  EXPECT_TRUE(play_.server().requests().empty());
}

TEST_F(PlayPublish, AWrongTokenIsRefusedByTheApi) {
  play_.set_access_token("another token");
  auto result = publish({play_listing("en")});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("Play Store edit creation failed: ")) << result.error();
  EXPECT_NE(result.error().find("401"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::store_publish::testing
