// ln() follows the method and coefficients of fdlibm's e_log.c, whose notice reads:
//   Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//   Developed at SunSoft, a Sun Microsystems, Inc. business.
//   Permission to use, copy, modify, and distribute this software is freely granted, provided
//   that this notice is preserved.
#include "support/math.hpp"

#include <bit>
#include <cstdint>
#include <limits>

namespace ostrel::support::math {

double ln(double x) {
  // x = 2^k * (1 + f) with 1 + f in [sqrt(2)/2, sqrt(2)); ln(1 + f) = 2s + s*R(s*s) with
  // s = f / (2 + f) and R the classical degree-14 minimax polynomial (error under 2^-58.45);
  // ln 2 is split so that k * ln2_hi is exact.
  constexpr double ln2_hi = 0x1.62e42feep-1;
  constexpr double ln2_lo = 0x1.a39ef35793c76p-33;
  constexpr double lg1 = 0x1.5555555555593p-1;
  constexpr double lg2 = 0x1.999999997fa04p-2;
  constexpr double lg3 = 0x1.2492494229359p-2;
  constexpr double lg4 = 0x1.c71c51d8e78afp-3;
  constexpr double lg5 = 0x1.7466496cb03dep-3;
  constexpr double lg6 = 0x1.39a09d078c69fp-3;
  constexpr double lg7 = 0x1.2f112df3e5244p-3;

  if (x != x) return x;
  if (x == 0) return -std::numeric_limits<double>::infinity();
  if (x < 0) return std::numeric_limits<double>::quiet_NaN();
  if (x == std::numeric_limits<double>::infinity()) return x;

  int k = 0;
  if (x < std::numeric_limits<double>::min()) {  // subnormal: scale into the normal range
    x *= 0x1p54;
    k = -54;
  }
  std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  auto hx = static_cast<std::int32_t>(bits >> 32);
  k += (hx >> 20) - 1023;
  hx &= 0x000fffff;
  // Mantissas at or above sqrt(2) are halved and k raised by one.
  const std::int32_t up = (hx + 0x95f64) & 0x100000;
  bits = (std::uint64_t{static_cast<std::uint32_t>(hx | (up ^ 0x3ff00000))} << 32) | (bits & 0xffffffffu);
  x = std::bit_cast<double>(bits);
  k += up >> 20;
  const double f = x - 1.0;
  const double dk = static_cast<double>(k);

  if ((0x000fffff & (2 + hx)) < 3) {  // |f| < 2^-20: a short series is exact enough
    if (f == 0) return k == 0 ? 0.0 : dk * ln2_hi + dk * ln2_lo;
    const double r = f * f * (0.5 - 0.33333333333333333 * f);
    if (k == 0) return f - r;
    return dk * ln2_hi - ((r - dk * ln2_lo) - f);
  }

  const double s = f / (2.0 + f);
  const double z = s * s;
  const double w = z * z;
  const double t1 = w * (lg2 + w * (lg4 + w * lg6));
  const double t2 = z * (lg1 + w * (lg3 + w * (lg5 + w * lg7)));
  const double r = t2 + t1;
  // Where |f| is largest (mantissa near sqrt(2)) the half-square form keeps more bits.
  if (((hx - 0x6147a) | (0x6b851 - hx)) > 0) {
    const double hfsq = 0.5 * f * f;
    if (k == 0) return f - (hfsq - s * (hfsq + r));
    return dk * ln2_hi - ((hfsq - (s * (hfsq + r) + dk * ln2_lo)) - f);
  }
  if (k == 0) return f - s * (f - r);
  return dk * ln2_hi - ((s * (f - r) - dk * ln2_lo) - f);
}

}  // namespace ostrel::support::math
