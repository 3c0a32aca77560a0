#include "scraper/chrome_profile.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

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
  std::ofstream o(file, std::ios::binary | std::ios::trunc);
  o << out;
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
  if (fits(base)) {
    auto made = make_in(base);
    if (!made) return fail(made.error());
    return ChromeTempDir(std::move(*made));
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
  return ChromeTempDir(std::move(*made));
}

ChromeTempDir::~ChromeTempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace ostrel::scraper
