#pragma once
// A machine font whose family name has a word that starts with a digit, as fonts such as
// "Source Sans 3" have: DejaVu Sans Mono renamed by a private fontconfig set-up when it is
// scanned. A program started with env() lists and draws it under that name; a monospace font
// draws "i" as wide as "M", unlike any fallback.
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace ostrel::testing {

inline constexpr const char* kDigitWordFamily = "Mono 3 Test";

class DigitWordFont {
 public:
  DigitWordFont() {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "ostrel-digit-font-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return;
    root_ = tmpl;
    const fs::path fonts = root_ / "fonts";
    fs::create_directories(fonts);
    std::string source;
    if (FILE* p = popen("fc-match -f '%{file}' 'DejaVu Sans Mono:style=Book'", "r")) {
      char buf[4096];
      while (fgets(buf, sizeof buf, p)) source += buf;
      pclose(p);
    }
    std::error_code ec;
    fs::copy_file(source, fonts / "renamed.ttf", ec);
    if (ec) return;
    std::ofstream conf(root_ / "fonts.conf");
    conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
         << "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
         << "  <dir>" << fonts.string() << "</dir>\n"
         << "  <cachedir>" << (root_ / "cache").string() << "</cachedir>\n"
         << "  <match target=\"scan\">\n"
         << "    <test name=\"file\" compare=\"contains\"><string>" << fonts.string() << "/</string></test>\n"
         << "    <edit name=\"family\" mode=\"assign_replace\"><string>" << kDigitWordFamily << "</string></edit>\n"
         << "    <edit name=\"fullname\" mode=\"assign_replace\"><string>" << kDigitWordFamily << "</string></edit>\n"
         << "  </match>\n</fontconfig>\n";
    ready_ = conf.good();
  }
  ~DigitWordFont() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  DigitWordFont(const DigitWordFont&) = delete;
  DigitWordFont& operator=(const DigitWordFont&) = delete;

  bool ready() const { return ready_; }
  std::map<std::string, std::string> env() const { return {{"FONTCONFIG_FILE", (root_ / "fonts.conf").string()}}; }

 private:
  std::filesystem::path root_;
  bool ready_ = false;
};

}  // namespace ostrel::testing
