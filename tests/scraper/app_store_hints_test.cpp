/*
 * Tests for App Store search suggestions. parse_hints_body reads a hints reply in either its JSON
 * or its plist form. fetch_app_store_suggestions asks the hints endpoint first, and falls back to
 * an iTunes search when the hints answer with an error status or give no terms; the fallback list
 * is the term lower-cased, followed by the result titles. The fake server records requests, so
 * each test checks which endpoint was called and with what query.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_store_test_support.hpp"
#include "logging.hpp"
#include "scraper/app_store.hpp"

namespace ostrel::scraper {
namespace {

using testing::html_reply;
using testing::json_reply;
using testing::own_fixture;
using testing::StoreRig;
using Strings = std::vector<std::string>;

// Path of the hints endpoint on the fake server, used to pick its recorded requests out from the
// search requests.
constexpr const char* kHintsPath = "/WebObjects/MZSearchHints.woa/wa/hints";

// ---- reading the hints ----

TEST(HintsBody, JsonFormKeepsEveryStringTermUnchanged) {
  // The JSON form is neither trimmed nor capped. All fifteen terms come back, and "  spaced  "
  // keeps its spaces.
  Strings hints = parse_hints_body(own_fixture("hints.json"));
  ASSERT_EQ(hints.size(), 15u);
  EXPECT_EQ(hints.front(), "habit tracker");
  EXPECT_EQ(hints[1], "habit 1");
  EXPECT_EQ(hints.back(), "  spaced  ");
}

// The plist form is trimmed and entity-decoded. Strings under keys such as url or title are
// skipped, and so is the blank hint. The twelve hints left are cut to the first ten.
TEST(HintsBody, PlistFormTakesTheFirstTenTermsTrimmedAndDecoded) {
  // Thirteen hint dicts, one of them blank; each also carries a url string and the document a
  // title string, which are not suggestions.
  EXPECT_EQ(parse_hints_body(own_fixture("hints.plist")),
            (Strings{"habit tracker", "habit tracker app", "habit", "habitica", "habits & goals",
                     "habit \"streaks\"", "habit widget", "habit planner", "habit coach", "habit journal"}));
}

// In the entity case, the &#x41; reference and the named entities &lt;, &gt; and &apos; are
// decoded, while an unknown name and &#0; stay as written.
TEST(HintsBody, PlistEdgeShapes) {
  const std::pair<std::string, Strings> cases[] = {
      // Strings in a plain array have no key and all count.
      {"<plist><array><string>a</string><string> b </string></array></plist>", {"a", "b"}},
      // An unclosed last string runs to the end of the body.
      {"<array><string>one</string><string>two", {"one", "two"}},
      {"<dict><key>term</key><string>&#x41;&lt;&gt;&apos;&bogus;&#0;</string></dict>", {"A<>'&bogus;&#0;"}},
      {"<dict><key>title</key><string>Suggestions</string><key>hints</key><array/></dict>", {}},
      {"no strings at all", {}},
      {"", {}},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(parse_hints_body(body), expected) << body;
}

TEST(HintsBody, JsonWithoutUsableHints) {
  // JSON that parses but holds no hints array of objects with string terms gives an empty list.
  // Non-string terms, items that are not objects, a hints object instead of an array and a
  // top-level array are all passed over.
  for (const char* body : {R"({"hints":[]})", R"({"title":"Suggestions"})", R"({"hints":{"term":"a"}})",
                           R"(["a","b"])", R"("text")", R"({"hints":[{"term":1},{"x":"y"},"z"]})"}) {
    EXPECT_TRUE(parse_hints_body(body).empty()) << body;
  }
}

// ---- fetching ----

TEST(AppStoreSuggestions, HintsInEitherForm) {
  StoreRig rig;
  rig.store.set_hints("hab", {"habit", "habit tracker"}, fakes::HintsForm::Plist);
  rig.store.set_hints("Hab it", {"habit", "Habitica"}, fakes::HintsForm::Json);
  logging::Capture capture;
  // "hab" is served in the plist form and "Hab it" in the JSON form, and both lists come back
  // unchanged. "de" keeps country de, while "en" becomes us and the space is sent as %20.
  auto plist = fetch_app_store_suggestions("hab", "de", rig.ctx());
  ASSERT_TRUE(plist) << plist.error();
  EXPECT_EQ(*plist, (Strings{"habit", "habit tracker"}));
  auto json = fetch_app_store_suggestions("Hab it", "en", rig.ctx());
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ(*json, (Strings{"habit", "Habitica"}));

  auto requests = rig.store.server().requests_to(kHintsPath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, std::string(kHintsPath) + "?term=hab&country=de&media=software");
  EXPECT_EQ(requests[1].target, std::string(kHintsPath) + "?term=Hab%20it&country=us&media=software");
  // A hints answer that has terms means no fallback search is made.
  EXPECT_EQ(rig.store.server().count("/search"), 0u);
  EXPECT_TRUE(capture.contains(logging::Level::Debug, "App Store suggestions found"));
}

TEST(AppStoreSuggestions, FallsBackToSearchOnErrorStatusOrNoTerms) {
  // Two error statuses, JSON without hints, a plist with no hints and an empty body each send the
  // call to the fallback search.
  const fakes::Reply hint_replies[] = {json_reply("", 404), html_reply(own_fixture("error.html"), 503),
                                       json_reply(R"({"hints":[]})"), json_reply(R"({"title":"x"})"),
                                       json_reply(fakes::FakeAppStore::hints_body({}, fakes::HintsForm::Plist)),
                                       json_reply("")};
  for (const auto& reply : hint_replies) {
    StoreRig rig;
    rig.store.set_hints_reply(reply);
    rig.store.set_search("Habit", {{.name = "Habit Tracker", .id = 1}, {.name = "habit", .id = 2},
                                   {.name = "Habit Tracker", .id = 3}});
    auto hints = fetch_app_store_suggestions("Habit", "en", rig.ctx());
    ASSERT_TRUE(hints) << hints.error();
    // The term lower-cased first, then every title as the store writes it, repeats kept.
    EXPECT_EQ(*hints, (Strings{"habit", "Habit Tracker", "habit", "Habit Tracker"})) << reply.body;
    auto searches = rig.store.server().requests_to("/search");
    ASSERT_EQ(searches.size(), 1u);
    // The fallback search sends the term as it was given, not lower-cased, and asks for up to 50
    // results.
    EXPECT_EQ(searches[0].target, "/search?term=Habit&country=us&media=software&limit=50");
  }
}

TEST(AppStoreSuggestions, FallbackWithoutResultsIsAnEmptySuccess) {
  // An empty result list, a 403, an HTML page and a result with a null trackName each give an
  // empty list rather than an error. Each takes one search with no wait, so the fallback does not
  // retry.
  const fakes::Reply search_replies[] = {json_reply(own_fixture("search_empty.json")), json_reply("", 403),
                                         html_reply(own_fixture("error.html")),
                                         json_reply(own_fixture("search_null_trackname.json"))};
  for (const auto& reply : search_replies) {
    StoreRig rig;
    rig.store.set_hints_reply(json_reply("", 404));
    rig.store.queue_search_replies({reply});
    auto hints = fetch_app_store_suggestions("ÉCOLE", "fr", rig.ctx());
    ASSERT_TRUE(hints) << hints.error();
    EXPECT_TRUE(hints->empty()) << reply.body;
    EXPECT_EQ(rig.store.server().count("/search"), 1u);
    EXPECT_TRUE(rig.sleeper.waits().empty());
  }
}

TEST(AppStoreSuggestions, FallbackLowerCasesByUnicode) {
  StoreRig rig;
  rig.store.set_hints_reply(json_reply("", 404));
  rig.store.set_search("ÉCOLE", {{.name = "École Pro", .id = 1}});
  auto hints = fetch_app_store_suggestions("ÉCOLE", "fr", rig.ctx());
  ASSERT_TRUE(hints) << hints.error();
  // Lower-casing covers letters beyond ASCII: "ÉCOLE" becomes "école", while the title keeps its
  // capital.
  EXPECT_EQ(*hints, (Strings{"école", "École Pro"}));
}

TEST(AppStoreSuggestions, NetworkFailures) {
  {
    // Hints host unreachable: an error, and no search is made.
    StoreRig rig;
    AppStoreContext ctx = rig.ctx();
    ctx.hints_url = "http://127.0.0.1:" + std::to_string(fakes::closed_port());
    auto hints = fetch_app_store_suggestions("hab", "en", ctx);
    ASSERT_FALSE(hints);
    EXPECT_TRUE(hints.error().starts_with("App Store suggestions request failed: ")) << hints.error();
    // A hints request that cannot be sent at all is not a reason to fall back; only a reply with
    // an error status or no terms is.
    EXPECT_EQ(rig.store.server().count("/search"), 0u);
  }
  {
    // Hints fail with a status, the search host is unreachable: the fallback's error.
    StoreRig rig;
    rig.store.set_hints_reply(json_reply("", 404));
    AppStoreContext ctx = rig.ctx();
    ctx.itunes_url = "http://127.0.0.1:" + std::to_string(fakes::closed_port());
    auto hints = fetch_app_store_suggestions("hab", "en", ctx);
    ASSERT_FALSE(hints);
    EXPECT_TRUE(hints.error().starts_with("Fallback suggestions request failed: ")) << hints.error();
  }
}

}  // namespace
}  // namespace ostrel::scraper
