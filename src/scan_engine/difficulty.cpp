// The difficulty of one search answer: title, rating-count, big-app, star-rating and developer terms.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>

#include "scan_engine/scores.hpp"
#include "support/math.hpp"
#include "support/text.hpp"

namespace ostrel::scan_engine {
namespace {

namespace text = support::text;

// ln(10 000 000): a mean of ten million ratings is the top of the scale.
constexpr double kRatingCountScale = 16.11809565095832;
// An app counts as big only above this count, so exactly 100000 ratings does not.
constexpr std::uint64_t kBigAppRatings = 100000;

// max(lo, min(hi, v)), with NaN going to lo.
double clamp_to(double v, double lo, double hi) { return v > hi ? hi : v >= lo ? v : lo; }

// Points grow with the number of big apps: 0, 8, 13, 16, and then 19 for four or more.
double big_app_term(std::size_t big) {
  switch (big) {
    case 0: return 0;
    case 1: return 8;
    case 2: return 13;
    case 3: return 16;
    default: return 19;
  }
}

}  // namespace

// The weights are 25 for titles, 30 for mean rating count, up to 19 for big apps, 10 for stars and
// 15 for developer repetition, so the largest sum is 99. No titles gives 0. The title and
// developer shares are taken over the title count, while the other terms read the metadata.
double keyword_difficulty(std::string_view keyword, std::span<const std::string> titles,
                          std::span<const AppMetadata> apps) {
  if (titles.empty()) return 0;
  const auto count = static_cast<double>(titles.size());

  const std::string kw = text::to_lower(keyword);
  std::size_t contained = 0;
  for (const std::string& t : titles) {
    if (text::to_lower(t).find(kw) != std::string::npos) ++contained;
  }
  // If 3 of 10 titles contain the keyword, the term is 30% of 25, which is 7.5.
  const double t_term = static_cast<double>(contained) / count * 100 * 0.25;

  std::uint64_t ratings = 0;
  std::size_t rated = 0;
  std::size_t big = 0;
  double stars = 0;
  std::size_t starred = 0;
  std::unordered_set<std::string> developers;
  for (const AppMetadata& app : apps) {
    if (app.rating_count) {
      ++rated;
      const std::uint64_t c = *app.rating_count;
      // Saturate rather than wrap: a wrapped sum would make a huge answer look small.
      ratings = c > std::numeric_limits<std::uint64_t>::max() - ratings ? std::numeric_limits<std::uint64_t>::max()
                                                                        : ratings + c;
      if (c > kBigAppRatings) ++big;
    }
    if (app.avg_rating) {
      ++starred;
      stars += *app.avg_rating;
    }
    if (app.developer) developers.insert(text::to_lower(*app.developer));
  }

  // With no rating counts the term is 9. A mean of 10 000 ratings is ln(10 000)/ln(10 000 000) =
  // 4/7 of the scale, which gives about 17.1 points. Means below one count as one and give 0.
  double r_term = 9;
  if (rated > 0) {
    const double mean = static_cast<double>(ratings) / static_cast<double>(rated);
    const double r = support::math::ln(std::max(mean, 1.0)) / kRatingCountScale * 100;
    r_term = clamp_to(r, 0, 100) * 0.3;
  }

  // With no star ratings the term is 5. A mean of 4.5 is 2.5/3 of the range, which gives about
  // 8.3. Means of 2 or less give 0.
  double a_term = 5;
  if (starred > 0) {
    const double mean = stars / static_cast<double>(starred);
    a_term = clamp_to((mean - 2) / 3 * 100, 0, 100) * 0.1;
  }

  // Fewer distinct developers, compared without regard to case, give more points. Four distinct
  // developers among 10 titles give 0.6 of 15, which is 9. With no known developers the term is
  // 7.5.
  double v_term = 7.5;
  if (!developers.empty()) {
    v_term = (1 - static_cast<double>(developers.size()) / count) * 100 * 0.15;
  }

  const double sum = (((t_term + r_term) + big_app_term(big)) + a_term) + v_term;
  return clamp_to(sum, 0, 100);
}

}  // namespace ostrel::scan_engine
