// Expected values are the five terms worked by hand; the literals are the exact doubles of those
// sums. Unless a case says otherwise the keyword is in no title (T = 0) and the terms without
// data take their defaults: R = 9, B = 0, A = 5, V = 7.5.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "scan_engine/scores.hpp"

namespace ostrel::scan_engine {
namespace {

using Titles = std::vector<std::string>;
using Apps = std::vector<AppMetadata>;

const Titles kFour = {"Alpha", "Bravo", "Charlie", "Delta"};

AppMetadata app(std::optional<double> rating, std::optional<std::uint64_t> count,
                std::optional<std::string> developer = std::nullopt) {
  AppMetadata m;
  m.avg_rating = rating;
  m.rating_count = count;
  m.developer = std::move(developer);
  return m;
}

Apps with_counts(std::vector<std::uint64_t> counts) {
  Apps apps;
  for (const auto c : counts) apps.push_back(app(std::nullopt, c));
  return apps;
}

Apps with_ratings(std::vector<double> ratings) {
  Apps apps;
  for (const double r : ratings) apps.push_back(app(r, std::nullopt));
  return apps;
}

Titles numbered(std::size_t n) {
  Titles t;
  for (std::size_t i = 0; i < n; ++i) t.push_back("App " + std::to_string(i));
  return t;
}

TEST(KeywordDifficulty, WorkedAnswer) {
  // n = 2 of 4, T = 12.5; mean count 262800 / 3 = 87600, R = ln(87600) / ln(1e7) × 30 ≈ 21.18;
  // one app over 100000, B = 8; mean rating 12.7 / 3, A ≈ 7.44; 'dev a' and 'dev b' for four
  // titles, V = 7.5. Not rounded.
  const Apps apps = {app(4.6, 250000, "Dev A"), app(4.2, 12000, "Dev B"), AppMetadata{},
                     app(3.9, 800, "dev a")};
  EXPECT_EQ(keyword_difficulty("habit tracker",
                               Titles{"Habit Tracker Pro", "Daily Habit Tracker", "Streak Days", "Habit"}, apps),
            56.6266048994505);
}

TEST(KeywordDifficulty, NoTitlesOrNoAppData) {
  EXPECT_EQ(keyword_difficulty("habit", {}, {}), 0);
  EXPECT_EQ(keyword_difficulty("habit", {}, Apps{app(5, 9000000, "Dev")}), 0);
  EXPECT_EQ(keyword_difficulty("habit", kFour, {}), 21.5);             // 0 + 9 + 0 + 5 + 7.5
  EXPECT_EQ(keyword_difficulty("habit", kFour, Apps{AppMetadata{}}), 21.5);  // entries without fields
}

TEST(KeywordDifficulty, TitleTerm) {
  struct Row {
    std::string keyword;
    Titles titles;
    double value;
  };
  const Row rows[] = {
      {"zzqx", {"zzqx x", "a", "b", "c"}, 27.75},               // 1 of 4: T = 6.25
      {"zzqx", {"zzqx", "zzqx", "b", "c"}, 34},                 // 2 of 4: 12.5
      {"zzqx", {"zzqx", "zzqx", "zzqx", "c"}, 40.25},           // 3 of 4: 18.75
      {"zzqx", {"zzqx", "Azzqx", "zzqxB", "zzqx"}, 46.5},       // 4 of 4: 25, as substrings
      {"zzqx", {"zzqx", "a", "b"}, 29.833333333333332},         // 1 of 3: 25 ÷ 3
      {"Habit", {"HABIT tracker", "x"}, 34},                    // lower-cased both sides
      {"ΟΔΟΣ", {"Οδος Maps", "x"}, 34},                         // final sigma on both sides
      {"habit tracker", {"habit  tracker", "x"}, 21.5},         // whole keyword, bytes as they are
      {"", {"a", "b"}, 46.5},                                   // an empty keyword is in every title
  };
  for (const Row& r : rows) EXPECT_EQ(keyword_difficulty(r.keyword, r.titles, {}), r.value) << r.keyword;
}

TEST(KeywordDifficulty, RatingCountTerm) {
  // Four titles, entries with counts only: v = R + B + 12.5.
  struct Row {
    std::vector<std::uint64_t> counts;
    double value;
  };
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const Row rows[] = {
      {{0}, 12.5},                        // mean 0 → ln(max(0, 1)) = 0
      {{0, 1}, 12.5},                     // mean 0.5
      {{1}, 12.5},
      {{2}, 13.790128552845633},          // ln 2 ÷ ln 1e7 × 30 = 1.2901…
      {{0, 3}, 13.25467682452435},        // mean 1.5
      {{10}, 16.785714285714285},         // 30 ÷ 7
      {{100000}, 33.92857142857143},      // 150 ÷ 7; exactly 100000 is not a big app
      {{9999999}, 50.499999813873785},    // just under the top of the scale; B = 8
      {{10000000}, 50.5},                 // R = 30 exactly, B = 8
      {{10000001}, 50.5},                 // clamped to 30
      {{kMax, 5}, 50.5},                  // the sum saturates instead of wrapping to 4
  };
  for (const Row& r : rows) {
    EXPECT_EQ(keyword_difficulty("zzqx", kFour, with_counts(r.counts)), r.value) << r.counts[0];
  }
  // Entries without a count are left out of the mean, not counted as zero.
  Apps mixed = with_counts({10});
  mixed.push_back(app(std::nullopt, std::nullopt));
  EXPECT_EQ(keyword_difficulty("zzqx", kFour, mixed), 16.785714285714285);
}

TEST(KeywordDifficulty, BigAppTerm) {
  // Every list has the mean 100000, so R = 150 ÷ 7 throughout and only b changes: v = 33.93 + B.
  struct Row {
    std::vector<std::uint64_t> counts;
    double value;
  };
  const Row rows[] = {
      {{100000}, 33.92857142857143},                                  // b = 0
      {{99999, 100001}, 41.92857142857143},                           // b = 1: 8
      {{99998, 100001, 100001}, 46.92857142857143},                   // b = 2: 13
      {{99997, 100001, 100001, 100001}, 49.92857142857143},           // b = 3: 16
      {{99996, 100001, 100001, 100001, 100001}, 52.92857142857143},   // b = 4: 19
      {{99995, 100001, 100001, 100001, 100001, 100001}, 52.92857142857143},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(keyword_difficulty("zzqx", kFour, with_counts(r.counts)), r.value) << r.counts.size();
  }
}

TEST(KeywordDifficulty, StarRatingTerm) {
  // Entries with ratings only: v = 9 + A + 7.5.
  struct Row {
    std::vector<double> ratings;
    double value;
  };
  const Row rows[] = {
      {{1.0}, 16.5},                     // below 2 stars: 0, not negative
      {{1.9}, 16.5},
      {{2.0}, 16.5},
      {{2.3}, 17.5},                     // 10 % of the scale: 1
      {{3.5}, 21.5},                     // 50 %: 5, as with no ratings
      {{4.0, 5.0}, 24.833333333333336},  // mean 4.5: 8.33…
      {{0.0, 5.0}, 18.166666666666664},  // mean 2.5: 1.66…
      {{4.6, 4.2, 3.9}, 23.944444444444443},
      {{5.0}, 26.5},                     // 10
      {{5.5}, 26.5},                     // clamped to 10
  };
  for (const Row& r : rows) {
    EXPECT_EQ(keyword_difficulty("zzqx", kFour, with_ratings(r.ratings)), r.value) << r.ratings[0];
  }
}

TEST(KeywordDifficulty, DeveloperTerm) {
  // Entries with developers only: v = 9 + 5 + V, V = (1 − c ÷ N) × 15.
  struct Row {
    std::size_t titles;
    std::vector<std::optional<std::string>> developers;
    double value;
  };
  const Row rows[] = {
      {1, {"Dev"}, 14},                    // one title, one developer: V = 0
      {2, {"Dev", "DEV"}, 21.5},           // one name after lower-casing: 7.5
      {2, {"Dev A", "Dev B"}, 14},         // every title its own developer: 0
      {4, {"Solo"}, 25.25},                // 11.25
      {3, {"Solo"}, 24},                   // (1 − 1/3) × 100 × 0.15
      {2, {"A", "B", "C"}, 6.5},           // more developers than titles: −7.5
      {2, {"", "x"}, 14},                  // an empty name is a name
      {4, {"", std::nullopt}, 25.25},      // an absent one is not: c = 1
      {4, {std::nullopt, std::nullopt}, 21.5},  // none present: the default 7.5
      {2, {"ΟΔΟΣ", "οδος"}, 21.5},         // full lower-casing: one name
      {2, {"STRASSE", "straße"}, 14},      // lower-casing is not case folding: two names
  };
  for (const Row& r : rows) {
    Apps apps;
    for (const auto& d : r.developers) apps.push_back(app(std::nullopt, std::nullopt, d));
    EXPECT_EQ(keyword_difficulty("zzqx", numbered(r.titles), apps), r.value) << r.titles;
  }
}

TEST(KeywordDifficulty, NegativeSumClampsToZero) {
  // T = 0, R = 0 (count 0), B = 0, A = 0 (one star), V = (1 − 3) × 15 = −30.
  const Apps apps = {app(1.0, 0, "a"), app(std::nullopt, std::nullopt, "b"), app(std::nullopt, std::nullopt, "c")};
  EXPECT_EQ(keyword_difficulty("zzqx", Titles{"one"}, apps), 0);
}

}  // namespace
}  // namespace ostrel::scan_engine
