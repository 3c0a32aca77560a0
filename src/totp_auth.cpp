/*
 * Implements RFC 6238 codes over a base32 secret held in the credential store. decode_secret turns
 * the stored text into key bytes, time_step maps a clock reading to a 30-second counter, and
 * code_for_step derives six digits from HMAC-SHA-1 of that counter. verify_code, create_secret and
 * delete_secret each check the service/account address first, then read, write or remove the store
 * entry, turning store and crypto errors into failure messages.
 */
#include "totp_auth.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <exception>

#include "logging.hpp"
#include "platform/credential_store.hpp"
#include "support/crypto.hpp"

namespace ostrel::totp_auth {
namespace {

constexpr std::string_view kTarget = "ostrel::totp_auth";

// Shared by the three store operations so an address rejection reads the same in each.
std::string keychain_init_error(const platform::CredentialError& e) {
  return fmt::format("Keychain init error: {}", e.message);
}

}  // namespace

std::optional<std::uint64_t> time_step(support::SysTime t) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  // A moment before the epoch has no step; 59 s after it gives step 59 / 30 = 1.
  if (seconds < 0) return std::nullopt;
  return static_cast<std::uint64_t>(seconds) / kStepSeconds;
}

std::string code_for_step(std::string_view secret, std::uint64_t step) {
  std::array<char, 8> counter{};
  // Writes the step big-endian into eight bytes, as RFC 4226 requires; step 1 becomes seven zero
  // bytes followed by 0x01.
  for (int i = 7; i >= 0; --i) {
    counter[static_cast<std::size_t>(i)] = static_cast<char>(step & 0xFF);
    step >>= 8;
  }
  const std::string mac = support::crypto::hmac_sha1(secret, std::string_view(counter.data(), counter.size()));
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(mac[i])); };
  // Dynamic truncation: the low nibble of the last MAC byte picks an offset of 0 to 15, so offset
  // + 3 is at most 18 and stays inside the 20-byte SHA-1 output.
  const std::size_t offset = byte(mac.size() - 1) & 0x0F;
  // Masking the top bit keeps the 31-bit value non-negative before it is reduced to six digits.
  const std::uint32_t binary = ((byte(offset) & 0x7F) << 24) | (byte(offset + 1) << 16) | (byte(offset + 2) << 8) |
                               byte(offset + 3);
  // Zero-padded to six digits, so a remainder of 42 becomes "000042".
  return fmt::format("{:06}", binary % 1000000);
}

std::optional<std::string> decode_secret(std::string_view text) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a';
    } else if (c >= '2' && c <= '7') {
      v = c - '2' + 26;
    } else {
      // Any other character, '=' padding and spaces included, rejects the whole text.
      return std::nullopt;
    }
    acc = (acc << 5) | static_cast<std::uint32_t>(v);
    bits += 5;
    // Each character adds five bits, and a byte is emitted once eight are pending. Fewer than
    // eight bits left at the end are dropped, so 32 characters (160 bits) give exactly 20 bytes.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

Result<std::optional<std::uint64_t>> verify_code(std::string_view account, std::string_view code,
                                                 const support::Clock& clock) {
  if (auto ok = platform::CredentialStore::check_address(kService, account); !ok) {
    return fail(keychain_init_error(ok.error()));
  }
  auto stored = platform::current_credential_store().get(kService, account);
  if (!stored) return fail(fmt::format("Failed to read secret from keychain: {}", stored.error().message));
  // Lower-case text decodes the same as upper case.
  auto secret = decode_secret(*stored);
  if (!secret) return fail("Invalid TOTP secret: the secret is not valid base32 text");
  // The length check runs on the decoded bytes; a 10-byte secret is reported as 80 bits against
  // the 128 required.
  if (secret->size() < kMinSecretBytes) {
    return fail(fmt::format("Failed to create TOTP: the secret must be at least {} bits, it has {} bits",
                            kMinSecretBytes * 8, secret->size() * 8));
  }

  auto now = time_step(clock.now());
  // A clock before the epoch counts as a non-match, not as an error.
  if (!now) return std::optional<std::uint64_t>();
  bool matched = false;
  // The window is kSkewSteps either side of now. Its start is clamped at 0, so at step 1 the loop
  // checks steps 0 to 3 instead of wrapping around.
  for (std::uint64_t step = *now >= kSkewSteps ? *now - kSkewSteps : 0; step <= *now + kSkewSteps; ++step) {
    if (support::crypto::constant_time_equal(code_for_step(*secret, step), code)) {
      matched = true;
      break;
    }
  }
  if (!matched) return std::optional<std::uint64_t>();
  // The step of the moment of login, not the one whose code matched.
  return time_step(clock.now());
}

Result<std::string> create_secret(std::string_view account) {
  auto& store = platform::current_credential_store();
  if (auto ok = platform::CredentialStore::check_address(kService, account); !ok) {
    return fail(keychain_init_error(ok.error()));
  }
  // A second client under a name in use must not take over the first one's secret.
  auto existing = store.get(kService, account);
  // A successful read means the name is taken. Any read error other than NotFound also stops
  // creation, rather than the name being treated as free.
  if (existing) return fail("Failed to store secret in keychain: an entry for this client already exists");
  if (existing.error().kind != platform::CredentialError::Kind::NotFound) {
    return fail(fmt::format("Failed to store secret in keychain: {}", existing.error().message));
  }

  std::string encoded;
  try {
    // 20 random bytes are 160 bits, exactly 32 base32 characters. An exception from generation or
    // encoding becomes a failure result instead of escaping.
    encoded = support::crypto::base32_encode(support::crypto::random_bytes(20));
  } catch (const std::exception& e) {
    return fail(fmt::format("Failed to store secret in keychain: {}", e.what()));
  }
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  // The text stored here has had any '=' padding stripped, which decode_secret would reject.
  if (auto st = store.set(kService, account, encoded); !st) {
    return fail(fmt::format("Failed to store secret in keychain: {}", st.error().message));
  }
  // Only the account name is logged, never the secret.
  logging::info(kTarget, "Stored TOTP secret", {logging::text("keychain_ref", account)});
  return encoded;
}

Status delete_secret(std::string_view account) {
  if (auto ok = platform::CredentialStore::check_address(kService, account); !ok) {
    return fail(keychain_init_error(ok.error()));
  }
  auto removed = platform::current_credential_store().remove(kService, account);
  // NotFound counts as success, so deleting twice succeeds and logs both times.
  if (!removed && removed.error().kind != platform::CredentialError::Kind::NotFound) {
    return fail(fmt::format("Failed to delete keychain entry: {}", removed.error().message));
  }
  logging::info(kTarget, "Deleted TOTP secret", {logging::text("keychain_ref", account)});
  return {};
}

}  // namespace ostrel::totp_auth
