#pragma once
// Small text helpers shared by the AI content operations.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::ai {

// English name of one of the program's 28 language codes ("de" → "German"); any other text,
// also "EN" or "en-US", comes back as it is.
std::string language_name(std::string_view code);

// Removes the markdown models put into store texts: leading "#" runs of heading lines (with the
// white space after them), every "**" and "__", and links ("[label](target)" → "label").
// Brackets that are not a link stay. Never fails.
std::string strip_markdown(std::string_view text);

// One accent run of a headline: [start, end) in UTF-16 code units of the plain text, as the
// front end draws styled runs.
struct AccentRun {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string fill;

  bool operator==(const AccentRun&) const = default;
};

struct AccentMarkup {
  std::string plain;
  std::vector<AccentRun> runs;
};

// Turns "Track your **workouts** easily" into the plain text and one run over "workouts".
// Markers do not nest (the next "**" closes); "****" makes no run; a "**" with fewer than two
// characters after it is dropped; an opening "**" that is never closed is dropped and its run
// covers the rest of the text. A single '*' is an ordinary character.
AccentMarkup parse_accent_markup(std::string_view headline, std::string_view fill);

}  // namespace ostrel::ai
