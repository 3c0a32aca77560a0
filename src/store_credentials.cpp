/*
 * Keeps store credentials and the AI key as named entries of the platform credential store under
 * the single service kService, checking input before any write. get_entry, set_entry and
 * delete_entry are the only paths to the store here. Each first checks the address with
 * check_address, then fetches the store from current_credential_store_ptr on every call.
 * get_credential_status reads all four store entries and reports what is configured, with masked
 * hints instead of the secrets.
 */
#include "store_credentials.hpp"

#include <nlohmann/json.hpp>

#include "logging.hpp"
#include "platform/credential_store.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace ostrel::store_credentials {
namespace {

constexpr std::string_view kTarget = "ostrel::store_credentials";
using platform::CredentialError;
using platform::CredentialStore;
namespace text = support::text;

// Checks only that both keys are present; their values may be of any type.
bool has_both_fields(const support::json::Value& v) {
  return v.is_object() && v.contains("client_email") && v.contains("private_key");
}

}  // namespace

std::string StoreCredentialStatus::to_json() const {
  support::json::Writer w;
  w.begin_object()
      .field_bool("play_store_configured", play_store_configured)
      .field_bool("apple_store_configured", apple_store_configured)
      .field("play_store_hint", play_store_hint)
      .field("apple_key_id_hint", apple_key_id_hint)
      .field("apple_issuer_id_hint", apple_issuer_id_hint)
      .end_object();
  return w.take();
}

std::optional<std::string> get_entry(std::string_view name) {
  // A bad address and any failed read both come back as nullopt, so callers treat them like a
  // missing entry.
  if (!CredentialStore::check_address(kService, name)) return std::nullopt;
  auto store = platform::current_credential_store_ptr();
  auto value = store->get(kService, name);
  if (!value) return std::nullopt;
  return std::move(*value);
}

Status set_entry(std::string_view name, std::string_view value) {
  if (auto ok = CredentialStore::check_address(kService, name); !ok)
    return fail("Keychain init error: " + ok.error().message);
  auto store = platform::current_credential_store_ptr();
  if (auto ok = store->set(kService, name, value); !ok)
    return fail("Failed to store in keychain: " + ok.error().message);
  return {};
}

Status delete_entry(std::string_view name) {
  if (auto ok = CredentialStore::check_address(kService, name); !ok)
    return fail("Keychain init error: " + ok.error().message);
  auto store = platform::current_credential_store_ptr();
  auto removed = store->remove(kService, name);
  if (removed) return {};
  // A missing entry counts as deleted, so deleting twice, or deleting what was never saved,
  // succeeds with a warning.
  if (removed.error().kind == CredentialError::Kind::NotFound) {
    logging::warn(kTarget, "Keychain entry not found, skipping delete", {logging::text("key", name)});
    return {};
  }
  return fail("Failed to delete keychain entry: " + removed.error().message);
}

std::string get_ai_api_key() { return get_entry(kAiApiKey).value_or(""); }

Status save_ai_api_key(std::string_view key) {
  // An empty key removes the stored one instead of storing an empty string.
  if (key.empty()) return delete_entry(kAiApiKey);
  if (auto st = set_entry(kAiApiKey, key); !st) return st;
  logging::info(kTarget, "Saved AI API key to keychain");
  return {};
}

Result<std::string> get_play_store_json_key() {
  auto key = get_entry(kPlayStoreJsonKey);
  if (!key) return fail("Play Store credentials not configured. Add them in Settings.");
  return std::move(*key);
}

Status save_play_store_credential(std::string_view json_key) {
  auto parsed = support::json::parse(json_key);
  if (!parsed) return fail("Invalid JSON: " + parsed.error());
  if (!has_both_fields(*parsed))
    return fail("JSON key must contain 'client_email' and 'private_key' fields");
  // The text is stored exactly as passed; the parse above only validates it.
  if (auto st = set_entry(kPlayStoreJsonKey, json_key); !st) return st;
  logging::info(kTarget, "Saved Play Store service account JSON key to keychain");
  return {};
}

Status delete_play_store_credential() {
  if (auto st = delete_entry(kPlayStoreJsonKey); !st) return st;
  logging::info(kTarget, "Deleted Play Store credential from keychain");
  return {};
}

Status save_apple_store_credential(std::string_view issuer_id, std::string_view key_id,
                                   std::string_view private_key) {
  if (text::trim(issuer_id).empty()) return fail("Issuer ID is required");
  if (text::trim(key_id).empty()) return fail("Key ID is required");
  // This is only a substring test. An ID that is empty after trimming, or a key without this
  // marker, is refused before anything is written.
  if (private_key.find("BEGIN PRIVATE KEY") == std::string_view::npos)
    return fail("P8 key must be a valid Apple private key (PEM format)");
  // Stored as given: the IDs are not trimmed.
  if (auto st = set_entry(kAppleIssuerId, issuer_id); !st) return st;
  // The writes are not undone on failure: if this one fails, the issuer ID written just before
  // stays stored.
  if (auto st = set_entry(kAppleKeyId, key_id); !st) return st;
  if (auto st = set_entry(kAppleP8Key, private_key); !st) return st;
  logging::info(kTarget, "Saved Apple Store Connect credentials to keychain");
  return {};
}

Result<AppleCredentials> get_apple_credentials() {
  AppleCredentials out;
  auto issuer = get_entry(kAppleIssuerId);
  if (!issuer) return fail("Apple Store Connect Issuer ID not configured. Add it in Settings.");
  auto key_id = get_entry(kAppleKeyId);
  if (!key_id) return fail("Apple Store Connect Key ID not configured. Add it in Settings.");
  auto p8 = get_entry(kAppleP8Key);
  if (!p8) return fail("Apple Store Connect P8 key not configured. Add it in Settings.");
  out.issuer_id = std::move(*issuer);
  out.key_id = std::move(*key_id);
  out.private_key = std::move(*p8);
  return out;
}

Status delete_apple_store_credential() {
  for (auto name : {kAppleIssuerId, kAppleKeyId, kAppleP8Key}) {
    // Stops at the first hard failure and leaves the later entries in place; missing entries are
    // skipped by delete_entry.
    if (auto st = delete_entry(name); !st) return st;
  }
  logging::info(kTarget, "Deleted Apple Store Connect credentials from keychain");
  return {};
}

std::string mask_email(std::string_view email) {
  auto at = email.find('@');
  if (at == std::string_view::npos) return "***";
  std::string_view local = email.substr(0, at);
  std::string_view domain = email.substr(at + 1);
  std::string out = local.size() <= 1 ? "***" : std::string(text::cut_bytes(local, 1)) + "***";
  out += "@";
  auto dot = domain.find('.');
  if (dot == std::string_view::npos) {
    out += "***";
  } else {
    std::string_view after = domain.substr(dot + 1);
    if (dot > 1) out += text::cut_bytes(domain, 1);
    out += "***.";
    out += after;
  }
  return out;
}

std::string mask_key_id(std::string_view key_id) {
  if (key_id.size() <= 3) return "***";
  return std::string(text::cut_bytes(key_id, 3)) + "***";
}

std::string mask_issuer_id(std::string_view issuer_id) {
  // Eight bytes or fewer give just "***", so the kept head and tail of four bytes each never cover
  // the whole ID.
  if (issuer_id.size() <= 8) return "***";
  return std::string(text::cut_bytes(issuer_id, 4)) + "***..." +
         std::string(text::tail_bytes(issuer_id, 4));
}

StoreCredentialStatus get_credential_status() {
  StoreCredentialStatus status;
  auto play = get_entry(kPlayStoreJsonKey);
  auto issuer = get_entry(kAppleIssuerId);
  auto key_id = get_entry(kAppleKeyId);
  auto p8 = get_entry(kAppleP8Key);

  status.play_store_configured = play.has_value();
  // Apple counts as configured only when all three entries exist, yet each hint is filled from
  // whatever entry is present.
  status.apple_store_configured = issuer && key_id && p8;
  if (play) {
    // An unparseable stored key, a non-object, or a non-string client_email leaves the hint empty
    // while play_store_configured stays true.
    if (auto parsed = support::json::parse(*play); parsed && parsed->is_object()) {
      auto it = parsed->find("client_email");
      if (it != parsed->end() && it->is_string())
        status.play_store_hint = mask_email(it->get_ref<const std::string&>());
    }
  }
  if (key_id) status.apple_key_id_hint = mask_key_id(*key_id);
  if (issuer) status.apple_issuer_id_hint = mask_issuer_id(*issuer);
  return status;
}

}  // namespace ostrel::store_credentials
