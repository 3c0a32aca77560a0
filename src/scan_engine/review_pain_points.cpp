// Step 4: the low-star reviews of the competitors, grouped by app and summed up by the AI model
// into pain points, which are stored and reported.
#include <fmt/format.h>

#include <unordered_map>

#include "db/database.hpp"
#include "logging.hpp"
#include "scan_engine/stages.hpp"

namespace ostrel::scan_engine {
namespace {

constexpr std::string_view kTarget = "ostrel::scan_engine";
constexpr std::size_t kMaxReviewGroups = 10;

// Competitor keys are matched by their ending "::" plus the app id; the first match in map order
// gives the title, e.g. a key ending "::com.example" names app id "com.example". With no match,
// the bare app id is used as the heading.
std::string heading_of(const std::map<std::string, Competitor>& competitors, const std::string& app_id) {
  const std::string suffix = "::" + app_id;
  for (const auto& [key, entry] : competitors) {
    if (key.ends_with(suffix)) return entry.title;
  }
  return app_id;
}

}  // namespace

void review_pain_points_stage(ScanRun& run) {
  run.progress("step4", "Step 4/5: Analyzing competitor reviews...", 0.66f);
  const auto scan = static_cast<std::uint64_t>(run.scan_id);
  std::vector<db::LowRatedReview> reviews;
  if (auto read = run.database.get_low_rated_reviews(scan)) reviews = std::move(*read);
  logging::info(kTarget, "Pain points: low-star reviews from DB",
                {logging::num("scan_id", run.scan_id),
                 logging::num("low_star_reviews", static_cast<std::uint64_t>(reviews.size()))});
  // A cancel seen here is reported like an empty review list and returns before any grouping or AI
  // call.
  if (reviews.empty() || run.cancelled()) {
    run.progress("step4", "No reviews to analyze.", 0.70f);
    return;
  }

  // Grouped in order of first sighting; which ten apps are taken is free to choose.
  std::vector<std::string> order;
  std::unordered_map<std::string, std::string> lines;
  for (const auto& r : reviews) {
    auto [it, added] = lines.try_emplace(r.app_id);
    if (added) {
      order.push_back(r.app_id);
    } else {
      // Later reviews of the same app are joined by a newline, so a group's text reads "[2/5]
      // first" then "[1/5] second" on the next line.
      it->second += '\n';
    }
    it->second += fmt::format("[{}/5] {}", static_cast<unsigned>(r.rating), r.review_text);
  }
  std::vector<ai::AppReviews> groups;
  for (const auto& app_id : order) {
    // Apps past the tenth in first-sighting order are left out, yet their reviews still count in
    // the "Analyzing N reviews" message, which uses reviews.size().
    if (groups.size() == kMaxReviewGroups) break;
    // Each app id occurs once in order, so moving its text out of the map cannot be read again.
    groups.push_back({heading_of(run.competitor_map, app_id), std::move(lines[app_id])});
  }
  run.progress("ai_reviews",
               fmt::format("Analyzing {} reviews from {} apps...", reviews.size(), groups.size()), 0.68f);

  auto insights = run.watched([&](std::stop_token) {
    return ai::summarize_reviews(groups, run.request.ai_config, run.database, run.ai());
  });
  if (!insights && run.cancelled()) return;  // stopped: neither a failure nor an answer
  if (!insights) {
    ++run.error_count;
    run.progress("error", fmt::format("Review analysis failed: {}", insights.error()), 0.70f);
    return;
  }
  run.progress("ai_reviews", fmt::format("{} pain points found.", insights->size()), 0.70f);
  // A failed save is only logged; the remaining insights are still saved, and the sink below
  // receives every insight, saved or not.
  for (const auto& insight : *insights) {
    auto saved = run.database.save_review_insight(scan, insight.label, insight.description,
                                                  insight.severity, insight.keywords,
                                                  insight.source_apps);
    if (!saved) {
      logging::error(kTarget, fmt::format("Failed to save review insight: {}", saved.error()),
                     {logging::num("scan_id", run.scan_id), logging::text("label", insight.label)});
    }
  }
  run.sink.review_insights(*insights);
}

}  // namespace ostrel::scan_engine
