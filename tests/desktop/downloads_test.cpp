// Exports in the real window: what the page offers as a download arrives in the user's download
// folder (set here through user-dirs.dirs) byte for byte, under a free name, every file of a
// multi-file export, and a folder that cannot be written gives the reason and leaves nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/app_window.hpp"
#include "fakes/exfat_mount.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

// Clicks what `click` names and collects the toasts shown until one matches `until`.
const char* kCollectToasts = R"js(
  const collect = (click, until) => new Promise((resolve) => {
    const seen = [];
    for (const el of document.querySelectorAll('[data-toast]')) el.dataset.seenByTest = '1';
    const take = () => {
      for (const el of document.querySelectorAll('[data-toast]')) {
        if (el.dataset.seenByTest) continue;
        el.dataset.seenByTest = '1';
        seen.push({ kind: el.dataset.toast, text: el.textContent.trim() });
      }
      if (seen.some((t) => until.test(t.text))) {
        observer.disconnect();
        resolve(seen);
      }
    };
    const observer = new MutationObserver(take);
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    click();
  });
  const button = (text, within = document) =>
    [...within.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
  // Frame by frame until the probe holds (the page draws its parts as their data comes in).
  const wait = (probe) => new Promise((resolve) => {
    const tick = () => (probe() ? resolve() : requestAnimationFrame(tick));
    tick();
  });
)js";

// Keys in byte order, as the store writes them back.
const char* kThreeSlides = R"js(
  const slide = (fill, text) => ({ elements: [
    { id: 'bg', props: { fill }, type: 'background' },
    { id: 't', props: { color: '#ffffff', content: text, fontSize: 96, width: 1000, x: 645, y: 600 }, type: 'text' },
  ], height: 2796, name: text, width: 1290 });
  const SLIDES = [slide('#aa0000', 'One'), slide('#00aa00', 'Café ☕ 漢字'), slide('#0000aa', 'Three')];
)js";

class DownloadWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path config = fs::temp_directory_path() / ("ostrel-dlconfig-" + std::to_string(getpid()));
    fs::create_directories(config);
    config_ = new fs::path(config);
    window_ = new AppWindow("ostrel-downloads", {{"XDG_CONFIG_HOME", config.string()}});
  }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
    std::error_code ec;
    fs::remove_all(*config_, ec);
    delete config_;
  }
  void SetUp() override {
    if (window_ == nullptr || !window_->ready()) GTEST_SKIP() << "no window: " << (window_ ? window_->error() : "");
  }

  // The download folder from now on, as the user's folder list names it.
  static void use_download_folder(const fs::path& dir) {
    std::ofstream(*config_ / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\""
                                               << dir.string() << "\"\n";
  }

  // Clicks "Export All Data" in Settings; the toasts shown until the page's last word.
  static json export_all_data() {
    return window_->script(std::string(kCollectToasts) + R"js(
      wait(() => !!button('Export All Data'))
        .then(() => collect(() => button('Export All Data').click(), /Data exported successfully!|Could not save/))
        .then(done, (e) => done({ err: String(e) }));
    )js");
  }

  // A builder project of the three slides; its id.
  static std::string make_builder_project() {
    const json made = window_->script(std::string(kThreeSlides) + R"js(
      window.__OSTREL__.invoke('cmd_save_screenshot_project', { project: {
        id: 0, name: 'Three', image_assets: '{}', thumbnail: '', created_at: '', updated_at: '',
        slides_json: JSON.stringify(SLIDES) } }).then((id) => done({ id }), (e) => done({ err: String(e) }));
    )js");
    EXPECT_TRUE(made.contains("id")) << made.dump();
    return made.contains("id") ? made["id"].dump() : "";
  }

  // Exports the open builder project's three slides; the toasts shown until the page's last word.
  static json export_builder_images(const std::string& id) {
    return window_->script(std::string(kCollectToasts) + "const ID = " + id + ";\n" + R"js(
      (async () => {
        await wait(() => document.querySelector('[data-testid="project-id"]')?.textContent.trim() === '#' + ID);
        if (!document.querySelector('[data-testid="export-dialog"]')) button('Export').click();
        await wait(() => !!document.querySelector('[data-testid="export-dialog"]'));
        const dialog = document.querySelector('[data-testid="export-dialog"]');
        await wait(() => !!button('Export 3 Images', dialog));
        return collect(() => button('Export 3 Images', dialog).click(), /Exported \d+ image|Could not save/);
      })().then(done, (e) => done({ err: String(e) }));
    )js");
  }

  // Every name the third file of a set could take ("<stem>.png", "<stem> (1).png" … "(9999)")
  // taken by a link to nowhere; the names.
  static std::set<std::string> take_every_name_of(const fs::path& dir, const std::string& stem) {
    fs::create_directories(dir);
    std::set<std::string> names{stem + ".png"};
    for (int n = 1; n <= 9999; ++n) names.insert(stem + " (" + std::to_string(n) + ").png");
    for (const auto& name : names) fs::create_symlink("nowhere", dir / name);
    return names;
  }

  static inline AppWindow* window_ = nullptr;
  static inline fs::path* config_ = nullptr;
};

TEST_F(DownloadWindow, ABackupArrivesByteForByteAndASecondOneUnderAFreeName) {
  const fs::path dir = window_->root() / "home" / "Téléchargements";  // made when missing
  use_download_folder(dir);
  // Text beyond ASCII shows that the bytes arrive as the page made them.
  const json made = window_->script(R"js(
    window.__OSTREL__.invoke('cmd_create_project', { name: 'Café ☕ 漢字 "q"', description: 'line\nbreak' })
      .then((id) => done({ id }), (e) => done({ err: String(e) }));
  )js");
  ASSERT_TRUE(made.contains("id")) << made.dump();
  ASSERT_TRUE(window_->open("/settings")) << window_->error();

  const json first = export_all_data();
  std::set<std::string> names = names_in(dir);
  ASSERT_EQ(names.size(), 1u) << "toasts: " << first.dump() << "\nin " << dir << ": " << ::testing::PrintToString(names);
  const std::string name = *names.begin();
  ASSERT_TRUE(std::regex_match(name, std::regex(R"(ostrel-backup-\d{4}-\d\d-\d\d\.json)"))) << name;
  const fs::path saved = dir / name;
  EXPECT_EQ(first, json::array({{{"kind", "success"}, {"text", "Saved to " + saved.string()}},
                                {{"kind", "success"}, {"text", "Data exported successfully!"}}}));

  // The same export asked for again, its time stamp aside.
  const json again = window_->script(R"js(
    window.__OSTREL__.invoke('cmd_export_all_data').then(done, (e) => done({ err: String(e) }));
  )js");
  ASSERT_TRUE(again.is_string()) << again.dump();
  const std::regex stamp(R"("exported_at": ?"[^"]*")");
  const std::string bytes = file_text(saved);
  EXPECT_NE(bytes.find("Café ☕ 漢字 \\\"q\\\""), std::string::npos) << bytes.substr(0, 400);
  EXPECT_EQ(std::regex_replace(bytes, stamp, "T"), std::regex_replace(again.get<std::string>(), stamp, "T"));

  // Twice: two files, the first one untouched.
  const json second = export_all_data();
  const std::string numbered = name.substr(0, name.size() - 5) + " (1).json";
  EXPECT_EQ(names_in(dir), (std::set<std::string>{name, numbered})) << second.dump();
  EXPECT_EQ(file_text(saved), bytes);
  EXPECT_EQ(second[0]["text"], "Saved to " + (dir / numbered).string());
  EXPECT_TRUE(json::parse(file_text(dir / numbered), nullptr, false).is_object());
}

TEST_F(DownloadWindow, TheBuildersImagesAllArriveAndItsJsonByteForByte) {
  const fs::path dir = window_->root() / "builder-out";
  use_download_folder(dir);
  // Three slides of different colours.
  const std::string id = make_builder_project();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(window_->open("/screenshot-builder/" + id)) << window_->error();

  const json toasts = export_builder_images(id);
  const std::set<std::string> want{"slide-1.png", "slide-2.png", "slide-3.png"};
  ASSERT_EQ(names_in(dir), want) << toasts.dump();
  std::set<std::string> contents;
  for (const auto& n : want) {
    const std::string png = file_text(dir / n);
    ASSERT_GT(png.size(), 24u) << n;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << n;
    // IHDR: the export size, 1284 by 2778.
    const auto be32 = [&](std::size_t at) {
      return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
             (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(be32(16), 1284) << n;
    EXPECT_EQ(be32(20), 2778) << n;
    contents.insert(png);
  }
  EXPECT_EQ(contents.size(), 3u) << "the three slides gave the same image";
  // One message for the set: where it went.
  EXPECT_EQ(toasts, json::array({{{"kind", "success"},
                                  {"text", "Exported 3 image(s) to " + dir.string() +
                                               ":\nslide-1.png, slide-2.png, slide-3.png"}}}));

  // The project as JSON: exactly the text the page makes of its slides.
  const json exported = window_->script(std::string(kCollectToasts) + kThreeSlides + R"js(
    collect(() => button('JSON').click(), /Project exported|Could not save/)
      .then((seen) => done({ seen, want: JSON.stringify({ slides: SLIDES }, null, 2) }), (e) => done({ err: String(e) }));
  )js");
  ASSERT_TRUE(exported.contains("want")) << exported.dump();
  EXPECT_EQ(file_text(dir / "screenshots.json"), exported["want"].get<std::string>()) << exported["seen"].dump();
}

// A download folder on an exFAT stick mounted through FUSE, which has neither hard links nor
// no-replace renames: the builder's images and a backup arrive whole, and nothing else is left.
TEST_F(DownloadWindow, ExportsToAFolderOnExfatThroughFuseArriveWhole) {
  fakes::ExfatMount stick;
  if (!stick.mounted()) GTEST_SKIP() << stick.why_not();
  const fs::path dir = stick.path() / "Downloads";
  use_download_folder(dir);
  const std::string id = make_builder_project();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(window_->open("/screenshot-builder/" + id)) << window_->error();
  const json toasts = export_builder_images(id);
  EXPECT_EQ(toasts, json::array({{{"kind", "success"},
                                  {"text", "Exported 3 image(s) to " + dir.string() +
                                               ":\nslide-1.png, slide-2.png, slide-3.png"}}}));
  ASSERT_TRUE(window_->open("/settings")) << window_->error();
  const json backup = export_all_data();
  ASSERT_EQ(backup.size(), 2u) << backup.dump();
  const std::string saved = backup[0]["text"].get<std::string>();
  EXPECT_EQ(saved.rfind("Saved to " + dir.string() + "/ostrel-backup-", 0), 0u) << saved;
  std::set<std::string> names = names_in(dir);
  ASSERT_EQ(names.size(), 4u) << ::testing::PrintToString(names);
  names.erase(fs::path(saved.substr(9)).filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"slide-1.png", "slide-2.png", "slide-3.png"}));
  for (const auto& n : names) EXPECT_EQ(file_text(dir / n).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << n;
  EXPECT_TRUE(json::parse(file_text(saved.substr(9)), nullptr, false).is_object());
  // Written down for whoever reads the run: what the user sees.
  std::cout << "toasts: " << toasts.dump() << " " << backup.dump() << std::endl;
}

TEST_F(DownloadWindow, AFolderThatCannotBeWrittenSaysWhyAndLeavesNothing) {
  const fs::path blocker = window_->root() / "blocker";
  std::ofstream(blocker) << "a plain file";
  struct Case {
    fs::path folder;
    std::string cause_starts;
  };
  const Case cases[] = {
      {blocker / "Downloads", "the folder " + (blocker / "Downloads").string() + " cannot be made (Not a directory)"},
      // A folder that exists and that even root cannot write in.
      {"/proc/self", "Failed to write /proc/self/"},
  };
  ASSERT_TRUE(window_->open("/settings")) << window_->error();
  for (const Case& c : cases) {
    use_download_folder(c.folder);
    const auto before = names_in(window_->root());
    const json toasts = export_all_data();
    ASSERT_EQ(toasts.size(), 1u) << c.folder << ": " << toasts.dump();
    EXPECT_EQ(toasts[0]["kind"], "error");
    const std::string text = toasts[0]["text"].get<std::string>();
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(^Could not save ostrel-backup-\d{4}-\d\d-\d\d\.json: )")) &&
                text.find(c.cause_starts) != std::string::npos)
        << text;
    EXPECT_EQ(names_in(window_->root()), before);
    EXPECT_EQ(file_text(blocker), "a plain file");
  }
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

// A multi-file export is one save: when a later file cannot be saved, no file of the set is in the
// download folder and one error says why; once the folder can take the set, all of it arrives.
TEST_F(DownloadWindow, AnExportThatFailsOnALaterFileLeavesNoFileOfTheSet) {
  struct Page {
    std::string what;
    std::string stem;                     // of the files' names, numbered from 1
    std::function<std::string()> route;   // made with its three slides
    std::function<json()> export_set;     // the toasts until the page's last word
    std::string nothing_saved;            // the error's start
    std::string saved;                    // the success message's start, "<folder>:" follows
  };
  std::string builder_id;
  std::string listing_id;
  const Page pages[] = {
      {"the builder", "slide",
       [&] {
         builder_id = make_builder_project();
         return "/screenshot-builder/" + builder_id;
       },
       [&] { return export_builder_images(builder_id); }, "Export failed, no image was saved: ", "Exported 3 image(s) to "},
      {"the listing page", "screenshot",
       [&] {
         const json made = window_->script(std::string(kThreeSlides) + R"js(
           (async () => {
             const listing = await window.__OSTREL__.invoke('cmd_get_listing', { projectId: 1, store: 'app_store', language: 'en' });
             listing.screenshots_json = JSON.stringify(SLIDES);
             await window.__OSTREL__.invoke('cmd_save_listing', { listing });
             return { id: listing.id };
           })().then(done, (e) => done({ err: String(e) }));
         )js");
         EXPECT_TRUE(made.contains("id")) << made.dump();
         listing_id = made.contains("id") ? made["id"].dump() : "0";
         return "/listings/" + listing_id;
       },
       [&] {
         return window_->script(std::string(kCollectToasts) + R"js(
           (async () => {
             const section = () => document.querySelector('[data-testid="screenshots"]');
             await wait(() => !!section() && section().querySelectorAll('[data-thumb]').length === 3);
             if (!button('Export 3 Images')) button('Export Images', section()).click();
             await wait(() => !!button('Export 3 Images'));
             return collect(() => button('Export 3 Images').click(), /Exported \d+ screenshots|Could not save/);
           })().then(done, (e) => done({ err: String(e) }));
         )js");
       },
       "Export failed, no screenshot was saved: ", "Exported 3 screenshots to "},
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(page.what);
    const fs::path dir = window_->root() / ("later-" + page.stem);
    use_download_folder(dir);
    const std::set<std::string> taken = take_every_name_of(dir, page.stem + "-3");
    ASSERT_TRUE(window_->open(page.route())) << window_->error();

    const json failed = page.export_set();
    std::set<std::string> left;
    for (const auto& name : names_in(dir)) {
      if (!taken.contains(name)) left.insert(name);
    }
    EXPECT_EQ(left, std::set<std::string>{}) << "a part of the set was left";
    EXPECT_EQ(failed, json::array({{{"kind", "error"},
                                    {"text", page.nothing_saved + "Could not save " + page.stem +
                                                 "-3.png: no free name in " + dir.string()}}}));

    // The names free again: the same export, still open, places the whole set.
    for (const auto& name : taken) fs::remove(dir / name);
    const json placed = page.export_set();
    const std::vector<std::string> names{page.stem + "-1.png", page.stem + "-2.png", page.stem + "-3.png"};
    EXPECT_EQ(names_in(dir), std::set<std::string>(names.begin(), names.end())) << placed.dump();
    EXPECT_EQ(placed, json::array({{{"kind", "success"},
                                    {"text", page.saved + dir.string() + ":\n" + names[0] + ", " + names[1] + ", " + names[2]}}}));
    for (const auto& name : names) EXPECT_EQ(file_text(dir / name).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
  }
}


// "All sizes" of three slides: 24 files, sent and staged one at a time. A reload while the set is
// on its way leaves nothing of it in the folder and the user's own file as it was; the same
// export then arrives whole, another program's file saved meanwhile under a name it wants kept,
// and its message names the first few files and counts the rest.
TEST_F(DownloadWindow, AllSizesArriveWholeAndAReloadMidwayLeavesNothing) {
  const fs::path dir = window_->root() / "all-sizes";
  use_download_folder(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "slide-1-1242x2208.png") << "the user's own";
  const std::string id = make_builder_project();
  const std::string route = "/screenshot-builder/" + id;
  const std::string start_all_sizes = std::string(kCollectToasts) + "const ID = " + id + ";\n" + R"js(
    const allSizes = async () => {
      await wait(() => document.querySelector('[data-testid="project-id"]')?.textContent.trim() === '#' + ID);
      if (!document.querySelector('[data-testid="export-dialog"]')) button('Export').click();
      await wait(() => !!document.querySelector('[data-testid="export-dialog"]'));
      const dialog = document.querySelector('[data-testid="export-dialog"]');
      dialog.querySelector('button[aria-label="Screen Size"]').click();
      await wait(() => [...document.querySelectorAll('[role="option"]')].some((o) => o.textContent.trim() === 'All sizes'));
      [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent.trim() === 'All sizes').click();
      await wait(() => !!button('Export 24 Images', dialog));
      return button('Export 24 Images', dialog);
    };
  )js";
  const auto ours = [&] {
    std::set<std::string> names = names_in(dir);
    names.erase("slide-1-1242x2208.png");
    names.erase("slide-2-1242x2208.png");
    return names;
  };
  // The files written so far, all in the set's one hidden folder; nothing under a name meanwhile.
  const auto written = [&] {
    std::size_t n = 0;
    for (const auto& name : ours()) {
      if (!name.starts_with(".") || !fs::is_directory(dir / name)) return std::size_t{0};
      n += names_in(dir / name).size();
    }
    return n;
  };

  ASSERT_TRUE(window_->open(route)) << window_->error();
  const json started = window_->script(start_all_sizes + R"js(
    allSizes().then((b) => { b.click(); done(true); }, (e) => done({ err: String(e) }));
  )js");
  ASSERT_EQ(started, json(true));
  // The first files written, the set not yet placed: the page goes.
  ASSERT_TRUE(eventually([&] { return written() >= 2; }, std::chrono::seconds(120))) << "no file arrived";
  ASSERT_TRUE(window_->open(route)) << window_->error();
  EXPECT_TRUE(eventually([&] { return ours().empty(); }, std::chrono::seconds(60)))
      << ::testing::PrintToString(ours());
  EXPECT_EQ(file_text(dir / "slide-1-1242x2208.png"), "the user's own");

  // The export runs longer than one script may: its toasts are fetched once they are there.
  const json clicked = window_->script(start_all_sizes + R"js(
    allSizes().then((b) => {
      collect(() => b.click(), /Exported \d+ image|Could not save|Export failed/).then((t) => (window.__exported = t));
      done(true);
    }, (e) => done({ err: String(e) }));
  )js");
  ASSERT_EQ(clicked, json(true));
  // Another program saves a file under a name the set wants while the set is still being written.
  ASSERT_TRUE(eventually([&] { return written() >= 2; }, std::chrono::seconds(120))) << "no file arrived";
  std::ofstream(dir / "slide-2-1242x2208.png") << "another program's";
  ASSERT_LT(written(), 24u) << "the set was placed before the other program's file came";
  json toasts;
  ASSERT_TRUE(eventually([&] {
    auto v = window_->driver().run("return window.__exported || null;");
    if (v && !v->is_null()) toasts = *v;
    return !toasts.is_null();
  }, std::chrono::minutes(5))) << "the export did not end";
  std::vector<std::string> names;
  for (int slide = 1; slide <= 3; ++slide) {
    for (const char* size : {"1242x2208", "1170x2532", "1206x2622", "1284x2778", "1320x2868", "2048x2732", "2064x2752",
                             "2160x3840"}) {
      names.push_back("slide-" + std::to_string(slide) + "-" + size + ".png");
    }
  }
  // The user's file and the other program's keep their names; the set's files take the next free ones.
  names[0] = "slide-1-1242x2208 (1).png";
  names[8] = "slide-2-1242x2208 (1).png";
  EXPECT_EQ(toasts, json::array({{{"kind", "success"},
                                  {"text", "Exported 24 image(s) to " + dir.string() + ":\n" + names[0] + ", " + names[1] +
                                               ", " + names[2] + ", " + names[3] + ", " + names[4] + " and 19 more"}}}));
  std::set<std::string> want(names.begin(), names.end());
  EXPECT_EQ(ours(), want);
  for (const auto& name : names) EXPECT_EQ(file_text(dir / name).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
  EXPECT_EQ(file_text(dir / "slide-1-1242x2208.png"), "the user's own");
  EXPECT_EQ(file_text(dir / "slide-2-1242x2208.png"), "another program's");
}

}  // namespace
}  // namespace ostrel::testing
