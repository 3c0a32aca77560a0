/*
 * Gives each test a folder that is removed with everything in it when the object goes, a folder of
 * an exact path length, read and write helpers for whole files, executable shell scripts, and
 * environment changes undone at scope exit. None of the classes can be copied, so each folder or
 * variable is undone exactly once.
 */
#pragma once
// Temporary folders, files and HOME for the Chrome tests.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace ostrel::scraper::testing {

class TempDir {
 public:
  TempDir() {
    // The template is placed in temp_directory_path, which follows TMPDIR.
    std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-chrome-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    path_ = made != nullptr ? std::filesystem::path(made) : std::filesystem::path(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A folder whose path is exactly `size` bytes long, made in /tmp (whatever TMPDIR is), with
// everything in it removed afterwards.
class SizedTempDir {
 public:
  explicit SizedTempDir(std::size_t size) {
    // The path is fixed in /tmp so its length does not depend on TMPDIR; the template is 23 bytes.
    std::string tmpl = "/tmp/ostrel-long-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    outer_ = tmpl;
    if (size <= tmpl.size() + 1) return;
    // The slash takes one byte, so the remainder is 'l' characters. For a size of 40: 40 − 23 − 1
    // = 16 characters, giving a 40-byte path. Sizes of 24 or less return with path_ left empty.
    path_ = outer_ / std::string(size - tmpl.size() - 1, 'l');
    std::filesystem::create_directory(path_);
  }
  ~SizedTempDir() {
    std::error_code ec;
    // Removing the outer folder also removes path_, which sits inside it.
    if (!outer_.empty()) std::filesystem::remove_all(outer_, ec);
  }
  SizedTempDir(const SizedTempDir&) = delete;
  SizedTempDir& operator=(const SizedTempDir&) = delete;
  // Empty when it could not be made.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path outer_;
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  // Missing parent folders are made first, so callers can name nested files directly.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::filesystem::path write_script(const std::filesystem::path& p, const std::string& body) {
  // The shebang and the 0755 mode below let the file be run directly as a program.
  write_file(p, "#!/bin/sh\n" + body);
  ::chmod(p.c_str(), 0755);
  return p;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The earlier value, if any, is kept so the destructor can restore it; a variable that was
    // unset is unset again.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace ostrel::scraper::testing
