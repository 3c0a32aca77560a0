/*
 * Maps a language code to a store country by a linear search of a fixed 28-entry table, falling
 * back to "us".
 */
#include "scraper/languages.hpp"

#include <array>
#include <utility>

namespace ostrel::scraper {

namespace {

// Portuguese goes to Brazil, English to the United States, Ukrainian ("uk") to Ukraine.
constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kCountries{{
    {"en", "us"}, {"es", "es"}, {"de", "de"}, {"fr", "fr"}, {"pt", "br"}, {"it", "it"},
    {"ja", "jp"}, {"ko", "kr"}, {"hi", "in"}, {"ru", "ru"}, {"tr", "tr"}, {"nl", "nl"},
    {"vi", "vn"}, {"th", "th"}, {"id", "id"}, {"sv", "se"}, {"pl", "pl"}, {"ms", "my"},
    {"bn", "bd"}, {"da", "dk"}, {"no", "no"}, {"fi", "fi"}, {"cs", "cz"}, {"ro", "ro"},
    {"el", "gr"}, {"hu", "hu"}, {"uk", "ua"}, {"fil", "ph"},
}};

}  // namespace

// The first exact match wins, so "EN" or "pt-BR" find nothing and give "us", just like an unknown
// code.
std::string_view lang_to_country(std::string_view lang) noexcept {
  for (const auto& [code, country] : kCountries) {
    if (code == lang) return country;
  }
  return "us";
}

}  // namespace ostrel::scraper
