// Secrets in the system credential store and the command-line clients that log in with
// one-time passwords. Only the AI key is ever answered in clear; store keys show masked hints.
#include <fmt/format.h>

#include <chrono>
#include <set>

#include "db/database.hpp"
#include "lib/command_impl.hpp"
#include "platform/executables.hpp"
#include "store_credentials.hpp"
#include "support/clock.hpp"
#include "support/text.hpp"
#include "totp_auth.hpp"

namespace ostrel::lib::detail {

Result<std::string> cmd_get_api_key(const Env&) { return json_text(store_credentials::get_ai_api_key()); }

Result<std::string> cmd_save_api_key(const Env& env) {
  TRY(key, env.args.text("apiKey"));
  if (auto st = store_credentials::save_ai_api_key(key); !st) return fail(st.error());
  return json_null();
}

Result<std::string> cmd_save_play_store_credential(const Env& env) {
  TRY(json_key, env.args.text("jsonKey"));
  if (auto st = store_credentials::save_play_store_credential(json_key); !st) return fail(st.error());
  return json_null();
}

Result<std::string> cmd_save_apple_store_credential(const Env& env) {
  TRY(issuer, env.args.text("issuerId"));
  TRY(key_id, env.args.text("keyId"));
  TRY(p8, env.args.text("p8Key"));
  if (auto st = store_credentials::save_apple_store_credential(issuer, key_id, p8); !st) return fail(st.error());
  return json_null();
}

Result<std::string> cmd_delete_play_store_credential(const Env&) {
  if (auto st = store_credentials::delete_play_store_credential(); !st) return fail(st.error());
  return json_null();
}

Result<std::string> cmd_delete_apple_store_credential(const Env&) {
  if (auto st = store_credentials::delete_apple_store_credential(); !st) return fail(st.error());
  return json_null();
}

Result<std::string> cmd_get_store_credential_status(const Env&) {
  return store_credentials::get_credential_status().to_json();
}

Result<std::string> cmd_list_cli_clients(const Env& env) {
  TRY(db, env.db());
  auto rows = db->list_cli_clients();
  if (!rows) return fail("DB error: " + rows.error());
  return json_list(*rows);
}

Result<std::string> cmd_revoke_cli_client(const Env& env) {
  TRY(db, env.db());
  TRY(id, env.args.id("id"));
  // The row goes first: from then on the client cannot log in, whatever happens to its secret.
  auto keychain_ref = db->revoke_cli_client(id);
  if (!keychain_ref) return fail("DB error: " + keychain_ref.error());
  if (auto st = totp_auth::delete_secret(*keychain_ref); !st) return fail(st.error());
  return json_null();
}

Result<std::string> cmd_create_cli_client(const Env& env) {
  TRY(db, env.db());
  TRY(name, env.args.text("name"));
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(env.clock().now().time_since_epoch()).count();

  // Two clients made in one millisecond must not share a credential name: take the next free
  // millisecond, and let create_secret refuse a name whose entry exists already.
  std::set<std::string> taken;
  if (auto clients = db->list_cli_clients()) {
    for (const auto& c : *clients) taken.insert(c.keychain_ref);
  }
  std::string keychain_ref;
  Result<std::string> secret = fail("");
  for (std::int64_t n = ms; n < ms + 1000; ++n) {
    keychain_ref = fmt::format("cli-totp-{}", n);
    if (taken.contains(keychain_ref)) continue;
    secret = totp_auth::create_secret(keychain_ref);
    if (secret || secret.error().find("already exists") == std::string::npos) break;
  }
  if (!secret) return fail(secret.error());

  auto id = db->create_cli_client(name, keychain_ref);
  if (!id) return fail("DB error: " + id.error());
  auto clients = db->list_cli_clients();
  if (!clients) return fail("DB error: " + clients.error());
  std::string created_at;
  for (const auto& c : *clients) {
    if (c.id == static_cast<std::uint64_t>(*id)) created_at = c.created_at;
  }
  Writer w;
  w.begin_object()
      .field_i64("id", *id)
      .field("name", name)
      .field("secret", *secret)
      .field("created_at", created_at)
      .end_object();
  return w.take();
}

Result<std::string> cmd_get_cli_install_status(const Env&) {
  const bool installed = platform::find_on_path("ostrel") || platform::find_on_path("Ostrel");
  std::string path;
  if (auto exe = platform::current_executable()) path = support::text::from_lossy(exe->string());
  Writer w;
  w.begin_object()
      .field_bool("installed", installed)
      .field("path", path)
      // The platform the program runs on (it is built for Linux here).
      .field("platform", "linux")
      .end_object();
  return w.take();
}

Result<std::string> cmd_install_cli(const Env&) {
  return json_text("CLI is automatically added to PATH by the installer. Restart your terminal if not found.");
}

}  // namespace ostrel::lib::detail
