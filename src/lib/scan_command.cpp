// The desktop scan: one scan at a time under the scan flag, a web-address idea turned into the
// page's text, the engine run with a sink that sends its reports as events; and the page text
// command, which shares the Chrome steps.
#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <stop_token>
#include <thread>

#include "ai/client.hpp"
#include "db/database.hpp"
#include "lib/command_impl.hpp"
#include "logging.hpp"
#include "scan_engine/scan.hpp"
#include "scraper/chrome_launch.hpp"
#include "scraper/page_text.hpp"
#include "support/clock.hpp"
#include "support/http.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace ostrel::lib {

// Every report is logged, as a warning when the step is "error" and as information otherwise; it
// is also sent as a scan-progress event with step and message quoted as JSON, unless there is no
// event emitter.
void emit_scan_progress(EventEmitter* events, std::string_view step, std::string_view message, float fraction) {
  const std::initializer_list<logging::Field> fields = {logging::text("step", step),
                                                        logging::num("progress", static_cast<double>(fraction))};
  if (step == "error") {
    logging::warn("ostrel", message, fields);
  } else {
    logging::info("ostrel", message, fields);
  }
  if (events == nullptr) return;
  events->emit("scan-progress", fmt::format(R"({{"step":{},"message":{},"progress":{}}})", support::json::quote(step),
                                            support::json::quote(message), support::json::format_f32(fraction)));
}

namespace detail {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kAlreadyRunning = "A scan is already running. Please wait or stop it first.";
// A byte limit on page text, shared by the scan idea and the text command.
constexpr std::size_t kPageTextLimit = 5000;

// Chrome is the one the settings name (else the one found on the system); a path sent by the page
// would let it start any program.
std::optional<std::string> chrome_from_settings(const Env& env) {
  // An empty setting gives no path, which leaves the launcher to find Chrome itself.
  auto path = env.settings().chromePath;
  if (path.empty()) return std::nullopt;
  return path;
}

// Forwards the engine's reports as events. It holds the scan state by reference, so it must not
// outlive the command that holds the claim.
class DesktopScanSink final : public scan_engine::ScanEventSink {
 public:
  DesktopScanSink(EventEmitter* events, const ScanState& state, std::uint64_t token)
      : events_(events), state_(state), token_(token) {}

  void progress(std::string_view step, std::string_view message, float fraction) override {
    emit_scan_progress(events_, step, message, fraction);
  }
  // Cancellation has no flag of its own: the scan counts as cancelled as soon as its token no
  // longer holds the scan state.
  bool is_cancelled() override { return !state_.held_by(token_); }
  void scan_id(std::int64_t id) override { send("scan-id", std::to_string(id)); }
  void result(const KeywordResult& r) override { send("scan-result", r.write_json()); }
  void review_insights(std::span<const ReviewInsight> insights) override {
    send("scan-review-insights", ReviewInsight::write_json(insights));
  }
  void seed_keywords(std::span<const std::string> keywords) override {
    send("scan-seed-keywords", json_texts(keywords));
  }

 private:
  // Without an emitter the events are dropped; progress still reaches the log.
  void send(std::string_view event, std::string payload) {
    if (events_ != nullptr) events_->emit(event, std::move(payload));
  }
  EventEmitter* events_;
  const ScanState& state_;
  std::uint64_t token_;
};

// The command's answer: an object with scan_id and the results as KeywordResult::write_json writes
// them.
std::string poc_scan_result(std::int64_t scan_id, std::span<const KeywordResult> results) {
  return fmt::format(R"({{"scan_id":{},"results":{}}})", scan_id, KeywordResult::write_json(results));
}

// Stopped means the claim was lost during the page step; UseTyped keeps the address as typed;
// Replaced means the idea now holds page text.
enum class PageOutcome { Stopped, UseTyped, Replaced };

// The web-address idea: Chrome, the page fetch raced against the stop flag, Chrome closed again.
PageOutcome idea_from_page(const Env& env, ScanState& state, std::uint64_t token, std::optional<bool> headless,
                           std::string& idea) {
  EventEmitter* events = env.ctx.events;
  emit_scan_progress(events, "browser", "Launching Chrome for URL extraction...", 0.02f);
  auto chrome = scraper::launch_chrome(chrome_from_settings(env), headless.value_or(true), env.sleeper());
  // A failed launch does not end the scan: it goes on with the address itself as the idea.
  if (!chrome) {
    emit_scan_progress(events, "error", fmt::format("Chrome launch failed: {}. Using raw input.", chrome.error()),
                       0.04f);
    return PageOutcome::UseTyped;
  }
  emit_scan_progress(events, "browser", "Browser ready.", 0.04f);
  emit_scan_progress(events, "url", "Fetching URL content...", 0.05f);

  std::optional<Result<std::string>> fetched;
  // The watcher looks first: a stop made while Chrome was starting wins before any fetch.
  if (state.held_by(token)) {
    std::stop_source stop;
    // The watcher checks the claim with 200 ms sleeps between checks and, once the claim is lost,
    // signals the stop token handed to the fetch, so a stop cuts the fetch short.
    std::jthread watcher([&state, token, &stop](std::stop_token done) {
      while (!done.stop_requested()) {
        if (!state.held_by(token)) {
          stop.request_stop();
          return;
        }
        support::real_sleeper().sleep_for(200ms, done);
      }
    });
    fetched = scraper::fetch_url_markdown(*chrome, idea, env.sleeper(), stop.get_token());
    // Stopped and joined before the next check, so the watcher, which refers to locals here, ends
    // before they do.
    watcher.request_stop();
    watcher.join();
  }
  // A stop during the fetch also lands here: Chrome is closed and the command returns without
  // running the engine.
  if (!state.held_by(token)) {
    emit_scan_progress(events, "stopped", "Scan stopped by user.", 0.05f);
    scraper::close_chrome(std::move(*chrome));
    return PageOutcome::Stopped;
  }
  PageOutcome outcome = PageOutcome::UseTyped;
  if (!*fetched) {
    emit_scan_progress(events, "error", fmt::format("URL fetch failed: {}. Using raw input.", fetched->error()),
                       0.08f);
  } else if (support::text::trim(**fetched).empty()) {
    emit_scan_progress(events, "url", "Could not extract text from URL. Using raw input.", 0.08f);
  } else {
    emit_scan_progress(events, "url", fmt::format("Extracted {} chars from URL.", (*fetched)->size()), 0.08f);
    // A whole page is far more than an idea needs and is sent in every AI prompt.
    idea = std::string(support::text::cut_bytes(**fetched, kPageTextLimit));
    outcome = PageOutcome::Replaced;
  }
  // Chrome is closed on both paths that go on to the engine, whatever the fetch gave.
  scraper::close_chrome(std::move(*chrome));
  return outcome;
}

// Gives the flag back however the call ends.
struct ScanClaim {
  // Holds the token from state.take(); the destructor releases it on every return, including early
  // TRY failures.
  ScanState& state;
  std::uint64_t token;
  ~ScanClaim() { state.release(token); }
};

}  // namespace

Result<std::string> cmd_start_poc_scan(const Env& env) {
  TRY(idea, env.args.text("idea"));
  TRY(languages, env.args.texts("languages"));
  TRY(ai_config, env.args.record<ai::AIConfig>("aiConfig", ai::AIConfig::deserialize));
  TRY(max_keywords, env.args.opt_count("maxKeywords"));
  TRY(custom_keywords, env.args.opt_texts("customKeywords"));
  // Read for its type only: the executable comes from the settings.
  TRY(chrome_path_arg, env.args.opt_text("chromePath"));
  TRY(headless, env.args.opt_flag("headless"));
  TRY(project_id, env.args.opt_id("projectId"));
  TRY(store, env.args.opt_text("store"));
  // Past the store's id range there is no such project.
  if (project_id && *project_id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return fail(fmt::format("Invalid scan request: project {} does not exist", *project_id));
  }
  TRY(state, env.state());
  TRY(db, env.db());

  // No token means another scan holds the state, and the command fails at once.
  const auto token = state->take();
  if (!token) return fail(std::string(kAlreadyRunning));
  ScanClaim claim{*state, *token};

  if (languages.empty()) languages = {"en"};
  // No cap means 10; any other value is kept within 1 to 20, so 0 becomes 1 and 50 becomes 20.
  const std::uint32_t cap = std::clamp<std::uint32_t>(max_keywords.value_or(10), 1, 20);
  logging::info("ostrel", "Starting scan",
                {logging::text("idea", idea), logging::text("languages", json_texts(languages)),
                 logging::num("max_keywords", static_cast<std::uint64_t>(cap)),
                 logging::text("ai_url", support::http::redact_url(ai_config.api_base_url)),
                 logging::text("model", ai_config.model_name),
                 logging::text("custom_keywords",
                               custom_keywords ? json_texts(*custom_keywords) : std::string("none"))});

  if (idea.starts_with("http://") || idea.starts_with("https://")) {
    if (idea_from_page(env, *state, *token, headless, idea) == PageOutcome::Stopped) {
      // A stop during the page step ends the command as a successful empty result with scan_id 0,
      // not as an error.
      return poc_scan_result(0, {});
    }
  }

  scan_engine::ScanRequest request;
  request.idea = std::move(idea);
  request.languages = std::move(languages);
  request.ai_config = std::move(ai_config);
  request.keyword_cap = cap;
  request.custom_keywords = std::move(custom_keywords);
  if (project_id) request.project_id = static_cast<std::int64_t>(*project_id);
  request.store = std::move(store);
  request.chrome_path = chrome_from_settings(env);
  request.headless = headless;
  DesktopScanSink sink(env.ctx.events, *state, *token);
  // The context's scan environment is used when it has one; otherwise a default one, made once, is
  // used.
  static const scan_engine::ScanEnvironment kRealEnvironment{};
  TRY(outcome, scan_engine::run_scan(request, *db, sink, env.ctx.scan_env ? *env.ctx.scan_env : kRealEnvironment));
  return poc_scan_result(outcome.scan_id, outcome.results);
}

Result<std::string> cmd_fetch_url_text(const Env& env) {
  TRY(url, env.args.text("url"));
  TRY(chrome_path_arg, env.args.opt_text("chromePath"));
  TRY(headless, env.args.opt_flag("headless"));
  logging::info("ostrel", "Fetching URL with Chrome for markdown extraction", {logging::text("url", url)});
  // Refused before a browser is started for it.
  const std::string scheme = support::http::url_scheme(url);
  if (scheme != "http" && scheme != "https") return fail("Only http and https addresses can be turned into text");
  TRY(chrome, scraper::launch_chrome(chrome_from_settings(env), headless.value_or(true), env.sleeper()));
  auto fetched = scraper::fetch_url_markdown(chrome, url, env.sleeper());
  // Chrome is closed before the fetch result is looked at, so a failed fetch does not leave it
  // running.
  scraper::close_chrome(std::move(chrome));
  if (!fetched) return fail(fetched.error());
  // Only a completely empty result is an error here.
  if (fetched->empty()) return fail("Page rendered but no text content found.");
  // Cut to kPageTextLimit by truncate_text before it is logged and returned.
  std::string text = truncate_text(*fetched, kPageTextLimit);
  logging::info("ostrel", "Extracted markdown from URL", {logging::num("chars", static_cast<std::uint64_t>(text.size()))});
  return json_text(text);
}

}  // namespace detail
}  // namespace ostrel::lib
