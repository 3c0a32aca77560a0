#pragma once
// A fake App Store on the loopback server: search, lookup, customer-review feed and search hints,
// answering in the shapes Apple's endpoints use (full result objects with escaped slashes, a
// review feed that starts with the app itself, property-list hints).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"

namespace ostrel::fakes {

struct FakeStoreApp {
  std::string name;  // trackName
  std::uint64_t id = 0;  // trackId; 0 leaves the key out
  std::optional<double> rating = 4.5;
  std::optional<std::uint64_t> rating_count = 1200;
  std::string developer = "Example Apps Ltd.";
  std::string genre = "Productivity";
  std::optional<std::string> description = "An example app.\n\nWith two paragraphs.";
};

struct FakeStoreReview {
  std::string text;
  std::string rating = "5";  // the feed's label text, as Apple sends it
  std::optional<std::string> author = "reviewer";
};

enum class HintsForm { Plist, Json };

class FakeAppStore {
 public:
  FakeAppStore();
  ~FakeAppStore();
  FakeAppStore(const FakeAppStore&) = delete;
  FakeAppStore& operator=(const FakeAppStore&) = delete;

  // Serves all four endpoints: use it as both the itunes and the itunes_hints base URL.
  std::string base_url() const;
  HttpServer& server();

  // Results of /search for one term (the decoded `term`, compared exactly); unknown terms get
  // an empty result list. The `limit` parameter is honoured.
  void set_search(std::string term, std::vector<FakeStoreApp> apps);
  // Replies handed out to the next searches, one each, before the canned results (429s, 500s...).
  void queue_search_replies(std::vector<Reply> replies);

  // Apps known to /lookup by id; unknown ids get an empty result list.
  void add_app(FakeStoreApp app);
  // The review feed of an app id (its app entry first, then the reviews in order); ids without
  // reviews get a feed with only the app entry (or none when the app is unknown).
  void set_reviews(std::uint64_t id, std::vector<FakeStoreReview> reviews);
  // A fixed reply for the review feed of every app (404, an HTML page...); nullopt to clear.
  void set_feed_reply(std::optional<Reply> reply);

  // Hints for one term; unknown terms get an empty hints list in the chosen form.
  void set_hints(std::string term, std::vector<std::string> terms, HintsForm form = HintsForm::Plist);
  // A fixed reply for every hints request (404...); nullopt to clear.
  void set_hints_reply(std::optional<Reply> reply);

  // The bodies, for tests that serve them on their own.
  static std::string search_body(const std::vector<FakeStoreApp>& apps);
  static std::string feed_body(const FakeStoreApp& app, const std::vector<FakeStoreReview>& reviews);
  static std::string hints_body(const std::vector<std::string>& terms, HintsForm form);

  struct State;

 private:
  std::unique_ptr<HttpServer> server_;
  std::shared_ptr<State> state_;
};

}  // namespace ostrel::fakes
