/*
 * Lists installed font families through fontconfig, each with its names in every language the font
 * gives, and reads the user's locale from the environment. It then picks which family name to show
 * for that locale. Tags from both sources are lower-cased with '_' turned to '-', so they compare
 * alike.
 */
#include "platform/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <set>

#include "support/text.hpp"

namespace ostrel::platform {
namespace {

std::string normalise_tag(std::string_view tag) {
  std::string out = support::text::to_lower_ascii(tag);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// Keeps the part before the first '-': "zh-tw" gives "zh", and a tag without '-' is kept whole.
std::string_view primary(std::string_view tag) { return tag.substr(0, tag.find('-')); }

class FontconfigCatalog final : public FontCatalog {
 public:
  std::vector<FamilyNames> families() override {
    std::vector<FamilyNames> out;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return out;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, nullptr);
    // If the pattern or object set fails, the listing is skipped and the list stays empty, but the
    // cleanup below still runs.
    FcFontSet* fonts = (pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
    if (fonts != nullptr) {
      // FcFontList gives one pattern per distinct family/language combination; a family shared
      // by several faces comes once.
      std::set<std::vector<std::pair<std::string, std::string>>> seen;
      for (int i = 0; i < fonts->nfont; ++i) {
        FamilyNames names;
        std::vector<std::pair<std::string, std::string>> key;
        // Reads names at index 0, 1, 2 and on until none is left; FC_FAMILYLANG at the same index
        // is that name's language.
        for (int n = 0;; ++n) {
          FcChar8* family = nullptr;
          if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) != FcResultMatch) break;
          FcChar8* lang = nullptr;
          std::string language;
          if (FcPatternGetString(fonts->fonts[i], FC_FAMILYLANG, n, &lang) == FcResultMatch && lang) {
            language = normalise_tag(reinterpret_cast<const char*>(lang));
          }
          std::string name = reinterpret_cast<const char*>(family);
          // A name that is not valid UTF-8 is dropped on its own, and the family keeps its other
          // names.
          if (!support::text::is_valid_utf8(name)) continue;
          key.emplace_back(language, name);
          names.push_back({std::move(language), std::move(name)});
        }
        // The key holds only the kept pairs, so two patterns with the same language and name pairs
        // count as one family.
        if (names.empty() || !seen.insert(key).second) continue;
        out.push_back(std::move(names));
      }
      FcFontSetDestroy(fonts);
    }
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return out;
  }
};

}  // namespace

std::unique_ptr<FontCatalog> make_fontconfig_catalog() { return std::make_unique<FontconfigCatalog>(); }

std::optional<std::string> user_locale() {
  // The first variable that is set and not empty decides, so LC_ALL=C gives nullopt even when LANG
  // names a language.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v == nullptr || *v == '\0') continue;
    std::string_view value(v);
    // "pt_BR@latin" is cut to "pt_BR", which then becomes "pt-br".
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX") return std::nullopt;
    return normalise_tag(value);
  }
  return std::nullopt;
}

std::string pick_family_name(const FamilyNames& names, const std::optional<std::string>& locale) {
  if (names.empty()) return {};
  auto find = [&](auto&& matches) -> const LocalizedName* {
    for (const auto& n : names) {
      // Stored languages are normalised again so they compare like the locale; the first match in
      // the font's order wins.
      if (matches(normalise_tag(n.language))) return &n;
    }
    return nullptr;
  };
  if (locale) {
    if (auto* n = find([&](const std::string& t) { return t == *locale; })) return n->name;
    const std::string_view lang = primary(*locale);
    // Locale "de-at" against names tagged "" and "de" misses the exact match and takes the "de"
    // name here.
    if (auto* n = find([&](const std::string& t) { return primary(t) == lang; })) return n->name;
  }
  if (auto* n = find([](const std::string& t) { return t == "en-us"; })) return n->name;
  if (auto* n = find([](const std::string& t) { return primary(t) == "en"; })) return n->name;
  return names.front().name;
}

}  // namespace ostrel::platform
