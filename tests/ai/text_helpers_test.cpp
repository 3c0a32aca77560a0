// Markdown removal from AI-written store texts.
#include "ai/text_helpers.hpp"

#include <gtest/gtest.h>

namespace ostrel::ai {
namespace {

// strip_markdown removes "#" and the blanks after it only at line start, removes "**" and "__"
// pairs, and turns "[label](url)" into the label even when the closing parenthesis is missing.
// Single emphasis marks, bare brackets and line endings, CR included, stay.
TEST(StripMarkdown, HeadingsEmphasisAndLinks) {
  const std::pair<std::string, std::string> cases[] = {
      {"## Plan\n- **Easy** [recipes](https://x.test)", "Plan\n- Easy recipes"},
      {"#\t Title\nText # not a heading\n", "Title\nText # not a heading\n"},
      {"\r\n# A\r\n", "\r\nA\r\n"},
      {"__bold__ and *single* and _one_", "bold and *single* and _one_"},
      {"***three***", "*three*"},
      {"a [word] here", "a [word] here"},
      {"[a [b](c) d", "a [b d"},
      {"[open and more", "[open and more"},
      {"[label](no close", "label"},
      {"[x] [y](z)", "[x] y"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_markdown(in), out) << in;
}

}  // namespace
}  // namespace ostrel::ai
