/*
 * Interposes the C library's file calls listed in the header. Each wrapper looks up the real
 * function once through the dynamic loader. While the shared flag is on, the wrapper first asks
 * refusal whether a matching Rule turns the call away, then notes the call for the record, and
 * otherwise passes it through unchanged. The rule list, the recorded root and the call list sit
 * behind one mutex; the atomic flag lets every call skip that mutex while no test has set anything
 * up.
 */
#include "fakes/fs_calls.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace ostrel::fakes::fs_calls {
namespace {

// Read without the mutex on every intercepted call; refuse and record_under set it and reset
// clears it, so an idle fake costs one atomic load per call.
std::atomic<bool> active{false};
std::mutex mu;
std::vector<Rule> rules;
std::string root;
std::vector<std::string> calls;

// RTLD_NEXT finds the next definition after this object in load order, the C library's, so a
// wrapper never calls itself; each wrapper keeps the result in a function-local static resolved on
// its first call.
template <typename F>
F real(const char* name) {
  static_assert(sizeof(F) == sizeof(void*));
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The errno a rule gives the call, or 0 to let it through.
int refusal(std::string_view call, const char* path) {
  std::lock_guard lock(mu);
  const std::string_view p = path != nullptr ? path : "";
  for (Rule& r : rules) {
    if (r.call != call || !p.ends_with(r.path_ends_with)) continue;
    // A rule still counting uses up one pass per matching call and lets later rules look at the
    // call too: with after = 2 the first two matching calls pass (2 to 1 to 0) and the third gets
    // the errno.
    if (r.after > 0) {
      --r.after;
      continue;
    }
    return r.error;
  }
  return 0;
}

std::string relative(std::string_view path) {
  // Called with mu held. Only paths under root yield a name: "/tmp/r/a/b" with root "/tmp/r" gives
  // "a/b", and anything outside gives the empty string that note reads as not recorded.
  if (!root.empty() && path.starts_with(root)) {
    path.remove_prefix(root.size());
    if (path.starts_with("/")) path.remove_prefix(1);
    return std::string(path);
  }
  return {};
}

void note(std::string_view call, const char* from, const char* to = nullptr) {
  std::lock_guard lock(mu);
  if (root.empty()) return;
  const std::string a = relative(from != nullptr ? from : "");
  // A source outside root is not recorded, whatever the target is.
  if (a.empty()) return;
  std::string line = std::string(call) + " " + a;
  if (to != nullptr) line += " -> " + relative(to);
  calls.push_back(std::move(line));
}

// The path `fd` is open on; a folder's ends with "/".
std::string fd_path(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  // One byte is kept back, and the length is taken from readlink's result because readlink writes
  // no terminator.
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n <= 0) return {};
  std::string out(path, static_cast<std::size_t>(n));
  struct stat st{};
  // The trailing slash is what lets an fsync rule or a record line pick out a folder.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) out += '/';
  return out;
}

void note_fd(std::string_view call, int fd) {
  {
    // The lock is released before fd_path and note run, because note takes the same non-recursive
    // mutex; the early check spares the /proc lookup when nothing is recorded.
    std::lock_guard lock(mu);
    if (root.empty()) return;
  }
  const std::string path = fd_path(fd);
  if (!path.empty()) note(call, path.c_str());
}

// fsync and fdatasync share this, so one "fsync" rule covers both.
int sync_refusal(int fd) {
  const std::string path = fd_path(fd);
  return refusal("fsync", path.c_str());
}

}  // namespace

void refuse(Rule rule) {
  std::lock_guard lock(mu);
  rules.push_back(std::move(rule));
  active = true;
}

void record_under(std::string dir) {
  std::lock_guard lock(mu);
  root = std::move(dir);
  calls.clear();
  active = true;
}

std::vector<std::string> recorded() {
  std::lock_guard lock(mu);
  return calls;
}

void reset() {
  std::lock_guard lock(mu);
  rules.clear();
  root.clear();
  calls.clear();
  active = false;
}

}  // namespace ostrel::fakes::fs_calls

using namespace ostrel::fakes::fs_calls;

extern "C" {

int link(const char* from, const char* to) noexcept {
  static const auto next = real<int (*)(const char*, const char*)>("link");
  if (active) {
    // The rule is matched against the target name, and a refused call returns -1 with errno set,
    // never reaching the C library.
    if (const int e = refusal("link", to)) return errno = e, -1;
    note("link", from, to);
  }
  return next(from, to);
}

int linkat(int fromfd, const char* from, int tofd, const char* to, int flags) noexcept {
  static const auto next = real<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (active) {
    if (const int e = refusal("link", to)) return errno = e, -1;
    note("link", from, to);
  }
  return next(fromfd, from, tofd, to, flags);
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned int flags) noexcept {
  static const auto next = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  if (active) {
    // A renameat2 without flags is never refused, only recorded.
    if (flags != 0) {
      if (const int e = refusal("renameat2", to)) return errno = e, -1;
    }
    note("renameat2", from, to);
  }
  return next(fromfd, from, tofd, to, flags);
}

int rename(const char* from, const char* to) noexcept {
  static const auto next = real<int (*)(const char*, const char*)>("rename");
  if (active) {
    if (const int e = refusal("rename", to)) return errno = e, -1;
    note("rename", from, to);
  }
  return next(from, to);
}

int open(const char* path, int flags, ...) {
  static const auto next = real<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  // O_TMPFILE includes O_DIRECTORY's bit, so all of its bits are compared; the mode is read only
  // when the caller must have passed one, and 0 is forwarded otherwise.
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (active && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
    if (const int e = refusal("open", path)) return errno = e, -1;
    note("create", path);
  }
  return next(path, flags, mode);
}

ssize_t write(int fd, const void* buf, size_t n) {
  static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (active) {
    // The write rule matches the descriptor's current path, looked up through /proc on every write
    // while the fake is active.
    if (const int e = refusal("write", fd_path(fd).c_str())) return errno = e, -1;
    note_fd("write", fd);
  }
  return next(fd, buf, n);
}

int fsync(int fd) {
  static const auto next = real<int (*)(int)>("fsync");
  if (active) {
    if (const int e = sync_refusal(fd)) return errno = e, -1;
    note_fd("fsync", fd);
  }
  return next(fd);
}

int unlink(const char* path) noexcept {
  static const auto next = real<int (*)(const char*)>("unlink");
  // Removals are only recorded, never refused.
  if (active) note("unlink", path);
  return next(path);
}

int unlinkat(int dirfd, const char* name, int flags) noexcept {
  static const auto next = real<int (*)(int, const char*, int)>("unlinkat");
  // A name relative to a real directory descriptor is joined to that directory's path so it can be
  // compared with root; otherwise the name is noted as given.
  if (active && dirfd != AT_FDCWD && name[0] != '/') {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n > 0) {
      path[n] = '\0';
      note("unlink", (std::string(path) + "/" + name).c_str());
    }
  } else if (active) {
    note("unlink", name);
  }
  return next(dirfd, name, flags);
}

int rmdir(const char* path) noexcept {
  static const auto next = real<int (*)(const char*)>("rmdir");
  if (active) note("rmdir", path);
  return next(path);
}

int fdatasync(int fd) {
  static const auto next = real<int (*)(int)>("fdatasync");
  if (active) {
    if (const int e = sync_refusal(fd)) return errno = e, -1;
    // Recorded under the same name as fsync, so tests see one spelling for both calls.
    note_fd("fsync", fd);
  }
  return next(fd);
}

}  // extern "C"
