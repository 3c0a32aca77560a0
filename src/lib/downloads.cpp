#include "lib/downloads.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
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
using support::file::sync_folder;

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
  // Synced before it takes its name and the folder after, as a set's files are: "saved" is on disk.
  auto staged = support::file::StagedFile::write(folder / wanted, bytes, {.durable = true});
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

// A set's files are written into a hidden folder of its own inside the download folder (the same
// file system), under their index, and nothing stands under a name of the download folder until
// the commit. There each file takes its name in a way that never replaces what is there: a link,
// which keeps the staged file as its second name until the set is saved; where the folder has no
// links, a no-replace rename; where it has neither, a file made exclusively and the bytes copied
// in. A name is the set's own only while it is that very file: to take one back, whatever stands
// there is first moved into the hidden folder in one step, then compared with the set's file,
// held open (the staged link, or the moved or copied file kept open since it took the name), and
// removed only when it is that file; anything else is put back.
//
// The journal: one record per step, "<kind>\t<fields>\0": "stage\t<folder>" before the hidden
// folder is made, "place\t<index>\t<path>" (synced) before a file takes a name, and "placed"
// (synced) once every file has one: from then on the set is saved.
constexpr std::string_view kJournalSuffix = ".set";
constexpr std::string_view kNewJournalSuffix = ".set.new";
constexpr std::string_view kStagingPrefix = ".ostrel-export-";

void (*step_hook)(std::string_view, std::size_t) = nullptr;

void step(std::string_view what, std::size_t index) {
  if (step_hook != nullptr) step_hook(what, index);
}

fs::path staged_name(const fs::path& staging, std::size_t index) { return staging / std::to_string(index); }

// A set holds its placed files open where the folder has no links (see place()): room for that
// many more open files, the soft limit raised towards the hard one when it is short (nothing here
// uses select(), which the soft limit protects).
void make_room_for_open_files(std::size_t more) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const rlim_t wanted = static_cast<rlim_t>(more) + 256;
  if (limit.rlim_cur >= wanted || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(limit.rlim_max, wanted * 2);
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The set's hidden folder and the files in it under the names the set gives them; anything else
// found in it stays, and so does the folder then.
void remove_staging(const fs::path& staging) {
  if (staging.empty()) return;
  const int dfd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return;
  if (DIR* d = ::fdopendir(dfd)) {
    std::vector<std::string> ours;
    while (const dirent* e = ::readdir(d)) {
      struct stat st{};
      if (all_digits(e->d_name) && ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        ours.emplace_back(e->d_name);
      }
    }
    for (const auto& name : ours) ::unlinkat(dfd, name.c_str(), 0);
    ::closedir(d);
  } else {
    ::close(dfd);
  }
  ::rmdir(staging.c_str());
}

// The cause, and where another program's files had to move aside while the set took back its names.
std::string with_moved(std::string cause, const std::vector<std::string>& moved) {
  for (const std::string& m : moved) cause += "; " + m;
  return cause;
}

std::string hex_id() {
  std::random_device seed;
  return fmt::format("{:08x}{:08x}", seed(), seed());
}

}  // namespace

void set_download_set_hook(void (*hook)(std::string_view step, std::size_t index)) { step_hook = hook; }

struct DownloadSet::State {
  struct File {
    std::string name;
    fs::path target;  // the name it took at the commit
    int fd = -1;      // the file at that name, held open where it is not the staged link (moved, copied)
  };

  fs::path folder;
  fs::path journal_dir;
  fs::path journal;
  fs::path staging;
  int journal_fd = -1;
  off_t journal_size = 0;
  support::file::NameWay way = support::file::NameWay::untried;  // how the download folder takes names
  bool ready = false;
  bool ended = false;
  std::string failed;  // the file that could not be added
  std::vector<File> files;
  std::set<fs::path> taken;

  ~State() { end(); }

  // Notes a step; a journal that cannot be written stops the set (what it would make could not
  // be found again after a crash). A record cut short is taken back, so the next one never runs
  // into it.
  Status note(std::string_view record, bool durable) {
    if (journal_fd < 0) return {};
    const std::string whole = std::string(record) + '\0';
    std::string_view rest = whole;
    int cause = 0;
    while (!rest.empty()) {
      const ssize_t n = ::write(journal_fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        cause = n < 0 ? errno : EIO;
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (cause == 0 && durable && ::fdatasync(journal_fd) != 0) cause = errno;
    if (cause != 0) {
      (void)::ftruncate(journal_fd, journal_size);
      return fail(fmt::format("Failed to write {}: {}", journal.string(), cause_of(cause)));
    }
    journal_size += static_cast<off_t>(whole.size());
    return {};
  }

  // A journal locked before any other process can take it for one: made under a name the
  // start-up clean-up leaves alone while it is locked, and only then put in place.
  Status open_journal(const std::string& id) {
    if (auto ec = support::file::create_private_directories(journal_dir)) {
      return fail(fmt::format("the folder {} cannot be made ({})", journal_dir.string(), ec.message()));
    }
    const fs::path fresh = journal_dir / (id + std::string(kNewJournalSuffix));
    const int fd = ::open(fresh.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(fmt::format("Failed to write {}: {}", fresh.string(), cause_of(errno)));
    struct stat st{};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int cause = errno;
      ::unlink(fresh.c_str());
      ::close(fd);
      return fail(fmt::format("its journal {} cannot be locked ({}), so a crash could not be cleaned up after safely",
                              fresh.string(), cause_of(cause)));
    }
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
      // Taken away by a clean-up between its making and its lock.
      ::close(fd);
      return fail(fmt::format("Failed to write {}: {}", fresh.string(), cause_of(ENOENT)));
    }
    journal_fd = fd;
    journal = fresh;
    step("journal", 0);
    if (auto st2 = note(fmt::format("stage\t{}", staging.string()), true); !st2) return st2;
    const fs::path placed = journal_dir / (id + std::string(kJournalSuffix));
    int rc = ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, placed.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
      // No rename flags there (NFS, FUSE): the name is the set's own random id, so a plain rename
      // replaces nothing.
      rc = ::rename(fresh.c_str(), placed.c_str());
    }
    if (rc != 0) return fail(fmt::format("Failed to write {}: {}", placed.string(), cause_of(errno)));
    journal = placed;
    if (const int cause = sync_folder(journal_dir); cause != 0) {
      return fail(fmt::format("Failed to write {}: {}", journal.string(), cause_of(cause)));
    }
    return {};
  }

  // The folder made, the journal opened and the staging folder made, at the first file (whose
  // path names a failure to make that folder).
  Status open(const fs::path& first) {
    if (ready) return {};
    if (auto st = ready_folder(folder); !st) return st;
    const std::string id = hex_id();
    staging = folder / (std::string(kStagingPrefix) + id);
    if (!journal_dir.empty()) {
      if (auto st = open_journal(id); !st) {
        staging.clear();
        close_journal();
        return st;
      }
    }
    if (::mkdir(staging.c_str(), 0700) != 0) {
      const int cause = errno;
      staging.clear();
      close_journal();
      return fail(fmt::format("Failed to write {}: {}", first.string(), cause_of(cause)));
    }
    ready = true;
    return {};
  }

  // Takes back the names the set placed, each only while it is still the set's own file; what
  // another program put there stays, and where it had to move aside is told.
  std::vector<std::string> take_back_names() {
    std::vector<std::string> moved;
    for (std::size_t i = 0; i < files.size(); ++i) {
      File& f = files[i];
      if (f.target.empty()) continue;
      // A linked file is known by its staged link; one whose staged copy is gone cannot be proven
      // the set's, and stays.
      const int own = f.fd >= 0 ? f.fd : ::open(staged_name(staging, i).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (own >= 0) {
        const fs::path wanted(f.name);
        const auto elsewhere = support::file::take_back_name(
            f.target, own, staging, [&](int n) { return folder / name_for(wanted, n); },
            [&] { step("taking back", i); });
        if (elsewhere) {
          moved.push_back(fmt::format("another program's file saved as {} meanwhile is now {}",
                                      shown(f.target.filename().string()), elsewhere->string()));
        }
        if (own != f.fd) ::close(own);
      }
      f.target.clear();
    }
    return moved;
  }

  void close_held() {
    for (File& f : files) {
      if (f.fd >= 0) ::close(f.fd);
      f.fd = -1;
    }
  }

  // Everything the set made goes, its journal last, once the folder's removals are on disk (else
  // a crash could bring back the hidden folder without the journal that finds it); a name that
  // is no longer the set's own file is someone else's and stays. Where another program's file
  // had to move aside, what is told of it.
  std::vector<std::string> end() {
    if (ended) return {};
    ended = true;
    auto moved = take_back_names();
    close_held();
    if (ready) {
      remove_staging(staging);
      (void)sync_folder(folder);
    }
    close_journal();
    return moved;
  }

  void close_journal() {
    if (journal_fd < 0) return;
    ::unlink(journal.c_str());
    (void)sync_folder(journal_dir);
    ::close(journal_fd);
    journal_fd = -1;
  }

  Status write_staged(std::size_t index, std::string_view bytes) {
    const fs::path path = staged_name(staging, index);
    const auto failed_with = [&](int cause) {
      return fail(fmt::format("Failed to write {}: {}", path.string(), cause_of(cause)));
    };
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return failed_with(errno);
    std::size_t done = 0;
    bool halfway = false;
    while (done < bytes.size()) {
      const std::size_t part = halfway || bytes.size() < 2 ? bytes.size() - done : bytes.size() / 2;
      const ssize_t n = ::write(fd, bytes.data() + done, part);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int cause = n < 0 ? errno : EIO;
        ::close(fd);
        return failed_with(cause);
      }
      done += static_cast<std::size_t>(n);
      if (!halfway) {
        halfway = true;
        step("writing", index);
      }
    }
    // On disk before it is placed: a placed file is never one that a power cut empties.
    const int synced = ::fsync(fd) != 0 ? errno : 0;
    if (::close(fd) != 0 || synced != 0) return failed_with(synced != 0 ? synced : errno);
    return {};
  }

  // Gives file `index` its name or the first free numbered one, in a way that never replaces.
  // Where the name will not be a link to the staged file, the file is held open from before it
  // takes the name; a set cut short there by a kill keeps what it placed rather than take back a
  // name it cannot prove its own.
  Status place(std::size_t index, const std::set<fs::path>& placed) {
    using support::file::NameWay;
    File& f = files[index];
    const fs::path mine = staged_name(staging, index);
    const fs::path wanted(f.name);
    int held = -1;
    const auto failed_with = [&](const fs::path& path, int cause) {
      if (held >= 0) ::close(held);
      return fail(fmt::format("Failed to write {}: {}", path.string(), cause_of(cause)));
    };
    for (int n = 0; n <= kMaxNumber; ++n) {
      const fs::path candidate = folder / name_for(wanted, n);
      struct stat st{};
      if (placed.contains(candidate) || ::lstat(candidate.c_str(), &st) == 0) continue;
      if (errno != ENOENT) return failed_with(candidate, errno);
      if (way != NameWay::link && held < 0) {
        held = ::open(mine.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (held < 0) return failed_with(candidate, errno);
      }
      if (auto st2 = note(fmt::format("place\t{}\t{}", index, candidate.string()), true); !st2) {
        if (held >= 0) ::close(held);
        return st2;
      }
      auto taken = support::file::take_free_name(mine, held, candidate, way, true);
      if (!taken) {
        if (held >= 0) ::close(held);
        return fail(std::move(taken.error()));
      }
      if (!taken->taken) continue;
      f.target = candidate;
      if (way == NameWay::link || taken->copy_fd >= 0) {
        if (held >= 0) ::close(held);
        held = taken->copy_fd;
      }
      f.fd = held;
      return {};
    }
    if (held >= 0) ::close(held);
    return fail(fmt::format("no free name in {}", folder.string()));
  }
};

DownloadSet::DownloadSet(fs::path folder, fs::path journal_dir) : state_(std::make_unique<State>()) {
  // Absolute, as the journal names what the set makes for another process to find.
  std::error_code ec;
  fs::path whole = fs::absolute(folder, ec);
  state_->folder = ec ? std::move(folder) : std::move(whole);
  state_->journal_dir = std::move(journal_dir);
}
DownloadSet::DownloadSet(DownloadSet&&) noexcept = default;
DownloadSet& DownloadSet::operator=(DownloadSet&&) noexcept = default;
DownloadSet::~DownloadSet() = default;

Result<fs::path> DownloadSet::add(std::string_view name, std::string_view bytes) {
  State& s = *state_;
  if (s.ended) return refused(name, "the set has already ended");
  if (!s.failed.empty()) return refused(name, fmt::format("the set stopped at {}", shown(s.failed)));
  if (!plain_file_name(name)) return refused(name, "the name is not a plain file name");
  const auto stop = [&](const std::string& cause) {
    s.failed = std::string(name);
    return refused(name, cause);
  };
  if (auto st = s.open(s.folder / fs::path(name)); !st) return stop(st.error());

  const fs::path wanted(name);
  auto n = first_free(s.folder, wanted, 0, s.taken);
  if (!n) return stop(n.error());
  const fs::path target = s.folder / name_for(wanted, *n);
  const std::size_t index = s.files.size();
  s.files.push_back({std::string(name), {}});
  if (auto st = s.write_staged(index, bytes); !st) return stop(st.error());
  s.taken.insert(target);
  return target;
}

Result<std::vector<fs::path>> DownloadSet::commit() {
  State& s = *state_;
  if (s.ended) return fail(std::string("Could not save the files: the set has already ended"));
  if (!s.failed.empty()) {
    // A file whose writing failed: the set cannot be whole.
    const std::string name = s.failed;
    s.end();
    return refused(name, "it was not written");
  }
  std::set<fs::path> placed;
  for (std::size_t i = 0; i < s.files.size(); ++i) {
    step("placing", i);
    if (auto st = s.place(i, placed); !st) {
      const std::string name = s.files[i].name;
      return refused(name, with_moved(st.error(), s.end()));
    }
    placed.insert(s.files[i].target);
    if (i == 0 && s.way != support::file::NameWay::link) make_room_for_open_files(s.files.size());
  }
  if (!s.files.empty()) {
    // Every name on disk, and the journal saying so, before the set counts as saved.
    int cause = sync_folder(s.folder);
    Status noted = cause == 0 ? s.note("placed", true) : Status{};
    if (cause != 0 || !noted) {
      const std::string error = cause != 0 ? fmt::format("Failed to write {}: {}", s.folder.string(), cause_of(cause))
                                           : noted.error();
      return refused(s.files.front().name, with_moved(error, s.end()));
    }
    step("placed", s.files.size());
  }
  s.ended = true;
  s.close_held();
  remove_staging(s.staging);
  (void)sync_folder(s.folder);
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
  std::vector<fs::path> journals;
  for (const auto& entry : fs::directory_iterator(journal_dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(kJournalSuffix) || name.ends_with(kNewJournalSuffix)) journals.push_back(entry.path());
  }
  for (const fs::path& journal : journals) {
    const int fd = ::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held{};
    struct stat at_name{};
    // A live set holds its lock; a journal gone from its name meanwhile is a set that ended.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 || held.st_nlink == 0 ||
        ::lstat(journal.c_str(), &at_name) != 0 || at_name.st_ino != held.st_ino || at_name.st_dev != held.st_dev) {
      ::close(fd);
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

    fs::path staging;
    std::vector<std::pair<std::size_t, fs::path>> names;
    bool saved = false;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\0', at);
      if (end == std::string::npos) break;  // a record cut short by the crash
      const std::string_view record(text.data() + at, end - at);
      at = end + 1;
      const std::size_t tab = record.find('\t');
      const std::string_view kind = record.substr(0, tab);
      const std::string_view rest = tab == std::string_view::npos ? std::string_view() : record.substr(tab + 1);
      if (kind == "stage" && staging.empty()) {
        const fs::path dir{std::string(rest)};
        // Only a hidden folder of the set's own kind, directly in a download folder.
        if (dir.filename().string().starts_with(kStagingPrefix) && dir.is_absolute()) staging = dir;
      } else if (kind == "place") {
        const std::size_t tab2 = rest.find('\t');
        if (tab2 == std::string_view::npos || !all_digits(rest.substr(0, tab2))) continue;
        names.emplace_back(std::stoul(std::string(rest.substr(0, tab2))), fs::path(std::string(rest.substr(tab2 + 1))));
      } else if (kind == "placed") {
        saved = true;
      } else if (kind == "held" || kind == "staged") {
        // A journal of the earlier kind, which held names with empty files and wrote beside them:
        // its empty file goes while still empty and its staged copy under its own hidden name.
        const std::size_t tab2 = rest.find('\t');
        if (tab2 == std::string_view::npos || !all_digits(rest.substr(0, tab2))) continue;
        const auto inode = static_cast<ino_t>(std::stoull(std::string(rest.substr(0, tab2))));
        const fs::path path{std::string(rest.substr(tab2 + 1))};
        const std::string file = path.filename().string();
        struct stat st{};
        const bool own = kind == "held" ? true : file.starts_with(".") && file.ends_with(".tmp");
        if (own && inode != 0 && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == inode &&
            (kind == "staged" || st.st_size == 0)) {
          ::unlink(path.c_str());
        }
      }
    }
    if (!staging.empty()) {
      if (!saved) {
        // Cut short while placing: a name goes only while it is a link to the set's own staged
        // file, still there to be held open; a moved or copied file cannot be proven the set's
        // once its process is gone, and stays.
        for (const auto& [index, name] : names) {
          if (name.parent_path() != staging.parent_path()) continue;
          const int own = ::open(staged_name(staging, index).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
          if (own < 0) continue;
          const fs::path kept = name.filename();
          (void)support::file::take_back_name(
              name, own, staging, [&](int n) { return name.parent_path() / name_for(kept, n); },
              [&] { step("taking back", index); });
          ::close(own);
        }
      }
      remove_staging(staging);
      (void)sync_folder(staging.parent_path());
    }
    ::unlink(journal.c_str());
    (void)sync_folder(journal_dir);
    ::close(fd);
  }
}

}  // namespace ostrel::lib
