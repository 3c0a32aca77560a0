#pragma once
// What the program gathers about one competitor app, shared by the App Store and Google Play
// clients.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/keyword_scan.hpp"

namespace ostrel::scraper {

// One written store review.
struct AppReview {
  std::string text;                   // never empty
  std::optional<std::string> author;
  std::uint8_t rating = 0;            // star rating, never 0

  bool operator==(const AppReview&) const = default;
};

struct AppDetail {
  AppMetadata metadata;     // its app_id is the requested id
  std::string app_id;       // the requested store id
  std::string title;
  std::string description;  // empty when the store gives none
  std::string store;        // "App Store" or "Google Play"
  std::vector<AppReview> reviews;

  bool operator==(const AppDetail&) const = default;
};

}  // namespace ostrel::scraper
