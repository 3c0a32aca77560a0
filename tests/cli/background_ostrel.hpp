#pragma once
// The built program started without waiting for it, its standard output and error kept in files:
// for runs that a test stops in the middle. Killed (SIGKILL) and reaped when the handle goes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace ostrel::testing {

class BackgroundProgram {
 public:
  // env replaces or adds variables; nullopt removes one. Output goes to files in `dir`.
  BackgroundProgram(const std::string& binary, const std::vector<std::string>& args,
                    const std::map<std::string, std::optional<std::string>>& env, const std::filesystem::path& dir)
      : out_(dir / "background.out"), err_(dir / "background.err") {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
      std::string kv(*e);
      if (auto eq = kv.find('='); eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) {
      if (v) all[k] = *v;
      else all.erase(k);
    }
    std::vector<std::string> texts;
    for (const auto& [k, v] : all) texts.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& t : texts) envp.push_back(t.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_texts{binary};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_texts) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      freopen("/dev/null", "r", stdin);
      freopen(out_.c_str(), "w", stdout);
      freopen(err_.c_str(), "w", stderr);
      execve(binary.c_str(), argv.data(), envp.data());
      _exit(127);
    }
  }
  ~BackgroundProgram() { kill_now(); }
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  pid_t pid() const { return pid_; }
  // kill -9, and reaped.
  void kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The exit status once it has ended by itself; -1 when killed by a signal.
  int wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string out() const { return read(out_); }
  std::string err() const { return read(err_); }

 private:
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t pid_ = -1;
};

}  // namespace ostrel::testing
