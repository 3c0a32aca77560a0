/*
 * Checks the portable natural logarithm m::ln three ways: exact results for chosen inputs, IEEE
 * special values, and a sweep against std::log that allows at most one ulp of difference. The
 * sweep measures that difference with ulps_apart on the raw bit patterns.
 */
#include "support/math.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace m = ostrel::support::math;

namespace {

// Counts the representable doubles between a and b. For two values of the same sign, the bit
// patterns differ only in their magnitude bits, and those order like the values.
std::int64_t ulps_apart(double a, double b) {
  const auto ia = std::bit_cast<std::int64_t>(a);
  const auto ib = std::bit_cast<std::int64_t>(b);
  return ia > ib ? ia - ib : ib - ia;
}

}  // namespace

TEST(PortableLn, FixedValuesToTheBit) {
  // Correctly rounded values (worked to 60 digits), which this method hits for these inputs.
  struct Case {
    double x, ln;
  };
  const Case cases[] = {
      {1, 0},
      {2, 0.6931471805599453},
      {10, 2.302585092994046},
      {1.5, 0.4054651081081644},
      {87600, 11.380536276924483},
      {100000, 11.512925464970229},
      {9999999, 16.118095550958316},
      {10000000, 16.11809565095832},
      {0.5, -0.6931471805599453},
      {1.0000001, 9.999999505838704e-08},  // |f| < 2^-20: the short series
      {1.4142135623730951, 0.3465735902799727},
      {4.9406564584124654e-324, -744.4400719213812},  // smallest subnormal
      {1.7976931348623157e308, 709.782712893384},
  };
  for (const Case& c : cases) EXPECT_EQ(m::ln(c.x), c.ln) << c.x;
}

TEST(PortableLn, SpecialValues) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(m::ln(0.0), -inf);
  EXPECT_EQ(m::ln(-0.0), -inf);
  EXPECT_EQ(m::ln(inf), inf);
  EXPECT_TRUE(std::isnan(m::ln(-1.0)));
  EXPECT_TRUE(std::isnan(m::ln(-inf)));
  EXPECT_TRUE(std::isnan(m::ln(std::numeric_limits<double>::quiet_NaN())));
}

TEST(PortableLn, WithinOneUlpOfTheLibraryEverywhere) {
  // A fixed spread of bit patterns over all positive finite doubles, plus dense runs around 1
  // and sqrt(2), where the method switches forms.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return state;
  };
  int worst = 0;
  for (int i = 0; i < 200000; ++i) {
    // The modulus keeps the sign bit clear and the pattern below that of infinity, so x is never
    // negative, infinite or NaN.
    const double x = std::bit_cast<double>(next() % 0x7FF0000000000000u);
    // Pattern 0 is +0.0, whose -inf result SpecialValues already checks.
    if (x == 0) continue;
    worst = std::max<int>(worst, static_cast<int>(ulps_apart(m::ln(x), std::log(x))));
  }
  for (const double centre : {1.0, 1.4142135623730951, 0.7071067811865476, 2.0}) {
    double x = centre;
    // Steps 20000 doubles down; the next loop then walks 40000 up, covering each centre from both
    // sides. The value 4.0 only gives a direction above every centre.
    for (int i = 0; i < 20000; ++i) x = std::nextafter(x, 0.0);
    for (int i = 0; i < 40000; ++i, x = std::nextafter(x, 4.0)) {
      worst = std::max<int>(worst, static_cast<int>(ulps_apart(m::ln(x), std::log(x))));
    }
  }
  EXPECT_LE(worst, 1);
}
