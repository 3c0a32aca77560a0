// The text box of the screenshot builder in the real window, typed into with the driver's
// keyboard: a line break typed with Enter or Shift+Enter is stored as "\n" between the words,
// shows as a line break when the text is loaded back, and the slide draws a line from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/app_window.hpp"

namespace ostrel::testing {
namespace {

constexpr const char* kEnter = "\uE007";
constexpr const char* kShift = "\uE008";
constexpr const char* kLeft = "\uE012";

// One key per character of plain ASCII text.
std::vector<std::string> keys_of(const std::string& text) {
  std::vector<std::string> out;
  for (char c : text) out.emplace_back(1, c);
  return out;
}

// Empty text elements, each typed into by one case; wide enough that both words fit one line.
// The welcome dialog of a first start is taken as seen: it would cover the builder.
const char* kProject = R"js(
  localStorage.setItem('ostrel-onboarded', '1');
  const text = (id, y) => ({ id, type: 'text', props: { content: '', x: 645, y, width: 1200, height: 77,
    fontSize: 64, fontFamily: 'DejaVu Sans', fontWeight: 'bold', color: '#ffffff', textAlign: 'center' } });
  const SLIDE = { name: 'Breaks', width: 1290, height: 2796, elements: [
    { id: 'bg', type: 'background', props: { fill: '#1e1b4b' } },
    ...IDS.map((id, i) => text(id, 400 + i * 400)),
  ] };
  window.__OSTREL__.invoke('cmd_save_screenshot_project', { project: {
    id: 0, name: 'Line breaks', image_assets: '{}', thumbnail: '', created_at: '', updated_at: '',
    slides_json: JSON.stringify([SLIDE]) } }).then((id) => done({ id }), (e) => done({ err: String(e) }));
)js";

class TextBoxWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { window_ = new AppWindow("ostrel-textbox"); }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
  }
  void SetUp() override {
    if (window_ == nullptr || !window_->ready()) GTEST_SKIP() << "no window: " << (window_ ? window_->error() : "");
  }

  // A new project of one slide with these empty text elements, open in the builder; its id.
  static int open_project(const std::vector<std::string>& ids) {
    const json made = window_->script("const IDS = " + json(ids).dump() + ";\n" + kProject);
    EXPECT_TRUE(made.contains("id")) << made.dump();
    if (!made.contains("id")) return 0;
    const int id = made["id"].get<int>();
    EXPECT_TRUE(open_builder(id)) << window_->error();
    return id;
  }

  // The builder with the project, once its layers are listed.
  static bool open_builder(int id) {
    if (!window_->open("/screenshot-builder/" + std::to_string(id))) return false;
    return window_->script(R"js(
      const tick = () => (document.querySelector('[data-layer]') ? done(true) : requestAnimationFrame(tick));
      tick();
    )js") == true;
  }

  // Selects the element in the layer list and clicks into its text box: the box has the focus.
  static bool focus_box(const std::string& element) {
    auto layer = window_->driver().element("[data-layer=\"" + element + "\"]");
    if (!layer || !window_->driver().click(*layer)) return false;
    const json shown = window_->script(R"js(
      const tick = () => (document.querySelector('[data-testid="properties-panel"] [data-testid="rich-text-box"]')
        ? done(true) : requestAnimationFrame(tick));
      tick();
    )js");
    if (shown != true) return false;
    auto box = window_->driver().element("[data-testid=\"properties-panel\"] [data-testid=\"rich-text-box\"]");
    if (!box || !window_->driver().click(*box)) return false;
    return window_->script(R"js(done(document.activeElement?.dataset.testid === 'rich-text-box');)js") == true;
  }

  // What the box holds: its text, and the elements in it that are not the spans of its runs.
  static json box_now() {
    return window_->script(R"js(
      const box = document.querySelector('[data-testid="properties-panel"] [data-testid="rich-text-box"]');
      done({ text: box.textContent,
             others: [...box.querySelectorAll('*')].filter((e) => e.tagName !== 'SPAN' && !e.matches('br[data-last-line]'))
               .map((e) => e.outerHTML) });
    )js");
  }

  // Saves with the builder's Save button; the stored text elements' props by id.
  static json saved(int id) {
    const json r = window_->script("const ID = " + std::to_string(id) + ";\n" + R"js(
      const seen = document.querySelectorAll('[data-toast]').length;
      [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Save').click();
      const tick = () => {
        if (document.querySelectorAll('[data-toast]').length === seen) return requestAnimationFrame(tick);
        window.__OSTREL__.invoke('cmd_get_screenshot_project', { id: ID }).then((p) => {
          const out = {};
          for (const el of JSON.parse(p.slides_json)[0].elements) if (el.type === 'text') out[el.id] = el.props;
          done(out);
        }, (e) => done({ err: String(e) }));
      };
      tick();
    )js");
    return r;
  }

  static inline AppWindow* window_ = nullptr;
};

struct Typing {
  const char* name;
  bool shift;
  bool after_both_words;  // the break typed between two words already there, else as they are typed
};

TEST_F(TextBoxWindow, EnterAndShiftEnterStoreTheBreakBetweenTheWords) {
  const std::vector<Typing> cases = {
      {"enter-between", false, true},
      {"shift-between", true, true},
      {"enter-typing", false, false},
      {"shift-typing", true, false},
  };
  std::vector<std::string> ids;
  for (const auto& c : cases) ids.push_back(c.name);
  const int project = open_project(ids);
  ASSERT_NE(project, 0);

  auto& driver = window_->driver();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(focus_box(c.name)) << driver.last_error();
    const std::vector<std::string> line_break =
        c.shift ? std::vector<std::string>{kShift, kEnter} : std::vector<std::string>{kEnter};
    if (c.after_both_words) {
      ASSERT_TRUE(driver.press(keys_of("Budget smarterSave more"))) << driver.last_error();
      ASSERT_TRUE(driver.press(std::vector<std::string>(9, kLeft))) << driver.last_error();
      ASSERT_TRUE(driver.press(line_break)) << driver.last_error();
    } else {
      ASSERT_TRUE(driver.press(keys_of("Budget smarter"))) << driver.last_error();
      ASSERT_TRUE(driver.press(line_break)) << driver.last_error();
      ASSERT_TRUE(driver.press(keys_of("Save more"))) << driver.last_error();
    }
    // Nothing in the box that a read of its text would drop.
    const json box = box_now();
    EXPECT_EQ(box["text"], "Budget smarter\nSave more") << box.dump();
    EXPECT_EQ(box["others"], json::array()) << box.dump();
  }

  const json props = saved(project);
  for (const auto& c : cases) EXPECT_EQ(props[c.name]["content"], "Budget smarter\nSave more") << c.name << ": " << props.dump();

  // Loaded back, the box shows the second word on a line of its own.
  ASSERT_TRUE(open_builder(project)) << window_->error();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(focus_box(c.name)) << driver.last_error();
    const json lines = window_->script(R"js(
      const box = document.querySelector('[data-testid="properties-panel"] [data-testid="rich-text-box"]');
      const top = (word) => {
        const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          const at = n.data.indexOf(word);
          if (at < 0) continue;
          const r = document.createRange();
          r.setStart(n, at);
          r.setEnd(n, at + word.length);
          return r.getBoundingClientRect().top;
        }
        return null;
      };
      // (A range that starts right after a break may be placed at the end of the line before.)
      done({ text: box.textContent, budget: top('Budget'), smarter: top('smarter'), more: top('more') });
    )js");
    EXPECT_EQ(lines["text"], "Budget smarter\nSave more") << lines.dump();
    ASSERT_TRUE(lines["budget"].is_number() && lines["more"].is_number()) << lines.dump();
    EXPECT_EQ(lines["budget"], lines["smarter"]) << lines.dump();
    EXPECT_GT(lines["more"].get<double>(), lines["smarter"].get<double>()) << lines.dump();
  }
}

// The slide draws what the box stored: a line up to the break and one after it, in the editor's
// canvas and in the height the element is given.
TEST_F(TextBoxWindow, TheSlideStartsANewLineWhereEnterWasPressed) {
  const int project = open_project({"drawn"});
  ASSERT_NE(project, 0);
  // Each draw of the editor's canvas starts by clearing it: the lines of the last draw.
  const json hooked = window_->script(R"js(
    const canvas = document.querySelector('[data-testid="editor-canvas"] canvas');
    const proto = CanvasRenderingContext2D.prototype;
    const { clearRect, fillText } = proto;
    window.__lastDraw = [];
    proto.clearRect = function (...a) {
      if (this.canvas === canvas) window.__lastDraw = [];
      return clearRect.apply(this, a);
    };
    proto.fillText = function (s, x, y, ...rest) {
      if (this.canvas === canvas) window.__lastDraw.push({ s, y });
      return fillText.call(this, s, x, y, ...rest);
    };
    done(!!canvas);
  )js");
  ASSERT_EQ(hooked, true);

  auto& driver = window_->driver();
  ASSERT_TRUE(focus_box("drawn")) << driver.last_error();
  ASSERT_TRUE(driver.press(keys_of("Budget smarter"))) << driver.last_error();
  ASSERT_TRUE(driver.press({kEnter})) << driver.last_error();
  ASSERT_TRUE(driver.press(keys_of("Save more"))) << driver.last_error();

  // Frame by frame until a draw has the last word (or a bound that only turns a hang into a failure).
  const json lines = window_->script(R"js(
    let frames = 0;
    const tick = () => {
      const calls = window.__lastDraw;
      if (!calls.some((c) => c.s.includes('more')) && ++frames < 600) return requestAnimationFrame(tick);
      const ys = [...new Set(calls.map((c) => c.y))];
      done(ys.map((y) => calls.filter((c) => c.y === y).map((c) => c.s).join('')));
    };
    tick();
  )js");
  EXPECT_EQ(lines, json::array({"Budget smarter", "Save more"}));

  const json props = saved(project);
  ASSERT_TRUE(props.contains("drawn")) << props.dump();
  EXPECT_EQ(props["drawn"]["content"], "Budget smarter\nSave more");
  // Two lines of 64 px at a line height of 1.2.
  EXPECT_EQ(props["drawn"]["height"], 154) << props.dump();
}

}  // namespace
}  // namespace ostrel::testing
