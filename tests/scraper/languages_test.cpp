#include "scraper/languages.hpp"

#include <gtest/gtest.h>

namespace ostrel::scraper {
namespace {

TEST(LangToCountry, MapsTheTableAndNothingElse) {
  const std::pair<const char*, const char*> cases[] = {
      {"en", "us"}, {"pt", "br"}, {"uk", "ua"}, {"el", "gr"}, {"fil", "ph"}, {"fi", "fi"},
      {"ja", "jp"}, {"ko", "kr"}, {"ms", "my"}, {"bn", "bd"}, {"cs", "cz"}, {"sv", "se"},
      {"da", "dk"}, {"hi", "in"}, {"vi", "vn"}, {"no", "no"},
      // Case, region parts, unknown codes and prefixes of known ones all fall back.
      {"EN", "us"}, {"De", "us"}, {"pt-BR", "us"}, {"zh", "us"}, {"", "us"}, {"f", "us"},
      {"fill", "us"}, {" en", "us"},
  };
  for (const auto& [lang, country] : cases) {
    EXPECT_EQ(lang_to_country(lang), country) << "lang=\"" << lang << "\"";
  }
}

}  // namespace
}  // namespace ostrel::scraper
