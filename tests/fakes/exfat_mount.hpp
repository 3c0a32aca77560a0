#pragma once
// An exFAT file system through FUSE (exfat-fuse), the kind that has neither hard links nor
// no-replace renames, as a USB stick is mounted by a desktop without the kernel's driver: a small
// image file made for it, attached to a free loop device and mounted on a temporary folder, all
// undone when it is dropped. Needs root, /dev/fuse, loop devices, mkfs.exfat (exfatprogs) and
// mount.exfat-fuse (exfat-fuse); where one is missing nothing is mounted and why_not() says so.
#include <cstdint>
#include <filesystem>
#include <string>

namespace ostrel::fakes {

class ExfatMount {
 public:
  // An image of `bytes` (sparse: only what is written takes room in the temporary folder).
  explicit ExfatMount(std::uint64_t bytes = std::uint64_t{64} << 20);
  ~ExfatMount();
  ExfatMount(const ExfatMount&) = delete;
  ExfatMount& operator=(const ExfatMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  // The mounted folder.
  std::filesystem::path path() const { return dir_ / "mnt"; }

 private:
  std::filesystem::path dir_;
  std::string loop_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace ostrel::fakes
