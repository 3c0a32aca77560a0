// Keyword-scan records: AppMetadata lists, scrape-cache values, KeywordResult writers and
// ReviewInsight readers, including the AI reply fallback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "logging.hpp"
#include "records/keyword_scan.hpp"
#include "support/json.hpp"

namespace ostrel {
namespace {

using support::json::Value;
using ::testing::HasSubstr;

// Records a non-fatal failure for text that does not parse, then returns a default Value so the
// reader under test still receives something.
Value parse(std::string_view text) {
  auto v = support::json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Value());
}

// ---- AppMetadata ----

TEST(AppMetadataRecord, EmptyObjectReadsAllAbsentAndWritesSevenNullsInByteOrder) {
  // An empty object reads as a record with every field absent, equal to a default-built
  // AppMetadata.
  auto list = AppMetadata::from_json(parse("[{}]"));
  ASSERT_TRUE(list.has_value()) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0], AppMetadata{});
  // All seven keys are written with null rather than left out. The keys follow byte order (app_id
  // … store_url), not field order.
  EXPECT_EQ(support::json::write_compact(AppMetadata::to_json(*list)),
            R"([{"app_id":null,"avg_rating":null,"category":null,"developer":null,)"
            R"("download_count":null,"rating_count":null,"store_url":null}])");
}

TEST(AppMetadataRecord, FullRecordRoundTripsAndWholeRatingsGetAFraction) {
  AppMetadata m;
  m.avg_rating = 4.0;
  // The largest uint64 checks that the count is written with all its digits and read back without
  // loss.
  m.rating_count = 18446744073709551615ull;
  m.download_count = "1,000,000+";
  m.developer = "Dev \"Co\"";
  m.category = "Productivity";
  m.app_id = "com.example.app";
  m.store_url = "https://play.google.com/store/apps/details?id=com.example.app";
  const std::vector<AppMetadata> list{m, AppMetadata{}};
  const std::string text = support::json::write_compact(AppMetadata::to_json(list));
  // A whole rating is written as 4.0 rather than 4, keeping the fraction visible in the text.
  EXPECT_THAT(text, HasSubstr(R"("avg_rating":4.0,)"));
  EXPECT_THAT(text, HasSubstr(R"("rating_count":18446744073709551615,)"));
  auto back = AppMetadata::from_json(parse(text));
  ASSERT_TRUE(back.has_value()) << back.error();
  // The default second element must round-trip too, so absent fields survive as null and back.
  EXPECT_EQ(*back, list);
}

TEST(AppMetadataRecord, NonFiniteRatingIsWrittenAsNull) {
  AppMetadata m;
  // NaN has no JSON number form, and to_json emits null for it.
  m.avg_rating = std::numeric_limits<double>::quiet_NaN();
  const Value v = AppMetadata::to_json(std::vector<AppMetadata>{m});
  EXPECT_TRUE(v[0]["avg_rating"].is_null());
}

// One list element as JSON text, whether reading must succeed, and the record expected when it
// does.
struct MetadataCase {
  const char* name;
  const char* element;  // one element of the list
  bool ok;
  // Compared only when ok is true; failing rows leave it default.
  AppMetadata expected;
};

class AppMetadataReadTest : public ::testing::TestWithParam<MetadataCase> {};

TEST_P(AppMetadataReadTest, ReadsOrFailsTheList) {
  const MetadataCase& c = GetParam();
  // from_json reads a list, so the single element is wrapped in brackets.
  auto r = AppMetadata::from_json(parse(std::string("[") + c.element + "]"));
  if (!c.ok) {
    EXPECT_FALSE(r.has_value()) << c.element;
    return;
  }
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0], c.expected);
}

// Helpers that build a record with one field set and the rest absent, for the expected column.
AppMetadata with_rating(double d) {
  AppMetadata m;
  m.avg_rating = d;
  return m;
}
AppMetadata with_count(std::uint64_t n) {
  AppMetadata m;
  m.rating_count = n;
  return m;
}
AppMetadata with_developer(const char* d) {
  AppMetadata m;
  m.developer = d;
  return m;
}

// Ratings accept any JSON number, including 4 and 4e0. Counts need a non-negative integer literal,
// so 12.0 and 1e2 fail even though they are whole. Null reads as absent, strings fail for numbers
// and numbers fail for text. Unknown keys are skipped unchecked, and matching is case-sensitive:
// "Developer":5 is ignored. A seven-value array is read by position, with position 1 as
// rating_count and position 3 as developer.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppMetadataReadTest,
    ::testing::Values(
        MetadataCase{"rating_integer", R"({"avg_rating":4})", true, with_rating(4.0)},
        MetadataCase{"rating_float", R"({"avg_rating":4.25})", true, with_rating(4.25)},
        MetadataCase{"rating_exponent", R"({"avg_rating":4e0})", true, with_rating(4.0)},
        MetadataCase{"rating_string", R"({"avg_rating":"4.5"})", false, {}},
        MetadataCase{"rating_null", R"({"avg_rating":null})", true, {}},
        MetadataCase{"count_integer", R"({"rating_count":12})", true, with_count(12)},
        MetadataCase{"count_float", R"({"rating_count":12.0})", false, {}},
        MetadataCase{"count_exponent", R"({"rating_count":1e2})", false, {}},
        MetadataCase{"count_negative", R"({"rating_count":-1})", false, {}},
        MetadataCase{"count_string", R"({"rating_count":"12"})", false, {}},
        MetadataCase{"count_null", R"({"rating_count":null})", true, {}},
        MetadataCase{"text_null", R"({"developer":null})", true, {}},
        MetadataCase{"text_number", R"({"developer":7})", false, {}},
        MetadataCase{"extra_key_skipped", R"({"developer":"D","title":{"x":[1,2]},"Developer":5})", true,
                     with_developer("D")},
        MetadataCase{"values_in_field_order", R"([null,12,null,"D",null,null,null])", true,
                     [] {
                       AppMetadata m = with_count(12);
                       m.developer = "D";
                       return m;
                     }()},
        MetadataCase{"not_an_object", R"("app")", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A single bad element fails the whole list instead of dropping that element. The error names what
// was expected: a sequence for a non-array, and the record for a non-object element.
TEST(AppMetadataRecord, OneBadElementFailsTheWholeList) {
  auto r = AppMetadata::from_json(parse(R"([{"developer":"A"},{"rating_count":-1},{}])"));
  EXPECT_FALSE(r.has_value());
  auto not_list = AppMetadata::from_json(parse(R"({"developer":"A"})"));
  ASSERT_FALSE(not_list.has_value());
  EXPECT_THAT(not_list.error(), HasSubstr("expected a sequence"));
  auto not_record = AppMetadata::from_json(parse(R"(["A"])"));
  ASSERT_FALSE(not_record.has_value());
  EXPECT_THAT(not_record.error(), HasSubstr("expected struct AppMetadata"));
}

TEST(TitlesList, RoundTripsAndRefusesNonStrings) {
  const std::vector<std::string> titles{"A", "B \u00e9"};
  const Value v = titles_to_json(titles);
  EXPECT_EQ(support::json::write_compact(v), "[\"A\",\"B \u00e9\"]");
  EXPECT_EQ(titles_from_json(v).value(), titles);
  EXPECT_FALSE(titles_from_json(parse(R"(["A",null])")).has_value());
  EXPECT_FALSE(titles_from_json(parse(R"({"titles":[]})")).has_value());
}

// ---- Scrape-cache value ----

TEST(ScrapeCacheValue, WritesMetadataBeforeTitlesWithKeysInByteOrder) {
  AppMetadata m;
  m.avg_rating = 4.5;
  m.rating_count = 120;
  m.app_id = "123";
  m.store_url = "https://apps.apple.com/app/id123";
  const std::vector<std::string> titles{"Habit Tracker"};
  const std::vector<AppMetadata> metadata{m};
  // "metadata" comes before "titles" because keys are written in byte order, and the same holds
  // inside each record.
  const std::string text = write_scrape_cache_value(titles, metadata);
  EXPECT_EQ(text,
            R"({"metadata":[{"app_id":"123","avg_rating":4.5,"category":null,"developer":null,)"
            R"("download_count":null,"rating_count":120,"store_url":"https://apps.apple.com/app/id123"}],)"
            R"("titles":["Habit Tracker"]})");
  auto back = read_scrape_cache_value(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->titles, titles);
  EXPECT_EQ(back->metadata, metadata);
}

// A cache text, the titles expected from it, and how many metadata records must survive.
struct CacheCase {
  const char* name;
  const char* text;
  std::vector<std::string> titles;
  std::size_t metadata_count;
};

class ScrapeCacheReadTest : public ::testing::TestWithParam<CacheCase> {};

// Every row must succeed: a list that fails to read comes back empty while the other list is still
// kept.
TEST_P(ScrapeCacheReadTest, EachListIsReadOnItsOwn) {
  const CacheCase& c = GetParam();
  auto r = read_scrape_cache_value(c.text);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->titles, c.titles);
  EXPECT_EQ(r->metadata.size(), c.metadata_count);
}

// A bare array of strings is read as titles with no metadata. A mixed array, a bare string or an
// empty object yields two empty lists rather than an error. Key order and unknown keys do not
// matter.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScrapeCacheReadTest,
    ::testing::Values(
        CacheCase{"bare_titles_array", R"(["A","B"])", {"A", "B"}, 0},
        CacheCase{"bare_array_not_all_strings", R"(["A",1])", {}, 0},
        CacheCase{"bare_string", R"("A")", {}, 0},
        CacheCase{"empty_object", "{}", {}, 0},
        CacheCase{"bad_metadata_keeps_titles", R"({"metadata":[{},{"rating_count":-1}],"titles":["A","B"]})",
                  {"A", "B"}, 0},
        CacheCase{"bad_titles_keeps_metadata", R"({"metadata":[{},{}],"titles":"A"})", {}, 2},
        CacheCase{"titles_only", R"({"titles":["A"]})", {"A"}, 0},
        CacheCase{"key_order_irrelevant", R"({"titles":["A"],"metadata":[{"developer":"D"}],"x":1})", {"A"},
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScrapeCacheValue, TextThatIsNotJsonIsAnErrorTheCallerTreatsAsAMiss) {
  // Empty text, non-JSON, an unclosed object and a duplicated key are all parse errors. value_or
  // then gives the empty ScrapeCacheValue a caller can treat as a miss.
  for (const char* text : {"", "not json", R"({"titles":["A"])", R"({"titles":["A"],"titles":["B"]})"}) {
    EXPECT_FALSE(read_scrape_cache_value(text).has_value()) << text;
    EXPECT_EQ(read_scrape_cache_value(text).value_or(ScrapeCacheValue{}), ScrapeCacheValue{}) << text;
  }
}

// ---- KeywordResult ----

KeywordResult minimal_result() {
  // Only the fields every result carries are set; every optional stays absent.
  KeywordResult r;
  r.language = "en";
  r.english_keyword = "habit tracker";
  r.translated_keyword = "habit tracker";
  r.opportunity_score = 100;
  r.score_label = "HIGH opportunity";
  r.top_app_titles = {"A", "B"};
  r.store = "App Store";
  return r;
}

// Sets every optional. The first URL is nullopt to check null entries inside the URL list.
KeywordResult full_result() {
  KeywordResult r = minimal_result();
  r.top_app_urls = std::vector<std::optional<std::string>>{std::nullopt, "https://x/2"};
  r.avg_rating = 4.0;
  r.rating_count = 1200;
  r.download_count = "10K+";
  r.developer = "Dev";
  r.category = "Health";
  r.volume_score = 0.1;
  // 100/3 is written with the shortest digits that read back to the same double,
  // 33.333333333333336.
  r.difficulty_score = 100.0 / 3.0;
  return r;
}

// Absent optionals leave their keys out rather than writing null, and write_json keeps field order
// rather than byte order.
TEST(KeywordResultWrite, AbsentOptionalsLeaveTheirKeysOut) {
  EXPECT_EQ(minimal_result().write_json(),
            R"({"language":"en","english_keyword":"habit tracker","translated_keyword":"habit tracker",)"
            R"("opportunity_score":100,"score_label":"HIGH opportunity","top_app_titles":["A","B"],)"
            R"("store":"App Store"})");
}

TEST(KeywordResultWrite, PresentOptionalsInFieldOrderWithNullUrlEntries) {
  EXPECT_EQ(full_result().write_json(),
            R"({"language":"en","english_keyword":"habit tracker","translated_keyword":"habit tracker",)"
            R"("opportunity_score":100,"score_label":"HIGH opportunity","top_app_titles":["A","B"],)"
            R"("top_app_urls":[null,"https://x/2"],"store":"App Store","avg_rating":4.0,"rating_count":1200,)"
            R"("download_count":"10K+","developer":"Dev","category":"Health","volume_score":0.1,)"
            R"("difficulty_score":33.333333333333336})");
}

// A present but non-finite value keeps its key with null, while the absent difficulty_score has no
// key at all. Both to_json and write_json show this.
TEST(KeywordResultWrite, NonFiniteScoresAreWrittenAsNullWithTheirKey) {
  KeywordResult r = minimal_result();
  r.avg_rating = std::numeric_limits<double>::quiet_NaN();
  r.volume_score = std::numeric_limits<double>::infinity();
  const std::string text = r.write_json();
  EXPECT_THAT(text, HasSubstr(R"("avg_rating":null)"));
  EXPECT_THAT(text, HasSubstr(R"("volume_score":null)"));
  const Value v = KeywordResult::to_json(std::vector<KeywordResult>{r});
  ASSERT_TRUE(v[0].contains("avg_rating"));
  EXPECT_TRUE(v[0]["avg_rating"].is_null());
  EXPECT_TRUE(v[0]["volume_score"].is_null());
  EXPECT_FALSE(v[0].contains("difficulty_score"));
}

// The generic Value orders keys by bytes and drops the same absent fields. The minimal result
// therefore keeps only its seven required keys.
TEST(KeywordResultWrite, GenericListOrdersKeysByBytesWithTheSameOmissions) {
  const std::vector<KeywordResult> results{full_result(), minimal_result()};
  const Value v = KeywordResult::to_json(results);
  ASSERT_TRUE(v.is_array());
  std::vector<std::string> keys;
  // Iterating the Value yields keys in its stored order, which this test expects to be byte order.
  for (auto it = v[0].begin(); it != v[0].end(); ++it) keys.push_back(it.key());
  EXPECT_THAT(keys, ::testing::ElementsAre("avg_rating", "category", "developer", "difficulty_score",
                                           "download_count", "english_keyword", "language",
                                           "opportunity_score", "rating_count", "score_label", "store",
                                           "top_app_titles", "top_app_urls", "translated_keyword",
                                           "volume_score"));
  EXPECT_EQ(v[1].size(), 7u);
  EXPECT_EQ(v[0]["opportunity_score"].get<int>(), 100);
  const std::string pretty = support::json::write_pretty(v);
  EXPECT_THAT(pretty, HasSubstr("\"avg_rating\": 4.0,"));
  // Pretty output indents by two spaces per level, so array items sit six spaces deep (list,
  // object, array).
  EXPECT_THAT(pretty, HasSubstr("\"top_app_urls\": [\n      null,\n      \"https://x/2\"\n    ],"));
  // The list writer is each record's write_json joined by commas inside brackets, with no spaces.
  EXPECT_EQ(KeywordResult::write_json(results), "[" + full_result().write_json() + "," +
                                                    minimal_result().write_json() + "]");
}

// ---- ReviewInsight ----

TEST(ReviewInsightWrite, AllFiveKeysInFieldOrder) {
  // The fields in order are label, description, severity, keywords and source_apps. An empty
  // source_apps is still written as [].
  ReviewInsight i{"Sync issues", "Data \"vanishes\".", "high", {"offline sync"}, {}};
  EXPECT_EQ(i.write_json(),
            R"({"label":"Sync issues","description":"Data \"vanishes\".","severity":"high",)"
            R"("keywords":["offline sync"],"source_apps":[]})");
  const std::vector<ReviewInsight> list{i, i};
  EXPECT_EQ(ReviewInsight::write_json(list), "[" + i.write_json() + "," + i.write_json() + "]");
  EXPECT_EQ(ReviewInsight::write_json(std::vector<ReviewInsight>{}), "[]");
}

// An empty error_part matches any message, since every string contains the empty substring.
struct InsightCase {
  const char* name;
  const char* text;
  bool ok;
  const char* error_part;
};

class ReviewInsightReadTest : public ::testing::TestWithParam<InsightCase> {};

TEST_P(ReviewInsightReadTest, ReadsOrRefuses) {
  const InsightCase& c = GetParam();
  auto r = ReviewInsight::from_json_text(c.text);
  if (c.ok) {
    ASSERT_TRUE(r.has_value()) << r.error();
  } else {
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error(), HasSubstr(c.error_part));
  }
}

// source_apps may be left out, but it may not be null. keywords and label are required, and
// severity must be a string. Unknown keys are skipped, while a duplicate key or trailing text is
// refused. A syntax error names its line, and a four-value array is read by position with
// source_apps missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReviewInsightReadTest,
    ::testing::Values(
        InsightCase{"no_source_apps", R"({"label":"L","description":"D","severity":"high","keywords":[]})", true,
                    ""},
        InsightCase{"source_apps_null",
                    R"({"label":"L","description":"D","severity":"high","keywords":[],"source_apps":null})", false,
                    "invalid type: null"},
        InsightCase{"no_keywords", R"({"label":"L","description":"D","severity":"high"})", false,
                    "missing field `keywords`"},
        InsightCase{"no_label", R"({"description":"D","severity":"high","keywords":[]})", false,
                    "missing field `label`"},
        InsightCase{"extra_key", R"({"label":"L","description":"D","severity":"x","keywords":[],"score":{"a":1}})",
                    true, ""},
        InsightCase{"keyword_not_string", R"({"label":"L","description":"D","severity":"high","keywords":["a",1]})",
                    false, "invalid type: integer `1`"},
        InsightCase{"severity_null", R"({"label":"L","description":"D","severity":null,"keywords":[]})", false,
                    "invalid type: null"},
        InsightCase{"duplicate_key", R"({"label":"L","label":"M","description":"D","severity":"high","keywords":[]})",
                    false, ""},
        InsightCase{"trailing_text", R"({"label":"L","description":"D","severity":"high","keywords":[]} x)", false,
                    ""},
        InsightCase{"syntax_error", "{\n\"label\": }", false, "line 2"},
        InsightCase{"values_in_field_order", R"(["L","D","low",["k"]])", true, ""},
        InsightCase{"not_a_record", R"("L")", false, "expected struct ReviewInsight"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReviewInsightRead, KeepsValuesAndTakesAnySeverity) {
  // Keys arrive in reverse order, and "critical" shows severity is not limited to a fixed set of
  // words.
  auto r = ReviewInsight::from_json_text(
      R"({"source_apps":["App A"],"severity":"critical","keywords":["k1","k2"],"description":"D","label":"L"})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, (ReviewInsight{"L", "D", "critical", {"k1", "k2"}, {"App A"}}));
}

TEST(ReviewInsightReply, ArrayIsReadWithoutWarning) {
  // Capture collects the log events raised while it is in scope, so an empty list proves no
  // warning was logged.
  logging::Capture capture;
  auto r = read_review_insights_reply(
      R"( [{"label":"A","description":"D","severity":"high","keywords":[]},
           {"label":"B","description":"D","severity":"low","keywords":["k"],"source_apps":["X"]}] )");
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[1].label, "B");
  EXPECT_TRUE(capture.events().empty());
}

TEST(ReviewInsightReply, SingleObjectIsWrappedWithAWarning) {
  logging::Capture capture;
  // Whitespace and a newline after the object are accepted.
  auto r = read_review_insights_reply(R"({"label":"A","description":"D","severity":"high","keywords":[]}
  )");
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].label, "A");
  const auto events = capture.events();
  // A single object is wrapped into a one-element list and logs exactly one Warn event under
  // "ostrel::ai".
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Warn);
  EXPECT_EQ(events[0].target, "ostrel::ai");
  EXPECT_EQ(events[0].message, "AI returned single review insight object instead of array, wrapping");
}

TEST(ReviewInsightReply, FailureCarriesTheArrayErrorAndTheRawReply) {
  // keywords is missing, so neither the array reading nor the single-object reading succeeds.
  const std::string sanitized = R"({"label":"A","description":"D","severity":"high"})";
  const std::string raw = "```json\n" + sanitized + "\n```";
  auto list_error = ReviewInsight::list_from_json_text(sanitized);
  ASSERT_FALSE(list_error.has_value());
  auto r = read_review_insights_reply(sanitized, raw);
  ASSERT_FALSE(r.has_value());
  // The failure message joins a fixed prefix, the array reader's own error for the sanitized text,
  // and "\nRaw: " followed by the second argument.
  EXPECT_EQ(r.error(), "Failed to parse review insights: " + list_error.error() + "\nRaw: " + raw);

  // With one argument, the raw part of the message is that same text.
  auto prose = read_review_insights_reply("Here are the pain points: none.");
  ASSERT_FALSE(prose.has_value());
  EXPECT_EQ(prose.error().rfind("Failed to parse review insights: ", 0), 0u);
  EXPECT_TRUE(prose.error().ends_with("\nRaw: Here are the pain points: none.")) << prose.error();

  // One bad element fails the whole array; the array is not taken for one record either.
  auto partial = read_review_insights_reply(
      R"([{"label":"A","description":"D","severity":"high","keywords":[]},{"label":"B"}])");
  ASSERT_FALSE(partial.has_value());
  // The error names the bad element's missing field, so it comes from reading the array.
  EXPECT_THAT(partial.error(), HasSubstr("missing field `description`"));
}

}  // namespace
}  // namespace ostrel
