// The screenshot builder's canvas in the real window draws every letter at the size it is shown:
// texts with thin letters in the preview have the glyphs of the same texts drawn directly at that
// size, none dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "desktop/app_window.hpp"

namespace ostrel::testing {
namespace {

// Texts of thin letters at sizes whose strokes are thinner than the step of a picture drawn at
// the slide's own size and scaled down to the preview.
const char* kSlides = R"js(
  const TEXTS = [
    { content: 'illicit lilt fill', fontSize: 64, y: 500 },
    { content: 'One line that sells', fontSize: 56, y: 1000 },
    { content: 'Drop image here', fontSize: 54, y: 1500 },
    { content: 'million little lights', fontSize: 72, y: 2000 },
  ];
  const SLIDE = { name: 'Thin', width: 1290, height: 2796, elements: [
    { id: 'bg', type: 'background', props: { fill: '#000000' } },
    ...TEXTS.map((t, i) => ({ id: 't' + i, type: 'text', props: {
      content: t.content, x: 645, y: t.y, width: 1200, fontSize: t.fontSize, fontFamily: 'DejaVu Sans',
      fontWeight: 'normal', color: '#ffffff', textAlign: 'center' } })),
  ] };
)js";

// Per text: the runs of inked columns in its band (a letter, or letters that touch), in the
// shown canvas and in the same texts drawn directly at its size.
const char* kCompare = R"js(
  const runsIn = (data, w, top, bottom) => {
    const inked = [];
    for (let x = 0; x < w; x++) {
      let most = 0;
      for (let y = Math.max(0, top); y < bottom; y++) most = Math.max(most, data[(y * w + x) * 4]);
      inked.push(most > 90);
    }
    const runs = [];
    for (let x = 0; x < w; x++) if (inked[x] && !inked[x - 1]) runs.push(x);
    return runs;
  };
  const measure = (canvas) => {
    const w = canvas.width;
    const h = canvas.height;
    const k = h / SLIDE.height;
    const reference = document.createElement('canvas');
    reference.width = w;
    reference.height = h;
    const r = reference.getContext('2d');
    r.fillStyle = '#000000';
    r.fillRect(0, 0, w, h);
    r.fillStyle = '#ffffff';
    r.textAlign = 'center';
    r.textBaseline = 'middle';
    // The slide's own units under a context scaled to the canvas: glyph outlines drawn straight
    // into the shown pixels, as a layout at the slide's size places them.
    r.setTransform(w / SLIDE.width, 0, 0, k, 0, 0);
    for (const t of TEXTS) {
      r.font = `normal ${t.fontSize}px "DejaVu Sans"`;
      r.fillText(t.content, 645, t.y);
    }
    const shown = canvas.getContext('2d').getImageData(0, 0, w, h).data;
    const direct = r.getImageData(0, 0, w, h).data;
    return {
      size: [w, h],
      texts: TEXTS.map((t) => {
        const top = Math.floor((t.y - 1.2 * t.fontSize) * k);
        const bottom = Math.ceil((t.y + 1.2 * t.fontSize) * k);
        return { text: t.content, shown: runsIn(shown, w, top, bottom).length, direct: runsIn(direct, w, top, bottom).length };
      }),
    };
  };
)js";

TEST(BuilderPreview, ThinLettersDrawnInThePreviewMatchTheTextDrawnAtThatSize) {
  AppWindow window("ostrel-preview");
  ASSERT_TRUE(window.ready()) << window.error();
  const json made = window.script(std::string(kSlides) + R"js(
    window.__OSTREL__.invoke('cmd_save_screenshot_project', { project: {
      id: 0, name: 'Thin letters', image_assets: '{}', thumbnail: '', created_at: '', updated_at: '',
      slides_json: JSON.stringify([SLIDE]) } }).then((id) => done({ id }), (e) => done({ err: String(e) }));
  )js");
  ASSERT_TRUE(made.contains("id")) << made.dump();
  ASSERT_TRUE(window.open("/screenshot-builder/" + made["id"].dump())) << window.error();

  // The canvas is drawn in a frame after the slide loads; it is measured frame by frame until it
  // matches (or for at most some seconds, which only turns a hang into a failure).
  const json r = window.script(std::string(kSlides) + kCompare + "const ID = " + made["id"].dump() + ";\n" + R"js(
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    (async () => {
      await document.fonts.ready;
      let last = null;
      let size = '';
      let sameFor = 0;
      for (let n = 0; n < 300; n++) {
        await frame();
        if (document.querySelector('[data-testid="project-id"]')?.textContent.trim() !== '#' + ID) continue;
        const canvas = document.querySelector('[data-testid="editor-canvas"] canvas');
        if (!canvas || canvas.width < 2) continue;
        // The canvas takes its size at mount and again once the panels beside it are laid out a
        // few frames later: only a size kept for some frames is the one the user sees.
        const now = canvas.width + 'x' + canvas.height;
        sameFor = now === size ? sameFor + 1 : 0;
        size = now;
        if (sameFor < 5) continue;
        last = measure(canvas);
        if (last.texts.every((t) => t.shown === t.direct)) break;
      }
      return { last, ratio: window.devicePixelRatio, shownWidth: document.querySelector('[data-testid="editor-canvas"] canvas')?.clientWidth };
    })().then(done, (e) => done({ err: String(e) }));
  )js");
  ASSERT_TRUE(r.contains("last") && r["last"].is_object()) << r.dump();
  // The canvas has the pixels it is shown with, well below the slide's own size.
  const json& size = r["last"]["size"];
  EXPECT_EQ(size[0], r["shownWidth"].get<double>() * r["ratio"].get<double>()) << r.dump();
  EXPECT_LT(size[1].get<int>(), 2796 / 2) << r.dump();
  for (const json& t : r["last"]["texts"]) {
    // The band holds the text. At the size the canvas settles on (205x444 in a 1280x800 window)
    // round letters touch, so it is judged by words: each is at least one run of ink.
    const std::string text = t["text"].get<std::string>();
    EXPECT_GE(t["direct"].get<std::size_t>(), static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')) + 1) << t.dump();
    EXPECT_EQ(t["shown"], t["direct"]) << "letters in \"" << t["text"].get<std::string>() << "\": " << t.dump();
  }
}

}  // namespace
}  // namespace ostrel::testing
