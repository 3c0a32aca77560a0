#include "support/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "support/text.hpp"

namespace ostrel::support::file {

std::optional<std::string> read_utf8(const std::filesystem::path& path) {
  // Non-blocking, so that opening a FIFO without a writer returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    bool ok = true;
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        text.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        ok = false;
        break;
      }
    }
    if (ok && text::is_valid_utf8(text)) out = std::move(text);
  }
  ::close(fd);
  return out;
}

std::error_code create_private_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  const std::filesystem::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto e = create_private_directories(parent)) return e;
  }
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  const int cause = errno;
  // Made meanwhile by another process: fine as long as it is a folder.
  if (cause == EEXIST && std::filesystem::is_directory(dir, ec)) return {};
  return std::error_code(cause, std::generic_category());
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
