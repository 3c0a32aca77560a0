// Rendering in the real Chromium of the machine: sizes and colours of the images it gives, and
// the call's folder and browser gone afterwards.
#include "screenshot_renderer/renderer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "image_test_support.hpp"
#include "process_tree.hpp"
#include "scraper/chrome_test_support.hpp"
#include "scraper/chrome_profile.hpp"

namespace ostrel::screenshot_renderer {
namespace {

using namespace testing;

// Points are given in design pixels (1290 × 2796) and looked up at the scaled place.
constexpr double kDesignW = 1290;
// Probe points are given on this 1290 × 2796 canvas, which is also the width and height every test
// slide declares, and check rescales them to each output size.
constexpr double kDesignH = 2796;

// One expected colour at one design point. The what text labels failure output, and tolerance is
// the allowed difference per channel before check adds its extra slack.
struct Probe {
  const char* what;
  double x, y;
  Rgba want;
  int tolerance;
};

// Maps each probe onto the image by scaling x by width/1290 and y by height/2796 and rounding,
// then compares red, green and blue, and alpha too only when alpha is set.
void check(const Pixels& px, const std::vector<Probe>& probes, int extra_tolerance, bool alpha) {
  for (const auto& p : probes) {
    // For a 2160 × 3840 image, the point (300, 1400) becomes x = lround(300·2160/1290) =
    // lround(502.3) = 502 and y = lround(1400·3840/2796) = lround(1922.7) = 1923.
    const auto x = static_cast<std::uint32_t>(std::lround(p.x * px.width / kDesignW));
    const auto y = static_cast<std::uint32_t>(std::lround(p.y * px.height / kDesignH));
    const Rgba got = px.at(x, y);
    const int tol = p.tolerance + extra_tolerance;
    EXPECT_NEAR(got.r, p.want.r, tol) << p.what << " at " << x << "," << y << " of " << px.width;
    EXPECT_NEAR(got.g, p.want.g, tol) << p.what << " at " << x << "," << y << " of " << px.width;
    EXPECT_NEAR(got.b, p.want.b, tol) << p.what << " at " << x << "," << y << " of " << px.width;
    if (alpha) {
      EXPECT_NEAR(got.a, p.want.a, tol) << p.what << " at " << x << "," << y << " of " << px.width;
    }
  }
}

// Points TMPDIR at a fresh empty folder and takes options_.chrome_path from find_chrome. Without a
// browser found, every test fails in SetUp.
class RenderSlides : public ::testing::Test {
 protected:
  void SetUp() override {
    // A private TMPDIR shows whether the call leaves its folder behind.
    tmp_ = std::make_unique<scraper::testing::TempDir>();
    tmpdir_ = std::make_unique<scraper::testing::ScopedEnv>("TMPDIR", tmp_->path().string());
    auto chrome = scraper::find_chrome();
    ASSERT_TRUE(chrome) << "the rendering tests need Chromium (scripts/setup installs it)";
    options_.chrome_path = *chrome;
  }
  // The names left in TMPDIR, "" when none.
  std::string tmp_left() const {
    std::string names;
    // Each leftover name is followed by a blank, so any leftover at all makes the result differ
    // from the empty string the tests expect.
    for (const auto& e : std::filesystem::directory_iterator(tmp_->path())) names += e.path().filename().string() + " ";
    return names;
  }

  std::unique_ptr<scraper::testing::TempDir> tmp_;
  std::unique_ptr<scraper::testing::ScopedEnv> tmpdir_;
  RenderOptions options_;
};

// 200 × 100: left half red, right half blue.
const std::string& two_colour_picture() {
  // Built once by ImageMagick and then reused. Two 100 × 100 squares appended side by side give
  // the red-then-blue 200 × 100 picture that the cover and contain probes depend on.
  static const std::string url = make_png_data_url({"-size", "100x100", "xc:#ff0000", "xc:#0000ff", "+append"});
  return url;
}

// The fill stack splits the width into bands: 50 percent solid red (x 0–645), then 30 percent blue
// to green (645–1032). The last 20 percent (1032–1290) gets no band.
std::string fills_slide() {
  return R"({"width":1290,"height":2796,"elements":[{"id":"bg","type":"background","props":{"fill":"#ffffff",)"
         R"("fillStack":{"direction":"horizontal","segments":[{"percent":50,"type":"solid","color":"#ff0000"},)"
         R"({"percent":30,"type":"linear","angle":0,"stops":[{"position":0,"color":"#0000ff"},{"position":100,"color":"#00ff00"}]}]}}}]})";
}

// The midway probe is 645 + 387/2 = 838.5, where blue and green should each be near 128. The last
// probe wants alpha 0, so in PNG the white fill does not show under the uncovered band.
const std::vector<Probe> kFillProbes = {
    {"first band, solid", 300, 1400, {255, 0, 0, 255}, 0},
    {"second band starts blue", 650, 1400, {0, 0, 255, 255}, 8},
    {"second band midway", 838.5, 1400, {0, 128, 128, 255}, 6},
    {"second band ends green", 1029, 1400, {0, 255, 0, 255}, 8},
    {"last 20 percent left transparent", 1200, 1400, {0, 0, 0, 0}, 0},
};

// The probes sit one pixel inside the top and bottom edges and at half height, 1398, where the
// grey should be near 128.
std::string gradient_slide() {
  return R"({"width":1290,"height":2796,"elements":[{"id":"bg","type":"background","props":{"gradient":)"
         R"({"type":"linear","angle":90,"stops":[{"position":0,"color":"#000000"},{"position":100,"color":"#ffffff"}]}}}]})";
}

const std::vector<Probe> kGradientProbes = {
    {"top black", 645, 1, {0, 0, 0, 255}, 3},
    {"middle grey", 100, 1398, {128, 128, 128, 255}, 3},
    {"bottom white", 645, 2794, {255, 255, 255, 255}, 3},
};

// Pictures on grey: cover with a green border, contain with a shadow, a placeholder, and a
// picture that fails to load (with shadow and border, still nothing drawn).
std::string images_slide() {
  const std::string& pic = two_colour_picture();
  // Positions are centres: image a at (300, 500), sized 400, spans x 100–500 and y 300–700. The
  // last element's text holds quotes and a closing script tag at opacity 0, so the slide must
  // render and yet draw nothing for it.
  return R"({"width":1290,"height":2796,"elements":[{"id":"bg","type":"background","props":{"fill":"#808080"}},)"
         R"({"id":"a","type":"image","props":{"src":")" + pic + R"(","x":300,"y":500,"width":400,"height":400,)"
         R"("borderWidth":20,"borderColor":"#00ff00"}},)"
         R"({"id":"b","type":"image","props":{"src":")" + pic + R"(","x":900,"y":500,"width":400,"height":400,)"
         R"("objectFit":"contain","shadow":true}},)"
         R"({"id":"c","type":"image","props":{"src":"","x":645,"y":1500,"width":600,"height":600}},)"
         R"({"id":"d","type":"image","props":{"src":"data:image/png;base64,AAAA","x":645,"y":2300,"width":400,)"
         R"("height":400,"shadow":true,"borderWidth":10}},)"
         R"({"id":"e","type":"text","props":{"content":"\"))();throw 1//</script>","opacity":0}}]})";
}

// Cover scales the 200 × 100 picture to 800 × 400 and crops the middle, giving red on x 100–300
// and blue on x 300–500. Contain fits it to 400 × 200 within frame b (y 400–600), so y 340 falls
// on the black shadow fill above it.
const std::vector<Probe> kImageProbes = {
    {"cover crop, left", 200, 500, {255, 0, 0, 255}, 0},
    {"cover crop, right", 400, 500, {0, 0, 255, 255}, 0},
    {"border on the frame's edge", 100, 500, {0, 255, 0, 255}, 0},
    {"outside the frame", 60, 500, {128, 128, 128, 255}, 0},
    {"contain: picture", 800, 500, {255, 0, 0, 255}, 0},
    {"contain: shadow fill beside the picture", 900, 340, {0, 0, 0, 255}, 0},
    {"placeholder fill", 400, 1300, {106, 109, 114, 255}, 2},
    {"failed picture: centre untouched", 645, 2300, {128, 128, 128, 255}, 0},
    {"failed picture: edge untouched", 445, 2300, {128, 128, 128, 255}, 0},
};

// White text on black; the bright pixels' box locates the block.
std::string text_slide() {
  // The second block is red so bright_box can pick it out by channel from the white one, and each
  // block sits in its own half of the height.
  return R"({"width":1290,"height":2796,"elements":[{"id":"bg","type":"background","props":{"fill":"#000000"}},)"
         R"({"id":"t","type":"text","props":{"content":"HHHH","x":645,"y":700,"width":1100,"fontSize":200,"color":"#ffffff"}},)"
         R"({"id":"u","type":"text","props":{"content":"HH","x":645,"y":2000,"width":1000,"fontSize":200,)"
         R"("textAlign":"left","color":"#ff0000"}}]})";
}

// Starts inverted so the first match sets all four sides. If nothing matches, right stays −1.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

// Channel 1 matches green above 128, which is the white text. Channel 0 matches red above 128 with
// green below 100, so white pixels are not counted as part of the red block.
Box bright_box(const Pixels& px, int channel, int from_y, int to_y) {
  Box b;
  for (int y = from_y; y < to_y; ++y) {
    for (int x = 0; x < static_cast<int>(px.width); ++x) {
      const Rgba c = px.at(x, y);
      const int v = channel == 0 ? c.r : c.g;
      if (v > 128 && (channel == 0 ? c.g < 100 : true)) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
    }
  }
  return b;
}

// font is 200 times the smaller of the two scales, and the position and height tolerances are
// fractions of it.
void check_text(const Pixels& px) {
  const double sx = px.width / kDesignW;
  const double sy = px.height / kDesignH;
  const double font = std::round(200 * std::min(sx, sy));
  // Centred block: its middle on (645, 700).
  const Box c = bright_box(px, 1, 0, static_cast<int>(px.height / 2));
  ASSERT_GE(c.right, 0);
  EXPECT_NEAR((c.left + c.right) / 2.0, 645 * sx, 3);
  EXPECT_NEAR((c.top + c.bottom) / 2.0, 700 * sy, font * 0.12);
  EXPECT_NEAR(c.bottom - c.top, font * 0.72, font * 0.1);  // cap height, one line
  // Left-aligned block starts at x − width/2.
  const Box l = bright_box(px, 0, static_cast<int>(px.height / 2), static_cast<int>(px.height));
  ASSERT_GE(l.right, 0);
  // The left-aligned block is 1000 wide and centred on x 645, so it starts at 645 − 500 = 145
  // design pixels.
  EXPECT_NEAR(l.left, (645 - 500) * sx, font * 0.12);
  EXPECT_NEAR((l.top + l.bottom) / 2.0, 2000 * sy, font * 0.12);
}

// One call renders four slides at two sizes. The result maps each size key to one PNG data URL per
// slide, in slide order.
TEST_F(RenderSlides, DrawsPngsAtTheStoreSizes) {
  const std::string slides = "[" + fills_slide() + "," + gradient_slide() + "," + images_slide() + "," + text_slide() + "]";
  const auto sizes = std::vector{sizes_for("iphone65")[0], sizes_for("android")[0]};
  auto images = render_slides(slides, sizes, "png", options_);
  ASSERT_TRUE(images) << images.error();
  ASSERT_EQ(images->size(), 2u);
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.key);
    const auto& urls = images->at(std::string(size.key));
    ASSERT_EQ(urls.size(), 4u);
    std::vector<Pixels> decoded;
    for (const auto& url : urls) {
      ASSERT_TRUE(url.starts_with("data:image/png;base64,"));
      const std::string bytes = data_url_bytes(url);
      // The stored size is read from the IHDR header before decoding, so a wrong size fails here
      // and prints both pairs.
      ASSERT_EQ(png_size(bytes), (std::pair{size.width, size.height}));
      auto px = decode(bytes, size.width, size.height);
      ASSERT_TRUE(px);
      decoded.push_back(std::move(*px));
    }
    check(decoded[0], kFillProbes, 0, true);
    check(decoded[1], kGradientProbes, 0, true);
    check(decoded[2], kImageProbes, 0, true);
    check_text(decoded[3]);
  }
  EXPECT_EQ(tmp_left(), "");
  EXPECT_EQ(live_children(), 0);
}

// JPEG has no alpha, so alpha is not compared, every channel gets 10 more tolerance, and the
// transparent last band is expected as opaque black.
TEST_F(RenderSlides, DrawsJpegsWithTransparencyAsBlack) {
  const auto size = sizes_for("iphone69")[0];
  auto images = render_slides("[" + fills_slide() + "," + images_slide() + "]", {size}, "jpeg", options_);
  ASSERT_TRUE(images) << images.error();
  const auto& urls = images->at("iphone69");
  ASSERT_EQ(urls.size(), 2u);
  for (std::size_t i = 0; i < urls.size(); ++i) {
    ASSERT_TRUE(urls[i].starts_with("data:image/jpeg;base64,"));
    const std::string bytes = data_url_bytes(urls[i]);
    ASSERT_EQ(jpeg_size(bytes), (std::pair{size.width, size.height}));
    auto px = decode(bytes, size.width, size.height);
    ASSERT_TRUE(px);
    std::vector<Probe> probes = i == 0 ? kFillProbes : kImageProbes;
    if (i == 0) probes.back().want = {0, 0, 0, 255};
    check(*px, probes, 10, false);
  }
}

// The first slide has no elements array. The error numbers it slide 1, carries the page's
// TypeError, and still leaves no folder or child process behind.
TEST_F(RenderSlides, FailsTheCallForABrokenSlideAndCleansUp) {
  auto images = render_slides(R"([{"width":10,"height":10},{"width":10,"height":10,"elements":[]}])",
                              sizes_for("iphone65"), "png", options_);
  ASSERT_FALSE(images);
  EXPECT_TRUE(images.error().starts_with("Failed to render slide 1: ")) << images.error();
  EXPECT_NE(images.error().find("TypeError"), std::string::npos) << images.error();
  EXPECT_EQ(tmp_left(), "");
  EXPECT_EQ(live_children(), 0);
}

// A page without renderSlide makes the call wait in 20 ms steps until the 200 ms timeout. That
// gives exactly ten recorded waits before the page's error is returned.
TEST_F(RenderSlides, WaitsABoundedTimeForThePageScript) {
  support::FakeClock clock;
  support::RecordingSleeper sleeper(&clock);
  options_.clock = &clock;
  options_.sleeper = &sleeper;
  options_.page_ready_timeout = std::chrono::milliseconds(200);
  options_.page_html = "<!DOCTYPE html><html><body>no script</body></html>";
  auto images = render_slides(R"([{"width":1,"height":1,"elements":[]}])", sizes_for("android"), "png", options_);
  ASSERT_FALSE(images);
  EXPECT_EQ(images.error(), "Failed to open page: renderSlide is not defined");
  EXPECT_EQ(sleeper.waits(), std::vector<std::chrono::milliseconds>(10, std::chrono::milliseconds(20)));
  EXPECT_EQ(tmp_left(), "");
  EXPECT_EQ(live_children(), 0);
}

// The call's folder holds Chrome's TMPDIR: however long TMPDIR is, Chrome's sockets must fit.
TEST_F(RenderSlides, DrawsWhateverTheLengthOfTmpdir) {
  // This overrides the fixture's TMPDIR for this test alone. After a successful render, the long
  // folder must be empty again.
  scraper::testing::SizedTempDir long_tmp(60);
  ASSERT_FALSE(long_tmp.path().empty());
  scraper::testing::ScopedEnv tmpdir("TMPDIR", long_tmp.path().string());
  auto images = render_slides(R"([{"width":1,"height":1,"elements":[]}])", sizes_for("android"), "png", options_);
  ASSERT_TRUE(images) << images.error();
  EXPECT_EQ((*images)["android"].size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(long_tmp.path()));
  EXPECT_EQ(live_children(), 0);
}

TEST_F(RenderSlides, WithoutSizesLaunchesAndGivesAnEmptyMap) {
  auto images = render_slides(R"([{"width":1,"height":1,"elements":[]}])", {}, "png", options_);
  ASSERT_TRUE(images) << images.error();
  EXPECT_TRUE(images->empty());
  EXPECT_EQ(tmp_left(), "");
}

// chrome_path points nowhere, so any case that reaches the launch fails with Failed to launch
// Chrome. The empty lists succeed with an empty map even with every size asked for, while the
// one-slide list reaches the launch.
TEST_F(RenderSlides, RefusesBadInputBeforeStartingAnything) {
  options_.chrome_path = "/nonexistent/chrome";
  struct Case {
    const char* slides;
    const char* format;
    const char* error_start;  // nullptr: success with an empty map
  };
  const Case cases[] = {
      {"[]", "png", nullptr},
      {" [ ] ", "jpeg", nullptr},
      {R"({"elements":[]})", "png", "Invalid slides JSON: invalid type: map, expected a sequence"},
      {"[{]", "png", "Invalid slides JSON: "},
      {"[]", "jpg", "Unsupported screenshot format: \"jpg\""},
      {"[]", "png\", 1); alert(1); (\"", "Unsupported screenshot format: "},
      {R"([{"width":1,"height":1,"elements":[]}])", "png", "Failed to launch Chrome: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slides);
    auto images = render_slides(c.slides, sizes_for("all"), c.format, options_);
    if (!c.error_start) {
      ASSERT_TRUE(images) << images.error();
      EXPECT_TRUE(images->empty());
    } else {
      ASSERT_FALSE(images);
      EXPECT_TRUE(images.error().starts_with(c.error_start)) << images.error();
    }
    EXPECT_EQ(tmp_left(), "");
  }
}

// No options are passed, so the browser path comes from settings.json under APPDATA. The launch
// error shows that path was used even though headless is false.
TEST_F(RenderSlides, TakesTheBrowserFromTheSettingsWhateverTheirHeadlessKey) {
  scraper::testing::TempDir app_data;
  scraper::testing::write_file(app_data.path() / "com.ostrel.app" / "settings.json",
                               R"({"chromePath": "/nonexistent/settings-chrome", "headless": false})");
  scraper::testing::ScopedEnv env("APPDATA", app_data.path().string());
  auto images = render_slides(R"([{"width":1,"height":1,"elements":[]}])", sizes_for("android"), "png");
  ASSERT_FALSE(images);
  EXPECT_EQ(images.error(), "Failed to launch Chrome: No such file or directory");
}

}  // namespace
}  // namespace ostrel::screenshot_renderer
