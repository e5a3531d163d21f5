// Asymmetric keys (RSA, DSA and elliptic curves, Curve25519 in its X25519 and Ed25519
// modes) as storage items, decoded from certificates and PKCS#1 structures, and the
// operations that use them: RSA PKCS#1 v1.5, OAEP and PSS with MGF1, DSA, ECDSA and
// Ed25519 signing and verification, RSA encryption and decryption.
//
// Verification never raises for a signature that does not verify; it answers false. RSA
// verification demands a signature exactly as long as the modulus and below it, and DSA
// demands 0 < r, s < q, as RFC 8017 and FIPS 186 require. A key on a curve given by
// explicit parameters verifies nothing, and a verification (or RSA encryption) that does
// not fit in the current work budget (TlWorkBudget.h) is not done: both answer false (the
// encryption raises) before any arithmetic.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "tls/certificates/TlStorage.h"
#include "tls/crypto/TlBigInteger.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

class ITlRandom;
class TTlPSSParams;
class TTlOAEPParams;
class TTlCustomECCryptography;
struct TTlECData;
enum class TTlECName : uint8_t;
enum class TTlX25519PreHashType : uint8_t;

struct TTlDSAData {
  std::unique_ptr<TBigInteger> X, G, P, Q, Y;
};

// D private exponent, U = Q^-1 mod P, DP = D mod (P - 1), DQ = D mod (Q - 1).
struct TTlRSAData {
  std::unique_ptr<TBigInteger> D, P, Q, U, DP, DQ, PubExp, PubMod;
};

// The elliptic-curve part of a key: the curve, its name and the public point and private
// value (the curve unit's TTlECData).
struct TTlKeyECData {
  TTlKeyECData();
  ~TTlKeyECData();
  TTlECName ECName;
  std::unique_ptr<TTlCustomECCryptography> Curve;
  std::unique_ptr<TTlECData> Data;  // never null
  bool Named = false;               // the curve is a row of the curve table
  TBytes Seed, Cofactor;            // of explicit parameters, when given
};

// Told when a key it registered with is saved (a certificate and its KeyChanged).
class ITlKeyClient {
public:
  virtual ~ITlKeyClient() = default;
  virtual void KeyChanged() = 0;
};

class TTlKey : public TTlStorageItem {
public:
  TTlKey();
  ~TTlKey() override;

  [[nodiscard]] std::string_view ClassName() const override { return "TTlKey"; }
  [[nodiscard]] std::unique_ptr<TTlStorageItem> Create() const override;

  // --- bookkeeping ------------------------------------------------------------------
  // Clients are not owned; a registered client must unregister before it dies.
  void RegisterClient(ITlKeyClient* client);
  void UnregisterClient(ITlKeyClient* client);
  void SaveToStorageIfPossible() override;
  // Moving a key that a certificate uses to another list: ETlError
  // seCertStorageCannotBeChanged.
  void SetStorageList(TTlStorageList* list) override;
  // False for another class or another algorithm; public parts only unless both keys are
  // private. Both keys must be available.
  [[nodiscard]] bool Equals(const TTlStorageItem* item) const override;
  [[noreturn]] void RaiseError() const;
  void CheckReady() const;

  // --- properties (never raise; 0 or false for a key that is not Ready) -------------
  [[nodiscard]] TTlAsymmetricAlgorithm GetAlgorithm() const { return FAlgorithm; }
  [[nodiscard]] int32_t GetBitCount() const;
  [[nodiscard]] int32_t GetKeySize() const;
  [[nodiscard]] bool GetIsPrivate() const;
  // An elliptic-curve key whose curve came from explicit parameters, not from a name.
  [[nodiscard]] bool HasExplicitCurve() const;
  // What one verification (or RSA encryption) with this key costs, in units of one
  // RSA-2048 verification with exponent 65537, by a model of each algorithm's measured
  // cost (bench/TlCertificateBench); 0 for a key that is not Ready.
  [[nodiscard]] double VerificationWork() const;

  // --- building ---------------------------------------------------------------------
  // A fresh key pair on a named curve; an error leaves the key not Ready.
  void GenerateEC(TTlECName ecName, ITlRandom* random);
  // Format 0 (PKCS#1) only; others ETlError seWrongDataFormat; a decode that leaves the
  // key not Ready: seBrokenKey.
  void LoadKeyFromCryptoAPIFormat(const TBytes& data, uint8_t format, TTlAsymmetricAlgorithm algorithm,
                                  bool publicOnly);
  // A schema parse that fails ends quietly with the key not Ready.
  void DecodeKeyFromPKCS1Format(const TBytes& data, TTlAsymmetricAlgorithm algorithm, bool publicOnly);
  // Undecodable parts: ETlError seBrokenKey.
  void DecodeDSAKeyFromCertificate(const TBytes& publicKey, const TBytes& parameters);
  void DecodeECKeyFromCertificate(const TBytes& publicKey, const TBytes& parameters);
  void DecodeX25519KeyFromCertificate(const TBytes& publicKey, TTlX25519PreHashType mode);
  void DecodeKeyFromECFormat(const TBytes& data, const TBytes* externalParameters);
  void DecodeKeyFromX25519Format(const TBytes& data, TTlX25519PreHashType mode);
  // Domain parameters: unknown forms ETlError seUnknownECParametersFormat, a named curve
  // outside the table seUnknownEllipticCurveId.
  void DecodeECParams(const TBytes& data);
  void DecodeX25519Params(const TBytes& data, TTlX25519PreHashType mode);
  [[nodiscard]] TBytes EncodeECParams() const;
  [[nodiscard]] TBytes EncodeX25519Params() const;
  // Puts P and Q in the order U = Q^-1 mod P demands (else seBrokenKey) and computes DP,
  // DQ.
  void Calc_DP_DQ();
  void CalcY();
  // The PKCS#1 encoding (public only without a private part) of an RSA or DSA key. Not
  // Ready: ETlError seKeyNotReady; an EC key: seWrongDataFormat.
  [[nodiscard]] TBytes SaveKeyToCryptoAPIFormat() const;

  // --- operations -------------------------------------------------------------------
  [[nodiscard]] TBytes Sign(const TBytes& data, TTlHashAlgorithm hashAlgorithm, TTlPaddingMode paddingMode);
  [[nodiscard]] TBytes SignHash(const TBytes& hash, TTlHashAlgorithm hashAlgorithm, TTlPaddingMode paddingMode);
  [[nodiscard]] bool VerifySign(const TBytes& data, const TBytes& signature, TTlHashAlgorithm hashAlgorithm,
                                TTlPaddingMode paddingMode);
  [[nodiscard]] bool VerifyHashSign(const TBytes& hash, const TBytes& signature, TTlHashAlgorithm hashAlgorithm,
                                    TTlPaddingMode paddingMode);
  // The same under the PSS settings given (those a signature names) in place of the key's
  // own, which stay as they are: a key that several checks share is only read.
  [[nodiscard]] bool VerifySign(const TBytes& data, const TBytes& signature, TTlHashAlgorithm hashAlgorithm,
                                TTlPaddingMode paddingMode, const TTlPSSParams& pssParams);
  [[nodiscard]] bool VerifyHashSign(const TBytes& hash, const TBytes& signature, TTlHashAlgorithm hashAlgorithm,
                                    TTlPaddingMode paddingMode, const TTlPSSParams& pssParams);
  [[nodiscard]] TBytes Encrypt(const TBytes& data, TTlPaddingMode paddingMode);
  [[nodiscard]] TBytes Decrypt(const TBytes& data, TTlPaddingMode paddingMode);
  [[nodiscard]] static TBytes MGF1(std::span<const uint8_t> seed, int32_t maskLength, TTlHashAlgorithm hashAlgorithm);
  // A DSA signature in its DER form (SEQUENCE { r INTEGER, s INTEGER }, as certificates
  // and TLS carry it) turned into the r || s halves DSA verification takes; each half as
  // long as q. Empty for anything that is not exactly that DER (no trailing bytes, no
  // non-minimal or negative integers).
  [[nodiscard]] TBytes DSASignatureFromDER(const TBytes& der) const;
  // The DigestInfo prefix of RFC 8017 section 9.2; empty for haNone.
  [[nodiscard]] static TBytes GetAlgASNId(TTlHashAlgorithm hashAlgorithm);

  [[nodiscard]] TBytes EncodeWithPad(const TBytes& data, TTlPaddingMode paddingMode) const;
  [[nodiscard]] TBytes DecodePad(const TBytes& block, TTlPaddingMode paddingMode) const;
  [[nodiscard]] TBytes EncodeHashWithPad(const TBytes& hash, TTlHashAlgorithm hashAlgorithm,
                                         TTlPaddingMode paddingMode) const;
  [[nodiscard]] bool VerifyHashWithPad(const TBytes& hash, const TBytes& block, TTlHashAlgorithm hashAlgorithm,
                                       TTlPaddingMode paddingMode) const;
  [[nodiscard]] bool VerifyHashWithPad(const TBytes& hash, const TBytes& block, TTlHashAlgorithm hashAlgorithm,
                                       TTlPaddingMode paddingMode, const TTlPSSParams& pssParams) const;
  [[nodiscard]] TBytes RSAPublicModPow(const TBytes& input) const;
  [[nodiscard]] TBytes RSAPrivateModPow(const TBytes& input) const;

  // --- data -------------------------------------------------------------------------
  [[nodiscard]] TTlPSSParams& PSSParams() const { return *FPSSParams; }
  [[nodiscard]] TTlOAEPParams& OAEPParams() const { return *FOAEPParams; }
  [[nodiscard]] const TTlDSAData& DSAData() const { return FDSA; }
  [[nodiscard]] const TTlRSAData& RSAData() const { return FRSA; }
  [[nodiscard]] const TTlKeyECData& ECData() const { return *FEC; }

protected:
  friend class TTlKeyUtils;
  void InternalAssign(const TTlStorageItem* source) override;
  void FreeData() override;

private:
  [[nodiscard]] TBytes DSASignHash(const TBytes& hash) const;
  [[nodiscard]] bool DSAVerifyHash(const TBytes& hash, const TBytes& signature) const;
  [[nodiscard]] TBytes RSASignHash(const TBytes& hash, TTlHashAlgorithm hashAlgorithm, TTlPaddingMode paddingMode) const;
  [[nodiscard]] bool RSAVerifyHash(const TBytes& hash, const TBytes& signature, TTlHashAlgorithm hashAlgorithm,
                                   TTlPaddingMode paddingMode, const TTlPSSParams& pssParams) const;
  [[nodiscard]] TBytes ECSignHash(const TBytes& hash) const;
  [[nodiscard]] bool ECVerifyHash(const TBytes& hash, const TBytes& signature) const;
  [[nodiscard]] int32_t ModulusBits() const;
  // Charges VerificationWork to the current work budget: false when it does not fit.
  [[nodiscard]] bool TakeWork() const;
  void FreeRSA();
  void FreeDSA();
  void FreeEC();
  void CreateNamedCurve(TTlECName ecName);
  void DecodePublicPoint(std::span<const uint8_t> bytes);

  std::vector<ITlKeyClient*> FClients;
  TTlAsymmetricAlgorithm FAlgorithm = TTlAsymmetricAlgorithm::aaRSA;
  std::unique_ptr<TTlPSSParams> FPSSParams;
  std::unique_ptr<TTlOAEPParams> FOAEPParams;
  TTlDSAData FDSA;
  TTlRSAData FRSA;
  std::unique_ptr<TTlKeyECData> FEC;
};

class TTlKeyList : public TTlStorageList {
public:
  using TTlStorageList::TTlStorageList;
  [[nodiscard]] std::unique_ptr<TTlStorageItem> NewItem() const override { return std::make_unique<TTlKey>(); }
  [[nodiscard]] bool IsItemClass(const TTlStorageItem* item) const override {
    return dynamic_cast<const TTlKey*>(item) != nullptr;
  }
  [[nodiscard]] std::string_view GetItemClassName() const override { return "TTlKey"; }
  [[nodiscard]] std::string GetItemDefName() const override { return "key"; }
  [[nodiscard]] TTlKey* GetKey(int32_t index) { return static_cast<TTlKey*>(GetItem(index)); }
};

class TTlKeyUtils {
public:
  // Fills an RSA key from eight numbers (absent ones stay absent) and makes it Ready.
  static void SetRSAData(TTlKey& key, const TTlRSAData& data);
};

}  // namespace orv
