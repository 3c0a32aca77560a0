// Google Play publishing: one edit per run, holding every listing's texts and phone screenshots,
// committed only when every write succeeded.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "logging.hpp"
#include "store_credentials.hpp"
#include "store_publish/run_checks.hpp"
#include "store_publish/store_publish.hpp"
#include "support/endpoints.hpp"
#include "support/http.hpp"
#include "support/text.hpp"

namespace ostrel::store_publish {
namespace {

namespace http = support::http;
constexpr std::string_view kTarget = "ostrel::store_publish";
// Screenshots past the eighth of a listing are neither checked nor uploaded: both loops stop at
// this cap, and nothing warns about the rest.
constexpr std::size_t kMaxScreenshots = 8;

using detail::ok_status;

// Everything that can be judged without the network, so that a bad run sends nothing.
Status check_listings(const std::vector<PublishListingData>& listings) {
  // Callers must pass a non-empty list, because front() is read unchecked. An empty app_id is
  // refused here because check_one_app compares every listing with the first one's app_id, and it
  // would pass a run where every app_id is empty.
  if (listings.front().app_id.empty()) return fail("The listings name no package (app_id): nothing to publish to");
  if (auto st = detail::check_one_app(listings, "play"); !st) return st;
  for (const PublishListingData& l : listings) {
    const std::string locale = play_locale(l.language);
    // Uses the same cap as the upload loop, so validation covers exactly the images that will be
    // sent.
    const std::size_t count = std::min(l.screenshots.size(), kMaxScreenshots);
    for (std::size_t k = 0; k < count; ++k) {
      auto bytes = decode_image_data(l.screenshots[k]);
      if (!bytes) return fail(fmt::format("Invalid base64 for screenshot {} ({}): {}", k + 1, locale, bytes.error()));
      if (!image_kind(*bytes)) return fail(fmt::format("Screenshot {} ({}) is not a PNG or JPEG image", k + 1, locale));
    }
  }
  return {};
}

// The requests of one edit, all with the access token.
class EditClient {
 public:
  // The package is percent-encoded once into the app path. edit_path_ stays empty until set_edit,
  // so every listing, screenshot and commit request needs set_edit first.
  EditClient(std::string token, const std::string& package)
      : token_(std::move(token)),
        app_path_("/androidpublisher/v3/applications/" + http::percent_encode(package)) {}

  // Takes the id from insert_edit's answer; every later path hangs under it.
  void set_edit(const std::string& edit_id) { edit_path_ = app_path_ + "/edits/" + http::percent_encode(edit_id); }

  std::expected<http::Response, http::Error> insert_edit() const {
    return send("POST", app_path_ + "/edits", "application/json", "{}", kRequestTimeout);
  }
  std::expected<http::Response, http::Error> put_listing(const std::string& locale, std::string body) const {
    return send("PUT", listing_path(locale), "application/json", std::move(body), kRequestTimeout);
  }
  std::expected<http::Response, http::Error> delete_screenshots(const std::string& locale) const {
    return send("DELETE", listing_path(locale) + "/phoneScreenshots", "", "", kRequestTimeout);
  }
  std::expected<http::Response, http::Error> upload(const std::string& locale, std::string_view content_type,
                                                    std::string bytes) const {
    // Image bytes go to the "/upload" prefix of the same listing path, with the longer
    // kUploadTimeout.
    return send("POST", "/upload" + listing_path(locale) + "/phoneScreenshots", content_type, std::move(bytes),
                kUploadTimeout);
  }
  // An empty POST: the client sends "Content-Length: 0" for it.
  std::expected<http::Response, http::Error> commit() const {
    return send("POST", edit_path_ + ":commit", "", "", kRequestTimeout);
  }

 private:
  std::string listing_path(const std::string& locale) const {
    return edit_path_ + "/listings/" + http::percent_encode(locale);
  }

  std::expected<http::Response, http::Error> send(std::string method, const std::string& path,
                                                  std::string_view content_type, std::string body,
                                                  std::chrono::milliseconds timeout) const {
    http::Request req;
    req.method = std::move(method);
    // The base from support::endpoints() is prefixed to each path.
    req.url = support::endpoints().play_api + path;
    req.headers.emplace_back("Authorization", "Bearer " + token_);
    // Bodyless requests (delete, commit) pass an empty type and so send no Content-Type header.
    if (!content_type.empty()) req.headers.emplace_back("Content-Type", std::string(content_type));
    req.body = std::move(body);
    req.timeout = timeout;
    // The token goes only over https, or to a loopback address.
    req.carries_secret = true;
    return http::send(req);
  }

  std::string token_;
  std::string app_path_;
  std::string edit_path_;
};

// Receives the Play locale, not the language code, so for "en" both the URL and the "language"
// field hold "en-US".
std::string listing_body(const PublishListingData& l, const std::string& locale) {
  support::json::Value body = support::json::Value::object();  // byte order
  body["fullDescription"] = l.description;
  body["language"] = locale;
  body["shortDescription"] = l.short_description;
  body["title"] = l.app_name;
  return support::json::write_compact(body);
}

// The listing's texts, then its screenshots when it carries any.
Status publish_listing(const EditClient& api, const PublishListingData& l, const std::string& package) {
  const std::string locale = play_locale(l.language);
  auto put = api.put_listing(locale, listing_body(l, locale));
  // A transport error and a non-2xx answer are reported separately; the second quotes the server's
  // body.
  if (!put) return fail(fmt::format("Failed to update listing for {}: {}", locale, put.error().message));
  if (!ok_status(put->status)) return fail(fmt::format("Play Store listing update failed for {}: {}", locale, put->body));
  logging::info(kTarget, "Updated listing text", {logging::text("package", package), logging::text("locale", locale)});

  // No images: the screenshots the app already has for this locale stay.
  if (l.screenshots.empty()) return {};
  // A transport failure here ends the run, but a refusal by the server only warns. The uploads
  // then go ahead on top of whatever screenshots remain.
  auto del = api.delete_screenshots(locale);
  if (!del) return fail(fmt::format("Failed to delete screenshots for {}: {}", locale, del.error().message));
  if (!ok_status(del->status)) {
    logging::warn(kTarget, fmt::format("Failed to delete existing screenshots (continuing): {}", del->body),
                  {logging::text("package", package), logging::text("locale", locale)});
  }
  const std::size_t count = std::min(l.screenshots.size(), kMaxScreenshots);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t n = k + 1;
    // Checked before the run began; decoded again here so that a run holds one image at a time.
    auto bytes = decode_image_data(l.screenshots[k]);
    if (!bytes) return fail(fmt::format("Invalid base64 for screenshot {} ({}): {}", n, locale, bytes.error()));
    const auto kind = image_kind(*bytes);
    if (!kind) return fail(fmt::format("Screenshot {} ({}) is not a PNG or JPEG image", n, locale));
    // The content type comes from the bytes' signature, so a data URL header claiming PNG over
    // JPEG bytes still sends image/jpeg.
    auto up = api.upload(locale, kind->content_type, std::move(*bytes));
    if (!up) return fail(fmt::format("Failed to upload screenshot {} ({}): {}", n, locale, up.error().message));
    if (!ok_status(up->status)) return fail(fmt::format("Screenshot {} upload failed ({}): {}", n, locale, up->body));
  }
  // count is the capped number, so a listing with 10 screenshots logs 8.
  logging::info(kTarget, "Uploaded phone screenshots",
                {logging::text("package", package), logging::text("locale", locale), logging::num("count", count)});
  return {};
}

}  // namespace

Result<PublishResult> publish_google_play(const std::vector<PublishListingData>& listings,
                                          const support::Clock& clock) {
  // Must come first, because check_listings and the package lookup below both read front().
  if (listings.empty()) return fail("No listings to publish");
  // Every offline check runs before the credential is read or a token is fetched, so a bad run
  // makes no request.
  if (auto st = check_listings(listings); !st) return fail(st.error());

  auto key_text = store_credentials::get_play_store_json_key();
  if (!key_text) return fail(key_text.error());
  auto account = parse_service_account(*key_text);
  if (!account) return fail(account.error());
  auto token = get_google_access_token(*account, clock);
  if (!token) return fail(token.error());

  // check_listings has already ensured that every listing shares this package.
  const std::string& package = listings.front().app_id;
  EditClient api(std::move(*token), package);
  auto created = api.insert_edit();
  if (!created) return fail("Failed to create edit: " + created.error().message);
  if (!ok_status(created->status)) return fail("Play Store edit creation failed: " + created->body);
  auto edit = support::json::parse(created->body);
  if (!edit) return fail("Failed to parse edit response: " + edit.error());
  // find is only called on an object; otherwise end() is used, so the next check reports the
  // missing id.
  const auto id = edit->is_object() ? edit->find("id") : edit->end();
  if (!edit->is_object() || id == edit->end() || !id->is_string()) return fail("Edit response missing 'id'");
  const std::string edit_id = id->get<std::string>();
  api.set_edit(edit_id);
  logging::info(kTarget, "Created Play Store edit",
                {logging::text("package", package), logging::text("edit_id", edit_id),
                 logging::num("count", listings.size())});

  std::vector<std::string> published;
  for (const PublishListingData& l : listings) {
    // A failure leaves the edit uncommitted: nothing of the run goes live.
    if (auto st = publish_listing(api, l, package); !st) return fail(st.error());
    // Records the language code, not the Play locale, so the final message reads e.g. "en, de".
    published.push_back(l.language);
  }

  // Reached only when every listing succeeded; the whole edit is committed in this single request.
  auto committed = api.commit();
  if (!committed) return fail("Failed to commit edit: " + committed.error().message);
  if (!ok_status(committed->status)) return fail("Play Store edit commit failed: " + committed->body);

  const std::string langs = support::text::join(published, ", ");
  logging::info(kTarget, "Play Store listings published successfully",
                {logging::text("package", package), logging::text("langs", langs)});
  // With listings "en" and "de" the message is "Published to Google Play: en, de".
  return PublishResult{true, "Published to Google Play: " + langs};
}

}  // namespace ostrel::store_publish
