#pragma once
// The outcome of one keyword search in one store, shared by the App Store and Google Play clients.
#include <string>
#include <vector>

#include "records/keyword_scan.hpp"

namespace ostrel::scraper {

struct StoreSearchResult {
  std::string keyword;   // exactly as searched
  std::string language;  // language code of the search
  std::string store;     // "App Store" or "Google Play"
  std::vector<std::string> titles;     // the store's ranking order
  std::vector<AppMetadata> metadata;   // one per title, same order

  bool operator==(const StoreSearchResult&) const = default;
};

}  // namespace ostrel::scraper
