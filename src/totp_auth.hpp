#pragma once
// Time-based one-time passwords (RFC 6238: HMAC-SHA-1, six digits, 30-second steps from the Unix
// epoch) of command-line clients. Each client's secret lives only in the system credential store,
// service "com.ostrel.cli-totp", account = the client's keychain_ref; it is never logged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/clock.hpp"
#include "support/result.hpp"

namespace ostrel::totp_auth {

inline constexpr std::string_view kService = "com.ostrel.cli-totp";
inline constexpr std::uint64_t kStepSeconds = 30;
// Codes of this many steps either side of the current one are accepted as well.
inline constexpr std::uint64_t kSkewSteps = 2;
inline constexpr std::size_t kMinSecretBytes = 16;

// The time step of a moment; nullopt before the Unix epoch.
std::optional<std::uint64_t> time_step(support::SysTime t);

// The six-digit code of a step for a decoded secret.
std::string code_for_step(std::string_view secret, std::uint64_t step);

// RFC 4648 base32 without padding ("A"-"Z", "2"-"7"; lower case read as upper case).
std::optional<std::string> decode_secret(std::string_view text);

// The current time step when `code` is the code of one of the steps t-2 … t+2 for the account's
// secret, nullopt when it is not. The code is compared exactly as given, in constant time per
// candidate. Errors: "Keychain init error: {}", "Failed to read secret from keychain: {}",
// "Invalid TOTP secret: {}", "Failed to create TOTP: {}".
Result<std::optional<std::uint64_t>> verify_code(std::string_view account, std::string_view code,
                                                 const support::Clock& clock = support::system_clock());

// Makes a fresh 20-byte secret, stores it under the account and returns its base32 text (32
// characters). An account that already has an entry is refused, so a client's secret is never
// replaced by another's. Errors: "Keychain init error: {}", "Failed to store secret in keychain: {}".
Result<std::string> create_secret(std::string_view account);

// Removes the account's secret; a missing entry counts as removed. Errors: "Keychain init error:
// {}", "Failed to delete keychain entry: {}".
Status delete_secret(std::string_view account);

}  // namespace ostrel::totp_auth
