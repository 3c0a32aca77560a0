#pragma once
// The keyword scores computed from one store search answer. Pure: no state, no I/O, no locale,
// and every formula evaluated in its written order in doubles (with a library-independent
// logarithm), so the same answer scores the same bits on every machine.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "records/keyword_scan.hpp"

namespace ostrel::scan_engine {

// 0..1: 1 when the search found no app, low when many top titles already carry the keyword.
// `keyword` is the text that was searched; `titles` the answer's app titles in rank order.
double keyword_opportunity(std::string_view keyword, std::span<const std::string> titles);

// What a result stores of an opportunity value: v × 100 rounded half away from zero, and the
// label chosen from v itself, not from the rounded score.
struct OpportunityRating {
  std::uint8_t score;      // 0..100
  std::string_view label;  // "HIGH opportunity", "MEDIUM opportunity" or "LOW opportunity"
};
OpportunityRating rate_opportunity(double v);

// 0..100, not rounded: how hard it is to rank for the keyword, from the answer's titles and its
// app data. The two lists are read on their own, not matched up by position.
double keyword_difficulty(std::string_view keyword, std::span<const std::string> titles,
                          std::span<const AppMetadata> apps);

}  // namespace ostrel::scan_engine
