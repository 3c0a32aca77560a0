/*
 * Turns the platform's font families into the editor's sorted name list: one picked name per
 * family, dotted or hashed names left out, then a stable case-insensitive sort and removal of
 * repeats.
 */
#include "lib/fonts.hpp"

#include <algorithm>

#include "support/text.hpp"

namespace ostrel::lib {

std::vector<std::string> font_family_list(const std::vector<platform::FamilyNames>& families,
                                          const std::optional<std::string>& locale) {
  struct Named {
    std::string lower;
    std::string name;
  };
  std::vector<Named> names;
  for (const auto& family : families) {
    if (family.empty()) continue;
    std::string name = platform::pick_family_name(family, locale);
    if (name.starts_with('.') || name.starts_with('#')) continue;
    names.push_back({support::text::to_lower(name), std::move(name)});
  }
  std::stable_sort(names.begin(), names.end(), [](const Named& a, const Named& b) { return a.lower < b.lower; });
  std::vector<std::string> out;
  out.reserve(names.size());
  for (auto& n : names) {
    // Only exact repeats that end up next to each other after sorting are dropped: "Arial" twice
    // becomes one, while "Arial" and "arial" both stay.
    if (!out.empty() && out.back() == n.name) continue;
    out.push_back(std::move(n.name));
  }
  return out;
}

}  // namespace ostrel::lib
