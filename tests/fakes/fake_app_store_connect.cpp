/*
 * Simulates App Store Connect over a local HttpServer for tests. One handler, registered under
 * /v1/ and /upload/, splits each path into segments and maps method and segments to an AscStep. It
 * then records the call, checks the ES256 bearer token (except for upload parts), returns any
 * reply injected for that step's nth call, and otherwise lets carry_out read or change the
 * in-memory catalogue. All catalogue and log data lives in one State behind one mutex, shared by
 * the handler and the public setup and inspection methods. A screenshot goes through a
 * reservation, then one part per handed-out operation, then a commit whose MD5 must match the
 * assembled bytes.
 */
#include "fakes/fake_app_store_connect.hpp"

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>

#include "fakes/test_keys.hpp"
#include "support/crypto.hpp"

namespace ostrel::fakes {

using Json = nlohmann::json;

// Shared by the request handler and every public method. mu is held for each whole request and for
// each setter or getter, so requests are handled one at a time.
struct FakeAppStoreConnect::State {
  std::mutex mu;
  std::string base_url;
  // Unset means system time in Unix seconds.
  std::function<std::int64_t()> now;
  // Number of upload operations per reservation when upload_operations is unset; set_parts keeps
  // it at least 1.
  std::size_t parts = 1;
  // When set, the JSON array text used for every reservation's upload operations instead of the
  // even split.
  std::optional<std::string> upload_operations;
  // Keyed by step and its 1-based call number; a hit is answered in place of carry_out.
  std::map<std::pair<AscStep, std::size_t>, Reply> failures;
  // Per-step call count, including calls later refused for their token.
  std::map<AscStep, std::size_t> seen;
  std::vector<std::pair<AscStep, RecordedRequest>> calls;
  std::vector<std::string> rejections;
  // One counter across all prefixes, so ids are unique over kinds: after ail-1 the next new set is
  // set-2.
  std::size_t next_id = 1;

  std::vector<std::pair<std::string, std::string>> app_infos;  // app id, app info id
  // Maps a localization id to the app info it belongs to; listings filter on it.
  std::map<std::string, std::string> app_info_of_localization;
  std::map<std::string, AscLocalization> app_info_locs;
  struct Version { std::string app_id, id, state; };
  std::vector<Version> versions;
  std::map<std::string, std::string> version_of_localization;
  std::map<std::string, AscLocalization> version_locs;
  // Set ids in creation order, because the sets map iterates by id instead.
  std::vector<std::string> set_order;
  std::map<std::string, AscSet> sets;
  std::map<std::string, AscScreenshot> screenshots;

  std::string new_id(const char* prefix) { return std::string(prefix) + std::to_string(next_id++); }
};

namespace {

namespace crypto = support::crypto;

Reply json_reply(int status, const Json& body) {
  Reply r;
  r.status = status;
  r.body = body.dump();
  return r;
}

// Builds a JSON:API errors document holding one error, whose status is the text form of the HTTP
// status.
Reply error_reply(int status, const std::string& code, const std::string& detail) {
  return json_reply(status, {{"errors", Json::array({{{"status", std::to_string(status)}, {"code", code}, {"detail", detail}}})}});
}

// Splits a path after its leading slash: /v1/apps/7/appInfos gives v1, apps, 7, appInfos. A
// trailing slash adds an empty last segment, and a bare / gives one empty segment.
std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 1;
  while (start <= path.size()) {
    const auto at = path.find('/', start);
    out.push_back(path.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

// Chooses the step from the method and the segment count. Four segments are GET listings of a
// child collection, three address one resource by id, and two are POST creations. Any /upload path
// with PUT or POST is a part, whose segment count carry_out checks later. Everything else yields
// nullopt, which the handler answers with 404.
std::optional<AscStep> step_of(const std::string& method, const std::vector<std::string>& s) {
  if (s.size() >= 1 && s[0] == "upload") return method == "PUT" || method == "POST" ? std::optional(AscStep::UploadPart) : std::nullopt;
  if (s.size() < 2 || s[0] != "v1") return std::nullopt;
  const std::string& kind = s[1];
  if (s.size() == 4) {
    if (method != "GET") return std::nullopt;
    if (kind == "apps" && s[3] == "appInfos") return AscStep::GetAppInfos;
    if (kind == "appInfos" && s[3] == "appInfoLocalizations") return AscStep::GetAppInfoLocalizations;
    if (kind == "apps" && s[3] == "appStoreVersions") return AscStep::GetVersions;
    if (kind == "appStoreVersions" && s[3] == "appStoreVersionLocalizations") return AscStep::GetVersionLocalizations;
    if (kind == "appStoreVersionLocalizations" && s[3] == "appScreenshotSets") return AscStep::GetScreenshotSets;
    if (kind == "appScreenshotSets" && s[3] == "appScreenshots") return AscStep::GetScreenshots;
    return std::nullopt;
  }
  if (s.size() == 3) {
    if (kind == "appInfoLocalizations" && method == "PATCH") return AscStep::PatchAppInfoLocalization;
    if (kind == "appStoreVersionLocalizations" && method == "PATCH") return AscStep::PatchVersionLocalization;
    if (kind == "appScreenshots" && method == "DELETE") return AscStep::DeleteScreenshot;
    if (kind == "appScreenshots" && method == "PATCH") return AscStep::CommitScreenshot;
    return std::nullopt;
  }
  if (s.size() == 2 && method == "POST") {
    if (kind == "appInfoLocalizations") return AscStep::PostAppInfoLocalization;
    if (kind == "appStoreVersionLocalizations") return AscStep::PostVersionLocalization;
    if (kind == "appScreenshotSets") return AscStep::PostScreenshotSet;
    if (kind == "appScreenshots") return AscStep::ReserveScreenshot;
  }
  return std::nullopt;
}

// Empty when the bearer token is good.
std::string check_token(const std::optional<std::string>& authorization, std::int64_t now) {
  // The seven characters of the Bearer prefix are dropped on the next line.
  if (!authorization || !authorization->starts_with("Bearer ")) return "no bearer token";
  const std::string jwt = authorization->substr(7);
  const auto a = jwt.find('.');
  // Searching from 0 when there is no first dot still finds none, so both checks below fail
  // together.
  const auto b = jwt.find('.', a == std::string::npos ? 0 : a + 1);
  if (a == std::string::npos || b == std::string::npos) return "not a JWT";
  Json header, claims;
  try {
    header = Json::parse(crypto::base64_decode(jwt.substr(0, a)).value_or(""));
    claims = Json::parse(crypto::base64_decode(jwt.substr(a + 1, b - a - 1)).value_or(""));
  } catch (const std::exception&) {
    return "JWT parts not JSON";
  }
  // The header must equal this object exactly, so an extra or missing field is refused.
  if (header != Json{{"alg", "ES256"}, {"kid", kTestAscKeyId}, {"typ", "JWT"}}) return "wrong JWT header";
  if (claims.value("iss", "") != kTestAscIssuer) return "wrong issuer";
  if (claims.value("aud", "") != "appstoreconnect-v1") return "wrong audience";
  if (!claims["iat"].is_number_integer() || !claims["exp"].is_number_integer()) return "iat or exp not integers";
  const auto iat = claims["iat"].get<std::int64_t>();
  const auto exp = claims["exp"].get<std::int64_t>();
  // Only the claimed span is checked here, whatever the present time is.
  if (exp - iat > 1200) return "lifetime over 20 minutes";
  // With now 1000, iat 1050 and exp 2200, the lifetime of 1150 passes and iat is within 60 seconds
  // ahead. An iat of 1061 or an exp of 1000 would be refused.
  if (iat > now + 60 || exp <= now) return "token expired";
  const auto sig = crypto::base64_decode(jwt.substr(b + 1));
  // The signature covers the header and claims text exactly as sent, up to the second dot.
  if (!sig || !verify_es256(ec_test_key().public_pem, jwt.substr(0, b), *sig)) return "bad signature";
  return {};
}

Json resource(const char* type, const std::string& id, Json attributes) {
  return {{"type", type}, {"id", id}, {"attributes", std::move(attributes)}};
}

// Flattens the locale and every stored text into one attributes object.
Json localization_resource(const char* type, const std::string& id, const AscLocalization& l) {
  Json attrs = {{"locale", l.locale}};
  for (const auto& [k, v] : l.texts) attrs[k] = v;
  return resource(type, id, attrs);
}

// The body's data object, when it has the type and (for updates) the id of the path.
std::optional<Json> data_of(const std::string& body, const char* type, const std::string* id) {
  try {
    Json doc = Json::parse(body);
    // Missing keys throw from at() and, like unparseable text, end as nullopt.
    Json data = doc.at("data");
    if (data.at("type") != type) return std::nullopt;
    if (id && data.at("id") != *id) return std::nullopt;
    if (!data.at("attributes").is_object()) return std::nullopt;
    return data;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Reads relationships.<relation>.data and returns its id only when the declared type matches and
// the id is a string. A missing level gives nullopt.
std::optional<std::string> related_id(const Json& data, const char* relation, const char* type) {
  try {
    const Json& d = data.at("relationships").at(relation).at("data");
    if (d.at("type") != type || !d.at("id").is_string()) return std::nullopt;
    return d.at("id").get<std::string>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Copies the string attributes named into the localization; false when one is missing or not text.
bool take_texts(const Json& attrs, std::initializer_list<const char*> names, AscLocalization& l) {
  // Copying stops at the first bad name, so the names before it are already written into l when
  // false comes back.
  for (const char* n : names) {
    if (!attrs.contains(n) || !attrs[n].is_string()) return false;
    l.texts[n] = attrs[n].get<std::string>();
  }
  return true;
}

Reply carry_out(FakeAppStoreConnect::State& st, AscStep step, const std::vector<std::string>& s,
                const RecordedRequest& req) {
  // Shared 409 answer for any body that fails its shape checks.
  const Reply bad_body = error_reply(409, "ENTITY_ERROR", "The request entity is not valid");
  switch (step) {
    // In every listing and single-resource case below, s[2] is the id taken from the path.
    case AscStep::GetAppInfos: {
      Json data = Json::array();
      for (const auto& [app, id] : st.app_infos) {
        if (app == s[2]) data.push_back(resource("appInfos", id, Json::object()));
      }
      return json_reply(200, {{"data", data}});
    }
    case AscStep::GetAppInfoLocalizations: {
      Json data = Json::array();
      for (const auto& [id, loc] : st.app_info_locs) {
        // Localizations come back in the map's id order, filtered by their owning app info.
        if (st.app_info_of_localization[id] == s[2]) data.push_back(localization_resource("appInfoLocalizations", id, loc));
      }
      return json_reply(200, {{"data", data}});
    }
    case AscStep::PatchAppInfoLocalization: {
      auto it = st.app_info_locs.find(s[2]);
      if (it == st.app_info_locs.end()) return error_reply(404, "NOT_FOUND", "no such localization");
      auto data = data_of(req.body, "appInfoLocalizations", &s[2]);
      // The update must name privacyPolicyText as an explicit null, and must also carry string
      // name and subtitle.
      if (!data || !(*data)["attributes"].contains("privacyPolicyText") || !(*data)["attributes"]["privacyPolicyText"].is_null() ||
          !take_texts((*data)["attributes"], {"name", "subtitle"}, it->second)) {
        return bad_body;
      }
      return json_reply(200, {{"data", localization_resource("appInfoLocalizations", s[2], it->second)}});
    }
    case AscStep::PostAppInfoLocalization: {
      auto data = data_of(req.body, "appInfoLocalizations", nullptr);
      if (!data) return bad_body;
      auto info = related_id(*data, "appInfo", "appInfos");
      AscLocalization loc;
      // Needs an appInfo relationship, a string locale, and string name and subtitle texts.
      if (!info || !(*data)["attributes"]["locale"].is_string() || !take_texts((*data)["attributes"], {"name", "subtitle"}, loc)) {
        return bad_body;
      }
      loc.locale = (*data)["attributes"]["locale"];
      const std::string id = st.new_id("ail-");
      st.app_info_locs[id] = loc;
      st.app_info_of_localization[id] = *info;
      return json_reply(201, {{"data", localization_resource("appInfoLocalizations", id, loc)}});
    }
    case AscStep::GetVersions: {
      // The target must contain this exact filter text; any other query, or none, gets 400.
      if (req.target.find("?filter[appStoreState]=PREPARE_FOR_SUBMISSION,READY_FOR_REVIEW") == std::string::npos) {
        return error_reply(400, "PARAMETER_ERROR.INVALID", "unexpected filter: " + req.target);
      }
      Json data = Json::array();
      for (const auto& v : st.versions) {
        // Only versions in the two editable states are listed, matching the filter demanded above.
        if (v.app_id == s[2] && (v.state == "PREPARE_FOR_SUBMISSION" || v.state == "READY_FOR_REVIEW")) {
          data.push_back(resource("appStoreVersions", v.id, {{"appStoreState", v.state}}));
        }
      }
      return json_reply(200, {{"data", data}});
    }
    case AscStep::GetVersionLocalizations: {
      Json data = Json::array();
      for (const auto& [id, loc] : st.version_locs) {
        if (st.version_of_localization[id] == s[2]) data.push_back(localization_resource("appStoreVersionLocalizations", id, loc));
      }
      return json_reply(200, {{"data", data}});
    }
    case AscStep::PatchVersionLocalization: {
      auto it = st.version_locs.find(s[2]);
      if (it == st.version_locs.end()) return error_reply(404, "NOT_FOUND", "no such localization");
      auto data = data_of(req.body, "appStoreVersionLocalizations", &s[2]);
      // All four version texts must be present as strings, or the reply is 409.
      if (!data || !take_texts((*data)["attributes"], {"description", "keywords", "promotionalText", "whatsNew"}, it->second)) {
        return bad_body;
      }
      return json_reply(200, {{"data", localization_resource("appStoreVersionLocalizations", s[2], it->second)}});
    }
    case AscStep::PostVersionLocalization: {
      auto data = data_of(req.body, "appStoreVersionLocalizations", nullptr);
      if (!data) return bad_body;
      auto version = related_id(*data, "appStoreVersion", "appStoreVersions");
      AscLocalization loc;
      // Same four texts as the PATCH, plus a string locale and an appStoreVersion relationship.
      if (!version || !(*data)["attributes"]["locale"].is_string() ||
          !take_texts((*data)["attributes"], {"description", "keywords", "promotionalText", "whatsNew"}, loc)) {
        return bad_body;
      }
      loc.locale = (*data)["attributes"]["locale"];
      const std::string id = st.new_id("avl-");
      st.version_locs[id] = loc;
      st.version_of_localization[id] = *version;
      return json_reply(201, {{"data", localization_resource("appStoreVersionLocalizations", id, loc)}});
    }
    case AscStep::GetScreenshotSets: {
      Json data = Json::array();
      // Iterates set_order so sets are listed in creation order.
      for (const auto& id : st.set_order) {
        const auto& set = st.sets[id];
        if (set.localization_id == s[2]) data.push_back(resource("appScreenshotSets", id, {{"screenshotDisplayType", set.display_type}}));
      }
      return json_reply(200, {{"data", data}});
    }
    case AscStep::GetScreenshots: {
      auto it = st.sets.find(s[2]);
      if (it == st.sets.end()) return error_reply(404, "NOT_FOUND", "no such set");
      Json data = Json::array();
      for (const auto& id : it->second.screenshot_ids) {
        // Screenshots are listed in their set's order, with only their file name.
        data.push_back(resource("appScreenshots", id, {{"fileName", st.screenshots[id].file_name}}));
      }
      return json_reply(200, {{"data", data}});
    }
    case AscStep::DeleteScreenshot: {
      auto it = st.screenshots.find(s[2]);
      if (it == st.screenshots.end()) return error_reply(404, "NOT_FOUND", "no such screenshot");
      // Removes the id from its set's list before erasing the screenshot, so the set no longer
      // lists it.
      std::erase(st.sets[it->second.set_id].screenshot_ids, s[2]);
      st.screenshots.erase(it);
      Reply r;
      r.status = 204;
      // A 204 carries no body, so the content type is cleared as well.
      r.content_type.clear();
      return r;
    }
    case AscStep::PostScreenshotSet: {
      auto data = data_of(req.body, "appScreenshotSets", nullptr);
      if (!data || !(*data)["attributes"]["screenshotDisplayType"].is_string()) return bad_body;
      auto loc = related_id(*data, "appStoreVersionLocalization", "appStoreVersionLocalizations");
      if (!loc || !st.version_locs.contains(*loc)) return bad_body;
      const std::string type = (*data)["attributes"]["screenshotDisplayType"];
      // A set already present for the same localization and display type gives a 409 duplicate
      // instead of a second set.
      for (const auto& [id, set] : st.sets) {
        if (set.localization_id == *loc && set.display_type == type) return error_reply(409, "ENTITY_ERROR.DUPLICATE", "set exists");
      }
      const std::string id = st.new_id("set-");
      st.sets[id] = {*loc, type, {}};
      st.set_order.push_back(id);
      return json_reply(201, {{"data", resource("appScreenshotSets", id, {{"screenshotDisplayType", type}})}});
    }
    case AscStep::ReserveScreenshot: {
      auto data = data_of(req.body, "appScreenshots", nullptr);
      if (!data) return bad_body;
      auto set = related_id(*data, "appScreenshotSet", "appScreenshotSets");
      const Json& attrs = (*data)["attributes"];
      // The set must already exist, and fileSize must be a non-negative JSON integer.
      if (!set || !st.sets.contains(*set) || !attrs["fileName"].is_string() || !attrs["fileSize"].is_number_unsigned()) {
        return bad_body;
      }
      AscScreenshot shot;
      shot.set_id = *set;
      shot.file_name = attrs["fileName"];
      shot.file_size = attrs["fileSize"];
      const std::string id = st.new_id("shot-");
      // Content type for each generated part: names ending in .png get image/png, and all others
      // get image/jpeg.
      const std::string type = shot.file_name.ends_with(".png") ? "image/png" : "image/jpeg";
      Json ops = Json::array();
      if (st.upload_operations) {
        std::string text = *st.upload_operations;
        // Placeholders are replaced everywhere. Each search resumes after the inserted text, so a
        // replacement is never scanned again.
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"{id}", id}, {"{base}", st.base_url}}) {
          for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
        }
        ops = Json::parse(text);
        for (const auto& op : ops) {
          AscScreenshot::Op o;
          // Operations from the custom text keep an empty content type, so their parts pass with
          // any Content-Type. A missing offset means 0, and a missing length means the whole file.
          o.offset = op.contains("offset") && op["offset"].is_number_unsigned() ? op["offset"].get<std::uint64_t>() : 0;
          o.length = op.contains("length") && op["length"].is_number_unsigned() ? op["length"].get<std::uint64_t>() : shot.file_size;
          shot.ops.push_back(o);
        }
      } else {
        // Rounds the part size up: a 10-byte file in 3 parts gives size 4, with parts at offsets
        // 0, 4 and 8 and lengths 4, 4 and 2. A 0-byte file gets no operations.
        const std::uint64_t part = (shot.file_size + st.parts - 1) / st.parts;
        for (std::uint64_t off = 0, k = 0; off < shot.file_size; off += part, ++k) {
          const std::uint64_t len = std::min(part, shot.file_size - off);
          // Each part URL points back at this server as /upload/<id>/<k>, with k counting from 0.
          ops.push_back({{"method", "PUT"},
                         {"url", st.base_url + "/upload/" + id + "/" + std::to_string(k)},
                         {"length", len},
                         {"offset", off},
                         {"requestHeaders", Json::array({{{"name", "Content-Type"}, {"value", type}}})}});
          shot.ops.push_back({off, len, type, false});
        }
      }
      // Zero-filled buffer that the parts are written into; bytes no operation covers stay zero.
      shot.bytes.assign(shot.file_size, '\0');
      st.screenshots[id] = shot;
      st.sets[*set].screenshot_ids.push_back(id);
      return json_reply(201, {{"data", resource("appScreenshots", id,
                                                {{"fileName", shot.file_name},
                                                 {"fileSize", shot.file_size},
                                                 {"sourceFileChecksum", nullptr},
                                                 {"uploadOperations", ops}})}});
    }
    case AscStep::UploadPart: {
      // Upload paths need exactly the screenshot id and the part index after /upload.
      if (s.size() != 3) return error_reply(404, "NOT_FOUND", "no such upload");
      auto it = st.screenshots.find(s[1]);
      // A non-numeric index parses as 0.
      const std::size_t k = std::strtoull(s[2].c_str(), nullptr, 10);
      if (it == st.screenshots.end() || k >= it->second.ops.size()) return error_reply(404, "NOT_FOUND", "no such upload");
      // The handler skips the token check for parts; here, any Authorization header is refused
      // instead.
      if (req.header("authorization")) {
        st.rejections.push_back("part carried Authorization");
        return error_reply(400, "AUTHORIZATION", "upload parts take no Authorization");
      }
      auto& op = it->second.ops[k];
      // An operation with an empty content type accepts any header.
      const bool type_ok = op.content_type.empty() || req.header("content-type") == op.content_type;
      // The body must be exactly the operation's length, and the range must fit inside the file.
      if (!type_ok || op.offset + op.length > it->second.file_size || req.body.size() != op.length) {
        st.rejections.push_back("part headers or range differ");
        return error_reply(400, "UPLOAD", "part does not match its operation");
      }
      // Writes at the operation's offset. Sending a part again overwrites it and leaves received
      // true.
      it->second.bytes.replace(op.offset, req.body.size(), req.body);
      op.received = true;
      return json_reply(200, Json::object());
    }
    case AscStep::CommitScreenshot: {
      auto it = st.screenshots.find(s[2]);
      if (it == st.screenshots.end()) return error_reply(404, "NOT_FOUND", "no such screenshot");
      auto data = data_of(req.body, "appScreenshots", &s[2]);
      // The uploaded attribute must be JSON true.
      if (!data || (*data)["attributes"]["uploaded"] != true) return bad_body;
      const Json& sum = (*data)["attributes"]["sourceFileChecksum"];
      // Every handed-out operation must have been received before the checksum is compared.
      for (const auto& op : it->second.ops) {
        if (!op.received) return error_reply(409, "UPLOAD_INCOMPLETE", "parts missing");
      }
      // The checksum must be the lowercase hex MD5 of the assembled bytes.
      if (!sum.is_string() || sum != crypto::hex_lower(crypto::md5(it->second.bytes))) {
        return error_reply(409, "CHECKSUM", "sourceFileChecksum does not match the file");
      }
      it->second.committed = true;
      return json_reply(200, {{"data", resource("appScreenshots", s[2], {{"fileName", it->second.file_name}})}});
    }
  }
  // Reached only if the switch meets a step value outside its cases.
  return error_reply(500, "UNREACHABLE", "");
}

}  // namespace

// The handler captures its own shared_ptr to State, so State lives as long as the server keeps the
// handler.
FakeAppStoreConnect::FakeAppStoreConnect() : server_(std::make_unique<HttpServer>()), state_(std::make_shared<State>()) {
  state_->base_url = server_->base_url();
  auto handler = [st = state_](const RecordedRequest& req) {
    const auto s = segments(req.path);
    const auto step = step_of(req.method, s);
    // Unknown paths are answered before locking, so they are neither recorded nor counted.
    if (!step) return error_reply(404, "NOT_FOUND", "The path provided does not match a defined resource type.");
    std::lock_guard lock(st->mu);
    // Recorded and counted before the token check, so refused calls still appear in steps() and
    // advance the nth count used by fail_step.
    st->calls.emplace_back(*step, req);
    const std::size_t nth = ++st->seen[*step];
    // Upload parts skip the bearer check; carry_out refuses them for carrying Authorization
    // instead.
    if (*step != AscStep::UploadPart) {
      const std::int64_t now =
          st->now ? st->now()
                  : std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
      if (auto why = check_token(req.header("authorization"), now); !why.empty()) {
        st->rejections.push_back(why);
        return error_reply(401, "NOT_AUTHORIZED", "Authentication credentials are missing or invalid.");
      }
    }
    // An injected reply is returned only after the token passes. The step is then not carried out,
    // so the catalogue is unchanged.
    if (auto f = st->failures.find({*step, nth}); f != st->failures.end()) return f->second;
    return carry_out(*st, *step, s, req);
  };
  // Both prefixes get every method; step_of decides which pairs are real steps.
  for (const char* method : {"GET", "POST", "PATCH", "DELETE", "PUT"}) {
    server_->on_prefix(method, "/v1/", handler);
    server_->on_prefix(method, "/upload/", handler);
  }
}

// State is released before server_, but the handler's own reference keeps it alive until the
// server goes.
FakeAppStoreConnect::~FakeAppStoreConnect() = default;

std::string FakeAppStoreConnect::base_url() const { return server_->base_url(); }
HttpServer& FakeAppStoreConnect::server() { return *server_; }

// A fixed time is stored as a clock that always returns that value.
void FakeAppStoreConnect::set_now(std::int64_t unix_seconds) {
  set_clock([unix_seconds] { return unix_seconds; });
}

void FakeAppStoreConnect::set_clock(std::function<std::int64_t()> now) {
  std::lock_guard lock(state_->mu);
  state_->now = std::move(now);
}

void FakeAppStoreConnect::set_parts(std::size_t parts) {
  std::lock_guard lock(state_->mu);
  // 0 becomes 1, which keeps the part-size division in carry_out defined.
  state_->parts = std::max<std::size_t>(1, parts);
}

// Replaces any reply already set for the same step and call number. The entry is used only when
// that step's count reaches nth.
void FakeAppStoreConnect::fail_step(AscStep step, Reply reply, std::size_t nth) {
  std::lock_guard lock(state_->mu);
  state_->failures[{step, nth}] = std::move(reply);
}

void FakeAppStoreConnect::set_upload_operations(std::optional<std::string> json_array) {
  std::lock_guard lock(state_->mu);
  state_->upload_operations = std::move(json_array);
}

void FakeAppStoreConnect::add_app_info(const std::string& app_id, const std::string& app_info_id) {
  std::lock_guard lock(state_->mu);
  // The order of addition is the order GetAppInfos lists them in.
  state_->app_infos.emplace_back(app_id, app_info_id);
}

void FakeAppStoreConnect::add_app_info_localization(const std::string& app_info_id, const std::string& id,
                                                    const std::string& locale) {
  std::lock_guard lock(state_->mu);
  // Seeded with known old texts, so tests can see what a PATCH replaced.
  state_->app_info_locs[id] = {locale, {{"name", "Old name"}, {"subtitle", "Old subtitle"}}};
  state_->app_info_of_localization[id] = app_info_id;
}

void FakeAppStoreConnect::add_version(const std::string& app_id, const std::string& version_id, const std::string& state) {
  std::lock_guard lock(state_->mu);
  state_->versions.push_back({app_id, version_id, state});
}

void FakeAppStoreConnect::add_version_localization(const std::string& version_id, const std::string& id,
                                                   const std::string& locale) {
  std::lock_guard lock(state_->mu);
  // Only description is seeded, while a PATCH must supply all four texts.
  state_->version_locs[id] = {locale, {{"description", "Old description"}}};
  state_->version_of_localization[id] = version_id;
}

void FakeAppStoreConnect::add_screenshot_set(const std::string& localization_id, const std::string& set_id,
                                             const std::string& display_type, std::size_t existing) {
  std::lock_guard lock(state_->mu);
  state_->sets[set_id] = {localization_id, display_type, {}};
  state_->set_order.push_back(set_id);
  // Pre-existing screenshots get ids old-N from the shared counter, the file name old.jpg, size 0
  // and no operations, and they count as committed.
  for (std::size_t i = 0; i < existing; ++i) {
    const std::string id = state_->new_id("old-");
    AscScreenshot shot;
    shot.set_id = set_id;
    shot.file_name = "old.jpg";
    shot.committed = true;
    state_->screenshots[id] = shot;
    state_->sets[set_id].screenshot_ids.push_back(id);
  }
}

// Copies of the matching requests, in arrival order.
std::vector<RecordedRequest> FakeAppStoreConnect::calls_of(AscStep step) const {
  std::lock_guard lock(state_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& [s, r] : state_->calls) {
    if (s == step) out.push_back(r);
  }
  return out;
}

std::vector<AscStep> FakeAppStoreConnect::steps() const {
  std::lock_guard lock(state_->mu);
  std::vector<AscStep> out;
  for (const auto& c : state_->calls) out.push_back(c.first);
  return out;
}

// Accessors return copies taken under the lock, so tests can inspect them while the server runs.
std::map<std::string, AscLocalization> FakeAppStoreConnect::app_info_localizations() const {
  std::lock_guard lock(state_->mu);
  return state_->app_info_locs;
}

std::map<std::string, AscLocalization> FakeAppStoreConnect::version_localizations() const {
  std::lock_guard lock(state_->mu);
  return state_->version_locs;
}

std::map<std::string, AscSet> FakeAppStoreConnect::sets() const {
  std::lock_guard lock(state_->mu);
  return state_->sets;
}

std::map<std::string, AscScreenshot> FakeAppStoreConnect::screenshots() const {
  std::lock_guard lock(state_->mu);
  return state_->screenshots;
}

std::vector<std::string> FakeAppStoreConnect::rejections() const {
  std::lock_guard lock(state_->mu);
  return state_->rejections;
}

}  // namespace ostrel::fakes
