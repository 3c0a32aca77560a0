// Export of all research data and its import, into a fresh store and into one that has data.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>

#include "db/database.hpp"
#include "db/export_import.hpp"
#include "db_test_util.hpp"
#include "support/json.hpp"

namespace ostrel::db {
namespace {

using testing::open_db;
using testing::RawDb;
using testing::TempDir;

// Builds a KeywordResult whose English form is "en: " plus the keyword, so result("blitz", 55)
// gives "en: blitz" and "blitz". The English form must be built before keyword is moved into
// translated_keyword, or it would read a moved-from string. The titles hold a quote and a
// non-ASCII character so the export's nested-JSON escaping has something to do.
KeywordResult result(std::string keyword, std::uint8_t score, std::string language = "en") {
  KeywordResult r;
  r.language = std::move(language);
  r.english_keyword = "en: " + keyword;
  r.translated_keyword = std::move(keyword);
  r.opportunity_score = score;
  r.score_label = "MEDIUM opportunity";
  r.top_app_titles = {"Chess \"Pro\"", "Schach Uhr ♞"};
  r.store = "App Store";
  return r;
}

// Each object's keys in ascending byte order, at every level.
void expect_sorted_keys(const support::json::Ordered& v, const std::string& where = "$") {
  // Walks objects and arrays recursively, passing down a path such as "$.keyword_results[0]" for
  // failure messages. std::string comparison goes byte by byte, and EXPECT_LT is strict, so a
  // repeated key fails as well as a misplaced one.
  if (v.is_object()) {
    std::string previous;
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) {
        EXPECT_LT(previous, it.key()) << where;
      }
      previous = it.key();
      first = false;
      expect_sorted_keys(it.value(), where + "." + it.key());
    }
  } else if (v.is_array()) {
    for (std::size_t i = 0; i < v.size(); ++i) expect_sorted_keys(v[i], where + "[" + std::to_string(i) + "]");
  }
}

// Replaces the export time with "T" so two exports can be compared whole. The pattern expects
// exactly one space after the colon, which matches the pretty-printed form the exports use.
std::string without_time(std::string text) {
  static const std::regex kTime("\"exported_at\": \"[^\"]*\"");
  return std::regex_replace(text, kTime, "\"exported_at\": \"T\"");
}

// Every row of the four exported tables, plus the columns the export leaves out, for
// before-and-after comparisons.
std::vector<std::string> snapshot(RawDb& raw) {
  // Each row is prefixed with its query, so rows from different tables never compare equal by
  // accident. ORDER BY makes the result independent of storage order. sqlite_sequence holds the
  // AUTOINCREMENT counters, so an insert that is rolled back or deleted still shows up as a
  // difference.
  std::vector<std::string> out;
  for (const char* sql : {"SELECT * FROM projects ORDER BY id", "SELECT * FROM scans ORDER BY id",
                          "SELECT * FROM keyword_results ORDER BY id", "SELECT * FROM favorites ORDER BY id",
                          "SELECT * FROM sqlite_sequence ORDER BY name"}) {
    for (auto& row : raw.rows(sql)) out.push_back(std::string(sql) + ": " + row);
  }
  return out;
}

// Members are initialised in declaration order, so tmp exists before db and raw open files in its
// path. Both connections use the same file, which lets raw set up states that the Database API
// cannot produce.
class ExportImportTest : public ::testing::Test {
 protected:
  // Two projects, three scans (all in project 1, which is where an import files them), results
  // with and without their optional facts, and two favourites.
  void fill(Database& db, RawDb& raw) {
    // On a fresh store the ids are 1 and 2. The description carries quotes, a newline and a tab so
    // the export's escaping can be checked.
    ASSERT_EQ(db.create_project("Chess", "Clocks \"and\" timers\n\ttabbed").value(), 1);
    ASSERT_EQ(db.create_project("Ünïcödé ♞", "").value(), 2);
    // Both scans share the idea "chess clock". The third scan gets no results, so the export holds
    // an empty scan.
    const auto s1 = static_cast<std::uint64_t>(db.create_scan("chess clock", {"en", "de"}, 1).value());
    const auto s2 = static_cast<std::uint64_t>(db.create_scan("chess clock", {"en"}, 1).value());
    ASSERT_TRUE(db.create_scan("empty scan", {"fr"}, 1));
    // Ids 1 to 3 give the timestamps 2025-03-01, 2025-03-02 and 2025-03-03 at 10:00:00.
    // ImportSkipsWhatTheStoreHolds relies on scan 1 having the first of these.
    raw.exec("UPDATE scans SET timestamp = '2025-03-0' || id || ' 10:00:00'");
    ASSERT_TRUE(db.update_scan_error_count(s2, 4));
    auto full = result("chess timer", 72);
    full.avg_rating = 4.0;
    full.rating_count = 12345;
    full.download_count = "1M+";
    full.developer = "Dev \x01 Co";
    full.category = "Board";
    full.volume_score = 10;  // not exported
    ASSERT_TRUE(db.save_keyword_result(s1, full));
    // A score of 39 is stored as an integer. After a round trip, its SQLite type is checked to be
    // integer again.
    ASSERT_TRUE(db.save_keyword_result(s1, result("schachuhr", 39, "de")));
    ASSERT_TRUE(db.save_keyword_result(s2, result("chess timer", 80)));
    ASSERT_TRUE(db.save_keyword_result(s2, result("blitz", 55)));
    // This favourite fills every optional field. The next one leaves them empty and is exported
    // with nulls.
    FavoriteEntry fav;
    fav.keyword = "chess timer";
    fav.language = "en";
    fav.score = 72;
    fav.score_label = "HIGH";
    fav.store = "App Store";
    fav.notes = "shortlist";
    ASSERT_TRUE(db.add_favorite(fav));
    FavoriteEntry bare;
    bare.keyword = "blitz";
    bare.language = "de";
    ASSERT_TRUE(db.add_favorite(bare));
    // Import stamps projects and favourites anew; fix the stamps so exports compare.
    raw.exec("UPDATE projects SET created_at = '2025-01-01 00:00:00', updated_at = '2025-01-02 00:00:00'");
    raw.exec("UPDATE favorites SET created_at = '2025-01-03 00:00:00'");
  }

  TempDir tmp;
  Database db = open_db(tmp.path());
  RawDb raw{tmp.path()};
};

// An empty store still exports every section, as empty arrays. Keys are sorted, the indent is two
// spaces, version is 1 and there is no trailing newline.
TEST_F(ExportImportTest, EmptyStoreExport) {
  auto text = db.export_all_data();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(without_time(*text),
            "{\n  \"app\": \"Ostrel\",\n  \"exported_at\": \"T\",\n  \"favorites\": [],\n  \"keyword_results\": [],\n"
            "  \"projects\": [],\n  \"scans\": [],\n  \"version\": 1\n}");
  auto doc = support::json::parse(*text).value();
  // The export time is UTC with an explicit +00:00. It has either no fraction or exactly 3, 6 or 9
  // fraction digits.
  EXPECT_TRUE(std::regex_match(doc["exported_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << doc["exported_at"];
}

// The fraction uses the shortest of 0, 3, 6 or 9 digits that holds it exactly. For example, 5 ms
// becomes ".005", and 123456700 ns needs nine digits, keeping its trailing zeros.
TEST(ExportTimestamp, FractionDigits) {
  using namespace std::chrono;
  const sys_seconds base = sys_days{year{2025} / 3 / 1} + hours(14) + minutes(5) + seconds(9);
  struct Case {
    nanoseconds fraction;
    const char* text;
  };
  const Case cases[] = {
      {nanoseconds(0), "2025-03-01T14:05:09+00:00"},
      {milliseconds(123), "2025-03-01T14:05:09.123+00:00"},
      {milliseconds(5), "2025-03-01T14:05:09.005+00:00"},
      {microseconds(123456), "2025-03-01T14:05:09.123456+00:00"},
      {microseconds(1), "2025-03-01T14:05:09.000001+00:00"},
      {nanoseconds(123456700), "2025-03-01T14:05:09.123456700+00:00"},
      {nanoseconds(1), "2025-03-01T14:05:09.000000001+00:00"},
  };
  for (const auto& c : cases) {
    // export_timestamp takes a system_clock time point, so the sum is cast to that clock's
    // duration first.
    EXPECT_EQ(detail::export_timestamp(time_point_cast<system_clock::duration>(base + c.fraction)), c.text);
  }
  // The epoch has no fraction, so no dot is printed.
  EXPECT_EQ(detail::export_timestamp(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
}

TEST_F(ExportImportTest, ExportForm) {
  fill(db, raw);
  // A fractional score (left by an older import) is exported as the real it is.
  raw.exec("UPDATE keyword_results SET opportunity_score = 72.5 WHERE translated_keyword = 'blitz'");
  auto text = db.export_all_data();
  ASSERT_TRUE(text) << text.error();
  // This parse keeps the keys in the order the text had them, which is what makes the sort check
  // meaningful.
  auto ordered = support::json::parse_ordered(*text);
  ASSERT_TRUE(ordered) << ordered.error();
  expect_sorted_keys(*ordered);

  const auto& kr = (*ordered)["keyword_results"];
  // kr[0] is fill's first result, the one that has every optional fact. Its key list shows that
  // results carry scan_id but no id of their own.
  ASSERT_EQ(kr.size(), 4u);
  std::vector<std::string> keys;
  for (auto it = kr[0].begin(); it != kr[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"avg_rating", "category", "developer", "download_count", "english_keyword",
                                            "language", "opportunity_score", "rating_count", "scan_id", "score_label",
                                            "store", "top_app_titles_json", "translated_keyword"}));
  // Whole reals keep ".0"; control characters are \u00xx in lower case; other text is unescaped.
  EXPECT_NE(text->find("\"opportunity_score\": 72.0,"), std::string::npos);
  EXPECT_NE(text->find("\"opportunity_score\": 72.5,"), std::string::npos);
  EXPECT_NE(text->find("\"avg_rating\": 4.0,"), std::string::npos);
  EXPECT_NE(text->find("\"developer\": \"Dev \\u0001 Co\","), std::string::npos);
  EXPECT_NE(text->find("\"name\": \"Ünïcödé ♞\""), std::string::npos);
  EXPECT_NE(text->find("\"description\": \"Clocks \\\"and\\\" timers\\n\\ttabbed\""), std::string::npos);
  // The titles are a JSON string inside a JSON string. The outer quotes are escaped once, and the
  // quotes around Pro are escaped twice.
  EXPECT_NE(text->find("\"top_app_titles_json\": \"[\\\"Chess \\\\\\\"Pro\\\\\\\"\\\",\\\"Schach Uhr ♞\\\"]\""),
            std::string::npos);
  // volume_score and the scans' status column are left out of the document entirely.
  EXPECT_EQ(text->find("volume_score"), std::string::npos);
  EXPECT_EQ(text->find("status"), std::string::npos);
  EXPECT_EQ(text->back(), '}');

  // favorites[1] is fill's bare favourite. Its missing optionals are written as null, while notes
  // is an empty string.
  const auto& fav = (*ordered)["favorites"][1];
  EXPECT_EQ(support::json::write_compact(fav),
            "{\"created_at\":\"2025-01-03 00:00:00\",\"id\":2,\"keyword\":\"blitz\",\"language\":\"de\","
            "\"notes\":\"\",\"score\":null,\"score_label\":null,\"source_scan_id\":null,\"store\":null}");
  EXPECT_EQ(support::json::write_compact((*ordered)["scans"][1]),
            "{\"app_idea\":\"chess clock\",\"chosen_languages\":\"en\",\"error_count\":4,\"id\":2,\"project_id\":1,"
            "\"timestamp\":\"2025-03-02 10:00:00\"}");
}

// A fresh store hands out ids from 1 in the same order, so the second export can match the first
// exactly.
TEST_F(ExportImportTest, ExportThenImportIntoAFreshStoreGivesTheSameData) {
  fill(db, raw);
  const std::string exported = db.export_all_data().value();

  TempDir other_dir;
  Database other = open_db(other_dir.path());
  RawDb other_raw{other_dir.path()};
  auto counts = other.import_data(exported);
  ASSERT_TRUE(counts) << counts.error();
  // The counts are scans, keyword results and favourites, in that order. Projects are not counted.
  EXPECT_EQ(*counts, (ImportCounts{3, 4, 2}));
  // The import stamps projects and favourites with the current time. Resetting them to fill's
  // stamps lets the two exports differ only in exported_at.
  other_raw.exec("UPDATE projects SET created_at = '2025-01-01 00:00:00', updated_at = '2025-01-02 00:00:00'");
  other_raw.exec("UPDATE favorites SET created_at = '2025-01-03 00:00:00'");
  EXPECT_EQ(without_time(other.export_all_data().value()), without_time(exported));
  // Exported as 39.0, stored again as the integer the readers take.
  EXPECT_EQ(other_raw.value("SELECT typeof(opportunity_score) FROM keyword_results WHERE translated_keyword = 'schachuhr'"),
            "integer");
  // The readers would refuse a real-typed score, so reading the scan back confirms the scores were
  // stored as integers.
  EXPECT_TRUE(other.get_detailed_scan(1)) << "the imported scan reads back";

  // The same document again finds everything in place.
  const auto before = snapshot(other_raw);
  auto again = other.import_data(exported);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, (ImportCounts{0, 0, 0}));
  EXPECT_EQ(snapshot(other_raw), before);
}

TEST_F(ExportImportTest, ImportRules) {
  struct Case {
    const char* name;
    const char* doc;
    ImportCounts counts;
    const char* check_sql;
    const char* check;
  };
  // Each case starts from an empty store, so the new ids begin at 1. The check query reads back
  // whatever the case is about.
  const Case cases[] = {
      {"empty object", "{}", {0, 0, 0}, "SELECT COUNT(*) FROM projects", "0"},
      {"array", "[]", {0, 0, 0}, "SELECT COUNT(*) FROM projects", "0"},
      {"null", " null ", {0, 0, 0}, "SELECT COUNT(*) FROM projects", "0"},
      {"wrong types count as missing", R"({"projects": {}, "scans": "x", "favorites": 3})", {0, 0, 0},
       "SELECT COUNT(*) FROM projects", "0"},
      {"scans without a project go to a new Default project",
       R"({"scans": [{"id": 5, "timestamp": "t", "app_idea": "a", "chosen_languages": "en", "error_count": 4294967298}]})",
       {1, 0, 0}, "SELECT p.id || p.name || '|' || s.project_id || '|' || s.error_count || s.status || s.seed_keywords "
                  "FROM projects p, scans s",
       "1Default|1|2done"},
      {"first imported project becomes project 1",
       R"({"projects": [{"name": "Mine"}, {"id": 1}, {"name": 7}], "scans": [{"timestamp": "t", "app_idea": "a"}]})",
       {1, 0, 0}, "SELECT group_concat(id || name, ',') FROM projects", "1Mine,2Imported"},
      {"duplicate scans: the first wins and the second's results are dropped",
       R"({"scans": [{"id": 1, "timestamp": "t", "app_idea": "a"}, {"id": 2, "timestamp": "t", "app_idea": "a"}],
           "keyword_results": [{"scan_id": 1, "translated_keyword": "k1"}, {"scan_id": 2, "translated_keyword": "k2"},
                               {"scan_id": 9, "translated_keyword": "k9"}]})",
       {1, 1, 0}, "SELECT group_concat(translated_keyword) FROM keyword_results", "k1"},
      {"a repeated old id sends the results to the later scan",
       R"({"scans": [{"id": 3, "timestamp": "t1", "app_idea": "a"}, {"id": 3, "timestamp": "t2", "app_idea": "a"}],
           "keyword_results": [{"scan_id": 3, "translated_keyword": "k", "opportunity_score": 72.0}]})",
       {2, 1, 0}, "SELECT s.timestamp || '|' || kr.opportunity_score || typeof(kr.opportunity_score) || '|' || "
                  "kr.top_app_titles_json FROM keyword_results kr JOIN scans s ON s.id = kr.scan_id",
       "t2|72integer|[]"},
      {"favourites are one per keyword and language, whatever the store",
       R"({"favorites": [{"keyword": "k", "language": "en", "store": "App Store", "score": 70, "source_scan_id": 4},
                         {"keyword": "k", "language": "en", "store": "Google Play"},
                         {"keyword": "k", "language": "de", "notes": "n"}]})",
       {0, 0, 2}, "SELECT group_concat(language || ':' || COALESCE(store, '-') || ':' || COALESCE(score, '-') || ':' || "
                  "notes || ':' || COALESCE(source_scan_id, 'none'), ',') FROM favorites",
       "en:App Store:70::none,de:-:-:n:none"},
  };
  for (const auto& c : cases) {
    // Back to a store that has never held a row.
    raw.exec("DELETE FROM keyword_results; DELETE FROM scans; DELETE FROM favorites; DELETE FROM projects; "
             "DELETE FROM sqlite_sequence;");
    // Sections of the wrong JSON type are ignored like missing ones rather than failing. In the
    // "Default" case, 4294967298 is 2^32 + 2 and is stored as 2; SQLite's || would give NULL if
    // any part were NULL, so seed_keywords is stored as an empty string. In the "Imported" case,
    // entries without a string name both become one project named "Imported". Results whose scan
    // was skipped, or whose scan is unknown (9), are dropped. A missing title list is stored as
    // "[]". Of two favourites that share keyword and language, the first is kept and its
    // source_scan_id is not.
    auto counts = db.import_data(c.doc);
    ASSERT_TRUE(counts) << c.name << ": " << counts.error();
    EXPECT_EQ(*counts, c.counts) << c.name;
    EXPECT_EQ(raw.value(c.check_sql), c.check) << c.name;
  }
}

// Scan 1 moves to project 2, yet an incoming scan with its timestamp and idea is still skipped,
// along with its results. The scan dated 2025-03-09 is new. Projects are matched by name, so only
// "New" is added. The Google Play favourite repeats the stored "chess timer"/"en" pair and is
// skipped.
TEST_F(ExportImportTest, ImportSkipsWhatTheStoreHolds) {
  fill(db, raw);
  // A scan of another project with the same time and idea is still a duplicate.
  raw.exec("UPDATE scans SET project_id = 2 WHERE id = 1");
  auto counts = db.import_data(R"({
    "projects": [{"name": "Chess"}, {"name": "New"}],
    "scans": [{"id": 1, "timestamp": "2025-03-01 10:00:00", "app_idea": "chess clock"},
              {"id": 2, "timestamp": "2025-03-09 10:00:00", "app_idea": "chess clock"}],
    "keyword_results": [{"scan_id": 1, "translated_keyword": "dropped"}, {"scan_id": 2, "translated_keyword": "kept"}],
    "favorites": [{"keyword": "chess timer", "language": "en", "store": "Google Play"}]
  })");
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(*counts, (ImportCounts{1, 1, 0}));
  EXPECT_EQ(raw.value("SELECT group_concat(name, ',') FROM projects"), "Chess,Ünïcödé ♞,New");
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM keyword_results WHERE translated_keyword = 'dropped'"), "0");
}

// The whole import runs as one unit. When the second, identical result fails, the project, scan
// and first result written before it are gone too.
TEST_F(ExportImportTest, ImportThatFailsHalfWayLeavesTheStoreUnchanged) {
  fill(db, raw);
  const auto before = snapshot(raw);
  // Everything up to the repeated result would be new; the repeat breaks the unique index.
  auto r = db.import_data(R"({
    "projects": [{"name": "Fresh"}],
    "scans": [{"id": 10, "timestamp": "2030-01-01 00:00:00", "app_idea": "new idea"}],
    "keyword_results": [
      {"scan_id": 10, "language": "en", "translated_keyword": "k", "store": "App Store"},
      {"scan_id": 10, "language": "en", "translated_keyword": "k", "store": "App Store"}],
    "favorites": [{"keyword": "never", "language": "en"}]
  })");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Import failed at keyword_results[1], nothing was imported: UNIQUE constraint failed: "
            "keyword_results.scan_id, keyword_results.translated_keyword, keyword_results.store, "
            "keyword_results.language");
  EXPECT_EQ(snapshot(raw), before);

  // A count too large to store fails the same way.
  auto big = db.import_data(R"({"scans": [{"id": 1, "timestamp": "x", "app_idea": "y"}],
                                "keyword_results": [{"scan_id": 1, "rating_count": 18446744073709551615}]})");
  ASSERT_FALSE(big);
  EXPECT_NE(big.error().find("Import failed at keyword_results[0], nothing was imported: "), std::string::npos)
      << big.error();
  EXPECT_EQ(snapshot(raw), before);

  // Text that is not JSON is refused before anything is touched.
  auto bad = db.import_data("{\"projects\": [");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("Invalid JSON: ", 0), 0u) << bad.error();
  EXPECT_NE(bad.error().find("at line 1 column"), std::string::npos) << bad.error();
}

// A score the readers refuse would make the whole scan (or every favourite) unreadable after the
// import; the document is refused instead, naming the row.
TEST_F(ExportImportTest, ImportRefusesScoresTheReadersCannotTake) {
  fill(db, raw);
  const auto before = snapshot(raw);
  struct Case {
    const char* element;
    const char* error;
  };
  // Keyword scores must be whole numbers from 0 to 255, and favourite scores whole numbers from 0
  // to 4294967295. The first case shows the index points at the offending row, not the first row.
  // 1e300 is reported in the form 1e+300.
  const Case cases[] = {
      {R"("keyword_results": [{"scan_id": 10, "translated_keyword": "a", "opportunity_score": 50},
                              {"scan_id": 10, "translated_keyword": "b", "opportunity_score": 72.5}])",
       "Import failed at keyword_results[1], nothing was imported: opportunity_score 72.5 is not a whole number from 0 "
       "to 255"},
      {R"("keyword_results": [{"scan_id": 10, "opportunity_score": 300}])",
       "Import failed at keyword_results[0], nothing was imported: opportunity_score 300 is not a whole number from 0 "
       "to 255"},
      {R"("keyword_results": [{"scan_id": 10, "opportunity_score": -1}])",
       "Import failed at keyword_results[0], nothing was imported: opportunity_score -1 is not a whole number from 0 "
       "to 255"},
      {R"("keyword_results": [{"scan_id": 10, "opportunity_score": 1e300}])",
       "Import failed at keyword_results[0], nothing was imported: opportunity_score 1e+300 is not a whole number "
       "from 0 to 255"},
      {R"("favorites": [{"keyword": "new", "language": "en", "score": 3.5}])",
       "Import failed at favorites[0], nothing was imported: score 3.5 is not a whole number from 0 to 4294967295"},
      {R"("favorites": [{"keyword": "new", "language": "en", "score": 4294967296}])",
       "Import failed at favorites[0], nothing was imported: score 4294967296 is not a whole number from 0 to "
       "4294967295"},
  };
  for (const auto& c : cases) {
    // Each document adds a new project and scan before the bad element, so a failure has writes to
    // undo. The snapshot shows they were undone.
    const std::string doc = std::string(R"({"projects": [{"name": "Fresh"}],
        "scans": [{"id": 10, "timestamp": "2030-01-01 00:00:00", "app_idea": "new idea"}], )") +
                            c.element + "}";
    auto r = db.import_data(doc);
    ASSERT_FALSE(r) << c.element;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(snapshot(raw), before) << c.element;
  }
  // Whole values in range, written as reals or integers, are taken; a missing score is 0 as before.
  auto ok = db.import_data(R"({"scans": [{"id": 10, "timestamp": "2030-01-01 00:00:00", "app_idea": "new idea"}],
      "keyword_results": [{"scan_id": 10, "translated_keyword": "a", "opportunity_score": 255.0},
                          {"scan_id": 10, "translated_keyword": "b", "opportunity_score": 0},
                          {"scan_id": 10, "translated_keyword": "c"}],
      "favorites": [{"keyword": "new", "language": "en", "score": 4294967295.0}]})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, (ImportCounts{1, 3, 1}));
  // fill made scans 1 to 3, so the newest id is the imported scan.
  auto scan = db.get_detailed_scan(static_cast<std::uint64_t>(std::stoll(raw.value("SELECT MAX(id) FROM scans"))));
  ASSERT_TRUE(scan) << scan.error();
  EXPECT_EQ(scan->size(), 3u);
  EXPECT_TRUE(db.get_favorites()) << "favourites read back";
}

// The missing description at column index 2 fails the whole export, and the message names the
// table it was reading.
TEST_F(ExportImportTest, ExportFailsOnARowItCannotRead) {
  fill(db, raw);
  raw.exec("UPDATE projects SET description = NULL WHERE id = 2");
  auto text = db.export_all_data();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "Export failed reading projects: Invalid column type Null at index: 2, name: description");
}

// Another process may be writing meanwhile: the export reads one snapshot and takes no write lock.
TEST_F(ExportImportTest, ExportReadsOneSnapshotBesideAWriter) {
  fill(db, raw);
  auto before = db.export_all_data();
  ASSERT_TRUE(before) << before.error();
  // BEGIN IMMEDIATE takes the write lock and holds an uncommitted insert until the ROLLBACK below.
  raw.exec("BEGIN IMMEDIATE; INSERT INTO projects (name, description) VALUES ('Half written', '');");
  const auto start = std::chrono::steady_clock::now();
  auto during = db.export_all_data();
  const auto waited = std::chrono::steady_clock::now() - start;
  raw.exec("ROLLBACK;");
  ASSERT_TRUE(during) << during.error();
  EXPECT_LT(waited, std::chrono::seconds(2));  // a write lock would wait out the busy time-out
  // The export ran while the other connection held its write lock, and it must not include the
  // half-written project.
  EXPECT_EQ(without_time(*during), without_time(*before));
}

}  // namespace
}  // namespace ostrel::db
