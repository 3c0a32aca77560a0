// The scan run: checks, cookies, the scan row, the five steps in order with the checks between
// them, and the closing of the scan.
#include <fmt/format.h>

#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "ai/client.hpp"
#include "db/database.hpp"
#include "gp_http/cookie_bootstrap.hpp"
#include "gp_http/cookie_cache.hpp"
#include "gp_http/search.hpp"
#include "logging.hpp"
#include "scan_engine/stages.hpp"
#include "support/clock.hpp"
#include "support/http.hpp"
#include "support/text.hpp"
#include "support/worker_pool.hpp"

namespace ostrel::scan_engine {
namespace {

constexpr std::string_view kTarget = "ostrel::scan_engine";
// The project id passed to create_scan as no project, and accepted by check_request even when
// get_projects does not list it.
constexpr std::int64_t kDefaultProject = 1;

std::string invalid(std::string_view why) { return fmt::format("Invalid scan request: {}", why); }

// Input the steps cannot work with is refused before any request or row.
Status check_request(const ScanRequest& request, const db::Database& database) {
  using support::text::is_valid_utf8;
  // Checks run in a fixed order and the first failure is returned, e.g. 101 languages are refused
  // before any code is checked for UTF-8.
  if (!is_valid_utf8(request.idea)) return std::unexpected(invalid("the app idea is not valid UTF-8"));
  if (request.languages.size() > kMaxLanguages) {
    return std::unexpected(invalid(fmt::format("{} languages given, at most {} are accepted",
                                               request.languages.size(), kMaxLanguages)));
  }
  for (const auto& code : request.languages) {
    if (!is_valid_utf8(code)) return std::unexpected(invalid("a language code is not valid UTF-8"));
  }
  if (request.custom_keywords) {
    if (request.custom_keywords->size() > kMaxCustomKeywordsGiven) {
      return std::unexpected(invalid(fmt::format("{} custom keywords given, at most {} are accepted",
                                                 request.custom_keywords->size(),
                                                 kMaxCustomKeywordsGiven)));
    }
    for (const auto& k : *request.custom_keywords) {
      if (!is_valid_utf8(k)) return std::unexpected(invalid("a custom keyword is not valid UTF-8"));
    }
  }
  if (request.store && !is_valid_utf8(*request.store)) {
    return std::unexpected(invalid("the store is not valid UTF-8"));
  }
  if (request.chrome_path && !is_valid_utf8(*request.chrome_path)) {
    return std::unexpected(invalid("the Chrome path is not valid UTF-8"));
  }
  const ai::AIConfig& ai = request.ai_config;
  if (!is_valid_utf8(ai.api_base_url) || !is_valid_utf8(ai.model_name) ||
      (ai.api_key && !is_valid_utf8(*ai.api_key))) {
    return std::unexpected(invalid("the AI settings are not valid UTF-8"));
  }
  if (request.project_id) {
    std::int64_t id = *request.project_id;
    // Only a request naming a project reads the project list; a read failure is reported with the
    // "Failed to create scan" wording, not as an invalid request.
    auto projects = database.get_projects();
    if (!projects) return std::unexpected(fmt::format("Failed to create scan: {}", projects.error()));
    bool found = false;
    for (const auto& p : *projects) found = found || static_cast<std::int64_t>(p.id) == id;
    // Project 1 is where a scan without a project goes; a store that has not made it yet makes it
    // for this scan.
    if (!found && id != kDefaultProject) {
      return std::unexpected(invalid(fmt::format("project {} does not exist", id)));
    }
  }
  return {};
}

// Builds a bracketed, comma-separated list of the codes, each quoted by append_debug_quoted; an
// empty list gives "[]".
std::string languages_list(const std::vector<std::string>& codes) {
  std::string out = "[";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) out += ", ";
    support::text::append_debug_quoted(out, codes[i]);
  }
  out += "]";
  return out;
}

// Closes a scan cancelled after step 1: the row is kept and marked "done" if any result was
// gathered, else "error", and a status failure is ignored. Unlike finish, no ranks are saved, the
// error count is not written, and the scan's id is returned even with no results.
ScanOutcome stopped(ScanRun& run) {
  auto ignored = run.database.update_scan_status(static_cast<std::uint64_t>(run.scan_id),
                                                 run.results.empty() ? "error" : "done");
  (void)ignored;
  return ScanOutcome{run.scan_id, std::move(run.results)};
}

ScanOutcome finish(ScanRun& run) {
  const auto id = static_cast<std::uint64_t>(run.scan_id);
  // The error count is written only when nonzero, and before the row may be deleted below.
  if (run.error_count > 0) {
    if (auto st = run.database.update_scan_error_count(id, run.error_count); !st) {
      logging::warn(kTarget, fmt::format("Error count update failed: {}", st.error()));
    }
  }
  // One rank row per result, tied to this scan; each save failure is ignored and the loop goes on.
  for (const auto& r : run.results) {
    auto ignored = run.database.save_rank(r.translated_keyword, r.language, r.store,
                                          r.opportunity_score, id);
    (void)ignored;
  }
  std::int64_t returned = run.scan_id;
  if (!run.results.empty()) {
    if (auto st = run.database.update_scan_status(id, "done"); !st) {
      logging::warn(kTarget, fmt::format("Status update failed: {}", st.error()));
    }
  } else {
    // With no results the row is deleted and the outcome carries id 0, matching ScanOutcome's
    // documented meaning of 0.
    auto ignored = run.database.delete_scan(id);
    (void)ignored;
    returned = 0;
  }
  if (run.error_count > 0) {
    run.progress("error", fmt::format("{} search errors (some store lookups failed)", run.error_count),
                 0.99f);
  }
  // Competitor keywords are counted as the scan keywords beyond the seeds; the guarded subtraction
  // makes, e.g., 5 scan keywords with 8 seeds report 0 instead of wrapping around.
  std::size_t k = run.scan_keywords.size();
  std::size_t s = run.seed_keywords.size();
  run.progress("done",
               fmt::format("Scan complete! {} results from {} keywords ({} seed + {} from "
                           "competitors) x {} languages.",
                           run.results.size(), k, s, k > s ? k - s : 0, run.request.languages.size()),
               1.00f);
  return ScanOutcome{returned, std::move(run.results)};
}

// The AI endpoint check. With a stop_check_every it runs on the pool while this thread looks for a
// stop, and a stop ends the wait for its answer: the check then goes on alone, on its own copies,
// and its answer is dropped.
Result<std::string> check_ai_endpoint(ScanRun& run) {
  // A copy, so the sleeper can be cleared below for the pool task without touching run.ai_options.
  ai::ClientOptions options = run.ai();
  const std::chrono::milliseconds every = run.env.stop_check_every;
  // A zero or negative interval runs the check inline on this thread, and no stop is looked for
  // until it returns.
  if (every.count() <= 0) return ai::test_connection(run.request.ai_config, options);
  if (run.cancelled()) return fail(support::kStoppedError);

  struct Pending {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<std::string>> out;
  };
  // Shared ownership keeps the slot alive for the pool task after this function has returned on a
  // stop; the task writes into it and notifies under the mutex.
  auto pending = std::make_shared<Pending>();
  options.sleeper = nullptr;  // it may outlive the run; the check has no waits of its own
  // The config and options are captured by value, so the task never reaches into run after this
  // function has returned.
  run.pool.submit([pending, config = run.request.ai_config, options] {
    Result<std::string> out = ai::test_connection(config, options);
    std::lock_guard lock(pending->mu);
    pending->out.emplace(std::move(out));
    pending->cv.notify_all();
  });
  std::unique_lock lock(pending->mu);
  // Each wait lasts at most `every`; between waits the lock is released while cancelled() is
  // asked, so the task can publish meanwhile. With 200 ms and a check taking 1 s, cancelled() is
  // asked about five times.
  while (!pending->cv.wait_for(lock, every, [&] { return pending->out.has_value(); })) {
    lock.unlock();
    if (run.cancelled()) return fail(support::kStoppedError);
    lock.lock();
  }
  // Reached only with the lock held and the answer set, as the wait predicate requires.
  return std::move(*pending->out);
}

}  // namespace

// Any store other than kGooglePlay, including an unknown name, is marked "AS".
std::string_view ScanRun::store_mark(std::string_view store) {
  return store == kGooglePlay ? "GP" : "AS";
}

// The first requested language, or "en" when none were given.
std::string ScanRun::primary_language() const {
  return request.languages.empty() ? std::string("en") : request.languages.front();
}

// Linear progress inside a step: start + span × done / total, with total 0 treated as 1. E.g.
// start 0.3, span 0.2, 3 of 4 done gives 0.45.
float stage_fraction(float start, float span, std::size_t done, std::size_t total) {
  float denominator = static_cast<float>(total > 0 ? total : 1);
  return (span * static_cast<float>(done)) / denominator + start;
}

Result<ScanOutcome> run_scan(const ScanRequest& request, const db::Database& database,
                             ScanEventSink& sink, const ScanEnvironment& env) {
  // Validation comes before any progress report, request or row, so a refused request leaves
  // nothing stored.
  if (auto ok = check_request(request, database); !ok) return std::unexpected(ok.error());

  // Null members of env fall back to the real sleeper, the real random source and the shared pool.
  support::Sleeper& sleeper = env.sleeper ? *env.sleeper : support::real_sleeper();
  support::Random& random = env.random ? *env.random : support::real_random();
  support::WorkerPool& pool = env.pool ? *env.pool : support::WorkerPool::shared();
  Pacer pacer(sleeper, random);
  ScanRun run(request, database, sink, pacer, pool, env);
  run.ai_options = env.ai_options;
  // The AI client and the App Store context are given the same sleeper as the pacer, so one
  // sleeper serves every wait of the run.
  run.ai_options.sleeper = &sleeper;
  run.app_store = scraper::default_app_store_context();
  run.app_store.sleeper = &sleeper;
  run.app_store.random = &random;
  // The Google Play searcher ignores its stop token; a stop is seen by the lane's pacing wait
  // before it and the check after it.
  run.searchers.google_play = [](std::string_view keyword, std::string_view lang, std::stop_token) {
    return gp_http::search_apps(keyword, lang);
  };
  // The App Store context is copied into the closure; later changes to run.app_store do not reach
  // the searcher.
  run.searchers.app_store = [ctx = run.app_store](std::string_view keyword, std::string_view lang,
                                                  std::stop_token stop) {
    return scraper::search_app_store(keyword, lang, ctx, std::move(stop));
  };

  const ai::AIConfig& ai = request.ai_config;
  run.progress("init", fmt::format("Starting scan for: {}", request.idea), 0.00f);
  run.progress("init",
               fmt::format("Languages: {}, AI: {} @ {}", languages_list(request.languages),
                           ai.model_name, support::http::redact_url(ai.api_base_url)),
               0.02f);

  // Custom keywords, even an empty list, skip the AI check entirely.
  if (!request.custom_keywords) {
    run.progress("connectivity", "Checking AI endpoint connectivity...", 0.09f);
    auto test = check_ai_endpoint(run);
    // Stopped during the check: the scan has no row yet, and nothing follows the check.
    if (run.stopped_before_call()) return ScanOutcome{};
    if (!test) {
      return std::unexpected(
          fmt::format("Pre-scan check failed: AI endpoint unreachable. {}", test.error()));
    }
    run.progress("connectivity", "AI endpoint reachable", 0.10f);
  }

  // Bootstrap runs only when no cookies are cached; its failure is logged and the scan goes on
  // without cookies rather than returning an error.
  if (!gp_http::cached_cookies()) {
    run.progress("cookies", "Bootstrapping Google Play cookies via Chrome...", 0.06f);
    bool headless = request.headless.value_or(true);
    auto cookies = run.watched([&](std::stop_token stop) {
      // Chrome's own waits end at the scan's stop too.
      support::StopBoundSleeper bound(sleeper, stop);
      return env.bootstrap_cookies
                 ? env.bootstrap_cookies(request.chrome_path, headless, bound)
                 : gp_http::bootstrap_cookies(request.chrome_path, headless, bound, std::move(stop));
    });
    // Stopped before the scan has a row: nothing is stored.
    if (run.stop.stop_requested()) return ScanOutcome{};
    if (cookies) {
      run.progress("cookies", "GP cookies ready", 0.08f);
    } else {
      logging::warn(kTarget, fmt::format("Cookie bootstrap failed (will use cookieless requests): {}",
                                         cookies.error()));
      run.progress("cookies", "Cookie bootstrap failed — continuing without cookies", 0.08f);
    }
  }

  // Stopped before the scan has a row: nothing is stored.
  if (run.stopped_before_call()) return ScanOutcome{};

  // Filed without a project, project 1 is created first where the store has none yet.
  std::optional<std::uint64_t> project;
  // Project 1 is passed as no project, so create_scan handles the default project itself; any
  // other id was already checked to exist.
  if (request.project_id && *request.project_id != kDefaultProject) {
    project = static_cast<std::uint64_t>(*request.project_id);
  }
  auto created = database.create_scan(request.idea, request.languages, project);
  if (!created) return std::unexpected(fmt::format("Failed to create scan: {}", created.error()));
  run.scan_id = *created;
  run.progress("init", fmt::format("Scan ID: {}", run.scan_id), 0.05f);
  // The sink hears the id only once the row exists; from here on every early return either deletes
  // the row or closes it through stopped().
  sink.scan_id(run.scan_id);

  seed_keywords_stage(run);
  // A cancel during seed keywords deletes the fresh row and returns id 0 with no results, unlike
  // later cancels, which keep the row.
  if (run.cancelled()) {
    auto ignored = database.delete_scan(static_cast<std::uint64_t>(run.scan_id));
    (void)ignored;
    return ScanOutcome{};
  }

  competitor_search_stage(run);
  if (run.cancelled()) return stopped(run);

  // Details and competitor keywords run back to back with no cancel check between them.
  competitor_details_stage(run);
  competitor_keywords_stage(run);
  if (run.cancelled()) return stopped(run);

  review_pain_points_stage(run);
  if (run.cancelled()) return stopped(run);

  // No cancel check follows; finish decides from the results alone whether the row is kept or
  // deleted.
  new_keywords_stage(run);
  volume_difficulty_stage(run);
  return finish(run);
}

}  // namespace ostrel::scan_engine
