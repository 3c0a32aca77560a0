#include "scraper/chrome_profile.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "logging.hpp"
#include "platform/paths.hpp"
#include "scraper/chrome_process.hpp"
#include "support/file.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace ostrel::scraper {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> which(const std::string& which_program, const std::string& name) {
  auto run = run_captured(which_program, {name});
  if (!run || run->exit_code != 0) return std::nullopt;
  std::string decoded = support::text::from_lossy(run->out);
  std::string path(support::text::trim(decoded));
  if (path.empty()) return std::nullopt;
  return path;
}

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || !support::text::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

fs::path home_folder() {
  if (auto home = platform::home_dir()) return *home;
  if (auto profile = env_text("USERPROFILE")) return fs::path(*profile);
  return fs::path(".");
}

// Sets profile.<member> to `wanted` unless it already holds it. Files that are missing, not
// UTF-8, not JSON or without a "profile" object are left exactly as they are.
void fix_profile_member(const fs::path& file, const char* member, const nlohmann::json& wanted) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return;
  const std::optional<std::string> text = support::file::read_utf8(file);
  if (!text) return;
  auto parsed = support::json::parse_generic(*text);
  if (!parsed || !parsed->is_object()) return;
  nlohmann::json& doc = *parsed;
  auto profile = doc.find("profile");
  if (profile == doc.end() || !profile->is_object()) return;
  if (auto current = profile->find(member); current != profile->end() && *current == wanted)
    return;
  (*profile)[member] = wanted;
  std::string out;
  try {
    out = doc.dump();
  } catch (const std::exception&) {
    return;
  }
  // Replaced whole, never written through a link standing at the name; a failure leaves it as it was.
  (void)support::file::write_replacing(file, out, {.mode = 0600});
}

// Takes the owner lock of a new folder and then writes the owner's pid into the lock file, so
// that a sweep finding the lock free and the file written knows the owner is gone, and one
// finding it empty knows the folder is still being made. The descriptor, or -1 with errno.
int take_ownership(const fs::path& dir) {
  const fs::path owner = dir / kChromeTempDirOwnerFile;
  const int fd = ::open(owner.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  int rc = 0;
  while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  const std::string pid = fmt::format("{}\n", ::getpid());
  if (rc != 0 || ::write(fd, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) {
    const int cause = errno != 0 ? errno : EIO;
    ::close(fd);
    errno = cause;
    return -1;
  }
  return fd;
}

bool chrome_temp_dir_name(std::string_view name) {
  for (std::string_view prefix : kChromeTempDirPrefixes) {
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) return true;
  }
  return false;
}

// True when `dir` is a folder of this user, not a link, whose owner file can be locked and
// holds an owner's pid: the owner has gone. The lock is kept in `lock_fd` while it is removed.
bool abandoned(const fs::path& dir, int& lock_fd) {
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return false;
  struct stat st{};
  const bool ours = ::fstat(dir_fd, &st) == 0 && st.st_uid == ::geteuid();
  const int fd = ours ? ::openat(dir_fd, std::string(kChromeTempDirOwnerFile).c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                      : -1;
  ::close(dir_fd);
  if (fd < 0) return false;
  char first = 0;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      ::pread(fd, &first, 1, 0) != 1) {
    ::close(fd);
    return false;
  }
  lock_fd = fd;
  return true;
}

}  // namespace

std::optional<std::string> find_chrome_among(std::span<const std::string_view> install_paths,
                                             const std::string& which_program) {
  for (std::string_view candidate : install_paths) {
    std::error_code ec;
    if (fs::exists(fs::path(candidate), ec)) return std::string(candidate);
  }
  for (const char* name : {"google-chrome", "chromium"}) {
    if (auto found = which(which_program, name)) return found;
  }
  return std::nullopt;
}

std::optional<std::string> find_chrome() { return find_chrome_among(kChromeInstallPaths, "which"); }

std::uint16_t find_free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kFallbackDebugPort;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  std::uint16_t port = kFallbackDebugPort;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

fs::path chrome_profile_dir() {
  fs::path dir = home_folder() / ".ostrel" / "chrome-profile";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

void clean_chrome_profile(const fs::path& profile) {
  const fs::path stale[] = {
      profile / "SingletonLock",
      profile / "SingletonSocket",
      profile / "SingletonCookie",
      profile / "Default" / "Current Session",
      profile / "Default" / "Current Tabs",
  };
  for (const fs::path& p : stale) {
    std::error_code ec;
    fs::remove(p, ec);
  }
  fix_profile_member(profile / "Default" / "Preferences", "exit_type", "Normal");
  fix_profile_member(profile / "Local State", "exited_cleanly", true);
}

Result<ChromeTempDir> ChromeTempDir::create(const fs::path& base, std::string_view prefix,
                                            const fs::path& fallback) {
  const std::size_t made_size = prefix.size() + 7;  // the slash and the six unique characters
  auto fits = [&](const fs::path& dir) {
    return !dir.empty() && dir.string().size() + made_size <= kLongestChromeTmpdir;
  };
  auto make_in = [&](const fs::path& dir) -> Result<fs::path> {
    std::string tmpl = (dir / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) return fail(std::strerror(errno));
    return fs::path(tmpl);
  };
  // The folder's owner lock, taken before anyone is told of the folder.
  auto owned = [](fs::path made) -> Result<ChromeTempDir> {
    const int fd = take_ownership(made);
    if (fd < 0) {
      const int cause = errno;
      std::error_code ec;
      fs::remove_all(made, ec);
      return fail(std::strerror(cause));
    }
    return ChromeTempDir(std::move(made), fd);
  };
  // A run that was killed left its folders behind; they go at the next start.
  remove_abandoned_chrome_temp_dirs(base);
  if (fallback != base) remove_abandoned_chrome_temp_dirs(fallback);
  if (fits(base)) {
    auto made = make_in(base);
    if (!made) return fail(made.error());
    return owned(std::move(*made));
  }
  // Chrome gets a short folder of its own elsewhere rather than one it cannot start in.
  const std::string why =
      base.empty() ? std::string("there is no temporary folder")
                   : fmt::format("the temporary folder {} is too long for Chrome's sockets ({} bytes; at most {})",
                                 support::text::escape_controls(base.string()), base.string().size(),
                                 kLongestChromeTmpdir - made_size);
  if (!fits(fallback)) return fail(fmt::format("{}, and so is {}", why, fallback.string()));
  auto made = make_in(fallback);
  if (!made) return fail(fmt::format("{}, and none could be made in {}: {}", why, fallback.string(), made.error()));
  auto dir = owned(std::move(*made));
  if (!dir) return fail(fmt::format("{}, and none could be made in {}: {}", why, fallback.string(), dir.error()));
  return dir;
}

ChromeTempDir::~ChromeTempDir() {
  // Removed while the lock is held: a sweep never sees it free with the folder still in use.
  if (!path_.empty()) {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  if (owner_fd_ >= 0) ::close(owner_fd_);
}

void remove_abandoned_chrome_temp_dirs(const fs::path& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  std::vector<fs::path> candidates;
  for (const auto& entry : it) {
    if (chrome_temp_dir_name(entry.path().filename().string())) candidates.push_back(entry.path());
  }
  for (const fs::path& candidate : candidates) {
    int lock_fd = -1;
    if (!abandoned(candidate, lock_fd)) continue;
    fs::remove_all(candidate, ec);
    ::close(lock_fd);
    if (!ec)
      logging::info("ostrel::scraper", "Removed a Chrome folder left by a run that is gone",
                    {logging::display("path", candidate.string())});
  }
}

}  // namespace ostrel::scraper
