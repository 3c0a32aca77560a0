#include "lib/download_journal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "lib/downloads.hpp"
#include "support/crypto.hpp"
#include "support/text.hpp"

namespace ostrel::lib {

namespace {
void (*step_hook)(std::string_view, std::size_t) = nullptr;
}  // namespace

void set_download_set_hook(void (*hook)(std::string_view step, std::size_t index)) { step_hook = hook; }

namespace download_journal {

namespace fs = std::filesystem;
using support::file::NameWay;
using support::file::TakenBack;
using support::file::TakeBackSteps;

void step(std::string_view what, std::size_t index) {
  if (step_hook != nullptr) step_hook(what, index);
}

namespace {

std::string cause_of(int error) { return std::error_code(error, std::generic_category()).message(); }

std::unexpected<std::string> write_failed(const fs::path& path, int cause) {
  return fail(fmt::format("Failed to write {}: {}", path.string(), cause_of(cause)));
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string shown(const fs::path& name) { return support::text::escape_controls(name.filename().string()); }

}  // namespace

// ---- the journal file

Journal::Journal(Journal&& other) noexcept
    : file_(std::move(other.file_)), fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

Journal& Journal::operator=(Journal&& other) noexcept {
  if (this != &other) {
    keep();
    file_ = std::move(other.file_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

Journal::~Journal() { keep(); }

Result<Journal> Journal::start(const fs::path& dir, std::string_view id, std::string_view first) {
  if (auto ec = support::file::create_private_directories(dir)) {
    return fail(fmt::format("the folder {} cannot be made ({})", dir.string(), ec.message()));
  }
  // Locked under a name the start-up clean-up leaves alone while it is locked, and only then put
  // in place.
  const fs::path fresh = dir / (std::string(id) + std::string(kNewSuffix));
  const int fd = ::open(fresh.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return write_failed(fresh, errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    ::unlink(fresh.c_str());
    ::close(fd);
    return fail(fmt::format("its journal {} cannot be locked ({}), so a crash could not be cleaned up after safely",
                            fresh.string(), cause_of(cause)));
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
    // Taken away by a clean-up between its making and its lock.
    ::close(fd);
    return write_failed(fresh, ENOENT);
  }
  Journal journal;
  journal.file_ = fresh;
  journal.fd_ = fd;
  if (auto noted = journal.note(first, true); !noted) {
    journal.remove();
    return std::unexpected(std::move(noted.error()));
  }
  const fs::path placed = dir / (std::string(id) + std::string(kSuffix));
  int rc = ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, placed.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
    // No rename flags there (NFS, FUSE): the name is the set's own random id, so a plain rename
    // replaces nothing.
    rc = ::rename(fresh.c_str(), placed.c_str());
  }
  if (rc != 0) {
    const int cause = errno;
    journal.remove();
    return write_failed(placed, cause);
  }
  journal.file_ = placed;
  if (const int cause = support::file::sync_folder(dir); cause != 0) {
    journal.remove();
    return write_failed(placed, cause);
  }
  return journal;
}

std::optional<Journal> Journal::take_over(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat held{};
  struct stat at_name{};
  // A live set holds its lock; a journal gone from its name meanwhile is a set that ended.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 || held.st_nlink == 0 ||
      ::lstat(file.c_str(), &at_name) != 0 || !same_file(held, at_name)) {
    ::close(fd);
    return std::nullopt;
  }
  Journal journal;
  journal.file_ = file;
  journal.fd_ = fd;
  journal.size_ = held.st_size;
  return journal;
}

Status Journal::note(std::string_view record, bool durable) {
  if (fd_ < 0) return {};
  std::string whole(record);
  whole += '\0';
  std::string_view rest = whole;
  int cause = 0;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      cause = n < 0 ? errno : EIO;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (cause == 0 && durable && ::fdatasync(fd_) != 0) cause = errno;
  if (cause != 0) {
    // Cut back, so that the next record never runs into a part of this one.
    (void)::ftruncate(fd_, size_);
    return write_failed(file_, cause);
  }
  size_ += static_cast<off_t>(whole.size());
  return {};
}

Status Journal::note_all(const std::vector<std::string>& records) {
  if (records.empty()) return {};
  std::string all;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) all += '\0';
    all += records[i];
  }
  return note(all, true);
}

Result<std::string> Journal::read_all() const {
  std::string text;
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(fmt::format("Failed to read {}: {}", file_.string(), cause_of(errno)));
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

void Journal::remove() {
  if (fd_ < 0) return;
  // Not synced: a journal that a power cut brings back tells the next start only of what is gone
  // already or saved, which it then leaves as it is.
  ::unlink(file_.c_str());
  ::close(fd_);
  fd_ = -1;
}

void Journal::keep() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

// ---- records

std::string stage_record(const fs::path& staging) { return "stage\t" + staging.string(); }
std::string way_record(NameWay way) { return fmt::format("way\t{}", support::file::name_way_text(way)); }
std::string file_record(std::size_t index, std::uint64_t size, std::string_view sha256) {
  return fmt::format("file\t{}\t{}\t{}", index, size, support::crypto::hex_lower(sha256));
}
std::string place_record(std::size_t index, const fs::path& name) {
  return fmt::format("place\t{}\t{}", index, name.string());
}
std::string aside_record(std::size_t index, const fs::path& name, const fs::path& aside) {
  return fmt::format("aside\t{}\t{}\t{}", index, name.filename().string(), aside.filename().string());
}
std::string cut_record(const fs::path& name, const fs::path& aside, const fs::path& of) {
  return fmt::format("cut\t{}\t{}\t{}", name.filename().string(), aside.filename().string(), of.filename().string());
}
std::string back_record(const fs::path& aside, const fs::path& to) {
  return fmt::format("back\t{}\t{}", aside.filename().string(), to.filename().string());
}

namespace {

struct Proof {
  std::uint64_t size = 0;
  std::string sha256;  // hex
};

struct Aside {
  bool cut = false;
  std::size_t index = 0;
  fs::path name;   // in the download folder
  fs::path aside;  // in the hidden folder
  fs::path of;     // cut: the file it was a copy of, in the hidden folder
};

// A journal of the earlier kind, which held names with empty files and wrote beside them.
struct Earlier {
  bool held = false;
  ino_t inode = 0;
  fs::path path;
};

struct Records {
  fs::path staging;
  std::optional<NameWay> way;
  std::map<std::size_t, Proof> files;
  std::map<std::size_t, fs::path> last_place;  // the name each file tried last: the only one it can hold
  std::vector<Aside> asides;
  std::map<fs::path, fs::path> last_back;  // what waits aside → the name it was last being put back under
  bool placed = false;
  std::vector<Earlier> earlier;
};

std::vector<std::string_view> fields_of(std::string_view record) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0;;) {
    const std::size_t tab = record.find('\t', at);
    out.push_back(record.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) return out;
    at = tab + 1;
  }
}

// A name of one folder's own: nothing a record says can reach outside it.
bool plain(std::string_view name) { return !name.empty() && name != "." && name != ".." && name.find('/') == name.npos; }

std::optional<std::size_t> index_of(std::string_view s) {
  if (!all_digits(s) || s.size() > 9) return std::nullopt;
  return static_cast<std::size_t>(std::stoul(std::string(s)));
}

Records read_records(std::string_view text) {
  Records r;
  fs::path folder;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\0', at);
    if (end == std::string_view::npos) break;  // a record cut short by the crash
    const std::string_view record = text.substr(at, end - at);
    at = end + 1;
    const std::size_t tab = record.find('\t');
    const std::string_view kind = record.substr(0, tab);
    const std::string_view rest = tab == std::string_view::npos ? std::string_view() : record.substr(tab + 1);
    const auto f = fields_of(rest);
    if (kind == "stage" && r.staging.empty()) {
      const fs::path dir{std::string(rest)};
      // Only a hidden folder of the set's own kind, directly in a download folder.
      if (dir.filename().string().starts_with(kStagingPrefix) && dir.is_absolute()) {
        r.staging = dir;
        folder = dir.parent_path();
      }
    } else if (kind == "way") {
      r.way = support::file::name_way_of(rest);
    } else if (kind == "file" && f.size() == 3 && index_of(f[0]) && all_digits(f[1]) && f[1].size() < 20 &&
               f[2].size() == 64) {
      r.files[*index_of(f[0])] = Proof{std::stoull(std::string(f[1])), std::string(f[2])};
    } else if (kind == "place") {
      const std::size_t tab2 = rest.find('\t');
      if (tab2 == std::string_view::npos || !index_of(rest.substr(0, tab2))) continue;
      r.last_place[*index_of(rest.substr(0, tab2))] = fs::path(std::string(rest.substr(tab2 + 1)));
    } else if (kind == "placed") {
      r.placed = true;
    } else if (kind == "aside" && !r.staging.empty() && f.size() == 3 && index_of(f[0]) && plain(f[1]) && plain(f[2])) {
      r.asides.push_back({false, *index_of(f[0]), folder / f[1], r.staging / f[2], {}});
    } else if (kind == "cut" && !r.staging.empty() && f.size() == 3 && plain(f[0]) && plain(f[1]) && plain(f[2])) {
      r.asides.push_back({true, 0, folder / f[0], r.staging / f[1], r.staging / f[2]});
    } else if (kind == "back" && !r.staging.empty() && f.size() == 2 && plain(f[0]) && plain(f[1])) {
      r.last_back[r.staging / f[0]] = folder / f[1];
    } else if ((kind == "held" || kind == "staged") && f.size() >= 2 && all_digits(f[0]) && f[0].size() < 20) {
      const std::size_t tab2 = rest.find('\t');
      r.earlier.push_back({kind == "held", static_cast<ino_t>(std::stoull(std::string(f[0]))),
                           fs::path(std::string(rest.substr(tab2 + 1)))});
    }
  }
  return r;
}

// The hex SHA-256 of the file, read a part at a time; empty when it cannot be read.
std::string sha256_of(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  support::crypto::Sha256 hasher;
  std::vector<char> buf(1 << 20);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    hasher.update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return ok ? support::crypto::hex_lower(hasher.finish()) : std::string();
}

TakeBackSteps steps_for(Journal& journal, std::size_t index, std::function<fs::path(int)> alternative) {
  TakeBackSteps steps;
  steps.alternative = std::move(alternative);
  steps.before_put = [&journal](const fs::path& aside, const fs::path& to) {
    return journal.note(back_record(aside, to), true).has_value();
  };
  steps.before_cut = [&journal](const fs::path& name, const fs::path& aside, const fs::path& of) {
    return journal.note(cut_record(name, aside, of), true).has_value();
  };
  steps.step = [index](std::string_view s) { step(s, index); };
  return steps;
}

// What the user or the log is told of another program's file that a take-back had to move; true
// when it waits for a later start.
bool tell(const TakenBack& back, const fs::path& name, std::vector<std::string>& said) {
  if (back.what == TakenBack::What::moved) {
    said.push_back(fmt::format("another program's file saved as {} meanwhile is now {}", shown(name),
                               back.where.string()));
  } else if (back.what == TakenBack::What::kept) {
    said.push_back(fmt::format(
        "another program's file saved as {} meanwhile could not be put back ({}); it waits at {} for Ostrel's next "
        "start",
        shown(name), back.error != 0 ? cause_of(back.error) : "its step could not be noted", back.where.string()));
    return true;
  }
  return false;
}

}  // namespace

fs::path staged_name(const fs::path& staging, std::size_t index) { return staging / std::to_string(index); }

void remove_staging(const fs::path& staging) {
  if (staging.empty()) return;
  const int dfd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return;
  if (DIR* d = ::fdopendir(dfd)) {
    std::vector<std::string> ours;
    while (const dirent* e = ::readdir(d)) {
      struct stat st{};
      // Its staged files, and what a program killed while finding the folder's way left.
      const std::string_view name(e->d_name);
      if ((all_digits(name) || name.starts_with(".way-")) && ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(st.st_mode)) {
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

TakeBackReport take_back(Journal& journal, const fs::path& staging, const std::vector<OwnName>& names,
                         const Alternative& alternative) {
  TakeBackReport report;
  if (names.empty()) return report;
  std::vector<fs::path> asides;
  std::vector<std::string> records;
  for (const OwnName& n : names) {
    asides.push_back(support::file::fresh_aside(staging));
    records.push_back(aside_record(n.index, n.name, asides.back()));
  }
  if (auto noted = journal.note_all(records); !noted) {
    // Unnoted, a kill midway could lose what is taken aside: the names wait for the next start,
    // which finds them in the records already there.
    report.noted = false;
    report.unfinished = true;
    report.said.push_back(fmt::format("the files already placed are taken back at Ostrel's next start ({})",
                                      noted.error()));
    return report;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const OwnName& n = names[i];
    const auto back = support::file::take_back_name(
        n.name, asides[i], n.own, steps_for(journal, n.index, [&](int k) { return alternative(n.index, n.name, k); }));
    report.unfinished = tell(back, n.name, report.said) || report.unfinished;
  }
  return report;
}

std::vector<std::string> finish_set(Journal& journal, const Alternative& alternative) {
  std::vector<std::string> said;
  auto text = journal.read_all();
  if (!text) {
    said.push_back(text.error());
    journal.keep();
    return said;
  }
  const Records r = read_records(*text);
  for (const Earlier& e : r.earlier) {
    // Its empty file goes while still empty, and its staged copy under its own hidden name.
    const std::string file = e.path.filename().string();
    struct stat st{};
    const bool own = e.held || (file.starts_with(".") && file.ends_with(".tmp"));
    if (own && e.inode != 0 && ::lstat(e.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == e.inode &&
        (!e.held || st.st_size == 0)) {
      ::unlink(e.path.c_str());
    }
  }
  if (r.staging.empty()) {
    journal.remove();
    return said;
  }
  const fs::path folder = r.staging.parent_path();
  const bool copied = r.way == NameWay::copy;

  // Whether what stands at `at` is file `index` of the set, placed at `name`: its size and
  // digest, or, where the folder copies, the first bytes of the staged file it was being copied
  // from. A journal of the kind before, which noted no digests, proves a file by its staged link.
  const auto is_own = [&](std::size_t index, const fs::path& name, const fs::path& at, bool cheaply) {
    struct stat st{};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const fs::path staged = staged_name(r.staging, index);
    const auto proof = r.files.find(index);
    if (proof == r.files.end()) {
      struct stat link{};
      return ::lstat(staged.c_str(), &link) == 0 && same_file(st, link);
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size == proof->second.size) return cheaply || sha256_of(at) == proof->second.sha256;
    const auto last = r.last_place.find(index);
    if (!copied || size > proof->second.size || last == r.last_place.end() || last->second != name) return false;
    struct stat whole{};
    if (::lstat(staged.c_str(), &whole) != 0) return false;
    return cheaply || support::file::starts_the_file(at, staged);
  };
  const auto numbered = [&](const Aside& a) { return [&, a](int n) { return alternative(a.index, a.name, n); }; };

  bool waiting = false;
  // What was taken aside, newest first: a copy cut short is judged while the file it was copied
  // from still waits.
  for (auto it = r.asides.rbegin(); it != r.asides.rend(); ++it) {
    const Aside& a = *it;
    struct stat st{};
    if (::lstat(a.aside.c_str(), &st) != 0) continue;
    const bool own = a.cut ? support::file::starts_the_file(a.aside, a.of) : is_own(a.index, a.name, a.aside, false);
    if (own) {
      ::unlink(a.aside.c_str());
      continue;
    }
    if (const auto last = r.last_back.find(a.aside);
        last != r.last_back.end() && support::file::finish_put_back(a.aside, last->second, copied)) {
      if (last->second != a.name) (void)tell({TakenBack::What::moved, last->second, 0}, a.name, said);
      continue;
    }
    const auto back = support::file::put_back(a.aside, a.name, steps_for(journal, a.index, numbered(a)));
    waiting = tell(back, a.name, said) || waiting;
  }

  bool names_done = true;
  if (!r.placed) {
    // Cut short before it was saved: the set goes whole.
    std::vector<OwnName> names;
    for (const auto& [index, name] : r.last_place) {
      if (name.parent_path() != folder || !is_own(index, name, name, true)) continue;
      names.push_back({index, name, [&is_own, index, name](const fs::path& at) { return is_own(index, name, at, false); }});
    }
    const TakeBackReport report = take_back(journal, r.staging, names, alternative);
    said.insert(said.end(), report.said.begin(), report.said.end());
    waiting = report.unfinished || waiting;
    names_done = report.noted;
  }
  // The staged files are of no more use once every name is settled; what waits aside stays, and
  // so does the hidden folder then.
  if (names_done) remove_staging(r.staging);
  (void)support::file::sync_folder(folder);
  if (waiting) {
    journal.keep();
  } else {
    journal.remove();
  }
  return said;
}

}  // namespace download_journal
}  // namespace ostrel::lib
