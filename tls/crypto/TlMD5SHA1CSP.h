// The 36-byte digest that TLS 1.0 and 1.1 sign: MD5 followed by SHA-1 of the same bytes.
#pragma once

#include <memory>

#include "tls/crypto/TlHash.h"

namespace orv {

class TMD5SHA1CryptoServiceProvider : public THashAlgorithm {
public:
  static constexpr std::string_view ClassName = "TMD5SHA1CryptoServiceProvider";
  TMD5SHA1CryptoServiceProvider();
  ~TMD5SHA1CryptoServiceProvider() override;

  [[nodiscard]] static int32_t GetHashSize() { return 36; }
  [[nodiscard]] int32_t Get_HashSize() const override { return GetHashSize(); }
  void Initialize() override;
  // Keeps a copy of the master secret (wiped on destruction); the digest does not use it.
  void SetMasterKey(const TBytes& bytes);

  // The negotiated protocol. SSL 3.0 would select its handshake-MAC form, which is never
  // negotiated; every protocol gets the concatenation.
  TTlSSLProtocol Protocol = TTlSSLProtocol::spTls1;

protected:
  void HashCore(const uint8_t* buf, int32_t offset, int32_t count) override;
  [[nodiscard]] TBytes HashFinal() override;

private:
  THash_MD5 FMD5;
  THash_SHA1 FSHA1;
  TBytes FMasterKey;
};

}  // namespace orv
