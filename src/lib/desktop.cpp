// The desktop application: start-up in its order, the bridge between the page and the command
// table, the shell's own facilities and the tray menu.
#include "lib/desktop.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "db/database.hpp"
#include "lib/downloads.hpp"
#include "lib/frontend_assets.hpp"
#include "lib/kv_store.hpp"
#include "logging.hpp"
#include "settings.hpp"
#include <nlohmann/json.hpp>

#include "support/crypto.hpp"
#include "support/http.hpp"
#include "support/json.hpp"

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

// The arguments of a facility call, with the command table's error wording.
class FacilityArgs {
 public:
  FacilityArgs(std::string_view name, std::string_view args_json) : name_(name) {
    if (args_json.empty()) return;
    auto parsed = json::parse_generic_ordered(args_json);
    if (!parsed) {
      error_ = parsed.error();
    } else if (parsed->is_object()) {
      args_ = std::move(*parsed);
    }
  }

  Result<json::Ordered> value(std::string_view key) const {
    if (error_) return fail(message(key, *error_));
    auto it = args_.find(key);
    if (it == args_.end()) {
      return fail(message(key, "command " + name_ + " missing required key " + std::string(key)));
    }
    return *it;
  }

  Result<std::string> text(std::string_view key) const {
    auto v = value(key);
    if (!v) return fail(v.error());
    if (!v->is_string()) return fail(message(key, "invalid type: " + std::string(v->type_name()) + ", expected a string"));
    return v->get<std::string>();
  }

 private:
  std::string message(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + name_ + "`: " + std::string(reason);
  }

  std::string name_;
  std::optional<std::string> error_;
  json::Ordered args_ = json::Ordered::object();
};

}  // namespace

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
    : shell_(shell), emitter_(std::make_unique<WindowEmitter>(shell)) {}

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

void DesktopApp::handle_message(std::string_view text) {
  auto parsed = json::parse_generic(text);
  if (!parsed || !parsed->is_object()) {
    logging::warn("ostrel::lib", "Bridge message is not a JSON object; dropped");
    return;
  }
  const json::Value& msg = *parsed;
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
  std::string args_json;
  if (auto a = msg.find("args"); a != msg.end() && !a->is_null()) args_json = json::write_compact(*a);

  if (cmd->starts_with("cmd_")) {
    Call call{*cmd, std::move(args_json), false, [this, id](Answer a) { reply(id, std::move(a)); }};
    if (!invoke_handler(command_context(), std::move(call))) reply(id, refused(command_not_found(*cmd)));
    return;
  }
  if (auto answer = facility(*cmd, args_json)) return reply(id, std::move(*answer));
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

std::optional<Answer> DesktopApp::facility(std::string_view name, std::string_view args_json) {
  const FacilityArgs args(name, args_json);
  const auto done = [](const Status& st) { return st ? ok("null") : refused(st.error()); };

  if (name == "app_version") return ok(json::quote(kAppVersion));
  if (name == "updater_check") return refused("Updates are not available on this platform");
  if (name == "notification_permission" || name == "notification_request") return ok(json::quote("granted"));
  if (name == "notification_show") {
    auto title = args.text("title");
    if (!title) return refused(title.error());
    auto body = args.value("body");
    std::string body_text = body && body->is_string() ? body->get<std::string>() : "";
    return done(shell_.show_notification(std::move(*title), std::move(body_text)));
  }
  if (name == "open_url") {
    auto url = args.text("url");
    if (!url) return refused(url.error());
    if (auto st = check_openable_url(*url); !st) return refused(st.error());
    return done(shell_.open_uri(std::move(*url)));
  }
  if (name == "download_save") {
    auto file_name = args.text("name");
    if (!file_name) return refused(file_name.error());
    auto data = args.text("data");
    if (!data) return refused(data.error());
    auto bytes = support::crypto::base64_decode_strict(*data);
    if (!bytes) return refused("Could not save " + *file_name + ": the data is not base64");
    auto saved = save_to_downloads(*file_name, *bytes);
    if (!saved) {
      logging::warn("ostrel::lib", saved.error());
      return refused(saved.error());
    }
    logging::info("ostrel::lib", "Saved a download to " + saved->string());
    return ok(json::quote(saved->string()));
  }
  if (name == "download_save_all") {
    auto list = args.value("files");
    if (!list) return refused(list.error());
    if (!list->is_array()) return refused("Could not save the files: `files` is not a list");
    std::vector<DownloadFile> files;
    files.reserve(list->size());
    for (const auto& entry : *list) {
      // By reference: the data of a set of images is large.
      const auto text_of = [&](const char* key) -> const std::string* {
        if (!entry.is_object()) return nullptr;
        auto it = entry.find(key);
        if (it == entry.end() || !it->is_string()) return nullptr;
        return &it->get_ref<const std::string&>();
      };
      const std::string* file_name = text_of("name");
      if (file_name == nullptr) return refused("Could not save the files: every file needs a name and data");
      const std::string* data = text_of("data");
      if (data == nullptr) return refused("Could not save " + *file_name + ": every file needs a name and data");
      auto bytes = support::crypto::base64_decode_strict(*data);
      if (!bytes) return refused("Could not save " + *file_name + ": the data is not base64");
      files.push_back({*file_name, std::move(*bytes)});
    }
    auto saved = save_all_to_downloads(files);
    if (!saved) {
      logging::warn("ostrel::lib", saved.error());
      return refused(saved.error());
    }
    json::Ordered paths = json::Ordered::array();
    for (const auto& path : *saved) {
      logging::info("ostrel::lib", "Saved a download to " + path.string());
      paths.push_back(path.string());
    }
    return ok(json::write_compact(paths));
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
  return done(kv_->set(*path, *key, std::move(*value)));
}

// ---- the desktop face

int run(bool automation) {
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
  config.on_message = [&app](std::string message) { app.handle_message(message); };
  config.on_close_request = [&app] { app.on_window_close(); };
  config.on_end_request = [&app] {
    logging::info("ostrel", "Asked to end; quitting");
    app.quit();
  };
  config.on_ready = [&app] { return app.setup(settings::app_data_dir); };

  auto code = window.run(std::move(config));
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
