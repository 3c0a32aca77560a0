#include "lib/downloads.hpp"

#include <fcntl.h>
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

#include "lib/download_journal.hpp"
#include "platform/paths.hpp"
#include "support/crypto.hpp"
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

Result<fs::path> save_download(const fs::path& folder, std::string_view name, std::string_view bytes,
                              const fs::path& journal_dir) {
  // A set of one: the same records, the same take-back when it cannot end saved.
  DownloadSet set(folder, journal_dir);
  auto added = set.add(name, bytes);
  if (!added) return std::unexpected(std::move(added.error()));
  auto saved = set.commit();
  if (!saved) return std::unexpected(std::move(saved.error()));
  return saved->front();
}

Result<fs::path> save_to_downloads(std::string_view name, std::string_view bytes, const fs::path& journal_dir) {
  auto folder = platform::download_dir();
  if (!folder) return refused(name, folder.error());
  return save_download(*folder, name, bytes, journal_dir);
}

// ---- sets

namespace {

// A set's files are written into a hidden folder of its own inside the download folder (the same
// file system), under their index, and nothing stands under a name of the download folder until
// the commit. There each file takes its name in a way that never replaces what is there: a link,
// which keeps the staged file as its second name until the set is saved; where the folder has no
// links, a no-replace rename; where it has neither, a file made exclusively and the bytes copied
// in, after which the staged file goes. A name is the set's own only while it is that very file:
// to take one back, whatever stands there is first moved into the hidden folder in one step, then
// compared with the set's file, held open (the staged link, or the moved or copied file kept open
// since it took the name), and removed only when it is that file; anything else is put back.
// Every step that moves a name is in the journal before it is taken (download_journal.hpp).

using support::file::NameWay;
namespace journal = download_journal;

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

// The cause, and where another program's files had to move aside while the set took back its names.
std::string with_moved(std::string cause, const std::vector<std::string>& moved) {
  for (const std::string& m : moved) cause += "; " + m;
  return cause;
}

std::string hex_id() {
  std::random_device seed;
  return fmt::format("{:08x}{:08x}", seed(), seed());
}

std::unexpected<std::string> write_failed(const fs::path& path, int cause) {
  return fail(fmt::format("Failed to write {}: {}", path.string(), cause_of(cause)));
}

}  // namespace

struct DownloadSet::State {
  struct File {
    std::string name;
    fs::path target;  // the name it took at the commit
    int fd = -1;      // the file at that name, held open where it is not the staged link (moved, copied)
  };

  fs::path folder;
  fs::path journal_dir;
  fs::path staging;
  journal::Journal journal;
  NameWay way = NameWay::link;  // how the download folder takes names, found at the commit
  bool ready = false;
  bool ended = false;
  std::string failed;  // the file that could not be added
  std::vector<File> files;
  std::set<fs::path> taken;

  ~State() { end(); }

  // The folder made, the journal started and the staging folder made, at the first file (whose
  // path names a failure to make that folder). A journal that cannot be written stops the set:
  // what it would make could not be found again after a crash.
  Status open(const fs::path& first) {
    if (ready) return {};
    if (auto st = ready_folder(folder); !st) return st;
    const std::string id = hex_id();
    staging = folder / (std::string(journal::kStagingPrefix) + id);
    if (!journal_dir.empty()) {
      auto started = journal::Journal::start(journal_dir, id, journal::stage_record(staging));
      if (!started) {
        staging.clear();
        return std::unexpected(std::move(started.error()));
      }
      journal = std::move(*started);
      journal::step("journal", 0);
    }
    if (::mkdir(staging.c_str(), 0700) != 0) {
      const int cause = errno;
      staging.clear();
      journal.remove();
      return write_failed(first, cause);
    }
    ready = true;
    return {};
  }

  // Takes back the names the set placed, each only while it is still the set's own file; what
  // another program put there stays, and where it had to move aside is told. `noted` false: the
  // steps could not be noted, and the names wait for the next start.
  std::vector<std::string> take_back_names(bool& waiting, bool& noted) {
    std::vector<journal::OwnName> names;
    std::vector<int> opened;
    for (std::size_t i = 0; i < files.size(); ++i) {
      File& f = files[i];
      if (f.target.empty()) continue;
      // A linked file is known by its staged link; one whose staged link is gone cannot be proven
      // the set's, and stays.
      const int own = f.fd >= 0 ? f.fd : ::open(journal::staged_name(staging, i).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      struct stat held{};
      if (own >= 0 && own != f.fd) opened.push_back(own);
      if (own >= 0 && ::fstat(own, &held) == 0) {
        const auto is_own = [held](const fs::path& at) {
          struct stat st{};
          return ::lstat(at.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == held.st_dev &&
                 st.st_ino == held.st_ino;
        };
        // A name that is no longer the set's file is left as it is: only the set's own is taken.
        if (is_own(f.target)) names.push_back({i, f.target, is_own});
      }
      f.target.clear();
    }
    const auto report = journal::take_back(journal, staging, names, [&](std::size_t index, const fs::path&, int n) {
      return folder / name_for(fs::path(files[index].name), n);
    });
    for (const int fd : opened) ::close(fd);
    waiting = report.unfinished;
    noted = report.noted;
    return report.said;
  }

  void close_held() {
    for (File& f : files) {
      if (f.fd >= 0) ::close(f.fd);
      f.fd = -1;
    }
  }

  // Everything the set made goes, its journal last, once the folder's removals are on disk (else
  // a crash could bring back the hidden folder without the journal that finds it); a name that
  // is no longer the set's own file is someone else's and stays. What is told of another
  // program's file that had to move aside; what could not be finished stays in the journal for
  // the next start.
  std::vector<std::string> end() {
    if (ended) return {};
    ended = true;
    bool waiting = false;
    bool noted = true;
    auto said = take_back_names(waiting, noted);
    close_held();
    if (ready) {
      if (noted) journal::remove_staging(staging);
      (void)sync_folder(folder);
    }
    if (waiting) {
      journal.keep();
    } else {
      journal.remove();
    }
    return said;
  }

  Status write_staged(std::size_t index, std::string_view bytes) {
    const fs::path path = journal::staged_name(staging, index);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return write_failed(path, errno);
    std::size_t done = 0;
    bool halfway = false;
    while (done < bytes.size()) {
      const std::size_t part = halfway || bytes.size() < 2 ? bytes.size() - done : bytes.size() / 2;
      const ssize_t n = ::write(fd, bytes.data() + done, part);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int cause = n < 0 ? errno : EIO;
        ::close(fd);
        return write_failed(path, cause);
      }
      done += static_cast<std::size_t>(n);
      if (!halfway) {
        halfway = true;
        journal::step("writing", index);
      }
    }
    // On disk before it is placed: a placed file is never one that a power cut empties.
    const int synced = ::fsync(fd) != 0 ? errno : 0;
    if (::close(fd) != 0 || synced != 0) return write_failed(path, synced != 0 ? synced : errno);
    // What proves a copy of it the set's own after a kill, when inode numbers say nothing.
    return journal.note(journal::file_record(index, bytes.size(), support::crypto::sha256(bytes)), false);
  }

  // Gives file `index` its name or the first free numbered one, in a way that never replaces.
  // Where the name will not be a link to the staged file, the file is held open from before it
  // takes the name, as what the set knows it by.
  Status place(std::size_t index, const std::set<fs::path>& placed) {
    File& f = files[index];
    const fs::path mine = journal::staged_name(staging, index);
    const fs::path wanted(f.name);
    int held = -1;  // the staged file: what a rename moves, or what a copy is made from
    const auto let_go = [&] {
      if (held >= 0) ::close(held);
      held = -1;
    };
    for (int n = 0; n <= kMaxNumber; ++n) {
      const fs::path candidate = folder / name_for(wanted, n);
      struct stat st{};
      if (placed.contains(candidate) || ::lstat(candidate.c_str(), &st) == 0) continue;
      if (errno != ENOENT) {
        let_go();
        return write_failed(candidate, errno);
      }
      if (way != NameWay::link && held < 0) {
        held = ::open(mine.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (held < 0) return write_failed(candidate, errno);
      }
      if (auto noted = journal.note(journal::place_record(index, candidate), true); !noted) {
        let_go();
        return noted;
      }
      const auto taken = support::file::take_free_name(mine, held, candidate, way, [&] { journal::step("copying", index); });
      if (taken.copy_fd >= 0) {
        // The copy at the name, whole or cut short, is the set's from its making.
        let_go();
        f.target = candidate;
        f.fd = taken.copy_fd;
        if (!taken.taken) return write_failed(candidate, taken.error);
        // Whole and on disk, and proven by its digest from now on: the staged file can go, so that
        // the set needs room for one file more than itself, not for itself twice.
        ::unlink(mine.c_str());
        return {};
      }
      if (taken.error != 0) {
        let_go();
        return write_failed(candidate, taken.error);
      }
      if (!taken.taken) continue;
      f.target = candidate;
      f.fd = held;
      return {};
    }
    let_go();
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
  if (!s.files.empty()) {
    // Found before the first name is taken, and noted with the place that follows: the next start
    // knows whether a file cut short under a name can be a copy of the set's.
    auto way = support::file::find_name_way(s.staging);
    Status noted = way ? s.journal.note(journal::way_record(*way), false) : Status(std::unexpected(way.error()));
    if (!noted) return refused(s.files.front().name, with_moved(noted.error(), s.end()));
    s.way = *way;
    if (s.way != NameWay::link) make_room_for_open_files(s.files.size());
  }
  std::set<fs::path> placed;
  for (std::size_t i = 0; i < s.files.size(); ++i) {
    journal::step("placing", i);
    if (auto st = s.place(i, placed); !st) {
      const std::string name = s.files[i].name;
      return refused(name, with_moved(st.error(), s.end()));
    }
    placed.insert(s.files[i].target);
  }
  if (!s.files.empty()) {
    // Every name on disk, and the journal saying so, before the set counts as saved.
    int cause = sync_folder(s.folder);
    Status noted = cause == 0 ? s.journal.note("placed", true) : Status{};
    if (cause != 0 || !noted) {
      const std::string error = cause != 0 ? fmt::format("Failed to write {}: {}", s.folder.string(), cause_of(cause))
                                           : noted.error();
      return refused(s.files.front().name, with_moved(error, s.end()));
    }
    journal::step("placed", s.files.size());
  }
  s.ended = true;
  s.close_held();
  journal::remove_staging(s.staging);
  (void)sync_folder(s.folder);
  s.journal.remove();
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

std::vector<std::string> remove_unfinished_sets(const fs::path& journal_dir) {
  std::error_code ec;
  std::vector<fs::path> journals;
  for (const auto& entry : fs::directory_iterator(journal_dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(journal::kSuffix) || name.ends_with(journal::kNewSuffix)) journals.push_back(entry.path());
  }
  std::vector<std::string> said;
  for (const fs::path& file : journals) {
    auto taken = journal::Journal::take_over(file);
    if (!taken) continue;
    // Numbered as the download folder numbers names, from the name the file stood at.
    auto more = journal::finish_set(*taken, [](std::size_t, const fs::path& name, int n) {
      return name.parent_path() / name_for(name.filename(), n);
    });
    said.insert(said.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return said;
}

}  // namespace ostrel::lib
