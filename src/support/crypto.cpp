/*
 * Implements text encodings, digests, keyed hashes and key signing on OpenSSL's EVP and BIO
 * interfaces. The base64 and base32 routines work on a bit accumulator: bytes or symbols are
 * shifted in, and a whole output unit is emitted as soon as enough bits have gathered. Key reading
 * and signing clear OpenSSL's error queue first, so that openssl_reason reports the cause of the
 * current call. sign_jwt builds on base64url_encode and sign_sha256, and sign_sha256 turns an
 * ECDSA signature from DER into raw R||S. Raw OpenSSL objects are held by unique_ptr with small
 * deleters or by shared_ptr, so early returns free them.
 */
#include "support/crypto.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <fmt/format.h>

#include <array>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

namespace ostrel::support::crypto {
namespace {

// Each alphabet is indexed by a symbol's value, 6 bits for the base64 ones and 5 for kB32; the
// URL-safe alphabet differs from the standard one only in its last two symbols.
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kB64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kB32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Packs each three bytes into a 24-bit value and emits four 6-bit symbols. One or two bytes left
// at the end are zero-filled on the right and give two or three symbols, plus '=' when `pad` is
// set. Example: "M" is 0x4D, so v = 0x4D0000, and symbols 19 and 16 give "TQ" (or "TQ==").
std::string encode64(std::string_view data, const char* alphabet, bool pad) {
  std::string out;
  // Four symbols for each started group of three bytes, which is the padded length; unpadded
  // output is shorter.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size so that only full triples are taken here, without underflow for sizes
  // below 2.
  for (; i + 2 < data.size(); i += 3) {
    // Casting through uint8_t keeps bytes above 0x7F from sign-extending into the upper bits.
    std::uint32_t v = (std::uint8_t(data[i]) << 16) | (std::uint8_t(data[i + 1]) << 8) |
                      std::uint8_t(data[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  std::size_t rest = data.size() - i;
  if (rest == 1) {
    std::uint32_t v = std::uint8_t(data[i]) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    std::uint32_t v = (std::uint8_t(data[i]) << 16) | (std::uint8_t(data[i + 1]) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

// HMAC reports the digest length in `len` (20 for SHA-1, 32 for SHA-256), so the result holds just
// those bytes of the EVP_MAX_MD_SIZE buffer.
std::string hmac(const EVP_MD* md, std::string_view key, std::string_view message) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(), &len);
  return std::string(reinterpret_cast<const char*>(out.data()), len);
}

// Standard alphabet only; -1 marks anything else, '=' included, which the strict decoder then
// tells apart.
int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The reason of OpenSSL's most recent error, and the queue cleared; `fallback` when it is empty.
std::string openssl_reason(std::string_view fallback) {
  unsigned long last = 0;
  while (unsigned long e = ERR_get_error()) last = e;
  if (last == 0) return std::string(fallback);
  const char* reason = ERR_reason_error_string(last);
  const char* lib = ERR_lib_error_string(last);
  // When OpenSSL has no text for the code, the code itself is shown as eight hex digits; the
  // library name follows in parentheses when known.
  std::string out = reason ? reason : fmt::format("error {:08X}", last);
  if (lib) out = fmt::format("{} ({})", out, lib);
  return out;
}

// Deleters for unique_ptr, so the OpenSSL objects are freed on every return path.
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct EcdsaSigFree {
  void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};

// Both spellings of the curve's name are accepted; a key without a group fails the lookup and
// counts as not P-256.
bool is_p256(EVP_PKEY* key) {
  char name[64] = {};
  std::size_t len = 0;
  if (EVP_PKEY_get_group_name(key, name, sizeof name, &len) != 1) return false;
  return std::strcmp(name, "prime256v1") == 0 || std::strcmp(name, "P-256") == 0;
}

// DER ECDSA-Sig-Value to the fixed-width R||S form.
Result<std::string> ecdsa_der_to_raw(const std::string& der) {
  // d2i_ECDSA_SIG advances the pointer it is given past what it parsed, hence a local copy.
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<ECDSA_SIG, EcdsaSigFree> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
  if (!sig) return fail(openssl_reason("bad ECDSA signature"));
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(sig.get(), &r, &s);
  // R and S are each left-padded with zeros to 32 bytes, so a short value such as a 31-byte R
  // still fills its half; BN_bn2binpad gives -1 when a value needs more room.
  std::string out(64, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (BN_bn2binpad(r, o, 32) != 32 || BN_bn2binpad(s, o + 32, 32) != 32)
    return fail("ECDSA signature too long");
  return out;
}

}  // namespace

// Gathers six bits per symbol and emits a byte whenever eight or more are held; padding is counted
// up front so the loop stops before it. Example: "TQ==" has pad 2, so T and Q give 12 bits, one
// byte 0x4D, and 4 left-over bits that are zero.
Result<std::string> base64_decode_strict(std::string_view text) {
  // The empty text passes this check and the loop and gives an empty result.
  if (text.size() % 4 != 0) return fail(fmt::format("Invalid input length {}.", text.size()));
  std::size_t pad = 0;
  // Only the last one or two characters count as padding; an '=' earlier is met inside the loop
  // and reported as invalid padding.
  if (!text.empty() && text.back() == '=') pad = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  const std::size_t data_end = text.size() - pad;
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_end; ++i) {
    const int v = b64_value(text[i]);
    if (v < 0) {
      if (text[i] == '=') return fail(fmt::format("Invalid padding, offset {}.", i));
      return fail(fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned>(std::uint8_t(text[i])), i));
    }
    // Only the low bits still unconsumed matter; higher bits shifted out of the unsigned
    // accumulator are dropped without harm.
    acc = (acc << 6) | std::uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Left-over bits must be zero, or the text is not what any encoder writes.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    return fail(fmt::format("Invalid last symbol {}, offset {}.",
                            static_cast<unsigned>(std::uint8_t(text[data_end - 1])), data_end - 1));
  }
  return out;
}

std::string base64_encode(std::string_view data) { return encode64(data, kB64, true); }

std::string base64url_encode(std::string_view data) { return encode64(data, kB64Url, false); }

// Lenient: accepts the standard and the URL-safe alphabet, skips white space, and ends the data at
// the first '='. Left-over bits that make no whole byte are dropped, so "TQ" without padding still
// gives 0x4D.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  bool padding = false;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+' || c == '-') v = 62;
    else if (c == '/' || c == '_') v = 63;
    else if (c == '=') { padding = true; continue; }
    else if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
    else return std::nullopt;
    if (padding) return std::nullopt;  // data after padding
    acc = (acc << 6) | std::uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// Emits a symbol per five bits; the last partial group is zero-filled on the right, then '=' pads
// to a multiple of eight symbols. Example: "f" (0x66) gives symbols 12 and 24, so "MY======".
std::string base32_encode(std::string_view data) {
  std::string out;
  std::uint64_t acc = 0;
  int bits = 0;
  for (unsigned char c : data) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += kB32[(acc >> bits) & 31];
    }
  }
  if (bits > 0) out += kB32[(acc << (5 - bits)) & 31];
  while (out.size() % 8 != 0) out += '=';
  return out;
}

// Lower case maps to the same values as upper case; '=', white space and '-' are skipped anywhere,
// and bits short of a byte at the end are dropped.
std::optional<std::string> base32_decode(std::string_view text) {
  std::string out;
  std::uint64_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a';
    else if (c >= '2' && c <= '7') v = c - '2' + 26;
    else if (c == '=' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '-') continue;
    else return std::nullopt;
    acc = (acc << 5) | std::uint64_t(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string hmac_sha1(std::string_view key, std::string_view message) {
  return hmac(EVP_sha1(), key, message);
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
  return hmac(EVP_sha256(), key, message);
}

// One-shot digest; Sha256 gives the same 32 bytes for input fed in pieces.
std::string sha256(std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(out.data()), len);
}

// A failed allocation or init throws, so a constructed object always holds a ready context.
Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}
Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }
void Sha256::update(std::string_view data) { EVP_DigestUpdate(ctx_, data.data(), data.size()); }
std::string Sha256::finish() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_, out.data(), &len);
  return std::string(reinterpret_cast<const char*>(out.data()), len);
}

std::string md5(std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(out.data()), len);
}

// High nibble first, so the byte 0xA5 gives "a5"; the output is twice the input's length.
std::string hex_lower(std::string_view data) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (unsigned char c : data) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Only the contents are compared in constant time; differing lengths return at once.
bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Result<PrivateKey> read_private_key_pem(std::string_view pem, PrivateKey::Kind kind) {
  // Stale errors from earlier calls would otherwise be reported as this call's reason.
  ERR_clear_error();
  // BIO_new_mem_buf takes an int length, hence the check before the cast.
  if (pem.size() > static_cast<std::size_t>(INT_MAX)) return fail("key text too long");
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return fail(openssl_reason("out of memory"));
  // An empty pass phrase instead of a prompt: an encrypted key simply fails to read.
  char empty[] = "";
  EVP_PKEY* raw = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, empty);
  if (!raw) return fail(openssl_reason("no PEM private key found"));
  // From here the shared_ptr owns the key, so the kind checks below free it when they fail, and
  // copies of the PrivateKey share it.
  std::shared_ptr<evp_pkey_st> key(raw, EVP_PKEY_free);
  // Clearing again keeps anything queued during the successful read out of later reasons.
  ERR_clear_error();
  const int id = EVP_PKEY_get_base_id(raw);
  if (kind == PrivateKey::Kind::Rsa && id != EVP_PKEY_RSA) return fail("not an RSA key");
  if (kind == PrivateKey::Kind::EcP256 && (id != EVP_PKEY_EC || !is_p256(raw))) return fail("not a P-256 EC key");
  return PrivateKey(std::move(key), kind);
}

Result<std::string> sign_sha256(const PrivateKey& key, std::string_view message) {
  ERR_clear_error();
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx) return fail(openssl_reason("out of memory"));
  if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
    return fail(openssl_reason("cannot start signing"));
  const auto* msg = reinterpret_cast<const unsigned char*>(message.data());
  std::size_t len = 0;
  // The first call with a null buffer only reports the largest size; the second writes the
  // signature and sets `len` to its real length, which the resize applies.
  if (EVP_DigestSign(ctx.get(), nullptr, &len, msg, message.size()) != 1)
    return fail(openssl_reason("cannot size the signature"));
  std::string sig(len, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, msg, message.size()) != 1)
    return fail(openssl_reason("signing failed"));
  sig.resize(len);
  // ECDSA output is DER of varying length, so it becomes 64 raw bytes; an RSA signature is
  // returned as is.
  if (key.kind() == PrivateKey::Kind::EcP256) return ecdsa_der_to_raw(sig);
  return sig;
}

// The signature covers the two encoded parts joined by '.', the very text kept at the front of the
// token; a signing failure passes its message through.
Result<std::string> sign_jwt(const PrivateKey& key, std::string_view header_json, std::string_view claims_json) {
  std::string token = base64url_encode(header_json);
  token += '.';
  token += base64url_encode(claims_json);
  auto sig = sign_sha256(key, token);
  if (!sig) return fail(sig.error());
  token += '.';
  token += base64url_encode(*sig);
  return token;
}

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  // Zero bytes skip RAND_bytes and give an empty string; a failing source throws rather than
  // returning unfilled bytes.
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("no secure random source");
  return out;
}

}  // namespace ostrel::support::crypto
