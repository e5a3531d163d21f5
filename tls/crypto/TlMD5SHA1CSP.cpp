/*
 * Feeds the same bytes to an MD5 and a SHA-1 object and joins their digests, 16 + 20 = 36 bytes.
 * Finishing leaves both inner digests finished, so Initialize must reset the pair before another
 * message.
 */
#include "tls/crypto/TlMD5SHA1CSP.h"

#include "tls/foundation/TlDecUtil.h"

namespace orv {

TMD5SHA1CryptoServiceProvider::TMD5SHA1CryptoServiceProvider() { TMD5SHA1CryptoServiceProvider::Initialize(); }

TMD5SHA1CryptoServiceProvider::~TMD5SHA1CryptoServiceProvider() { SecureZero(FMasterKey.data(), FMasterKey.size()); }

void TMD5SHA1CryptoServiceProvider::Initialize() {
  FMD5.Initialize();
  FSHA1.Initialize();
}

void TMD5SHA1CryptoServiceProvider::SetMasterKey(const TBytes& bytes) {
  // Wiped before the assignment, which may release the old storage with the secret still in it.
  SecureZero(FMasterKey.data(), FMasterKey.size());
  FMasterKey = bytes;
}

void TMD5SHA1CryptoServiceProvider::HashCore(const uint8_t* buf, int32_t offset, int32_t count) {
  if (!buf || count <= 0) return;
  FMD5.TransformBlock(buf + offset, count);
  FSHA1.TransformBlock(buf + offset, count);
}

TBytes TMD5SHA1CryptoServiceProvider::HashFinal() {
  FMD5.TransformFinalBlock(nullptr, 0);
  FSHA1.TransformFinalBlock(nullptr, 0);
  TBytes out = FMD5.Hash();
  out.insert(out.end(), FSHA1.Hash().begin(), FSHA1.Hash().end());
  return out;
}

}  // namespace orv
