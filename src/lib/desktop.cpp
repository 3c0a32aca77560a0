// The desktop application: start-up in its order, the bridge between the page and the command
// table, the shell's own facilities and the tray menu.
#include "lib/desktop.hpp"

#include <malloc.h>
#include <pthread.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "db/database.hpp"
#include "lib/downloads.hpp"
#include "lib/frontend_assets.hpp"
#include "lib/kv_store.hpp"
#include "logging.hpp"
#include "platform/paths.hpp"
#include "settings.hpp"
#include <nlohmann/json.hpp>

#include "support/crypto.hpp"
#include "support/http.hpp"
#include "support/json.hpp"
#include "support/text.hpp"
#include "support/worker_pool.hpp"

namespace ostrel::lib {

namespace json = support::json;

namespace {

std::string error_value(std::string_view text) { return json::quote(text); }

Answer ok(std::string value_json) { return Answer{true, std::move(value_json)}; }
Answer refused(std::string_view text) { return Answer{false, error_value(text)}; }

// Runs the job on a thread with an 8 MiB stack and waits for it. False when the thread cannot be made.
bool run_on_large_stack(const std::function<void()>& job) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, 8388608);
  pthread_t thread;
  auto* boxed = new std::function<void()>(job);
  const int made = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* fn = static_cast<std::function<void()>*>(p);
        pthread_setname_np(pthread_self(), "gen-context");
        (*fn)();
        delete fn;
        return nullptr;
      },
      boxed);
  pthread_attr_destroy(&attr);
  if (made != 0) {
    delete boxed;
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

// A lone surrogate escape is no character, and the reader refuses it; JSON.stringify writes one
// for half of an emoji cut by a slice. It is read as U+FFFD, the replacement character, so that
// the call is still answered. In place (the escapes are of one length): a large text is not copied.
void replace_lone_surrogates(std::string& text) {
  const auto unit_at = [&](std::size_t at) -> long {
    if (at + 4 > text.size()) return -1;
    long v = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
      const char c = text[k];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  };
  const auto surrogate = [](long u, long low, long high) { return u >= low && u <= high; };
  for (std::size_t i = text.find('\\'); i != std::string::npos && i + 1 < text.size(); i = text.find('\\', i)) {
    // Every backslash in a JSON text starts a two-character escape or a \uXXXX one.
    if (text[i + 1] != 'u') {
      i += 2;
      continue;
    }
    const long unit = unit_at(i + 2);
    if (!surrogate(unit, 0xD800, 0xDFFF)) {
      i += 2;
      continue;
    }
    if (surrogate(unit, 0xD800, 0xDBFF) && text.compare(i + 6, 2, "\\u") == 0 &&
        surrogate(unit_at(i + 8), 0xDC00, 0xDFFF)) {
      i += 12;
      continue;
    }
    text.replace(i, 6, "\\ufffd");
    i += 6;
  }
}

Result<json::Value> read_message(std::string& text) {
  replace_lone_surrogates(text);
  return json::parse_generic(text);
}

}  // namespace

// The arguments of a facility call, with the command table's error wording. They are the
// message's own, read once: a large text is moved out rather than copied.
class FacilityArgs {
 public:
  FacilityArgs(std::string_view name, json::Value args) : name_(name) {
    if (args.is_object()) args_ = std::move(args);
  }

  Result<const json::Value*> value(std::string_view key) const {
    auto it = args_.find(key);
    if (it == args_.end()) {
      return fail(message(key, "command " + name_ + " missing required key " + std::string(key)));
    }
    return &*it;
  }

  Result<std::string> text(std::string_view key) const {
    auto v = string_at(key);
    if (!v) return fail(v.error());
    return **v;
  }

  // The text under the key, taken out of the arguments.
  Result<std::string> take_text(std::string_view key) {
    auto v = string_at(key);
    if (!v) return fail(v.error());
    return std::move(*const_cast<std::string*>(*v));
  }

  Result<std::uint64_t> id(std::string_view key) const {
    auto v = value(key);
    if (!v) return fail(v.error());
    if (!(*v)->is_number_unsigned()) {
      return fail(message(key, "invalid type: " + std::string((*v)->type_name()) + ", expected u64"));
    }
    return (*v)->get<std::uint64_t>();
  }

 private:
  Result<const std::string*> string_at(std::string_view key) const {
    auto v = value(key);
    if (!v) return fail(v.error());
    if (!(*v)->is_string()) {
      return fail(message(key, "invalid type: " + std::string((*v)->type_name()) + ", expected a string"));
    }
    return &(*v)->get_ref<const std::string&>();
  }

  std::string message(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + name_ + "`: " + std::string(reason);
  }

  std::string name_;
  json::Value args_ = json::Value::object();
};

// ---- window, tray and opener settings

std::vector<platform::MenuEntry> tray_menu() {
  const platform::MenuEntry separator{};
  return {
      {"open", "Open Ostrel", "CmdOrCtrl+O"},
      separator,
      {"insights", "Insights", "CmdOrCtrl+1"},
      {"listings", "Listings", "CmdOrCtrl+2"},
      {"screenshots", "Screenshots", "CmdOrCtrl+3"},
      {"settings", "Settings", "CmdOrCtrl+,"},
      separator,
      {"quit", "Quit Ostrel", "CmdOrCtrl+Q"},
  };
}

Status check_openable_url(std::string_view url) {
  const std::string scheme = support::http::url_scheme(url);
  if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel") return {};
  return fail("Not allowed to open " + std::string(url) + ": only http, https, mailto and tel addresses are opened");
}

platform::ShellConfig window_config() {
  platform::ShellConfig c;
  c.window = {"Ostrel - App Store Optimizer", 1280, 800, 900, 600};
  c.scheme = std::string(kAppScheme);
  c.host = std::string(kAppHost);
  c.start_path = "";
  c.bridge_script = std::string(kBridgeScript);
  c.serve = [](std::string_view path) { return serve_frontend(frontend_assets(), path); };
  c.max_upload = DesktopApp::kMaxUpload;
  return c;
}

// ---- events to the window

class DesktopApp::WindowEmitter final : public EventEmitter {
 public:
  explicit WindowEmitter(platform::WebviewShell& shell) : shell_(shell) {}
  // From any thread: the page is only touched on the main loop.
  void emit(std::string_view event, std::string payload_json) override {
    std::string script = "window.__OSTREL__&&window.__OSTREL__.__event(" + json::quote(event) + "," +
                         json::quote(payload_json) + ")";
    shell_.post([this, script = std::move(script)]() mutable { shell_.eval_script(std::move(script)); });
  }

 private:
  platform::WebviewShell& shell_;
};

DesktopApp::DesktopApp(platform::WebviewShell& shell)
    : shell_(shell),
      emitter_(std::make_unique<WindowEmitter>(shell)),
      download_jobs_(std::make_shared<DownloadJobs>()),
      reader_(std::make_shared<Reader>()) {}

DesktopApp::~DesktopApp() = default;

EventEmitter& DesktopApp::events() { return *emitter_; }

void DesktopApp::flush_logs() { log_guard_.reset(); }

// ---- start-up

Status DesktopApp::setup(const std::function<Result<std::filesystem::path>()>& data_dir, bool start_logging) {
  auto dir = data_dir();
  if (!dir) return fail("failed to resolve app data dir");
  data_dir_ = *dir;
  if (start_logging) {
    auto guard = logging::init_logging(data_dir_);
    if (!guard) return fail("failed to set up logging: " + guard.error());
    log_guard_ = std::make_unique<logging::Guard>(std::move(*guard));
  }
  logging::info("ostrel", "Ostrel starting up, app_data=" + data_dir_.string());
  auto database = db::Database::open(data_dir_);
  if (!database) return fail("failed to initialize SQLite database: " + database.error());
  db_ = std::make_unique<db::Database>(std::move(*database));
  kv_ = std::make_unique<KvStore>(data_dir_);
  // What an export cut short by a killed program left in the download folder.
  for (const std::string& said : remove_unfinished_sets(unfinished_downloads_dir())) {
    logging::warn("ostrel::lib", "An export cut short earlier: " + said);
  }

  platform::TrayConfig tray;
  tray.tooltip = "Ostrel";
  tray.icon_size = kTrayIconSize;
  tray.icon_rgba = tray_icon_rgba();
  tray.menu = tray_menu();
  tray.on_menu = [this](std::string_view id) { on_menu_event(id); };
  return shell_.create_tray(std::move(tray));
}

// ---- window and tray

void DesktopApp::on_window_close() {
  if (shell_.tray_visible()) {
    shell_.hide_window();
    return;
  }
  logging::info("ostrel", "Window closed with no tray to reopen it from; quitting");
  quit();
}

void DesktopApp::quit() {
  shell_.hide_window();
  shell_.quit(0);
}

bool DesktopApp::end_running_scan(std::chrono::milliseconds bound) {
  if (state_.wait_finished(std::chrono::milliseconds(0))) return true;
  logging::info("ostrel", "Stopping the running scan before quitting");
  // The very command the Stop button sends, so a quit stops a scan exactly as Stop does.
  const bool stopped = invoke_handler(command_context(), Call{"cmd_stop_scan", "", false, [](Answer) {}});
  if (!stopped) state_.running.store(false);
  if (state_.wait_finished(bound)) return true;
  // Its row stays "scanning" and is marked failed at the next start, once this process is gone.
  logging::warn("ostrel", "The scan did not end in time; quitting without it");
  return false;
}

void DesktopApp::on_menu_event(std::string_view id) {
  if (id == "open") navigate_from_tray("/");
  else if (id == "insights") navigate_from_tray("/insights");
  else if (id == "listings") navigate_from_tray("/listings");
  else if (id == "screenshots") navigate_from_tray("/screenshots");
  else if (id == "settings") navigate_from_tray("/settings");
  else if (id == "quit") quit();
}

void DesktopApp::navigate_from_tray(std::string_view route) {
  if (!shell_.show_window()) return;
  emitter_->emit("tray-navigate", json::quote(route));
}

// ---- the bridge

void DesktopApp::reply(std::uint64_t id, Answer answer) {
  std::string script = "window.__OSTREL__&&window.__OSTREL__.__reply(" + std::to_string(id) + "," +
                       (answer.ok ? "true" : "false") + "," + json::quote(answer.json) + ")";
  shell_.post([this, script = std::move(script)]() mutable { shell_.eval_script(std::move(script)); });
}

// Reads messages on the worker pool one at a time, in the order they came, and hands each on.
class DesktopApp::Reader : public std::enable_shared_from_this<Reader> {
 public:
  using Then = std::function<void(Result<json::Value>)>;
  void read(std::string text, Then then) {
    std::lock_guard lock(mu_);
    queue_.push_back({std::move(text), std::move(then)});
    if (busy_) return;
    busy_ = true;
    support::WorkerPool::shared().submit([self = shared_from_this()] { self->drain(); });
  }

 private:
  struct Item {
    std::string text;
    Then then;
  };
  void drain() {
    for (;;) {
      Item item;
      {
        std::lock_guard lock(mu_);
        if (queue_.empty()) {
          busy_ = false;
          return;
        }
        item = std::move(queue_.front());
        queue_.pop_front();
      }
      auto parsed = read_message(item.text);
      item.text = {};
      item.then(std::move(parsed));
    }
  }

  std::mutex mu_;
  std::deque<Item> queue_;
  bool busy_ = false;
};

void DesktopApp::handle_message(std::string text) {
  // A large message (a publish call carries every screenshot) is read off the main loop, and so
  // is every message after it until it is handled, to keep their order.
  if (reading_.load() == 0 && text.size() < kReadOnLoop) return dispatch(read_message(text));
  ++reading_;
  reader_->read(std::move(text), [this](Result<json::Value> parsed) {
    shell_.post([this, parsed = std::move(parsed)]() mutable {
      // Before its answer can go out: nothing of the app is touched after it.
      --reading_;
      dispatch(std::move(parsed));
    });
  });
}

void DesktopApp::dispatch(Result<json::Value> parsed) {
  if (!parsed || !parsed->is_object()) {
    logging::warn("ostrel::lib", "Bridge message is not a JSON object; dropped");
    return;
  }
  json::Value& msg = *parsed;
  const auto id_it = msg.find("id");
  if (id_it == msg.end() || !id_it->is_number_unsigned()) {
    logging::warn("ostrel::lib", "Bridge message without an id; dropped");
    return;
  }
  const std::uint64_t id = id_it->get<std::uint64_t>();
  const auto field_text = [&](const char* key) -> std::optional<std::string> {
    auto it = msg.find(key);
    if (it == msg.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto kind = field_text("kind");

  if (kind == "emit") {
    const auto event = field_text("event");
    if (!event) return reply(id, refused("An event needs a name"));
    const auto payload = msg.find("payload");
    emitter_->emit(*event, payload == msg.end() ? "null" : json::write_compact(*payload));
    return reply(id, ok("null"));
  }
  if (kind != "invoke") return reply(id, refused("Unknown bridge message kind"));

  const auto cmd = field_text("cmd");
  if (!cmd) return reply(id, refused("A call needs a command name"));
  // Handed on as read: a large call (the publish dialog's screenshots, an exported image) is
  // never written out and read again.
  json::Value args = json::Value::object();
  if (auto a = msg.find("args"); a != msg.end() && !a->is_null()) args = std::move(*a);

  if (cmd->starts_with("cmd_")) {
    Call call{*cmd, {}, false, [this, id](Answer a) { reply(id, std::move(a)); },
              std::make_shared<json::Value>(std::move(args))};
    if (!invoke_handler(command_context(), std::move(call))) reply(id, refused(command_not_found(*cmd)));
    return;
  }
  FacilityArgs facility_args(*cmd, std::move(args));
  if (download_facility(*cmd, facility_args, id)) return;
  if (auto answer = facility(*cmd, facility_args)) return reply(id, std::move(*answer));
  reply(id, refused(command_not_found(*cmd)));
}

Context DesktopApp::command_context() {
  Context ctx;
  ctx.db = db_.get();
  ctx.state = &state_;
  ctx.events = emitter_.get();
  if (!data_dir_.empty()) {
    ctx.app_data_dir = [dir = data_dir_]() -> Result<std::filesystem::path> { return dir; };
  }
  return ctx;
}

std::optional<Answer> DesktopApp::facility(std::string_view name, const FacilityArgs& args) {
  const auto done = [](const Status& st) { return st ? ok("null") : refused(st.error()); };

  if (name == "app_version") return ok(json::quote(kAppVersion));
  if (name == "updater_check") return refused("Updates are not available on this platform");
  if (name == "notification_permission" || name == "notification_request") return ok(json::quote("granted"));
  if (name == "notification_show") {
    auto title = args.text("title");
    if (!title) return refused(title.error());
    auto body = args.value("body");
    std::string body_text = body && (*body)->is_string() ? (*body)->get<std::string>() : "";
    return done(shell_.show_notification(std::move(*title), std::move(body_text)));
  }
  if (name == "open_url") {
    auto url = args.text("url");
    if (!url) return refused(url.error());
    if (auto st = check_openable_url(*url); !st) return refused(st.error());
    return done(shell_.open_uri(std::move(*url)));
  }
  if (!name.starts_with("kv_")) return std::nullopt;
  if (name != "kv_load" && name != "kv_get" && name != "kv_set" && name != "kv_delete" && name != "kv_save" &&
      name != "kv_keys") {
    return std::nullopt;
  }
  if (!kv_) return refused(std::string("state `store` is not managed for command `") + std::string(name) + "`");
  auto path = args.text("path");
  if (!path) return refused(path.error());
  if (name == "kv_load") return done(kv_->load(*path));
  if (name == "kv_save") return done(kv_->save(*path));
  if (name == "kv_keys") {
    auto keys = kv_->keys(*path);
    if (!keys) return refused(keys.error());
    return ok(json::write_compact(json::Ordered(*keys)));
  }
  auto key = args.text("key");
  if (!key) return refused(key.error());
  if (name == "kv_get") {
    auto v = kv_->get(*path, *key);
    if (!v) return refused(v.error());
    return ok(json::write_compact(*v));
  }
  if (name == "kv_delete") return done(kv_->remove(*path, *key));
  auto value = args.value("value");
  if (!value) return refused(value.error());
  return done(kv_->set(*path, *key, json::Ordered(**value)));
}

// ---- downloads

// A set of files on its way to the download folder: its calls run on the worker pool, one at a time.
struct DesktopApp::PendingSet {
  explicit PendingSet(DownloadSet s) : set(std::move(s)) {}
  std::mutex mu;
  DownloadSet set;
};

// The download calls under way off the main loop, counted so that the app's end can wait for them.
class DesktopApp::DownloadJobs {
 public:
  void started() {
    std::lock_guard lock(mu_);
    ++running_;
  }
  void done() {
    {
      std::lock_guard lock(mu_);
      --running_;
    }
    cv_.notify_all();
  }
  std::size_t running() {
    std::lock_guard lock(mu_);
    return running_;
  }
  // True once none is under way; false when `bound` passed first.
  bool wait(std::chrono::milliseconds bound) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, bound, [&] { return running_ == 0; });
  }
  // Runs the job, counted, and counts it done however it ends.
  static auto counted(std::shared_ptr<DownloadJobs> jobs, std::function<void()> job) {
    jobs->started();
    return [jobs = std::move(jobs), job = std::move(job)] {
      struct Done {
        DownloadJobs& jobs;
        ~Done() { jobs.done(); }
      } done{*jobs};
      job();
    };
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t running_ = 0;
};

// Off the main loop: decoding and writing a large file there would keep the window from drawing
// and answering.
void DesktopApp::download_job(std::function<void()> job) {
  support::WorkerPool::shared().submit(DownloadJobs::counted(download_jobs_, std::move(job)));
}

namespace {

Answer saved_paths(const std::vector<std::filesystem::path>& paths) {
  json::Ordered list = json::Ordered::array();
  for (const auto& path : paths) {
    logging::info("ostrel::lib", "Saved a download to " + path.string());
    list.push_back(path.string());
  }
  return ok(json::write_compact(list));
}

Answer refused_logged(const std::string& error) {
  logging::warn("ostrel::lib", error);
  return refused(error);
}

}  // namespace

bool DesktopApp::download_facility(std::string_view name, FacilityArgs& args, std::uint64_t id) {
  const auto answered = [&](Answer a) {
    reply(id, std::move(a));
    return true;
  };
  if (name == "download_save") {
    auto file_name = args.text("name");
    if (!file_name) return answered(refused(file_name.error()));
    auto data = args.take_text("data");
    if (!data) return answered(refused(data.error()));
    download_job([this, id, file_name = std::move(*file_name), data = std::move(*data),
                  journals = unfinished_downloads_dir()]() mutable {
      auto bytes = support::crypto::base64_decode_strict(data);
      data = {};
      if (!bytes) return reply(id, refused("Could not save " + support::text::escape_controls(file_name) + ": the data is not base64"));
      auto saved = save_to_downloads(file_name, *bytes, journals);
      if (!saved) return reply(id, refused_logged(saved.error()));
      logging::info("ostrel::lib", "Saved a download to " + saved->string());
      reply(id, ok(json::quote(saved->string())));
    });
    return true;
  }
  if (name == "download_set_begin") {
    auto folder = platform::download_dir();
    if (!folder) return answered(refused_logged("Could not save the files: " + folder.error()));
    const std::uint64_t set = ++last_set_;
    download_sets_.emplace(set, std::make_shared<PendingSet>(DownloadSet(*folder, unfinished_downloads_dir())));
    return answered(ok(std::to_string(set)));
  }
  if (name != "download_set_add" && name != "download_set_commit" && name != "download_set_abort") return false;

  auto set_id = args.id("set");
  if (!set_id) return answered(refused(set_id.error()));
  auto found = download_sets_.find(*set_id);
  if (found == download_sets_.end()) {
    // Ended already: committed, stopped, or ended by a failure or by the page's reload.
    if (name == "download_set_abort") return answered(ok("null"));
    return answered(refused("Could not save the files: the export has ended"));
  }
  std::shared_ptr<PendingSet> pending = found->second;

  if (name == "download_set_add") {
    auto file_name = args.text("name");
    if (!file_name) return answered(refused(file_name.error()));
    auto data = args.take_text("data");
    if (!data) return answered(refused(data.error()));
    download_job([this, id, pending, file_name = std::move(*file_name), data = std::move(*data)]() mutable {
      std::lock_guard lock(pending->mu);
      auto bytes = support::crypto::base64_decode_strict(data);
      data = {};
      // A failed file ends the set: nothing of it stays.
      if (!bytes) {
        pending->set.abort();
        return reply(id, refused("Could not save " + support::text::escape_controls(file_name) + ": the data is not base64"));
      }
      auto added = pending->set.add(file_name, *bytes);
      if (!added) {
        pending->set.abort();
        return reply(id, refused_logged(added.error()));
      }
      reply(id, ok("null"));
    });
    return true;
  }
  download_sets_.erase(found);
  if (name == "download_set_commit") {
    download_job([this, id, pending] {
      std::lock_guard lock(pending->mu);
      auto saved = pending->set.commit();
      reply(id, saved ? saved_paths(*saved) : refused_logged(saved.error()));
    });
    return true;
  }
  download_job([this, id, pending] {
    std::lock_guard lock(pending->mu);
    pending->set.abort();
    reply(id, ok("null"));
  });
  return true;
}

namespace {

platform::SchemeResponse upload_answer(int status, std::string text) {
  return platform::SchemeResponse{status, "text/plain; charset=utf-8", std::move(text), {}};
}

// The value of `key` in a query of "key=value&…" pairs, percent-decoded; nullopt when missing.
std::optional<std::string> query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) == key) {
      return support::http::percent_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    }
  }
  return std::nullopt;
}

}  // namespace

void DesktopApp::handle_upload(platform::Upload upload, std::function<void(platform::SchemeResponse)> answer) {
  if (upload.path != "/__ostrel/download_set_add") return answer(upload_answer(404, "Not found"));
  const auto invalid = [](std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `download_set_add`: " + std::string(reason);
  };
  const auto set_text = query_value(upload.query, "set");
  if (!set_text) return answer(upload_answer(400, invalid("set", "command download_set_add missing required key set")));
  std::uint64_t set_id = 0;
  const auto [end, ec] = std::from_chars(set_text->data(), set_text->data() + set_text->size(), set_id);
  if (ec != std::errc() || end != set_text->data() + set_text->size() || set_text->empty()) {
    return answer(upload_answer(400, invalid("set", "expected u64")));
  }
  auto found = download_sets_.find(set_id);
  // Ended already: committed, stopped, or ended by a failure or by the page's reload.
  if (found == download_sets_.end()) return answer(upload_answer(404, "Could not save the files: the export has ended"));
  std::shared_ptr<PendingSet> pending = found->second;
  const auto name = query_value(upload.query, "name");
  if (!name) return answer(upload_answer(400, invalid("name", "command download_set_add missing required key name")));
  download_job([pending, name = *name, upload = std::move(upload), answer = std::move(answer)]() mutable {
    std::lock_guard lock(pending->mu);
    const std::string shown = support::text::escape_controls(name);
    // A failed file ends the set: nothing of it stays.
    const auto refuse = [&](int status, std::string text) {
      pending->set.abort();
      logging::warn("ostrel::lib", text);
      answer(upload_answer(status, std::move(text)));
    };
    if (upload.too_large) {
      return refuse(413, "Could not save " + shown + ": the file is larger than " +
                             std::to_string(kMaxUpload >> 20) + " MB");
    }
    if (upload.body.empty()) return refuse(400, "Could not save " + shown + ": the file is empty");
    auto added = pending->set.add(name, upload.body);
    upload.body = {};
    if (!added) return refuse(422, added.error());
    answer(platform::SchemeResponse{200, "application/json", "null", {}});
  });
}

bool DesktopApp::end_download_sets(bool wait, std::chrono::milliseconds bound) {
  for (auto& [set, pending] : download_sets_) {
    auto end = [pending = pending] {
      std::lock_guard lock(pending->mu);
      pending->set.abort();
    };
    if (!wait) {
      download_job(std::move(end));
    } else if (std::unique_lock lock(pending->mu, std::try_to_lock); lock) {
      pending->set.abort();
    } else {
      // A file of it is being written: the set ends after that file, on a thread of its own,
      // which a worker pool busy with other work cannot hold up.
      auto job = DownloadJobs::counted(download_jobs_, std::move(end));
      try {
        std::thread(job).detach();
      } catch (const std::system_error&) {
        job();
      }
    }
  }
  download_sets_.clear();
  if (!wait) return true;
  const std::size_t running = download_jobs_->running();
  if (running == 0) return true;
  logging::info("ostrel", "Waiting for the exports under way to end",
                {logging::num("calls", static_cast<std::uint64_t>(running))});
  if (download_jobs_->wait(bound)) return true;
  // What they leave is taken away at the next start, as after a killed program.
  logging::warn("ostrel", "Exports under way did not end in time; going on without them");
  return false;
}

void DesktopApp::on_page_process_ended(const platform::PageProcessEnd& end) {
  const auto reason = logging::text("reason", end.out_of_memory ? "out of memory" : "crashed or killed");
  const auto in_a_row = logging::num("in_a_row", end.in_a_row);
  if (end.stopped_page && end.reloaded) {
    logging::warn("ostrel",
                  "The window's page process ended on the page saying the window stopped working; showing that "
                  "page again",
                  {reason, in_a_row});
  } else if (end.stopped_page) {
    logging::error("ostrel",
                   "The window's page process ended too often on the page saying the window stopped working as "
                   "well; the window stays empty: quit Ostrel from its tray menu and start it again",
                   {reason, in_a_row});
  } else if (end.reloaded) {
    logging::warn("ostrel", "The window's page process ended; loading the page again", {reason, in_a_row});
  } else {
    logging::error("ostrel",
                   "The window's page process ended too often in a short time; no longer loading the page, "
                   "the window says so",
                   {reason, in_a_row});
  }
}

std::string DesktopApp::stopped_page(const platform::PageProcessEnd& end) const {
  return stopped_page_html(end, data_dir_.empty() ? std::filesystem::path() : data_dir_ / "logs");
}

std::filesystem::path DesktopApp::unfinished_downloads_dir() const {
  return data_dir_.empty() ? std::filesystem::path() : data_dir_ / "unfinished-downloads";
}

// ---- the desktop face

void release_large_buffers_at_once() { (void)mallopt(M_MMAP_THRESHOLD, 1 << 20); }

int run(bool automation) {
  release_large_buffers_at_once();
  // Before the toolkit, the log writer and any worker thread start.
  support::http::global_init();
  auto shell = platform::load_webview_shell();
  if (!shell) {
    std::fprintf(stderr, "Error: %s\n", shell.error().c_str());
    return 1;
  }
  if (auto st = (*shell)->init(); !st) {
    std::fprintf(stderr, "Error: %s\n", st.error().c_str());
    return 1;
  }
  // The shell and the app live until the process ends: worker threads may still answer.
  platform::WebviewShell& window = *shell->release();
  auto& app = *new DesktopApp(window);

  platform::ShellConfig config;
  if (!run_on_large_stack([&] { config = window_config(); })) {
    std::fputs("Error: unable to create thread with 8MiB stack\n", stderr);
    return 1;
  }
  config.automation = automation;
  if (auto dir = settings::app_data_dir()) config.storage_dir = (*dir / "webview").string();
  config.on_message = [&app](std::string message) { app.handle_message(std::move(message)); };
  config.on_upload = [&app](platform::Upload upload, std::function<void(platform::SchemeResponse)> answer) {
    app.handle_upload(std::move(upload), std::move(answer));
  };
  config.on_close_request = [&app] { app.on_window_close(); };
  config.on_end_request = [&app] {
    logging::info("ostrel", "Asked to end; quitting");
    app.quit();
  };
  config.on_ready = [&app] { return app.setup(settings::app_data_dir); };
  // A new page has none of the old one's exports to finish.
  config.on_page_load = [&app] { app.end_download_sets(); };
  config.on_page_process_ended = [&app](const platform::PageProcessEnd& end) { app.on_page_process_ended(end); };
  config.stopped_page = [&app](const platform::PageProcessEnd& end) { return app.stopped_page(end); };

  auto code = window.run(std::move(config));
  // Bounded: a set that does not end in time is taken away at the next start.
  (void)app.end_download_sets(true);
  // Long enough for a stopped scan to write its row; a scan stuck past it is marked failed at the
  // next start instead.
  (void)app.end_running_scan(std::chrono::seconds(30));
  if (!code) {
    std::fprintf(stderr, "Error: %s\n", code.error().c_str());
    std::fflush(nullptr);
    std::_Exit(1);
  }
  // Tasks still running on the worker pool are not waited for; the log is written out first.
  logging::info("ostrel", "Ostrel shutting down");
  app.flush_logs();
  std::fflush(nullptr);
  std::_Exit(*code);
}

}  // namespace ostrel::lib
