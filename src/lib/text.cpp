/*
 * Shortens text longer than limit bytes by cutting it to limit bytes, backing up to the last space
 * so no word is split, and adding "...".
 */
#include "lib/commands.hpp"
#include "support/text.hpp"

namespace ostrel::lib {

std::string truncate_text(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::string_view head = support::text::cut_bytes(text, limit);
  // Worked: "hello world" with limit 8 gives head "hello wo", cut at the space to "hello",
  // returned as "hello..."; without a space the whole head is kept, and the result can be up to
  // limit plus three bytes.
  if (const auto space = head.rfind(' '); space != std::string_view::npos) head = head.substr(0, space);
  std::string out(head);
  out += "...";
  return out;
}

}  // namespace ostrel::lib
