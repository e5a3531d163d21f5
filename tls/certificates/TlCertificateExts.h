// Value objects of the X.509 code: object identifiers with their friendly names, algorithm
// identifiers, and the signature-algorithm identifier that turns a certificate's signature
// OID into the hash and padding of its verification (with the RSASSA-PSS parameters).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tls/foundation/TlTypes.h"
#include "tls/foundation/TlUtils.h"

namespace orv {

class TTlLexemInfo;

// One dotted object identifier and the name the OID table gives it.
class TTlOId : public TTlPersistent {
public:
  ORV_TL_CLASS_NAME(TTlOId)

  TTlOId() = default;
  explicit TTlOId(std::string_view value);

  [[nodiscard]] std::unique_ptr<TTlPersistent> Clone() const override;
  // Copies Value and FriendlyName as they are. Nil or another class: ETlError seAssignError.
  void Assign(const TTlPersistent* source) override;

  [[nodiscard]] const std::string& GetValue() const { return FValue; }
  // Only a text that differs from the current one changes anything; FriendlyName follows.
  void SetValue(std::string_view value);
  // FriendlyName, or the dotted text when the table has no name for it.
  [[nodiscard]] std::string GetFriendlyName() const;

  std::string FriendlyName;

private:
  std::string FValue;
};

// A list of identifiers (the key purposes of an extended key usage).
class TTlOIds : public TTlPersistentObjectList {
public:
  [[nodiscard]] TTlPersistentClass GetItemClassType() const override { return TlClassOf<TTlOId>(); }
  // Throws EListError for an index outside 0..Count-1.
  [[nodiscard]] TTlOId* GetOID(int32_t index) const { return static_cast<TTlOId*>(Items(index)); }
};

// An AlgorithmIdentifier: the algorithm OID and the DER of its parameters.
class TTlASN1AlgorithmIdentifier : public TTlPersistent {
public:
  ORV_TL_CLASS_NAME(TTlASN1AlgorithmIdentifier)

  TTlASN1AlgorithmIdentifier();
  ~TTlASN1AlgorithmIdentifier() override;

  // The virtual constructor: a new, empty object of this object's class.
  [[nodiscard]] virtual std::unique_ptr<TTlASN1AlgorithmIdentifier> Create() const;
  // A copy of this object's class.
  [[nodiscard]] std::unique_ptr<TTlPersistent> Clone() const override;
  // Source must be an algorithm identifier (else ETlError seAssignError); then Update.
  void Assign(const TTlPersistent* source) override;
  // Recomputes what derives from Algorithm and Parameters; nothing here.
  virtual void Update() {}

  // Fills the object from a SEQUENCE element with the children "Algorithm" and
  // "Parameters"; exceptions of Update pass on.
  void Parse(const TTlLexemInfo& lexem);

  std::unique_ptr<TTlOId> Algorithm;
  TBytes Parameters;  // complete encoding of the parameters; empty when absent
};

// RSASSA-PSS parameters.
class TTlPSSParams {
public:
  TTlPSSParams() { Init(); }
  // The defaults: SHA-1, MGF1 with SHA-1, salt of 20 bytes, trailer field 0.
  void Init();
  // Nil: ETlError seInvalidInputArgs.
  void Assign(const TTlPSSParams* source);
  // Reads RSASSA-PSS-params DER. Empty: seInvalidInputArgs; undecodable: seWrongDataFormat;
  // a mask generation function other than MGF1: seUnknownMGFId; an unknown hash:
  // seUnknownHashAlgorithm. Fields set before a failing step keep their new values.
  void Decode(const TBytes& bytes);

  TTlHashAlgorithm HashAlgorithm;
  std::string MGFAlgorithm;
  TTlHashAlgorithm MGFHashAlgorithm;
  int32_t SaltLength;
  int32_t TrailerField;
};

// The signature algorithm of a certificate: its hash and padding.
class TTlSignatureAlgorithmIdentifier : public TTlASN1AlgorithmIdentifier {
public:
  ORV_TL_CLASS_NAME(TTlSignatureAlgorithmIdentifier)

  TTlSignatureAlgorithmIdentifier();
  ~TTlSignatureAlgorithmIdentifier() override;

  [[nodiscard]] std::unique_ptr<TTlASN1AlgorithmIdentifier> Create() const override;
  // Looks the algorithm up; an unknown OID raises ETlError seUnknownHashAlgorithm before
  // anything changes. RSASSA-PSS decodes its parameters; other algorithms reset them.
  void Update() override;

  // For RSASSA-PSS the hash that counts is PSSParams->HashAlgorithm.
  TTlHashAlgorithm HashAlgorithm = TTlHashAlgorithm::haNone;
  TTlPaddingMode PaddingMode = TTlPaddingMode::pmPKCS1Signature;
  std::unique_ptr<TTlPSSParams> PSSParams;
};

// The fixed RSAES-OAEP parameters of a key.
class TTlOAEPParams {
public:
  // A copy of the digest of the empty string under HashAlgorithm, computed on the first
  // call and kept.
  [[nodiscard]] TBytes GetEmptyStrHash();

  TTlHashAlgorithm HashAlgorithm = TTlHashAlgorithm::haSHA1;
  std::string MGFAlgorithm = "1.2.840.113549.1.1.8";
  TTlHashAlgorithm MGFHashAlgorithm = TTlHashAlgorithm::haSHA1;
  TBytes EmptyStrHash;
};

// Fills the value objects from elements of an ASN.1 tree on behalf of the certificate code.
class TTlASNUtils {
public:
  static void Parse(TTlASN1AlgorithmIdentifier& algorithmIdentifier, const TTlLexemInfo& lexem);
};

}  // namespace orv
