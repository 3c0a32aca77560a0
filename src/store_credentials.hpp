#pragma once
// Secrets of the AI endpoint and of the two stores' publishing APIs, one credential-store entry
// each under the service "com.ostrel.store-credentials" (the entry name is the account). Secrets
// never reach a log line; the status shows masked hints only.
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace ostrel::store_credentials {

inline constexpr std::string_view kService = "com.ostrel.store-credentials";
inline constexpr std::string_view kAiApiKey = "ai-api-key";
inline constexpr std::string_view kPlayStoreJsonKey = "play-store-json-key";
inline constexpr std::string_view kAppleIssuerId = "apple-issuer-id";
inline constexpr std::string_view kAppleKeyId = "apple-key-id";
inline constexpr std::string_view kAppleP8Key = "apple-p8-key";

struct StoreCredentialStatus {
  bool play_store_configured = false;
  bool apple_store_configured = false;
  std::string play_store_hint;
  std::string apple_key_id_hint;
  std::string apple_issuer_id_hint;

  bool operator==(const StoreCredentialStatus&) const = default;
  // Compact JSON, keys in field order.
  std::string to_json() const;
};

struct AppleCredentials {
  std::string issuer_id;
  std::string key_id;
  std::string private_key;  // PEM text
};

// One entry of the service, in the process's current credential store.
// Any failure (missing, no access, not text) reads as nothing.
std::optional<std::string> get_entry(std::string_view name);
// "Keychain init error: ..." when the entry cannot be addressed, "Failed to store in keychain: ...".
Status set_entry(std::string_view name, std::string_view text);
// A missing entry counts as deleted (with a warning). "Failed to delete keychain entry: ...".
Status delete_entry(std::string_view name);

// The stored key, or "" when there is none.
std::string get_ai_api_key();
// An empty key deletes the entry.
Status save_ai_api_key(std::string_view key);

Result<std::string> get_play_store_json_key();
// The text must be a JSON object with "client_email" and "private_key"; it is stored unchanged.
Status save_play_store_credential(std::string_view json_key);
Status delete_play_store_credential();

// Checked in order (issuer ID, key ID, PEM private key), then written unchanged in that order.
Status save_apple_store_credential(std::string_view issuer_id, std::string_view key_id,
                                   std::string_view private_key);
Result<AppleCredentials> get_apple_credentials();
Status delete_apple_store_credential();

// Never fails; unreadable entries count as missing.
StoreCredentialStatus get_credential_status();

// The masks of the status hints. Lengths count bytes; a cut never splits a character.
std::string mask_email(std::string_view email);
std::string mask_key_id(std::string_view key_id);
std::string mask_issuer_id(std::string_view issuer_id);

}  // namespace ostrel::store_credentials
