// One-time passwords: the RFC 6238 codes, the window of accepted steps, and the secrets in the
// credential store (an in-memory one here).
#include "totp_auth.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "logging.hpp"
#include "platform/credential_store.hpp"

namespace ostrel::totp_auth {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// Turns Unix seconds into a SysTime; negative values give times before the epoch.
support::SysTime at(std::int64_t unix_seconds) { return support::SysTime{std::chrono::seconds(unix_seconds)}; }

TEST(Totp, Rfc6238Sha1Vectors) {
  // RFC 6238 appendix B, seed "12345678901234567890", truncated to six digits.
  const std::string seed = "12345678901234567890";
  const std::pair<std::int64_t, std::string> vectors[] = {
      {59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
      {1234567890, "005924"}, {2000000000, "279037"},
  };
  // time_step counts 30-second steps from the epoch: 29 s is step 0, 30 s is step 1, and -1 s has
  // no step.
  for (const auto& [t, code] : vectors) EXPECT_EQ(code_for_step(seed, *time_step(at(t))), code) << t;
  // Past the clock's nanosecond range; the step itself is what counts.
  EXPECT_EQ(code_for_step(seed, 20000000000 / 30), "353130");
  EXPECT_EQ(time_step(at(-1)), std::nullopt);
  EXPECT_EQ(time_step(at(29)), 0u);
  EXPECT_EQ(time_step(at(30)), 1u);
}

TEST(Totp, SecretDecoding) {
  EXPECT_EQ(decode_secret("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"), "12345678901234567890");
  EXPECT_EQ(decode_secret("gezdgnbvgy3tqojqgezdgnbvgy3tqojq"), "12345678901234567890");
  EXPECT_EQ(decode_secret(""), "");
  // Padding, a space, and the digits 1 and 8 are outside the A to Z, 2 to 7 alphabet (either
  // case), so each one fails.
  for (std::string_view bad : {"GEZDGNBV=", "GEZD GNBV", "GEZ1", "GEZ8"}) EXPECT_FALSE(decode_secret(bad)) << bad;
}

class VerifyCode : public ::testing::Test {
 protected:
  // "12345678901234567890" in base32.
  static constexpr std::string_view kSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

  void SetUp() override { ASSERT_TRUE(store_->set(kService, "acct", std::string(kSecret))); }

  std::string code_at_offset(std::int64_t steps) {
    // Gives the code for step kStep + steps, computed from the raw seed so it does not depend on
    // decode_secret.
    return code_for_step("12345678901234567890", static_cast<std::uint64_t>(kStep + steps));
  }

  static constexpr std::int64_t kStep = 40000000;
  // store_ is declared before scoped_, so store_ already exists when it is handed to scoped_.
  std::shared_ptr<platform::MemoryCredentialStore> store_ = std::make_shared<platform::MemoryCredentialStore>();
  platform::ScopedCredentialStore scoped_{store_};
  // kStep * 30 + 7 = 1200000007 s, which is 7 seconds into step kStep.
  support::FakeClock clock_{at(kStep * 30 + 7)};
};

TEST_F(VerifyCode, AcceptsTwoStepsEitherWayAndAnswersTheCurrentStep) {
  for (std::int64_t offset : {-2, -1, 0, 1, 2}) {
    auto r = verify_code("acct", code_at_offset(offset), clock_);
    ASSERT_TRUE(r) << r.error();
    // The result is an expected whose value is an optional step. A match within two steps returns
    // the current step, not the step the code came from.
    EXPECT_EQ(*r, static_cast<std::uint64_t>(kStep)) << offset;
  }
  for (std::int64_t offset : {-3, 3}) {
    auto r = verify_code("acct", code_at_offset(offset), clock_);
    ASSERT_TRUE(r);
    // Three steps off is no match rather than an error.
    EXPECT_EQ(*r, std::nullopt) << offset;
  }
}

TEST_F(VerifyCode, ComparesTheCodeExactly) {
  const std::string code = code_at_offset(0);
  // Padded, shortened, lengthened, empty and non-digit codes are each no match rather than an
  // error.
  for (const std::string& bad : {" " + code, code + " ", code.substr(0, 5), code + "1", std::string(), std::string("abcdef")}) {
    auto r = verify_code("acct", bad, clock_);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, std::nullopt) << "[" << bad << "]";
  }
}

TEST_F(VerifyCode, ClockBeforeTheEpochMatchesNothing) {
  clock_.set(at(-100));
  // With the clock before the epoch there is no current step, so even the step-0 code is rejected.
  auto r = verify_code("acct", code_for_step("12345678901234567890", 0), clock_);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, std::nullopt);
}

TEST_F(VerifyCode, SecretProblemsAreErrors) {
  EXPECT_THAT(verify_code("missing", "123456", clock_).error(),
              StartsWith("Failed to read secret from keychain: No matching entry"));
  // An empty account name fails at the init stage, before any lookup.
  EXPECT_THAT(verify_code("", "123456", clock_).error(), StartsWith("Keychain init error: "));
  ASSERT_TRUE(store_->set(kService, "padded", "GEZDGNBVGY3TQOJQ===="));
  EXPECT_THAT(verify_code("padded", "123456", clock_).error(), StartsWith("Invalid TOTP secret: "));
  // 15 bytes: one short of the minimum.
  ASSERT_TRUE(store_->set(kService, "short", "GEZDGNBVGY3TQOJQGEZDGNBV"));
  // 24 base32 characters carry 24 × 5 = 120 bits, the figure the error names.
  EXPECT_THAT(verify_code("short", "123456", clock_).error(),
              ::testing::AllOf(StartsWith("Failed to create TOTP: "), HasSubstr("120 bits")));
  store_->fail_with(platform::CredentialError::no_access("locked"));
  EXPECT_THAT(verify_code("acct", "123456", clock_).error(), StartsWith("Failed to read secret from keychain: "));
  // Clears the injected failure so the store behaves normally again.
  store_->fail_with(std::nullopt);
}

TEST(Secrets, CreateStoresA32CharacterSecretAndNeverReplacesOne) {
  auto store = std::make_shared<platform::MemoryCredentialStore>();
  platform::ScopedCredentialStore scoped(store);
  logging::Capture capture;

  auto a = create_secret("cli-totp-1");
  auto b = create_secret("cli-totp-2");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  for (const auto& s : {*a, *b}) {
    EXPECT_EQ(s.size(), 32u);
    EXPECT_EQ(s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos) << s;
    // 32 characters × 5 bits = 160 bits, which is the 20 bytes checked here.
    EXPECT_EQ(decode_secret(s)->size(), 20u);
  }
  EXPECT_EQ(store->get(kService, "cli-totp-1").value(), *a);

  // A second create for the same account fails and leaves the stored secret as it was.
  auto again = create_secret("cli-totp-1");
  ASSERT_FALSE(again);
  EXPECT_THAT(again.error(), StartsWith("Failed to store secret in keychain: "));
  EXPECT_EQ(store->get(kService, "cli-totp-1").value(), *a);

  EXPECT_THAT(create_secret("").error(), StartsWith("Keychain init error: "));
  // Makes the next write fail, so this create is refused when it tries to store.
  store->fail_writes_after(0, platform::CredentialError::platform("disk full"));
  EXPECT_THAT(create_secret("cli-totp-3").error(), StartsWith("Failed to store secret in keychain: "));

  auto events = capture.events();
  int stored = 0;
  for (const auto& e : events) {
    if (e.message == "Stored TOTP secret") {
      ++stored;
      EXPECT_EQ(e.target, "ostrel::totp_auth");
      EXPECT_EQ(e.level, logging::Level::Info);
      // The field is the account only; the secret never reaches a log line.
      EXPECT_THAT(e.field("keychain_ref"), StartsWith("cli-totp-"));
      for (const auto& f : e.fields) EXPECT_THAT(f.value, ::testing::Not(HasSubstr(*a)));
    }
  }
  // Only the two successful creates logged a store event; the three failed ones logged none.
  EXPECT_EQ(stored, 2);
}

TEST(Secrets, DeleteCountsAMissingEntryAsDeleted) {
  auto store = std::make_shared<platform::MemoryCredentialStore>();
  platform::ScopedCredentialStore scoped(store);
  logging::Capture capture;

  ASSERT_TRUE(create_secret("cli-totp-9"));
  EXPECT_TRUE(delete_secret("cli-totp-9"));
  EXPECT_FALSE(store->contains(kService, "cli-totp-9"));
  // Deleting an entry that is already gone still succeeds and still logs, which gives two delete
  // events.
  EXPECT_TRUE(delete_secret("cli-totp-9"));
  int deleted = 0;
  for (const auto& e : capture.events()) deleted += e.message == "Deleted TOTP secret";
  EXPECT_EQ(deleted, 2);

  EXPECT_THAT(delete_secret("").error(), StartsWith("Keychain init error: "));
  store->fail_with(platform::CredentialError::no_access("locked"));
  // An access failure while deleting is reported as an error.
  EXPECT_THAT(delete_secret("cli-totp-9").error(), StartsWith("Failed to delete keychain entry: "));
}

}  // namespace
}  // namespace ostrel::totp_auth
