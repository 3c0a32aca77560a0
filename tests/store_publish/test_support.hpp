#pragma once
// Publishing tests: a memory credential store holding the test key, the token and Play API fakes
// behind the process endpoints, a fixed clock and a log capture.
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

class PublishFixture : public ::testing::Test {
 protected:
  PublishFixture()
      : store_(std::make_shared<platform::MemoryCredentialStore>()),
        scoped_store_(store_),
        saved_(support::endpoints()),
        clock_(support::SysTime(std::chrono::seconds(kNow))) {
    support::Endpoints e = saved_;
    e.play_api = play_.base_url();
    support::set_endpoints(e);
    oauth_.set_now(kNow);
    store_key(oauth_.service_account_json());
  }
  ~PublishFixture() override { support::set_endpoints(saved_); }

  void store_key(const std::string& json) {
    ASSERT_TRUE(store_->set(store_credentials::kService, store_credentials::kPlayStoreJsonKey, json).has_value());
  }
  void remove_key() { (void)store_->remove(store_credentials::kService, store_credentials::kPlayStoreJsonKey); }
  void play_api_at(const std::string& url) {
    support::Endpoints e = saved_;
    e.play_api = url;
    support::set_endpoints(e);
  }

  Result<PublishResult> publish(const std::vector<PublishListingData>& listings) {
    return publish_google_play(listings, clock_);
  }

  std::shared_ptr<platform::MemoryCredentialStore> store_;
  platform::ScopedCredentialStore scoped_store_;
  support::Endpoints saved_;
  support::FakeClock clock_;
  fakes::FakeGoogleOAuth oauth_;
  fakes::FakePlayPublisher play_;
  logging::Capture capture_;
};

}  // namespace ostrel::store_publish::testing
