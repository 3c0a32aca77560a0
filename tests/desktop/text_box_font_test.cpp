// A machine font whose name needs quotes in CSS, picked for a text in the screenshot builder of
// the real window: the text box shows the text in that font, and the canvas's request to the
// document's font loading names it in a way the page takes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "desktop/app_window.hpp"
#include "desktop/digit_word_font.hpp"

namespace ostrel::testing {
namespace {

const char* kProject = R"js(
  localStorage.setItem('ostrel-onboarded', '1');
  const SLIDE = { name: 'Fonts', width: 1290, height: 2796, elements: [
    { id: 'bg', type: 'background', props: { fill: '#1e1b4b' } },
    { id: 'headline', type: 'text', props: { content: 'Illicit skill', x: 645, y: 600, width: 1200, height: 130,
      fontSize: 108, fontFamily: 'DejaVu Sans', fontWeight: 'bold', color: '#ffffff', textAlign: 'center' } },
  ] };
  window.__OSTREL__.invoke('cmd_save_screenshot_project', { project: {
    id: 0, name: 'Fonts', image_assets: '{}', thumbnail: '', created_at: '', updated_at: '',
    slides_json: JSON.stringify([SLIDE]) } }).then((id) => done({ id }), (e) => done({ err: String(e) }));
)js";

// Waits a frame at a time until `test` (an expression) holds, then calls done(true).
std::string until(const std::string& test) {
  return "const tick = () => ((" + test + ") ? done(true) : requestAnimationFrame(tick));\ntick();";
}

TEST(TextBoxFont, ShowsAPickedFontWhoseNameHasADigitWord) {
  DigitWordFont font;
  ASSERT_TRUE(font.ready());
  AppWindow window("ostrel-textfont", font.env());
  ASSERT_TRUE(window.ready()) << window.error();
  auto& driver = window.driver();
  const json made = window.script(kProject);
  ASSERT_TRUE(made.contains("id")) << made.dump();
  ASSERT_TRUE(window.open("/screenshot-builder/" + made["id"].dump())) << window.error();
  ASSERT_EQ(window.script(until("document.querySelector('[data-layer=\"headline\"]')")), true);

  auto layer = driver.element("[data-layer=\"headline\"]");
  ASSERT_TRUE(layer && driver.click(*layer)) << driver.last_error();
  const std::string picker = "[data-testid=\"properties-panel\"] button[aria-label=\"Font\"]";
  ASSERT_EQ(window.script(until("document.querySelector('" + picker + "')")), true);
  // What the page asks the document's font loading for from here on, and whether it took it. On
  // the prototype: a property set on document.fonts goes when the collector drops its wrapper.
  (void)window.script(R"js(
    const asked = (window.__fontLoads = []);
    const load = FontFaceSet.prototype.load;
    FontFaceSet.prototype.load = function (text, sample) {
      const entry = [text, 'pending'];
      asked.push(entry);
      const p = load.call(this, text, sample);
      p.then(() => (entry[1] = 'loaded'), (e) => (entry[1] = String(e && e.name || e)));
      return p;
    };
    done(true);
  )js");

  // The font is one the program lists from the machine; it is picked in the font chooser.
  auto control = driver.element(picker);
  ASSERT_TRUE(control && driver.click(*control)) << driver.last_error();
  const std::string family = kDigitWordFamily;
  const json marked = window.script("const FAMILY = " + json(family).dump() + ";\n" + R"js(
    const tick = () => {
      const option = [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent.trim() === FAMILY);
      if (!option) return requestAnimationFrame(tick);
      option.setAttribute('data-test-pick', '');
      done(true);
    };
    tick();
  )js");
  ASSERT_EQ(marked, true) << "the font chooser does not offer " << family;
  auto option = driver.element("[data-test-pick]");
  ASSERT_TRUE(option && driver.click(*option)) << driver.last_error();
  ASSERT_EQ(window.script(until("document.querySelector('" + picker + "').textContent.includes(" + json(family).dump() + ")")), true);

  // The box's text is as wide as the picked font draws it, not as the font it had before.
  const json r = window.script("const FAMILY = " + json(family).dump() + ";\n" + R"js(
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    (async () => {
      await frame();
      await document.fonts.ready;
      const box = document.querySelector('[data-testid="properties-panel"] [data-testid="rich-text-box"]');
      const style = getComputedStyle(box);
      const range = document.createRange();
      range.selectNodeContents(box);
      const ctx = document.createElement('canvas').getContext('2d');
      const measure = (families) => {
        ctx.font = `${style.fontWeight} ${style.fontSize} ${families}`;
        return ctx.measureText(box.textContent).width;
      };
      for (let n = 0; n < 120 && window.__fontLoads.some((l) => l[1] === 'pending'); n++) await frame();
      return { family: style.fontFamily, box: range.getBoundingClientRect().width, font: measure(`"${FAMILY}"`),
               before: measure('"DejaVu Sans"'), loads: window.__fontLoads };
    })().then(done, (e) => done({ err: String(e) }));
  )js");
  ASSERT_TRUE(r.contains("box")) << r.dump();
  EXPECT_NE(r["family"].get<std::string>().find(family), std::string::npos) << r.dump();
  EXPECT_LE(std::abs(r["box"].get<double>() - r["font"].get<double>()), 1.5) << r.dump();
  EXPECT_GT(std::abs(r["font"].get<double>() - r["before"].get<double>()), 10) << r.dump();
  int ours = 0;
  for (const json& load : r["loads"]) {
    if (load[0].get<std::string>().find(family) == std::string::npos) continue;
    ++ours;
    EXPECT_EQ(load[1], "loaded") << load.dump();
  }
  EXPECT_GT(ours, 0) << r.dump();
}

}  // namespace
}  // namespace ostrel::testing
