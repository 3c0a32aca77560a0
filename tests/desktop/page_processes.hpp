#pragma once
// The program's page processes as the system sees them, for tests that kill one as the system's
// out-of-memory killer would, and the inspector address through which a second driver takes the
// program again once the first one's session has ended with the page's process; and all the
// processes under the program, for tests that kill the program itself.
#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "desktop/webdriver.hpp"

namespace ostrel::testing {

inline std::string proc_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// When the process started (in clock ticks since boot), which tells it from a later one under the
// same id; 0 once it has gone.
inline unsigned long long process_start(pid_t pid) {
  const std::string stat = proc_file_text("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // The 22nd field; state, the 3rd, is the first after the name.
  for (int n = 3; n <= 22 && fields >> field; ++n) {
    if (n == 22) return std::stoull(field);
  }
  return 0;
}

// Every process under `root`, its children's children too, with when each started: what a
// program killed outright leaves to the system once they have lost it as their parent.
inline std::vector<std::pair<pid_t, unsigned long long>> descendants_of(pid_t root) {
  std::vector<std::pair<pid_t, unsigned long long>> out;
  std::vector<pid_t> next{root};
  while (!next.empty()) {
    const pid_t p = next.back();
    next.pop_back();
    for (pid_t child : children_of(p)) {
      next.push_back(child);
      out.emplace_back(child, process_start(child));
    }
  }
  return out;
}

// The WebKit page processes under `root`, its children's children too, that still run.
inline std::vector<pid_t> page_processes_of(pid_t root) {
  std::vector<pid_t> out;
  for (const auto& [p, started] : descendants_of(root)) {
    std::string name = proc_file_text("/proc/" + std::to_string(p) + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    if (name.starts_with("WebKitWebProces") && process_alive(p)) out.push_back(p);
  }
  return out;
}

// WEBKIT_INSPECTOR_SERVER of the program, that its first driver gave it; empty when none.
inline std::string inspector_address(pid_t program) {
  const std::string env = proc_file_text("/proc/" + std::to_string(program) + "/environ");
  std::string address;
  for (std::size_t at = 0; at < env.size();) {
    const std::size_t end = env.find('\0', at);
    const std::string var = env.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (var.starts_with("WEBKIT_INSPECTOR_SERVER=")) address = var.substr(var.find('=') + 1);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return address;
}

}  // namespace ostrel::testing
