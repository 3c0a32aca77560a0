/*
 * Serves a fake chat-completions endpoint and records what it received. Each POST is parsed into a
 * ChatCall by read_call, and next_reply picks the answer from a handler if one is set, else from
 * the script. The call is then appended to calls_. All shared state sits under mu_, which the
 * route handler, the builder methods and the readers all take. Builder methods only append to the
 * script, so replies are served in the order they were scripted. RecordingUsage separately
 * collects usage rows under its own lock.
 */
#include "fakes/fake_ai.hpp"

#include <nlohmann/json.hpp>

namespace ostrel::fakes {

namespace {

Reply make_reply(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Parsing without exceptions yields a discarded value on malformed JSON. That fails is_object, so
// such a call keeps only the raw request and body_is_json stays false. Keys that are missing or of
// the wrong type leave their fields at the defaults.
ChatCall read_call(const RecordedRequest& req) {
  ChatCall call;
  call.request = req;
  auto v = nlohmann::json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (!v.is_object()) return call;
  call.body_is_json = true;
  if (auto it = v.find("model"); it != v.end() && it->is_string()) call.model = *it;
  if (auto it = v.find("messages"); it != v.end() && it->is_array()) {
    for (const auto& m : *it) {
      if (!m.is_object()) continue;
      // Non-object entries in messages are skipped; a missing role or content becomes an empty
      // string.
      call.messages.push_back({m.value("role", ""), m.value("content", "")});
    }
  }
  if (auto it = v.find("temperature"); it != v.end() && it->is_number()) {
    call.temperature = it->get<double>();
  }
  // Only unsigned integers count, so a negative or fractional max_tokens leaves the field unset.
  if (auto it = v.find("max_tokens"); it != v.end() && it->is_number_unsigned()) {
    call.max_tokens = it->get<std::uint64_t>();
  }
  return call;
}

}  // namespace

// Returns the first match only, so a second message with the same role is never returned.
std::string ChatCall::message(std::string_view role) const {
  for (const auto& m : messages) {
    if (m.role == role) return m.content;
  }
  return {};
}

std::string chat_body(const std::vector<std::string>& contents,
                      std::optional<ai::TokenUsage> usage) {
  // ordered_json keeps keys in insertion order, so the body reads like a real response. Each
  // choice's index is its position in contents.
  nlohmann::ordered_json body;
  body["id"] = "chatcmpl-fake";
  body["object"] = "chat.completion";
  body["choices"] = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < contents.size(); ++i) {
    body["choices"].push_back({{"index", i},
                               {"message", {{"role", "assistant"}, {"content", contents[i]}}},
                               {"finish_reason", "stop"}});
  }
  if (usage) {
    body["usage"] = {{"prompt_tokens", usage->prompt_tokens},
                     {"completion_tokens", usage->completion_tokens},
                     {"total_tokens", usage->total_tokens}};
  }
  return body.dump();
}

FakeAi::FakeAi() {
  // The reply is chosen before mu_ is taken here, because next_reply locks on its own and may run
  // a slow handler. The call is recorded only after its reply is ready.
  server_.on("POST", "/v1/chat/completions", [this](const RecordedRequest& req) {
    ChatCall call = read_call(req);
    Reply r = next_reply(call);
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
    return r;
  });
  // The default models reply is registered the same way a test's own models_reply call would
  // register one.
  models_reply(
      make_reply(200, R"({"object":"list","data":[{"id":"test-model","object":"model"}]})"));
}

std::string FakeAi::base_url() const { return server_.base_url() + "/v1"; }

ai::AIConfig FakeAi::config(std::optional<std::string> api_key, std::string model) const {
  return ai::AIConfig{base_url(), std::move(api_key), std::move(model)};
}

FakeAi& FakeAi::reply(Reply r) {
  std::lock_guard lock(mu_);
  script_.push_back(std::move(r));
  return *this;
}

FakeAi& FakeAi::reply_content(std::string content, std::optional<ai::TokenUsage> usage) {
  return reply(make_reply(200, chat_body({std::move(content)}, usage)));
}

FakeAi& FakeAi::reply_body(std::string json_body, int status) {
  return reply(make_reply(status, std::move(json_body)));
}

FakeAi& FakeAi::reply_status(int status, std::string body) {
  Reply r = make_reply(status, std::move(body));
  // Unlike the other builders, this marks the body as plain text.
  r.content_type = "text/plain";
  return reply(std::move(r));
}

FakeAi& FakeAi::reply_rate_limited(std::optional<std::string> retry_after) {
  Reply r = make_reply(429, R"({"error":"rate limited"})");
  if (retry_after) r.headers.emplace_back("Retry-After", *retry_after);
  return reply(std::move(r));
}

FakeAi& FakeAi::reply_delayed(std::chrono::milliseconds delay, std::string content) {
  Reply r = make_reply(200, chat_body({std::move(content)}));
  r.delay = delay;
  return reply(std::move(r));
}

FakeAi& FakeAi::reply_dropped() {
  // A default Reply with only drop set; status and body play no part.
  Reply r;
  r.drop = true;
  return reply(std::move(r));
}

void FakeAi::respond(std::function<Reply(const ChatCall&)> handler) {
  std::lock_guard lock(mu_);
  handler_ = std::move(handler);
}

void FakeAi::reset_replies() {
  std::lock_guard lock(mu_);
  script_.clear();
  // Resetting next_ makes a newly scripted sequence start from its first reply.
  next_ = 0;
  handler_ = nullptr;
}

void FakeAi::models_reply(Reply r) {
  server_.on("GET", "/v1/models", [r = std::move(r)](const RecordedRequest&) { return r; });
}

// With script [A, B], the first call gets A and next_ becomes 1. The second gets B and next_
// becomes 2. The third reads index min(2, 1) = 1, so B repeats while next_ stays at 2. An empty
// script answers "ok". The returned copy is made before the lock is released.
Reply FakeAi::next_reply(const ChatCall& call) {
  std::function<Reply(const ChatCall&)> handler;
  {
    std::lock_guard lock(mu_);
    if (!handler_) {
      if (script_.empty()) return make_reply(200, chat_body({"ok"}));
      const Reply& r = script_[std::min(next_, script_.size() - 1)];
      if (next_ < script_.size()) ++next_;
      return r;
    }
    // The handler is copied under the lock so respond() or reset_replies() can replace it while
    // this call is still running.
    handler = handler_;
  }
  return handler(call);  // outside the lock: handlers may take their time
}

std::vector<ChatCall> FakeAi::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::size_t FakeAi::call_count() const {
  std::lock_guard lock(mu_);
  return calls_.size();
}

ChatCall FakeAi::last_call() const {
  std::lock_guard lock(mu_);
  // Returns a default ChatCall, with empty fields, when nothing was received.
  return calls_.empty() ? ChatCall{} : calls_.back();
}

std::vector<RecordedRequest> FakeAi::models_requests() const {
  return server_.requests_to("/v1/models");
}

void RecordingUsage::record_usage(std::string_view operation, const ai::TokenUsage& usage,
                                  std::string_view model) {
  std::lock_guard lock(mu_);
  // The string_views are copied into strings so the rows do not depend on the caller's buffers.
  rows_.push_back({std::string(operation), usage, std::string(model)});
}

std::vector<RecordingUsage::Row> RecordingUsage::rows() const {
  std::lock_guard lock(mu_);
  return rows_;
}

}  // namespace ostrel::fakes
