/*
 * Generates signing keys with OpenSSL on first use and hands them out as PEM text, and checks
 * RS256 and ES256 signatures against a public PEM. Each key getter holds its key in a
 * function-local static, so a key is generated once per process and every later call returns the
 * same text; a failed generation or PEM write throws std::runtime_error. Keys go through to_pems,
 * which writes both PEMs into memory BIOs and copies them out with bio_text. Verification parses
 * the public PEM with read_public and checks a DER signature over SHA-256 in verify_der;
 * verify_es256 first rebuilds DER from the raw R||S bytes.
 */
#include "fakes/test_keys.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>

namespace ostrel::fakes {
namespace {

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// BIO_get_mem_data returns the byte count and points data at a buffer the BIO still owns, so the
// copy must be taken before the BIO is freed.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

TestKey to_pems(EVP_PKEY* key) {
  TestKey out;
  Bio priv(BIO_new(BIO_s_mem()), BIO_free);
  Bio pub(BIO_new(BIO_s_mem()), BIO_free);
  // With no cipher the private key is written unencrypted; PUBKEY writes the public key in the
  // form that read_public parses back.
  if (PEM_write_bio_PrivateKey(priv.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_PUBKEY(pub.get(), key) != 1) {
    throw std::runtime_error("test key: cannot write PEM");
  }
  out.private_pem = bio_text(priv.get());
  out.public_pem = bio_text(pub.get());
  return out;
}

TestKey make_rsa() {
  Pkey key(EVP_RSA_gen(2048), EVP_PKEY_free);
  if (!key) throw std::runtime_error("test key: RSA generation failed");
  return to_pems(key.get());
}

// Returns an empty Pkey when the text is not a PEM public key; verify_der turns that into false
// rather than throwing.
Pkey read_public(std::string_view pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  return Pkey(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
}

bool verify_der(std::string_view public_pem, std::string_view message, const unsigned char* sig, std::size_t len) {
  Pkey key = read_public(public_pem);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // For an RSA key the default padding here is PKCS#1 v1.5, which makes this RS256; for an EC key
  // the signature must be DER-encoded, which is why verify_es256 converts first.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
  // EVP_DigestVerify gives 1 on a match, 0 on a mismatch and a negative value on error; only 1
  // counts as valid.
  return EVP_DigestVerify(ctx.get(), sig, len, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace

const TestKey& rsa_test_key() {
  static const TestKey key = make_rsa();
  return key;
}

// A separate static from rsa_test_key, so make_rsa runs again and this key differs from the first
// one.
const TestKey& other_rsa_test_key() {
  static const TestKey key = make_rsa();
  return key;
}

const TestKey& ec_test_key() {
  static const TestKey key = [] {
    Pkey k(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!k) throw std::runtime_error("test key: EC generation failed");
    return to_pems(k.get());
  }();
  return key;
}

std::string encrypted_rsa_pem() {
  const std::string& pem = rsa_test_key().private_pem;
  Bio in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  Pkey key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  Bio out(BIO_new(BIO_s_mem()), BIO_free);
  // The array holds 14 bytes including the terminating NUL, so sizeof pass - 1 passes the 13 bytes
  // of the phrase.
  char pass[] = "secret phrase";
  if (!key || PEM_write_bio_PKCS8PrivateKey(out.get(), key.get(), EVP_aes_256_cbc(), pass,
                                            static_cast<int>(sizeof pass - 1), nullptr, nullptr) != 1) {
    throw std::runtime_error("test key: cannot encrypt");
  }
  return bio_text(out.get());
}

bool verify_rs256(std::string_view public_pem, std::string_view message, std::string_view signature) {
  return verify_der(public_pem, message, reinterpret_cast<const unsigned char*>(signature.data()),
                    signature.size());
}

bool verify_es256(std::string_view public_pem, std::string_view message, std::string_view signature) {
  // R and S are 32 bytes each for P-256, so any length other than 64 is rejected before parsing.
  if (signature.size() != 64) return false;
  const auto* raw = reinterpret_cast<const unsigned char*>(signature.data());
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), ECDSA_SIG_free);
  // BN_bin2bn reads big-endian bytes: the first 32 are R, the last 32 are S.
  BIGNUM* r = BN_bin2bn(raw, 32, nullptr);
  BIGNUM* s = BN_bin2bn(raw + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds; on any failure here they are
  // freed by hand, and BN_free accepts null.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* der = nullptr;
  // With der null, i2d_ECDSA_SIG allocates the output buffer itself, which OPENSSL_free releases
  // after verification.
  const int len = i2d_ECDSA_SIG(sig.get(), &der);
  if (len <= 0) return false;
  const bool ok = verify_der(public_pem, message, der, static_cast<std::size_t>(len));
  OPENSSL_free(der);
  return ok;
}

}  // namespace ostrel::fakes
