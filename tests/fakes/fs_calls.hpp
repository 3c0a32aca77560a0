#pragma once
// Stand-ins for the file system calls that differ between file systems (link, renameat2's
// flags, exclusive creation) and a record of the calls that make a file durable, for tests of
// code that must work on every file system. A test binary that uses this replaces link, linkat,
// renameat2, rename, open, write, unlink, unlinkat, rmdir, fsync and fdatasync with versions
// that pass every call through to the C library until a test says otherwise. The state is the
// process's; Scope puts it back.
#include <string>
#include <vector>

namespace ostrel::fakes::fs_calls {

// The calls a rule can refuse: "link" (link and linkat), "renameat2" (only with flags, as file
// systems without them answer), "rename", "open" (only O_CREAT | O_EXCL, the way a new name is
// made), "write" (the path is the file's), "fsync" (and fdatasync; the path is the file's, a
// folder's ending in "/").
struct Rule {
  std::string call;
  int error = 0;
  std::string path_ends_with;  // the target (or the file's) path; empty: every call
  int after = 0;               // the first `after` matching calls pass
};

// Refuses matching calls with the rule's errno, from now on.
void refuse(Rule rule);

// From now on, every write, fsync, link, rename, removal and exclusive open ("create") of a path under `root` is
// noted, in order, as "<call> <path>" ("<call> <from> -> <to>" for links and renames), paths
// relative to root; an fsync of a folder is "fsync <folder>/".
void record_under(std::string root);
std::vector<std::string> recorded();

// Everything back to passing through, nothing recorded.
void reset();

struct Scope {
  Scope() { reset(); }
  ~Scope() { reset(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

}  // namespace ostrel::fakes::fs_calls
