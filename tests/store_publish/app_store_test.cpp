#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "fakes/fake_app_store_connect.hpp"
#include "fakes/test_keys.hpp"
#include "test_support.hpp"

namespace ostrel::store_publish::testing {
namespace {

using fakes::AscStep;
constexpr const char* kAppId = "1234567890";

PublishListingData apple_listing(const std::string& language,
                                 std::map<std::string, std::vector<std::string>> sets = {}) {
  PublishListingData l;
  l.store = "apple";
  l.language = language;
  l.app_id = kAppId;
  l.app_name = "Notes " + language;
  l.subtitle = language == "en" ? "" : "Sub " + language;
  l.description = "Description " + language;
  l.keywords = "notes,todo";
  l.promotional_text = "Promo " + language;
  l.whats_new = "New " + language;
  l.short_description = "not sent";
  l.screenshot_sets = std::move(sets);
  return l;
}

fakes::Reply status(int code, std::string body) { return status_reply(code, std::move(body)); }

class AppStorePublish : public PublishTestBase {
 protected:
  AppStorePublish() {
    point(&support::Endpoints::asc, asc_.base_url());
    asc_.set_now(kNow);
    set_credentials(fakes::kTestAscIssuer, fakes::kTestAscKeyId, fakes::ec_test_key().private_pem);
    asc_.add_app_info(kAppId, "info-old");
    asc_.add_app_info(kAppId, "info-1");  // the last one listed is used
    asc_.add_app_info_localization("info-1", "ail-en", "en-US");
    asc_.add_version(kAppId, "ver-1", "PREPARE_FOR_SUBMISSION");
    asc_.add_version_localization("ver-1", "avl-en", "en-US");
  }

  void set_credentials(const std::string& issuer, const std::string& key_id, const std::string& pem) {
    using namespace store_credentials;
    ASSERT_TRUE(store_->set(kService, kAppleIssuerId, issuer).has_value());
    ASSERT_TRUE(store_->set(kService, kAppleKeyId, key_id).has_value());
    ASSERT_TRUE(store_->set(kService, kAppleP8Key, pem).has_value());
  }

  Result<PublishResult> publish(const std::vector<PublishListingData>& listings) {
    return publish_app_store(listings, clock_);
  }

  bool logged(logging::Level level, std::string_view message) const { return capture_.contains(level, message); }

  fakes::FakeAppStoreConnect asc_;
};

TEST_F(AppStorePublish, TextsVersionTextsAndScreenshotsOfTwoLanguages) {
  asc_.add_screenshot_set("avl-en", "set-65", "APP_IPHONE_65", 2);
  asc_.set_parts(3);
  auto result = publish({apple_listing("en", {{"APP_IPHONE_65", {png_url("a-first"), jpeg_url("a-second")}},
                                              {"APP_IPAD_PRO_129", {support::crypto::base64_encode(png_bytes("pad"))}},
                                              {"APP_IPHONE_55", {}}}),
                         apple_listing("it")});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, (PublishResult{true, "Published to App Store: EN, IT"}));
  EXPECT_TRUE(asc_.rejections().empty()) << asc_.rejections().front();

  // App info texts: en-US updated, "it" created (no region) under the last app info.
  const auto infos = asc_.app_info_localizations();
  EXPECT_EQ(infos.at("ail-en").texts.at("name"), "Notes en");
  EXPECT_EQ(infos.at("ail-en").texts.at("subtitle"), "");
  EXPECT_EQ(asc_.calls_of(AscStep::PatchAppInfoLocalization).at(0).body,
            R"({"data":{"attributes":{"name":"Notes en","privacyPolicyText":null,"subtitle":""},"id":"ail-en",)"
            R"("type":"appInfoLocalizations"}})");
  EXPECT_EQ(asc_.calls_of(AscStep::PostAppInfoLocalization).at(0).body,
            R"({"data":{"attributes":{"locale":"it","name":"Notes it","subtitle":"Sub it"},)"
            R"("relationships":{"appInfo":{"data":{"id":"info-1","type":"appInfos"}}},"type":"appInfoLocalizations"}})");
  EXPECT_EQ(asc_.calls_of(AscStep::GetAppInfoLocalizations).at(0).path, "/v1/appInfos/info-1/appInfoLocalizations");

  // Version texts: en-US updated, "it" created.
  const auto versions = asc_.version_localizations();
  EXPECT_EQ(versions.at("avl-en").texts,
            (std::map<std::string, std::string>{{"description", "Description en"}, {"keywords", "notes,todo"},
                                                {"promotionalText", "Promo en"}, {"whatsNew", "New en"}}));
  bool it_created = false;
  for (const auto& [id, loc] : versions) it_created = it_created || (loc.locale == "it" && loc.texts.at("whatsNew") == "New it");
  EXPECT_TRUE(it_created);
  EXPECT_EQ(asc_.calls_of(AscStep::GetVersions).at(0).target,
            "/v1/apps/1234567890/appStoreVersions?filter[appStoreState]=PREPARE_FOR_SUBMISSION,READY_FOR_REVIEW");

  // Screenshots: the old two deleted, the new ones whole and committed, in order, named by their data.
  EXPECT_EQ(asc_.calls_of(AscStep::DeleteScreenshot).size(), 2u);
  EXPECT_EQ(asc_.calls_of(AscStep::PostScreenshotSet).size(), 1u);  // the iPad set; none for the empty list
  const auto shots = asc_.screenshots();
  const auto sets = asc_.sets();
  std::vector<std::pair<std::string, std::string>> phone;
  for (const auto& id : sets.at("set-65").screenshot_ids) {
    const auto& s = shots.at(id);
    EXPECT_TRUE(s.committed) << id;
    phone.emplace_back(s.file_name, s.bytes);
  }
  EXPECT_EQ(phone, (std::vector<std::pair<std::string, std::string>>{{"screenshot-1.png", png_bytes("a-first")},
                                                                    {"screenshot-2.jpg", jpeg_bytes("a-second")}}));
  EXPECT_EQ(asc_.calls_of(AscStep::UploadPart).size(), 9u);  // three images, three parts each
  for (const auto& part : asc_.calls_of(AscStep::UploadPart)) {
    EXPECT_FALSE(part.header("authorization").has_value());
    EXPECT_EQ(part.method, "PUT");
  }
  std::string pad_set;
  for (const auto& [id, set] : sets) {
    if (set.display_type == "APP_IPAD_PRO_129") pad_set = id;
  }
  ASSERT_FALSE(pad_set.empty());
  EXPECT_EQ(sets.at(pad_set).localization_id, "avl-en");
  const auto reserve = asc_.calls_of(AscStep::ReserveScreenshot).at(0).body;
  EXPECT_EQ(reserve, R"({"data":{"attributes":{"fileName":"screenshot-1.png","fileSize":)" +
                         std::to_string(png_bytes("pad").size()) +
                         R"(},"relationships":{"appScreenshotSet":{"data":{"id":")" + pad_set +
                         R"(","type":"appScreenshotSets"}}},"type":"appScreenshots"}})");

  EXPECT_TRUE(logged(logging::Level::Info, "Published App Store listing"));
  EXPECT_TRUE(logged(logging::Level::Info, "Deleted existing screenshot"));
  EXPECT_TRUE(logged(logging::Level::Info, "Uploaded App Store screenshot"));
  EXPECT_TRUE(logged(logging::Level::Info, "App Store listings published successfully"));
}

TEST_F(AppStorePublish, LockedNamesAddTheNoteAndNoVersionIsNoSuccess) {
  asc_.fail_step(AscStep::PatchAppInfoLocalization, status(409, R"({"errors":[{"status":"409"}]})"));
  auto locked = publish({apple_listing("en")});
  ASSERT_TRUE(locked.has_value()) << locked.error();
  EXPECT_TRUE(locked->success);
  EXPECT_EQ(locked->message, append_locked_note("Published to App Store: EN"));
  EXPECT_TRUE(logged(logging::Level::Warn,
                     "App info localization locked (app not in PREPARE_FOR_SUBMISSION), skipping name/subtitle update"));

  fakes::FakeAppStoreConnect bare;  // an app without an editable version
  bare.set_now(kNow);
  bare.add_app_info(kAppId, "info-1");
  point(&support::Endpoints::asc, bare.base_url());
  auto none = publish({apple_listing("en", {{"APP_IPHONE_65", {png_url("x")}}})});
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_FALSE(none->success);
  EXPECT_EQ(none->message,
            "No version in \"Prepare for Submission\" found. To publish, go to App Store Connect \xE2\x86\x92 your app "
            "\xE2\x86\x92 click \"+ Version or Platform\" to create a new version, then try again.");
  EXPECT_EQ(none->message.size(), 169u);
  EXPECT_TRUE(logged(logging::Level::Warn, "No editable version found, skipping screenshot upload"));
  EXPECT_TRUE(bare.calls_of(AscStep::ReserveScreenshot).empty());
}

TEST_F(AppStorePublish, ALongRunRenewsItsToken) {
  // Every reading of the clock moves it on 100 s: a run of dozens of requests outlives one token.
  struct SteppingClock : support::Clock {
    mutable std::atomic<std::int64_t> t{kNow};
    support::SysTime now() const override { return support::SysTime(std::chrono::seconds(t.fetch_add(100))); }
  } stepping;
  asc_.set_clock([&stepping] { return stepping.t.load() - 100; });
  std::vector<std::string> images;
  for (int i = 0; i < 6; ++i) images.push_back(png_url("img" + std::to_string(i)));
  auto result = publish_app_store({apple_listing("en", {{"APP_IPHONE_65", images}})}, stepping);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->success);
  EXPECT_TRUE(asc_.rejections().empty()) << asc_.rejections().front();
  std::set<std::string> tokens;
  for (const auto& r : asc_.server().requests()) {
    if (auto a = r.header("authorization")) tokens.insert(*a);
  }
  EXPECT_GE(tokens.size(), 2u);
}

TEST_F(AppStorePublish, AFailureAtEachStepEndsTheRunWithWhatFailed) {
  struct Case { const char* what; AscStep step; std::size_t nth; fakes::Reply reply; std::string error; };
  const fakes::Reply dropped = dropped_reply();
  const Case cases[] = {
      {"app infos", AscStep::GetAppInfos, 1, status(500, "down"), "App Store Connect error: down"},
      {"no app info", AscStep::GetAppInfos, 1, status(200, R"({"data":[]})"), "No app info found for this app"},
      {"app infos not JSON", AscStep::GetAppInfos, 1, status(200, "<html>"), "Parse error: "},
      {"app infos dropped", AscStep::GetAppInfos, 1, dropped, "Failed to get app infos: "},
      {"info localizations", AscStep::GetAppInfoLocalizations, 1, status(403, "no"), "Failed to get app info localizations: no"},
      {"name update", AscStep::PatchAppInfoLocalization, 1, status(500, "bad"), "App Store localization update failed for en-US: bad"},
      {"name creation", AscStep::PostAppInfoLocalization, 1, status(422, "bad it"), "App Store localization creation failed for it: bad it"},
      {"version texts update", AscStep::PatchVersionLocalization, 1, status(422, "too long"),
       "Version localization update failed for en-US: too long"},
      {"version texts creation", AscStep::PostVersionLocalization, 1, status(422, "nope"),
       "Version localization creation failed for it: nope"},
      {"versions dropped", AscStep::GetVersions, 1, dropped, "Failed to get app store versions: "},
      {"no localization for screenshots", AscStep::GetVersionLocalizations, 2, status(200, R"({"data":[]})"),
       "No version localization found for en-US"},
      {"set creation", AscStep::PostScreenshotSet, 1, status(409, "exists"), "Failed to create screenshot set for APP_IPAD_PRO_129: exists"},
      {"reservation", AscStep::ReserveScreenshot, 1, status(409, "busy"), "Screenshot reserve failed (APP_IPAD_PRO_129 #0): busy"},
      {"part refused", AscStep::UploadPart, 2, status(403, "denied"), "Screenshot 1 upload failed (APP_IPAD_PRO_129): denied"},
      {"part dropped", AscStep::UploadPart, 1, dropped, "Screenshot upload failed: "},
      {"commit refused", AscStep::CommitScreenshot, 2, status(409, "checksum"), "Screenshot 1 commit failed (APP_IPHONE_65): checksum"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    fakes::FakeAppStoreConnect asc;
    asc.set_now(kNow);
    asc.set_parts(2);
    asc.add_app_info(kAppId, "info-1");
    asc.add_app_info_localization("info-1", "ail-en", "en-US");
    asc.add_version(kAppId, "ver-1", "READY_FOR_REVIEW");
    asc.add_version_localization("ver-1", "avl-en", "en-US");
    asc.fail_step(tc.step, tc.reply, tc.nth);
    point(&support::Endpoints::asc, asc.base_url());
    auto result = publish({apple_listing("en", {{"APP_IPAD_PRO_129", {png_url("p")}}, {"APP_IPHONE_65", {png_url("q")}}}),
                           apple_listing("it")});
    ASSERT_FALSE(result.has_value());
    expect_error(result.error(), tc.error);
    EXPECT_TRUE(asc.rejections().empty());
  }
}

TEST_F(AppStorePublish, BadInputSendsNothing) {
  auto not_digits = apple_listing("en");
  not_digits.app_id = "com.example.notes";
  auto other_app = apple_listing("de");
  other_app.app_id = "999";
  auto play = apple_listing("de");
  play.store = "play";
  auto no_app = apple_listing("fr");
  no_app.app_id = "";
  std::vector<std::string> twelve(12, png_url("ok"));
  twelve[10] = "never read";
  struct Case { const char* what; std::vector<PublishListingData> listings; std::string error; };
  const Case cases[] = {
      {"empty", {}, "No listings to publish"},
      {"package name", {not_digits}, "The App Store app id must be digits, not \"com.example.notes\""},
      {"other app", {apple_listing("en"), other_app},
       "Listing 2 (de) is for 999, not 1234567890: a run publishes one app in one store"},
      {"other store", {apple_listing("en"), play},
       "Listing 2 (de) is for Google Play, not App Store: a run publishes one app in one store"},
      {"no app", {apple_listing("en"), no_app},
       "Listing 2 (fr) is for no app (no app_id), not 1234567890: a run publishes one app in one store"},
      {"language", {apple_listing("zh")}, "Listing 1 has an unknown language \"zh\""},
      {"display type", {apple_listing("en", {{"APP_IPHONE_69", {png_url("x")}}})},
       "Listing 1 (en) has an unknown screenshot display type \"APP_IPHONE_69\""},
      {"unpadded base64", {apple_listing("en", {{"APP_IPHONE_65", {"data:image/png;base64,iVBORw0"}}})},
       "Invalid base64 for screenshot 1 (APP_IPHONE_65): Invalid input length 7."},
      {"not an image", {apple_listing("en", {{"APP_IPHONE_65", {png_url("x"), support::crypto::base64_encode("GIF89a")}}})},
       "Screenshot 2 (APP_IPHONE_65) is not a PNG or JPEG image"},
  };
  for (const auto& tc : cases) {
    auto result = publish(tc.listings);
    ASSERT_FALSE(result.has_value()) << tc.what;
    EXPECT_EQ(result.error(), tc.error) << tc.what;
  }
  set_credentials(fakes::kTestAscIssuer, fakes::kTestAscKeyId, "not a key");
  EXPECT_TRUE(publish({apple_listing("en")}).error().starts_with("Invalid Apple P8 key: "));
  set_credentials(fakes::kTestAscIssuer, "", fakes::ec_test_key().private_pem);
  EXPECT_EQ(publish({apple_listing("en")}).error(), "Invalid Apple credentials: the key ID is empty");
  (void)store_->remove(store_credentials::kService, store_credentials::kAppleP8Key);
  EXPECT_EQ(publish({apple_listing("en")}).error(), "Apple Store Connect P8 key not configured. Add it in Settings.");
  EXPECT_TRUE(asc_.server().requests().empty());

  // Images past the tenth are neither sent nor judged.
  set_credentials(fakes::kTestAscIssuer, fakes::kTestAscKeyId, fakes::ec_test_key().private_pem);
  auto ten = publish({apple_listing("en", {{"APP_IPHONE_65", twelve}})});
  ASSERT_TRUE(ten.has_value()) << ten.error();
  const auto reservations = asc_.calls_of(AscStep::ReserveScreenshot);
  ASSERT_EQ(reservations.size(), 10u);
  EXPECT_NE(reservations.back().body.find("\"screenshot-10.png\""), std::string::npos);
}

TEST_F(AppStorePublish, UploadOperationsAsTheReservationGivesThem) {
  struct Case { const char* what; std::string ops; std::string error; std::string method; };
  const Case cases[] = {
      {"no method, no length: PUT of the whole file", R"([{"url":"{base}/upload/{id}/0"}])", "", "PUT"},
      {"PATCH goes as POST", R"([{"method":"PATCH","url":"{base}/upload/{id}/0","offset":0}])", "", "POST"},
      {"no url", R"([{"method":"PUT"}])", "Missing upload URL", ""},
      {"offset past the end", R"([{"url":"{base}/upload/{id}/0","offset":100000}])",
       "Upload operation 1 of screenshot 1 (APP_IPHONE_65) starts past the end of the file", ""},
      {"length past the end", R"([{"url":"{base}/upload/{id}/0","offset":1,"length":100000}])",
       "Upload operation 1 of screenshot 1 (APP_IPHONE_65) reaches past the end of the file", ""},
      {"plain http elsewhere", R"([{"url":"http://uploads.example.com/part?sig=secret"}])",
       "Upload URL for screenshot 1 (APP_IPHONE_65) is not https: http://uploads.example.com/part", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    asc_.set_upload_operations(tc.ops);
    asc_.server().clear_requests();
    auto result = publish({apple_listing("en", {{"APP_IPHONE_65", {jpeg_url("whole")}}})});
    if (tc.error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_TRUE(result->success);
      std::vector<std::string> methods;
      for (const auto& r : asc_.server().requests()) {
        if (r.path.starts_with("/upload/")) methods.push_back(r.method);
      }
      EXPECT_EQ(methods, std::vector<std::string>{tc.method});
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), tc.error);
    }
  }
  EXPECT_TRUE(asc_.rejections().empty());
}

}  // namespace
}  // namespace ostrel::store_publish::testing
