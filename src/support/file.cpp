#include "support/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <utility>
#include <vector>

#include <fmt/format.h>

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
  // Like the whole-file read, only regular files: a FIFO would block, a device never end.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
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

namespace {

std::unexpected<std::string> write_failed(const std::filesystem::path& target, int cause) {
  return fail(fmt::format("Failed to write {}: {}", target.string(), cause != 0 ? std::strerror(cause) : "write error"));
}

}  // namespace

int sync_folder(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int cause = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return cause;
}

Result<StagedFile> StagedFile::write(const std::filesystem::path& target, std::string_view bytes,
                                     const WriteOptions& options) {
  // The staged name starts with a dot and carries a random part: it is new each time, and
  // O_EXCL | O_NOFOLLOW refuse anything, a link included, already standing there.
  const std::string name = target.filename().string();
  const std::string_view stem = text::cut_bytes(name, 120);
  std::random_device seed;
  std::filesystem::path staged;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    staged = target.parent_path() / fmt::format(".{}.{:08x}.tmp", stem, seed());
    fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode);
    if (fd < 0 && errno != EEXIST) return write_failed(target, errno);
  }
  if (fd < 0) return write_failed(target, EEXIST);
  StagedFile file(target, staged, options.durable);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int cause = n < 0 ? errno : 0;
      ::close(fd);
      return write_failed(target, cause);
    }
    done += static_cast<std::size_t>(n);
  }
  const int synced = options.durable && ::fsync(fd) != 0 ? errno : 0;
  if (::close(fd) != 0 || synced != 0) return write_failed(target, synced != 0 ? synced : errno);
  return file;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)), staged_(std::exchange(other.staged_, {})), durable_(other.durable_) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    staged_ = std::exchange(other.staged_, {});
    durable_ = other.durable_;
  }
  return *this;
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
  if (!staged_.empty()) ::unlink(staged_.c_str());
  staged_.clear();
}

Status StagedFile::commit() {
  if (staged_.empty()) return write_failed(target_, EINVAL);
  if (::rename(staged_.c_str(), target_.c_str()) != 0) return write_failed(target_, errno);
  staged_.clear();
  if (durable_) {
    if (const int cause = sync_folder(target_.parent_path()); cause != 0) return write_failed(target_, cause);
  }
  return {};
}

Result<bool> StagedFile::commit_if_free(const std::filesystem::path& name) {
  if (staged_.empty()) return write_failed(name, EINVAL);
  NameWay way = NameWay::untried;
  auto taken = take_free_name(staged_, -1, name, way, false);
  if (!taken) return std::unexpected(std::move(taken.error()));
  if (!taken->taken) return false;
  if (taken->copy_fd >= 0) ::close(taken->copy_fd);
  staged_.clear();
  target_ = name;
  if (durable_) {
    if (const int cause = sync_folder(name.parent_path()); cause != 0) return write_failed(name, cause);
  }
  return true;
}

namespace {

bool refuses_links(int error) { return error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS; }
bool refuses_rename_flags(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// All of `from_fd`'s bytes into a new file `to`, made only when nothing stands there, and synced.
// The new file's fd (-1 when it was not made) and 0, or the errno that stopped it; a file made
// but not filled is the caller's to take back.
std::pair<int, int> copy_into_new(int from_fd, const std::filesystem::path& to) {
  struct stat st{};
  if (::fstat(from_fd, &st) != 0) return {-1, errno};
  const int fd = ::open(to.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
  if (fd < 0) return {-1, errno};
  std::vector<char> buf(1 << 20);
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(from_fd, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {fd, errno};
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(fd, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return {fd, w < 0 ? errno : EIO};
      done += w;
    }
    at += n;
  }
  if (::fsync(fd) != 0) return {fd, errno};
  return {fd, 0};
}

enum class Put { done, taken, failed };

// What stands at `from` (a name of the caller's own) under the free name `to`, never replacing
// anything there.
Put put_under(const std::filesystem::path& from, const std::filesystem::path& to,
              const std::filesystem::path& holding) {
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) {
    ::unlink(from.c_str());
    return Put::done;
  }
  if (errno == EEXIST) return Put::taken;
  if (!refuses_links(errno)) return Put::failed;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Put::done;
  if (errno == EEXIST) return Put::taken;
  if (!refuses_rename_flags(errno)) return Put::failed;
  struct stat st{};
  if (::lstat(from.c_str(), &st) != 0) return Put::failed;
  if (S_ISREG(st.st_mode)) {
    const int src = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (src < 0) return Put::failed;
    const auto [fd, cause] = copy_into_new(src, to);
    ::close(src);
    if (fd < 0) return cause == EEXIST ? Put::taken : Put::failed;
    if (cause != 0) {
      (void)take_back_name(to, fd, holding);
      ::close(fd);
      return Put::failed;
    }
    ::close(fd);
    ::unlink(from.c_str());
    return Put::done;
  }
  if (S_ISLNK(st.st_mode)) {
    // symlink() never replaces either.
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return Put::failed;
    target.resize(static_cast<std::size_t>(n));
    if (::symlink(target.c_str(), to.c_str()) != 0) return errno == EEXIST ? Put::taken : Put::failed;
    ::unlink(from.c_str());
    return Put::done;
  }
  if (S_ISDIR(st.st_mode)) {
    // A folder moved onto a name replaces at most an empty folder; onto a file it fails.
    struct stat at{};
    if (::lstat(to.c_str(), &at) == 0) return Put::taken;
    return ::rename(from.c_str(), to.c_str()) == 0 ? Put::done : Put::failed;
  }
  return Put::failed;
}

}  // namespace

Result<TakenName> take_free_name(const std::filesystem::path& from, int from_fd, const std::filesystem::path& to,
                                 NameWay& way, bool keep_from) {
  const NameWay linked_first[] = {NameWay::link, NameWay::rename, NameWay::copy};
  const NameWay renamed_first[] = {NameWay::rename, NameWay::link, NameWay::copy};
  for (const NameWay w : keep_from ? linked_first : renamed_first) {
    if (way != NameWay::untried && w != way) continue;
    if (w == NameWay::link) {
      if (::link(from.c_str(), to.c_str()) == 0) {
        way = w;
        if (!keep_from) ::unlink(from.c_str());
        return TakenName{true, -1};
      }
      if (way == NameWay::untried && refuses_links(errno)) continue;
    } else if (w == NameWay::rename) {
      if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        way = w;
        return TakenName{true, -1};
      }
      if (way == NameWay::untried && refuses_rename_flags(errno)) continue;
    } else {
      const int src = from_fd >= 0 ? from_fd : ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (src < 0) return write_failed(to, errno);
      const auto [fd, cause] = copy_into_new(src, to);
      if (src != from_fd) ::close(src);
      if (fd < 0) errno = cause;
      if (fd >= 0 && cause != 0) {
        // The name is the caller's own from its making: it goes while it still is.
        (void)take_back_name(to, fd, to.parent_path());
        ::close(fd);
        return write_failed(to, cause);
      }
      if (fd >= 0) {
        way = w;
        if (!keep_from) ::unlink(from.c_str());
        return TakenName{true, fd};
      }
    }
    // A name that is taken says nothing of the call: the kernel answers EEXIST before it asks the
    // file system.
    const int cause = errno;
    if (cause == EEXIST) return TakenName{};
    return write_failed(to, cause);
  }
  return write_failed(to, EINVAL);
}

std::optional<std::filesystem::path> take_back_name(const std::filesystem::path& name, int own_fd,
                                                    const std::filesystem::path& holding,
                                                    const std::function<std::filesystem::path(int)>& alternative,
                                                    const std::function<void()>& captured) {
  std::random_device seed;
  std::filesystem::path taken;
  for (int attempt = 0; attempt < 100 && taken.empty(); ++attempt) {
    const std::filesystem::path fresh = holding / fmt::format(".taken-{:08x}", seed());
    if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, fresh.c_str(), RENAME_NOREPLACE) == 0) {
      taken = fresh;
      break;
    }
    if (errno == EEXIST) continue;
    if (!refuses_rename_flags(errno)) return std::nullopt;  // nothing there, or it cannot be moved: it stays
    // A plain rename, onto a fresh name in the caller's own folder that nothing stands at.
    struct stat st{};
    if (::lstat(fresh.c_str(), &st) == 0) continue;
    if (::rename(name.c_str(), fresh.c_str()) != 0) return std::nullopt;
    taken = fresh;
  }
  if (taken.empty()) return std::nullopt;
  if (captured) captured();
  struct stat own{};
  struct stat got{};
  if (::fstat(own_fd, &own) == 0 && ::lstat(taken.c_str(), &got) == 0 && S_ISREG(got.st_mode) &&
      got.st_dev == own.st_dev && got.st_ino == own.st_ino) {
    ::unlink(taken.c_str());
    return std::nullopt;
  }
  // Another program's file: back where it was, or beside it when its name is taken again.
  for (int n = 0; n == 0 || alternative; ++n) {
    const std::filesystem::path to = n == 0 ? name : alternative(n);
    if (to.empty()) break;
    const Put put = put_under(taken, to, holding);
    if (put == Put::done) return n == 0 ? std::nullopt : std::optional(to);
    if (put == Put::failed || n >= 9999) break;
  }
  return taken;
}

namespace {

// A new name beside `target` for keeping what stands there while it is replaced.
std::filesystem::path aside_name(const std::filesystem::path& target, std::random_device& seed) {
  const std::string name = target.filename().string();
  return target.parent_path() / fmt::format(".{}.{:08x}.old", text::cut_bytes(name, 120), seed());
}

struct Aside {
  std::filesystem::path path;  // empty: the name was free
  bool moved = false;          // renamed away rather than linked: the name is free meanwhile
};

// Keeps what stands at `target` under a fresh name: a second link to it where the file system
// has links, else the entry itself renamed away.
Result<Aside> keep_aside(const std::filesystem::path& target, std::random_device& seed) {
  struct stat st{};
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return Aside{};
    return write_failed(target, errno);
  }
  if (S_ISDIR(st.st_mode)) return write_failed(target, EISDIR);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path aside = aside_name(target, seed);
    // linkat without AT_SYMLINK_FOLLOW links a link itself, not what it points to.
    if (::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), 0) == 0) return Aside{aside, false};
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return write_failed(target, errno);
    if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return Aside{aside, true};
    if (errno == EEXIST) continue;
    return write_failed(target, errno);
  }
  return write_failed(target, EEXIST);
}

// Puts back what was kept aside for `target`; false when it could not be (the kept copy stays).
bool put_back(const std::filesystem::path& target, const Aside& aside) {
  if (aside.path.empty()) return ::unlink(target.c_str()) == 0 || errno == ENOENT;
  return ::rename(aside.path.c_str(), target.c_str()) == 0;
}

}  // namespace

Status commit_together(std::span<StagedFile> files, std::size_t* failed) {
  std::random_device seed;
  std::vector<Aside> asides;
  asides.reserve(files.size());
  auto undo = [&](std::size_t placed) {
    // Newest first: every name gets back what it held before this call.
    for (std::size_t i = asides.size(); i-- > 0;) {
      const bool replaced = i < placed || asides[i].moved;
      if (replaced) {
        put_back(files[i].target(), asides[i]);
      } else if (!asides[i].path.empty()) {
        ::unlink(asides[i].path.c_str());
      }
    }
  };
  for (StagedFile& file : files) {
    auto aside = keep_aside(file.target(), seed);
    if (!aside) {
      undo(0);
      if (failed != nullptr) *failed = asides.size();
      return std::unexpected(std::move(aside.error()));
    }
    asides.push_back(std::move(*aside));
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (auto placed = files[i].commit(); !placed) {
      // A commit that failed only in syncing the folder has placed its file.
      undo(files[i].staged_path().empty() ? i + 1 : i);
      if (failed != nullptr) *failed = i;
      return placed;
    }
  }
  for (const Aside& aside : asides) {
    if (!aside.path.empty()) ::unlink(aside.path.c_str());
  }
  return {};
}

Status write_replacing(const std::filesystem::path& path, std::string_view bytes, const WriteOptions& options) {
  auto staged = StagedFile::write(path, bytes, options);
  if (!staged) return std::unexpected(std::move(staged.error()));
  return staged->commit();
}

}  // namespace ostrel::support::file
