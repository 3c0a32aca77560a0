#include "lib/downloads.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <random>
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

// ---- sets

namespace {

// The journal: one record per step, "<kind>\t<inode>\t<path>\0", written before the step it
// announces ("hold") or once it is done ("held", "staged"), and "placing" before the files move.
constexpr std::string_view kJournalSuffix = ".set";

ino_t inode_of(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_ino : 0;
}

}  // namespace

struct DownloadSet::State {
  struct File {
    std::string name;
    fs::path target;
    ino_t held = 0;  // the empty file that holds the name
  };

  fs::path folder;
  fs::path journal_dir;
  fs::path journal;
  int journal_fd = -1;
  bool ready = false;
  bool ended = false;
  std::vector<File> files;
  std::vector<support::file::StagedFile> staged;
  std::set<fs::path> taken;

  ~State() { end(); }

  // Notes a step; a journal that cannot be written stops the set (what it would make could not
  // be found again after a crash).
  Status note(std::string_view kind, ino_t inode, const fs::path& path) {
    if (journal_fd < 0) return {};
    const std::string record = fmt::format("{}\t{}\t{}", kind, static_cast<unsigned long long>(inode), path.string());
    std::string_view rest(record.c_str(), record.size() + 1);
    while (!rest.empty()) {
      const ssize_t n = ::write(journal_fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(fmt::format("Failed to write {}: {}", journal.string(), cause_of(n < 0 ? errno : EIO)));
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  // The folder made and the journal opened, at the first file.
  Status open() {
    if (ready) return {};
    if (auto st = ready_folder(folder); !st) return st;
    if (!journal_dir.empty()) {
      if (auto ec = support::file::create_private_directories(journal_dir)) {
        return fail(fmt::format("the folder {} cannot be made ({})", journal_dir.string(), ec.message()));
      }
      std::random_device seed;
      for (int attempt = 0; journal_fd < 0 && attempt < 100; ++attempt) {
        journal = journal_dir / fmt::format("{:08x}{:08x}{}", seed(), seed(), kJournalSuffix);
        journal_fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (journal_fd < 0 && errno != EEXIST) break;
      }
      if (journal_fd < 0) return fail(fmt::format("Failed to write {}: {}", journal.string(), cause_of(errno)));
      // Held for the set's life: a start-up clean-up leaves the journal of a live set alone.
      (void)::flock(journal_fd, LOCK_EX);
    }
    ready = true;
    return {};
  }

  // Everything the set made goes, its journal last; names that no longer hold its empty file are
  // someone else's and stay.
  void end() {
    if (ended) return;
    ended = true;
    staged.clear();
    for (const File& f : files) {
      if (f.held != 0 && inode_of(f.target) == f.held) ::unlink(f.target.c_str());
    }
    close_journal();
  }

  void close_journal() {
    if (journal_fd < 0) return;
    ::unlink(journal.c_str());
    ::close(journal_fd);
    journal_fd = -1;
  }
};

DownloadSet::DownloadSet(fs::path folder, fs::path journal_dir) : state_(std::make_unique<State>()) {
  state_->folder = std::move(folder);
  state_->journal_dir = std::move(journal_dir);
}
DownloadSet::DownloadSet(DownloadSet&&) noexcept = default;
DownloadSet& DownloadSet::operator=(DownloadSet&&) noexcept = default;
DownloadSet::~DownloadSet() = default;

Result<fs::path> DownloadSet::add(std::string_view name, std::string_view bytes) {
  State& s = *state_;
  if (s.ended) return refused(name, "the set has already ended");
  if (!plain_file_name(name)) return refused(name, "the name is not a plain file name");
  if (auto st = s.open(); !st) return refused(name, st.error());

  const fs::path wanted(name);
  State::File file{std::string(name), {}, 0};
  // The first free name is held with an empty file before anything is written beside it, so that
  // a file another program makes meanwhile is never replaced.
  for (int from = 0;;) {
    auto n = first_free(s.folder, wanted, from, s.taken);
    if (!n) return refused(name, n.error());
    const fs::path target = s.folder / name_for(wanted, *n);
    if (auto st = s.note("hold", 0, target); !st) return refused(name, st.error());
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      struct stat st{};
      const bool known = ::fstat(fd, &st) == 0;
      ::close(fd);
      file.target = target;
      file.held = known ? st.st_ino : 0;
      break;
    }
    if (errno != EEXIST) return refused(name, fmt::format("Failed to write {}: {}", target.string(), cause_of(errno)));
    from = *n + 1;
  }
  s.taken.insert(file.target);
  s.files.push_back(file);
  if (auto st = s.note("held", file.held, file.target); !st) return refused(name, st.error());

  auto staged = support::file::StagedFile::write(file.target, bytes);
  if (!staged) return refused(name, staged.error());
  if (auto st = s.note("staged", inode_of(staged->staged_path()), staged->staged_path()); !st) {
    return refused(name, st.error());
  }
  s.staged.push_back(std::move(*staged));
  return file.target;
}

Result<std::vector<fs::path>> DownloadSet::commit() {
  State& s = *state_;
  if (s.ended) return fail(std::string("Could not save the files: the set has already ended"));
  if (s.staged.size() != s.files.size()) {
    // A file whose writing failed: the set cannot be whole.
    const std::string& name = s.files.back().name;
    s.end();
    return refused(name, "it was not written");
  }
  if (auto st = s.note("placing", 0, {}); !st) {
    const std::string name = s.files.empty() ? std::string("the files") : s.files.front().name;
    s.end();
    return refused(name, st.error());
  }
  std::size_t failed = 0;
  if (auto placed = support::file::commit_together(s.staged, &failed); !placed) {
    const std::string name = failed < s.files.size() ? s.files[failed].name : std::string("the files");
    s.end();
    return refused(name, placed.error());
  }
  s.ended = true;
  s.staged.clear();
  s.close_journal();
  std::vector<fs::path> saved;
  saved.reserve(s.files.size());
  for (const auto& f : s.files) saved.push_back(f.target);
  return saved;
}

void DownloadSet::abort() {
  if (state_) state_->end();
}

Result<std::vector<fs::path>> save_downloads(const fs::path& folder, std::span<const DownloadFile> files) {
  for (const DownloadFile& f : files) {
    if (!plain_file_name(f.name)) return refused(f.name, "the name is not a plain file name");
  }
  if (files.empty()) return std::vector<fs::path>{};
  DownloadSet set(folder);
  for (const DownloadFile& f : files) {
    if (auto added = set.add(f.name, f.bytes); !added) return fail(added.error());
  }
  return set.commit();
}

void remove_unfinished_sets(const fs::path& journal_dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(journal_dir, ec)) {
    const fs::path journal = entry.path();
    if (journal.extension() != kJournalSuffix) continue;
    const int fd = ::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);  // a live set
      continue;
    }
    std::string text;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      text.append(buf, static_cast<std::size_t>(n));
    }

    struct Target {
      fs::path path;
      ino_t held = 0;
      ino_t staged = 0;
      bool staged_noted = false;
    };
    std::vector<Target> targets;
    bool placing = false;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\0', at);
      if (end == std::string::npos) break;  // a record cut short by the crash
      const std::string_view record(text.data() + at, end - at);
      at = end + 1;
      const std::size_t tab1 = record.find('\t');
      const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : record.find('\t', tab1 + 1);
      if (tab2 == std::string_view::npos) continue;
      const std::string_view kind = record.substr(0, tab1);
      const ino_t inode = static_cast<ino_t>(std::strtoull(std::string(record.substr(tab1 + 1, tab2 - tab1 - 1)).c_str(), nullptr, 10));
      const fs::path path(std::string(record.substr(tab2 + 1)));
      if (kind == "hold") {
        targets.push_back({path});
      } else if (kind == "held" && !targets.empty()) {
        targets.back().held = inode;
      } else if (kind == "staged" && !targets.empty()) {
        targets.back().staged_noted = true;
        targets.back().staged = inode;
        if (inode != 0 && inode_of(path) == inode) ::unlink(path.c_str());
      } else if (kind == "placing") {
        placing = true;
      }
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const Target& t = targets[i];
      const bool last = i + 1 == targets.size();
      struct stat st{};
      if (::lstat(t.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // Its empty file or its placed file; an empty file at the last name held before the crash,
        // whose inode was never noted, is that empty file too (the name was free just before).
        const bool ours = (t.held != 0 && st.st_ino == t.held) || (t.staged != 0 && st.st_ino == t.staged) ||
                          (last && t.held == 0 && st.st_size == 0);
        if (ours) ::unlink(t.path.c_str());
      }
      // A file being written when the crash came, or the empty file kept aside while placing.
      if ((last && t.held != 0 && !t.staged_noted) || placing) {
        for (const fs::path& left : support::file::leftovers_beside(t.path)) {
          const bool old = left.extension() == ".old";
          if (old ? placing && t.held != 0 && inode_of(left) == t.held : !t.staged_noted) ::unlink(left.c_str());
        }
      }
    }
    ::unlink(journal.c_str());
    ::close(fd);
  }
}

}  // namespace ostrel::lib
