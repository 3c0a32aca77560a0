#include "support/file.hpp"

#include <fstream>
#include <sstream>

#include "support/text.hpp"

namespace ostrel::support::file {

std::optional<std::string> read_utf8(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = std::move(buf).str();
  if (!text::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace ostrel::support::file
