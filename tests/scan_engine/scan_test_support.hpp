/*
 * Gives every scan test a fixture that opens a database in a temporary directory and points the
 * process-wide endpoints at the loopback fakes. It hands `run_scan` an environment whose cookie
 * bootstrap and settings loader are lambdas over the fixture's own fields. The constructor saves
 * the current endpoints before replacing them, and the destructor puts them back. Both clear the
 * shared cookie cache, so no test sees another test's endpoints or cookie.
 */
#pragma once
// A whole scan against the loopback fakes: a temporary store, the fake App Store, Google Play and
// AI endpoint behind the process endpoints, a recording sink, a recording sleeper.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/db_test_util.hpp"
#include "fakes/fake_ai.hpp"
#include "fakes/fake_app_store.hpp"
#include "fakes/fake_google_play.hpp"
#include "gp_http/cookie_cache.hpp"
#include "scan_engine/scan.hpp"
#include "support/clock.hpp"
#include "support/endpoints.hpp"
#include "support/worker_pool.hpp"

namespace ostrel::scan_engine::testing {

struct Line {
  std::string step;
  std::string message;
  float fraction = 0;
  bool operator==(const Line&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Line& l) {
  return os << "(" << l.step << ", " << l.message << ", " << l.fraction << ")";
}

// Answers is_cancelled with true from its `cancel_from`-th question on (1-based; 0 never).
class RecordingSink final : public ScanEventSink {
 public:
  std::vector<Line> lines;
  std::vector<std::int64_t> ids;
  std::vector<KeywordResult> results;
  std::vector<std::vector<std::string>> seeds;
  std::size_t questions = 0;
  std::size_t cancel_from = 0;

  void progress(std::string_view step, std::string_view message, float fraction) override {
    lines.push_back({std::string(step), std::string(message), fraction});
  }
  bool is_cancelled() override {
    ++questions;
    // Only the count is compared. For example, with cancel_from = 3 the first two questions answer
    // false, and the third and every later one answer true.
    return cancel_from != 0 && questions >= cancel_from;
  }
  void scan_id(std::int64_t id) override { ids.push_back(id); }
  void result(const KeywordResult& r) override { results.push_back(r); }
  void review_insights(std::span<const ReviewInsight>) override {}
  void seed_keywords(std::span<const std::string> k) override { seeds.emplace_back(k.begin(), k.end()); }

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.message);
    return out;
  }
  bool has(std::string_view message) const {
    for (const auto& l : lines) {
      if (l.message == message) return true;
    }
    return false;
  }
};

class ScanFixture : public ::testing::Test {
 protected:
  ScanFixture() : saved_(support::endpoints()), db_(db::testing::open_db(dir_.path())) {
    support::Endpoints e = saved_;
    e.itunes = app_store_.base_url();
    e.itunes_hints = app_store_.base_url();
    e.play = play_.base_url();
    support::set_endpoints(e);
    // Each test starts with an empty process-wide cookie cache.
    gp_http::lock_cookie_cache().set(std::nullopt);
  }
  ~ScanFixture() override {
    support::set_endpoints(saved_);
    gp_http::lock_cookie_cache().set(std::nullopt);
  }

  ScanEnvironment env() {
    ScanEnvironment e;
    e.sleeper = &sleeper_;
    e.random = &random_;
    e.pool = &pool_;
    // The lambda captures `this`, so the fixture must outlive every scan that uses the
    // environment.
    e.bootstrap_cookies = [this](const std::optional<std::string>&, bool headless,
                                 support::Sleeper&) -> Result<std::string> {
      ++bootstraps_;
      last_headless_ = headless;
      // The bootstrap is counted before the error check, so a failing bootstrap still adds to
      // `bootstraps_`.
      if (bootstrap_error_) return std::unexpected(*bootstrap_error_);
      return std::string("NID=1");
    };
    e.load_settings = [this] { return settings_; };
    // The tests count the questions of is_cancelled; the timed ones come only where a test asks.
    e.stop_check_every = std::chrono::milliseconds(0);
    return e;
  }

  // The idea is fixed, and `languages` defaults to English only. Setting `custom_keywords` gives
  // the scan its own keyword list; tests that want a brainstorm reset it.
  ScanRequest custom(std::vector<std::string> keywords, std::vector<std::string> languages = {"en"}) {
    ScanRequest r;
    r.idea = "A habit app";
    r.languages = std::move(languages);
    r.ai_config = ai_.config();
    r.custom_keywords = std::move(keywords);
    return r;
  }

  // `env()` is built fresh on every call, so `settings_` and `bootstrap_error_` set before `run`
  // take effect.
  Result<ScanOutcome> run(const ScanRequest& request) { return run_scan(request, db_, sink_, env()); }

  std::size_t rows(const std::string& table) {
    // The table name is spliced into the SQL as it stands. `std::stoul` throws if the answer is
    // not a number.
    return std::stoul(raw_.value("SELECT COUNT(*) FROM " + table));
  }

  support::Endpoints saved_;
  db::testing::TempDir dir_;
  // `db_` must be declared after `dir_`, because its initializer reads `dir_.path()`.
  db::Database db_;
  db::testing::RawDb raw_{dir_.path()};
  fakes::FakeAi ai_;
  fakes::FakeAppStore app_store_;
  fakes::FakeGooglePlay play_;
  support::RecordingSleeper sleeper_;
  support::SequenceRandom random_{{0}};
  support::WorkerPool pool_{8};
  RecordingSink sink_;
  settings::AppSettings settings_;
  std::optional<std::string> bootstrap_error_;
  int bootstraps_ = 0;
  bool last_headless_ = false;
};

}  // namespace ostrel::scan_engine::testing
