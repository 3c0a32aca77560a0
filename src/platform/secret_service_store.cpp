// Secret Service backend of the credential store, through libsecret (loaded on first use).

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/credential_store.hpp"
#include "platform/secret_loader.hpp"
#include "support/text.hpp"

namespace ostrel::platform {
namespace {

using Kind = CredentialError::Kind;

// The loaded libraries; only called once a public method has checked that loading worked.
const SecretApi& lib() { return *secret_api(); }

// Looked up on service and account alone (not on the schema name), so entries that other tools
// stored with these two attributes are found as well.
const SecretSchema* schema() {
  // The attribute list ends with a null-named entry; the trailing zeros fill the reserved fields.
  // Static so the returned pointer stays valid.
  static const SecretSchema s = {
      "com.ostrel.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Owns a GError filled through out() and frees it at scope end; text() gives "unknown error" when
// none was set.
struct GErrorPtr {
  GError* e = nullptr;
  ~GErrorPtr() {
    if (e) lib().error_free(e);
  }
  GError** out() { return &e; }
  std::string text() const { return e && e->message ? e->message : "unknown error"; }
};

// g_hash_table_new is given no destroy functions, so the table holds pointers into service and
// account without owning them; they are members, and copying is deleted, so they live exactly as
// long as the table.
struct Attributes {
  GHashTable* table;
  std::string service, account;
  Attributes(std::string_view s, std::string_view a) : service(s), account(a) {
    table = lib().hash_table_new(lib().str_hash, lib().str_equal);
    lib().hash_table_insert(table, const_cast<char*>("service"), service.data());
    lib().hash_table_insert(table, const_cast<char*>("account"), account.data());
  }
  ~Attributes() { lib().hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

// Owns the list a search returns: the destructor frees it and drops one reference per item. A move
// empties the source so only one owner frees it.
struct Items {
  GList* list = nullptr;
  Items() = default;
  Items(Items&& o) noexcept : list(std::exchange(o.list, nullptr)) {}
  Items(const Items&) = delete;
  Items& operator=(const Items&) = delete;
  ~Items() { lib().list_free_full(list, lib().object_unref); }
  // The pointers stay valid only while this Items lives.
  std::vector<SecretItem*> all() const {
    std::vector<SecretItem*> out;
    for (GList* l = list; l != nullptr; l = l->next) out.push_back(static_cast<SecretItem*>(l->data));
    return out;
  }
};

struct Service {
  SecretService* svc = nullptr;
  Service() = default;
  Service(Service&& o) noexcept : svc(std::exchange(o.svc, nullptr)) {}
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  ~Service() {
    if (svc) lib().object_unref(svc);
  }
};

// Splits errors into "the keyring cannot be reached" and all others. Every GIO error counts,
// cancellation by the time-out included.
bool is_access_error(const GError* e) {
  if (e == nullptr) return false;
  if (e->domain == lib().io_error_quark()) return true;  // no bus, cancelled by the time-out, closed
  if (e->domain == lib().error_get_quark() && e->code == SECRET_ERROR_IS_LOCKED) return true;
  if (e->domain == lib().dbus_error_quark()) {
    switch (e->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_AUTH_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
        return true;
      default:
        break;
    }
  }
  return false;
}

CredentialError from_gerror(const GErrorPtr& err) {
  return is_access_error(err.e) ? CredentialError::no_access(err.text())
                                : CredentialError::platform(err.text());
}

CredentialError locked() { return CredentialError::no_access("the keyring holding the entry is locked"); }

// A failed open is always reported as no access, whatever the error's domain.
CredentialResult<Service> open_service(GCancellable* cancel) {
  Service s;
  GErrorPtr err;
  s.svc = lib().service_open_sync(lib().service_get_type(), nullptr, SECRET_SERVICE_NONE, cancel, err.out());
  if (s.svc == nullptr) return std::unexpected(CredentialError::no_access(err.text()));
  return s;
}

// All items with the two attributes, locked or not; locked ones are offered for unlocking first.
CredentialResult<Items> search(SecretService* svc, const Attributes& attrs, bool load_secrets,
                               GCancellable* cancel) {
  Items items;
  GErrorPtr err;
  // SEARCH_ALL returns every match instead of one; SEARCH_UNLOCK asks the service to unlock locked
  // matches; only get loads secrets.
  int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
  if (load_secrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
  items.list = lib().service_search_sync(svc, schema(), attrs.table,
                                                static_cast<SecretSearchFlags>(flags), cancel, err.out());
  // The error is checked rather than the list, since no match gives an empty list with no error.
  if (err.e) return std::unexpected(from_gerror(err));
  return items;
}

// With no match the result is not_found; otherwise the first unlocked item that holds a secret
// wins. Two matches, the first locked, give the second's secret; all locked gives the locked
// error.
CredentialResult<std::string> do_get(const std::string& service, const std::string& account,
                                     GCancellable* cancel) {
  auto svc = open_service(cancel);
  if (!svc) return std::unexpected(svc.error());
  Attributes attrs(service, account);
  auto items = search(svc->svc, attrs, true, cancel);
  if (!items) return std::unexpected(items.error());
  auto all = items->all();
  if (all.empty()) return std::unexpected(CredentialError::not_found());
  for (SecretItem* item : all) {
    if (lib().item_get_locked(item)) continue;
    SecretValue* value = lib().item_get_secret(item);
    if (value == nullptr) continue;
    gsize len = 0;
    const gchar* bytes = lib().value_get(value, &len);
    std::string text(bytes ? bytes : "", bytes ? len : 0);
    lib().value_unref(value);
    // Invalid text in the first readable item fails the call; later items are not tried.
    if (!support::text::is_valid_utf8(text)) return std::unexpected(CredentialError::bad_encoding());
    return text;
  }
  return std::unexpected(locked());
}

CredentialResult<void> do_set(const std::string& service, const std::string& account,
                              const std::string& secret, GCancellable* cancel) {
  auto svc = open_service(cancel);
  if (!svc) return std::unexpected(svc.error());
  Attributes attrs(service, account);
  auto items = search(svc->svc, attrs, false, cancel);
  if (!items) return std::unexpected(items.error());

  // value_ref releases this reference on every return path below.
  SecretValue* value = lib().value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  struct ValueRef {
    SecretValue* v;
    ~ValueRef() { lib().value_unref(v); }
  } value_ref{value};

  auto all = items->all();
  if (all.empty()) {
    // Account "alice" and service "mail" give the label "alice.mail".
    std::string label = account + "." + service;
    GErrorPtr err;
    // No schema here: the new item carries exactly the two attributes and nothing else.
    if (!lib().service_store_sync(svc->svc, nullptr, attrs.table, SECRET_COLLECTION_DEFAULT,
                                  label.c_str(), value, cancel, err.out()))
      return std::unexpected(from_gerror(err));
    return {};
  }
  // Replace the secret in place in every copy we can reach, so that whichever one a later read
  // meets holds the new text.
  bool wrote = false;
  // Locked copies are skipped. The first failed write returns at once, leaving copies already
  // written with the new secret.
  for (SecretItem* item : all) {
    if (lib().item_get_locked(item)) continue;
    GErrorPtr err;
    if (!lib().item_set_secret_sync(item, value, cancel, err.out()))
      return std::unexpected(from_gerror(err));
    wrote = true;
  }
  // Every copy was locked, so nothing was written.
  if (!wrote) return std::unexpected(locked());
  return {};
}

CredentialResult<void> do_remove(const std::string& service, const std::string& account,
                                 GCancellable* cancel) {
  auto svc = open_service(cancel);
  if (!svc) return std::unexpected(svc.error());
  Attributes attrs(service, account);
  auto items = search(svc->svc, attrs, false, cancel);
  if (!items) return std::unexpected(items.error());
  auto all = items->all();
  if (all.empty()) return std::unexpected(CredentialError::not_found());
  bool any_locked = false;
  // Unlocked copies are deleted even when locked ones remain, so the locked error can follow a
  // partial removal.
  for (SecretItem* item : all) {
    if (lib().item_get_locked(item)) {
      any_locked = true;
      continue;
    }
    GErrorPtr err;
    if (!lib().item_delete_sync(item, cancel, err.out())) return std::unexpected(from_gerror(err));
  }
  if (any_locked) return std::unexpected(locked());
  return {};
}

// Runs a blocking call on its own thread and waits at most `timeout` for it. On time-out the
// call is cancelled and left to unwind by itself; the caller gets an access error.
template <class T>
CredentialResult<T> bounded(std::chrono::milliseconds timeout,
                            std::function<CredentialResult<T>(GCancellable*)> call) {
  // Held by both the caller and the worker through shared_ptr, so the mutex, the result and the
  // cancellable live until whichever side finishes last.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<CredentialResult<T>> result;
    GCancellable* cancel = lib().cancellable_new();
    ~Shared() { lib().object_unref(cancel); }
  };
  // Checked before Shared is made, since its cancellable initializer already calls into the loaded
  // library.
  if (secret_api() == nullptr) {
    return std::unexpected(
        CredentialError::platform("the Secret Service client library (libsecret) could not be loaded"));
  }
  auto shared = std::make_shared<Shared>();
  try {
    // Detached: after a time-out the worker keeps running with its own copy of the call and of
    // shared.
    std::thread([shared, call = std::move(call)] {
      auto r = call(shared->cancel);
      std::lock_guard lock(shared->mu);
      shared->result.emplace(std::move(r));
      shared->cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    // Thread creation failed.
    return std::unexpected(CredentialError::platform(e.what()));
  }
  std::unique_lock lock(shared->mu);
  // The predicate covers spurious wake-ups and a result stored before the wait began.
  if (shared->cv.wait_for(lock, timeout, [&] { return shared->result.has_value(); }))
    return std::move(*shared->result);
  // Lets the blocked call return early; its result is still stored, but nobody reads it.
  lib().cancellable_cancel(shared->cancel);
  char secs[32];
  // A time-out of 2500 ms is shown as "2.5".
  std::snprintf(secs, sizeof secs, "%.1f", std::chrono::duration<double>(timeout).count());
  return std::unexpected(CredentialError::no_access(
      std::string("the Secret Service did not answer within ") + secs + " s"));
}

// Each method checks the address first, then copies the views into strings, because the call may
// still run after a time-out, when the caller's buffers may be gone.
class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  CredentialResult<std::string> get(std::string_view service, std::string_view account) override {
    if (auto ok = check_address(service, account); !ok) return std::unexpected(ok.error());
    return bounded<std::string>(timeout_, [s = std::string(service), a = std::string(account)](
                                              GCancellable* c) { return do_get(s, a, c); });
  }

  CredentialResult<void> set(std::string_view service, std::string_view account,
                             std::string_view secret) override {
    if (auto ok = check_address(service, account); !ok) return ok;
    return bounded<void>(timeout_, [s = std::string(service), a = std::string(account),
                                    v = std::string(secret)](GCancellable* c) {
      return do_set(s, a, v, c);
    });
  }

  CredentialResult<void> remove(std::string_view service, std::string_view account) override {
    if (auto ok = check_address(service, account); !ok) return ok;
    return bounded<void>(timeout_, [s = std::string(service), a = std::string(account)](
                                       GCancellable* c) { return do_remove(s, a, c); });
  }

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace

// Creates nothing on the bus: libraries are loaded and the service is opened only when a method is
// first called.
std::shared_ptr<CredentialStore> make_secret_service_store(std::chrono::milliseconds timeout) {
  return std::make_shared<SecretServiceStore>(timeout);
}

}  // namespace ostrel::platform
