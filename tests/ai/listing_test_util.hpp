/*
 * Helps the listing tests tell recorded requests apart and build replies. kind_of sorts a recorded
 * call by fixed prompt prefixes or phrases; it checks them in a fixed order, so the first match
 * wins and anything unmatched is Other. content_reply wraps text as a chat completion.
 * status_reply gives an error status with a plain-text body. QuietOptions owns the sleeper that
 * the ClientOptions it hands out point to.
 */
#pragma once
// Shared by the listing tests: a fake AI endpoint that tells the listing's requests apart, and
// client options that never wait for real.
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

#include "ai/client.hpp"
#include "fakes/fake_ai.hpp"
#include "support/clock.hpp"

namespace ostrel::ai::listing_testing {

enum class Kind { Listing, Keywords, Promo, WhatsNew, Translate, Rewrite, ScreenshotTranslate, Other };

// The listing check reads the system prompt, while the keywords, promo, release-notes and
// translate checks read the user prompt; the release-notes phrase may appear anywhere in it.
inline Kind kind_of(const fakes::ChatCall& call) {
  const std::string system = call.system_prompt();
  const std::string user = call.user_prompt();
  if (system.starts_with("You are a world-class ASO (App Store Optimization)")) return Kind::Listing;
  if (user.starts_with("Write the App Store keyword field")) return Kind::Keywords;
  if (user.starts_with("Write App Store promotional text")) return Kind::Promo;
  if (user.find("Write App Store release notes") != std::string::npos) return Kind::WhatsNew;
  if (system.starts_with("You are a professional app store localizer. Translate the following "
                         "screenshot")) {
    return Kind::ScreenshotTranslate;
  }
  if (user.starts_with("Localize this")) return Kind::Translate;
  if (system.find("app screenshot headlines") != std::string::npos) return Kind::Rewrite;
  return Kind::Other;
}

inline fakes::Reply content_reply(std::string content) {
  fakes::Reply r;
  // chat_body turns the given content into a chat response body, with that content as its choice.
  r.body = fakes::chat_body({std::move(content)});
  return r;
}

// The body "down" is sent as text/plain, so it cannot be read as a chat response.
inline fakes::Reply status_reply(int status) {
  fakes::Reply r;
  r.status = status;
  r.body = "down";
  r.content_type = "text/plain";
  return r;
}

// A well-formed listing reply.
inline std::string listing_json(std::string title, std::string subtitle, std::string description) {
  return nlohmann::json{{"title", title}, {"subtitle", subtitle}, {"description", description}}
      .dump();
}

// get() stores a pointer to this object's sleeper, so a QuietOptions must outlive every client
// call that uses the returned options.
struct QuietOptions {
  support::RecordingSleeper sleeper;
  ClientOptions get() {
    ClientOptions o;
    o.sleeper = &sleeper;
    o.request_timeout = std::chrono::milliseconds(5000);
    return o;
  }
};

}  // namespace ostrel::ai::listing_testing
