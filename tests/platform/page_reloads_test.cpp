#include "platform/page_reloads.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::platform {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Ends of the page's process at these times (seconds after a start) and, for each, whether the
// page is loaded again and how many ends count then.
struct ReloadCase {
  const char* name;
  std::vector<int> at;
  std::vector<bool> reloaded;
  std::vector<int> in_a_row;
};

TEST(PageReloads, StopsAtTheThirdEndWithinTheSpan) {
  const int span = static_cast<int>(std::chrono::duration_cast<seconds>(PageReloads::kSpan).count());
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
    const auto start = PageReloads::Clock::time_point() + minutes(60);
    for (std::size_t i = 0; i < c.at.size(); ++i) {
      SCOPED_TRACE("end " + std::to_string(i + 1));
      EXPECT_EQ(reloads.reload_after_end(start + seconds(c.at[i])), c.reloaded[i]);
      EXPECT_EQ(reloads.ends_in_a_row(), c.in_a_row[i]);
    }
  }
}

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

}  // namespace
}  // namespace ostrel::platform
