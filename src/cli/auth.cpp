// The one-time-password login that every command-line run passes first.
#include <fmt/format.h>

#include "cli/cli.hpp"
#include "cli/common.hpp"
#include "settings.hpp"
#include "totp_auth.hpp"

namespace ostrel::cli {

namespace {
constexpr std::string_view kAlreadyUsed = "OTP already used. Wait for the next code (30s window).";
}  // namespace

Status verify_cli_auth(std::optional<std::string_view> code) {
  if (!settings::load_settings().cliAuthEnabled) return {};
  if (!code) return fail("CLI authentication is enabled. Provide --otp <code> or set OSTREL_OTP env var.");

  auto database = detail::open_database();
  if (!database) return fail(database.error());
  auto clients = database->list_cli_clients();
  if (!clients) return fail(fmt::format("DB error: {}", clients.error()));
  if (clients->empty()) {
    return fail("CLI auth is enabled but no clients are registered. Create one in Settings > CLI / Agent Access.");
  }

  for (const auto& client : *clients) {
    auto step = totp_auth::verify_code(client.keychain_ref, *code);
    // A client whose secret cannot be read or used counts as not matching.
    if (!step || !*step) continue;
    // last_used_step 0 means the client has never logged in.
    if (client.last_used_step != 0 && **step <= client.last_used_step) return fail(std::string(kAlreadyUsed));
    // The store records the step only while it is later than the stored one, so of two runs racing
    // with the same code only one gets in; a step that cannot be recorded lets nobody in.
    auto recorded = database->update_cli_client_step(client.id, **step);
    if (!recorded) return fail(fmt::format("DB error: {}", recorded.error()));
    if (!*recorded) return fail(std::string(kAlreadyUsed));
    return {};
  }
  return fail("Invalid OTP. Generate a fresh code from your TOTP secret.");
}

}  // namespace ostrel::cli
