#pragma once
// A fake Google Play on the loopback server: search and details pages with their page data in
// AF_initDataCallback blocks, and the batchexecute RPC endpoint for reviews ("oCPfdb", paged with
// continuation tokens) and search suggestions ("IJ4APc"), framed as the real endpoint frames them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"

namespace ostrel::fakes {

struct FakePlayApp {
  std::string app_id;
  std::string title;
  std::optional<double> rating = 4.3;
  std::optional<std::string> developer = "Example Apps Ltd.";
  std::optional<std::string> installs = "1,000,000+";
  // Details page only.
  std::string description = "An example app.<br>With a second line.";
  std::optional<std::uint64_t> rating_count = 12345;
  std::optional<std::string> category = "Tools";
};

struct FakePlayReview {
  std::string text;
  int rating = 5;
  std::optional<std::string> author = "A Google user";
};

// One decoded reviews request.
struct FakeReviewCall {
  std::string app_id;
  int sort = 0;
  int page_size = 0;
  std::optional<std::string> token;
};

class FakeGooglePlay {
 public:
  FakeGooglePlay();
  ~FakeGooglePlay();
  FakeGooglePlay(const FakeGooglePlay&) = delete;
  FakeGooglePlay& operator=(const FakeGooglePlay&) = delete;

  // Use it as the play base URL.
  std::string base_url() const;
  HttpServer& server();

  // GET /store/search: the results page for one q (decoded, compared exactly); other queries get
  // a page whose results list is empty.
  void set_search(std::string query, std::vector<FakePlayApp> apps);
  // GET /store/apps/details: pages of known ids; other ids get 404.
  void add_app(FakePlayApp app);
  // batchexecute "oCPfdb": the reviews of (app id, sort code), served in pages of the requested
  // size with a token while more remain. Unknown pairs get an empty review list.
  void set_reviews(std::string app_id, int sort, std::vector<FakePlayReview> reviews);
  // batchexecute "IJ4APc": suggestions for one typed text; others get an empty list.
  void set_suggestions(std::string term, std::vector<std::string> suggestions);

  // Replies handed out, one per request, before the canned answers (429s, 500s, broken bodies).
  void queue_search_replies(std::vector<Reply> replies);
  void queue_detail_replies(std::vector<Reply> replies);
  void queue_review_replies(std::vector<Reply> replies);
  void queue_suggestion_replies(std::vector<Reply> replies);

  // Decoded batchexecute requests, in arrival order.
  std::vector<FakeReviewCall> review_calls() const;
  std::vector<std::string> suggestion_terms() const;

  // The bodies, for tests that serve or parse them on their own.
  static std::string search_page(const std::vector<FakePlayApp>& apps);
  static std::string details_page(const FakePlayApp& app);
  // A batchexecute reply (rt=c framing: guard, length lines, wrb.fr frame, di/af.httprm frames).
  static std::string reviews_reply(const std::vector<FakePlayReview>& reviews,
                                   const std::optional<std::string>& token);
  // A batchexecute reply in the plain framing the suggestion RPC uses.
  static std::string suggestions_reply(const std::vector<std::string>& suggestions);

  struct State;

 private:
  std::unique_ptr<HttpServer> server_;
  std::shared_ptr<State> state_;
};

}  // namespace ostrel::fakes
