// The text box of the screenshot builder in the real window, typed into with the driver's
// keyboard: a line break typed with Enter or Shift+Enter is stored as "\n" between the words,
// shows as a line break when the text is loaded back, and the slide draws a line from it; a
// paste from the X clipboard keeps its lines, and one ending with a break in the middle of the
// text shows the lines it stores; undo and redo step through what the box held; the app's
// navigation keys leave the box and its page alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/app_window.hpp"
#include "desktop/x_window.hpp"

namespace ostrel::testing {
namespace {

constexpr const char* kEnter = "\uE007";
constexpr const char* kShift = "\uE008";
constexpr const char* kLeft = "\uE012";
constexpr const char* kCtrl = "\uE009";
constexpr const char* kEnd = "\uE010";
constexpr const char* kBackspace = "\uE003";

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
      // A last "\n" with no <br> after it draws no line: the box shows the text without it.
      let text = box.textContent;
      if (text.endsWith('\n')) {
        let br = false;
        const w = document.createTreeWalker(box, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
        for (let n = w.nextNode(); n; n = w.nextNode()) br = n.nodeType === Node.TEXT_NODE ? (n.length ? false : br) : n.nodeName === 'BR' || br;
        if (!br) text = text.slice(0, -1);
      }
      done({ text, raw: box.textContent,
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

// Ctrl+V with the X clipboard owned by this process, offering markup and plain text as a
// program's Copy does (or markup alone): what the box shows and stores.
TEST_F(TextBoxWindow, PasteKeepsTheLinesOfCopiedText) {
  struct Row {
    const char* id;
    const char* html;
    const char* plain;  // nullptr: markup alone
    const char* stored;
  };
  const std::vector<Row> rows = {
      {"br", "Hello <b>bold</b><br>world", "Hello bold\nworld", "Hello bold\nworld"},
      {"p", "<p>First paragraph</p><p>Second paragraph</p>", "First paragraph\n\nSecond paragraph",
       "First paragraph\n\nSecond paragraph"},
      {"div", "<div>Line A</div><div>Line B</div>", "Line A\nLine B", "Line A\nLine B"},
      {"br-html", "Hello <b>bold</b><br>world", nullptr, "Hello bold\nworld"},
      {"p-html", "<p>First paragraph</p><p>Second paragraph</p>", nullptr, "First paragraph\nSecond paragraph"},
      {"div-html", "<div>Line A</div><div>Line B</div>", nullptr, "Line A\nLine B"},
      {"crlf", "<p>unused</p>", "one\r\ntwo\rthree \xF0\x9F\x9A\x80", "one\ntwo\nthree \xF0\x9F\x9A\x80"},
  };
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  const int project = open_project(ids);
  ASSERT_NE(project, 0);
  XClipboard clipboard;
  auto& driver = window_->driver();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    std::map<std::string, std::string> types = {{"text/html", r.html}};
    if (r.plain) {
      for (const char* t : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"}) types[t] = r.plain;
    }
    ASSERT_TRUE(clipboard.offer(types));
    ASSERT_TRUE(focus_box(r.id)) << driver.last_error();
    ASSERT_TRUE(driver.press({kCtrl, "v"})) << driver.last_error();
    // Until the paste has come through the clipboard (a bound that only turns a hang into a failure).
    const json came = window_->script(R"js(
      const box = document.querySelector('[data-testid="properties-panel"] [data-testid="rich-text-box"]');
      let frames = 0;
      const tick = () => (box.textContent || ++frames > 1200 ? done(box.textContent !== '') : requestAnimationFrame(tick));
      tick();
    )js");
    ASSERT_EQ(came, true);
    EXPECT_EQ(clipboard.asked().count("text/html"), 1u);
    const json box = box_now();
    EXPECT_EQ(box["text"], std::string(r.stored)) << box.dump();
    EXPECT_EQ(box["others"], json::array()) << box.dump();
  }
  const json props = saved(project);
  for (const auto& r : rows) EXPECT_EQ(props[r.id]["content"], std::string(r.stored)) << r.id << ": " << props.dump();
}

// How many lines tall the box's text makes it (the least height of its frame aside).
const char* kBoxLines = R"js(
  const box = document.querySelector('[data-testid="properties-panel"] [data-testid="rich-text-box"]');
  const [least, flex] = [box.style.minHeight, box.style.flex];
  Object.assign(box.style, { minHeight: '0', flex: 'none' });
  const style = getComputedStyle(box);
  const inner = box.getBoundingClientRect().height - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
  Object.assign(box.style, { minHeight: least, flex });
  done({ lines: Math.round(inner / parseFloat(style.lineHeight)), focused: document.activeElement === box });
)js";

// "foo\n" pasted after "Hello " of "Hello world": two lines stored, two shown at once, before the
// box loses the focus; at the end of the text its break shows an empty last line.
TEST_F(TextBoxWindow, APasteEndingWithABreakShowsTheLinesItStores) {
  struct Row {
    const char* id;
    int left;  // keys Left after typing "Hello world"
    const char* stored;
  };
  const std::vector<Row> rows = {{"middle", 5, "Hello foo\nworld"}, {"end", 0, "Hello worldfoo\n"}};
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  const int project = open_project(ids);
  ASSERT_NE(project, 0);
  XClipboard clipboard;
  auto& driver = window_->driver();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    std::map<std::string, std::string> types = {{"text/html", "<p>unused</p>"}};
    for (const char* t : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"}) types[t] = "foo\n";
    ASSERT_TRUE(clipboard.offer(types));
    ASSERT_TRUE(focus_box(r.id)) << driver.last_error();
    ASSERT_TRUE(driver.press(keys_of("Hello world"))) << driver.last_error();
    if (r.left > 0) {
      ASSERT_TRUE(driver.press(std::vector<std::string>(r.left, kLeft))) << driver.last_error();
    }
    ASSERT_TRUE(driver.press({kCtrl, "v"})) << driver.last_error();
    const json came = window_->script(R"js(
      const box = document.querySelector('[data-testid="properties-panel"] [data-testid="rich-text-box"]');
      let frames = 0;
      const tick = () => (box.textContent.includes('foo') || ++frames > 1200 ? done(box.textContent.includes('foo')) : requestAnimationFrame(tick));
      tick();
    )js");
    ASSERT_EQ(came, true);
    const json box = box_now();
    EXPECT_EQ(box["text"], std::string(r.stored)) << box.dump();
    EXPECT_EQ(box["others"], json::array()) << box.dump();
    const json tall = window_->script(kBoxLines);
    EXPECT_EQ(tall["focused"], true) << tall.dump();
    EXPECT_EQ(tall["lines"], 2) << tall.dump() << " " << box.dump();
  }
  const json props = saved(project);
  for (const auto& r : rows) EXPECT_EQ(props[r.id]["content"], std::string(r.stored)) << r.id << ": " << props.dump();
}

// In the Content box of a project not saved yet, Ctrl+1 … Ctrl+4 neither leave the builder nor
// touch the text (it would be lost); Ctrl+/ still toggles the shortcuts' overlay.
TEST_F(TextBoxWindow, NavigationKeysInTheContentBoxLeaveThePageAndTheText) {
  ASSERT_TRUE(window_->open("/screenshot-builder")) << window_->error();
  const json added = window_->script(R"js(
    const start = () => {
      const add = [...document.querySelectorAll('[data-testid="layers-panel"] button')].find((b) => b.textContent.trim() === 'Text');
      if (!add || !document.querySelector('[data-layer]')) return requestAnimationFrame(start);
      add.click();
      const tick = () => (document.querySelector('[data-testid="properties-panel"] [data-testid="rich-text-box"]')
        ? done(location.pathname) : requestAnimationFrame(tick));
      tick();
    };
    start();
  )js");
  ASSERT_EQ(added, "/screenshot-builder");
  auto& driver = window_->driver();
  auto box = driver.element("[data-testid=\"properties-panel\"] [data-testid=\"rich-text-box\"]");
  ASSERT_TRUE(box && driver.click(*box)) << driver.last_error();
  ASSERT_TRUE(driver.press({kEnd})) << driver.last_error();
  ASSERT_TRUE(driver.press(keys_of(" typed"))) << driver.last_error();
  const json before = box_now();
  ASSERT_EQ(before["text"], "New Text typed") << before.dump();

  // The overlay's key goes through the same listener after each: any navigation is asked for by then.
  const auto overlay = [&](bool open) {
    return window_->script(std::string("const OPEN = ") + (open ? "true" : "false") + ";\n" + R"js(
      let frames = 0;
      const tick = () => (!!document.querySelector('[data-shortcuts]') === OPEN || ++frames > 600
        ? done({ open: !!document.querySelector('[data-shortcuts]'), path: location.pathname,
                 builder: !!document.querySelector('[data-page="ScreenshotBuilderPage"]') })
        : requestAnimationFrame(tick));
      tick();
    )js");
  };
  for (const char* key : {"1", "2", "3", "4"}) {
    SCOPED_TRACE(std::string("Ctrl+") + key);
    ASSERT_TRUE(driver.press({kCtrl, key})) << driver.last_error();
    ASSERT_TRUE(driver.press({kCtrl, "/"})) << driver.last_error();
    EXPECT_EQ(overlay(true), json({{"open", true}, {"path", "/screenshot-builder"}, {"builder", true}}));
    ASSERT_TRUE(driver.press({kCtrl, "/"})) << driver.last_error();
    EXPECT_EQ(overlay(false)["open"], false);
  }
  const json after = box_now();
  EXPECT_EQ(after["text"], "New Text typed") << after.dump();
  EXPECT_EQ(window_->script("done(document.activeElement?.dataset.testid ?? null);"), "rich-text-box");
  ASSERT_TRUE(driver.press(keys_of("!"))) << driver.last_error();
  EXPECT_EQ(box_now()["text"], "New Text typed!");
}

// The undo history of the box, as the report's user stepped through it: each state one the box
// had, stored as shown; the paste one step; redo back to the end; the browser's command alike.
TEST_F(TextBoxWindow, UndoAndRedoStepThroughWhatTheBoxHeld) {
  const int project = open_project({});
  ASSERT_NE(project, 0);
  auto& driver = window_->driver();
  // A new text from the layers' button: "New Text", selected.
  const json added = window_->script(R"js(
    [...document.querySelectorAll('[data-testid="layers-panel"] button')].find((b) => b.textContent.trim() === 'Text').click();
    const tick = () => (document.querySelector('[data-testid="properties-panel"] [data-testid="rich-text-box"]')
      ? done(document.querySelector('[data-testid="properties-panel"] [data-testid="rich-text-box"]').textContent)
      : requestAnimationFrame(tick));
    tick();
  )js");
  ASSERT_EQ(added, "New Text");
  auto box = driver.element("[data-testid=\"properties-panel\"] [data-testid=\"rich-text-box\"]");
  ASSERT_TRUE(box && driver.click(*box)) << driver.last_error();

  std::vector<std::string> had = {"New Text"};
  auto note = [&] { had.push_back(box_now()["text"].get<std::string>()); };
  auto type = [&](const std::string& text) {
    for (char c : text) {
      ASSERT_TRUE(driver.press({std::string(1, c)})) << driver.last_error();
      note();
    }
  };
  ASSERT_TRUE(driver.press({kCtrl, "a"})) << driver.last_error();
  type("Budget smarter");
  ASSERT_TRUE(driver.press({kEnter})) << driver.last_error();
  note();
  type("Save more");
  EXPECT_EQ(had.back(), std::string("Budget smarter\nSave more"));

  // Stored as shown, read without taking the focus from the box.
  auto stored = [&] {
    const json r = window_->script(R"js(
      const seen = document.querySelectorAll('[data-toast]').length;
      [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Save').click();
      const tick = () => {
        if (document.querySelectorAll('[data-toast]').length === seen) return requestAnimationFrame(tick);
        window.__OSTREL__.invoke('cmd_get_screenshot_project', { id: Number(location.pathname.split('/').pop()) }).then(
          (p) => done(JSON.parse(p.slides_json)[0].elements.filter((e) => e.type === 'text').at(-1).props.content),
          (e) => done({ err: String(e) }));
      };
      tick();
    )js");
    return r;
  };
  // The report's two undos.
  std::vector<std::string> back;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(driver.press({kCtrl, "z"})) << driver.last_error();
    back.push_back(box_now()["text"].get<std::string>());
  }
  EXPECT_EQ(stored(), back.back());
  // Each a state the box had, latest first, and none of them a text that never was.
  auto in_order = [&](const std::vector<std::string>& states) {
    size_t at = had.size();
    for (const auto& s : states) {
      size_t found = std::string::npos;
      for (size_t i = at; i-- > 0;)
        if (had[i] == s) {
          found = i;
          break;
        }
      if (found == std::string::npos) return false;
      at = found;
    }
    return true;
  };
  EXPECT_TRUE(in_order(back)) << json(back).dump() << " of " << json(had).dump();
  // Redo to the end again, then a paste and a deletion, each undone and redone in turn.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(driver.press({kCtrl, kShift, "z"})) << driver.last_error();
  EXPECT_EQ(box_now()["text"], std::string("Budget smarter\nSave more"));
  XClipboard clipboard;
  ASSERT_TRUE(clipboard.offer({{"text/html", "<p>Now</p><p>or never</p>"}}));
  ASSERT_TRUE(driver.press({kCtrl, "v"})) << driver.last_error();
  const json pasted = window_->script(R"js(
    const box = document.querySelector('[data-testid="properties-panel"] [data-testid="rich-text-box"]');
    let frames = 0;
    const tick = () => (box.textContent.includes('never') || ++frames > 1200 ? done(box.textContent) : requestAnimationFrame(tick));
    tick();
  )js");
  EXPECT_EQ(pasted, std::string("Budget smarter\nSave moreNow\nor never"));
  note();
  ASSERT_TRUE(driver.press({kBackspace})) << driver.last_error();
  note();
  EXPECT_EQ(stored(), std::string("Budget smarter\nSave moreNow\nor neve"));
  ASSERT_TRUE(driver.press({kCtrl, "z"})) << driver.last_error();
  EXPECT_EQ(box_now()["text"], std::string("Budget smarter\nSave moreNow\nor never"));
  ASSERT_TRUE(driver.press({kCtrl, "z"})) << driver.last_error();
  EXPECT_EQ(box_now()["text"], std::string("Budget smarter\nSave more"));  // the paste, one step
  EXPECT_EQ(stored(), std::string("Budget smarter\nSave more"));
  // The browser's own command walks the same history, all the way back and forth.
  const json walked = window_->script(R"js(
    const box = document.querySelector('[data-testid="properties-panel"] [data-testid="rich-text-box"]');
    const shown = () => {
      let t = box.textContent;
      if (t.endsWith('\n') && !box.querySelector('br')) t = t.slice(0, -1);
      return t;
    };
    const walk = (cmd) => {
      const out = [];
      for (let i = 0; i < 60; i++) {
        const before = box.innerHTML;
        document.execCommand(cmd);
        if (box.innerHTML === before) break;
        out.push(shown());
      }
      return out;
    };
    done({ back: walk('undo'), forth: walk('redo'), focused: document.activeElement === box });
  )js");
  std::vector<std::string> undone = walked["back"].get<std::vector<std::string>>();
  EXPECT_TRUE(in_order(undone)) << walked.dump() << " of " << json(had).dump();
  ASSERT_FALSE(undone.empty()) << walked.dump();
  EXPECT_EQ(undone.back(), std::string("New Text")) << walked.dump();
  EXPECT_EQ(walked["forth"].back(), std::string("Budget smarter\nSave moreNow\nor neve")) << walked.dump();
  EXPECT_EQ(stored(), std::string("Budget smarter\nSave moreNow\nor neve"));
  EXPECT_EQ(box_now()["others"], json::array());

  // Left and shown again from what is stored, the box has no history from before: undo leaves it.
  ASSERT_EQ(window_->script("document.activeElement.blur(); done(true);"), true);
  box = driver.element("[data-testid=\"properties-panel\"] [data-testid=\"rich-text-box\"]");
  ASSERT_TRUE(box && driver.click(*box)) << driver.last_error();
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(driver.press({kCtrl, "z"})) << driver.last_error();
  EXPECT_EQ(box_now()["text"], std::string("Budget smarter\nSave moreNow\nor neve"));
  EXPECT_EQ(stored(), std::string("Budget smarter\nSave moreNow\nor neve"));
}

// A bold text typed on after a break: the next line is bold too, in a text shown from what is
// stored (its pieces built as spans) as in one typed from empty.
TEST_F(TextBoxWindow, TheLineAfterABreakKeepsTheStyle) {
  const int project = open_project({"styled", "other"});
  ASSERT_NE(project, 0);
  auto& driver = window_->driver();
  ASSERT_TRUE(focus_box("styled")) << driver.last_error();
  ASSERT_TRUE(driver.press(keys_of("One"))) << driver.last_error();
  ASSERT_TRUE(focus_box("other")) << driver.last_error();
  ASSERT_TRUE(focus_box("styled")) << driver.last_error();
  ASSERT_TRUE(driver.press({kEnd, kEnter})) << driver.last_error();
  ASSERT_TRUE(driver.press(keys_of("Two"))) << driver.last_error();
  const json weights = window_->script(R"js(
    const box = document.querySelector('[data-testid="properties-panel"] [data-testid="rich-text-box"]');
    const weight = (word) => {
      const w = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
      for (let n = w.nextNode(); n; n = w.nextNode()) if (n.data.includes(word)) return getComputedStyle(n.parentElement).fontWeight;
      return null;
    };
    done([box.textContent, weight('One'), weight('Two')]);
  )js");
  EXPECT_EQ(weights, json::array({"One\nTwo", "700", "700"}));
}

}  // namespace
}  // namespace ostrel::testing
