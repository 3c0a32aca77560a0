// Image exports in the real window, encoded beside the page and sent to the back end as bytes:
// "All sizes" of a photo slide (a full-bleed picture of random pixels, so each PNG is large) and
// of an ordinary one (a gradient and a heading) arrive whole, in their order, each file the very
// bytes the page's own toBlob makes of the same drawing; an encoder that fails ends the export
// with its reason and nothing saved; and a file the back end refuses says why and leaves nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/app_window.hpp"
#include "desktop/export_helpers.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// A photo slide and an ordinary one.
const char* kSlides = R"js(
  const photo = () => {
    const c = document.createElement('canvas');
    c.width = 1290;
    c.height = 2796;
    const ctx = c.getContext('2d');
    const img = ctx.createImageData(c.width, c.height);
    const px = new Uint32Array(img.data.buffer);
    let s = 0x2545f491;
    for (let i = 0; i < px.length; i++) {
      s ^= s << 13; s ^= s >>> 17; s ^= s << 5;
      px[i] = (s | 0xff000000) >>> 0;
    }
    ctx.putImageData(img, 0, 0);
    return c.toDataURL('image/png');
  };
  const heading = (text) => ({ id: 't', type: 'text',
    props: { color: '#ffffff', content: text, fontSize: 120, width: 1100, x: 645, y: 500 } });
  const SLIDES = [
    { elements: [
      { id: 'bg', props: { fill: '#000000' }, type: 'background' },
      { id: 'p', type: 'image', props: { src: photo(), x: 645, y: 1398, width: 1290, height: 2796 } },
      heading('A photo'),
    ], height: 2796, name: 'Photo', width: 1290 },
    { elements: [
      { id: 'bg', type: 'background', props: { gradient: { type: 'linear', angle: 135,
        stops: [{ color: '#4f46e5', offset: 0 }, { color: '#ec4899', offset: 1 }] } } },
      heading('Track every keyword'),
    ], height: 2796, name: 'Ordinary', width: 1290 },
  ];
)js";

class ImageExportWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    config_ = new fs::path(fs::temp_directory_path() / ("ostrel-imgconfig-" + std::to_string(getpid())));
    fs::create_directories(*config_);
    window_ = new AppWindow("ostrel-image-export", {{"XDG_CONFIG_HOME", config_->string()}});
    if (!window_->ready()) return;
    dir_ = new fs::path(window_->root() / "home" / "Downloads");
    fs::create_directories(*dir_);
    std::ofstream(*config_ / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << dir_->string() << "\"\n";
    const json made = window_->script(std::string(kSlides) + R"js(
      localStorage.setItem('ostrel-onboarded', '1');
      window.__OSTREL__.invoke('cmd_save_screenshot_project', { project: {
        id: 0, name: 'Two', image_assets: '{}', thumbnail: '', created_at: '', updated_at: '',
        slides_json: JSON.stringify(SLIDES) } }).then((id) => done({ id }), (e) => done({ err: String(e) }));
    )js");
    if (made.contains("id")) project_ = new std::string(made["id"].dump());
  }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
    std::error_code ec;
    fs::remove_all(*config_, ec);
    delete config_;
    delete dir_;
    delete project_;
    project_ = nullptr;
  }
  void SetUp() override {
    if (window_ == nullptr || !window_->ready()) GTEST_SKIP() << "no window: " << (window_ ? window_->error() : "");
    ASSERT_NE(project_, nullptr) << "the project could not be made";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(*dir_, ec)) fs::remove_all(e.path(), ec);
  }

  // Opens the project, runs `before` in the page, then its "All sizes" export (16 files); the
  // export's one toast and the number of Workers the page started meanwhile.
  static json export_all_sizes(const std::string& before = "") {
    if (!window_->open("/screenshot-builder/" + *project_)) return json{{"err", window_->error()}};
    const json started = window_->script(std::string(kPageHelpers) + "const ID = " + *project_ + ";\n" + before + R"js(
      const Real = window.Worker;
      window.__workers = 0;
      if (Real) window.Worker = class extends Real { constructor(...a) { super(...a); window.__workers++; } };
      (async () => {
        const dialog = await sizeMenu(ID);
        allSizes();
        await wait(() => !!button('Export 16 Images', dialog));
        const seen = new Set(document.querySelectorAll('[data-toast]'));
        button('Export 16 Images', dialog).click();
        await wait(() => [...document.querySelectorAll('[data-toast]')].some((el) => !seen.has(el)));
        const toast = [...document.querySelectorAll('[data-toast]')].find((el) => !seen.has(el));
        window.__exported = { kind: toast.dataset.toast, text: toast.textContent.trim(), workers: window.__workers };
      })().catch((e) => { window.__exported = { err: String(e) }; });
      done(true);
    )js");
    if (started != json(true)) return json{{"err", "not started"}};
    json result;
    eventually([&] {
      auto v = window_->driver().run("return window.__exported || null;");
      if (v && !v->is_null()) result = *v;
      return !result.is_null();
    }, std::chrono::minutes(10));
    return result;
  }

  static inline AppWindow* window_ = nullptr;
  static inline fs::path* config_ = nullptr;
  static inline fs::path* dir_ = nullptr;
  static inline std::string* project_ = nullptr;
};

TEST_F(ImageExportWindow, AllSizesArriveWholeInOrderAndAsThePagesOwnEncoderMakesThem) {
  std::vector<std::string> names;
  for (int slide = 1; slide <= 2; ++slide) {
    for (const auto& size : kAllSizes) names.push_back("slide-" + std::to_string(slide) + "-" + size + ".png");
  }
  const std::string told = "Exported 16 image(s) to " + dir_->string() + ":\n" + names[0] + ", " + names[1] + ", " +
                           names[2] + ", " + names[3] + ", " + names[4] + " and 11 more";

  // Encoded by the Workers.
  const json off_page = export_all_sizes();
  EXPECT_EQ(off_page, (json{{"kind", "success"}, {"text", told}, {"workers", off_page.value("workers", 0)}}));
  EXPECT_GT(off_page.value("workers", 0), 0) << "no Worker encoded";
  std::map<std::string, std::string> encoded;
  for (const auto& name : names) encoded[name] = file_text(*dir_ / name);
  EXPECT_EQ(listing(*dir_).size(), names.size()) << ::testing::PrintToString(listing(*dir_));

  // The reference: the same export where the page has no OffscreenCanvas, so it encodes each
  // drawing itself with toBlob, as it always did.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(*dir_, ec)) fs::remove_all(e.path(), ec);
  const json on_page = export_all_sizes("window.OffscreenCanvas = undefined;\n");
  EXPECT_EQ(on_page, (json{{"kind", "success"}, {"text", told}, {"workers", 0}}));

  for (std::size_t n = 0; n < names.size(); ++n) {
    SCOPED_TRACE(names[n]);
    const std::string& png = encoded[names[n]];
    ASSERT_GT(png.size(), 24u);
    // IHDR: the size the name says, so each file went under its own name.
    EXPECT_EQ(whole_png_size(png), kAllSizes[n % kAllSizes.size()]);
    // The photo's files are large: the picture is in them.
    if (n < kAllSizes.size()) {
      EXPECT_GT(png.size(), 5u << 20);
    }
    // The same encoder on the same pixels: the same bytes.
    EXPECT_TRUE(png == file_text(*dir_ / names[n])) << png.size() << " bytes against "
                                                    << file_text(*dir_ / names[n]).size();
  }
}

TEST_F(ImageExportWindow, AnEncoderThatFailsEndsTheExportWithItsReasonAndNothingSaved) {
  struct Case {
    std::string what;
    std::string before;  // run in the page before the export: how the third file's encoding goes wrong
    std::string says;
  };
  // The page's own Worker, given a third job it cannot do.
  const auto third_job = [](const std::string& job) {
    return "const Base = window.Worker; let jobs = 0;\n"
           "window.Worker = class extends Base { postMessage(m, t) {\n"
           "  if (++jobs === 3) { m.bitmap.close(); return super.postMessage(" + job + ", []); }\n"
           "  return super.postMessage(m, t); } };\n";
  };
  const Case cases[] = {
      {"a picture it cannot encode", third_job("{ id: m.id, bitmap: null }"),
       "Export failed, no image was saved: the image could not be encoded ("},
      {"an error that stops it", third_job("null"), "Export failed, no image was saved: the image encoder stopped ("},
      {"a Worker that cannot start", "window.Worker = class extends window.Worker { constructor(u, o) { super('/assets/no-such-encoder.js', o); } };\n",
       "Export failed, no image was saved: the image encoder stopped ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const json result = export_all_sizes(c.before);
    EXPECT_EQ(result.value("kind", ""), "error") << result.dump();
    EXPECT_TRUE(result.value("text", "").starts_with(c.says)) << result.dump();
    EXPECT_EQ(listing(*dir_), (std::map<std::string, std::string>{})) << result.dump();
  }
}

TEST_F(ImageExportWindow, AFileTheBackEndRefusesSaysWhyAndLeavesNothing) {
  ASSERT_TRUE(window_->open("/settings")) << window_->error();
  std::ofstream(*dir_ / "slide-1.png") << "the user's own";
  const auto before = listing(*dir_);
  struct Case {
    std::string what;
    std::string set;  // "" for a new set with one file written already
    std::string name;
    std::string body;
    std::string says;
  };
  const Case cases[] = {
      {"no such set", "999", "a.png", "'x'", "Could not save the files: the export has ended"},
      {"a name that leaves the folder", "", "../a.png", "'x'", "Could not save ../a.png: "},
      {"an empty body", "", "a.png", "", "Could not save a.png: the file is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const json result = window_->script("const SET = " + (c.set.empty() ? "null" : c.set) + ", NAME = " +
                                        json(c.name).dump() + ", BODY = [" + c.body + "];\n" + R"js(
      (async () => {
        const b = window.__OSTREL__;
        let set = SET;
        let written = null;
        if (set === null) {
          set = await b.invoke('download_set_begin', {});
          await b.send('download_set_add', { set, name: 'slide-2.png' }, new Blob(['two']));
          written = true;
        }
        const refused = await b.send('download_set_add', { set, name: NAME }, new Blob(BODY)).then(
          () => 'taken', (e) => e);
        // Ended: the set is not committed.
        const commit = await b.invoke('download_set_commit', { set }).then(() => 'committed', (e) => e);
        return { refused, written, commit };
      })().then(done, (e) => done({ err: String(e) }));
    )js");
    const std::string refused = result.value("refused", "");
    EXPECT_TRUE(refused.starts_with(c.says)) << result.dump();
    EXPECT_NE(result.value("commit", ""), "committed") << result.dump();
    EXPECT_EQ(listing(*dir_), before);
  }

  // Another method than POST: refused before any set sees it.
  const json others = window_->script(R"js(
    (async () => {
      const b = window.__OSTREL__;
      const set = await b.invoke('download_set_begin', {});
      const url = '/__ostrel/download_set_add?set=' + set + '&name=a.png';
      const body = new Uint8Array([1, 2, 3]).buffer;
      const answer = async (r) => ({ status: r.status, text: await r.text() });
      const put = await fetch(url, { method: 'PUT', body }).then(answer);
      const aborted = await b.invoke('download_set_abort', { set });
      return { put, aborted };
    })().then(done, (e) => done({ err: String(e) }));
  )js");
  EXPECT_EQ(others, (json{{"put", {{"status", 405}, {"text", "Not allowed"}}},
                          {"aborted", nullptr}}));
  EXPECT_EQ(listing(*dir_), before);
}

}  // namespace
}  // namespace ostrel::testing
