// One X.509 certificate as a storage item: its DER bytes and the element tree built from
// them, with names, validity, serial number, signature algorithm, extensions, public key,
// fingerprints and the self-signed test read from the tree on first request and cached.
// Certificates are imported from DER or PEM (several PEM blocks can be read one after
// another from one stream) and listed in a store's certificate list.
//
// The outside handle of a certificate (a keychain reference on the original platform) is
// kept as an opaque pointer released through the free-handle event.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Base.DateTime.h"
#include "tls/certificates/TlKeys.h"
#include "tls/certificates/TlStorage.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

class ETlError;
class TTlASN1Compiler;
class TTlLexemInfo;
class TTlDistinguishedName;
class TTlExtensions;
class TTlSignatureAlgorithmIdentifier;
class TTlCertCRLDistributionPointsExtension;

enum class TTlCertificateEncoding : uint8_t { ceDER = 0, cePEM = 1 };

// What a block in OpenSSL's trusted form ("TRUSTED CERTIFICATE") says after its certificate
// about the uses the certificate may anchor, as extended key usage identifiers (dotted text).
// A certificate read from anything else has none: Listed false, both lists empty.
struct TTlTrustSettings {
  // A list of trusted uses was given (it may be empty); without one only the rejected uses
  // restrict the certificate.
  bool Listed = false;
  std::vector<std::string> Trusted;
  std::vector<std::string> Rejected;
  // The block's settings could not be read (the lists are empty): they may have been the ones
  // that refuse the certificate, so it may anchor nothing.
  bool Unreadable = false;
};

// Called with the old handle when the certificate lets go of it.
using TTlFreeHandleEvent = std::function<void(void* handle)>;

class TTlCertificate : public TTlStorageItem, public ITlKeyClient {
public:
  TTlCertificate();
  ~TTlCertificate() override;

  [[nodiscard]] std::string_view ClassName() const override { return "TTlCertificate"; }
  [[nodiscard]] std::unique_ptr<TTlStorageItem> Create() const override;

  // --- content ----------------------------------------------------------------------
  // Under the item lock: frees the old content, keeps handle, event and data and parses
  // the data as the DER of exactly one certificate. Empty, undecodable or followed by
  // further bytes: ETlError seWrongCertContext (whose message says which, naming a
  // certificate that other bytes follow), the certificate stays not Ready. The certificate
  // has no trust settings afterwards.
  void SetRawData(void* handle, TTlFreeHandleEvent onFreeHandle, const TBytes& data);
  // Reads from position to the end of data: the first PEM block (see NextPEMBlock) whose
  // label is a certificate's (IsCertificateLabel), blocks of other kinds passed over; with no
  // such block the whole rest as DER. After a PEM block position is just past it, also when
  // it cannot be read; after DER it is the end of data. A block never ended raises ETlError
  // seUnexpectedEndStorageContent and leaves position as it was; one cut short raises the
  // same past it.
  void ImportFrom(std::span<const uint8_t> data, size_t& position);
  // The certificate of one complete PEM block labelled as a certificate. A TRUSTED
  // CERTIFICATE block is the certificate's DER (its lengths as openssl reads them), then
  // optionally its trust settings (see GetTrustSettings), read as openssl reads them; settings
  // that cannot be read leave the certificate Ready with settings that say so (Unreadable).
  // Every other label holds the DER alone (SetRawData).
  void ImportFrom(const TTlPEMBlock& block);
  // CERTIFICATE, X509 CERTIFICATE or TRUSTED CERTIFICATE.
  [[nodiscard]] static bool IsCertificateLabel(std::string_view label);
  // Whether a complete block labelled as a certificate holds what opens as one: a SEQUENCE
  // whose first element is a SEQUENCE, their lengths definite or not. A block that does not
  // can hold no certificate; finding so from the Base64 and two headers costs a small part of
  // an attempt to read it.
  [[nodiscard]] static bool OpensAsCertificate(const TTlPEMBlock& block);
  // The same over a stream: reads its rest and leaves it just past the block read.
  void ImportFrom(std::istream& stream);
  // Not Ready: ETlError seCertificateNotReady.
  void ExportTo(std::ostream& stream, TTlCertificateEncoding encoding) const;
  [[nodiscard]] const TBytes& GetRawData() const { return FRawData; }
  // The trust settings of the block the certificate was read from; none after SetRawData.
  [[nodiscard]] const TTlTrustSettings& GetTrustSettings() const { return FTrustSettings; }
  void SetHandle(void* handle, TTlFreeHandleEvent onFreeHandle);
  [[nodiscard]] void* GetHandle() const { return FHandle; }
  // Equal DER bytes and keys that agree in having a private part.
  [[nodiscard]] bool Equals(const TTlStorageItem* item) const override;
  // What copies of one certificate share however they are written (the outer length in more
  // octets than it needs, say): the signed part's encoding and the signature value, as views
  // into the raw data. Empty views while not Ready.
  [[nodiscard]] std::pair<std::string_view, std::string_view> GetIdentity() const;
  // The subject public key info as it is written, a view into the raw data; empty while not
  // Ready. Certificates of one key share it byte for byte: with the subject name it tells a
  // copy of a certificate, or another of the same CA and key such as a cross-certificate.
  [[nodiscard]] std::string_view GetPublicKeyInfoEncoding() const;

  // --- facts (each makes the certificate available first) ---------------------------
  [[nodiscard]] TTlDistinguishedName& GetIssuerName();
  [[nodiscard]] TTlDistinguishedName& GetSubjectName();
  [[nodiscard]] std::string GetIssuer();
  [[nodiscard]] std::string GetSubject();
  // The validity dates (UTC). A time that is not written as RFC 5280 asks (see
  // TTlASN1Reader::GetAsDateTime) raises ETlError seWrongDataFormat.
  [[nodiscard]] TDateTime GetNotBefore();
  [[nodiscard]] TDateTime GetNotAfter();
  // Whether the UTC instant lies in the validity period (either bound is inside it); false
  // when a time does not parse.
  [[nodiscard]] bool IsValidAt(TDateTime utc);
  // The validity time that does not parse, "notBefore" or "notAfter"; empty when both do.
  // A certificate with such a time is malformed.
  [[nodiscard]] std::string GetMalformedTime();
  // How the certificate is written where clients cannot read it: a version INTEGER with
  // redundant leading octets, data its structure does not define or an object identifier
  // with a redundant octet (what the structure leaves open, and extension values, are not
  // looked into), a key or signature BIT STRING that counts more than 7 unused bits; empty
  // when it is none of these. Read once at load.
  [[nodiscard]] std::string GetMalformedEncoding();
  // How many bits of the signature's last octet are unused.
  [[nodiscard]] uint8_t GetSignatureUnusedBits();
  // The serial number's content octets as upper-case hex, a leading zero octet included.
  [[nodiscard]] std::string GetSerialNumber();
  [[nodiscard]] TTlSignatureAlgorithmIdentifier& GetSignatureAlgorithm();
  // Undecodable extensions raise (ETlError seWrongExtensionData and the reader's codes).
  [[nodiscard]] TTlExtensions& GetExtensions();
  // The subject public key, owned by the certificate. An unknown key algorithm: ETlError
  // seInvalidPublicKeyAlgorithm; undecodable key data: the key decoder's error codes; the
  // message names the certificate. A key that cannot be read is not kept: every call
  // raises again.
  [[nodiscard]] TTlKey& GetKey();
  // Issuer and subject are equal and the signature verifies with the certificate's own
  // key; never raises. Only an answer found is kept: false for a signature the current work
  // budget refused, or after an error, is asked again next time.
  [[nodiscard]] bool GetIsSelfSigned();
  // Unsupported hash: ETlError seInvalidHashAlgorithm.
  [[nodiscard]] TBytes GetFingerprint(TTlHashAlgorithm hashAlgorithm);
  // Lower-case hex pairs joined by ":".
  [[nodiscard]] std::string GetFingerprintText(TTlHashAlgorithm hashAlgorithm);

  // The element tree (for readers of elements no getter exposes); null while not Ready.
  [[nodiscard]] TTlASN1Compiler* GetTree() const { return FTree.get(); }

  // --- key operations ---------------------------------------------------------------
  [[nodiscard]] TBytes Sign(const TBytes& data, TTlHashAlgorithm hashAlgorithm, TTlPaddingMode paddingMode);
  [[nodiscard]] TBytes SignHash(const TBytes& hash, TTlHashAlgorithm hashAlgorithm, TTlPaddingMode paddingMode);
  [[nodiscard]] bool VerifySign(const TBytes& data, const TBytes& signature, TTlHashAlgorithm hashAlgorithm,
                                TTlPaddingMode paddingMode);
  [[nodiscard]] bool VerifyHashSign(const TBytes& hash, const TBytes& signature, TTlHashAlgorithm hashAlgorithm,
                                    TTlPaddingMode paddingMode);

  // --- signatures -------------------------------------------------------------------
  static void GetSignAndPadAlg(const TTlSignatureAlgorithmIdentifier& signatureAlgorithm,
                               TTlHashAlgorithm& hashAlgorithm, TTlPaddingMode& paddingMode);
  // Whether this certificate's signature verifies with issuer's key; errors propagate.
  [[nodiscard]] bool CheckSignature(TTlCertificate& issuer);
  // The algorithm identifier and the extensions of a signed structure's elements.
  [[nodiscard]] static std::unique_ptr<TTlSignatureAlgorithmIdentifier> ParseSignatureAlgorithm(
      const TTlLexemInfo& element);
  [[nodiscard]] static std::unique_ptr<TTlExtensions> ParseExtensions(const TTlLexemInfo* element);
  // Whether signature (as the signed structure carries it) over signedData verifies with
  // issuer's key under signatureAlgorithm; errors propagate. An issuer key of type
  // RSASSA-PSS verifies only PSS signatures, and only those its own parameters allow. The
  // issuer is read and never changed, so that many threads may verify against one.
  [[nodiscard]] static bool VerifySignedData(TTlCertificate& issuer,
                                             const TTlSignatureAlgorithmIdentifier& signatureAlgorithm,
                                             const TBytes& signedData, TBytes signature);

  // The key was saved: it must stay the same public key and hold a private part, else
  // ETlError seCertKeyCannotBeChanged with the key rolled back.
  void KeyChanged() override;

  // The display name of a name: CN, else OU, else O, else e-mail address, else the first
  // attribute; empty for an empty name.
  [[nodiscard]] static std::string GetDisplayName(const TTlDistinguishedName& name);

  // The revocation result; never set in this system (255 = none).
  uint8_t CRLReason = 255;

protected:
  void InternalAssign(const TTlStorageItem* source) override;
  void FreeData() override;

private:
  // The name parsed from the element on first use, under the item lock.
  TTlDistinguishedName& CachedName(std::unique_ptr<TTlDistinguishedName>& cache, std::string_view element);

  std::unique_ptr<TTlASN1Compiler> FTree;
  TBytes FRawData;
  std::string_view FPublicKeyInfo;  // into FRawData, read with the tree
  TTlTrustSettings FTrustSettings;
  void* FHandle = nullptr;
  TTlFreeHandleEvent FOnFreeHandle;
  std::unique_ptr<TTlDistinguishedName> FIssuerName;
  std::unique_ptr<TTlDistinguishedName> FSubjectName;
  std::unique_ptr<TTlExtensions> FExtensions;
  // Extensions that did not decode: the error, kept so that every later look fails at once
  // instead of decoding them again.
  std::unique_ptr<ETlError> FExtensionsError;
  TDateTime FNotBefore = 0;
  TDateTime FNotAfter = 0;
  std::string FMalformedTime;
  std::string FMalformedEncoding;
  uint8_t FSignatureUnusedBits = 0;
  TTlCertCRLDistributionPointsExtension* FCRLDistributionPoints = nullptr;  // into FExtensions
  std::unique_ptr<TTlKey> FKey;
  std::unique_ptr<TTlKey> FKeySnapshot;
  std::unique_ptr<TTlSignatureAlgorithmIdentifier> FSignatureAlgorithm;
  std::atomic<int32_t> FSelfSigned{-1};  // -1: not found out yet
};

class TTlCertificateList : public TTlStorageList {
public:
  using TTlStorageList::TTlStorageList;
  [[nodiscard]] std::unique_ptr<TTlStorageItem> NewItem() const override {
    return std::make_unique<TTlCertificate>();
  }
  [[nodiscard]] bool IsItemClass(const TTlStorageItem* item) const override {
    return dynamic_cast<const TTlCertificate*>(item) != nullptr;
  }
  [[nodiscard]] std::string_view GetItemClassName() const override { return "TTlCertificate"; }
  [[nodiscard]] std::string GetItemDefName() const override { return "crt"; }

  [[nodiscard]] TTlCertificate* GetCertificate(int32_t index) { return static_cast<TTlCertificate*>(GetItem(index)); }
  [[nodiscard]] TTlCertificate* FindCertificate(std::string_view itemName) {
    return static_cast<TTlCertificate*>(FindItem(itemName));
  }
  // The first certificate whose subject equals name; every visited item is made
  // available (a store item that cannot be loaded raises).
  [[nodiscard]] TTlCertificate* FindCertificateBySubject(const TTlDistinguishedName& name);
};

}  // namespace orv
