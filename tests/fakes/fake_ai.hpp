#pragma once
// A fake OpenAI-compatible endpoint on 127.0.0.1: "/v1/chat/completions" answers from a script
// of replies (or a handler), "/v1/models" answers the connection test, and every request is kept
// with its body read back.
//
//   fakes::FakeAi ai;
//   ai.reply_status(503).reply_content("[\"a\", \"b\"]");
//   auto text = ai::chat_completion("brainstorm", ai.config(), request, nullptr, options);
//   ai.calls()[1].user_prompt();
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.hpp"
#include "fakes/http_server.hpp"

namespace ostrel::fakes {

// One chat-completion request as the fake saw it.
struct ChatCall {
  RecordedRequest request;  // raw request: headers, body
  bool body_is_json = false;
  std::string model;
  std::vector<ai::ChatMessage> messages;
  std::optional<double> temperature;
  std::optional<std::uint64_t> max_tokens;

  std::optional<std::string> authorization() const { return request.header("authorization"); }
  // Content of the first message with that role; empty when none.
  std::string message(std::string_view role) const;
  std::string system_prompt() const { return message("system"); }
  std::string user_prompt() const { return message("user"); }
};

// A 200 reply body with one choice per content and the given usage (none when nullopt).
std::string chat_body(const std::vector<std::string>& contents,
                      std::optional<ai::TokenUsage> usage = ai::TokenUsage{10, 5, 15});

class FakeAi {
 public:
  FakeAi();

  HttpServer& server() { return server_; }
  std::string base_url() const;  // "http://127.0.0.1:PORT/v1"
  // An AIConfig pointing here.
  ai::AIConfig config(std::optional<std::string> api_key = std::nullopt,
                      std::string model = "test-model") const;

  // Scripted chat replies, used in turn; the last one repeats once the script is used up. Before
  // anything is scripted every request gets reply_content("ok").
  FakeAi& reply(Reply r);
  FakeAi& reply_content(std::string content,
                        std::optional<ai::TokenUsage> usage = ai::TokenUsage{10, 5, 15});
  FakeAi& reply_body(std::string json_body, int status = 200);
  FakeAi& reply_status(int status, std::string body = "");
  // 429, with a "retry-after" header when given.
  FakeAi& reply_rate_limited(std::optional<std::string> retry_after = std::nullopt);
  // A reply held back this long (for client time-outs).
  FakeAi& reply_delayed(std::chrono::milliseconds delay, std::string content = "late");
  // Closes the connection without answering.
  FakeAi& reply_dropped();
  // Replaces the script: every chat request is answered by the handler.
  void respond(std::function<Reply(const ChatCall&)> handler);
  // Drops the script and the handler.
  void reset_replies();

  // Reply of "/v1/models" (200 with a small model list until set).
  void models_reply(Reply r);

  std::vector<ChatCall> calls() const;
  std::size_t call_count() const;
  ChatCall last_call() const;  // empty ChatCall when none
  std::vector<RecordedRequest> models_requests() const;

 private:
  Reply next_reply(const ChatCall& call);

  mutable std::mutex mu_;
  std::vector<Reply> script_;
  std::size_t next_ = 0;
  std::function<Reply(const ChatCall&)> handler_;
  std::vector<ChatCall> calls_;
  // Last, so it is stopped first: its handler threads use every member above.
  HttpServer server_;
};

// Records usage as the usage table would receive it.
class RecordingUsage final : public ai::UsageSink {
 public:
  struct Row {
    std::string operation;
    ai::TokenUsage usage;
    std::string model;
  };
  void record_usage(std::string_view operation, const ai::TokenUsage& usage,
                    std::string_view model) override;
  std::vector<Row> rows() const;

 private:
  mutable std::mutex mu_;
  std::vector<Row> rows_;
};

}  // namespace ostrel::fakes
