#pragma once
// A fake Google Play Developer API: edits of apps with listing texts and phone screenshots. An
// edit starts from what is live, collects writes, and makes them live only on its commit. Every
// call is recorded (edit id, path, body, upload bytes), every call must carry the bearer token,
// and any step can be told to fail.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"

namespace ostrel::fakes {

enum class PlayStep { InsertEdit, UpdateListing, DeleteScreenshots, UploadScreenshot, Commit };

struct PlayCall {
  PlayStep step;
  std::string method;
  std::string path;
  std::string package;
  std::string edit_id;  // empty for the insert
  std::string locale;   // empty for the insert and the commit
  std::string authorization;
  std::string content_type;
  std::string content_length;  // as sent, empty when absent
  std::string body;            // the upload's bytes, for uploads
};

struct PlayListing {
  std::string title;
  std::string full_description;
  std::string short_description;
  std::vector<std::string> phone_screenshots;  // image bytes, in order

  bool operator==(const PlayListing&) const = default;
};

// Locale to listing.
using PlayApp = std::map<std::string, PlayListing>;

class FakePlayPublisher {
 public:
  FakePlayPublisher();
  ~FakePlayPublisher();
  FakePlayPublisher(const FakePlayPublisher&) = delete;
  FakePlayPublisher& operator=(const FakePlayPublisher&) = delete;

  std::string base_url() const;
  HttpServer& server();

  // The bearer token every call must carry (kTestAccessToken by default); others get 401.
  void set_access_token(std::string token);
  // The nth call (from 1) of that step gets `reply` instead of being carried out; a reply with
  // drop closes the connection unanswered.
  void fail_step(PlayStep step, Reply reply, std::size_t nth = 1);
  // What is live for a package before the test runs.
  void set_live(const std::string& package, PlayApp app);

  std::vector<PlayCall> calls() const;
  std::vector<PlayCall> calls_of(PlayStep step) const;
  PlayApp live(const std::string& package) const;
  std::size_t commits() const;

  struct State;

 private:
  std::unique_ptr<HttpServer> server_;
  std::shared_ptr<State> state_;
};

}  // namespace ostrel::fakes
