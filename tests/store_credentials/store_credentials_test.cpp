#include "store_credentials.hpp"

#include <gtest/gtest.h>


#include "fakes/secret_service.hpp"
#include "logging.hpp"
#include "platform/credential_store.hpp"

namespace ostrel::store_credentials {
namespace {

using logging::Capture;
using logging::Level;
using platform::CredentialError;
using platform::MemoryCredentialStore;

constexpr std::string_view kPlayKey =
    R"({ "type": "service_account", "client_email": "publisher@my-project.iam.gserviceaccount.com",
  "private_key": "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n" })";
constexpr std::string_view kP8 = "-----BEGIN PRIVATE KEY-----\nMIGTAgEA\n-----END PRIVATE KEY-----";

// Every test runs against its own in-memory store.
class Credentials : public ::testing::Test {
 protected:
  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
  platform::ScopedCredentialStore scoped_{store_};

  bool has(std::string_view entry) const { return store_->contains(kService, entry); }
  std::string stored(std::string_view entry) const { return store_->get(kService, entry).value(); }

  // No event may carry a secret, in its message or any field.
  static void expect_not_logged(const Capture& capture, std::string_view secret) {
    for (const auto& e : capture.events()) {
      EXPECT_EQ(e.message.find(secret), std::string::npos) << e.message;
      for (const auto& f : e.fields) EXPECT_EQ(f.value.find(secret), std::string::npos) << f.name;
    }
  }
};

// ---- masks

TEST(Masks, Email) {
  struct Case {
    const char* email;
    const char* hint;
  };
  for (auto c : {Case{"abcd@ef.gh", "a***@e***.gh"}, Case{"ab@x.yz", "a***@***.yz"},
                 Case{"a@b.c", "***@***.c"}, Case{"abcd@efgh", "a***@***"}, Case{"no-at-sign", "***"},
                 Case{"abcd@mm.nn.oo", "a***@m***.nn.oo"}, Case{"@.", "***@***."},
                 Case{"a@b@c.d", "***@b***.d"},  // split at the first at sign: domain "b@c.d"
                 Case{"", "***"},
                 // A cut through a character stops before it.
                 Case{"\xc3\xa9mile@\xc3\xa9x.fr", "***@***.fr"},
                 Case{"publisher@my-project.iam.gserviceaccount.com",
                      "p***@m***.iam.gserviceaccount.com"}}) {
    EXPECT_EQ(mask_email(c.email), c.hint) << c.email;
  }
}

TEST(Masks, KeyAndIssuerIds) {
  EXPECT_EQ(mask_key_id(""), "***");
  EXPECT_EQ(mask_key_id("ABC"), "***");
  EXPECT_EQ(mask_key_id("ABCD"), "ABC***");
  EXPECT_EQ(mask_key_id("2X9R4HXF34"), "2X9***");
  EXPECT_EQ(mask_key_id("ab\xe2\x82\xac"), "ab***");  // "ab€": three bytes would split the €

  EXPECT_EQ(mask_issuer_id("12345678"), "***");
  EXPECT_EQ(mask_issuer_id("123456789"), "1234***...6789");
  EXPECT_EQ(mask_issuer_id("57246542-96fe-1a63-e053-0824d011072a"), "5724***...072a");
  // Leading part stops before a split character; trailing part starts after one.
  EXPECT_EQ(mask_issuer_id("abc\xe2\x82\xac" "defg\xe2\x82\xac" "xyz"), "abc***...xyz");
}

// ---- entries

TEST_F(Credentials, EntryErrorsCarryTheClientsMessage) {
  EXPECT_EQ(set_entry("", "x").error(), "Keychain init error: Attribute account is invalid: cannot be empty");
  EXPECT_EQ(delete_entry("").error(), "Keychain init error: Attribute account is invalid: cannot be empty");
  EXPECT_EQ(get_entry(""), std::nullopt);

  store_->fail_with(CredentialError::no_access("Windows ERROR_NO_SUCH_LOGON_SESSION"));
  EXPECT_EQ(set_entry("ai-api-key", "k").error(),
            "Failed to store in keychain: Couldn't access platform secure storage: Windows "
            "ERROR_NO_SUCH_LOGON_SESSION");
  EXPECT_EQ(delete_entry("ai-api-key").error(),
            "Failed to delete keychain entry: Couldn't access platform secure storage: Windows "
            "ERROR_NO_SUCH_LOGON_SESSION");
  EXPECT_EQ(get_entry("ai-api-key"), std::nullopt);  // any failure reads as nothing
}

TEST_F(Credentials, UndecodableEntryReadsAsNothing) {
  store_->put_raw(kService, kAiApiKey, "\xff\xfe");
  EXPECT_EQ(get_entry(kAiApiKey), std::nullopt);
  EXPECT_EQ(get_ai_api_key(), "");
}

TEST_F(Credentials, DeletingAMissingEntryIsSuccessWithAWarning) {
  Capture capture;
  ASSERT_TRUE(delete_entry("apple-key-id"));
  auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, Level::Warn);
  EXPECT_EQ(events[0].target, "ostrel::store_credentials");
  EXPECT_EQ(events[0].message, "Keychain entry not found, skipping delete");
  EXPECT_EQ(events[0].field("key"), "apple-key-id");
  EXPECT_TRUE(events[0].fields[0].quoted);  // written as "apple-key-id"
}

// ---- AI key

TEST_F(Credentials, AiKeySaveReadAndEmptyDeletes) {
  EXPECT_EQ(get_ai_api_key(), "");
  {
    Capture capture;
    ASSERT_TRUE(save_ai_api_key(" sk-secret "));
    EXPECT_TRUE(capture.contains(Level::Info, "Saved AI API key to keychain"));
    expect_not_logged(capture, "sk-secret");
  }
  EXPECT_EQ(get_ai_api_key(), " sk-secret ");  // not trimmed
  ASSERT_TRUE(save_ai_api_key(""));
  EXPECT_FALSE(has(kAiApiKey));

  Capture capture;
  ASSERT_TRUE(save_ai_api_key(""));  // nothing stored: only the warning
  auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "Keychain entry not found, skipping delete");
  EXPECT_EQ(store_->size(), 0u);
}

// ---- Google Play

TEST_F(Credentials, PlayKeyIsCheckedThenStoredUnchanged) {
  struct Bad {
    const char* text;
    const char* error_start;
  };
  for (auto c : {Bad{R"([{"client_email":"a","private_key":"b"}])",
                     "JSON key must contain 'client_email' and 'private_key' fields"},
                 Bad{R"({"client_email":"a@b.c"})", "JSON key must contain 'client_email' and 'private_key' fields"},
                 Bad{R"("just text")", "JSON key must contain 'client_email' and 'private_key' fields"},
                 Bad{R"({"client_email": "a", )", "Invalid JSON: "}, Bad{"", "Invalid JSON: "}}) {
    auto r = save_play_store_credential(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
  }
  auto syntax = save_play_store_credential("{\n  \"client_email\": x\n}");
  ASSERT_FALSE(syntax);
  EXPECT_NE(syntax.error().find(" at line 2 column "), std::string::npos) << syntax.error();
  EXPECT_FALSE(has(kPlayStoreJsonKey));

  Capture capture;
  // Values of any type are accepted for the two keys.
  ASSERT_TRUE(save_play_store_credential(R"({"client_email":1,"private_key":null})"));
  ASSERT_TRUE(save_play_store_credential(kPlayKey));
  EXPECT_EQ(stored(kPlayStoreJsonKey), kPlayKey);
  EXPECT_EQ(get_play_store_json_key().value(), kPlayKey);
  EXPECT_TRUE(capture.contains(Level::Info, "Saved Play Store service account JSON key to keychain"));
  expect_not_logged(capture, "BEGIN PRIVATE KEY");
}

TEST_F(Credentials, PlayKeyWriteFailureAndMissingKey) {
  EXPECT_EQ(get_play_store_json_key().error(), "Play Store credentials not configured. Add them in Settings.");
  store_->fail_writes_after(0, CredentialError::platform("Windows ERROR_INVALID_PARAMETER"));
  Capture capture;
  EXPECT_EQ(save_play_store_credential(kPlayKey).error(),
            "Failed to store in keychain: Platform secure storage failure: Windows ERROR_INVALID_PARAMETER");
  EXPECT_TRUE(capture.events().empty());
}

TEST_F(Credentials, DeletingPlayWhenNoneIsStored) {
  Capture capture;
  ASSERT_TRUE(delete_play_store_credential());
  auto events = capture.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "Keychain entry not found, skipping delete");
  EXPECT_EQ(events[1].message, "Deleted Play Store credential from keychain");
  EXPECT_EQ(events[1].level, Level::Info);
}

// ---- App Store Connect

TEST_F(Credentials, AppleChecksRunInOrderAndWriteNothingOnFailure) {
  struct Case {
    const char* issuer;
    const char* key_id;
    const char* p8;
    const char* error;
  };
  for (auto c : {Case{"   ", "", "", "Issuer ID is required"},
                 Case{"\xe3\x80\x80\t", "K", kP8.data(), "Issuer ID is required"},  // Unicode white space
                 Case{"issuer", " \n", "", "Key ID is required"},
                 Case{"issuer", "KEY", "no pem here", "P8 key must be a valid Apple private key (PEM format)"},
                 Case{"issuer", "KEY", "-----BEGIN EC PRIVATE KEY-----", "P8 key must be a valid Apple private key (PEM format)"},
                 Case{"issuer", "KEY", "-----begin private key-----", "P8 key must be a valid Apple private key (PEM format)"}}) {
    auto r = save_apple_store_credential(c.issuer, c.key_id, c.p8);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(store_->size(), 0u);
}

TEST_F(Credentials, AppleSavedUntrimmedAndReadBack) {
  Capture capture;
  // The marker may stand anywhere, without its dashes.
  ASSERT_TRUE(save_apple_store_credential(" issuer-1 ", "KEY123 ", std::string("x BEGIN PRIVATE KEY y")));
  EXPECT_TRUE(capture.contains(Level::Info, "Saved Apple Store Connect credentials to keychain"));
  auto creds = get_apple_credentials();
  ASSERT_TRUE(creds) << creds.error();
  EXPECT_EQ(creds->issuer_id, " issuer-1 ");
  EXPECT_EQ(creds->key_id, "KEY123 ");
  EXPECT_EQ(creds->private_key, "x BEGIN PRIVATE KEY y");
  expect_not_logged(capture, "issuer-1");
  expect_not_logged(capture, "KEY123");
}

TEST_F(Credentials, ApplePartialSaveKeepsWhatWasWritten) {
  store_->fail_writes_after(1, CredentialError::platform("Windows error code 1783"));
  Capture capture;
  EXPECT_EQ(save_apple_store_credential("issuer", "KEY", kP8).error(),
            "Failed to store in keychain: Platform secure storage failure: Windows error code 1783");
  EXPECT_TRUE(has(kAppleIssuerId));
  EXPECT_FALSE(has(kAppleKeyId));
  EXPECT_FALSE(has(kAppleP8Key));
  EXPECT_FALSE(capture.contains(Level::Info, "Saved Apple Store Connect credentials to keychain"));
}

TEST_F(Credentials, AppleReadErrorsComeInEntryOrder) {
  EXPECT_EQ(get_apple_credentials().error(), "Apple Store Connect Issuer ID not configured. Add it in Settings.");
  ASSERT_TRUE(set_entry(kAppleP8Key, kP8));
  EXPECT_EQ(get_apple_credentials().error(), "Apple Store Connect Issuer ID not configured. Add it in Settings.");
  ASSERT_TRUE(set_entry(kAppleIssuerId, "i"));
  EXPECT_EQ(get_apple_credentials().error(), "Apple Store Connect Key ID not configured. Add it in Settings.");
  ASSERT_TRUE(delete_entry(kAppleP8Key));
  ASSERT_TRUE(set_entry(kAppleKeyId, "k"));
  EXPECT_EQ(get_apple_credentials().error(), "Apple Store Connect P8 key not configured. Add it in Settings.");
}

TEST_F(Credentials, AppleDeleteAllOrStopAtTheFirstFailure) {
  {
    Capture capture;
    ASSERT_TRUE(delete_apple_store_credential());  // nothing stored: three warnings, then done
    auto events = capture.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].field("key"), "apple-issuer-id");
    EXPECT_EQ(events[1].field("key"), "apple-key-id");
    EXPECT_EQ(events[2].field("key"), "apple-p8-key");
    EXPECT_EQ(events[3].message, "Deleted Apple Store Connect credentials from keychain");
  }
  ASSERT_TRUE(save_apple_store_credential("issuer", "KEY", kP8));
  store_->fail_with(CredentialError::platform("Windows ERROR_BAD_USERNAME"));
  Capture capture;
  EXPECT_EQ(delete_apple_store_credential().error(),
            "Failed to delete keychain entry: Platform secure storage failure: Windows ERROR_BAD_USERNAME");
  EXPECT_FALSE(capture.contains(Level::Info, "Deleted Apple Store Connect credentials from keychain"));
  store_->fail_with(std::nullopt);
  EXPECT_EQ(store_->size(), 3u);
}

// ---- status

TEST_F(Credentials, StatusOfNothing) {
  StoreCredentialStatus s = get_credential_status();
  EXPECT_EQ(s, StoreCredentialStatus{});
  EXPECT_EQ(s.to_json(),
            R"({"play_store_configured":false,"apple_store_configured":false,"play_store_hint":"",)"
            R"("apple_key_id_hint":"","apple_issuer_id_hint":""})");
}

TEST_F(Credentials, StatusOfEverything) {
  ASSERT_TRUE(save_play_store_credential(kPlayKey));
  ASSERT_TRUE(save_apple_store_credential("57246542-96fe-1a63-e053-0824d011072a", "2X9R4HXF34", kP8));
  StoreCredentialStatus s = get_credential_status();
  EXPECT_EQ(s.to_json(),
            R"({"play_store_configured":true,"apple_store_configured":true,)"
            R"("play_store_hint":"p***@m***.iam.gserviceaccount.com","apple_key_id_hint":"2X9***",)"
            R"("apple_issuer_id_hint":"5724***...072a"})");
}

TEST_F(Credentials, StatusWithOddEntries) {
  struct Case {
    const char* play;
    bool configured;
    const char* hint;
  };
  for (auto c : {Case{"not json", true, ""}, Case{R"({"client_email":5})", true, ""},
                 Case{R"(["a@b.c"])", true, ""}, Case{R"({"private_key":"x"})", true, ""},
                 Case{R"({"client_email":"ab@x.yz"})", true, "a***@***.yz"}}) {
    ASSERT_TRUE(set_entry(kPlayStoreJsonKey, c.play));
    auto s = get_credential_status();
    EXPECT_EQ(s.play_store_configured, c.configured) << c.play;
    EXPECT_EQ(s.play_store_hint, c.hint) << c.play;
  }
  // Two of the three Apple entries are not enough; their hints still show.
  ASSERT_TRUE(set_entry(kAppleIssuerId, "123456789"));
  ASSERT_TRUE(set_entry(kAppleKeyId, "KEY"));
  auto s = get_credential_status();
  EXPECT_FALSE(s.apple_store_configured);
  EXPECT_EQ(s.apple_key_id_hint, "***");
  EXPECT_EQ(s.apple_issuer_id_hint, "1234***...6789");
  ASSERT_TRUE(set_entry(kAppleP8Key, kP8));
  EXPECT_TRUE(get_credential_status().apple_store_configured);
}

TEST_F(Credentials, StatusWhenTheStoreFails) {
  ASSERT_TRUE(save_play_store_credential(kPlayKey));
  store_->fail_with(CredentialError::no_access("locked"));
  EXPECT_EQ(get_credential_status(), StoreCredentialStatus{});
  EXPECT_EQ(get_play_store_json_key().error(), "Play Store credentials not configured. Add them in Settings.");
}

// ---- through the real Secret Service

using fakes::shell;

TEST(CredentialsInKeyring, EntriesLiveUnderTheServiceName) {
  auto keyring = fakes::SecretService::start();
  ASSERT_TRUE(keyring) << keyring.error();
  platform::ScopedCredentialStore scoped(platform::make_secret_service_store());

  ASSERT_TRUE(save_apple_store_credential("57246542-96fe-1a63-e053-0824d011072a", "2X9R4HXF34", kP8));
  ASSERT_TRUE(save_play_store_credential(kPlayKey));
  EXPECT_EQ(shell("secret-tool lookup service com.ostrel.store-credentials account apple-key-id"), "2X9R4HXF34");
  EXPECT_EQ(shell("secret-tool lookup service com.ostrel.store-credentials account play-store-json-key"), kPlayKey);

  // An entry written by another tool is read.
  shell("printf 'sk-from-tool' | secret-tool store --label=k service com.ostrel.store-credentials account ai-api-key");
  EXPECT_EQ(get_ai_api_key(), "sk-from-tool");

  auto status = get_credential_status();
  EXPECT_TRUE(status.play_store_configured);
  EXPECT_TRUE(status.apple_store_configured);
  EXPECT_EQ(status.apple_key_id_hint, "2X9***");

  ASSERT_TRUE(delete_apple_store_credential());
  ASSERT_TRUE(delete_play_store_credential());
  ASSERT_TRUE(save_ai_api_key(""));
  EXPECT_EQ(get_credential_status(), StoreCredentialStatus{});
  EXPECT_EQ(get_ai_api_key(), "");
}

}  // namespace
}  // namespace ostrel::store_credentials
