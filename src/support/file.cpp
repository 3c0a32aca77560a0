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

std::optional<Tail> read_utf8_tail(const std::filesystem::path& path, std::uint64_t max_bytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  const auto file_size = static_cast<std::uint64_t>(size);
  Tail tail;
  tail.whole = file_size <= max_bytes;
  const std::uint64_t n = tail.whole ? file_size : max_bytes;
  in.seekg(static_cast<std::streamoff>(file_size - n));
  tail.text.resize(static_cast<std::size_t>(n));
  if (n > 0 && !in.read(tail.text.data(), static_cast<std::streamsize>(n))) return std::nullopt;
  if (!tail.whole) {
    std::size_t skip = 0;
    while (skip < tail.text.size() && skip < 3 && (static_cast<unsigned char>(tail.text[skip]) & 0xC0) == 0x80) ++skip;
    tail.text.erase(0, skip);
  }
  if (!text::is_valid_utf8(tail.text)) return std::nullopt;
  return tail;
}

}  // namespace ostrel::support::file
