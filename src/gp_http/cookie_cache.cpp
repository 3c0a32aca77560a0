/*
 * Keeps one optional Cookie text behind a shared mutex in a function-local static, created on
 * first use. get and set work only through a CookieCacheLock that holds the exclusive side.
 * cached_cookies only tries the shared side and returns a copy.
 */
#include "gp_http/cookie_cache.hpp"

namespace ostrel::gp_http {
namespace {

struct Cache {
  std::shared_mutex mu;
  std::optional<std::string> header;
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

const std::optional<std::string>& CookieCacheLock::get() const { return cache().header; }

void CookieCacheLock::set(std::optional<std::string> header) { cache().header = std::move(header); }

CookieCacheLock lock_cookie_cache() {
  return CookieCacheLock(std::unique_lock<std::shared_mutex>(cache().mu));
}

std::optional<std::string> cached_cookies() {
  Cache& c = cache();
  std::shared_lock<std::shared_mutex> lock(c.mu, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return c.header;
}

}  // namespace ostrel::gp_http
