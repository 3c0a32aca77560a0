/*
 * Serves a fake Google Play on a loopback HttpServer. The constructor registers three handlers:
 * the search page, the details page and the batchexecute RPC. Each handler locks the shared State,
 * hands out a queued Reply first if one is waiting, and otherwise builds a canned answer from what
 * the test stored through the setters. The static builders turn FakePlayApp and FakePlayReview
 * values into the nested positional JSON arrays the pages carry, then wrap them in script blocks
 * or RPC frames. Review paging keeps a map from issued continuation tokens to list offsets, so a
 * request carrying a token resumes where the previous page stopped.
 */
#include "fakes/fake_google_play.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "support/http.hpp"

namespace ostrel::fakes {

using Json = nlohmann::json;

// Shared by the setters and the handler lambdas, which hold their own shared_ptr to it; every
// access takes mu.
struct FakeGooglePlay::State {
  mutable std::mutex mu;
  std::map<std::string, std::vector<FakePlayApp>> searches;
  std::map<std::string, FakePlayApp> apps;
  // Keyed by (app id, sort code), so one app can hold a different review list for each sort.
  std::map<std::pair<std::string, int>, std::vector<FakePlayReview>> reviews;
  std::map<std::string, std::vector<std::string>> suggestions;
  // One FIFO per endpoint. Each queued reply answers exactly one request and is consulted before
  // any canned data.
  std::deque<Reply> queued_search, queued_detail, queued_review, queued_suggestion;
  // Entries are never erased, so a token can be replayed; a token missing from this map gets
  // bad_request.
  std::map<std::string, std::size_t> tokens;  // issued token -> offset of the next page
  std::vector<FakeReviewCall> review_calls;
  std::vector<std::string> suggestion_terms;
};

namespace {

constexpr const char* kHead =
    "<!doctype html><html lang=\"en\" dir=\"ltr\"><head><base href=\"https://play.google.com/\">"
    "<meta name=\"referrer\" content=\"origin\"><title>Google Play</title>"
    "<script nonce=\"fakeNonce\">window.WIZ_global_data = {\"cfb2h\":\"boq_playuiserver_20240609.06_p0\","
    "\"FdrFJe\":\"-318046251390463585\"};</script></head><body><div id=\"yDmH0d\"></div>\n";
constexpr const char* kTail = "</body></html>\n";

// Emits one AF_initDataCallback script whose class and key are both `key`, with `data` dumped as
// JSON text inside the call.
std::string block(const std::string& key, int hash, const Json& data) {
  return "<script class=\"" + key + "\" nonce=\"fakeNonce\">AF_initDataCallback({key: '" + key +
         "', hash: '" + std::to_string(hash) + "', data:" + data.dump() +
         ", sideChannel: {}});</script>";
}

// Records are filled by fixed position, so unset positions stay null.
Json nulls(std::size_t n) { return Json(std::vector<Json>(n, nullptr)); }

// Pairs the one-decimal display text with the raw number, e.g. 4.3 gives ["4.3", 4.3] and 5 gives
// ["5.0", 5].
Json rating_pair(double rating) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", rating);
  return Json::array({text, rating});
}

// One search result in a 31-slot array: the id at 0, the title at 3, and rating, category,
// developer and installs at 4, 5, 14 and 15. Optional fields left nullopt stay null.
Json search_record(const FakePlayApp& app) {
  Json r = nulls(31);
  r[0] = Json::array({app.app_id, 7});
  r[1] = Json::array({nullptr, 2, {512, 512}, {nullptr, nullptr, "https://play-lh.googleusercontent.com/icon"}});
  r[3] = app.title;
  if (app.rating) r[4] = rating_pair(*app.rating);
  if (app.category) r[5] = *app.category;
  r[9] = Json::array();
  r[10] = Json::array({nullptr, nullptr, nullptr, nullptr,
                       {nullptr, nullptr, "/store/apps/details?id=" + app.app_id}});
  r[13] = Json::array({nullptr, app.description});
  if (app.developer) r[14] = *app.developer;
  if (app.installs) r[15] = *app.installs;
  r[17] = "Everyone";
  r[26] = Json::array({2});
  return r;
}

// A 100-slot details record. The ratings block at 51 appears only when rating or rating_count is
// set; the unset one of the two stays null. For example, rating_count 12345 becomes ["12345",
// 12345].
Json detail_record(const FakePlayApp& app) {
  Json r = nulls(100);
  r[0] = Json::array({app.title});
  if (app.installs) r[13] = Json::array({*app.installs, 1000000, 1619908402, "1M+"});
  if (app.developer) r[37] = Json::array({*app.developer});
  if (app.rating || app.rating_count) {
    Json ratings = Json::array({nullptr, Json::array({nullptr, {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"5", 5}}),
                                nullptr, Json::array({"0", 0}), nullptr, Json::array({nullptr, Json::array()})});
    if (app.rating) ratings[0] = rating_pair(*app.rating);
    if (app.rating_count) ratings[2] = Json::array({std::to_string(*app.rating_count), *app.rating_count});
    r[51] = ratings;
  }
  r[72] = Json::array({Json::array({nullptr, app.description})});
  // The category link always points at TOOLS, whatever category text the app carries.
  if (app.category)
    r[79] = Json::array({Json::array({Json::array({*app.category,
        {nullptr, nullptr, nullptr, nullptr, {nullptr, nullptr, "/store/apps/category/TOOLS"}}, "TOOLS"})})});
  return r;
}

// `index` is the position within the page being served, so ids and timestamps restart on every
// page: each page's first review gets id suffix 0 and timestamp 1718000000.
Json review_entry(const FakePlayReview& review, std::size_t index) {
  Json e = nulls(12);
  e[0] = "gp:AOqpTOF" + std::to_string(index);
  // Without an author the slot stays null.
  if (review.author)
    e[1] = Json::array({*review.author, {nullptr, 2, Json::array(), {nullptr, nullptr, "https://play-lh.googleusercontent.com/a-/x"}}});
  e[2] = review.rating;
  e[4] = review.text;
  e[5] = Json::array({1718000000 + static_cast<int>(index), 123000000});
  e[6] = 3;
  e[10] = "2.1.0";
  return e;
}

// rt=c framing: guard line, a blank line, then each frame after a line with its length.
std::string chunked(const std::vector<std::string>& frames) {
  // Each length counts the frame plus the newline written after it, so a 10-byte frame is preceded
  // by the line "11".
  std::string out = ")]}'\n\n";
  for (const std::string& f : frames) out += std::to_string(f.size() + 1) + "\n" + f + "\n";
  return out;
}

// The offset is written into the text, e.g. offset 20 gives "CsEBCr4B/p20+Ag==". The handler
// resolves a token only through State::tokens, never by parsing it.
std::string token_for(std::size_t offset) {
  // Real tokens are base64 with '/', '+' and '=': they must survive the form encoding.
  return "CsEBCr4B/p" + std::to_string(offset) + "+Ag==";
}

// HTML pages and RPC replies differ only in content type; the status is left at the Reply default.
Reply html_reply(std::string body) {
  Reply r;
  r.body = std::move(body);
  r.content_type = "text/html; charset=utf-8";
  return r;
}

Reply rpc_reply(std::string body) {
  Reply r;
  r.body = std::move(body);
  r.content_type = "application/json; charset=utf-8";
  return r;
}

// The answer for any batchexecute request that cannot be decoded or has an unknown rpc id. It
// carries the same guard prefix as successful replies.
Reply bad_request() {
  Reply r;
  r.status = 400;
  r.body = ")]}'\n\n[[\"er\",null,null,null,null,400,null,null,null,3]]";
  return r;
}

// The decoded f.req field of a form body, as JSON.
std::optional<Json> decode_freq(const std::string& body) {
  std::size_t start = 0;
  // Walks the &-separated fields. After the last field, start becomes size + 1 and the loop ends.
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string field = body.substr(start, end - start);
    // rfind at position 0 is a prefix test, and only the first f.req field is used.
    if (field.rfind("f.req=", 0) == 0) {
      std::string value = field.substr(6);
      // '+' becomes a space before percent decoding, as form encoding requires. An encoded %2B
      // therefore comes back as a literal '+', which is how tokens keep their '+'.
      for (char& c : value)
        if (c == '+') c = ' ';
      // Parses without exceptions; malformed JSON gives nullopt, which the handler answers with
      // 400.
      Json j = Json::parse(support::http::percent_decode(value), nullptr, false);
      if (j.is_discarded()) return std::nullopt;
      return j;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// The RPC's own arguments: f.req is [[[rpc id, "arguments as JSON text", ...]]].
std::optional<Json> rpc_args(const Json& freq, const std::string& rpc_id) {
  // Only the first call of the batch is read. Any other rpc id there, or arguments that are not a
  // string, yield nullopt.
  if (!freq.is_array() || freq.empty() || !freq[0].is_array() || freq[0].empty()) return std::nullopt;
  const Json& call = freq[0][0];
  if (!call.is_array() || call.size() < 2 || call[0] != rpc_id || !call[1].is_string()) return std::nullopt;
  // The arguments are JSON text inside JSON, so they are parsed a second time.
  Json args = Json::parse(call[1].get<std::string>(), nullptr, false);
  if (args.is_discarded()) return std::nullopt;
  return args;
}

std::optional<Reply> pop(std::deque<Reply>& q) {
  if (q.empty()) return std::nullopt;
  Reply r = std::move(q.front());
  q.pop_front();
  return r;
}

}  // namespace

// Each record is wrapped in its own one-element array, and the list goes into slot 22 of a cluster
// in block ds:4. An empty app list still yields a complete page whose list is empty.
std::string FakeGooglePlay::search_page(const std::vector<FakePlayApp>& apps) {
  Json items = Json::array();
  for (const FakePlayApp& app : apps) items.push_back(Json::array({search_record(app)}));
  Json cluster = nulls(23);
  cluster[22] = Json::array({items, Json::array({""})});
  Json data = Json::array({Json::array({nullptr, Json::array({
      Json::array({nullptr, nullptr, nullptr, Json::array({"qgJJEkcQAIoCQgo6"})}), cluster})})});
  std::string out = kHead;
  out += block("ds:0", 1, Json::array({Json::array({Json::array({11, {nullptr, "Apps"}})})})) + "\n";
  out += block("ds:2", 2, Json::array({1})) + "\n";
  out += block("ds:3", 6, Json::array({Json::array({nullptr, "Apps & games"})})) + "\n";
  out += block("ds:4", 7, data) + "\n";
  out += kTail;
  return out;
}

// The app record is the third element of the second array in block ds:5, next to a map keyed "12"
// that repeats the id.
std::string FakeGooglePlay::details_page(const FakePlayApp& app) {
  Json side = Json::object();
  side["12"] = Json::array({Json::array({app.app_id, 7})});
  Json data = Json::array({Json::array({Json::array()}),
                           Json::array({nullptr, nullptr, detail_record(app), side}),
                           Json::array({{129}, {139}, {140}})});
  std::string out = kHead;
  out += block("ds:0", 1, Json::array({Json::array({Json::array({11, {nullptr, "Apps"}})})})) + "\n";
  out += block("ds:2", 2, Json::array({1})) + "\n";
  out += block("ds:4", 6, Json::array({Json::array()})) + "\n";
  out += block("ds:5", 9, data) + "\n";
  out += block("ds:8", 35, Json::array({Json::array(), nullptr})) + "\n";
  out += kTail;
  return out;
}

std::string FakeGooglePlay::reviews_reply(const std::vector<FakePlayReview>& reviews,
                                          const std::optional<std::string>& token) {
  Json entries = Json::array();
  for (std::size_t i = 0; i < reviews.size(); ++i) entries.push_back(review_entry(reviews[i], i));
  // The token, when given, sits as [null, token] in the second slot. The handler passes none once
  // the list is exhausted, so null there means no further page.
  Json inner = Json::array({entries, token ? Json::array({nullptr, *token}) : Json(nullptr), nullptr});
  Json frame = Json::array({Json::array({"wrb.fr", "oCPfdb", inner.dump(), nullptr, nullptr, nullptr, "generic"})});
  // The reviews frame comes first and is followed by two fixed frames, all length-prefixed by
  // chunked.
  return chunked({frame.dump(), "[[\"di\",126],[\"af.httprm\",125,\"4412375216893960405\",23]]",
                  "[[\"e\",4,null,null,1375]]"});
}

// Each suggestion links to a search for its percent-encoded text. Unlike reviews_reply, the reply
// is one JSON array after the guard, with no length lines.
std::string FakeGooglePlay::suggestions_reply(const std::vector<std::string>& suggestions) {
  Json entries = Json::array();
  for (const std::string& s : suggestions) {
    Json e = nulls(11);
    e[0] = s;
    e[2] = Json::array({nullptr, nullptr, nullptr, nullptr,
                        {nullptr, nullptr, "/store/search?q=" + support::http::percent_encode(s) + "&c=apps"}});
    e[5] = Json::array({"CCO6AgYIARAFKAQ="});
    e[10] = 1;
    entries.push_back(e);
  }
  Json inner = Json::array({Json::array({entries, Json::array({"CAhKAggD"}),
                                         Json::array({Json::array({nullptr, {{172800}, nullptr, {604800}}})})})});
  Json outer = Json::array({Json::array({"wrb.fr", "IJ4APc", inner.dump(), nullptr, nullptr, nullptr, ""}),
                            Json::array({"di", 62}),
                            Json::array({"af.httprm", 61, "-9140415553568880914", 17})});
  return ")]}'\n\n" + outer.dump();
}

FakeGooglePlay::FakeGooglePlay()
    : server_(std::make_unique<HttpServer>()), state_(std::make_shared<State>()) {
  // state_ is declared after server_ and so is destroyed first. This copy keeps State alive for
  // the handlers until the server itself is destroyed.
  std::shared_ptr<State> st = state_;

  server_->on("GET", "/store/search", [st](const RecordedRequest& req) {
    std::lock_guard lock(st->mu);
    // A queued reply takes precedence even when the query has stored results.
    if (auto r = pop(st->queued_search)) return *r;
    // A missing q is looked up as the empty string.
    auto it = st->searches.find(req.param("q").value_or(""));
    return html_reply(search_page(it == st->searches.end() ? std::vector<FakePlayApp>{} : it->second));
  });

  server_->on("GET", "/store/apps/details", [st](const RecordedRequest& req) {
    std::lock_guard lock(st->mu);
    if (auto r = pop(st->queued_detail)) return *r;
    auto it = st->apps.find(req.param("id").value_or(""));
    if (it == st->apps.end()) {
      Reply r = html_reply("<!doctype html><html><body>Not Found</body></html>");
      r.status = 404;
      return r;
    }
    return html_reply(details_page(it->second));
  });

  server_->on("POST", "/_/PlayStoreUi/data/batchexecute", [st](const RecordedRequest& req) {
    std::lock_guard lock(st->mu);
    // The rpc id comes from the rpcids query parameter. A body without a decodable f.req gets 400
    // whatever the rpc id is.
    const std::string rpc = req.param("rpcids").value_or("");
    std::optional<Json> freq = decode_freq(req.body);
    if (!freq) return bad_request();

    if (rpc == "oCPfdb") {
      // [null,[2,sort,[size],token,[...]],["app id",7]]
      std::optional<Json> args = rpc_args(*freq, rpc);
      if (!args || !args->is_array() || args->size() < 3 || !(*args)[1].is_array() ||
          (*args)[1].size() < 4 || !(*args)[2].is_array() || !(*args)[2][0].is_string())
        return bad_request();
      const Json& opts = (*args)[1];
      FakeReviewCall call;
      call.app_id = (*args)[2][0].get<std::string>();
      // A sort that is not an integer counts as 0. A missing or empty size array gives page size
      // 0.
      call.sort = opts[1].is_number_integer() ? opts[1].get<int>() : 0;
      call.page_size = opts[2].is_array() && !opts[2].empty() ? opts[2][0].get<int>() : 0;
      if (opts[3].is_string()) call.token = opts[3].get<std::string>();
      // The call is recorded before any queued reply is popped, so tests see it even when the
      // reply is an error.
      st->review_calls.push_back(call);
      if (auto r = pop(st->queued_review)) return *r;

      std::size_t offset = 0;
      // A first request carries no token and starts at offset 0.
      if (call.token) {
        auto t = st->tokens.find(*call.token);
        if (t == st->tokens.end()) return bad_request();
        offset = t->second;
      }
      auto it = st->reviews.find({call.app_id, call.sort});
      std::vector<FakePlayReview> all = it == st->reviews.end() ? std::vector<FakePlayReview>{} : it->second;
      // Example with 25 reviews and page size 10: offset 0 gives reviews 0–9 and a token for 10,
      // that token gives 10–19 and a token for 20, and the last call gives 20–24 with no token. A
      // page size of 0 or less returns an empty page and, if reviews remain, a token for the same
      // offset.
      std::size_t end = std::min(all.size(), offset + static_cast<std::size_t>(std::max(call.page_size, 0)));
      // std::min keeps the start inside the list if set_reviews shortened it after the token was
      // issued.
      std::vector<FakePlayReview> page(all.begin() + std::min(offset, all.size()), all.begin() + end);
      std::optional<std::string> token;
      // A token is issued only while reviews remain past this page.
      if (end < all.size()) {
        token = token_for(end);
        st->tokens[*token] = end;
      }
      return rpc_reply(reviews_reply(page, token));
    }

    if (rpc == "IJ4APc") {
      // [[null,["typed text"],[10],[2],4]]
      std::optional<Json> args = rpc_args(*freq, rpc);
      if (!args || !args->is_array() || args->empty() || !(*args)[0].is_array() ||
          (*args)[0].size() < 2 || !(*args)[0][1].is_array() || (*args)[0][1].empty() ||
          !(*args)[0][1][0].is_string())
        return bad_request();
      std::string term = (*args)[0][1][0].get<std::string>();
      // Recorded before any queued reply is popped, like review calls.
      st->suggestion_terms.push_back(term);
      if (auto r = pop(st->queued_suggestion)) return *r;
      auto it = st->suggestions.find(term);
      return rpc_reply(suggestions_reply(it == st->suggestions.end() ? std::vector<std::string>{} : it->second));
    }
    // Any other rpc id gets 400.
    return bad_request();
  });
}

FakeGooglePlay::~FakeGooglePlay() = default;

std::string FakeGooglePlay::base_url() const { return server_->base_url(); }
HttpServer& FakeGooglePlay::server() { return *server_; }

// Later calls for the same query replace the earlier results, as do set_reviews and
// set_suggestions for their keys.
void FakeGooglePlay::set_search(std::string query, std::vector<FakePlayApp> apps) {
  std::lock_guard lock(state_->mu);
  state_->searches[std::move(query)] = std::move(apps);
}

void FakeGooglePlay::add_app(FakePlayApp app) {
  std::lock_guard lock(state_->mu);
  // The id is copied before the move, because app is moved from in the assignment.
  std::string id = app.app_id;
  state_->apps[id] = std::move(app);
}

void FakeGooglePlay::set_reviews(std::string app_id, int sort, std::vector<FakePlayReview> reviews) {
  std::lock_guard lock(state_->mu);
  state_->reviews[{std::move(app_id), sort}] = std::move(reviews);
}

void FakeGooglePlay::set_suggestions(std::string term, std::vector<std::string> suggestions) {
  std::lock_guard lock(state_->mu);
  state_->suggestions[std::move(term)] = std::move(suggestions);
}

// Appended behind any replies still queued; each queue is drained in order.
void FakeGooglePlay::queue_search_replies(std::vector<Reply> replies) {
  std::lock_guard lock(state_->mu);
  for (auto& r : replies) state_->queued_search.push_back(std::move(r));
}

void FakeGooglePlay::queue_detail_replies(std::vector<Reply> replies) {
  std::lock_guard lock(state_->mu);
  for (auto& r : replies) state_->queued_detail.push_back(std::move(r));
}

void FakeGooglePlay::queue_review_replies(std::vector<Reply> replies) {
  std::lock_guard lock(state_->mu);
  for (auto& r : replies) state_->queued_review.push_back(std::move(r));
}

void FakeGooglePlay::queue_suggestion_replies(std::vector<Reply> replies) {
  std::lock_guard lock(state_->mu);
  for (auto& r : replies) state_->queued_suggestion.push_back(std::move(r));
}

// Returns a copy taken under the lock, so tests may read it while requests arrive.
std::vector<FakeReviewCall> FakeGooglePlay::review_calls() const {
  std::lock_guard lock(state_->mu);
  return state_->review_calls;
}

std::vector<std::string> FakeGooglePlay::suggestion_terms() const {
  std::lock_guard lock(state_->mu);
  return state_->suggestion_terms;
}

}  // namespace ostrel::fakes
