#pragma once
// libsecret and the GLib functions its backend needs, loaded on first use: linking them would make
// every start load GLib, GIO and their dependencies although most commands never touch the
// keyring. Only secret_service_store.cpp includes this.
#include <libsecret/secret.h>

namespace ostrel::platform {

struct SecretApi {
  // libsecret-1
  decltype(&::secret_service_get_type) service_get_type;
  decltype(&::secret_error_get_quark) error_get_quark;
  decltype(&::secret_service_open_sync) service_open_sync;
  decltype(&::secret_service_search_sync) service_search_sync;
  decltype(&::secret_service_store_sync) service_store_sync;
  decltype(&::secret_item_get_locked) item_get_locked;
  decltype(&::secret_item_get_secret) item_get_secret;
  decltype(&::secret_item_set_secret_sync) item_set_secret_sync;
  decltype(&::secret_item_delete_sync) item_delete_sync;
  decltype(&::secret_value_new) value_new;
  decltype(&::secret_value_get) value_get;
  decltype(&::secret_value_unref) value_unref;
  // glib-2.0
  decltype(&::g_error_free) error_free;
  decltype(&::g_hash_table_new) hash_table_new;
  decltype(&::g_hash_table_insert) hash_table_insert;
  decltype(&::g_hash_table_unref) hash_table_unref;
  decltype(&::g_str_hash) str_hash;
  decltype(&::g_str_equal) str_equal;
  decltype(&::g_list_free_full) list_free_full;
  // gobject-2.0
  decltype(&::g_object_unref) object_unref;
  // gio-2.0
  decltype(&::g_cancellable_new) cancellable_new;
  decltype(&::g_cancellable_cancel) cancellable_cancel;
  decltype(&::g_io_error_quark) io_error_quark;
  decltype(&::g_dbus_error_quark) dbus_error_quark;
};

// Loads the libraries once, from whichever thread comes first. nullptr when one of them or one of
// the functions is missing; that stays so for the whole process.
const SecretApi* secret_api();

}  // namespace ostrel::platform
