// Store listings, listing groups and screenshot projects.
#include <gtest/gtest.h>

#include "db/database.hpp"
#include "db_test_util.hpp"

namespace ostrel::db {
namespace {

using testing::open_db;
using testing::RawDb;
using testing::TempDir;

// With group 0, a listing becomes its own group when created. app_name carries the language so the
// listings can be told apart.
StoreListing listing(std::string language, std::uint64_t group = 0, std::uint64_t project = 1) {
  StoreListing l;
  l.project_id = project;
  l.store = "app_store";
  l.language = std::move(language);
  l.brand_name = "Brand";
  l.app_name = "Chess Clock " + l.language;
  l.description = "Counts down.";
  l.screenshots_json = "[]";
  l.image_assets = "{}";
  l.target_keywords = "[\"chess\"]";
  l.listing_group_id = group;
  return l;
}

class ListingsTest : public ::testing::Test {
 protected:
  // EXPECT is used because gtest's ASSERT macros only work in functions returning void. On
  // failure, a default listing comes back and the test's later checks fail instead.
  StoreListing create(const StoreListing& l) {
    auto stored = db.create_listing(l);
    EXPECT_TRUE(stored) << stored.error();
    return stored.value_or(StoreListing{});
  }

  TempDir tmp;
  Database db = open_db(tmp.path());
  RawDb raw{tmp.path()};
};

// Project 3 is not created first. A missing listing is made on demand, with the default texts
// "[]", "{}" and "[]". The first result equals a listing with no timestamps.
TEST_F(ListingsTest, GetListingCreatesOnceAsItsOwnGroup) {
  auto first = db.get_listing(3, "google_play", "de");
  ASSERT_TRUE(first) << first.error();
  StoreListing expected;
  expected.id = first->id;
  expected.listing_group_id = first->id;
  expected.project_id = 3;
  expected.store = "google_play";
  expected.language = "de";
  expected.screenshots_json = "[]";
  expected.image_assets = "{}";
  expected.target_keywords = "[]";
  EXPECT_EQ(*first, expected);
  EXPECT_GT(first->id, 0u);

  // The second call finds the stored row instead of making another, and that row does carry
  // created_at.
  auto again = db.get_listing(3, "google_play", "de");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM store_listings"), "1");
  EXPECT_EQ(again->id, first->id);
  // The stored row is its own group too, not one of the group-0 listings.
  EXPECT_EQ(again->listing_group_id, first->id);
  EXPECT_FALSE(again->created_at.empty());

  // Each different store or language is its own listing, so there are three rows.
  ASSERT_TRUE(db.get_listing(3, "google_play", "en"));
  ASSERT_TRUE(db.get_listing(3, "app_store", "de"));
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM store_listings"), "3");
}

// A listing created with group 0 takes its own id as its group. Any other group id is kept as
// given.
TEST_F(ListingsTest, GroupRule) {
  const auto first = create(listing("fr"));
  EXPECT_EQ(first.listing_group_id, first.id);
  const auto de = create(listing("de", first.id));
  const auto en = create(listing("en", first.id));
  EXPECT_EQ(de.listing_group_id, first.id);
  // A group that names no listing is joined unchanged.
  const auto loose = create(listing("en", 7));
  EXPECT_EQ(loose.listing_group_id, 7u);

  // The group's own listing counts among its siblings. The list comes back de, en, fr, which is
  // not creation order, since fr was created first. The listing in group 7 is not included, and an
  // unknown group gives an empty list rather than an error.
  auto siblings = db.get_listing_siblings(first.id);
  ASSERT_TRUE(siblings) << siblings.error();
  ASSERT_EQ(siblings->size(), 3u);
  EXPECT_EQ((*siblings)[0].id, de.id);
  EXPECT_EQ((*siblings)[1].id, en.id);
  EXPECT_EQ((*siblings)[2].id, first.id);
  EXPECT_TRUE(db.get_listing_siblings(999).value().empty());

  // The return value is the number of rows changed: the three members of the group. The loose
  // listing is not changed.
  auto changed = db.update_group_app_url(first.id, "https://apps.example/chess");
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(*changed, 3u);
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM store_listings WHERE app_url = 'https://apps.example/chess'"), "3");
  EXPECT_EQ(db.update_group_app_url(999, "x").value(), 0u);

  // Deleting one member leaves the rest of the group alone.
  EXPECT_TRUE(db.delete_listing(en.id).value());
  EXPECT_FALSE(db.delete_listing(en.id).value());
  EXPECT_EQ(db.get_listing_siblings(first.id).value().size(), 2u);
}

// create ignores the given id and both timestamps. It sets created_at and updated_at to the same
// value and turns group 0 into the new id.
TEST_F(ListingsTest, CreateReadsBackTheStoredRowAndIgnoresIdAndTimes) {
  auto l = listing("en");
  l.id = 500;
  l.created_at = "1999-01-01 00:00:00";
  l.updated_at = "1999-01-01 00:00:00";
  const auto stored = create(l);
  EXPECT_NE(stored.id, 500u);
  EXPECT_FALSE(stored.created_at.empty());
  EXPECT_EQ(stored.created_at, stored.updated_at);
  EXPECT_NE(stored.created_at, "1999-01-01 00:00:00");
  StoreListing expected = l;
  expected.id = stored.id;
  expected.listing_group_id = stored.id;
  expected.created_at = stored.created_at;
  expected.updated_at = stored.updated_at;
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(db.get_listing_by_id(stored.id).value(), stored);
}

// project_id, store, language and created_at stay as stored, while the other fields take the
// edited values. Timestamps in "YYYY-MM-DD HH:MM:SS" form sort correctly as strings, so EXPECT_GT
// can check that updated_at moved forward.
TEST_F(ListingsTest, UpdateRewritesEditableFieldsOnlyAndFailsOnAMissingRow) {
  const auto stored = create(listing("en"));
  raw.exec("UPDATE store_listings SET updated_at = '2020-01-01 00:00:00'");
  auto edit = stored;
  edit.project_id = 99;
  edit.store = "google_play";
  edit.language = "xx";
  edit.created_at = "never";
  edit.app_name = "Renamed";
  edit.brand_name = "B2";
  edit.target_keywords = "[]";
  edit.screenshot_project_id = 4;
  ASSERT_TRUE(db.update_listing(edit));
  const auto now = db.get_listing_by_id(stored.id).value();
  EXPECT_EQ(now.project_id, stored.project_id);
  EXPECT_EQ(now.store, "app_store");
  EXPECT_EQ(now.language, "en");
  EXPECT_EQ(now.created_at, stored.created_at);
  EXPECT_EQ(now.app_name, "Renamed");
  EXPECT_EQ(now.brand_name, "B2");
  EXPECT_EQ(now.screenshot_project_id, 4u);
  EXPECT_GT(now.updated_at, "2020-01-01 00:00:00");

  edit.id = stored.id + 1;
  auto missing = db.update_listing(edit);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No store listing with id " + std::to_string(edit.id));
}

TEST_F(ListingsTest, ListsAndReadFailures) {
  const auto a = create(listing("en", 0, 1));
  const auto b = create(listing("de", 0, 2));
  auto gp = listing("de", 0, 1);
  gp.store = "google_play";
  const auto c = create(gp);
  // Ids 1 to 3 get updated_at values of 2025-01-01, -02 and -03.
  raw.exec("UPDATE store_listings SET updated_at = '2025-01-0' || id || ' 00:00:00'");

  // The full list puts the most recently updated first: c, then b, then a.
  auto all = db.list_listings();
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].id, c.id);
  EXPECT_EQ((*all)[2].id, a.id);

  auto project = db.get_project_listings(1);
  ASSERT_TRUE(project) << project.error();
  ASSERT_EQ(project->size(), 2u);
  EXPECT_EQ((*project)[0].id, a.id);  // app_store before google_play
  EXPECT_EQ((*project)[1].id, c.id);

  // The summaries are in the same order as the full list, so index 1 is b with its 2025-01-02
  // stamp.
  auto summaries = db.get_all_listings();
  ASSERT_TRUE(summaries) << summaries.error();
  ASSERT_EQ(summaries->size(), 3u);
  EXPECT_EQ((*summaries)[1], (ListingSummary{b.id, 2, "app_store", "de", "Chess Clock de", "Counts down.", "", 0,
                                             b.created_at, "2025-01-02 00:00:00"}));

  auto none = db.get_listing_by_id(999);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Query returned no rows");

  // A NULL from outside fails every full read that meets it, lists as a whole, and is not
  // mistaken by get-or-create for a missing listing.
  raw.exec("UPDATE store_listings SET target_keywords = NULL WHERE id = " + std::to_string(b.id));
  EXPECT_FALSE(db.list_listings());
  EXPECT_FALSE(db.get_listing_by_id(b.id));
  EXPECT_TRUE(db.get_listing_by_id(a.id));
  auto broken = db.get_listing(2, "app_store", "de");
  ASSERT_FALSE(broken);
  // get_listing reports the read error instead of creating a second listing for the same project,
  // store and language.
  EXPECT_NE(broken.error().find("Invalid column type Null at index: 17"), std::string::npos) << broken.error();
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM store_listings"), "3");
}

TEST_F(ListingsTest, ScreenshotProjects) {
  // An id of 0 makes every save insert a new project, so two saves give two ids. The given times
  // "x" and "y" are ignored.
  ScreenshotProject p{0, "Launch", "[{\"headline\":\"Hi\"}]", "{\"a\":\"data:image/png;base64,AA\"}", "thumb", "x", "y"};
  auto first = db.save_screenshot_project(p);
  auto second = db.save_screenshot_project(p);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*first, *second);

  auto full = db.get_screenshot_project(*first);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->slides_json, p.slides_json);
  EXPECT_EQ(full->image_assets, p.image_assets);
  EXPECT_NE(full->created_at, "x");

  // Backdating both rows makes the saved rename the most recently updated, so it is listed first.
  raw.exec("UPDATE screenshot_projects SET updated_at = '2020-01-01 00:00:00'");
  p.id = *first;
  p.name = "Renamed";
  EXPECT_EQ(db.save_screenshot_project(p).value(), *first);
  auto list = db.get_screenshot_projects();
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, *first);  // updated last
  EXPECT_EQ((*list)[0].name, "Renamed");
  // The list leaves out the slides and assets, giving "[]" and "{}" instead, but keeps the
  // thumbnail.
  for (const auto& item : *list) {
    EXPECT_EQ(item.slides_json, "[]");
    EXPECT_EQ(item.image_assets, "{}");
    EXPECT_EQ(item.thumbnail, "thumb");
  }

  ASSERT_TRUE(db.delete_screenshot_project(*first));
  // Deleting again is not an error. Saving with the deleted id fails and does not insert a new
  // row.
  ASSERT_TRUE(db.delete_screenshot_project(*first));  // nothing left: still no error
  auto gone = db.save_screenshot_project(p);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "No screenshot project with id " + std::to_string(*first));
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM screenshot_projects"), "1");
  EXPECT_EQ(db.get_screenshot_project(*first).error(), "Query returned no rows");
}

}  // namespace
}  // namespace ostrel::db
