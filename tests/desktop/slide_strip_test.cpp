// The slide strip of the screenshot builder in the real window while the current slide is edited:
// its tile keeps the last picture drawn of the slide until the edited slide's picture is drawn,
// through typing, undo and redo alike.
#include <gtest/gtest.h>

#include <string>

#include "desktop/app_window.hpp"

namespace ostrel::testing {

namespace {

const char* kProject = R"js(
  localStorage.setItem('ostrel-onboarded', '1');
  const SLIDE = { name: 'Strip', width: 1290, height: 2796, elements: [
    { id: 'bg', type: 'background', props: { fill: '#1e1b4b' } },
    { id: 'headline', type: 'text', props: { content: 'Budget smarter', x: 645, y: 600, width: 1200, height: 130,
      fontSize: 108, fontFamily: 'DejaVu Sans', fontWeight: 'bold', color: '#ffffff', textAlign: 'center' } },
  ] };
  window.__OSTREL__.invoke('cmd_save_screenshot_project', { project: {
    id: 0, name: 'Strip', image_assets: '{}', thumbnail: '', created_at: '', updated_at: '',
    slides_json: JSON.stringify([SLIDE]) } }).then((id) => done({ id }), (e) => done({ err: String(e) }));
)js";

const char* kTileSource = "document.querySelector('[data-slide-tile=\"0\"] img')?.getAttribute('src') ?? ''";

}  // namespace

TEST(SlideStrip, TheCurrentTileKeepsAPictureWhileTheSlideIsEdited) {
  AppWindow window("ostrel-strip");
  ASSERT_TRUE(window.ready()) << window.error();
  auto& driver = window.driver();
  const json made = window.script(kProject);
  ASSERT_TRUE(made.contains("id")) << made.dump();
  ASSERT_TRUE(window.open("/screenshot-builder/" + made["id"].dump())) << window.error();
  const std::string tile = kTileSource;

  // The first picture, then every state the strip's DOM passes through as each change lands.
  const json first = window.script("const src = () => " + tile + ";\n" + R"js(
    const tick = () => {
      if (!src() || !document.querySelector('[data-layer="headline"]')) return requestAnimationFrame(tick);
      const seen = (window.__tileSources = []);
      new MutationObserver(() => seen.push(src())).observe(document.querySelector('[data-testid="slide-strip"]'),
        { subtree: true, childList: true, attributes: true });
      done(src());
    };
    tick();
  )js");
  ASSERT_TRUE(first.is_string() && !first.get<std::string>().empty()) << first.dump();

  auto layer = driver.element("[data-layer=\"headline\"]");
  ASSERT_TRUE(layer && driver.click(*layer)) << driver.last_error();
  ASSERT_EQ(window.script(R"js(
    const tick = () => (document.querySelector('[data-testid="properties-panel"] [data-testid="rich-text-box"]')
      ? done(true) : requestAnimationFrame(tick));
    tick();
  )js"), true);
  auto box = driver.element("[data-testid=\"properties-panel\"] [data-testid=\"rich-text-box\"]");
  ASSERT_TRUE(box && driver.click(*box)) << driver.last_error();

  // Right after each change the tile shows a picture.
  const auto shown_now = [&] { return window.script("done(" + tile + ");"); };
  ASSERT_TRUE(driver.press({"\uE010", "!"})) << driver.last_error();  // End, then a character
  EXPECT_NE(shown_now(), "") << "after typing";
  ASSERT_TRUE(driver.press({"?"})) << driver.last_error();
  EXPECT_NE(shown_now(), "") << "after typing again";
  for (const char* button : {"Undo (Cmd+Z)", "Redo (Cmd+Shift+Z)"}) {
    auto b = driver.element(std::string("button[aria-label=\"") + button + "\"]");
    ASSERT_TRUE(b && driver.click(*b)) << button << ": " << driver.last_error();
    EXPECT_NE(shown_now(), "") << "after " << button;
  }

  // A new picture comes once the edited slide is drawn; no state before it lacked one.
  const json r = window.script("const FIRST = " + first.dump() + ";\nconst src = () => " + tile + ";\n" + R"js(
    const tick = () => (src() && src() !== FIRST
      ? done({ states: window.__tileSources.length, empty: window.__tileSources.filter((s) => !s).length })
      : requestAnimationFrame(tick));
    tick();
  )js");
  ASSERT_TRUE(r.contains("empty")) << r.dump();
  EXPECT_GT(r["states"].get<int>(), 0) << r.dump();
  EXPECT_EQ(r["empty"].get<int>(), 0) << "states of the strip with no picture in the tile: " << r.dump();
}

}  // namespace ostrel::testing
