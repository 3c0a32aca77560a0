#pragma once
// The running processes and their parents, read from /proc: which Chromes a call left behind,
// and how much memory they hold.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace ostrel::screenshot_renderer::testing {

struct ProcessInfo {
  int parent = 0;
  std::uint64_t resident_bytes = 0;
};

inline std::map<int, ProcessInfo> processes() {
  std::map<int, ProcessInfo> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  while (dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    std::ifstream stat(dir + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name in parentheses may hold blanks; the fields after it do not.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    ProcessInfo info;
    rest >> state >> info.parent;
    std::ifstream statm(dir + "/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    info.resident_bytes = resident * page;
    out[std::atoi(e->d_name)] = info;
  }
  ::closedir(proc);
  return out;
}

// Processes whose parent is this process.
inline int live_children() {
  int n = 0;
  for (const auto& [pid, info] : processes()) n += info.parent == ::getpid() ? 1 : 0;
  return n;
}

// Resident bytes summed over every descendant of this process.
inline std::uint64_t descendants_resident_bytes() {
  const auto all = processes();
  std::uint64_t total = 0;
  for (const auto& [pid, info] : all) {
    int p = info.parent;
    for (int hops = 0; p > 1 && p != ::getpid() && hops < 64; ++hops) {
      auto up = all.find(p);
      p = up == all.end() ? 0 : up->second.parent;
    }
    if (p == ::getpid()) total += info.resident_bytes;
  }
  return total;
}

}  // namespace ostrel::screenshot_renderer::testing
