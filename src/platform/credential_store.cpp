/*
 * Implements the shared address check, the in-memory test backend and the process-wide store slot.
 * get, set and remove check (service, account) before taking the lock, so a bad address is
 * reported even while a failure is injected. The memory backend keeps secrets in a map guarded by
 * one mutex and checks fail_all_ before fail_writes_. The slot is filled on first use with the
 * Secret Service store and can be replaced outright or for a scope.
 */
#include "platform/credential_store.hpp"

#include "support/text.hpp"

namespace ostrel::platform {

CredentialError CredentialError::not_found() {
  return {Kind::NotFound, "No matching entry found in secure storage"};
}
CredentialError CredentialError::no_access(std::string_view cause) {
  return {Kind::NoStorageAccess, "Couldn't access platform secure storage: " + std::string(cause)};
}
CredentialError CredentialError::platform(std::string_view cause) {
  return {Kind::PlatformFailure, "Platform secure storage failure: " + std::string(cause)};
}
CredentialError CredentialError::bad_encoding() {
  return {Kind::BadEncoding, "Data is not UTF-8 encoded"};
}
CredentialError CredentialError::invalid(std::string_view attribute, std::string_view reason) {
  return {Kind::Invalid,
          "Attribute " + std::string(attribute) + " is invalid: " + std::string(reason)};
}

CredentialResult<void> CredentialStore::check_address(std::string_view service,
                                                      std::string_view account) {
  // service is checked before account, and the first failing rule is the one reported: an empty
  // service gives "Attribute service is invalid: cannot be empty".
  for (auto [name, value] : {std::pair{"service", service}, std::pair{"account", account}}) {
    if (value.empty()) return std::unexpected(CredentialError::invalid(name, "cannot be empty"));
    if (value.find('\0') != std::string_view::npos)
      return std::unexpected(CredentialError::invalid(name, "cannot contain a NUL character"));
    if (!support::text::is_valid_utf8(value))
      return std::unexpected(CredentialError::invalid(name, "is not UTF-8 text"));
  }
  return {};
}

// ---- in-memory backend

CredentialResult<std::string> MemoryCredentialStore::get(std::string_view service,
                                                         std::string_view account) {
  if (auto ok = check_address(service, account); !ok) return std::unexpected(ok.error());
  std::lock_guard lock(mu_);
  if (fail_all_) return std::unexpected(*fail_all_);
  auto it = entries_.find({std::string(service), std::string(account)});
  if (it == entries_.end()) return std::unexpected(CredentialError::not_found());
  // Undecodable bytes, such as put_raw can store, are reported as BadEncoding rather than
  // returned.
  if (!support::text::is_valid_utf8(it->second)) return std::unexpected(CredentialError::bad_encoding());
  return it->second;
}

CredentialResult<void> MemoryCredentialStore::set(std::string_view service,
                                                  std::string_view account,
                                                  std::string_view secret) {
  if (auto ok = check_address(service, account); !ok) return ok;
  std::lock_guard lock(mu_);
  if (fail_all_) return std::unexpected(*fail_all_);
  // A countdown of writes still allowed: fail_writes_after(2, e) lets two sets through (2, then 1,
  // then 0) and fails every set after that until fail_writes_after is called again. Writes refused
  // earlier in set do not use up the count.
  if (fail_writes_) {
    if (fail_writes_->first == 0) return std::unexpected(fail_writes_->second);
    --fail_writes_->first;
  }
  entries_[{std::string(service), std::string(account)}] = std::string(secret);
  return {};
}

CredentialResult<void> MemoryCredentialStore::remove(std::string_view service,
                                                     std::string_view account) {
  if (auto ok = check_address(service, account); !ok) return ok;
  std::lock_guard lock(mu_);
  if (fail_all_) return std::unexpected(*fail_all_);
  // remove never consults fail_writes_; only fail_all_ makes it fail by injection.
  if (entries_.erase({std::string(service), std::string(account)}) == 0)
    return std::unexpected(CredentialError::not_found());
  return {};
}

void MemoryCredentialStore::fail_with(std::optional<CredentialError> error) {
  std::lock_guard lock(mu_);
  fail_all_ = std::move(error);
}

void MemoryCredentialStore::fail_writes_after(std::size_t successful_writes, CredentialError error) {
  std::lock_guard lock(mu_);
  fail_writes_ = std::pair{successful_writes, std::move(error)};
}

void MemoryCredentialStore::put_raw(std::string_view service, std::string_view account,
                                    std::string bytes) {
  std::lock_guard lock(mu_);
  // No address check and no injected failure apply, so raw entries are placed even while other
  // calls would fail.
  entries_[{std::string(service), std::string(account)}] = std::move(bytes);
}

bool MemoryCredentialStore::contains(std::string_view service, std::string_view account) const {
  std::lock_guard lock(mu_);
  return entries_.count({std::string(service), std::string(account)}) != 0;
}

std::size_t MemoryCredentialStore::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

// ---- the process-wide store

namespace {

struct Current {
  std::mutex mu;
  std::shared_ptr<CredentialStore> store;
};

Current& current() {
  static Current* c = new Current();  // outlives static destructors that may still read secrets
  return *c;
}

}  // namespace

std::shared_ptr<CredentialStore> current_credential_store_ptr() {
  auto& c = current();
  std::lock_guard lock(c.mu);
  // Created on first use under the lock, so concurrent first callers share one store; after a null
  // store was set, the next call creates a fresh one.
  if (!c.store) c.store = make_secret_service_store();
  return c.store;
}

CredentialStore& current_credential_store() { return *current_credential_store_ptr(); }

void set_current_credential_store(std::shared_ptr<CredentialStore> store) {
  auto& c = current();
  std::lock_guard lock(c.mu);
  c.store = std::move(store);
}

ScopedCredentialStore::ScopedCredentialStore(std::shared_ptr<CredentialStore> store) {
  auto& c = current();
  std::lock_guard lock(c.mu);
  // previous_ may be null; restoring it then makes the next lookup create a new Secret Service
  // store. Nested scopes restore the outer store only when they end in reverse order of creation.
  previous_ = std::move(c.store);
  c.store = std::move(store);
}

ScopedCredentialStore::~ScopedCredentialStore() {
  auto& c = current();
  std::lock_guard lock(c.mu);
  c.store = std::move(previous_);
}

}  // namespace ostrel::platform
