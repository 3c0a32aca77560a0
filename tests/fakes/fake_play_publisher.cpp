/*
 * Emulates the Play Developer edits flow on a loopback HttpServer. One handler is registered for
 * POST, PUT and DELETE under the API prefix and its /upload twin. It parses the path into a
 * PlayCall, records it, checks the bearer token and any planned failure, and then carry_out
 * applies the call to State. An edit copies the package's live PlayApp when it is inserted and
 * writes only to that copy. Commit copies the edit back into live and marks the edit, so any later
 * call on it fails.
 */
#include "fakes/fake_play_publisher.hpp"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "fakes/fake_google_oauth.hpp"

namespace ostrel::fakes {

struct FakePlayPublisher::State {
  struct Edit {
    std::string package;
    PlayApp app;
    bool committed = false;
  };
  std::mutex mu;
  std::string token = kTestAccessToken;
  // Planned replies keyed by step and by the per-step call count, which starts at 1.
  std::map<std::pair<PlayStep, std::size_t>, Reply> failures;
  // Counts every parsed call of each step, including calls refused for a bad token.
  std::map<PlayStep, std::size_t> seen;
  std::map<std::string, PlayApp> live;
  std::map<std::string, Edit> edits;
  // Edit ids run edit-1, edit-2, … and are never reused.
  std::size_t next_edit = 1;
  std::size_t commits = 0;
  std::vector<PlayCall> calls;
};

namespace {

constexpr std::string_view kApi = "/androidpublisher/v3/applications/";
constexpr std::size_t kMaxScreenshots = 8;

// Error body shaped {"error":{"code":status,"message":message}}.
Reply error_reply(int status, const std::string& message) {
  Reply r;
  r.status = status;
  r.body = nlohmann::json{{"error", {{"code", status}, {"message", message}}}}.dump();
  return r;
}

Reply ok_reply(const nlohmann::json& body) {
  Reply r;
  r.body = body.dump();
  return r;
}

// Splits a request path into its call; false for a path the API does not have.
bool parse_call(const RecordedRequest& req, PlayCall& call) {
  // Example: POST
  // /upload/androidpublisher/v3/applications/com.x/edits/edit-1/listings/en-US/phoneScreenshots
  // yields package com.x, edit edit-1, locale en-US and UploadScreenshot.
  std::string_view path = req.path;
  const bool upload = path.starts_with("/upload/");
  // Strips "/upload" but keeps the following slash, so the rest still starts with kApi.
  if (upload) path.remove_prefix(7);
  if (!path.starts_with(kApi)) return false;
  path.remove_prefix(kApi.size());
  const auto slash = path.find('/');
  if (slash == std::string_view::npos) return false;
  call.package = std::string(path.substr(0, slash));
  path.remove_prefix(slash);
  if (path == "/edits") {
    call.step = PlayStep::InsertEdit;
    // Insert, commit and listing updates are accepted only without the upload prefix and with
    // their own method.
    return !upload && req.method == "POST";
  }
  if (!path.starts_with("/edits/")) return false;
  path.remove_prefix(7);
  // The edit id ends at '/' or ':'. A path that ends right after the id is rejected.
  const auto end = path.find_first_of("/:");
  call.edit_id = std::string(path.substr(0, end));
  if (end == std::string_view::npos) return false;
  path.remove_prefix(end);
  if (path == ":commit") {
    call.step = PlayStep::Commit;
    return !upload && req.method == "POST";
  }
  if (!path.starts_with("/listings/")) return false;
  path.remove_prefix(10);
  const auto next = path.find('/');
  call.locale = std::string(path.substr(0, next));
  if (next == std::string_view::npos) {
    call.step = PlayStep::UpdateListing;
    return !upload && req.method == "PUT";
  }
  // Any other sub-resource of a listing is rejected.
  if (path.substr(next) != "/phoneScreenshots") return false;
  if (upload) {
    call.step = PlayStep::UploadScreenshot;
    return req.method == "POST";
  }
  call.step = PlayStep::DeleteScreenshots;
  return req.method == "DELETE";
}

bool is_string_member(const nlohmann::json& j, const char* key) { return j.contains(key) && j[key].is_string(); }

// Checks the PNG or JPEG signature bytes; any other content type never matches.
bool bytes_are(std::string_view content_type, const std::string& bytes) {
  if (content_type == "image/png") return bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8));
  if (content_type == "image/jpeg") return bytes.starts_with(std::string_view("\xFF\xD8\xFF", 3));
  return false;
}

// Called with mu held; applies a call that has already passed the token and failure checks.
Reply carry_out(FakePlayPublisher::State& st, const PlayCall& call) {
  if (call.step == PlayStep::InsertEdit) {
    const std::string id = "edit-" + std::to_string(st.next_edit++);
    // live[] inserts an empty app for a package never set, so an edit of an unknown package starts
    // empty.
    st.edits[id] = {call.package, st.live[call.package], false};
    return ok_reply({{"id", id}, {"expiryTimeSeconds", "1800000000"}});
  }
  auto it = st.edits.find(call.edit_id);
  // The edit must exist and belong to the package named in the path.
  if (it == st.edits.end() || it->second.package != call.package) return error_reply(404, "Edit not found");
  auto& edit = it->second;
  // A committed edit refuses every further call, including a second commit.
  if (edit.committed) return error_reply(400, "This Edit has been deleted.");
  switch (call.step) {
    case PlayStep::UpdateListing: {
      nlohmann::json body;
      try {
        body = nlohmann::json::parse(call.body);
      } catch (const std::exception&) {
        return error_reply(400, "Invalid JSON payload");
      }
      if (!body.is_object() || !is_string_member(body, "title") || !is_string_member(body, "fullDescription") ||
          !is_string_member(body, "shortDescription") || !is_string_member(body, "language")) {
        return error_reply(400, "Listing fields missing");
      }
      if (body["language"] != call.locale) return error_reply(400, "Language does not match the path");
      // operator[] creates the listing for a new locale, and an existing listing keeps its
      // screenshots.
      auto& listing = edit.app[call.locale];
      listing.title = body["title"];
      listing.full_description = body["fullDescription"];
      listing.short_description = body["shortDescription"];
      return ok_reply(body);
    }
    case PlayStep::DeleteScreenshots: {
      auto found = edit.app.find(call.locale);
      // Deletion needs an existing listing, while upload creates one if needed.
      if (found == edit.app.end()) return error_reply(404, "Listing not found");
      found->second.phone_screenshots.clear();
      return ok_reply({{"deleted", nlohmann::json::array()}});
    }
    case PlayStep::UploadScreenshot: {
      if (!bytes_are(call.content_type, call.body)) return error_reply(400, "Image does not match its content type");
      auto& shots = edit.app[call.locale].phone_screenshots;
      if (shots.size() >= kMaxScreenshots) return error_reply(400, "Too many phone screenshots");
      shots.push_back(call.body);
      // The image id is its 1-based position in the listing.
      return ok_reply({{"image", {{"id", std::to_string(shots.size())}, {"sha1", "0"}}}});
    }
    case PlayStep::Commit: {
      // The commit needs a content-length header of exactly "0" and an empty body; a missing
      // header also gets 411.
      if (call.content_length != "0" || !call.body.empty()) return error_reply(411, "Length required");
      edit.committed = true;
      st.live[call.package] = edit.app;
      ++st.commits;
      return ok_reply({{"id", call.edit_id}});
    }
    case PlayStep::InsertEdit: break;
  }
  return error_reply(500, "unreachable");
}

}  // namespace

FakePlayPublisher::FakePlayPublisher() : server_(std::make_unique<HttpServer>()), state_(std::make_shared<State>()) {
  // Order matters. Unknown paths get 404 unrecorded. Otherwise the call is recorded and counted
  // before the token check, so a 401 still uses up an nth slot for fail_step. A planned failure
  // changes no state.
  auto handler = [st = state_](const RecordedRequest& req) {
    PlayCall call{};
    if (!parse_call(req, call)) return error_reply(404, "No such method");
    call.method = req.method;
    call.path = req.path;
    call.authorization = req.header("authorization").value_or("");
    call.content_type = req.header("content-type").value_or("");
    call.content_length = req.header("content-length").value_or("");
    call.body = req.body;
    std::lock_guard lock(st->mu);
    st->calls.push_back(call);
    const std::size_t nth = ++st->seen[call.step];
    if (call.authorization != "Bearer " + st->token) return error_reply(401, "Request had invalid authentication credentials.");
    if (auto f = st->failures.find({call.step, nth}); f != st->failures.end()) return f->second;
    return carry_out(*st, call);
  };
  // Each method is registered on both prefixes, and parse_call decides which combinations are
  // valid.
  for (const char* method : {"POST", "PUT", "DELETE"}) {
    server_->on_prefix(method, std::string(kApi), handler);
    server_->on_prefix(method, "/upload" + std::string(kApi), handler);
  }
}

FakePlayPublisher::~FakePlayPublisher() = default;

std::string FakePlayPublisher::base_url() const { return server_->base_url(); }
HttpServer& FakePlayPublisher::server() { return *server_; }

void FakePlayPublisher::set_access_token(std::string token) {
  std::lock_guard lock(state_->mu);
  state_->token = std::move(token);
}

// Replaces any reply planned for the same step and count.
void FakePlayPublisher::fail_step(PlayStep step, Reply reply, std::size_t nth) {
  std::lock_guard lock(state_->mu);
  state_->failures[{step, nth}] = std::move(reply);
}

void FakePlayPublisher::set_live(const std::string& package, PlayApp app) {
  std::lock_guard lock(state_->mu);
  state_->live[package] = std::move(app);
}

std::vector<PlayCall> FakePlayPublisher::calls() const {
  std::lock_guard lock(state_->mu);
  return state_->calls;
}

std::vector<PlayCall> FakePlayPublisher::calls_of(PlayStep step) const {
  std::lock_guard lock(state_->mu);
  std::vector<PlayCall> out;
  for (const auto& c : state_->calls) {
    if (c.step == step) out.push_back(c);
  }
  return out;
}

PlayApp FakePlayPublisher::live(const std::string& package) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->live.find(package);
  // An unknown package reads as an empty app.
  return it == state_->live.end() ? PlayApp{} : it->second;
}

std::size_t FakePlayPublisher::commits() const {
  std::lock_guard lock(state_->mu);
  return state_->commits;
}

}  // namespace ostrel::fakes
