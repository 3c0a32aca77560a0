/*
 * Opens libsecret and the three GLib libraries at run time and fills one static table of function
 * pointers, handed out by secret_api. load runs at most once through call_once, so every caller
 * gets the same pointer, or nullptr when any library or symbol is missing. On failure every handle
 * opened so far is closed in reverse order; on success the handles stay open for the rest of the
 * process.
 */
#include "platform/secret_loader.hpp"

#include <dlfcn.h>

#include <array>
#include <mutex>

namespace ostrel::platform {

namespace {

// Fn is deduced from the SecretApi member, so each lookup is cast to that member's own pointer
// type; false when the symbol is absent.
template <class Fn>
bool resolve(void* lib, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(dlsym(lib, name));
  return out != nullptr;
}

const SecretApi* load() {
  // libsecret's own dependencies, named so that each function is taken from the library that
  // defines it.
  const std::array<const char*, 4> names = {"libglib-2.0.so.0", "libgobject-2.0.so.0", "libgio-2.0.so.0",
                                             "libsecret-1.so.0"};
  // All slots start null, so close_all skips libraries that were never opened.
  std::array<void*, 4> libs{};
  auto close_all = [&] {
    // Reverse order closes libsecret before the GLib libraries it depends on.
    for (auto it = libs.rbegin(); it != libs.rend(); ++it) {
      if (*it) dlclose(*it);
    }
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    // RTLD_NOW binds every symbol at open time, so a missing dependency fails here rather than at
    // a first call; RTLD_LOCAL keeps the symbols out of the global scope, which is why each lookup
    // names its own handle.
    libs[i] = dlopen(names[i], RTLD_NOW | RTLD_LOCAL);
    if (libs[i] == nullptr) {
      close_all();
      return nullptr;
    }
  }
  void* glib = libs[0];
  void* gobject = libs[1];
  void* gio = libs[2];
  void* secret = libs[3];

  // Static so the returned pointer outlives load; after a failed lookup it may be partly filled
  // but is never handed out.
  static SecretApi api{};
  // The chain stops at the first missing symbol, and the libraries are then closed.
  bool ok = resolve(secret, "secret_service_get_type", api.service_get_type) &&
            resolve(secret, "secret_error_get_quark", api.error_get_quark) &&
            resolve(secret, "secret_service_open_sync", api.service_open_sync) &&
            resolve(secret, "secret_service_search_sync", api.service_search_sync) &&
            resolve(secret, "secret_service_store_sync", api.service_store_sync) &&
            resolve(secret, "secret_item_get_locked", api.item_get_locked) &&
            resolve(secret, "secret_item_get_secret", api.item_get_secret) &&
            resolve(secret, "secret_item_set_secret_sync", api.item_set_secret_sync) &&
            resolve(secret, "secret_item_delete_sync", api.item_delete_sync) &&
            resolve(secret, "secret_value_new", api.value_new) &&
            resolve(secret, "secret_value_get", api.value_get) &&
            resolve(secret, "secret_value_unref", api.value_unref) &&
            resolve(glib, "g_error_free", api.error_free) && resolve(glib, "g_hash_table_new", api.hash_table_new) &&
            resolve(glib, "g_hash_table_insert", api.hash_table_insert) &&
            resolve(glib, "g_hash_table_unref", api.hash_table_unref) && resolve(glib, "g_str_hash", api.str_hash) &&
            resolve(glib, "g_str_equal", api.str_equal) && resolve(glib, "g_list_free_full", api.list_free_full) &&
            resolve(gobject, "g_object_unref", api.object_unref) &&
            resolve(gio, "g_cancellable_new", api.cancellable_new) &&
            resolve(gio, "g_cancellable_cancel", api.cancellable_cancel) &&
            resolve(gio, "g_io_error_quark", api.io_error_quark) &&
            resolve(gio, "g_dbus_error_quark", api.dbus_error_quark);
  if (!ok) {
    close_all();
    return nullptr;
  }
  // Never closed: GLib cannot be unloaded safely, and a timed-out call may still be running.
  return &api;
}

}  // namespace

const SecretApi* secret_api() {
  static std::once_flag once;
  static const SecretApi* api = nullptr;
  // Threads that race here all wait for one load; a failed load is not tried again.
  std::call_once(once, [] { api = load(); });
  return api;
}

}  // namespace ostrel::platform
