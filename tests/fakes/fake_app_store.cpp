#include "fakes/fake_app_store.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

namespace ostrel::fakes {

using Ordered = nlohmann::ordered_json;

// Held through a shared_ptr that every route lambda copies. Every field is read and written only
// while mu is held.
struct FakeAppStore::State {
  std::mutex mu;
  // Canned results keyed by the exact term text.
  std::map<std::string, std::vector<FakeStoreApp>> searches;
  // First in, first out; each queued reply answers exactly one search before canned results are
  // used.
  std::deque<Reply> queued_searches;
  // Apps keyed by id, shared by /lookup and the review feed.
  std::map<std::uint64_t, FakeStoreApp> apps;
  std::map<std::uint64_t, std::vector<FakeStoreReview>> reviews;
  std::optional<Reply> feed_reply;
  // For each term, the hint terms and the form they are sent in.
  std::map<std::string, std::pair<std::vector<std::string>, HintsForm>> hints;
  std::optional<Reply> hints_reply;
};

namespace {

// Apple writes "\/" inside its JSON strings; a slash only ever appears inside strings here.
std::string apple_dump(const Ordered& value) {
  // The JSON library writes '/' as is, so each one is turned into "\/"; "a/b" becomes "a\/b".
  // Since slashes only occur inside strings, the output stays valid JSON that decodes to the same
  // text. The reserve adds about one sixteenth for the extra backslashes.
  std::string text = value.dump();
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '/') out += "\\/";
    else out += c;
  }
  return out;
}

// Lowercase letters and digits are kept and uppercase ones folded to lowercase. Each run of any
// other byte, non-ASCII included, becomes one '-', and leading separators never appear because s
// is still empty. "My App!" gives "my-app"; a name with no letters or digits gives "app".
std::string slug(const std::string& name) {
  std::string s;
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) s += c;
    else if (c >= 'A' && c <= 'Z') s += static_cast<char>(c - 'A' + 'a');
    else if (!s.empty() && s.back() != '-') s += '-';
  }
  while (!s.empty() && s.back() == '-') s.pop_back();
  return s.empty() ? "app" : s;
}

// Used for both trackViewUrl and the feed's links, so search results and the feed point at the
// same page for an app.
std::string view_url(const FakeStoreApp& app) {
  return "https://apps.apple.com/us/app/" + slug(app.name) + "/id" + std::to_string(app.id) + "?uo=4";
}

// One software result with the keys the real endpoint sends, in its order.
Ordered result_object(const FakeStoreApp& app) {
  const std::string art = "https://is1-ssl.mzstatic.com/image/thumb/Purple123/v4/aa/bb/cc/source/";
  Ordered r;
  r["screenshotUrls"] = {art + "696x696bb.png", art + "696x696bb-2.png"};
  r["ipadScreenshotUrls"] = Ordered::array();
  r["appletvScreenshotUrls"] = Ordered::array();
  r["artworkUrl60"] = art + "60x60bb.jpg";
  r["artworkUrl512"] = art + "512x512bb.jpg";
  r["artworkUrl100"] = art + "100x100bb.jpg";
  r["artistViewUrl"] = "https://apps.apple.com/us/developer/" + slug(app.developer) + "/id900000001?uo=4";
  r["isGameCenterEnabled"] = false;
  r["advisories"] = Ordered::array();
  r["supportedDevices"] = {"iPhone5s-iPhone5s", "iPadAir-iPadAir", "iPhoneXS-iPhoneXS"};
  r["kind"] = "software";
  r["features"] = {"iosUniversal"};
  // Optional fields are written only when set. Their place among the keys keeps the endpoint's key
  // order.
  if (app.rating) r["averageUserRatingForCurrentVersion"] = *app.rating;
  r["trackCensoredName"] = app.name;
  r["languageCodesISO2A"] = {"EN", "DE"};
  r["fileSizeBytes"] = "102001664";
  r["sellerUrl"] = "https://www.example.com/apps/";
  r["contentAdvisoryRating"] = "4+";
  if (app.rating_count) r["userRatingCountForCurrentVersion"] = *app.rating_count;
  // An id of 0 leaves out both trackViewUrl and trackId.
  if (app.id != 0) r["trackViewUrl"] = view_url(app);
  r["trackContentRating"] = "4+";
  r["genreIds"] = {"6007", "6000"};
  r["currentVersionReleaseDate"] = "2024-06-01T02:07:35Z";
  r["releaseNotes"] = "Bug fixes and improvements.";
  r["minimumOsVersion"] = "15.0";
  r["sellerName"] = app.developer;
  r["releaseDate"] = "2011-08-29T07:00:00Z";
  r["primaryGenreName"] = app.genre;
  r["primaryGenreId"] = 6007;
  r["currency"] = "USD";
  r["wrapperType"] = "software";
  r["version"] = "4.24";
  r["formattedPrice"] = "Free";
  r["artistId"] = 900000001;
  r["artistName"] = app.developer;
  r["genres"] = {app.genre, "Business"};
  r["price"] = 0.0;
  if (app.description) r["description"] = *app.description;
  if (app.id != 0) r["trackId"] = app.id;
  r["trackName"] = app.name;
  r["bundleId"] = "com.example." + slug(app.name);
  r["isVppDeviceBasedLicensingEnabled"] = true;
  if (app.rating) r["averageUserRating"] = *app.rating;
  if (app.rating_count) r["userRatingCount"] = *app.rating_count;
  return r;
}

Ordered label(const std::string& s) { return Ordered{{"label", s}}; }

// The app's own entry, which the review feed lists before any review. Most values are wrapped as
// {"label": ...} objects.
Ordered app_entry(const FakeStoreApp& app) {
  Ordered e;
  e["im:name"] = label(app.name);
  e["rights"] = label("© 2024 " + app.developer);
  e["im:price"] = {{"label", "Get"}, {"attributes", {{"amount", "0.00"}, {"currency", "USD"}}}};
  e["im:image"] = Ordered::array(
      {{{"label", "https://is1-ssl.mzstatic.com/image/thumb/53x53bb.png"}, {"attributes", {{"height", "53"}}}}});
  e["im:artist"] = {{"label", app.developer},
                    {"attributes", {{"href", "https://apps.apple.com/us/developer/id900000001?uo=2"}}}};
  e["title"] = label(app.name + " - " + app.developer);
  e["link"] = {{"attributes", {{"rel", "alternate"}, {"type", "text/html"}, {"href", view_url(app)}}}};
  e["id"] = {{"label", view_url(app)},
             {"attributes", {{"im:id", std::to_string(app.id)}, {"im:bundleId", "com.example." + slug(app.name)}}}};
  e["im:contentType"] = {{"attributes", {{"term", "Application"}, {"label", "Application"}}}};
  e["category"] = {{"attributes", {{"im:id", "6007"}, {"term", app.genre}, {"label", app.genre}}}};
  e["im:releaseDate"] = {{"label", "2011-08-29T00:00:00-07:00"}, {"attributes", {{"label", "August 29, 2011"}}}};
  return e;
}

// n is the review's index. The author uri, the id and the title are derived from it, so each
// review in a feed is distinct.
Ordered review_entry(const FakeStoreReview& review, std::size_t n) {
  Ordered e;
  Ordered author;
  author["uri"] = label("https://itunes.apple.com/us/reviews/id" + std::to_string(700000 + n));
  // The name is added only when the review has an author; the author's label is always an empty
  // string.
  if (review.author) author["name"] = label(*review.author);
  author["label"] = "";
  e["author"] = author;
  // The day digit is 1 + n % 9, so it always stays one digit: n = 0 gives 1 and n = 10 gives 2.
  e["updated"] = label("2024-06-0" + std::to_string(1 + n % 9) + "T10:00:00-07:00");
  // The rating is sent as the label text held in the review, not as a number.
  e["im:rating"] = label(review.rating);
  e["im:version"] = label("4.24");
  e["id"] = label(std::to_string(10000000000 + n));
  e["title"] = label("Review " + std::to_string(n + 1));
  e["content"] = {{"label", review.text}, {"attributes", {{"type", "text"}}}};
  e["link"] = {{"attributes", {{"rel", "related"}, {"href", "https://itunes.apple.com/us/review?id=1"}}}};
  e["im:voteSum"] = label("0");
  e["im:contentType"] = {{"attributes", {{"term", "Application"}, {"label", "Application"}}}};
  e["im:voteCount"] = label("0");
  return e;
}

// Only &, < and > are replaced, which is enough for text placed between element tags.
std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string search_reply_body(const std::vector<FakeStoreApp>& apps, std::size_t limit) {
  // The first min(limit, size) apps are kept: a limit of 0 gives an empty list, and a limit above
  // the count keeps them all.
  std::vector<FakeStoreApp> shown(apps.begin(), apps.begin() + std::min(limit, apps.size()));
  return FakeAppStore::search_body(shown);
}

// "/rss/customerreviews/id=123/sortBy=mostRecent/json" gives 123.
std::optional<std::uint64_t> feed_id(const std::string& path) {
  // Only the first "id=" counts. When no digit follows it, as in "id=abc", there is no id.
  const auto at = path.find("id=");
  if (at == std::string::npos) return std::nullopt;
  std::uint64_t id = 0;
  std::size_t i = at + 3;
  if (i >= path.size() || path[i] < '0' || path[i] > '9') return std::nullopt;
  for (; i < path.size() && path[i] >= '0' && path[i] <= '9'; ++i) id = id * 10 + (path[i] - '0');
  return id;
}

}  // namespace

std::string FakeAppStore::search_body(const std::vector<FakeStoreApp>& apps) {
  Ordered body;
  // resultCount always equals the number of result objects.
  body["resultCount"] = apps.size();
  body["results"] = Ordered::array();
  for (const auto& app : apps) body["results"].push_back(result_object(app));
  return apple_dump(body);
}

std::string FakeAppStore::feed_body(const FakeStoreApp& app, const std::vector<FakeStoreReview>& reviews) {
  Ordered feed;
  feed["author"] = {{"name", label("iTunes Store")}, {"uri", label("http://www.apple.com/itunes/")}};
  Ordered entries = Ordered::array();
  // The app entry is always present, so a feed without reviews has exactly one entry.
  entries.push_back(app_entry(app));
  for (std::size_t i = 0; i < reviews.size(); ++i) entries.push_back(review_entry(reviews[i], i));
  // A feed with one entry carries it as an object, not as a list of one.
  feed["entry"] = entries.size() == 1 ? entries[0] : entries;
  feed["updated"] = label("2024-06-10T01:02:03-07:00");
  feed["rights"] = label("Copyright 2008 Apple Inc.");
  feed["title"] = label("iTunes Store: Customer Reviews");
  feed["icon"] = label("http://itunes.apple.com/favicon.ico");
  feed["link"] = Ordered::array(
      {{{"attributes", {{"rel", "alternate"}, {"type", "text/html"}, {"href", view_url(app)}}}},
       {{"attributes", {{"rel", "self"}, {"href", "https://itunes.apple.com/us/rss/customerreviews/json"}}}}});
  feed["id"] = label("https://itunes.apple.com/us/rss/customerreviews/id=" + std::to_string(app.id) +
                     "/sortby=mostrecent/json");
  Ordered body;
  body["feed"] = feed;
  return apple_dump(body);
}

// The JSON form uses a plain dump without slash escaping, and every hint gets the same fixed url.
// The plist form escapes each term in both its string and its url query. The literal "&amp;" there
// is the query separator, already escaped.
std::string FakeAppStore::hints_body(const std::vector<std::string>& terms, HintsForm form) {
  if (form == HintsForm::Json) {
    Ordered body;
    body["title"] = "Suggestions";
    body["hints"] = Ordered::array();
    for (const auto& t : terms) {
      body["hints"].push_back({{"term", t}, {"priority", 0},
                               {"url", "https://search.itunes.apple.com/WebObjects/MZSearch.woa/wa/search?term=x"}});
    }
    return body.dump();
  }
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n  <key>title</key>\n  <string>Suggestions</string>\n"
      "  <key>hints</key>\n  <array>\n";
  for (const auto& t : terms) {
    out += "    <dict>\n      <key>term</key>\n      <string>" + xml_escape(t) +
           "</string>\n      <key>priority</key>\n      <integer>0</integer>\n"
           "      <key>url</key>\n      <string>https://search.itunes.apple.com/WebObjects/MZSearch.woa/wa/"
           "search?clientApplication=Software&amp;term=" +
           xml_escape(t) + "</string>\n    </dict>\n";
  }
  out += "  </array>\n</dict>\n</plist>\n";
  return out;
}

// server_ is a unique_ptr and state_ a shared_ptr. Each lambda captures the local copy of state_,
// so handlers reach State without touching the FakeAppStore.
FakeAppStore::FakeAppStore() : server_(std::make_unique<HttpServer>()), state_(std::make_shared<State>()) {
  auto state = state_;
  server_->on("GET", "/search", [state](const RecordedRequest& req) {
    std::lock_guard lock(state->mu);
    // Queued replies win over canned results for any term, and each is used only once.
    if (!state->queued_searches.empty()) {
      Reply r = std::move(state->queued_searches.front());
      state->queued_searches.pop_front();
      return r;
    }
    // Defaults to 50. A limit that stoul cannot parse also keeps 50, because the exception is
    // swallowed.
    std::size_t limit = 50;
    if (auto l = req.param("limit")) {
      try {
        limit = std::stoul(*l);
      } catch (...) {
      }
    }
    // A request without a term is looked up as the empty term.
    auto it = state->searches.find(req.param("term").value_or(""));
    Reply r;
    r.content_type = "text/javascript; charset=utf-8";
    r.body = search_reply_body(it == state->searches.end() ? std::vector<FakeStoreApp>{} : it->second, limit);
    return r;
  });
  server_->on("GET", "/lookup", [state](const RecordedRequest& req) {
    std::lock_guard lock(state->mu);
    std::vector<FakeStoreApp> found;
    const std::string id = req.param("id").value_or("");
    // Compares each key's decimal text with the id parameter as given, so "0042" does not match
    // 42. When nothing matches, the result list is empty.
    for (const auto& [key, app] : state->apps) {
      if (std::to_string(key) == id) found.push_back(app);
    }
    Reply r;
    r.content_type = "text/javascript; charset=utf-8";
    r.body = FakeAppStore::search_body(found);
    return r;
  });
  server_->on_prefix("GET", "/rss/customerreviews/", [state](const RecordedRequest& req) {
    std::lock_guard lock(state->mu);
    // A fixed feed reply is returned before the path is even parsed for an id.
    if (state->feed_reply) return *state->feed_reply;
    Reply r;
    r.content_type = "application/json; charset=utf-8";
    const auto id = feed_id(req.path);
    // A path without a parsable id is treated like an unknown app.
    auto app = id ? state->apps.find(*id) : state->apps.end();
    if (app == state->apps.end()) {
      // Apple answers an unknown app with a feed that has no entries at all.
      r.body = "{\"feed\":{\"author\":{\"name\":{\"label\":\"iTunes Store\"}},\"title\":{\"label\":"
               "\"iTunes Store: Customer Reviews\"}}}";
      return r;
    }
    // A known app without reviews still gets a feed, holding only its app entry.
    auto reviews = state->reviews.find(*id);
    r.body = FakeAppStore::feed_body(app->second, reviews == state->reviews.end()
                                                      ? std::vector<FakeStoreReview>{}
                                                      : reviews->second);
    return r;
  });
  server_->on("GET", "/WebObjects/MZSearchHints.woa/wa/hints", [state](const RecordedRequest& req) {
    std::lock_guard lock(state->mu);
    // A fixed reply is returned ahead of any lookup. A term with no hints set always gets an empty
    // plist, whatever form other terms use.
    if (state->hints_reply) return *state->hints_reply;
    auto it = state->hints.find(req.param("term").value_or(""));
    Reply r;
    if (it == state->hints.end()) {
      r.content_type = "text/xml; charset=UTF-8";
      r.body = FakeAppStore::hints_body({}, HintsForm::Plist);
      return r;
    }
    // The content type follows the form the term was set with.
    r.content_type = it->second.second == HintsForm::Json ? "application/json" : "text/xml; charset=UTF-8";
    r.body = FakeAppStore::hints_body(it->second.first, it->second.second);
    return r;
  });
}

FakeAppStore::~FakeAppStore() = default;

std::string FakeAppStore::base_url() const { return server_->base_url(); }
HttpServer& FakeAppStore::server() { return *server_; }

void FakeAppStore::set_search(std::string term, std::vector<FakeStoreApp> apps) {
  std::lock_guard lock(state_->mu);
  // Setting the same term again replaces its earlier results.
  state_->searches[std::move(term)] = std::move(apps);
}

void FakeAppStore::queue_search_replies(std::vector<Reply> replies) {
  std::lock_guard lock(state_->mu);
  // Appended behind any replies still queued, in the order given.
  for (auto& r : replies) state_->queued_searches.push_back(std::move(r));
}

void FakeAppStore::add_app(FakeStoreApp app) {
  std::lock_guard lock(state_->mu);
  // The id is read before the move, since app is moved from on the next line. An app with the same
  // id replaces the earlier one.
  const auto id = app.id;
  state_->apps[id] = std::move(app);
}

void FakeAppStore::set_reviews(std::uint64_t id, std::vector<FakeStoreReview> reviews) {
  std::lock_guard lock(state_->mu);
  // Replaces any earlier reviews for that id; an empty list leaves a feed with only the app entry.
  state_->reviews[id] = std::move(reviews);
}

void FakeAppStore::set_feed_reply(std::optional<Reply> reply) {
  std::lock_guard lock(state_->mu);
  // nullopt clears the override, so feeds are built from the canned data again.
  state_->feed_reply = std::move(reply);
}

void FakeAppStore::set_hints(std::string term, std::vector<std::string> terms, HintsForm form) {
  std::lock_guard lock(state_->mu);
  state_->hints[std::move(term)] = {std::move(terms), form};
}

void FakeAppStore::set_hints_reply(std::optional<Reply> reply) {
  std::lock_guard lock(state_->mu);
  // nullopt clears the override, so hints are built from the canned terms again.
  state_->hints_reply = std::move(reply);
}

}  // namespace ostrel::fakes
