#pragma once
// Publishing tests: a memory credential store, fakes behind the process endpoints, a fixed clock
// and a log capture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_google_oauth.hpp"
#include "fakes/fake_play_publisher.hpp"
#include "logging.hpp"
#include "platform/credential_store.hpp"
#include "store_credentials.hpp"
#include "store_publish/store_publish.hpp"
#include "support/clock.hpp"
#include "support/crypto.hpp"
#include "support/endpoints.hpp"

namespace ostrel::store_publish::testing {

inline constexpr std::int64_t kNow = 1800000000;
inline constexpr const char* kPackage = "com.example.notes";

inline std::string png_bytes(std::string_view tag) { return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(tag); }
inline std::string jpeg_bytes(std::string_view tag) { return std::string("\xFF\xD8\xFF\xE0", 4) + std::string(tag); }
inline std::string png_url(std::string_view tag) {
  return "data:image/png;base64," + support::crypto::base64_encode(png_bytes(tag));
}
inline std::string jpeg_url(std::string_view tag) {
  return "data:image/jpeg;base64," + support::crypto::base64_encode(jpeg_bytes(tag));
}

inline PublishListingData play_listing(const std::string& language, std::vector<std::string> screenshots = {}) {
  PublishListingData l;
  l.store = "play";
  l.language = language;
  l.app_id = kPackage;
  l.app_name = "Notes " + language;
  l.description = "Long text \"" + language + "\"\nwith a second line";
  l.subtitle = "not sent";
  l.keywords = "not, sent";
  l.short_description = "Short " + language;
  l.screenshots = std::move(screenshots);
  return l;
}

inline fakes::Reply status_reply(int code, std::string body) {
  fakes::Reply r;
  r.status = code;
  r.body = std::move(body);
  return r;
}

inline fakes::Reply dropped_reply() {
  fakes::Reply r;
  r.drop = true;
  return r;
}

// `expected` exactly, or, when it ends in ": ", as the start of a longer text (the client's reason).
inline void expect_error(const std::string& error, const std::string& expected) {
  if (expected.ends_with(": ")) {
    EXPECT_TRUE(error.starts_with(expected)) << error;
    EXPECT_GT(error.size(), expected.size()) << "the reason is missing";
  } else {
    EXPECT_EQ(error, expected);
  }
}

// A memory credential store, the process endpoints put back afterwards, a clock at kNow and a log
// capture.
class PublishTestBase : public ::testing::Test {
 protected:
  PublishTestBase()
      : store_(std::make_shared<platform::MemoryCredentialStore>()),
        scoped_store_(store_),
        saved_(support::endpoints()),
        clock_(support::SysTime(std::chrono::seconds(kNow))) {}
  ~PublishTestBase() override { support::set_endpoints(saved_); }

  // One base URL of the process endpoints pointed elsewhere.
  static void point(std::string support::Endpoints::*field, const std::string& url) {
    support::Endpoints e = support::endpoints();
    e.*field = url;
    support::set_endpoints(e);
  }

  std::shared_ptr<platform::MemoryCredentialStore> store_;
  platform::ScopedCredentialStore scoped_store_;
  support::Endpoints saved_;
  support::FakeClock clock_;
  logging::Capture capture_;
};

// Google Play runs: the test key stored, the token endpoint and the Play API faked.
class PublishFixture : public PublishTestBase {
 protected:
  PublishFixture() {
    point(&support::Endpoints::play_api, play_.base_url());
    oauth_.set_now(kNow);
    store_key(oauth_.service_account_json());
  }

  void store_key(const std::string& json) {
    ASSERT_TRUE(store_->set(store_credentials::kService, store_credentials::kPlayStoreJsonKey, json).has_value());
  }
  void remove_key() { (void)store_->remove(store_credentials::kService, store_credentials::kPlayStoreJsonKey); }
  void play_api_at(const std::string& url) { point(&support::Endpoints::play_api, url); }

  Result<PublishResult> publish(const std::vector<PublishListingData>& listings) {
    return publish_google_play(listings, clock_);
  }

  fakes::FakeGoogleOAuth oauth_;
  fakes::FakePlayPublisher play_;
};

}  // namespace ostrel::store_publish::testing
