#pragma once
// What the window's export tests share: a file's bytes, the download folder as a listing that
// shows any entry an export leaves (hidden ones and those in folders too), what a saved PNG holds,
// the page scripts that wait for the page and find its buttons, and a builder project of three
// slides whose "All sizes" export they start.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/app_window.hpp"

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

// "<width>x<height>" from a PNG's IHDR when it is whole up to its IEND end chunk; otherwise what
// is wrong with it, its size included.
inline std::string whole_png_size(const std::string& png) {
  static const std::string signature("\x89PNG\r\n\x1a\n", 8);
  static const std::string iend("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  const std::string bytes = std::to_string(png.size()) + " bytes";
  if (png.size() < 24 || !png.starts_with(signature) || png.compare(12, 4, "IHDR") != 0) return "no PNG, " + bytes;
  if (!png.ends_with(iend)) return "a PNG cut short, " + bytes + ", no IEND at the end";
  const auto be32 = [&](std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(png[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(png[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(png[at + 2])} << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  return std::to_string(be32(16)) + "x" + std::to_string(be32(20));
}

// The sizes "All sizes" makes of each slide, in the order of its files.
inline const std::vector<std::string> kAllSizes = {"1242x2208", "1170x2532", "1206x2622", "1284x2778",
                                                   "1320x2868", "2048x2732", "2064x2752", "2160x3840"};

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

// Three builder slides, each a colour and a heading.
inline const char* kThreeColourSlides = R"js(
  const slide = (fill, text) => ({ elements: [
    { id: 'bg', props: { fill }, type: 'background' },
    { id: 't', props: { color: '#ffffff', content: text, fontSize: 96, width: 1000, x: 645, y: 600 }, type: 'text' },
  ], height: 2796, name: text, width: 1290 });
  const SLIDES = [slide('#aa0000', 'One'), slide('#00aa00', 'Two'), slide('#0000aa', 'Three')];
)js";

// A builder project of kThreeColourSlides, for a user past the first start's introduction (whose
// dialog would cover the page); its id, or "" with the failure noted.
inline std::string make_three_slide_project(AppWindow& window) {
  const json made = window.script(std::string(kThreeColourSlides) + R"js(
    localStorage.setItem('ostrel-onboarded', '1');
    window.__OSTREL__.invoke('cmd_save_screenshot_project', { project: {
      id: 0, name: 'Three', image_assets: '{}', thumbnail: '', created_at: '', updated_at: '',
      slides_json: JSON.stringify(SLIDES) } }).then((id) => done({ id }), (e) => done({ err: String(e) }));
  )js");
  EXPECT_TRUE(made.contains("id")) << made.dump();
  return made.contains("id") ? made["id"].dump() : "";
}

// Opens project `id` of three slides in the builder and clicks its "All sizes" export (24 files);
// true once clicked. The toasts shown from then on gather in window.__toasts.
inline bool start_all_sizes_export(AppWindow& window, const std::string& id) {
  if (!window.open("/screenshot-builder/" + id)) {
    ADD_FAILURE() << window.error();
    return false;
  }
  const json started = window.script(std::string(kPageHelpers) + "const ID = " + id + ";\n" + R"js(
    (async () => {
      const dialog = await sizeMenu(ID);
      allSizes();
      await wait(() => !!button('Export 24 Images', dialog));
      window.__toasts = [];
      new MutationObserver(() => {
        for (const el of document.querySelectorAll('[data-toast]')) {
          if (el.dataset.seenByTest) continue;
          el.dataset.seenByTest = '1';
          window.__toasts.push(el.textContent.trim());
        }
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
      button('Export 24 Images', dialog).click();
      return true;
    })().then(done, (e) => done({ err: String(e) }));
  )js");
  EXPECT_EQ(started, json(true));
  return started == json(true);
}

}  // namespace ostrel::testing
