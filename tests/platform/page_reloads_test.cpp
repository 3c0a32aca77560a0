/*
 * Tests the guard against a page's process ending over and over. PageReloads counts ends inside a
 * sliding span and refuses a reload once kEnds of them fall within it. PageEnds keeps such counts
 * for the app and for the stopped page, moving the window from the app to the stopped page and
 * then to nothing. Each case is a table of times, replayed on a fresh object, with SCOPED_TRACE
 * naming the case and the step.
 */
#include "platform/page_reloads.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ostrel::platform {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Ends of the page's process at these times (seconds after a start) and, for each, whether the
// page is loaded again and how many ends count then.
struct ReloadCase {
  // at, reloaded and in_a_row run in parallel, one entry per end.
  const char* name;
  std::vector<int> at;
  std::vector<bool> reloaded;
  std::vector<int> in_a_row;
};

TEST(PageReloads, StopsAtTheThirdEndWithinTheSpan) {
  // The span is read from kSpan in whole seconds, so the span - 1 and span cases follow the
  // constant: an end exactly span old no longer counts. For example, with ends at 0, 1 and span,
  // the count is 2 and the page reloads.
  const int span = static_cast<int>(std::chrono::duration_cast<seconds>(PageReloads::kSpan).count());
  // The tables are written for three ends.
  ASSERT_EQ(PageReloads::kEnds, 3);
  const std::vector<ReloadCase> cases = {
      {"three in a row at once", {0, 0, 0}, {true, true, false}, {1, 2, 3}},
      {"three just within the span", {0, 1, span - 1}, {true, true, false}, {1, 2, 3}},
      {"the first has aged out by the third", {0, 1, span}, {true, true, true}, {1, 2, 2}},
      {"ends far apart never stop it", {0, span, 2 * span, 3 * span}, {true, true, true, true}, {1, 1, 1, 1}},
      {"more once stopped stay stopped", {0, 1, 2, 3, 4}, {true, true, false, false, false}, {1, 2, 3, 3, 3}},
      {"a stop that has aged out reloads again", {0, 1, 2, 2 + span}, {true, true, false, true}, {1, 2, 3, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageReloads reloads;
    // Times are offsets from a fixed point an hour after the clock's epoch, so the test never
    // reads the real clock.
    const auto start = PageReloads::Clock::time_point() + minutes(60);
    for (std::size_t i = 0; i < c.at.size(); ++i) {
      SCOPED_TRACE("end " + std::to_string(i + 1));
      EXPECT_EQ(reloads.reload_after_end(start + seconds(c.at[i])), c.reloaded[i]);
      EXPECT_EQ(reloads.ends_in_a_row(), c.in_a_row[i]);
    }
  }
}

// reset sets the count to 0, so the next three ends at the same instant again reload twice and
// then stop.
TEST(PageReloads, AResetForgetsTheEndsBefore) {
  PageReloads reloads;
  const auto t = PageReloads::Clock::time_point() + minutes(60);
  EXPECT_TRUE(reloads.reload_after_end(t));
  EXPECT_TRUE(reloads.reload_after_end(t));
  EXPECT_FALSE(reloads.reload_after_end(t));
  reloads.reset();
  EXPECT_EQ(reloads.ends_in_a_row(), 0);
  EXPECT_TRUE(reloads.reload_after_end(t));
  EXPECT_TRUE(reloads.reload_after_end(t));
  EXPECT_FALSE(reloads.reload_after_end(t));
}

// One step of the window's life: an end of its page's process at `at` (seconds after a start),
// with whose process it was, what the window loads then and how many ends count; or "Try again"
// on the stopped page, which brings the app back.
struct EndStep {
  // Defaults describe an end of the app that reloads the app; try_again steps leave these fields
  // at their defaults.
  int at = 0;
  WindowPage ended = WindowPage::app;
  WindowPage next = WindowPage::app;
  int in_a_row = 0;
  bool try_again = false;
};

// Designated initializers set only try_again, so the other fields keep their defaults.
EndStep try_again() { return {.try_again = true}; }

TEST(PageEnds, TheStoppedPageIsBoundedAsTheAppIsAndThenTheWindowStaysEmpty) {
  const int span = static_cast<int>(std::chrono::duration_cast<seconds>(PageReloads::kSpan).count());
  constexpr auto app = WindowPage::app;
  constexpr auto stopped = WindowPage::stopped_page;
  constexpr auto none = WindowPage::none;
  // The stopped page gets its own count, starting at 1 and limited by the same kEnds and span; its
  // third end leaves the window empty. After that, an end reports none with a count of 0.
  const std::vector<std::pair<const char*, std::vector<EndStep>>> cases = {
      {"the app's third end shows the stopped page", {{0, app, app, 1}, {1, app, app, 2}, {2, app, stopped, 3}}},
      {"the stopped page's third end leaves the window empty, its count started anew",
       {{0, app, app, 1}, {0, app, app, 2}, {0, app, stopped, 3},
        {0, stopped, stopped, 1}, {0, stopped, stopped, 2}, {0, stopped, none, 3}}},
      {"the stopped page's ends far apart show it again each time",
       {{0, app, app, 1}, {0, app, app, 2}, {0, app, stopped, 3},
        {span, stopped, stopped, 1}, {2 * span, stopped, stopped, 1}, {3 * span, stopped, stopped, 1}}},
      {"the stopped page's first end has aged out by its third",
       {{0, app, app, 1}, {0, app, app, 2}, {0, app, stopped, 3},
        {10, stopped, stopped, 1}, {11, stopped, stopped, 2}, {10 + span, stopped, stopped, 2}}},
      {"once empty, a late end brings nothing back",
       {{0, app, app, 1}, {0, app, app, 2}, {0, app, stopped, 3},
        {0, stopped, stopped, 1}, {0, stopped, stopped, 2}, {0, stopped, none, 3}, {2 * span, none, none, 0}}},
      {"Try again starts both counts anew",
       {{0, app, app, 1}, {0, app, app, 2}, {0, app, stopped, 3}, {0, stopped, stopped, 1},
        try_again(),
        {0, app, app, 1}, {0, app, app, 2}, {0, app, stopped, 3}, {0, stopped, stopped, 1}, {0, stopped, stopped, 2},
        {0, stopped, none, 3}}},
  };
  for (const auto& [name, steps] : cases) {
    SCOPED_TRACE(name);
    PageEnds ends;
    const auto start = PageReloads::Clock::time_point() + minutes(60);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const EndStep& step = steps[i];
      if (step.try_again) {
        // Try again shows the app and restarts both counts, as the later steps show by reaching 3
        // again.
        ends.app_loaded();
        EXPECT_EQ(ends.shown(), app);
        continue;
      }
      const auto end = ends.after_end(start + seconds(step.at));
      EXPECT_EQ(end.ended, step.ended);
      EXPECT_EQ(end.next, step.next);
      EXPECT_EQ(end.in_a_row, step.in_a_row);
      // shown() must always match the next page that after_end reported.
      EXPECT_EQ(ends.shown(), step.next);
    }
  }
}

}  // namespace
}  // namespace ostrel::platform
