// Projects, favourites and the favourite's JSON forms.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/database.hpp"
#include "db_test_util.hpp"
#include "support/json.hpp"

namespace ostrel::db {
namespace {

using testing::open_db;
using testing::RawDb;
using testing::TempDir;

class ProjectsTest : public ::testing::Test {
 protected:
  // On failure, EXPECT records the error and 0 is returned, because ASSERT cannot be used in a
  // function that returns a value.
  std::uint64_t project(std::string_view name) {
    auto id = db.create_project(name, "");
    EXPECT_TRUE(id) << id.error();
    return static_cast<std::uint64_t>(id.value_or(0));
  }

  TempDir tmp;
  Database db = open_db(tmp.path());
  RawDb raw{tmp.path()};
};

// The score defaults to 50 so that most cases have a non-null score to compare.
FavoriteEntry fav(std::string keyword, std::string language, std::optional<std::string> store,
                  std::optional<std::uint32_t> score = 50, std::string notes = "") {
  FavoriteEntry f;
  f.keyword = std::move(keyword);
  f.language = std::move(language);
  f.store = std::move(store);
  f.score = score;
  f.notes = std::move(notes);
  return f;
}

// Projects list in creation order. Updating keeps created_at and refreshes updated_at, and an
// unknown id gives false rather than an error.
TEST_F(ProjectsTest, CreateListUpdate) {
  EXPECT_TRUE(db.get_projects().value().empty());
  const auto a = project("Same");
  const auto b = project("Same");  // names need not be unique
  const auto c = project("");
  auto list = db.get_projects();
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].id, a);
  EXPECT_EQ((*list)[1].id, b);
  EXPECT_EQ((*list)[2].name, "");
  EXPECT_EQ((*list)[0].description, "");
  EXPECT_FALSE((*list)[0].created_at.empty());

  raw.exec("UPDATE projects SET created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00'");
  EXPECT_TRUE(db.update_project(c, "Named", "about").value());
  EXPECT_FALSE(db.update_project(c + 10, "x", "y").value());
  const auto changed = db.get_projects().value()[2];
  EXPECT_EQ(changed.name, "Named");
  EXPECT_EQ(changed.description, "about");
  EXPECT_EQ(changed.created_at, "2020-01-01 00:00:00");
  EXPECT_NE(changed.updated_at, "2020-01-01 00:00:00");
}

// Deleting a project removes its scans along with their results and rank history. It removes
// competitors tied to the project, or to one of its scans even when filed under project 0. It
// keeps store listings and favourites.
TEST_F(ProjectsTest, DeleteProjectTakesItsScansAndCompetitorsButNotListings) {
  const auto keep = project("Keep");
  const auto drop = project("Drop");
  const auto scan = static_cast<std::uint64_t>(db.create_scan("idea", {"en"}, drop).value());
  const auto kept_scan = static_cast<std::uint64_t>(db.create_scan("idea", {"en"}, keep).value());
  KeywordResult r;
  r.language = "en";
  r.translated_keyword = r.english_keyword = "k";
  r.score_label = "LOW opportunity";
  r.store = "App Store";
  ASSERT_TRUE(db.save_keyword_result(scan, r));
  ASSERT_TRUE(db.save_keyword_result(kept_scan, r));
  ASSERT_TRUE(db.save_rank("k", "en", "App Store", 3, scan));
  const std::string s = std::to_string(scan);
  const std::string p = std::to_string(drop);
  raw.exec(
      // A competitor of the project, one of its scan filed under no project, one of another project.
      "INSERT INTO competitor_apps (scan_id, app_id, name, store, project_id) VALUES (" + s + ", 'a', 'A', 'App Store', " + p + ");"
      "INSERT INTO competitor_apps (scan_id, app_id, name, store, project_id) VALUES (" + s + ", 'b', 'B', 'App Store', 0);"
      "INSERT INTO competitor_apps (scan_id, app_id, name, store, project_id) VALUES (" + std::to_string(kept_scan) +
      ", 'c', 'C', 'App Store', " + std::to_string(keep) + ");"
      "INSERT INTO store_listings (project_id, store) VALUES (" + p + ", 'app_store');");
  ASSERT_TRUE(db.add_favorite(fav("k", "en", "App Store")));

  auto gone = db.delete_project(drop);
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_TRUE(*gone);
  EXPECT_EQ(raw.value("SELECT group_concat(id) FROM projects"), std::to_string(keep));
  EXPECT_EQ(raw.value("SELECT group_concat(id) FROM scans"), std::to_string(kept_scan));
  EXPECT_EQ(raw.value("SELECT group_concat(app_id) FROM competitor_apps"), "c");
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM keyword_results"), "1");
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM rank_history"), "0");
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM store_listings"), "1");
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM favorites"), "1");

  EXPECT_FALSE(db.delete_project(drop).value());
}

// The pin table points at the scan with a foreign key, so deleting the scan fails. The competitor
// deleted before that point is back afterwards, which shows the whole delete was undone.
TEST_F(ProjectsTest, FailedProjectDeleteChangesNothing) {
  const auto drop = project("Drop");
  const auto scan = static_cast<std::uint64_t>(db.create_scan("idea", {"en"}, drop).value());
  // Something the deletes do not cover still refers to the scan, so its deletion fails.
  raw.exec("CREATE TABLE pin (scan_id INTEGER REFERENCES scans(id)); INSERT INTO pin VALUES (" +
           std::to_string(scan) + ");"
           "INSERT INTO competitor_apps (scan_id, app_id, name, store, project_id) VALUES (" + std::to_string(scan) +
           ", 'a', 'A', 'App Store', " + std::to_string(drop) + ");");
  auto r = db.delete_project(drop);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM competitor_apps"), "1");
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM projects"), "1");
}

TEST_F(ProjectsTest, FavouriteReplaceRule) {
  struct Case {
    const char* name;
    FavoriteEntry first;
    FavoriteEntry second;
    std::size_t rows;
  };
  // Only a favourite with the same keyword, language and store replaces an existing one, and the
  // replacement gets a higher id. An import, by contrast, treats any favourite with the same
  // keyword and language as a duplicate, whatever the store.
  const Case cases[] = {
      {"same keyword, language and store", fav("edit", "en", "App Store", 40, "a"),
       fav("edit", "en", "App Store", 70, "b"), 1},
      {"no store never collides", fav("edit", "en", std::nullopt), fav("edit", "en", std::nullopt), 2},
      {"other store", fav("edit", "en", "App Store"), fav("edit", "en", "Google Play"), 2},
      {"other language", fav("edit", "en", "App Store"), fav("edit", "de", "App Store"), 2},
  };
  for (const auto& c : cases) {
    raw.exec("DELETE FROM favorites");
    const auto first = db.add_favorite(c.first).value();
    // Backdating the first save makes the second one sort first, since the newest favourite is
    // listed first.
    raw.exec("UPDATE favorites SET created_at = '2020-01-01 00:00:00'");
    const auto second = db.add_favorite(c.second).value();
    EXPECT_GT(second, first) << c.name;
    auto list = db.get_favorites();
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), c.rows) << c.name;
    // The newest save comes first and holds the second call's values.
    EXPECT_EQ((*list)[0].id, static_cast<std::uint64_t>(second)) << c.name;
    EXPECT_EQ((*list)[0].score, c.second.score) << c.name;
    EXPECT_EQ((*list)[0].notes, c.second.notes) << c.name;
    EXPECT_NE((*list)[0].created_at, "2020-01-01 00:00:00") << c.name;
  }
}

TEST_F(ProjectsTest, FavouritesRoundTripAndDelete) {
  EXPECT_TRUE(db.get_favorites().value().empty());
  // 4294967295 is the largest u32, so this checks the score survives at its upper bound.
  FavoriteEntry f = fav("edit", "en", "Google Play", 4294967295u, "note");
  f.score_label = "HIGH opportunity";
  f.source_scan_id = 77;
  f.id = 555;                 // not used
  f.created_at = "ignored";  // not used
  const auto id = db.add_favorite(f).value();
  FavoriteEntry bare = fav("crop", "de", std::nullopt, std::nullopt);
  raw.exec("UPDATE favorites SET created_at = '2020-01-01 00:00:00'");
  const auto bare_id = db.add_favorite(bare).value();

  // The bare favourite was saved after the backdating, so it is listed first.
  auto list = db.get_favorites().value();
  ASSERT_EQ(list.size(), 2u);
  bare.id = static_cast<std::uint64_t>(bare_id);
  bare.created_at = list[0].created_at;
  EXPECT_EQ(list[0], bare);
  f.id = static_cast<std::uint64_t>(id);
  f.created_at = "2020-01-01 00:00:00";
  EXPECT_EQ(list[1], f);

  EXPECT_TRUE(db.delete_favorite(static_cast<std::uint64_t>(id)).value());
  EXPECT_FALSE(db.delete_favorite(static_cast<std::uint64_t>(id)).value());
  EXPECT_EQ(db.get_favorites().value().size(), 1u);
}

TEST(FavoriteEntryJson, Reader) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: reads
  };
  // Objects may leave out optional fields, give them as null, or add unknown keys. id, keyword,
  // language, notes and created_at are required. An array must have all nine values in field
  // order. Scores must be integers within u32 and ids within u64, with errors worded as shown.
  const Case cases[] = {
      {R"({"id":0,"keyword":"k","language":"en","score":null,"score_label":null,"store":null,"source_scan_id":null,"notes":"","created_at":""})",
       nullptr},
      {R"({"id":0,"keyword":"k","language":"en","notes":"","created_at":"","extra":[1]})", nullptr},
      {R"({"id":0,"keyword":"k","language":"en","score":4294967295,"notes":"","created_at":""})", nullptr},
      {R"([0,"k","en",5,"HIGH opportunity","App Store",3,"","x"])", nullptr},
      {R"({"id":0,"keyword":"k","language":"en","notes":""})", "missing field `created_at`"},
      {R"({"keyword":"k","language":"en","notes":"","created_at":""})", "missing field `id`"},
      {R"({"id":0,"keyword":"k","language":"en","score":1.5,"notes":"","created_at":""})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"id":0,"keyword":"k","language":"en","score":-1,"notes":"","created_at":""})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"id":0,"keyword":"k","language":"en","score":4294967296,"notes":"","created_at":""})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":-3,"keyword":"k","language":"en","notes":"","created_at":""})",
       "invalid value: integer `-3`, expected u64"},
      {R"({"id":0,"keyword":null,"language":"en","notes":"","created_at":""})",
       "invalid type: null, expected a string"},
      {R"([0,"k","en",5,"HIGH opportunity","App Store",3,""])",
       "invalid length 8, expected struct FavoriteEntry with 9 elements"},
      {R"("x")", "invalid type: string \"x\", expected struct FavoriteEntry"},
  };
  for (const auto& c : cases) {
    auto v = support::json::parse(c.json);
    ASSERT_TRUE(v) << v.error();
    auto f = FavoriteEntry::from_json(*v);
    if (c.error) {
      ASSERT_FALSE(f) << c.json;
      EXPECT_EQ(f.error(), c.error) << c.json;
    } else {
      EXPECT_TRUE(f) << c.json << ": " << f.error();
    }
  }
  // The array holds its values in field order, with store at position 5 here being null.
  auto arr = FavoriteEntry::from_json(*support::json::parse(R"([7,"k","en",5,"HIGH opportunity",null,3,"n","t"])"));
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(*arr, (FavoriteEntry{7, "k", "en", 5, "HIGH opportunity", std::nullopt, 3, "n", "t"}));
}

TEST(FavoriteEntryJson, WriterKeepsFieldOrderAndNulls) {
  support::json::Writer w;
  FavoriteEntry{3, "k", "en", std::nullopt, "LOW opportunity", std::nullopt, 9, "", "2025-01-01 00:00:00"}.write_json(w);
  // The writer keeps field order and writes null for empty optionals, with no spaces. This differs
  // from the sorted keys of the export.
  EXPECT_EQ(w.str(),
            R"({"id":3,"keyword":"k","language":"en","score":null,"score_label":"LOW opportunity","store":null,)"
            R"("source_scan_id":9,"notes":"","created_at":"2025-01-01 00:00:00"})");
  support::json::Writer p;
  Project{1, "P", "", "a", "b"}.write_json(p);
  EXPECT_EQ(p.str(), R"({"id":1,"name":"P","description":"","created_at":"a","updated_at":"b"})");
}

}  // namespace
}  // namespace ostrel::db
