#pragma once
// The store country that goes with each of the program's language codes.
#include <string_view>

namespace ostrel::scraper {

// Two lower-case letters ("us", "br", "ph"). The code is compared byte for byte: no trimming,
// no case folding, no region part; anything not in the table gives "us".
std::string_view lang_to_country(std::string_view lang) noexcept;

}  // namespace ostrel::scraper
