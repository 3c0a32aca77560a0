#pragma once
// What the window's export tests share: a file's bytes, the download folder as a listing that
// shows any entry an export leaves (hidden ones and those in folders too), and the page scripts
// that wait for the page and find its buttons.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace ostrel::testing {

inline std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every entry under the folder with its content (its size, past a few bytes).
inline std::map<std::string, std::string> listing(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = fs::relative(it->path(), dir, ec).string();
    const std::string text = it->is_directory(ec) ? "(folder)" : file_text(it->path());
    out[name] = text.size() > 64 ? std::to_string(text.size()) + " bytes" : text;
  }
  return out;
}

// Frame-by-frame waits and buttons by their text; the builder's export dialog of project `id`,
// opened with its size list shown (`sizeMenu`), and "All sizes" chosen there (`allSizes`).
inline const char* kPageHelpers = R"js(
  const button = (text, within = document) =>
    [...within.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
  const wait = (probe) => new Promise((resolve) => {
    const tick = () => (probe() ? resolve() : requestAnimationFrame(tick));
    tick();
  });
  const sizeMenu = async (id) => {
    await wait(() => document.querySelector('[data-testid="project-id"]')?.textContent.trim() === '#' + id);
    button('Export').click();
    await wait(() => !!document.querySelector('[data-testid="export-dialog"]'));
    const dialog = document.querySelector('[data-testid="export-dialog"]');
    dialog.querySelector('button[aria-label="Screen Size"]').click();
    await wait(() => [...document.querySelectorAll('[role="option"]')].some((o) => o.textContent.trim() === 'All sizes'));
    return dialog;
  };
  const allSizes = () =>
    [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent.trim() === 'All sizes').click();
)js";

}  // namespace ostrel::testing
