#pragma once
// Publishing listing texts and screenshots to the stores' publishing APIs. A run takes the
// listings of one app in one store and answers one PublishResult, or the error text that ended it.
// Runs block on network I/O: callers run them on a worker thread.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/clock.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace ostrel::store_publish {

// Time limits of the publishing requests: the whole exchange, connect included.
inline constexpr std::chrono::milliseconds kRequestTimeout{60000};
inline constexpr std::chrono::milliseconds kUploadTimeout{300000};

// One store listing in one language, as a publisher takes it. An image is a data URL
// ("data:image/png;base64,...") or bare standard base64.
struct PublishListingData {
  std::string store;  // "apple" or "play"
  std::string language;
  std::string app_id;  // App Store app id (digits) or Google Play package name
  std::string app_name;
  std::string description;
  std::string subtitle;
  std::string keywords;
  std::string promotional_text;
  std::string whats_new;
  std::string short_description;
  std::vector<std::string> screenshots;  // Google Play phone screenshots, in order
  // App Store screenshots by display type ("APP_IPHONE_65").
  std::map<std::string, std::vector<std::string>> screenshot_sets;

  bool operator==(const PublishListingData&) const = default;

  // Strict reader: the ten texts are required strings, "screenshots" and "screenshot_sets" may
  // be left out; unknown keys are skipped. Errors are the reader's ("missing field `subtitle`").
  static Result<PublishListingData> from_json(const support::json::Value& v);
  // An array of listings; one bad element refuses the whole list.
  static Result<std::vector<PublishListingData>> list_from_json(const support::json::Value& v);
};

struct PublishResult {
  bool success = false;
  std::string message;

  bool operator==(const PublishResult&) const = default;
  // {"success":...,"message":...}
  std::string write_json() const;
};

// Google Play listing locale of a language code ("en" gives "en-US"); other text unchanged.
std::string play_locale(std::string_view language);
// App Store Connect locale ("en" gives "en-US", "it" stays "it"); other text unchanged.
std::string app_store_locale(std::string_view language);
// True for the 28 language codes of the system.
bool is_known_language(std::string_view language);

// The bytes of an image text: everything up to the first "," (a data URL's header) is dropped and
// the rest decoded as strict standard base64; the error is the decoder's.
Result<std::string> decode_image_data(std::string_view image);

struct ImageKind {
  std::string_view content_type;  // "image/png" or "image/jpeg"
  std::string_view extension;     // ".png" or ".jpg"
};
// By the bytes' signature, whatever a data URL's header claimed; nothing for other data.
std::optional<ImageKind> image_kind(std::string_view bytes);

// Google service-account key, as stored in the credential entry "play-store-json-key".
struct ServiceAccount {
  std::string client_email;
  std::string private_key;  // PEM
  std::string token_uri;    // https, or plain http to a loopback address
};

// "Invalid service account JSON: <reason>" for text that is not such a key, or whose token_uri
// is not an https URL (plain http only to loopback).
Result<ServiceAccount> parse_service_account(std::string_view json_text);

// The scope of the Google Play Developer API.
inline constexpr std::string_view kAndroidPublisherScope = "https://www.googleapis.com/auth/androidpublisher";
// Lifetime of the sign-in token, in seconds.
inline constexpr long long kSignInLifetime = 3600;

// The signed sign-in token (JWT bearer grant) for `now`.
Result<std::string> google_sign_in_token(const ServiceAccount& account, support::SysTime now);

// One OAuth exchange at the account's token_uri; the access token text.
Result<std::string> get_google_access_token(const ServiceAccount& account,
                                            const support::Clock& clock = support::system_clock());

// App Store Connect bearer token: ES256 with the P8 key, header "alg", "typ", "kid" and claims
// "iss", "iat", "exp" = iat + 1200, "aud" "appstoreconnect-v1". Errors: "Invalid Apple P8 key: ...",
// "Failed to sign Apple JWT: ...", and a clear text for an empty issuer or key id.
Result<std::string> make_app_store_jwt(std::string_view issuer_id, std::string_view key_id,
                                       std::string_view private_key, support::SysTime now);

// Lifetime of the App Store Connect token, and how much of it must remain for it to be sent.
inline constexpr long long kAppStoreTokenLifetime = 1200;
inline constexpr long long kAppStoreTokenMargin = 60;

// The bearer token of one App Store run: made on first use and made again once fewer than 60
// seconds of its life remain, so a long upload run never sends an expired token.
class AppStoreToken {
 public:
  AppStoreToken(std::string issuer_id, std::string key_id, std::string private_key,
                const support::Clock& clock = support::system_clock());
  Result<std::string> get();

 private:
  std::string issuer_id_;
  std::string key_id_;
  std::string private_key_;
  const support::Clock& clock_;
  std::string token_;
  long long expires_ = 0;  // Unix seconds
};

// JSON:API helpers. The first element of `data` that is an object whose "attributes" is an object
// with a "locale" string equal to `locale` (exact); nothing when there is none or no list.
const support::json::Value* find_by_locale(const support::json::Value* data, std::string_view locale);
// The "id" text of a resource object; nothing when it is not a string.
std::optional<std::string> json_id(const support::json::Value* resource);
// Appends ". Note: App name & subtitle were not updated — these can only be changed on a new version."
std::string append_locked_note(std::string message);

// For each listing: the app info texts (name, subtitle), the texts of the version being prepared,
// then the screenshots of every display type (at most 10 each; an existing set is emptied first).
// Every listing must be for the App Store and the first listing's app (digits); languages,
// display types and images are checked before any request. A 409 on the app info texts is a
// note in the message; no editable version gives success false. Any other failure is the error
// text that ended the run; what App Store Connect accepted before it stays.
Result<PublishResult> publish_app_store(const std::vector<PublishListingData>& listings,
                                        const support::Clock& clock = support::system_clock());

// Opens one edit of the app, writes every listing's texts, replaces the phone screenshots of every
// listing that carries images (at most 8 each) and commits the edit. Every listing must be for
// Google Play and the first listing's package; languages must be known and images PNG or JPEG,
// all checked before any request. A failure after the edit is opened leaves it uncommitted, so
// nothing of the run goes live.
Result<PublishResult> publish_google_play(const std::vector<PublishListingData>& listings,
                                          const support::Clock& clock = support::system_clock());

}  // namespace ostrel::store_publish
