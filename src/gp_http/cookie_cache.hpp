#pragma once
// The process-wide Google Play cookie cache: one optional Cookie header text. The bootstrap holds
// the exclusive side for its whole run; request builders only try the shared side and go on
// without cookies when it is taken, so no request ever waits on a running bootstrap.
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace ostrel::gp_http {

// Exclusive hold of the cache, released when the holder is destroyed.
class CookieCacheLock {
 public:
  CookieCacheLock(CookieCacheLock&&) noexcept = default;
  CookieCacheLock& operator=(CookieCacheLock&&) noexcept = default;
  ~CookieCacheLock() = default;

  const std::optional<std::string>& get() const;
  // Only the cookie bootstrap writes the cache; tests also use it to empty it again.
  void set(std::optional<std::string> header);

 private:
  friend CookieCacheLock lock_cookie_cache();
  explicit CookieCacheLock(std::unique_lock<std::shared_mutex> lock) : lock_(std::move(lock)) {}
  std::unique_lock<std::shared_mutex> lock_;
};

// Waits for the exclusive lock (blocks the calling worker thread).
CookieCacheLock lock_cookie_cache();

// A copy of the cached text; nothing when the cache is empty or a writer holds it right now.
// Never waits.
std::optional<std::string> cached_cookies();

}  // namespace ostrel::gp_http
