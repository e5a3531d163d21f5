// Value objects of the X.509 code: object identifiers with their friendly names, algorithm
// identifiers, and the signature-algorithm identifier that turns a certificate's signature
// OID into the hash and padding of its verification (with the RSASSA-PSS parameters);
// further down, X.501 names, general names, and the certificate and CRL extensions with
// the list of signed certificate timestamps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "base/Base.DateTime.h"
#include "base/Base.Sets.h"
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
  // The defaults: SHA-1, MGF1 with SHA-1, salt of 20 bytes, trailer field 1.
  void Init();
  // Nil: ETlError seInvalidInputArgs.
  void Assign(const TTlPSSParams* source);
  // Reads RSASSA-PSS-params DER (an absent trailer field reads 1). Empty:
  // seInvalidInputArgs; undecodable, holding an element its structure does not define or
  // an object identifier with a redundant octet (see StructureDeparture), or a salt length
  // or trailer field written in five octets or more with a redundant leading octet:
  // seWrongDataFormat; a mask generation function other than MGF1: seUnknownMGFId; an
  // unknown hash: seUnknownHashAlgorithm.
  // Fields set before a failing step keep their new values.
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
  // anything changes. RSASSA-PSS decodes its parameters (TTlPSSParams::Decode's errors; a
  // trailer field other than 1 raises seWrongDataFormat); other algorithms reset them.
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

// ===== Names: attributes, relative and distinguished names =====================================

namespace orv {

enum class TTlASN1DataType : uint8_t;

// One typed attribute value: its type OID, the ASN.1 type it was read with and its
// content octets (without tag and length).
class TTlASN1Attribute : public TTlPersistent {
public:
  ORV_TL_CLASS_NAME(TTlASN1Attribute)

  TTlASN1Attribute();
  TTlASN1Attribute(std::string_view oid, const TBytes& data, TTlASN1DataType dataType);
  ~TTlASN1Attribute() override;

  [[nodiscard]] std::unique_ptr<TTlPersistent> Clone() const override;
  void Assign(const TTlPersistent* source) override;
  // Same data type and the same octets; the OIDs are not compared.
  [[nodiscard]] bool Equals(const TTlASN1Attribute& other) const;
  // The value as UTF-8 text in the DER reader's text form of its type.
  [[nodiscard]] std::string GetAsString() const;

  std::unique_ptr<TTlOId> OId;
  TTlASN1DataType DataType;
  TBytes Data;
};

class TTlASN1Attributes : public TTlPersistentObjectList {
public:
  [[nodiscard]] TTlPersistentClass GetItemClassType() const override { return TlClassOf<TTlASN1Attribute>(); }
  [[nodiscard]] TTlASN1Attribute* GetAttribute(int32_t index) const {
    return static_cast<TTlASN1Attribute*>(Items(index));
  }
};

// A multi-valued attribute (subject directory attributes).
class TTlPKCS7Attribute : public TTlPersistent {
public:
  ORV_TL_CLASS_NAME(TTlPKCS7Attribute)

  TTlPKCS7Attribute();
  ~TTlPKCS7Attribute() override;
  [[nodiscard]] std::unique_ptr<TTlPersistent> Clone() const override;
  void Assign(const TTlPersistent* source) override;
  // Lexem: a SEQUENCE with "Type" and "Values".
  void Parse(const TTlLexemInfo& lexem);
  // Nil: ETlError seInvalidInputArgs.
  void AddValue(std::unique_ptr<TTlASN1Attribute> value);
  void ClearValues() { Values->Clear(); }
  [[nodiscard]] int32_t GetValueCount() const { return Values->Count(); }
  [[nodiscard]] TTlASN1Attribute* GetValue(int32_t index) const { return Values->GetAttribute(index); }

  std::unique_ptr<TTlOId> OId;
  std::unique_ptr<TTlASN1Attributes> Values;
};

class TTlPKCS7Attributes : public TTlPersistentObjectList {
public:
  [[nodiscard]] TTlPersistentClass GetItemClassType() const override { return TlClassOf<TTlPKCS7Attribute>(); }
  [[nodiscard]] TTlPKCS7Attribute* GetAttribute(int32_t index) const {
    return static_cast<TTlPKCS7Attribute*>(Items(index));
  }
};

class TTlRelativeDistinguishedName : public TTlPersistent {
public:
  ORV_TL_CLASS_NAME(TTlRelativeDistinguishedName)

  TTlRelativeDistinguishedName();
  ~TTlRelativeDistinguishedName() override;
  [[nodiscard]] std::unique_ptr<TTlPersistent> Clone() const override;
  void Assign(const TTlPersistent* source) override;
  // Lexem: a SET OF attribute-and-value SEQUENCEs; nullptr leaves the RDN empty.
  void Parse(const TTlLexemInfo* lexem);
  [[nodiscard]] int32_t GetCount() const { return Attributes->Count(); }
  [[nodiscard]] std::string GetValueFromIndex(int32_t index) const;
  // The first attribute whose dotted OID or friendly name equals s (ASCII case
  // insensitive); -1 when none.
  [[nodiscard]] int32_t IndexOfOID(std::string_view s) const;
  // The same attributes in any order, values compared exactly.
  [[nodiscard]] bool Equals(const TTlRelativeDistinguishedName* other) const;
  // "CN=a, CN=b".
  [[nodiscard]] std::string ToString() const;

  std::unique_ptr<TTlASN1Attributes> Attributes;
};

class TTlDistinguishedName : public TTlPersistent {
public:
  ORV_TL_CLASS_NAME(TTlDistinguishedName)

  TTlDistinguishedName();
  ~TTlDistinguishedName() override;
  [[nodiscard]] std::unique_ptr<TTlPersistent> Clone() const override;
  void Assign(const TTlPersistent* source) override;
  // Lexem: a SEQUENCE OF RDNs (each with an "Attrs" child); nullptr leaves it empty.
  void Parse(const TTlLexemInfo* lexem);
  // Bytes that are no sequence of RDNs leave the name unchanged, silently.
  void Decode(const TBytes& bytes, int32_t offset, int32_t count);
  [[nodiscard]] int32_t GetCount() const { return RDNs.Count(); }
  [[nodiscard]] TTlRelativeDistinguishedName* GetRDN(int32_t index) const { return RDNs.Items(index); }
  // Flat attribute index across the RDNs, -1 when none matches.
  [[nodiscard]] int32_t IndexOfOID(std::string_view s) const;
  // Out of range: Exception "List index out of bounds (%d)".
  [[nodiscard]] std::string GetValueFromIndex(int32_t index) const;
  // The first match's value; none: ETlError seDistinguishedNameNotFound.
  [[nodiscard]] std::string GetValue(std::string_view s) const;
  // RDN for RDN, each attribute's value as TlDirectoryString.h compares it (a string by its
  // prepared characters, any other value by its type and octets), the attributes of an RDN
  // in any order.
  [[nodiscard]] bool Equals(const TTlDistinguishedName* other) const;
  // What equal names share and unequal ones do not: two names are Equals exactly when their
  // keys are the same, so that a store can find a name by hashing instead of comparing it
  // with every subject it holds.
  [[nodiscard]] std::string ComparisonKey() const;
  // "C=US; O=Example Org; CN=Web Server".
  [[nodiscard]] std::string ToString() const;

  TTlObjectList<TTlRelativeDistinguishedName> RDNs;
};

class TTlDistinguishedNameList : public TTlPersistentObjectList {
public:
  [[nodiscard]] TTlPersistentClass GetItemClassType() const override { return TlClassOf<TTlDistinguishedName>(); }
  [[nodiscard]] TTlDistinguishedName* GetName(int32_t index) const {
    return static_cast<TTlDistinguishedName*>(Items(index));
  }
};

// ===== General names ============================================================================

// One GeneralName as its kind (the schema's alternative name: "DNSName", "IPAddress", ...,
// or "Relative Name") and its value as text.
class TTlGeneralName : public TTlPersistent {
public:
  ORV_TL_CLASS_NAME(TTlGeneralName)

  TTlGeneralName();
  ~TTlGeneralName() override;
  [[nodiscard]] std::unique_ptr<TTlPersistent> Clone() const override;
  void Assign(const TTlPersistent* source) override;
  // Lexem: the chosen alternative of a GeneralName choice.
  void Parse(const TTlLexemInfo& lexem);
  [[nodiscard]] std::string ToString() const;

  std::string Name;
  std::string Value;
  // The name of a "DirectoryName"; null for every other kind (a certificate may hold a
  // quarter of a million names of other kinds, each as small as it can be).
  std::unique_ptr<TTlDistinguishedName> DirectoryName;
};

class TTlGeneralNames : public TTlPersistentObjectList {
public:
  [[nodiscard]] TTlPersistentClass GetItemClassType() const override { return TlClassOf<TTlGeneralName>(); }
  [[nodiscard]] TTlGeneralName* GetGeneralName(int32_t index) const {
    return static_cast<TTlGeneralName*>(Items(index));
  }
  // Lexem: a SEQUENCE OF elements with a "Name" choice; nullptr changes nothing.
  void Parse(const TTlLexemInfo* lexem);
  [[nodiscard]] std::string ToString() const;
};

// ===== Extensions framework ====================================================================

// One extension: OID, critical flag and the DER of its body. Subclasses decode the body
// into typed fields in Parse, which the factory runs after construction.
class TTlCertificateExtension : public TTlPersistent {
public:
  ORV_TL_CLASS_NAME(TTlCertificateExtension)

  TTlCertificateExtension();
  ~TTlCertificateExtension() override;

  // The virtual constructor: an object of this object's class.
  [[nodiscard]] virtual std::unique_ptr<TTlCertificateExtension> NewOfSameClass() const {
    return std::make_unique<TTlCertificateExtension>();
  }
  // Fills OId, Critical and RawData, then Parse(RawData).
  void Init(std::string_view oid, bool critical, const TBytes& rawData);
  // A new object of the same class decoded again from OId, Critical and RawData.
  [[nodiscard]] std::unique_ptr<TTlPersistent> Clone() const override;
  // Source: any extension; copies OId, Critical and RawData and parses them again.
  void Assign(const TTlPersistent* source) override;
  // Decodes the body; nothing in the base class. Undecodable bodies: ETlError
  // seWrongExtensionData.
  virtual void Parse(const TBytes& rawData) { (void)rawData; }
  // Lower-case hex of RawData in the base class, readable text in the subclasses.
  [[nodiscard]] virtual std::string ToString() const;

  std::unique_ptr<TTlOId> OId;
  bool Critical = false;
  TBytes RawData;
  // Set by the extension list for a value its class could not decode; the object is then
  // a plain TTlCertificateExtension holding the raw value.
  bool Undecodable = false;
};

// Makes an extension of class T and decodes it.
template <class T>
[[nodiscard]] std::unique_ptr<T> CreateExtension(std::string_view oid, bool critical, const TBytes& rawData) {
  auto extension = std::make_unique<T>();
  extension->Init(oid, critical, rawData);
  return extension;
}

// The class the extension list creates for an OID (TTlCertificateExtension for unknown
// OIDs), as a factory.
using TTlCertificateExtensionFactory = std::unique_ptr<TTlCertificateExtension> (*)();
[[nodiscard]] TTlCertificateExtensionFactory ExtensionClassOfOID(std::string_view oid);

class TTlExtensions : public TTlPersistentObjectList {
public:
  [[nodiscard]] TTlPersistentClass GetItemClassType() const override {
    return TlClassOf<TTlCertificateExtension>();
  }
  // Lexem: the SEQUENCE OF extensions (nullptr: the list stays empty). An extension whose
  // value cannot be decoded stays in the list as a plain TTlCertificateExtension with
  // Undecodable set; a second one of an OID is left out. Either makes the list malformed
  // (Malformed says why) when chain validation depends on it: a second instance of any
  // extension, an undecodable one that is critical or that validation reads
  // (IsValidationExtension). An optional extension nothing depends on does not.
  void Parse(const TTlLexemInfo* lexem);
  // Why the certificate's extensions are malformed ("its Key Usage extension cannot be
  // read", "it holds the Key Usage extension twice"), or empty.
  [[nodiscard]] const std::string& Malformed() const { return FMalformed; }
  // The extensions the chain check reads: basic constraints, key usage, extended key
  // usage, name constraints, alternative names, key identifiers, policy constraints.
  [[nodiscard]] static bool IsValidationExtension(std::string_view oid);
  [[nodiscard]] TTlCertificateExtension* GetExtension(int32_t index) const {
    return static_cast<TTlCertificateExtension*>(Items(index));
  }
  // The first item of exactly class T (a descendant does not match); nullptr if none.
  template <class T>
  [[nodiscard]] T* FindExtensionByClass() const {
    for (int32_t i = 0; i < Count(); ++i) {
      TTlPersistent* item = Items(i);
      if (typeid(*item) == typeid(T)) return static_cast<T*>(item);
    }
    return nullptr;
  }

private:
  std::string FMalformed;
};

// ===== Certificate extension classes ==========================================================

#define ORV_TL_EXTENSION_CLASS(Name)                                                       \
  ORV_TL_CLASS_NAME(Name)                                                                  \
  [[nodiscard]] std::unique_ptr<TTlCertificateExtension> NewOfSameClass() const override { \
    return std::make_unique<Name>();                                                       \
  }

class TTlCertBasicConstraintsExtension : public TTlCertificateExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCertBasicConstraintsExtension)
  // A path length written in five octets or more with a redundant leading octet cannot be
  // read (ETlError seWrongDataFormat), as an undecodable value cannot.
  void Parse(const TBytes& rawData) override;
  [[nodiscard]] std::string ToString() const override;

  bool CA = false;
  bool HasPathLengthConstraint = false;
  int32_t PathLengthConstraint = 0;
};

enum class TTlKeyUsageFlag : uint8_t {
  kuDigitalSignature = 0,
  kuNonRepudiation,
  kuKeyEncipherment,
  kuDataEncipherment,
  kuKeyAgreement,
  kuKeyCertSign,
  kuCRLSign,
  kuEncipherOnly,
  kuDecipherOnly,
};
using TTlKeyUsageFlags = TSet<TTlKeyUsageFlag, 16>;

class TTlCertKeyUsageExtension : public TTlCertificateExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCertKeyUsageExtension)
  void Parse(const TBytes& rawData) override;
  [[nodiscard]] std::string ToString() const override;

  TTlKeyUsageFlags KeyUsage;
};

class TTlCertExtendedKeyUsageExtension : public TTlCertificateExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCertExtendedKeyUsageExtension)
  void Parse(const TBytes& rawData) override;
  [[nodiscard]] std::string ToString() const override;

  std::unique_ptr<TTlOIds> Usages;
};

class TTlCertSubjectKeyIdExtension : public TTlCertificateExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCertSubjectKeyIdExtension)
  void Parse(const TBytes& rawData) override;
  [[nodiscard]] std::string ToString() const override { return KeyIdentifier; }

  std::string KeyIdentifier;
};

class TTlCertAuthorityKeyIdExtension : public TTlCertificateExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCertAuthorityKeyIdExtension)
  void Parse(const TBytes& rawData) override;
  [[nodiscard]] std::string ToString() const override;

  std::string KeyIdentifier;
  std::string CertSerialNumber;
  std::unique_ptr<TTlGeneralNames> CertIssuer;
};

class TTlCertAlternativeNameExtension : public TTlCertificateExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCertAlternativeNameExtension)
  void Parse(const TBytes& rawData) override;
  [[nodiscard]] std::string ToString() const override;

  std::unique_ptr<TTlGeneralNames> GeneralNames;
};

class TTlCertSubjectAlternativeNameExtension : public TTlCertAlternativeNameExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCertSubjectAlternativeNameExtension)
};

class TTlCertIssuerAlternativeNameExtension : public TTlCertAlternativeNameExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCertIssuerAlternativeNameExtension)
};

class TTlCertSubjectDirectoryAttributesExtension : public TTlCertificateExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCertSubjectDirectoryAttributesExtension)
  void Parse(const TBytes& rawData) override;
  [[nodiscard]] std::string ToString() const override;

  std::unique_ptr<TTlPKCS7Attributes> Attributes;
};

struct TTlQualifier {
  std::string QualifierId;
  std::string CPSuri;
  std::string Organization;
  std::string ExplicitText;
};

class TTlPolicy : public TTlPersistent {
public:
  ORV_TL_CLASS_NAME(TTlPolicy)
  [[nodiscard]] std::unique_ptr<TTlPersistent> Clone() const override;
  void Assign(const TTlPersistent* source) override;

  std::string PolicyIdentifier;
  std::vector<TTlQualifier> Qualifiers;
};

class TTlPolicyList : public TTlPersistentObjectList {
public:
  [[nodiscard]] TTlPersistentClass GetItemClassType() const override { return TlClassOf<TTlPolicy>(); }
  [[nodiscard]] TTlPolicy* GetPolicy(int32_t index) const { return static_cast<TTlPolicy*>(Items(index)); }
};

class TTlCertPoliciesExtension : public TTlCertificateExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCertPoliciesExtension)
  void Parse(const TBytes& rawData) override;
  [[nodiscard]] std::string ToString() const override;

  std::unique_ptr<TTlPolicyList> Policies;
};

class TTlPolicyMapping : public TTlPersistent {
public:
  ORV_TL_CLASS_NAME(TTlPolicyMapping)
  TTlPolicyMapping();
  TTlPolicyMapping(std::string_view issuerDomainPolicy, std::string_view subjectDomainPolicy);
  [[nodiscard]] std::unique_ptr<TTlPersistent> Clone() const override;
  void Assign(const TTlPersistent* source) override;

  std::unique_ptr<TTlOId> IssuerDomainPolicy;
  std::unique_ptr<TTlOId> SubjectDomainPolicy;
};

class TTlPolicyMappingList : public TTlPersistentObjectList {
public:
  [[nodiscard]] TTlPersistentClass GetItemClassType() const override { return TlClassOf<TTlPolicyMapping>(); }
  [[nodiscard]] TTlPolicyMapping* GetPolicyMapping(int32_t index) const {
    return static_cast<TTlPolicyMapping*>(Items(index));
  }
};

class TTlCertPolicyMappingsExtension : public TTlCertificateExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCertPolicyMappingsExtension)
  void Parse(const TBytes& rawData) override;
  [[nodiscard]] std::string ToString() const override;

  std::unique_ptr<TTlPolicyMappingList> PolicyMappings;
};

class TTlInfoAccess : public TTlPersistent {
public:
  ORV_TL_CLASS_NAME(TTlInfoAccess)
  TTlInfoAccess();
  ~TTlInfoAccess() override;
  [[nodiscard]] std::unique_ptr<TTlPersistent> Clone() const override;
  void Assign(const TTlPersistent* source) override;

  std::unique_ptr<TTlOId> AccessMethod;
  std::unique_ptr<TTlGeneralName> AccessLocation;
};

class TTlInfoAccessList : public TTlPersistentObjectList {
public:
  [[nodiscard]] TTlPersistentClass GetItemClassType() const override { return TlClassOf<TTlInfoAccess>(); }
  [[nodiscard]] TTlInfoAccess* GetInfoAccess(int32_t index) const { return static_cast<TTlInfoAccess*>(Items(index)); }
};

class TTlCertAuthorityInfoAccessExtension : public TTlCertificateExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCertAuthorityInfoAccessExtension)
  void Parse(const TBytes& rawData) override;
  [[nodiscard]] std::string ToString() const override;

  std::unique_ptr<TTlInfoAccessList> AccessDescriptions;
};

class TTlCertSubjectInfoAccessExtension : public TTlCertificateExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCertSubjectInfoAccessExtension)
  void Parse(const TBytes& rawData) override;
  [[nodiscard]] std::string ToString() const override;

  std::unique_ptr<TTlInfoAccessList> AccessDescriptions;
};

// ===== Revocation extension classes ==========================================================

enum class TTlCRLReason : uint8_t {
  crKeyCompromise = 0,
  crCACompromise,
  crAffiliationChanged,
  crSuperseded,
  crCessationOfOperation,
  crCertificateHold,
  crPrivilegeWithdrawn,
  crAACompromise,
  crRemoveFromCRL,
  crUnspecified,
};
using TTlCRLReasons = TSet<TTlCRLReason, 16>;

class TTlCRLDistributionPoint : public TTlPersistent {
public:
  ORV_TL_CLASS_NAME(TTlCRLDistributionPoint)
  TTlCRLDistributionPoint();
  ~TTlCRLDistributionPoint() override;
  [[nodiscard]] std::unique_ptr<TTlPersistent> Clone() const override;
  void Assign(const TTlPersistent* source) override;

  // A ReasonFlags BIT STRING; nullptr or an absent element gives no reasons.
  static void ParseReasons(const TTlLexemInfo* lexem, TTlCRLReasons& reasons);
  [[nodiscard]] static std::string ReasonsToString(TTlCRLReasons reasons);

  // Null when the point has no such names (as small as it can be: a certificate may hold
  // a hundred thousand empty points).
  std::unique_ptr<TTlGeneralNames> DistributionPointName;
  TTlCRLReasons Reasons;
  std::unique_ptr<TTlGeneralNames> CRLIssuer;
};

class TTlCRLDistributionPointList : public TTlPersistentObjectList {
public:
  [[nodiscard]] TTlPersistentClass GetItemClassType() const override { return TlClassOf<TTlCRLDistributionPoint>(); }
  [[nodiscard]] TTlCRLDistributionPoint* GetCRLDistributionPoint(int32_t index) const {
    return static_cast<TTlCRLDistributionPoint*>(Items(index));
  }
};

class TTlCertCRLDistributionPointsExtension : public TTlCertificateExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCertCRLDistributionPointsExtension)
  void Parse(const TBytes& rawData) override;
  [[nodiscard]] std::string ToString() const override;

  std::unique_ptr<TTlCRLDistributionPointList> CRLDistributionPoints;
};

class TTlCertFreshestCRLExtension : public TTlCertCRLDistributionPointsExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCertFreshestCRLExtension)
};

class TTlCRLNumberExtension : public TTlCertificateExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCRLNumberExtension)
  void Parse(const TBytes& rawData) override;
  [[nodiscard]] std::string ToString() const override { return "CRL Number: " + CRLNumber; }

  std::string CRLNumber;
};

class TTlCRLDeltaIndicatorExtension : public TTlCertificateExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCRLDeltaIndicatorExtension)
  void Parse(const TBytes& rawData) override;
  [[nodiscard]] std::string ToString() const override { return "Base CRL Number: " + BaseCRLNumber; }

  std::string BaseCRLNumber;
};

class TTlCRLIssuingDistributionPointExtension : public TTlCertificateExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCRLIssuingDistributionPointExtension)
  void Parse(const TBytes& rawData) override;
  [[nodiscard]] std::string ToString() const override;

  std::unique_ptr<TTlGeneralNames> DistributionPointName;
  TTlCRLReasons OnlySomeReasons;
  bool IndirectCRL = false;
  bool OnlyContainsUserCerts = false;
  bool OnlyContainsCACerts = false;
  bool OnlyContainsAttributeCerts = false;
};

class TTlCRLReasonCodeExtension : public TTlCertificateExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCRLReasonCodeExtension)
  void Parse(const TBytes& rawData) override;
  [[nodiscard]] std::string ToString() const override;

  TTlCRLReason Reason = TTlCRLReason::crUnspecified;
};

class TTlCRLInvalidityDateExtension : public TTlCertificateExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCRLInvalidityDateExtension)
  void Parse(const TBytes& rawData) override;
  [[nodiscard]] std::string ToString() const override;

  TDateTime InvalidityDate = 0;
};

class TTlCRLCertificateIssuerExtension : public TTlCertificateExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCRLCertificateIssuerExtension)
  void Parse(const TBytes& rawData) override;
  [[nodiscard]] std::string ToString() const override;

  std::unique_ptr<TTlGeneralNames> CertificateIssuer;
};

// ===== Signed certificate timestamps ==========================================================

class TTlSignedCertificateTimestamp : public TTlPersistent {
public:
  ORV_TL_CLASS_NAME(TTlSignedCertificateTimestamp)
  [[nodiscard]] std::unique_ptr<TTlPersistent> Clone() const override;
  void Assign(const TTlPersistent* source) override;
  // One SCT at pos of data (the whole list); bounds are checked against the end of data.
  // Malformed: ETlError seWrongExtensionData. A version other than 0 stops after Version.
  void Parse(const TBytes& data, size_t pos);
  [[nodiscard]] std::string ToString() const;

  int32_t Version = 0;
  TBytes LogID;
  TDateTime Timestamp = 0;  // local time
  TTlHashAlgorithm HashAlgorithm = TTlHashAlgorithm::haNone;
  TTlAsymmetricAlgorithm SignatureAlgorithm = TTlAsymmetricAlgorithm::aaRSA;
  TBytes Signature;
};

class TTlSignedCertificateTimestampList : public TTlPersistentObjectList {
public:
  [[nodiscard]] TTlPersistentClass GetItemClassType() const override {
    return TlClassOf<TTlSignedCertificateTimestamp>();
  }
  [[nodiscard]] TTlSignedCertificateTimestamp* GetSCT(int32_t index) const {
    return static_cast<TTlSignedCertificateTimestamp*>(Items(index));
  }
  [[nodiscard]] std::string ToString() const;
};

class TTlCertSignedCertificateTimestampListExtension : public TTlCertificateExtension {
public:
  ORV_TL_EXTENSION_CLASS(TTlCertSignedCertificateTimestampListExtension)
  void Parse(const TBytes& rawData) override;
  [[nodiscard]] std::string ToString() const override { return SCTList ? SCTList->ToString() : std::string(); }

  std::unique_ptr<TTlSignedCertificateTimestampList> SCTList;
};

}  // namespace orv
