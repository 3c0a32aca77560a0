#pragma once
// The font list of the screenshot editor, from the families the platform reports.
#include <optional>
#include <string>
#include <vector>

#include "platform/fonts.hpp"

namespace ostrel::lib {

// One name per family (the locale's, else English, else the first); names beginning with "." or
// "#" left out; sorted by their Unicode lower-case forms, equal forms in the families' order;
// a name equal to the one before it dropped.
std::vector<std::string> font_family_list(const std::vector<platform::FamilyNames>& families,
                                          const std::optional<std::string>& locale);

}  // namespace ostrel::lib
