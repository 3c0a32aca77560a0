/*
 * Sets up an exFAT file system mounted through FUSE for tests, or records in why_not_ the first
 * reason it cannot. The constructor runs its steps in a fixed order: root, /dev/fuse, loop
 * devices, tools, temporary folder, sparse image, mkfs, loop device, mount, and a device check.
 * The first step that fails stops the rest. The destructor undoes them in reverse, guided by which
 * of dir_, loop_ and mounted_ got set, so a partial setup is cleaned up only as far as it went.
 */
#include "fakes/exfat_mount.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace ostrel::fakes {
namespace {

// Runs a shell command with its output dropped; true when it exits 0.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Reads the command's standard output through popen in 256-byte chunks, with stderr dropped.
// Trailing newlines and spaces are trimmed, so "/dev/loop3\n" becomes "/dev/loop3". Yields an
// empty string when popen fails.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace

ExfatMount::ExfatMount(std::uint64_t bytes) {
  // Each early return leaves mounted_ false and dir_ empty, so the destructor then has nothing to
  // undo.
  if (::geteuid() != 0) {
    why_not_ = "mounting exFAT through FUSE needs root";
    return;
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    why_not_ = "no /dev/fuse here";
    return;
  }
  if (::access("/dev/loop-control", R_OK | W_OK) != 0) {
    why_not_ = "no loop devices here (/dev/loop-control)";
    return;
  }
  // `command -v` run through the shell succeeds only when the tool is found on PATH.
  for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup", "umount"}) {
    if (!run(std::string("command -v ") + tool)) {
      why_not_ = std::string(tool) + " is not installed (scripts/setup installs exfat-fuse and exfatprogs)";
      return;
    }
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-exfat-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX inside tmpl itself, which is why the string's writable
  // buffer is passed.
  if (::mkdtemp(tmpl.data()) == nullptr) {
    why_not_ = "no temporary folder for the image";
    return;
  }
  dir_ = tmpl;
  const std::filesystem::path image = dir_ / "image";
  std::error_code ec;
  // The error is ignored here; a missing folder makes the mount step fail and report instead.
  std::filesystem::create_directory(path(), ec);
  const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // ftruncate on the new, empty file sets its size without writing data. made is false when either
  // open or ftruncate failed.
  const bool made = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
  if (fd >= 0) ::close(fd);
  if (!made || !run("mkfs.exfat '" + image.string() + "'")) {
    why_not_ = "mkfs.exfat could not make the image";
    return;
  }
  // exfat-fuse mounts block devices only, when run as root.
  loop_ = output_of("losetup -f --show '" + image.string() + "'");
  // rfind at position 0 is a prefix test; empty output or an error message counts as no loop
  // device. loop_ is cleared so the destructor does not run losetup -d on it.
  if (loop_.rfind("/dev/loop", 0) != 0) {
    why_not_ = "no free loop device for the image";
    loop_.clear();
    return;
  }
  // On failure loop_ stays set, so the destructor still detaches it; mounted_ stays false, so the
  // whole folder is removed.
  if (!run("mount.exfat-fuse '" + loop_ + "' '" + path().string() + "'")) {
    why_not_ = "mount.exfat-fuse could not mount the image (is FUSE usable here?)";
    return;
  }
  struct stat inside{};
  struct stat outside{};
  // The mount is only believed when the mount folder sits on a different device than its parent
  // folder.
  mounted_ = ::stat(path().c_str(), &inside) == 0 && ::stat(dir_.c_str(), &outside) == 0 &&
             inside.st_dev != outside.st_dev;
  if (!mounted_) why_not_ = "mount.exfat-fuse said it mounted, but the folder is not a mount";
}

ExfatMount::~ExfatMount() {
  if (mounted_) {
    // A lazy unmount as a last resort: the mount must not outlive the tests.
    if (!run("umount '" + path().string() + "'")) run("umount -l '" + path().string() + "'");
  }
  // Detached at once, or as soon as the FUSE daemon lets go of it.
  if (!loop_.empty()) run("losetup -d '" + loop_ + "'");
  std::error_code ec;
  // Nothing was mounted, so a recursive removal cannot reach into a foreign file system.
  if (!dir_.empty() && !mounted_) std::filesystem::remove_all(dir_, ec);
  // Single removals fail quietly on a non-empty folder. If the unmount did not take, nothing
  // inside the still-mounted file system is deleted.
  if (!dir_.empty() && mounted_) {
    std::filesystem::remove(dir_ / "image", ec);
    std::filesystem::remove(path(), ec);
    std::filesystem::remove(dir_, ec);
  }
}

}  // namespace ostrel::fakes
