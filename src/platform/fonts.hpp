#pragma once
// The system's font families and the user's locale, for the screenshot editor's font list.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::platform {

// One family's name in one language; the language is a tag such as "en", "de" or "zh-tw" (empty
// when the font does not say).
struct LocalizedName {
  std::string language;
  std::string name;
};

// One installed family with all its names, in the order the font gives them.
using FamilyNames = std::vector<LocalizedName>;

class FontCatalog {
 public:
  virtual ~FontCatalog() = default;
  // Every family of the system collection, in the collection's order. A failure of the whole
  // enumeration gives an empty list.
  virtual std::vector<FamilyNames> families() = 0;
};

// fontconfig: a fresh configuration per call (FONTCONFIG_FILE is honoured), one entry per family.
std::unique_ptr<FontCatalog> make_fontconfig_catalog();

// The user's locale as a lower-case tag ("de-de" for "de_DE.UTF-8@euro"), from the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty; nullopt for none, "C" or "POSIX".
std::optional<std::string> user_locale();

// The family's name for the locale: an exact tag match, else one of the same language ("de" for
// "de-at"), else English, else the first name. Empty for a family without names.
std::string pick_family_name(const FamilyNames& names, const std::optional<std::string>& locale);

}  // namespace ostrel::platform
