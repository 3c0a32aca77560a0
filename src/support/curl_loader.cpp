/*
 * Resolves the libcurl functions the program calls from the shared library at run time into one
 * static table, then runs global init. curl_api guards the load with call_once, so later callers
 * get the same table or the same nullptr without retrying.
 */
#include "support/curl_loader.hpp"

#include <dlfcn.h>

#include <mutex>

namespace ostrel::support {

namespace {

// Casts the dlsym result to the exact function type of the table field; false when the symbol is
// absent.
template <class Fn>
bool resolve(void* lib, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(dlsym(lib, name));
  return out != nullptr;
}

const CurlApi* load() {
  // RTLD_NOW resolves every symbol at load, so a library missing a dependency fails here rather
  // than at a later call; RTLD_LOCAL keeps its symbols out of the global namespace.
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return nullptr;
  static CurlApi api{};
  bool ok = resolve(lib, "curl_global_init", api.global_init) && resolve(lib, "curl_easy_init", api.easy_init) &&
            resolve(lib, "curl_easy_cleanup", api.easy_cleanup) && resolve(lib, "curl_easy_reset", api.easy_reset) &&
            resolve(lib, "curl_easy_setopt", api.easy_setopt) &&
            resolve(lib, "curl_easy_getinfo", api.easy_getinfo) &&
            resolve(lib, "curl_easy_perform", api.easy_perform) &&
            resolve(lib, "curl_easy_strerror", api.easy_strerror) &&
            resolve(lib, "curl_slist_append", api.slist_append) &&
            resolve(lib, "curl_slist_free_all", api.slist_free_all) && resolve(lib, "curl_url", api.url) &&
            resolve(lib, "curl_url_set", api.url_set) && resolve(lib, "curl_url_get", api.url_get) &&
            resolve(lib, "curl_url_cleanup", api.url_cleanup) && resolve(lib, "curl_free", api.free);
  if (!ok) {
    dlclose(lib);
    return nullptr;
  }
  // A failure here resurfaces as an error of the first request, as curl_easy_init retries it.
  api.global_init(CURL_GLOBAL_DEFAULT);
  // Never closed: handles and callbacks may live until the process ends.
  return &api;
}

}  // namespace

const CurlApi* curl_api() {
  static std::once_flag once;
  static const CurlApi* api = nullptr;
  std::call_once(once, [] { api = load(); });
  return api;
}

}  // namespace ostrel::support
