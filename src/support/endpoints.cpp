/*
 * Builds the endpoint set from environment variables and publishes it through an atomic pointer,
 * so reads after the first take no lock. Every set, the first or a replacement, stays in a static
 * list for the whole process, so references handed out earlier stay valid.
 */
#include "support/endpoints.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace ostrel::support {

namespace {

void apply_env(std::string& field, const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return;
  std::string v = value;
  while (!v.empty() && v.back() == '/') v.pop_back();
  if (!v.empty()) field = std::move(v);
}

std::mutex mu;
std::atomic<const Endpoints*> current{nullptr};
// Replaced endpoints stay alive: callers may still hold a reference to them. Only tests replace
// them, a handful of times per process.
std::vector<std::unique_ptr<Endpoints>>& all_endpoints() {
  static std::vector<std::unique_ptr<Endpoints>> all;
  return all;
}

}  // namespace

Endpoints Endpoints::from_env() {
  Endpoints e;
  apply_env(e.itunes, "OSTREL_ITUNES_URL");
  apply_env(e.itunes_hints, "OSTREL_ITUNES_HINTS_URL");
  apply_env(e.play, "OSTREL_PLAY_URL");
  apply_env(e.asc, "OSTREL_ASC_URL");
  apply_env(e.play_api, "OSTREL_PLAY_API_URL");
  apply_env(e.google_oauth, "OSTREL_GOOGLE_OAUTH_URL");
  apply_env(e.feedback, "OSTREL_FEEDBACK_URL");
  // Unlike the URLs, the token is taken as is, even when empty.
  if (const char* token = std::getenv("OSTREL_FEEDBACK_TOKEN")) e.feedback_token = token;
  return e;
}

const Endpoints& endpoints() {
  // The acquire load pairs with the release store, so a reader that sees the pointer also sees the
  // finished Endpoints; the second check under the lock keeps two first callers from building
  // twice.
  if (const Endpoints* e = current.load(std::memory_order_acquire)) return *e;
  std::lock_guard lock(mu);
  if (const Endpoints* e = current.load(std::memory_order_acquire)) return *e;
  auto& all = all_endpoints();
  all.push_back(std::make_unique<Endpoints>(Endpoints::from_env()));
  current.store(all.back().get(), std::memory_order_release);
  return *all.back();
}

void set_endpoints(Endpoints e) {
  std::lock_guard lock(mu);
  auto& all = all_endpoints();
  all.push_back(std::make_unique<Endpoints>(std::move(e)));
  current.store(all.back().get(), std::memory_order_release);
}

}  // namespace ostrel::support
