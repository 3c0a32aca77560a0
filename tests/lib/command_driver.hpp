#pragma once
// Runs commands through lib::invoke_handler exactly as the window will: a name and the arguments
// as JSON text, against a private data folder with a real SQLite store and, for the credential
// commands, the process's private Secret Service.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.hpp"
#include "db/db_test_util.hpp"
#include "fakes/secret_service.hpp"
#include "lib/commands.hpp"
#include "support/json.hpp"

namespace ostrel::lib::testing {

using support::json::Value;

class CommandDriver {
 public:
  CommandDriver() : db_(db::testing::open_db(dir_.path() / "com.ostrel.app")) {
    ctx_.db = &db_;
    ctx_.state = &state_;
    ctx_.app_data_dir = [this]() -> Result<std::filesystem::path> { return app_dir(); };
    // Tasks wait in a queue and run when the caller asks for their answer.
    ctx_.spawn = [this](std::function<void()> task) { tasks_.push_back(std::move(task)); };
  }

  Context& context() { return ctx_; }
  const db::Database& db() const { return db_; }
  ScanState& state() { return state_; }
  std::filesystem::path app_dir() const { return dir_.path() / "com.ostrel.app"; }
  std::size_t pending_tasks() const { return tasks_.size(); }

  // The answer of one call; nullopt when the dispatcher refused the name (and left the reply alone).
  std::optional<Answer> call(std::string_view name, std::string_view args_json = "{}", bool bytes = false) {
    std::optional<Answer> answer;
    int replies = 0;
    Call c{std::string(name), std::string(args_json), bytes, [&](Answer a) {
             ++replies;
             answer = std::move(a);
           }};
    const bool handled = invoke_handler(ctx_, std::move(c));
    while (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
    }
    EXPECT_EQ(replies, handled ? 1 : 0) << name;
    if (!handled) return std::nullopt;
    return answer;
  }

  // The value of a call that must succeed.
  Value ok(std::string_view name, std::string_view args_json = "{}") {
    auto a = call(name, args_json);
    if (!a) {
      ADD_FAILURE() << name << " not handled";
      return Value();
    }
    EXPECT_TRUE(a->ok) << name << " " << args_json << " -> " << a->json;
    auto v = support::json::parse(a->json);
    EXPECT_TRUE(v) << a->json;
    return v ? *v : Value();
  }

  // The error text of a call that must fail (the answer is a JSON string).
  std::string error(std::string_view name, std::string_view args_json = "{}", bool bytes = false) {
    auto a = call(name, args_json, bytes);
    if (!a) {
      ADD_FAILURE() << name << " not handled";
      return {};
    }
    EXPECT_FALSE(a->ok) << name << " " << args_json << " -> " << a->json;
    auto v = support::json::parse(a->json);
    if (!v || !v->is_string()) {
      ADD_FAILURE() << "error is not a JSON string: " << a->json;
      return a->json;
    }
    return v->get<std::string>();
  }

 private:
  db::testing::TempDir dir_;
  db::Database db_;
  ScanState state_;
  Context ctx_;
  std::deque<std::function<void()>> tasks_;
};

// The argument error text for a key of a command.
inline std::string arg_error(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

}  // namespace ostrel::lib::testing
