// The desktop window on GTK 3 and WebKitGTK 4.1, the tray on AyatanaAppIndicator, notifications
// on libnotify and the URL opener on GIO. Built as a loadable module (see webview_shell.hpp).
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/page_reloads.hpp"
#include "platform/webview_shell.hpp"

namespace ostrel::platform {

namespace {

std::string take_error(GError* err) {
  std::string text = err && err->message ? err->message : "unknown error";
  if (err) g_error_free(err);
  return text;
}

// "CmdOrCtrl+Q" → (GDK_KEY_q, GDK_CONTROL_MASK); unknown keys give 0.
std::pair<guint, GdkModifierType> parse_accelerator(std::string_view accel) {
  guint mods = 0;
  std::string_view rest = accel;
  while (true) {
    const auto plus = rest.find('+');
    if (plus == std::string_view::npos || plus + 1 == rest.size()) break;
    const std::string_view mod = rest.substr(0, plus);
    if (mod == "CmdOrCtrl" || mod == "Ctrl" || mod == "CommandOrControl") mods |= GDK_CONTROL_MASK;
    else if (mod == "Shift") mods |= GDK_SHIFT_MASK;
    else if (mod == "Alt") mods |= GDK_MOD1_MASK;
    rest = rest.substr(plus + 1);
  }
  guint key = 0;
  if (rest == ",") {
    key = GDK_KEY_comma;
  } else if (rest.size() == 1) {
    key = gdk_unicode_to_keyval(static_cast<guint32>(g_ascii_tolower(rest[0])));
  } else {
    key = gdk_keyval_from_name(std::string(rest).c_str());
  }
  return {key, static_cast<GdkModifierType>(mods)};
}

class GtkShell final : public WebviewShell {
 public:
  ~GtkShell() override {
    if (!icon_dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(icon_dir_, ec);
    }
  }

  Status init() override {
    if (!gtk_init_check(nullptr, nullptr)) {
      return fail("Ostrel needs a graphical display to show its window, and none could be opened "
                  "(DISPLAY or WAYLAND_DISPLAY is not set or not reachable). Use a subcommand for the command line "
                  "(ostrel --help).");
    }
    g_set_application_name("Ostrel");
    return {};
  }

  Result<int> run(ShellConfig config) override {
    config_ = std::move(config);
    origin_prefix_ = config_.scheme + "://" + config_.host + "/";

    WebKitWebsiteDataManager* data = nullptr;
    if (config_.storage_dir.empty()) {
      data = webkit_website_data_manager_new_ephemeral();
    } else {
      data = webkit_website_data_manager_new("base-data-directory", config_.storage_dir.c_str(),
                                             "base-cache-directory", (config_.storage_dir + "/cache").c_str(), nullptr);
    }
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // One local page: no browser-sized memory caches.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, config_.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config_.scheme.c_str());
    webkit_web_context_register_uri_scheme(context_, config_.scheme.c_str(), &GtkShell::on_scheme_request, this,
                                           nullptr);

    content_ = webkit_user_content_manager_new();
    const std::string pattern = origin_prefix_ + "*";
    const gchar* allow[] = {pattern.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(config_.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
    g_signal_connect(content_, "script-message-received::ostrel", G_CALLBACK(&GtkShell::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content_, "ostrel");

    // The page hands its downloads to the back end, which saves them; WebKit itself saves nothing.
    g_signal_connect(context_, "download-started", G_CALLBACK(&GtkShell::on_download_started), this);

    if (config_.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
    }

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                         content_, "is-controlled-by-automation", config_.automation ? TRUE : FALSE,
                                         nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // The front end is flat boxes and text: drawing it without the GPU compositor keeps the web
    // process some 75 MB smaller (its GL buffers and, without a GPU, Mesa's software renderer).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkShell::on_web_process_terminated), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(window_);
    gtk_window_set_title(GTK_WINDOW(window_), config_.window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), config_.window.width, config_.window.height);
    GdkGeometry hints{};
    hints.min_width = config_.window.min_width;
    hints.min_height = config_.window.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShell::on_delete), this);

    webkit_web_view_load_uri(view_, (origin_prefix_ + config_.start_path).c_str());
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));

    if (config_.on_ready) {
      if (auto ready = config_.on_ready(); !ready) return fail(ready.error());
    }
    if (config_.on_end_request) {
      term_source_ = g_unix_signal_add(SIGTERM, &GtkShell::on_end_signal, this);
      int_source_ = g_unix_signal_add(SIGINT, &GtkShell::on_end_signal, this);
    }
    gtk_main();
    // No loop is left to handle them: the signals get their default action back.
    forget_end_signals();
    return exit_code_;
  }

  void post(std::function<void()> task) override {
    auto* boxed = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }

  void eval_script(std::string script) override {
    if (view_ == nullptr) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  bool show_window() override {
    if (window_ == nullptr) return false;
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
    return true;
  }

  void hide_window() override {
    if (window_ != nullptr) gtk_widget_hide(window_);
  }

  void quit(int code) override {
    exit_code_ = code;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  Status create_tray(TrayConfig tray) override {
    tray_ = std::move(tray);
    std::string icon_path;
    if (auto made = write_icon(); made) icon_path = *made;
    else return fail(made.error());

    indicator_ = app_indicator_new("com.ostrel.app", icon_path.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator_ == nullptr) return fail("Failed to create the tray icon");
    app_indicator_set_icon_full(indicator_, icon_path.c_str(), tray_.tooltip.c_str());
    app_indicator_set_title(indicator_, tray_.tooltip.c_str());

    GtkWidget* menu = gtk_menu_new();
    for (const MenuEntry& entry : tray_.menu) {
      GtkWidget* item = nullptr;
      if (entry.id.empty()) {
        item = gtk_separator_menu_item_new();
      } else {
        item = gtk_menu_item_new_with_label(entry.label.c_str());
        const auto [key, mods] = parse_accelerator(entry.accelerator);
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
        if (key != 0 && GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
        g_object_set_data_full(G_OBJECT(item), "ostrel-id", g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(&GtkShell::on_menu_item), this);
      }
      gtk_widget_set_sensitive(item, TRUE);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    g_signal_connect(indicator_, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(&GtkShell::on_tray_connection),
                     this);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
  }

  bool tray_visible() override { return tray_connected_; }

  Status show_notification(std::string title, std::string body) override {
    if (!notify_is_initted() && !notify_init("Ostrel")) return fail("Notifications are not available");
    NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    GError* err = nullptr;
    const gboolean shown = notify_notification_show(n, &err);
    g_object_unref(n);
    if (!shown) return fail("Failed to show the notification: " + take_error(err));
    return {};
  }

  Status open_uri(std::string uri) override {
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
      return fail("Failed to open " + uri + ": " + take_error(err));
    }
    return {};
  }

 private:
  bool is_own_page(const char* uri) const { return uri != nullptr && std::string_view(uri).starts_with(origin_prefix_); }

  Result<std::string> write_icon() {
    const int size = tray_.icon_size;
    if (size <= 0 || tray_.icon_rgba.size() != static_cast<std::size_t>(size) * size * 4) {
      return fail("Failed to create the tray icon: the image is not " + std::to_string(size) + " by " +
                  std::to_string(size) + " RGBA pixels");
    }
    // The indicator takes an icon by file; a private folder of this run holds it.
    std::string tmpl = std::string(g_get_user_runtime_dir()) + "/ostrel-tray-XXXXXX";
    if (g_mkdtemp(tmpl.data()) == nullptr) {
      tmpl = std::string(g_get_tmp_dir()) + "/ostrel-tray-XXXXXX";
      if (g_mkdtemp(tmpl.data()) == nullptr) return fail("Failed to create the tray icon: no private folder");
    }
    icon_dir_ = tmpl;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(tray_.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size,
                                                 size * 4, nullptr, nullptr);
    const std::string path = icon_dir_ + "/ostrel-tray.png";
    GError* err = nullptr;
    const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &err, nullptr);
    g_object_unref(pixbuf);
    if (!saved) return fail("Failed to create the tray icon: " + take_error(err));
    return path;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!self->is_own_page(uri)) {
      GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
      webkit_uri_scheme_request_finish_error(request, err);
      g_error_free(err);
      return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method != nullptr && std::string_view(method) != "GET" && std::string_view(method) != "HEAD") {
      self->take_upload(request, method);
      return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    finish(request, self->config_.serve(path && *path ? path : "/"));
  }

  static void finish(WebKitURISchemeRequest* request, const SchemeResponse& answer) {
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer.mime.c_str());
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  static SchemeResponse plain_answer(int status, std::string text) {
    return SchemeResponse{status, "text/plain; charset=utf-8", std::move(text), {}};
  }

  // Only the app's own page sends files: the request comes from this window's view while it
  // shows the app, and WebKit says it was made by a page of the app's origin. WebKit writes the
  // Referer (and, on a request from another origin, the Origin) itself, from the page that makes
  // the request: a script cannot make it name another origin's page. WebKit sends no Origin on
  // the app's own requests to its scheme, so one that is there must be the app's.
  bool upload_allowed(WebKitURISchemeRequest* request) const {
    if (view_ == nullptr || webkit_uri_scheme_request_get_web_view(request) != view_) return false;
    if (!is_own_page(webkit_web_view_get_uri(view_))) return false;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (headers == nullptr) return false;
    const char* origin = soup_message_headers_get_one(headers, "Origin");
    const std::string_view own(origin_prefix_.data(), origin_prefix_.size() - 1);  // without the "/"
    if (origin != nullptr && std::string_view(origin) != own) return false;
    return is_own_page(soup_message_headers_get_one(headers, "Referer"));
  }

  // A body on its way in: read a piece at a time on the main loop, which no piece holds for long.
  struct UploadRead {
    GtkShell* self;
    WebKitURISchemeRequest* request;  // a reference of ours
    GInputStream* stream;             // ours
    Upload upload;
    std::size_t used = 0;
  };
  static constexpr std::size_t kReadPiece = std::size_t{4} << 20;

  void take_upload(WebKitURISchemeRequest* request, std::string_view method) {
    if (method != "POST" || !config_.on_upload) return finish(request, plain_answer(405, "Not allowed"));
    if (!upload_allowed(request)) return finish(request, plain_answer(403, "Only the app's own page may send files"));
    auto* read = new UploadRead{this, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                webkit_uri_scheme_request_get_http_body(request), {}};
    const char* path = webkit_uri_scheme_request_get_path(request);
    read->upload.path = path && *path ? path : "/";
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    uri = uri.substr(0, uri.find('#'));
    if (const auto q = uri.find('?'); q != std::string_view::npos) read->upload.query = uri.substr(q + 1);
    if (read->stream == nullptr) return hand_over(read);
    read_next(read);
  }

  static void read_next(UploadRead* read) {
    std::string& body = read->upload.body;
    // Room for the limit and one byte more, which tells a body past it.
    const std::size_t most = read->self->config_.max_upload + 1;
    if (read->used == body.size()) body.resize(std::min(most, std::max<std::size_t>(body.size() * 2, kReadPiece)));
    const std::size_t room = std::min(body.size() - read->used, kReadPiece);
    g_input_stream_read_async(read->stream, body.data() + read->used, room, G_PRIORITY_DEFAULT, nullptr,
                              &GtkShell::on_read, read);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer read_ptr) {
    auto* read = static_cast<UploadRead*>(read_ptr);
    GError* err = nullptr;
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &err);
    if (got < 0) {
      finish(read->request, plain_answer(400, "The file could not be read: " + take_error(err)));
      return end_read(read);
    }
    read->used += static_cast<std::size_t>(got);
    if (read->used > read->self->config_.max_upload) {
      read->upload.too_large = true;
      read->upload.body = {};
      return hand_over(read);
    }
    if (got == 0) {
      read->upload.body.resize(read->used);
      return hand_over(read);
    }
    read_next(read);
  }

  static void end_read(UploadRead* read) {
    if (read->stream != nullptr) g_object_unref(read->stream);
    g_object_unref(read->request);
    delete read;
  }

  static void hand_over(UploadRead* read) {
    GtkShell* self = read->self;
    WebKitURISchemeRequest* request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(read->request));
    Upload upload = std::move(read->upload);
    end_read(read);
    self->config_.on_upload(std::move(upload), [self, request](SchemeResponse answer) {
      self->post([request, answer = std::move(answer)] {
        finish(request, answer);
        g_object_unref(request);
      });
    });
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    // Only the app's own page may talk to the back end.
    if (self->view_ == nullptr || !self->is_own_page(webkit_web_view_get_uri(self->view_))) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    std::string message(text ? text : "");
    g_free(text);
    if (self->config_.on_message) self->config_.on_message(std::move(message));
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      // The window shows the app and nothing else; outside addresses go through the opener. The
      // one exception is the page that says the app is no longer loaded.
      const char* uri = webkit_uri_request_get_uri(request);
      const bool stopped_page = self->ends_.shown() == WindowPage::stopped_page && uri != nullptr &&
                                std::string_view(uri) == kStoppedPageUri;
      if (!self->is_own_page(uri) && !stopped_page) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  // Committed: the new page has replaced the old one, whose scripts are gone.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // The app is back where the stopped page was (the user asked for it there): the ends before
    // no longer count.
    if (self->ends_.shown() != WindowPage::app && self->is_own_page(webkit_web_view_get_uri(view))) {
      self->ends_.app_loaded();
    }
    if (self->config_.on_page_load) self->config_.on_page_load();
  }

  // The page's process is gone (killed, out of memory): the view would show its last frame for
  // good. The page's work ends as at a reload, and the page is loaded again in a new process,
  // unless it has ended too often in a short time: then the window says so instead, and once that
  // page's process has ended too often as well, it loads nothing more (page_reloads.hpp).
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    // Ended by the app itself: the window is going.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const PageEnds::End counted = self->ends_.after_end(PageReloads::Clock::now());
    // Nothing was loaded, so there was no page to end.
    if (counted.ended == WindowPage::none) return;
    PageProcessEnd end;
    end.out_of_memory = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
    end.in_a_row = counted.in_a_row;
    end.reloaded = counted.next == counted.ended;
    end.stopped_page = counted.ended == WindowPage::stopped_page;
    if (end.stopped_page) {
      g_message("The window's stopped page process ended (%s, %d in a row); %s",
                end.out_of_memory ? "out of memory" : "crashed or killed", end.in_a_row,
                end.reloaded ? "showing it again" : "loading nothing more");
    } else {
      g_message("The window's page process ended (%s, %d in a row); %s",
                end.out_of_memory ? "out of memory" : "crashed or killed", end.in_a_row,
                end.reloaded ? "loading the page again" : "no longer loading it");
    }
    if (self->config_.on_page_load) self->config_.on_page_load();
    switch (counted.next) {
      case WindowPage::app:
        // Where the user was, in the app; else its start page.
        if (self->is_own_page(webkit_web_view_get_uri(view))) {
          webkit_web_view_reload(view);
        } else {
          webkit_web_view_load_uri(view, (self->origin_prefix_ + self->config_.start_path).c_str());
        }
        break;
      case WindowPage::stopped_page: {
        // Shown again after its own end, it still tells of the app's.
        if (!end.stopped_page) self->stopped_by_ = end;
        const std::string page =
            self->config_.stopped_page ? self->config_.stopped_page(self->stopped_by_) : std::string();
        webkit_web_view_load_html(view, page.c_str(), kStoppedPageUri);
        break;
      }
      case WindowPage::none:
        // Else the view would go on showing the stopped page's last frame, its "Try again" dead.
        gtk_widget_hide(GTK_WIDGET(view));
        break;
    }
    // Told once the window has acted on the end: what the app logs is then under way.
    if (self->config_.on_page_process_ended) self->config_.on_page_process_ended(end);
  }

  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
  }

  // The close is always cancelled here; the handler decides what happens instead.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    if (self->config_.on_close_request) self->config_.on_close_request();
    return TRUE;
  }

  void forget_end_signals() {
    for (guint* source : {&term_source_, &int_source_}) {
      if (*source != 0) g_source_remove(*source);
      *source = 0;
    }
  }

  // Handled once: with the sources gone the signals get their default action back, so a second
  // one ends the process at once.
  static gboolean on_end_signal(gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    self->forget_end_signals();
    self->config_.on_end_request();
    return G_SOURCE_REMOVE;
  }

  static void on_tray_connection(AppIndicator*, gboolean connected, gpointer self_ptr) {
    static_cast<GtkShell*>(self_ptr)->tray_connected_ = connected != FALSE;
  }

  static void on_menu_item(GtkMenuItem* item, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "ostrel-id"));
    if (id != nullptr && self->tray_.on_menu) self->tray_.on_menu(id);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Ostrel");
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::on_automation_web_view), self_ptr);
  }

  static WebKitWebView* on_automation_web_view(WebKitAutomationSession*, gpointer self_ptr) {
    return static_cast<GtkShell*>(self_ptr)->view_;
  }

  // Not of the app's origin, so the page gets no bridge.
  static constexpr const char* kStoppedPageUri = "about:blank";

  ShellConfig config_;
  TrayConfig tray_;
  PageEnds ends_;
  // The end that stopped the app, which the stopped page tells of.
  PageProcessEnd stopped_by_;
  std::string origin_prefix_;
  std::string icon_dir_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  bool tray_connected_ = false;
  guint term_source_ = 0;
  guint int_source_ = 0;
  int exit_code_ = 0;
};

}  // namespace

}  // namespace ostrel::platform

extern "C" __attribute__((visibility("default"))) ostrel::platform::WebviewShell* ostrel_create_webview_shell(
    char* error, std::size_t error_size) {
  try {
    return new ostrel::platform::GtkShell();
  } catch (const std::exception& ex) {
    std::snprintf(error, error_size, "%s", ex.what());
    return nullptr;
  }
}
