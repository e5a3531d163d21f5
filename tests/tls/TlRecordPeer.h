// Record protection computed with OpenSSL's libcrypto, the independent reference of the
// record-layer tests and benchmark: MAC-then-encrypt (CBC and stream) and AEAD records of
// TLS 1.0 to 1.3, built from keys and sequence numbers given by the caller.
#pragma once

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace orv::test {

using TPeerBytes = std::vector<uint8_t>;

inline TPeerBytes PeerHeader(uint8_t type, uint8_t major, uint8_t minor, size_t length) {
  return {type, major, minor, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
}

inline TPeerBytes PeerSequence(uint64_t sequence) {
  TPeerBytes s(8);
  for (int i = 0; i < 8; ++i) s[7 - i] = static_cast<uint8_t>(sequence >> (8 * i));
  return s;
}

inline TPeerBytes PeerHmac(const EVP_MD* md, const TPeerBytes& key, const TPeerBytes& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(md, key.data(), static_cast<int>(key.size()), data.data(), data.size(), out, &length))
    throw std::runtime_error("HMAC failed");
  return TPeerBytes(out, out + length);
}

// Encrypts (or decrypts) without padding; ctx keeps the chaining state of TLS 1.0 CBC and
// the stream state of RC4 between records.
class TPeerCipher {
public:
  TPeerCipher(const EVP_CIPHER* cipher, const TPeerBytes& key, const TPeerBytes& iv, bool encrypt)
      : FCtx(EVP_CIPHER_CTX_new()) {
    if (!cipher || !EVP_CipherInit_ex(FCtx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt))
      throw std::runtime_error("cipher init failed");
    EVP_CIPHER_CTX_set_padding(FCtx, 0);
  }
  ~TPeerCipher() { EVP_CIPHER_CTX_free(FCtx); }
  TPeerCipher(const TPeerCipher&) = delete;
  TPeerCipher& operator=(const TPeerCipher&) = delete;

  // A new IV for the next record (TLS 1.1 and 1.2 CBC).
  void SetIV(const TPeerBytes& iv) {
    if (!EVP_CipherInit_ex(FCtx, nullptr, nullptr, nullptr, iv.data(), -1)) throw std::runtime_error("iv failed");
  }
  TPeerBytes Update(const TPeerBytes& in) {
    TPeerBytes out(in.size() + 32);
    int n = 0;
    if (!EVP_CipherUpdate(FCtx, out.data(), &n, in.data(), static_cast<int>(in.size())))
      throw std::runtime_error("cipher update failed");
    out.resize(static_cast<size_t>(n));
    return out;
  }

private:
  EVP_CIPHER_CTX* FCtx;
};

// AEAD seal: ciphertext followed by the 16-byte tag.
inline TPeerBytes PeerSeal(const EVP_CIPHER* cipher, const TPeerBytes& key, const TPeerBytes& nonce,
                           const TPeerBytes& aad, const TPeerBytes& plaintext) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  TPeerBytes out(plaintext.size() + 16);
  int n = 0, m = 0;
  bool ok = EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr) &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) &&
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce.data()) &&
            EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) &&
            EVP_EncryptUpdate(ctx, out.data(), &n, plaintext.data(), static_cast<int>(plaintext.size())) &&
            EVP_EncryptFinal_ex(ctx, out.data() + n, &m) &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, out.data() + plaintext.size());
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("AEAD seal failed");
  return out;
}

// AEAD open of ciphertext followed by the 16-byte tag; false when the tag does not verify.
inline bool PeerOpen(const EVP_CIPHER* cipher, const TPeerBytes& key, const TPeerBytes& nonce, const TPeerBytes& aad,
                     const TPeerBytes& sealed, TPeerBytes& plaintext) {
  if (sealed.size() < 16) return false;
  const size_t length = sealed.size() - 16;
  TPeerBytes tag(sealed.end() - 16, sealed.end());
  plaintext.assign(length + 16, 0);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0, m = 0;
  bool ok = EVP_DecryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr) &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) &&
            EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce.data()) &&
            EVP_DecryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) &&
            EVP_DecryptUpdate(ctx, plaintext.data(), &n, sealed.data(), static_cast<int>(length)) &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, tag.data()) &&
            EVP_DecryptFinal_ex(ctx, plaintext.data() + n, &m) == 1;
  EVP_CIPHER_CTX_free(ctx);
  plaintext.resize(ok ? length : 0);
  return ok;
}

// The TLS PRF of OpenSSL's KDF provider (digest "MD5-SHA1" is the TLS 1.0/1.1 PRF).
inline TPeerBytes PeerPrf(const char* digest, const TPeerBytes& secret, const TPeerBytes& label,
                          const TPeerBytes& seed, size_t length) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "TLS1-PRF", nullptr);
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  TPeerBytes labelAndSeed = label;
  labelAndSeed.insert(labelAndSeed.end(), seed.begin(), seed.end());
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(digest), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET, const_cast<uint8_t*>(secret.data()), secret.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, labelAndSeed.data(), labelAndSeed.size()),
      OSSL_PARAM_construct_end()};
  TPeerBytes out(length);
  const int ok = EVP_KDF_derive(ctx, out.data(), out.size(), params);
  EVP_KDF_CTX_free(ctx);
  EVP_KDF_free(kdf);
  if (ok != 1) throw std::runtime_error("TLS1-PRF failed");
  return out;
}

// RC4 lives in OpenSSL's legacy provider; nullptr when that cannot be loaded.
inline const EVP_CIPHER* PeerRC4() {
  static const bool loaded = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr &&
                             OSSL_PROVIDER_load(nullptr, "default") != nullptr;
  if (!loaded) return nullptr;
  static EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
  return rc4;
}

}  // namespace orv::test
