// App Store Connect publishing: per listing the app info texts, the texts of the version being
// prepared and the screenshots, uploaded in App Store Connect's reserve / send parts / commit steps.
#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>

#include "logging.hpp"
#include "store_credentials.hpp"
#include "store_publish/run_checks.hpp"
#include "store_publish/store_publish.hpp"
#include "support/crypto.hpp"
#include "support/endpoints.hpp"
#include "support/http.hpp"
#include "support/text.hpp"

namespace ostrel::store_publish {
namespace {

namespace http = support::http;
using support::json::Value;
constexpr std::string_view kTarget = "ostrel::store_publish";
// Only the first ten images of each display type count: check_listings validates that many, and
// the upload loop sends that many. Any later image is ignored in both places.
constexpr std::size_t kMaxScreenshots = 10;
// The only screenshot_sets keys check_listings accepts; any other key fails the run before a
// single request is sent.
constexpr std::array<std::string_view, 5> kDisplayTypes = {"APP_IPHONE_55", "APP_IPHONE_61", "APP_IPHONE_65",
                                                           "APP_IPHONE_67", "APP_IPAD_PRO_129"};
// Appended after /v1/apps/{id}, so the listing holds only versions in these two states; callers
// use the first version returned.
constexpr std::string_view kEditableVersions =
    "/appStoreVersions?filter[appStoreState]=PREPARE_FOR_SUBMISSION,READY_FOR_REVIEW";

using detail::ok_status;

// Every id, whether from a listing or from a response, is percent-encoded before it becomes a path
// segment.
std::string pe(std::string_view id) { return http::percent_encode(id); }

// A response, or the text of the transport failure.
using Sent = std::expected<http::Response, std::string>;

// The API requests of one run, each with a token that still has time to live.
class AscApi {
 public:
  // Keeps a reference, so the token must outlive this object; publish_app_store keeps both as
  // locals for the whole run.
  explicit AscApi(AppStoreToken& token) : token_(token) {}
  Sent get(const std::string& path) { return send("GET", path, nullptr); }
  Sent post(const std::string& path, const Value& body) { return send("POST", path, &body); }
  Sent patch(const std::string& path, const Value& body) { return send("PATCH", path, &body); }
  Sent del(const std::string& path) { return send("DELETE", path, nullptr); }

 private:
  // Asks the token for a bearer before every request, so a long run gets a freshly minted one once
  // the cached token nears expiry. A token failure is returned as error text and nothing is sent.
  // Only requests with a body get the JSON Content-Type.
  Sent send(std::string method, const std::string& path, const Value* body) {
    auto token = token_.get();
    if (!token) return std::unexpected(token.error());
    http::Request req;
    req.method = std::move(method);
    req.url = support::endpoints().asc + path;
    req.headers.emplace_back("Authorization", "Bearer " + *token);
    if (body) {
      req.headers.emplace_back("Content-Type", "application/json");
      req.body = support::json::write_compact(*body);
    }
    req.timeout = kRequestTimeout;
    req.carries_secret = true;
    auto res = http::send(req);
    // Only transport failures become error text. An HTTP error status still arrives as a response,
    // so every caller must check ok_status itself.
    if (!res) return std::unexpected(res.error().message);
    return std::move(*res);
  }
  AppStoreToken& token_;
};

Result<Value> read_body(const http::Response& res) {
  auto doc = support::json::parse(res.body);
  // A body that is not valid JSON fails with the parser's message, prefixed so callers can pass it
  // on unchanged.
  if (!doc) return fail("Parse error: " + doc.error());
  return doc;
}

// Null-propagating lookup: a null pointer, a non-object or a missing key all give nullptr. Chains
// such as member(member(p, "attributes"), "x") therefore need no checks in between.
const Value* member(const Value* v, std::string_view key) {
  if (v == nullptr || !v->is_object()) return nullptr;
  const auto it = v->find(key);
  return it == v->end() ? nullptr : &*it;
}

bool non_empty_array(const Value* v) { return v != nullptr && v->is_array() && !v->empty(); }

// The {"data":{"type":...,"id":...}} linkage object that new_resource puts under a relationship
// name.
Value relation(const char* type, const std::string& id) {
  Value data = Value::object();
  data["type"] = type;
  data["id"] = id;
  Value rel = Value::object();
  rel["data"] = data;
  return rel;
}

Value document(Value data) {
  Value doc = Value::object();
  doc["data"] = std::move(data);
  return doc;
}

// {"data":{"attributes":...,"relationships":{relation:{"data":{"id":...,"type":...}}},"type":...}}
Value new_resource(const char* type, Value attributes, const char* relation_name, const char* related_type,
                   const std::string& related_id) {
  Value rels = Value::object();
  rels[relation_name] = relation(related_type, related_id);
  Value data = Value::object();
  data["type"] = type;
  data["attributes"] = std::move(attributes);
  data["relationships"] = std::move(rels);
  return document(std::move(data));
}

// {"data":{"attributes":...,"id":...,"type":...}}
Value resource_update(const char* type, const std::string& id, Value attributes) {
  Value data = Value::object();
  data["type"] = type;
  data["id"] = id;
  data["attributes"] = std::move(attributes);
  return document(std::move(data));
}

bool known_display_type(std::string_view type) {
  for (auto t : kDisplayTypes) {
    if (t == type) return true;
  }
  return false;
}

// An empty string is rejected, so an empty app id fails check_listings. Only ASCII 0 to 9 count,
// so "123a" fails.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Everything that can be judged without the network: a bad run sends nothing.
Status check_listings(const std::vector<PublishListingData>& listings) {
  // front() needs at least one listing; publish_app_store rejects an empty vector before calling
  // this. Only the first listing's id is tested for digits here, and then check_one_app runs over
  // all listings.
  const std::string& app_id = listings.front().app_id;
  if (!all_digits(app_id)) return fail(fmt::format("The App Store app id must be digits, not \"{}\"", app_id));
  if (auto st = detail::check_one_app(listings, "apple"); !st) return st;
  for (std::size_t i = 0; i < listings.size(); ++i) {
    const PublishListingData& l = listings[i];
    for (const auto& [type, images] : l.screenshot_sets) {
      if (!known_display_type(type)) {
        return fail(fmt::format("Listing {} ({}) has an unknown screenshot display type \"{}\"", i + 1, l.language, type));
      }
      // Decoding is done only to validate here; upload_one decodes each image again when it sends
      // it.
      for (std::size_t k = 0; k < std::min(images.size(), kMaxScreenshots); ++k) {
        auto bytes = decode_image_data(images[k]);
        if (!bytes) return fail(fmt::format("Invalid base64 for screenshot {} ({}): {}", k + 1, type, bytes.error()));
        if (!image_kind(*bytes)) return fail(fmt::format("Screenshot {} ({}) is not a PNG or JPEG image", k + 1, type));
      }
    }
  }
  return {};
}

// One part of a screenshot as an upload operation describes it.
struct Part {
  // Either "PUT" or "POST", chosen by read_operation.
  std::string method;
  std::string url;
  // offset and length give a byte range of the decoded image, checked by read_operation to lie
  // inside it.
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  http::Headers headers;
};

// k is the operation's 0-based index and n the screenshot's 1-based number; type and both numbers
// are used only in error messages.
Result<Part> read_operation(const Value& op, std::uint64_t file_size, std::size_t k, std::size_t n,
                            const std::string& type) {
  Part part;
  const Value* method = member(&op, "method");
  // A missing or non-string method, or "PUT", gives PUT; any other string, for example "PATCH", is
  // sent as POST.
  part.method = (method == nullptr || !method->is_string() || method->get_ref<const std::string&>() == "PUT") ? "PUT" : "POST";
  const Value* url = member(&op, "url");
  if (url == nullptr || !url->is_string()) return fail("Missing upload URL");
  part.url = url->get<std::string>();
  // The parts go to an address the API hands out: never in clear over the network.
  const std::string scheme = http::url_scheme(part.url);
  // Plain http passes only when the host is loopback. The error message shows the URL only in
  // redacted form.
  if (!(scheme == "https" || (scheme == "http" && http::is_loopback_host(http::url_host(part.url))))) {
    return fail(fmt::format("Upload URL for screenshot {} ({}) is not https: {}", n, type, http::redact_url(part.url)));
  }
  const Value* offset = member(&op, "offset");
  // A missing or non-unsigned offset leaves the default 0.
  if (offset != nullptr && offset->is_number_unsigned()) part.offset = offset->get<std::uint64_t>();
  const Value* length = member(&op, "length");
  const bool has_length = length != nullptr && length->is_number_unsigned();
  // This is checked before the subtraction below, so file_size - offset cannot wrap. An offset
  // equal to the size is allowed and gives an empty default part.
  if (part.offset > file_size) {
    return fail(fmt::format("Upload operation {} of screenshot {} ({}) starts past the end of the file", k + 1, n, type));
  }
  // Without a length the part runs to the end of the file: size 1000 and offset 600 give length
  // 400.
  part.length = has_length ? length->get<std::uint64_t>() : file_size - part.offset;
  // Compared against the remaining bytes rather than as offset + length, so a huge length cannot
  // overflow the test. Size 1000, offset 600 and length 500 fail here.
  if (part.length > file_size - part.offset) {
    return fail(fmt::format("Upload operation {} of screenshot {} ({}) reaches past the end of the file", k + 1, n, type));
  }
  // Header entries without a string name and a string value are dropped without an error.
  if (const Value* headers = member(&op, "requestHeaders"); headers != nullptr && headers->is_array()) {
    for (const auto& h : *headers) {
      const Value* name = member(&h, "name");
      const Value* value = member(&h, "value");
      if (name && value && name->is_string() && value->is_string()) part.headers.emplace_back(name->get<std::string>(), value->get<std::string>());
    }
  }
  return part;
}

// Uploads one screenshot into a set in three steps. It POSTs a reservation with file name and byte
// size, then sends every part the reply lists, then PATCHes uploaded=true with a checksum.
Status upload_one(AscApi& api, const std::string& set_id, const std::string& type, std::size_t n,
                  const std::string& image) {
  auto bytes = decode_image_data(image);
  if (!bytes) return fail(fmt::format("Invalid base64 for screenshot {} ({}): {}", n, type, bytes.error()));
  const auto kind = image_kind(*bytes);
  if (!kind) return fail(fmt::format("Screenshot {} ({}) is not a PNG or JPEG image", n, type));

  Value attrs = Value::object();
  // For example, screenshot 3 is named "screenshot-3" followed by the extension image_kind
  // reports.
  attrs["fileName"] = fmt::format("screenshot-{}{}", n, kind->extension);
  attrs["fileSize"] = static_cast<std::uint64_t>(bytes->size());
  auto reserved = api.post("/v1/appScreenshots",
                           new_resource("appScreenshots", attrs, "appScreenshotSet", "appScreenshotSets", set_id));
  if (!reserved) return fail("Failed to reserve screenshot: " + reserved.error());
  // This message shows the 0-based index (n - 1), while the other messages here use n.
  if (!ok_status(reserved->status)) return fail(fmt::format("Screenshot reserve failed ({} #{}): {}", type, n - 1, reserved->body));
  auto doc = read_body(*reserved);
  if (!doc) return fail(doc.error());
  // shot may be null; the member chain below and json_id then find nothing.
  const Value* shot = member(&*doc, "data");

  const Value* ops = member(member(shot, "attributes"), "uploadOperations");
  // When the reply lists no operations, no part is sent and the screenshot is still committed.
  if (ops != nullptr && ops->is_array()) {
    for (std::size_t k = 0; k < ops->size(); ++k) {
      auto part = read_operation((*ops)[k], bytes->size(), k, n, type);
      if (!part) return fail(part.error());
      http::Request req;
      req.method = part->method;
      req.url = part->url;
      req.headers = std::move(part->headers);
      // substr stays in range because read_operation has already checked offset and length against
      // this size.
      req.body = bytes->substr(part->offset, part->length);
      // Built here rather than through AscApi, so these requests carry only the operation's own
      // headers and no bearer token.
      req.timeout = kUploadTimeout;
      auto sent = http::send(req);
      if (!sent) return fail("Screenshot upload failed: " + sent.error().message);
      // A part that did not arrive means a broken screenshot: the listing has failed.
      if (!ok_status(sent->status)) return fail(fmt::format("Screenshot {} upload failed ({}): {}", n, type, sent->body));
    }
  }

  // The id is read only after the parts are sent, so a reply without an id still sends every part
  // before failing.
  const auto shot_id = json_id(shot);
  if (!shot_id) return fail("Missing screenshot ID");
  Value commit_attrs = Value::object();
  commit_attrs["uploaded"] = true;
  // Lowercase hex MD5 of the whole decoded image, not of single parts.
  commit_attrs["sourceFileChecksum"] = support::crypto::hex_lower(support::crypto::md5(*bytes));
  auto committed =
      api.patch("/v1/appScreenshots/" + pe(*shot_id), resource_update("appScreenshots", *shot_id, commit_attrs));
  if (!committed) return fail("Failed to commit screenshot: " + committed.error());
  if (!ok_status(committed->status)) return fail(fmt::format("Screenshot {} commit failed ({}): {}", n, type, committed->body));
  logging::info(kTarget, "Uploaded App Store screenshot", {logging::text("display_type", type), logging::num("idx", n)});
  return {};
}

// Empties an existing set of the type, or creates it; the set's id.
Result<std::string> prepare_set(AscApi& api, const Value* sets, const std::string& type, const std::string& localization_id) {
  // The first set whose attributes.screenshotDisplayType equals type is reused; a null or
  // non-array sets means a new set is created.
  const Value* existing = nullptr;
  if (sets != nullptr && sets->is_array()) {
    for (const auto& s : *sets) {
      const Value* t = member(member(&s, "attributes"), "screenshotDisplayType");
      if (t != nullptr && t->is_string() && t->get_ref<const std::string&>() == type) {
        existing = &s;
        break;
      }
    }
  }
  if (existing != nullptr) {
    const auto set_id = json_id(existing);
    if (!set_id) return fail("Missing screenshot set ID");
    auto listed = api.get("/v1/appScreenshotSets/" + pe(*set_id) + "/appScreenshots");
    if (!listed) return fail("Failed to get existing screenshots: " + listed.error());
    // If listing the set's screenshots returns an HTTP error, the set is reused without being
    // emptied, so the new uploads join whatever is already there.
    if (!ok_status(listed->status)) return *set_id;
    auto doc = read_body(*listed);
    if (!doc) return fail(doc.error());
    const Value* old = member(&*doc, "data");
    if (old != nullptr && old->is_array()) {
      for (const auto& shot : *old) {
        const auto id = json_id(&shot);
        if (!id) continue;
        auto gone = api.del("/v1/appScreenshots/" + pe(*id));
        // A failed delete is only logged; the set id is still returned and the uploads go ahead.
        if (!gone) {
          logging::warn(kTarget, "Failed to delete screenshot: " + gone.error(), {logging::text("ss_id", *id)});
        } else if (!ok_status(gone->status)) {
          logging::warn(kTarget, "Failed to delete screenshot: " + gone->body, {logging::text("ss_id", *id)});
        } else {
          logging::info(kTarget, "Deleted existing screenshot", {logging::text("ss_id", *id)});
        }
      }
    }
    return *set_id;
  }
  // With no matching set, a new one is created and linked to the version localization.
  Value attrs = Value::object();
  attrs["screenshotDisplayType"] = type;
  auto created = api.post("/v1/appScreenshotSets",
                          new_resource("appScreenshotSets", attrs, "appStoreVersionLocalization",
                                       "appStoreVersionLocalizations", localization_id));
  if (!created) return fail("Failed to create screenshot set: " + created.error());
  if (!ok_status(created->status)) return fail(fmt::format("Failed to create screenshot set for {}: {}", type, created->body));
  auto doc = read_body(*created);
  if (!doc) return fail(doc.error());
  const auto id = json_id(member(&*doc, "data"));
  if (!id) return fail("Missing new set ID");
  return *id;
}

// Follows a chain of lookups: the editable versions, the first version's localizations, the one
// for this locale, and its screenshot sets. Then each display type gets prepare_set and
// upload_one. An HTTP error on the first two lookups only warns and counts as success; transport
// and parse failures do not.
Status upload_app_store_screenshots(AscApi& api, const std::string& app_id, const PublishListingData& listing) {
  const std::string locale = app_store_locale(listing.language);
  auto versions = api.get("/v1/apps/" + pe(app_id) + std::string(kEditableVersions));
  if (!versions) return fail("Failed to get versions: " + versions.error());
  if (!ok_status(versions->status)) {
    logging::warn(kTarget, "Could not fetch app store versions for screenshots, skipping");
    return {};
  }
  auto vdoc = read_body(*versions);
  if (!vdoc) return fail(vdoc.error());
  const Value* vdata = member(&*vdoc, "data");
  if (!non_empty_array(vdata)) {
    logging::warn(kTarget, "No editable version found, skipping screenshot upload");
    return {};
  }
  // Like update_version_localization, only the first editable version is used.
  const auto version_id = json_id(&(*vdata)[0]);
  if (!version_id) return fail("Missing version ID");

  auto locs = api.get("/v1/appStoreVersions/" + pe(*version_id) + "/appStoreVersionLocalizations");
  if (!locs) return fail("Failed to get version localizations: " + locs.error());
  if (!ok_status(locs->status)) {
    logging::warn(kTarget, "Could not fetch version localizations for screenshots, skipping");
    return {};
  }
  auto ldoc = read_body(*locs);
  if (!ldoc) return fail(ldoc.error());
  // A locale without a version localization fails here. In publish_app_store,
  // update_version_localization runs first and creates that localization when it is missing.
  const auto localization_id = json_id(find_by_locale(member(&*ldoc, "data"), locale));
  if (!localization_id) return fail("No version localization found for " + locale);

  auto sets = api.get("/v1/appStoreVersionLocalizations/" + pe(*localization_id) + "/appScreenshotSets");
  if (!sets) return fail("Failed to get screenshot sets: " + sets.error());
  // Left default-constructed when the status is an error, so member finds no data and prepare_set
  // creates every set anew.
  Value sets_doc;
  if (ok_status(sets->status)) {
    auto doc = read_body(*sets);
    if (!doc) return fail(doc.error());
    sets_doc = std::move(*doc);
  }
  const Value* existing = member(&sets_doc, "data");

  for (const auto& [type, images] : listing.screenshot_sets) {
    // An empty image list is skipped, so it neither empties nor creates a set.
    if (images.empty()) continue;
    auto set_id = prepare_set(api, existing, type, *localization_id);
    if (!set_id) return fail(set_id.error());
    for (std::size_t k = 0; k < std::min(images.size(), kMaxScreenshots); ++k) {
      // The first failing screenshot stops the listing; screenshots already committed stay
      // uploaded.
      if (auto st = upload_one(api, *set_id, type, k + 1, images[k]); !st) return st;
    }
  }
  return {};
}

// All four texts are always sent, so an empty field in the listing overwrites the stored text with
// "".
Value version_texts(const PublishListingData& l) {
  Value attrs = Value::object();
  attrs["description"] = l.description;
  attrs["keywords"] = l.keywords;
  attrs["promotionalText"] = l.promotional_text;
  attrs["whatsNew"] = l.whats_new;
  return attrs;
}

// True when an editable version took the texts; false when there is none to write into.
Result<bool> update_version_localization(AscApi& api, const std::string& app_id, const PublishListingData& l,
                                         const std::string& locale) {
  // This runs once per listing, so the editable versions are queried again for each one.
  auto versions = api.get("/v1/apps/" + pe(app_id) + std::string(kEditableVersions));
  if (!versions) return fail("Failed to get app store versions: " + versions.error());
  // An HTTP error status is treated like having no editable version: it returns false, and the run
  // ends with kNoVersionMessage.
  if (!ok_status(versions->status)) {
    logging::warn(kTarget, "Could not fetch app store versions: " + versions->body);
    return false;
  }
  auto vdoc = read_body(*versions);
  if (!vdoc) return fail(vdoc.error());
  const Value* vdata = member(&*vdoc, "data");
  if (!non_empty_array(vdata)) {
    logging::warn(kTarget, "No editable app store version found, skipping version localization update");
    return false;
  }
  const auto version_id = json_id(&(*vdata)[0]);
  if (!version_id) return fail("Missing version ID");

  auto locs = api.get("/v1/appStoreVersions/" + pe(*version_id) + "/appStoreVersionLocalizations");
  if (!locs) return fail("Failed to get version localizations: " + locs.error());
  if (!ok_status(locs->status)) {
    logging::warn(kTarget, "Could not fetch version localizations: " + locs->body);
    return false;
  }
  auto ldoc = read_body(*locs);
  if (!ldoc) return fail(ldoc.error());

  // An existing localization for the locale is patched; otherwise one is created under the first
  // editable version.
  if (const Value* found = find_by_locale(member(&*ldoc, "data"), locale)) {
    const auto id = json_id(found);
    if (!id) return fail("Missing version localization ID");
    auto sent = api.patch("/v1/appStoreVersionLocalizations/" + pe(*id),
                          resource_update("appStoreVersionLocalizations", *id, version_texts(l)));
    if (!sent) return fail("Failed to update version localization: " + sent.error());
    // Texts that did not arrive are a failure of the listing, not a note in the log.
    if (!ok_status(sent->status)) return fail(fmt::format("Version localization update failed for {}: {}", locale, sent->body));
    return true;
  }
  // The locale attribute goes only into the creation request, not into the patch above.
  Value attrs = version_texts(l);
  attrs["locale"] = locale;
  auto sent = api.post("/v1/appStoreVersionLocalizations",
                       new_resource("appStoreVersionLocalizations", attrs, "appStoreVersion", "appStoreVersions", *version_id));
  if (!sent) return fail("Failed to create version localization: " + sent.error());
  if (!ok_status(sent->status)) return fail(fmt::format("Version localization creation failed for {}: {}", locale, sent->body));
  return true;
}

// The message of the unsuccessful result whenever any listing found no editable version.
constexpr std::string_view kNoVersionMessage =
    "No version in \"Prepare for Submission\" found. To publish, go to App Store Connect \u2192 your app \u2192 "
    "click \"+ Version or Platform\" to create a new version, then try again.";

}  // namespace

// The run goes in a fixed order. First the offline checks and credentials, and a first token. Then
// the app info and its localizations. Then, per listing, the name and subtitle, the version texts
// and the screenshots. A hard failure stops the remaining listings, and changes already sent stay
// in place.
Result<PublishResult> publish_app_store(const std::vector<PublishListingData>& listings, const support::Clock& clock) {
  if (listings.empty()) return fail("No listings to publish");
  if (auto st = check_listings(listings); !st) return fail(st.error());
  auto creds = store_credentials::get_apple_credentials();
  if (!creds) return fail(creds.error());
  AppStoreToken token(creds->issuer_id, creds->key_id, creds->private_key, clock);
  // Minting once up front makes a bad key or empty id fail before any request is sent.
  if (auto first = token.get(); !first) return fail(first.error());
  AscApi api(token);
  const std::string& app_id = listings.front().app_id;

  auto infos = api.get("/v1/apps/" + pe(app_id) + "/appInfos");
  if (!infos) return fail("Failed to get app infos: " + infos.error());
  if (!ok_status(infos->status)) return fail("App Store Connect error: " + infos->body);
  auto idoc = read_body(*infos);
  if (!idoc) return fail(idoc.error());
  const Value* idata = member(&*idoc, "data");
  // The last app info in the reply is used, unlike versions, where the first is taken.
  const auto app_info_id = non_empty_array(idata) ? json_id(&idata->back()) : std::nullopt;
  if (!app_info_id) return fail("No app info found for this app");

  auto locs = api.get("/v1/appInfos/" + pe(*app_info_id) + "/appInfoLocalizations");
  if (!locs) return fail("Failed to get localizations: " + locs.error());
  if (!ok_status(locs->status)) return fail("Failed to get app info localizations: " + locs->body);
  auto ldoc = read_body(*locs);
  if (!ldoc) return fail(ldoc.error());
  const Value* existing = member(&*ldoc, "data");

  // locked marks any 409 on the name and subtitle step; no_version marks any listing whose version
  // texts had nowhere to go.
  bool locked = false;
  bool no_version = false;
  std::vector<std::string> published;
  for (const PublishListingData& l : listings) {
    const std::string locale = app_store_locale(l.language);
    if (const Value* found = find_by_locale(existing, locale)) {
      const auto id = json_id(found);
      if (!id) return fail("Missing localization ID");
      Value attrs = Value::object();
      attrs["name"] = l.app_name;
      attrs["subtitle"] = l.subtitle;
      // Only the update sends privacyPolicyText, as an explicit null; the creation below leaves it
      // out.
      attrs["privacyPolicyText"] = nullptr;
      auto sent =
          api.patch("/v1/appInfoLocalizations/" + pe(*id), resource_update("appInfoLocalizations", *id, attrs));
      if (!sent) return fail(fmt::format("Failed to update localization for {}: {}", locale, sent.error()));
      // A 409 only warns and sets locked; the listing still goes on to its version texts and
      // screenshots.
      if (sent->status == 409) {
        logging::warn(kTarget, "App info localization locked (app not in PREPARE_FOR_SUBMISSION), skipping name/subtitle update",
                      {logging::text("locale", locale)});
        locked = true;
      } else if (!ok_status(sent->status)) {
        return fail(fmt::format("App Store localization update failed for {}: {}", locale, sent->body));
      }
    } else {
      Value attrs = Value::object();
      attrs["locale"] = locale;
      attrs["name"] = l.app_name;
      attrs["subtitle"] = l.subtitle;
      auto sent = api.post("/v1/appInfoLocalizations",
                           new_resource("appInfoLocalizations", attrs, "appInfo", "appInfos", *app_info_id));
      if (!sent) return fail(fmt::format("Failed to create localization for {}: {}", locale, sent.error()));
      if (sent->status == 409) {
        logging::warn(kTarget, "App info localization creation locked, skipping", {logging::text("locale", locale)});
        locked = true;
      } else if (!ok_status(sent->status)) {
        return fail(fmt::format("App Store localization creation failed for {}: {}", locale, sent->body));
      }
    }

    auto version = update_version_localization(api, app_id, l, locale);
    if (!version) return fail(version.error());
    // The run continues to the screenshots and later listings; the flag only changes the final
    // result.
    if (!*version) no_version = true;
    if (!l.screenshot_sets.empty()) {
      if (auto st = upload_app_store_screenshots(api, app_id, l); !st) return fail(st.error());
    }
    logging::info(kTarget, "Published App Store listing", {logging::text("app_id", app_id), logging::text("locale", locale)});
    // The summary lists languages upper-cased, so "de" appears as "DE".
    published.push_back(support::text::to_upper(l.language));
  }

  const std::string langs = support::text::join(published, ", ");
  // One listing without a version makes the whole result unsuccessful, even though other texts may
  // have been written. The locked note is not added in that case.
  if (no_version) {
    logging::warn(kTarget, "No editable app version found \u2014 nothing was published", {logging::text("app_id", app_id)});
    return PublishResult{false, std::string(kNoVersionMessage)};
  }
  logging::info(kTarget, "App Store listings published successfully",
                {logging::text("app_id", app_id), logging::text("langs", langs)});
  std::string message = "Published to App Store: " + langs;
  if (locked) message = append_locked_note(std::move(message));
  return PublishResult{true, std::move(message)};
}

}  // namespace ostrel::store_publish
