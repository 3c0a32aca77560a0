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

namespace {

bool refuses_links(int error) { return error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS; }
bool refuses_rename_flags(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t w = ::write(fd, data, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return w < 0 ? errno : EIO;
    data += w;
    size -= static_cast<std::size_t>(w);
  }
  return 0;
}

// The bytes of `from_fd` from `at` on written to `to_fd` (whose offset is `at`), then synced; 0,
// or the errno that stopped it. `halfway` runs once the middle of the file is written.
int copy_rest(int from_fd, int to_fd, off_t at, const std::function<void()>& halfway) {
  struct stat st{};
  if (::fstat(from_fd, &st) != 0) return errno;
  const off_t half = st.st_size / 2;
  bool told = !halfway || st.st_size < 2 || at >= half;
  std::vector<char> buf(1 << 20);
  for (;;) {
    std::size_t want = buf.size();
    if (!told) want = std::min(want, static_cast<std::size_t>(half - at));
    const ssize_t n = ::pread(from_fd, buf.data(), want, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    if (const int cause = write_all(to_fd, buf.data(), static_cast<std::size_t>(n))) return cause;
    at += n;
    if (!told && at >= half) {
      told = true;
      halfway();
    }
  }
  return ::fsync(to_fd) == 0 ? 0 : errno;
}

// All of `from_fd`'s bytes in a new file `to`, made only when nothing stands there, and synced.
// The new file's fd (-1 when it was not made) and 0, or the errno that stopped it; a file made
// but not filled is the caller's to take back.
std::pair<int, int> copy_into_new(int from_fd, const std::filesystem::path& to, const std::function<void()>& halfway) {
  struct stat st{};
  if (::fstat(from_fd, &st) != 0) return {-1, errno};
  const int fd = ::open(to.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
  if (fd < 0) return {-1, errno};
  return {fd, copy_rest(from_fd, fd, 0, halfway)};
}

// Whether the first `n` bytes of the two files are the same.
bool same_start(int a, int b, off_t n) {
  std::vector<char> x(1 << 20);
  std::vector<char> y(1 << 20);
  for (off_t at = 0; at < n;) {
    const std::size_t want = static_cast<std::size_t>(std::min<off_t>(n - at, static_cast<off_t>(x.size())));
    const ssize_t got_a = ::pread(a, x.data(), want, at);
    const ssize_t got_b = ::pread(b, y.data(), want, at);
    if (got_a <= 0 || got_a != got_b || std::memcmp(x.data(), y.data(), static_cast<std::size_t>(got_a)) != 0) {
      return false;
    }
    at += got_a;
  }
  return true;
}

// Moves what stands at `name` to the fresh name `aside` in one step, never replacing: false when
// nothing is there or it cannot be moved.
bool take_aside(const std::filesystem::path& name, const std::filesystem::path& aside) {
  if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (!refuses_rename_flags(errno)) return false;
  // A plain rename, onto a fresh name in the caller's own folder that nothing stands at.
  struct stat st{};
  if (::lstat(aside.c_str(), &st) == 0) return false;
  return ::rename(name.c_str(), aside.c_str()) == 0;
}

struct Put {
  enum class What { done, taken, failed } what;
  int error = 0;
};

// What stands at `from` (a name of the caller's own) under the free name `to`, never replacing
// anything there.
Put put_under(const std::filesystem::path& from, const std::filesystem::path& to, const TakeBackSteps& steps) {
  using What = Put::What;
  const auto step = [&](std::string_view s) {
    if (steps.step) steps.step(s);
  };
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) {
    step("linked back");
    ::unlink(from.c_str());
    return {What::done};
  }
  if (errno == EEXIST) return {What::taken};
  if (!refuses_links(errno)) return {What::failed, errno};
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {What::done};
  if (errno == EEXIST) return {What::taken};
  if (!refuses_rename_flags(errno)) return {What::failed, errno};
  struct stat st{};
  if (::lstat(from.c_str(), &st) != 0) return {What::failed, errno};
  if (S_ISREG(st.st_mode)) {
    const int src = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (src < 0) return {What::failed, errno};
    const auto [fd, cause] = copy_into_new(src, to, [&] { step("copying back"); });
    ::close(src);
    if (fd < 0) return cause == EEXIST ? Put{What::taken} : Put{What::failed, cause};
    if (cause != 0) {
      // The copy cut short is this call's own from its making: it goes while it still is. Where
      // that cannot be noted it stays, for the next start to finish the put-back.
      struct stat own{};
      const std::filesystem::path cut = fresh_aside(from.parent_path());
      if (::fstat(fd, &own) == 0 && (!steps.before_cut || steps.before_cut(to, cut, from))) {
        (void)take_back_name(
            to, cut,
            [&](const std::filesystem::path& p) {
              struct stat got{};
              return ::lstat(p.c_str(), &got) == 0 && S_ISREG(got.st_mode) && same_file(got, own);
            },
            steps);
      }
      ::close(fd);
      return {What::failed, cause};
    }
    ::close(fd);
    ::unlink(from.c_str());
    return {What::done};
  }
  if (S_ISLNK(st.st_mode)) {
    // symlink() never replaces either.
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return {What::failed, n < 0 ? errno : EIO};
    target.resize(static_cast<std::size_t>(n));
    if (::symlink(target.c_str(), to.c_str()) != 0) {
      return errno == EEXIST ? Put{What::taken} : Put{What::failed, errno};
    }
    ::unlink(from.c_str());
    return {What::done};
  }
  if (S_ISDIR(st.st_mode)) {
    // A folder moved onto a name replaces at most an empty folder; onto a file it fails.
    struct stat at{};
    if (::lstat(to.c_str(), &at) == 0) return {What::taken};
    return ::rename(from.c_str(), to.c_str()) == 0 ? Put{What::done} : Put{What::failed, errno};
  }
  return {What::failed, EINVAL};
}

}  // namespace

std::string_view name_way_text(NameWay way) {
  switch (way) {
    case NameWay::link: return "link";
    case NameWay::rename: return "rename";
    case NameWay::copy: return "copy";
  }
  return "copy";
}

std::optional<NameWay> name_way_of(std::string_view text) {
  for (const NameWay way : {NameWay::link, NameWay::rename, NameWay::copy}) {
    if (text == name_way_text(way)) return way;
  }
  return std::nullopt;
}

Result<NameWay> find_name_way(const std::filesystem::path& scratch) {
  std::random_device seed;
  const std::filesystem::path probe = scratch / fmt::format(".way-{:08x}", seed());
  const std::filesystem::path second = scratch / fmt::format(".way-{:08x}", seed());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return write_failed(scratch, errno);
  ::close(fd);
  const auto found = [&](Result<NameWay> way) {
    ::unlink(second.c_str());
    ::unlink(probe.c_str());
    return way;
  };
  if (::link(probe.c_str(), second.c_str()) == 0) return found(NameWay::link);
  if (!refuses_links(errno)) return found(write_failed(scratch, errno));
  if (::renameat2(AT_FDCWD, probe.c_str(), AT_FDCWD, second.c_str(), RENAME_NOREPLACE) == 0) {
    return found(NameWay::rename);
  }
  if (!refuses_rename_flags(errno)) return found(write_failed(scratch, errno));
  return found(NameWay::copy);
}

TakenName take_free_name(const std::filesystem::path& from, int from_fd, const std::filesystem::path& to,
                         NameWay way, const std::function<void()>& halfway) {
  // A name that is taken is no failure: the next free one is the caller's to try.
  const auto refused = [](int cause) { return TakenName{false, cause == EEXIST ? 0 : cause}; };
  switch (way) {
    case NameWay::link:
      if (::link(from.c_str(), to.c_str()) == 0) return {true};
      return refused(errno);
    case NameWay::rename:
      if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {true};
      return refused(errno);
    case NameWay::copy: {
      if (from_fd < 0) return {false, EBADF};
      const auto [fd, cause] = copy_into_new(from_fd, to, halfway);
      if (fd < 0) return refused(cause);
      if (cause != 0) return {false, cause, fd};
      return {true, 0, fd};
    }
  }
  return {false, EINVAL};
}

std::filesystem::path fresh_aside(const std::filesystem::path& holding) {
  std::random_device seed;
  std::filesystem::path aside;
  for (int attempt = 0; attempt < 100; ++attempt) {
    aside = holding / fmt::format(".taken-{:08x}{:08x}", seed(), seed());
    struct stat st{};
    if (::lstat(aside.c_str(), &st) != 0 && errno == ENOENT) break;
  }
  return aside;
}

TakenBack take_back_name(const std::filesystem::path& name, const std::filesystem::path& aside,
                         const std::function<bool(const std::filesystem::path&)>& own, const TakeBackSteps& steps) {
  if (steps.step) steps.step("taking aside");
  if (!take_aside(name, aside)) return {};
  if (steps.step) steps.step("taking back");
  if (own(aside)) {
    ::unlink(aside.c_str());
    return {TakenBack::What::own, {}, 0};
  }
  return put_back(aside, name, steps);
}

TakenBack put_back(const std::filesystem::path& aside, const std::filesystem::path& name, const TakeBackSteps& steps) {
  using What = TakenBack::What;
  for (int n = 0; n <= 9999; ++n) {
    const std::filesystem::path to = n == 0 ? name : steps.alternative ? steps.alternative(n) : std::filesystem::path();
    if (to.empty()) break;
    struct stat st{};
    if (::lstat(to.c_str(), &st) == 0) continue;
    if (steps.before_put && !steps.before_put(aside, to)) return {What::kept, aside, 0};
    if (steps.step) steps.step("putting back");
    const Put put = put_under(aside, to, steps);
    if (put.what == Put::What::done) return {n == 0 ? What::back : What::moved, to, 0};
    if (put.what == Put::What::failed) return {What::kept, aside, put.error};
  }
  return {What::kept, aside, EEXIST};
}

bool finish_put_back(const std::filesystem::path& aside, const std::filesystem::path& to, bool copied) {
  struct stat a{};
  struct stat t{};
  if (::lstat(aside.c_str(), &a) != 0 || ::lstat(to.c_str(), &t) != 0 || S_ISDIR(a.st_mode)) return false;
  // Linked back, the aside name not yet removed.
  if (same_file(a, t)) return ::unlink(aside.c_str()) == 0;
  if (S_ISLNK(a.st_mode) && S_ISLNK(t.st_mode)) {
    std::string x(static_cast<std::size_t>(a.st_size) + 1, '\0');
    std::string y(static_cast<std::size_t>(t.st_size) + 1, '\0');
    const ssize_t nx = ::readlink(aside.c_str(), x.data(), x.size());
    const ssize_t ny = ::readlink(to.c_str(), y.data(), y.size());
    return nx >= 0 && nx == ny && x.compare(0, static_cast<std::size_t>(nx), y, 0, static_cast<std::size_t>(ny)) == 0 &&
           ::unlink(aside.c_str()) == 0;
  }
  if (!copied || !S_ISREG(a.st_mode) || !S_ISREG(t.st_mode) || t.st_size > a.st_size) return false;
  const int src = ::open(aside.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const int dst = ::open(to.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  struct stat held{};
  bool done = src >= 0 && dst >= 0 && ::fstat(dst, &held) == 0 && same_file(held, t) &&
              same_start(dst, src, held.st_size) && ::lseek(dst, held.st_size, SEEK_SET) == held.st_size &&
              copy_rest(src, dst, held.st_size, {}) == 0;
  // Still the file at the name once whole: only then is the aside copy no longer needed.
  struct stat now{};
  done = done && ::lstat(to.c_str(), &now) == 0 && same_file(now, held) && ::unlink(aside.c_str()) == 0;
  if (src >= 0) ::close(src);
  if (dst >= 0) ::close(dst);
  return done;
}

bool starts_the_file(const std::filesystem::path& part, const std::filesystem::path& whole, bool equal) {
  const int a = ::open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const int b = ::open(whole.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat sa{};
  struct stat sb{};
  const bool starts = a >= 0 && b >= 0 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISREG(sa.st_mode) &&
                      S_ISREG(sb.st_mode) && (equal ? sa.st_size == sb.st_size : sa.st_size <= sb.st_size) &&
                      same_start(a, b, sa.st_size);
  if (a >= 0) ::close(a);
  if (b >= 0) ::close(b);
  return starts;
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
