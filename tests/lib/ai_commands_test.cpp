// The AI commands through the dispatcher against the loopback AI endpoint.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/fake_ai.hpp"
#include "lib/command_driver.hpp"
#include "support/clock.hpp"

namespace ostrel::lib {
namespace {

using testing::arg_error;
using testing::CommandDriver;
using support::json::Value;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class AiCommands : public ::testing::Test {
 protected:
  AiCommands() { d_.context().sleeper = &sleeper_; }
  std::string config() const {
    return R"("aiConfig":{"api_base_url":")" + ai_.base_url() + R"(","api_key":null,"model_name":"test-model"})";
  }
  fakes::FakeAi ai_;
  support::RecordingSleeper sleeper_;
  CommandDriver d_;
};

TEST_F(AiCommands, TranslateScreenshotTextsKeepsTheReplysOrderAndChecksThePairs) {
  EXPECT_EQ(d_.ok("cmd_translate_screenshot_texts", R"({"texts":[],"language":"de",)" + config() + "}"),
            Value::array());
  EXPECT_EQ(ai_.call_count(), 0u);

  ai_.reply_content(R"([{"id":"t2","text":"Zwei"},{"id":5,"text":"x"},{"id":"t1","text":"Eins"}])");
  const auto got = d_.ok("cmd_translate_screenshot_texts",
                         R"({"texts":[["t1","One"],["t2","Two"]],"language":"German",)" + config() + "}");
  EXPECT_EQ(support::json::write_compact(got), R"([["t2","Zwei"],["t1","Eins"]])");

  for (const char* bad : {R"([[]])", R"([["a"]])", R"([["a","b","c"]])", R"([{"id":"a","text":"b"}])", R"([["a",1]])"}) {
    EXPECT_THAT(d_.error("cmd_translate_screenshot_texts",
                         std::string(R"({"texts":)") + bad + R"(,"language":"de",)" + config() + "}"),
                StartsWith("invalid args `texts` for command `cmd_translate_screenshot_texts`: "))
        << bad;
  }
  EXPECT_EQ(ai_.call_count(), 1u);
}

TEST_F(AiCommands, ConnectionTest) {
  const std::string slashes = R"({"aiConfig":{"api_base_url":")" + ai_.base_url() + R"(//","api_key":"","model_name":"m"}})";
  EXPECT_EQ(d_.ok("cmd_test_ai_connection", slashes), "Connection successful! API is reachable.");
  ASSERT_EQ(ai_.models_requests().size(), 1u);
  EXPECT_FALSE(ai_.models_requests()[0].header("authorization"));

  fakes::Reply denied;
  denied.status = 401;
  denied.body = "no key";
  ai_.models_reply(denied);
  EXPECT_THAT(d_.error("cmd_test_ai_connection", "{" + config() + "}"), ::testing::AllOf(StartsWith("API returned 401"), HasSubstr("no key")));
  EXPECT_EQ(d_.error("cmd_test_ai_connection"),
            arg_error("cmd_test_ai_connection", "aiConfig", "command cmd_test_ai_connection missing required key aiConfig"));
}

TEST_F(AiCommands, GenerateListingPicksTheGenerator) {
  ai_.respond([](const fakes::ChatCall&) {
    fakes::Reply r;
    r.body = fakes::chat_body({R"({"title":"Habit","subtitle":"Track","description":"Track habits daily."})"});
    return r;
  });
  const std::string base = R"("keywords":["habit"],"language":"en","tone":"playful")";
  auto plain = d_.ok("cmd_generate_listing", R"({"request":{)" + base + R"(,"field":"description"},)" + config() + "}");
  EXPECT_EQ(plain.at("title"), "Habit");
  EXPECT_EQ(plain.at("subtitle"), "Track");
  EXPECT_EQ(ai_.call_count(), 1u);

  // A store and a field of the full listing: the full generator, which answers per store.
  auto full = d_.ok("cmd_generate_listing", R"({"request":{)" + base + R"(,"store":"google_play"},)" + config() + "}");
  EXPECT_TRUE(full.contains("app_name"));
  EXPECT_TRUE(full.contains("short_description"));
  EXPECT_FALSE(full.contains("subtitle"));

  EXPECT_THAT(d_.error("cmd_generate_listing",
                       R"({"request":{"keywords":["a"],"language":"en","store":"app_store"},)" + config() + "}"),
              StartsWith("invalid args `request` for command `cmd_generate_listing`: "));
  EXPECT_THAT(d_.error("cmd_generate_listing", R"({"request":{)" + base + R"(,"store":null},)" + config() + "}"),
              StartsWith("invalid args `request` for command `cmd_generate_listing`: "));
}

StoreListing source_listing() {
  StoreListing l;
  l.project_id = 0;
  l.store = "google_play";
  l.language = "en";
  l.brand_name = "Habitly";
  l.app_name = "Habitly";
  l.description = "Track your habits.";
  l.short_description = "Habits, tracked.";
  l.subtitle = "unused";
  l.screenshots_json = "[]";
  l.target_keywords = "";
  return l;
}

TEST_F(AiCommands, QuickExpansion) {
  auto source = d_.db().create_listing(source_listing());
  ASSERT_TRUE(source) << source.error();
  const std::string id = std::to_string(source->id);
  auto expand = [&](std::string_view store, std::string_view language) {
    return R"({"sourceListingId":)" + id + R"(,"targetStore":")" + std::string(store) + R"(","targetLanguage":")" +
           std::string(language) + R"(",)" + config() + "}";
  };
  // The source's own language, in its group: refused before any request.
  EXPECT_EQ(d_.error("cmd_expand_to_market_quick", expand("google_play", "en")),
            "A EN listing already exists for this app. Switch to it using the language bar.");
  EXPECT_EQ(ai_.call_count(), 0u);

  // The AI endpoint down: the source's texts in the new language's slot.
  ai_.reply_status(500, "down");
  auto made = d_.ok("cmd_expand_to_market_quick", expand("google_play", "de"));
  EXPECT_EQ(made.at("language"), "de");
  EXPECT_EQ(made.at("app_name"), "Habitly");
  EXPECT_EQ(made.at("short_description"), "Habits, tracked.");
  EXPECT_EQ(made.at("subtitle"), "");  // not a Google Play field
  EXPECT_EQ(made.at("listing_group_id"), source->listing_group_id);
  EXPECT_EQ(made.at("screenshots_json"), "[]");
  EXPECT_EQ(d_.error("cmd_expand_to_market_quick", expand("google_play", "de")),
            "A DE listing already exists for this app. Switch to it using the language bar.");
  EXPECT_THAT(d_.error("cmd_expand_to_market_quick", R"({"sourceListingId":999999,"targetStore":"x","targetLanguage":"fr",)" +
                                                         config() + "}"),
              ::testing::Not(::testing::IsEmpty()));
}

}  // namespace
}  // namespace ostrel::lib
