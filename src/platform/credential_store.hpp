#pragma once
// The system credential store: secrets addressed by (service, account). The real backend is the
// Secret Service (libsecret); an in-memory one serves tests. No backend logs or shows a secret.
#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel::platform {

struct CredentialError {
  enum class Kind {
    NotFound,         // no such entry; the only failure callers tell apart
    NoStorageAccess,  // no Secret Service, a locked keyring, no answer in time
    PlatformFailure,  // anything else the service reported
    BadEncoding,      // the stored secret is not UTF-8 text
    TooLong,          // an attribute longer than the store allows
    Invalid,          // an attribute the store refuses
  };
  Kind kind;
  // The client's message, e.g. "No matching entry found in secure storage".
  std::string message;

  static CredentialError not_found();
  static CredentialError no_access(std::string_view cause);
  static CredentialError platform(std::string_view cause);
  static CredentialError bad_encoding();
  static CredentialError invalid(std::string_view attribute, std::string_view reason);
};

template <class T>
using CredentialResult = std::expected<T, CredentialError>;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Checks that (service, account) can address an entry at all, before any call is made.
  static CredentialResult<void> check_address(std::string_view service, std::string_view account);

  virtual CredentialResult<std::string> get(std::string_view service, std::string_view account) = 0;
  // Creates the entry or replaces its secret.
  virtual CredentialResult<void> set(std::string_view service, std::string_view account,
                                     std::string_view secret) = 0;
  virtual CredentialResult<void> remove(std::string_view service, std::string_view account) = 0;
};

// Secret Service over D-Bus: items with exactly the attributes "service" and "account", found by
// those two alone whatever schema stored them. Every call gives up after `timeout`, so a keyring
// that waits for an unlock prompt nobody answers cannot hang the caller.
std::shared_ptr<CredentialStore> make_secret_service_store(
    std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Process-local store for tests; a failure can be injected for the next calls.
class MemoryCredentialStore final : public CredentialStore {
 public:
  CredentialResult<std::string> get(std::string_view service, std::string_view account) override;
  CredentialResult<void> set(std::string_view service, std::string_view account,
                             std::string_view secret) override;
  CredentialResult<void> remove(std::string_view service, std::string_view account) override;

  // Every following call (of any kind) fails with this error until cleared with nullopt.
  void fail_with(std::optional<CredentialError> error);
  // Only writes fail, and only from the nth following write on (0: the next one).
  void fail_writes_after(std::size_t successful_writes, CredentialError error);
  // Stores raw bytes as they are, bypassing the text check of set (for undecodable entries).
  void put_raw(std::string_view service, std::string_view account, std::string bytes);
  bool contains(std::string_view service, std::string_view account) const;
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::optional<CredentialError> fail_all_;
  std::optional<std::pair<std::size_t, CredentialError>> fail_writes_;
};

// The store that the program's modules use: the Secret Service unless replaced.
CredentialStore& current_credential_store();
std::shared_ptr<CredentialStore> current_credential_store_ptr();
void set_current_credential_store(std::shared_ptr<CredentialStore> store);

// Puts a store in place for a scope and restores the previous one afterwards.
class ScopedCredentialStore {
 public:
  explicit ScopedCredentialStore(std::shared_ptr<CredentialStore> store);
  ~ScopedCredentialStore();
  ScopedCredentialStore(const ScopedCredentialStore&) = delete;
  ScopedCredentialStore& operator=(const ScopedCredentialStore&) = delete;

 private:
  std::shared_ptr<CredentialStore> previous_;
};

}  // namespace ostrel::platform
