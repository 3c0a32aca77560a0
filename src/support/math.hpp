#pragma once
// Transcendental functions computed from IEEE-754 double arithmetic alone, so that a value built
// on them has the same bits with every C library (std::log differs by an ulp between them).
namespace ostrel::support::math {

// Natural logarithm, error below one ulp. ln(0) is -inf, ln of a negative number or NaN is NaN,
// ln(+inf) is +inf.
double ln(double x);

}  // namespace ostrel::support::math
