#pragma once
// Pieces of the data export that tests look at directly. Private to the module.
#include <chrono>
#include <string>

namespace ostrel::db::detail {

// RFC 3339 in UTC with the offset written "+00:00": no fraction when it is zero, else 3, 6 or 9
// digits (the fewest of these that hold it exactly), e.g. 2025-03-01T14:05:09.123456700+00:00.
std::string export_timestamp(std::chrono::system_clock::time_point t);

}  // namespace ostrel::db::detail
