/*
 * Maps the system's short language codes to each store's locale names by linear search in fixed
 * tables, and tells whether a code is one the system knows.
 */
#include <array>
#include <utility>

#include "store_publish/store_publish.hpp"

namespace ostrel::store_publish {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// One entry for each of the 28 language codes.
constexpr std::array<Pair, 28> kPlayLocales{{
    {"en", "en-US"}, {"es", "es-ES"}, {"pt", "pt-BR"}, {"fr", "fr-FR"}, {"de", "de-DE"}, {"it", "it-IT"},
    {"nl", "nl-NL"}, {"ru", "ru-RU"}, {"pl", "pl-PL"}, {"sv", "sv-SE"}, {"da", "da-DK"}, {"no", "no-NO"},
    {"fi", "fi-FI"}, {"cs", "cs-CZ"}, {"ro", "ro-RO"}, {"el", "el-GR"}, {"hu", "hu-HU"}, {"uk", "uk-UA"},
    {"tr", "tr-TR"}, {"hi", "hi-IN"}, {"bn", "bn-BD"}, {"ja", "ja-JP"}, {"ko", "ko-KR"}, {"vi", "vi-VN"},
    {"th", "th-TH"}, {"id", "id-ID"}, {"ms", "ms-MY"}, {"fil", "fil-PH"},
}};

// App Store Connect takes the bare code for every other language.
constexpr std::array<Pair, 6> kAppStoreLocales{{
    {"en", "en-US"}, {"es", "es-ES"}, {"pt", "pt-BR"}, {"fr", "fr-FR"}, {"de", "de-DE"}, {"nl", "nl-NL"},
}};

// Falls back to the input unchanged. "it" gives "it-IT" from the Play table but stays "it" for App
// Store Connect, and an unknown "xx" stays "xx".
template <std::size_t N>
std::string look_up(const std::array<Pair, N>& table, std::string_view language) {
  for (const auto& [code, locale] : table) {
    if (code == language) return std::string(locale);
  }
  return std::string(language);
}

}  // namespace

std::string play_locale(std::string_view language) { return look_up(kPlayLocales, language); }

std::string app_store_locale(std::string_view language) { return look_up(kAppStoreLocales, language); }

// Whether a code is known is judged by the Play table alone, whose 28 codes include all six App
// Store entries.
bool is_known_language(std::string_view language) {
  for (const auto& [code, locale] : kPlayLocales) {
    if (code == language) return true;
  }
  return false;
}

}  // namespace ostrel::store_publish
