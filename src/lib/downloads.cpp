#include "lib/downloads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "platform/paths.hpp"
#include "support/file.hpp"
#include "support/text.hpp"

namespace ostrel::lib {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr int kMaxNumber = 9999;

// A name the page gives must stay a name: no folders, no way out of the download folder.
bool plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameBytes) return false;
  if (!support::text::is_valid_utf8(name)) return false;
  for (const unsigned char c : name) {
    if (c == '/' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// "name.ext" → "name (n).ext"; a leading dot is part of the name, not an extension. The stem gives
// up whole characters at its end until the name fits the file system's limit again; an extension
// too long to leave any of the stem is cut like the rest of the name.
std::string numbered(const fs::path& name, int n) {
  const std::string whole = name.string();
  const std::string stem = name.stem().string();
  std::string ext = name.extension().string();
  const std::string mark = fmt::format(" ({})", n);
  const std::size_t fixed = mark.size() + ext.size();
  std::string_view kept = support::text::cut_bytes(stem, fixed < kMaxNameBytes ? kMaxNameBytes - fixed : 0);
  if (kept.empty() && !stem.empty()) {
    kept = support::text::cut_bytes(whole, kMaxNameBytes - mark.size());
    ext.clear();
  }
  return fmt::format("{}{}{}", kept, mark, ext);
}

fs::path name_for(const fs::path& wanted, int n) { return n == 0 ? wanted : fs::path(numbered(wanted, n)); }

std::string shown(std::string_view name) { return support::text::escape_controls(name); }

std::unexpected<std::string> refused(std::string_view name, std::string_view cause) {
  return fail(fmt::format("Could not save {}: {}", shown(name), cause));
}

// The folder made when missing; the cause when it cannot be used.
Status ready_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("the folder {} cannot be made ({})", folder.string(), ec.message()));
  if (!fs::is_directory(folder, ec)) return fail(fmt::format("{} is not a folder", folder.string()));
  return {};
}

std::string cause_of(int error) { return std::error_code(error, std::generic_category()).message(); }

// The first name from number `from` on that nothing in the folder stands at, a link or a folder
// included, and that `taken` does not hold.
Result<int> first_free(const fs::path& folder, const fs::path& wanted, int from, const std::set<fs::path>& taken) {
  for (int n = from; n <= kMaxNumber; ++n) {
    const fs::path candidate = folder / name_for(wanted, n);
    if (taken.contains(candidate)) continue;
    struct stat st{};
    if (::lstat(candidate.c_str(), &st) == 0) continue;
    if (errno != ENOENT) return fail(fmt::format("Failed to write {}: {}", candidate.string(), cause_of(errno)));
    return n;
  }
  return fail(fmt::format("no free name in {}", folder.string()));
}

// Empty files holding the set's names while its files go under them, so that a file another
// program makes meanwhile is never replaced; those still standing when it ends are removed.
class Reservations {
 public:
  Reservations() = default;
  Reservations(const Reservations&) = delete;
  Reservations& operator=(const Reservations&) = delete;
  ~Reservations() {
    for (const fs::path& p : held_) ::unlink(p.c_str());
  }
  // 0 when the name is now held; EEXIST when something stands there; else the cause.
  int hold(const fs::path& name) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    ::close(fd);
    held_.push_back(name);
    return 0;
  }
  // The files are under the names now.
  void release() { held_.clear(); }

 private:
  std::vector<fs::path> held_;
};

}  // namespace

Result<fs::path> save_download(const fs::path& folder, std::string_view name, std::string_view bytes) {
  if (!plain_file_name(name)) return refused(name, "the name is not a plain file name");
  if (auto ready = ready_folder(folder); !ready) return refused(name, ready.error());

  const fs::path wanted(name);
  auto staged = support::file::StagedFile::write(folder / wanted, bytes);
  if (!staged) return refused(name, staged.error());
  for (int n = 0; n <= kMaxNumber; ++n) {
    const fs::path candidate = folder / name_for(wanted, n);
    auto placed = staged->commit_if_free(candidate);
    if (!placed) return refused(name, placed.error());
    if (*placed) return candidate;
  }
  return refused(name, fmt::format("no free name in {}", folder.string()));
}

Result<fs::path> save_to_downloads(std::string_view name, std::string_view bytes) {
  auto folder = platform::download_dir();
  if (!folder) return refused(name, folder.error());
  return save_download(*folder, name, bytes);
}

Result<std::vector<fs::path>> save_downloads(const fs::path& folder, std::span<const DownloadFile> files) {
  for (const DownloadFile& f : files) {
    if (!plain_file_name(f.name)) return refused(f.name, "the name is not a plain file name");
  }
  if (files.empty()) return std::vector<fs::path>{};
  if (auto ready = ready_folder(folder); !ready) return refused(files.front().name, ready.error());

  // Each file is written beside the first name free for it, then every name is held at once,
  // and the files go under them together.
  std::set<fs::path> taken;
  std::vector<int> numbers;
  std::vector<support::file::StagedFile> staged;
  numbers.reserve(files.size());
  staged.reserve(files.size());
  for (const DownloadFile& f : files) {
    auto n = first_free(folder, f.name, 0, taken);
    if (!n) return refused(f.name, n.error());
    const fs::path target = folder / name_for(f.name, *n);
    auto file = support::file::StagedFile::write(target, f.bytes);
    if (!file) return refused(f.name, file.error());
    taken.insert(target);
    numbers.push_back(*n);
    staged.push_back(std::move(*file));
  }

  Reservations reserved;
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (;;) {
      const int held = reserved.hold(staged[i].target());
      if (held == 0) break;
      if (held != EEXIST) {
        return refused(files[i].name, fmt::format("Failed to write {}: {}", staged[i].target().string(), cause_of(held)));
      }
      // Taken since it was looked at: the next free name, and the file written beside that one.
      auto n = first_free(folder, files[i].name, numbers[i] + 1, taken);
      if (!n) return refused(files[i].name, n.error());
      const fs::path target = folder / name_for(files[i].name, *n);
      auto file = support::file::StagedFile::write(target, files[i].bytes);
      if (!file) return refused(files[i].name, file.error());
      taken.insert(target);
      numbers[i] = *n;
      staged[i] = std::move(*file);
    }
  }

  if (auto placed = support::file::commit_together(staged); !placed) {
    // The files not placed are still staged; the first of them is the one that failed.
    std::size_t failed = 0;
    while (failed + 1 < staged.size() && staged[failed].staged_path().empty()) ++failed;
    return refused(files[failed].name, placed.error());
  }
  reserved.release();
  std::vector<fs::path> saved;
  saved.reserve(staged.size());
  for (const auto& file : staged) saved.push_back(file.target());
  return saved;
}

Result<std::vector<fs::path>> save_all_to_downloads(std::span<const DownloadFile> files) {
  auto folder = platform::download_dir();
  if (!folder) return refused(files.empty() ? std::string_view("the files") : std::string_view(files.front().name), folder.error());
  return save_downloads(*folder, files);
}

}  // namespace ostrel::lib
