// Slide text in the real window: WebKitGTK's own word segmentation and text measurement break
// the store languages' headlines into the same lines as the page that exports screenshots
// (the shared table), a font whose name the browser would not take unquoted still draws at its
// size, a long text lays out, and emoji draw in colour.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "desktop/webdriver.hpp"
#include "screenshot_renderer/render_page.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// One window session serves every test in the suite. SetUpTestSuite starts the driver and the
// program once, SetUp skips each test when that start failed, and TearDownTestSuite ends the
// session before it removes the temporary tree.
class SlideLinesWindow : public ::testing::Test {
 protected:
  // An ASSERT here only returns from this function, so driver_ may stay null or not ready; SetUp
  // turns that into a skip instead of a crash.
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "ostrel-slide-lines-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    // Held through a static pointer so that it lives from suite setup to suite teardown, where it
    // is deleted.
    root_ = new fs::path(tmpl);
    fs::create_directories(*root_ / "home" / "cache");
    fs::create_directories(*root_ / "runtime");
    // XDG_RUNTIME_DIR must be owned by the user and closed to others, hence owner_all with
    // replace, which gives mode 0700.
    fs::permissions(*root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    driver_ = new WebDriver({{"APPDATA", (*root_ / "appdata").string()},
                             {"HOME", (*root_ / "home").string()},
                             {"XDG_RUNTIME_DIR", (*root_ / "runtime").string()},
                             {"XDG_CACHE_HOME", (*root_ / "home" / "cache").string()}});
    ASSERT_TRUE(driver_->ready()) << "WebKitWebDriver did not start";
    ASSERT_TRUE(driver_->new_session(OSTREL_BINARY, {"--automation"})) << driver_->last_error();
    // The check is retried until the page has finished loading and has mounted #root, or 90
    // seconds pass. An empty or non-boolean answer while the page is still coming up counts as not
    // yet.
    const bool shown = eventually([] {
      auto v = driver_->run("return document.readyState === 'complete' && !!document.querySelector('#root');");
      return v && v->is_boolean() && v->get<bool>();
    }, std::chrono::seconds(90));
    ASSERT_TRUE(shown) << driver_->last_error();
  }

  // The driver is deleted first, ending the program while its directories still exist; errors from
  // remove_all are dropped through ec.
  static void TearDownTestSuite() {
    delete driver_;
    driver_ = nullptr;
    std::error_code ec;
    if (root_) fs::remove_all(*root_, ec);
    delete root_;
  }

  void SetUp() override {
    // Each test needs the shared session, so a suite whose setup failed skips them all rather than
    // failing each one.
    if (driver_ == nullptr || !driver_->ready()) GTEST_SKIP() << "no window session";
  }

  // The drawing functions of the embedded render page, put on the window's globals.
  static std::string drawing_script() {
    // Takes the body of the first script element only. The 8 is the length of "<script>": for
    // "<script>f()</script>", open is 0 and close is 11, giving substr(8, 3), which is "f()".
    const std::string_view html = screenshot_renderer::RENDER_PAGE_HTML;
    const auto open = html.find("<script>");
    const auto close = html.find("</script>", open);
    // Returns empty when either tag is missing; the first test asserts on this.
    if (open == std::string_view::npos || close == std::string_view::npos) return {};
    return std::string(html.substr(open + 8, close - open - 8));
  }

  // Static inline so that all tests share one driver without a definition outside the class.
  static inline WebDriver* driver_ = nullptr;
  static inline fs::path* root_ = nullptr;
};

// Each fixture case is drawn twice, plain and with its accent as a styled run, and both must break
// into the fixture's lines, so an accent must never change where lines break.
TEST_F(SlideLinesWindow, BreaksHeadlinesIntoTheSameLinesAsTheExportPage) {
  std::ifstream in(fs::path(OSTREL_FIXTURES_DIR) / "slide_lines.json");
  std::stringstream text;
  text << in.rdbuf();
  const json table = json::parse(text.str());
  const std::string script = drawing_script();
  ASSERT_FALSE(script.empty());

  // Each case drawn plain and with its accent run, through a context that records fillText.
  auto v = driver_->run_async(script + "\nconst table = " + table.dump() + ";\n" + R"js(
    (async () => {
      await Promise.all(Array.from(document.fonts, (face) => face.load().catch(() => undefined)));
      const linesOf = (content, styledRuns, width) => {
        const box = { ...table.box, width: width ?? table.box.width };
        const real = document.createElement('canvas').getContext('2d');
        const calls = [];
        const ctx = new Proxy(real, {
          get: (t, k) => (k === 'fillText' ? (s, x, y) => calls.push({ s, y }) : typeof t[k] === 'function' ? t[k].bind(t) : t[k]),
          set: (t, k, value) => ((t[k] = value), true),
        });
        globalThis.drawStyledText(ctx, content, box.x, 400, {
          fontSize: box.fontSize, fontFamily: box.fontFamily, fontWeight: 'bold', fontStyle: 'normal', color: '#000',
          lineHeight: box.lineHeight, width: box.width, textAlign: 'center', textDecoration: '', styledRuns,
        });
        // Lines by their place, so that an empty line between two shows as an empty text.
        const pitch = box.fontSize * box.lineHeight;
        const ys = [...new Set(calls.map((c) => c.y))].sort((a, b) => a - b);
        const count = ys.length ? Math.round((ys[ys.length - 1] - ys[0]) / pitch) + 1 : 0;
        return Array.from({ length: count }, (_, i) =>
          calls.filter((c) => Math.abs(c.y - (ys[0] + i * pitch)) < 0.5).map((c) => c.s).join(''));
      };
      return table.cases.map(({ language, content, accent, width }) => {
        const start = content.indexOf(accent);
        return {
          language,
          plain: linesOf(content, null, width),
          styled: linesOf(content, [{ start, end: start + accent.length, fill: '#dc2626' }], width),
        };
      });
    })().then(done, (e) => done({ thrown: String(e) }));
  )js");
  // The proxy records only fillText and binds every other member to the real context, so
  // measurement stays real. Lines are counted from the spread of y values, so y values of 400 and
  // 400 + 2·pitch give three lines, the middle one "".
  ASSERT_TRUE(v) << driver_->last_error();
  ASSERT_TRUE(v->is_array()) << v->dump();
  // Checked before the loop indexes table["cases"] by the answer's positions.
  ASSERT_EQ(v->size(), table["cases"].size());
  for (std::size_t i = 0; i < v->size(); ++i) {
    const json& expected = table["cases"][i]["lines"];
    EXPECT_EQ((*v)[i]["plain"], expected) << (*v)[i]["language"];
    EXPECT_EQ((*v)[i]["styled"], expected) << (*v)[i]["language"];
  }
}

// No font of these names is installed: every line falls back to the fallback families at its own
// size, never to the canvas's 10 px. Capitals without overshoot stand about as tall in any of them.
TEST_F(SlideLinesWindow, DrawsA108PxLineAt108PxWhateverTheFamily) {
  // Ink height is the span of rows holding any pixel with nonzero alpha, read at i = 3, 7, … with
  // row = i / 4 / 1200. With no ink it comes out at −200, which fails the reference check below.
  auto v = driver_->run_async(drawing_script() + R"js(
    (async () => {
      await Promise.all(Array.from(document.fonts, (face) => face.load().catch(() => undefined)));
      const inkHeight = (fontFamily, fontWeight) => {
        const c = document.createElement('canvas');
        c.width = 1200;
        c.height = 200;
        const ctx = c.getContext('2d');
        globalThis.drawStyledText(ctx, 'HIT THE LIMIT', 600, 100, {
          fontSize: 108, fontFamily, fontWeight, fontStyle: 'normal', color: '#ffffff', lineHeight: 1.2, width: 1200,
          textAlign: 'center', textDecoration: '',
        });
        const { data } = ctx.getImageData(0, 0, 1200, 200);
        let [top, bottom] = [200, -1];
        for (let i = 3; i < data.length; i += 4) {
          if (data[i] === 0) continue;
          const row = Math.floor(i / 4 / 1200);
          top = Math.min(top, row);
          bottom = Math.max(bottom, row);
        }
        return bottom - top + 1;
      };
      const families = [
        ['Source Sans 3', 'bold'], ['Exo 2, sans-serif', 'bold'], ['M PLUS Rounded 1c', 'bold'], ['Quote"d \\Font', 'bold'],
        ['sans-serif', 'bold'], ['Helvetica Neue, Arial, sans-serif', 'bold'], ['Source Sans 3', 'heavy'],
      ];
      return {
        reference: inkHeight('Inter, system-ui, sans-serif', 'bold'),
        heights: families.map(([family, weight]) => ({ family, weight, height: inkHeight(family, weight) })),
      };
    })().then(done, (e) => done({ thrown: String(e) }));
  )js");
  ASSERT_TRUE(v) << driver_->last_error();
  // On a rejected promise the answer is {thrown}, with no reference key.
  ASSERT_TRUE(v->contains("reference")) << v->dump();
  const int reference = (*v)["reference"].get<int>();
  // A line that fell back to the canvas's 10 px would have ink well under 70 rows. Every family is
  // then held to within 3 rows of the reference.
  EXPECT_GT(reference, 70);
  for (const auto& h : (*v)["heights"]) {
    EXPECT_LE(std::abs(h["height"].get<int>() - reference), 3) << h.dump() << " against " << reference;
  }
}

// A weight word the browser refuses ("heavy", "extra-bold") costs the text only its weight, drawn
// as its number, not its family: a machine font that draws unlike the fallback keeps its ink.
TEST_F(SlideLinesWindow, KeepsTheFamilyOfAWeightTheBrowserRefuses) {
  // Whole pixel buffers are compared as joined strings. A weight word must draw exactly as its
  // number does, and not as sans-serif at that number, so the family is kept.
  auto v = driver_->run_async(drawing_script() + R"js(
    const pixels = (fontFamily, fontWeight) => {
      const c = document.createElement('canvas');
      c.width = 1000;
      c.height = 200;
      const ctx = c.getContext('2d');
      globalThis.drawStyledText(ctx, 'Illicit WAVE 42', 500, 100, {
        fontSize: 96, fontFamily, fontWeight, fontStyle: 'normal', color: '#ffffff', lineHeight: 1.2, width: 1000,
        textAlign: 'center', textDecoration: '',
      });
      return Array.from(ctx.getImageData(0, 0, 1000, 200).data).join(',');
    };
    done([['heavy', '900'], ['extra-bold', '800']].map(([word, number]) => {
      const got = pixels('DejaVu Sans Mono', word);
      return { word, asNumber: got === pixels('DejaVu Sans Mono', number), asFallback: got === pixels('sans-serif', number) };
    }));
  )js");
  ASSERT_TRUE(v) << driver_->last_error();
  ASSERT_TRUE(v->is_array()) << v->dump();
  // There is one entry per weight word, heavy and extra-bold.
  for (const auto& w : *v) {
    EXPECT_TRUE(w["asNumber"].get<bool>()) << w.dump();
    EXPECT_FALSE(w["asFallback"].get<bool>()) << w.dump();
  }
}

// A text far longer than its box lays out line by line; its lines run past the box as any long
// text does.
TEST_F(SlideLinesWindow, LaysOutATextOfAFewHundredLines) {
  // 300 copies of one word in a 300-wide box at 40 px each take a line of their own. Lines are
  // counted as distinct fillText y values.
  auto v = driver_->run_async(drawing_script() + R"js(
    try {
      const ys = new Set();
      const real = document.createElement('canvas').getContext('2d');
      const ctx = new Proxy(real, {
        get: (t, k) => (k === 'fillText' ? (s, x, y) => ys.add(y) : typeof t[k] === 'function' ? t[k].bind(t) : t[k]),
        set: (t, k, value) => ((t[k] = value), true),
      });
      globalThis.drawStyledText(ctx, Array(300).fill('Wonderful').join(' '), 200, 200, {
        fontSize: 40, fontFamily: 'Inter, system-ui, sans-serif', fontWeight: 'bold', fontStyle: 'normal', color: '#fff',
        lineHeight: 1.2, width: 300, textAlign: 'center', textDecoration: '',
      });
      done({ lines: ys.size });
    } catch (e) {
      done({ thrown: String(e).slice(0, 200) });
    }
  )js");
  ASSERT_TRUE(v) << driver_->last_error();
  // When the script threw, "lines" is absent and the −1 default fails the check.
  EXPECT_EQ(v->value("lines", -1), 300) << v->dump();
}

TEST_F(SlideLinesWindow, DrawsEmojiInColour) {
  // A pixel counts as coloured when its alpha is at least 128 and its channel spread, max minus
  // min, is over 80. White text has a spread of 0, so only colour glyphs add to the count.
  auto v = driver_->run_async(drawing_script() + R"js(
    const counts = ['🔥', '💪', '😴'].map((emoji) => {
      const c = document.createElement('canvas');
      c.width = 200;
      c.height = 160;
      const ctx = c.getContext('2d');
      globalThis.drawStyledText(ctx, emoji, 100, 80, {
        fontSize: 100, fontFamily: 'Inter, system-ui, sans-serif', fontWeight: 'bold', fontStyle: 'normal',
        color: '#ffffff', lineHeight: 1.2, width: 200, textAlign: 'center', textDecoration: '',
      });
      const { data } = ctx.getImageData(0, 0, 200, 160);
      let n = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (data[i + 3] < 128) continue;
        if (Math.max(data[i], data[i + 1], data[i + 2]) - Math.min(data[i], data[i + 1], data[i + 2]) > 80) n++;
      }
      return n;
    });
    done(counts);
  )js");
  ASSERT_TRUE(v) << driver_->last_error();
  ASSERT_TRUE(v->is_array()) << v->dump();
  // Each emoji needs more than 500 coloured pixels.
  for (const auto& n : *v) EXPECT_GT(n.get<int>(), 500) << v->dump();
}

}  // namespace
}  // namespace ostrel::testing
