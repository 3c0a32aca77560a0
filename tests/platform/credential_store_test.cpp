/*
 * Tests the credential stores: checking a service and account address, an in-memory store with
 * failures that can be injected, swapping the current store for a scope, and the Secret Service
 * backend against a keyring started once for the whole suite. The backend tests use only get, set
 * and remove, then check what reached the keyring by running secret-tool through shell. All
 * backend tests share one keyring, so most of them remove what they write and leave later searches
 * exact. The locked-keyring test has to come after every other backend test.
 */
#include "platform/credential_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fakes/secret_service.hpp"

namespace ostrel::platform {
namespace {

using Kind = CredentialError::Kind;
using namespace std::chrono_literals;

using fakes::shell;

// Restarts the search one character past each hit, so overlapping matches count too: "aaa" holds
// "aa" twice.
int count_of(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) ++n;
  return n;
}

TEST(CredentialAddress, RefusesWhatCannotNameAnEntry) {
  EXPECT_TRUE(CredentialStore::check_address("svc", "acc"));
  struct Case {
    std::string service, account, message;
  };
  // Each case breaks one rule, and the message names the attribute at fault; the NUL case is built
  // with an explicit length of 3 so that the byte stays inside the string.
  for (const auto& c : {Case{"", "acc", "Attribute service is invalid: cannot be empty"},
                        Case{"svc", "", "Attribute account is invalid: cannot be empty"},
                        Case{"svc", std::string("a\0b", 3), "Attribute account is invalid: cannot contain a NUL character"},
                        Case{"s\xff", "acc", "Attribute service is invalid: is not UTF-8 text"}}) {
    auto r = CredentialStore::check_address(c.service, c.account);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Invalid);
    EXPECT_EQ(r.error().message, c.message);
  }
}

// A missing entry must give NotFound with a fixed message, so callers can tell it apart from
// storage failures.
TEST(MemoryCredentialStore, ReadsWritesAndTellsMissingApart) {
  MemoryCredentialStore store;
  auto missing = store.get("svc", "acc");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::NotFound);
  EXPECT_EQ(missing.error().message, "No matching entry found in secure storage");

  ASSERT_TRUE(store.set("svc", "acc", "one"));
  // A second set on the same address replaces the value instead of adding a second entry, and a
  // different service with the same account is a separate entry.
  ASSERT_TRUE(store.set("svc", "acc", "two"));
  ASSERT_TRUE(store.set("other", "acc", "three"));
  EXPECT_EQ(store.get("svc", "acc").value(), "two");
  EXPECT_EQ(store.get("other", "acc").value(), "three");

  ASSERT_TRUE(store.remove("svc", "acc"));
  // Removing twice gives NotFound; the size of 1 shows that only the "other" entry is left.
  EXPECT_EQ(store.remove("svc", "acc").error().kind, Kind::NotFound);
  EXPECT_EQ(store.size(), 1u);

  // put_raw skips set so that bytes which are not UTF-8 can be stored; the encoding error only
  // shows up on read.
  store.put_raw("svc", "raw", "\xff\xfe");
  EXPECT_EQ(store.get("svc", "raw").error().message, "Data is not UTF-8 encoded");
}

TEST(MemoryCredentialStore, InjectedFailures) {
  MemoryCredentialStore store;
  ASSERT_TRUE(store.set("svc", "a", "x"));
  // While an error is injected, reads and removals fail with it, with the kind's prefix added to
  // the message; passing nullopt clears it.
  store.fail_with(CredentialError::no_access("Windows ERROR_NO_SUCH_LOGON_SESSION"));
  EXPECT_EQ(store.get("svc", "a").error().message,
            "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION");
  EXPECT_EQ(store.remove("svc", "a").error().kind, Kind::NoStorageAccess);
  store.fail_with(std::nullopt);

  // One write goes through and the next one fails; the failed write must leave no entry behind,
  // and reads still work.
  store.fail_writes_after(1, CredentialError::platform("Windows error code 5"));
  EXPECT_TRUE(store.set("svc", "b", "1"));
  auto second = store.set("svc", "c", "2");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "Platform secure storage failure: Windows error code 5");
  EXPECT_FALSE(store.contains("svc", "c"));
  EXPECT_EQ(store.get("svc", "a").value(), "x");  // reads still work
}

// Each ScopedCredentialStore makes its store the current one for its lifetime; nested scopes
// unwind in reverse order.
TEST(CurrentCredentialStore, CanBeReplacedForAScope) {
  auto outer = std::make_shared<MemoryCredentialStore>();
  ScopedCredentialStore a(outer);
  {
    auto inner = std::make_shared<MemoryCredentialStore>();
    ScopedCredentialStore b(inner);
    ASSERT_TRUE(current_credential_store().set("svc", "acc", "inner"));
    EXPECT_TRUE(inner->contains("svc", "acc"));
  }
  // Once b is destroyed, the current store is outer again, and the write made inside never reached
  // outer.
  EXPECT_EQ(current_credential_store_ptr(), outer);
  EXPECT_FALSE(outer->contains("svc", "acc"));
}

// ---- the Secret Service backend, against a private gnome-keyring

class SecretServiceStoreTest : public ::testing::Test {
 protected:
  // Started once per suite; release moves ownership into the static raw pointer, which
  // TearDownTestSuite deletes. If start fails, the ASSERT returns early and service_ stays null,
  // so every SetUp fails cleanly instead of crashing.
  static void SetUpTestSuite() {
    auto started = fakes::SecretService::start();
    ASSERT_TRUE(started) << started.error();
    service_ = started->release();
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(service_, nullptr);
    // Each test gets a fresh store with a 5 s timeout.
    store_ = make_secret_service_store(5s);
  }
  static fakes::SecretService* service_;
  std::shared_ptr<CredentialStore> store_;
};
fakes::SecretService* SecretServiceStoreTest::service_ = nullptr;

TEST_F(SecretServiceStoreTest, RoundTripAndMissingEntry) {
  auto missing = store_->get("com.ostrel.test", "roundtrip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::NotFound);

  // Non-ASCII letters, quotes and a newline check that nothing is escaped or cut on the way in or
  // out.
  const std::string secret = "pässwörd \"with\" quotes\nand a second line";
  ASSERT_TRUE(store_->set("com.ostrel.test", "roundtrip", secret));
  EXPECT_EQ(store_->get("com.ostrel.test", "roundtrip").value(), secret);

  // Replacing keeps one item.
  ASSERT_TRUE(store_->set("com.ostrel.test", "roundtrip", "second"));
  EXPECT_EQ(store_->get("com.ostrel.test", "roundtrip").value(), "second");
  // Exactly one "secret = " line means the replace kept a single item.
  EXPECT_EQ(count_of(shell("secret-tool search --all service com.ostrel.test account roundtrip 2>&1"),
                     "secret = "),
            1);

  // Another service with the same account is another entry.
  EXPECT_EQ(store_->get("com.ostrel.other", "roundtrip").error().kind, Kind::NotFound);

  ASSERT_TRUE(store_->remove("com.ostrel.test", "roundtrip"));
  EXPECT_EQ(store_->get("com.ostrel.test", "roundtrip").error().kind, Kind::NotFound);
  auto again = store_->remove("com.ostrel.test", "roundtrip");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, Kind::NotFound);
}

TEST_F(SecretServiceStoreTest, StoredItemCarriesExactlyServiceAndAccount) {
  ASSERT_TRUE(store_->set("com.ostrel.test", "attrs", "x"));
  std::string listing = shell("secret-tool search --all service com.ostrel.test account attrs 2>&1");
  // Exactly two attribute lines means the store adds nothing beyond service and account.
  EXPECT_EQ(count_of(listing, "attribute."), 2) << listing;
  EXPECT_NE(listing.find("attribute.service = com.ostrel.test"), std::string::npos) << listing;
  EXPECT_NE(listing.find("attribute.account = attrs"), std::string::npos) << listing;
  ASSERT_TRUE(store_->remove("com.ostrel.test", "attrs"));
}

TEST_F(SecretServiceStoreTest, LongSecretsAreNotCut) {
  // Far beyond the 2560 bytes some stores allow: real service-account keys are larger.
  std::string secret;
  // Each line is "line N € " plus a newline, 10 bytes plus the digits of N, and € takes three
  // UTF-8 bytes; the 2000 lines come to 26,890 bytes.
  for (int i = 0; i < 2000; ++i) secret += "line " + std::to_string(i) + " \xe2\x82\xac\n";
  ASSERT_TRUE(store_->set("com.ostrel.test", "long", secret));
  EXPECT_EQ(store_->get("com.ostrel.test", "long").value(), secret);
  ASSERT_TRUE(store_->remove("com.ostrel.test", "long"));
}

TEST_F(SecretServiceStoreTest, EntriesOfOtherToolsAreFoundReplacedAndDeleted) {
  // secret-tool stores under its own schema name; the lookup must not depend on it.
  shell("printf 'from-tool' | secret-tool store --label=tool service com.ostrel.test account foreign");
  // An item written by secret-tool under its own schema must still be found by service and account
  // alone.
  ASSERT_EQ(store_->get("com.ostrel.test", "foreign").value(), "from-tool");

  ASSERT_TRUE(store_->set("com.ostrel.test", "foreign", "ours"));
  EXPECT_EQ(shell("secret-tool lookup service com.ostrel.test account foreign"), "ours");
  // A count of one shows that set overwrote the foreign item instead of adding a second one next
  // to it.
  EXPECT_EQ(count_of(shell("secret-tool search --all service com.ostrel.test account foreign 2>&1"),
                     "secret = "),
            1);

  ASSERT_TRUE(store_->remove("com.ostrel.test", "foreign"));
  // After remove, no item with these attributes is left.
  EXPECT_EQ(shell("secret-tool search --all service com.ostrel.test account foreign 2>&1")
                .find("secret = "),
            std::string::npos);
}

TEST_F(SecretServiceStoreTest, UndecodableSecretIsABadEncoding) {
  // The octal escapes write the bytes 0xff 0xfe, which are not valid UTF-8.
  shell("printf '\\377\\376' | secret-tool store --label=bin service com.ostrel.test account binary");
  auto r = store_->get("com.ostrel.test", "binary");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::BadEncoding);
  EXPECT_EQ(r.error().message, "Data is not UTF-8 encoded");
  // An entry that cannot be decoded can still be removed.
  EXPECT_TRUE(store_->remove("com.ostrel.test", "binary"));
}

TEST_F(SecretServiceStoreTest, AServiceThatDoesNotAnswerTimesOut) {
  ASSERT_TRUE(store_->set("com.ostrel.test", "frozen", "x"));
  // A separate store with a 100 ms timeout; thaw runs before any ASSERT, so a failing check cannot
  // return early and leave the shared service frozen for later tests.
  auto quick = make_secret_service_store(100ms);
  service_->freeze();
  auto started = std::chrono::steady_clock::now();
  auto r = quick->get("com.ostrel.test", "frozen");
  auto waited = std::chrono::steady_clock::now() - started;
  service_->thaw();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::NoStorageAccess);
  // The 100 ms timeout shows up in the message as "0.1 s".
  EXPECT_EQ(r.error().message,
            "Couldn't access platform secure storage: the Secret Service did not answer within 0.1 s");
  // The 2 s bound shows that the 100 ms timeout applied, not the 5 s one of store_.
  EXPECT_LT(waited, 2s);
  // The service is usable again once it answers.
  EXPECT_EQ(store_->get("com.ostrel.test", "frozen").value(), "x");
  // The same address still works once the service answers again.
  ASSERT_TRUE(store_->remove("com.ostrel.test", "frozen"));
}

// Runs last in this binary: the locked keyring cannot be unlocked again without a prompt.
class LockedKeyringTest : public SecretServiceStoreTest {};

TEST_F(LockedKeyringTest, ALockedKeyringIsNoAccessNotAMissingEntry) {
  ASSERT_TRUE(store_->set("com.ostrel.test", "locked", "x"));
  // After lock, both a read and a removal must report NoStorageAccess rather than NotFound, and
  // the message is printed to help diagnose a failure.
  ASSERT_TRUE(service_->lock());
  auto quick = make_secret_service_store(2s);
  auto started = std::chrono::steady_clock::now();
  auto got = quick->get("com.ostrel.test", "locked");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Kind::NoStorageAccess) << got.error().message;
  auto removed = quick->remove("com.ostrel.test", "locked");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind, Kind::NoStorageAccess) << removed.error().message;
  // Both calls together must finish within 5 s, so neither can hang on the locked keyring.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
}  // namespace ostrel::platform
