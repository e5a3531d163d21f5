// Certificate revocation lists and the users of a store as storage items, with the store
// lists that hold them. Revocation checking itself is never enabled in this system; a
// store can still keep, list and delete revocation lists and users.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.DateTime.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/certificates/TlKeys.h"
#include "tls/certificates/TlStorage.h"

namespace orv {

class TTlASN1Compiler;
class TTlCertificate;

// One revoked certificate of a list.
struct TTlRevokedCertificate {
  std::string SerialNumber;  // content octets as upper-case hex, as certificates give theirs
  TDateTime RevocationDate = 0;
  bool HasReason = false;
  TTlCRLReason Reason = TTlCRLReason::crUnspecified;
};

class TTlCRL : public TTlStorageItem {
public:
  TTlCRL();
  ~TTlCRL() override;
  [[nodiscard]] std::string_view ClassName() const override { return "TTlCRL"; }
  [[nodiscard]] std::unique_ptr<TTlStorageItem> Create() const override;

  // Under the item lock: frees the old content and parses data (a DER CertificateList).
  // Empty or undecodable: ETlError seWrongDataFormat, the list stays not Ready.
  void SetRawData(const TBytes& data);
  // The first PEM block labelled X509 CRL from position on, else the whole rest as DER;
  // position moves past what was read. Saved to the store when possible.
  void ImportFrom(std::span<const uint8_t> data, size_t& position);
  [[nodiscard]] const TBytes& GetRawData() const { return FRawData; }
  // Equal DER bytes.
  [[nodiscard]] bool Equals(const TTlStorageItem* item) const override;

  // --- facts (each makes the list available first) -----------------------------------
  [[nodiscard]] TTlDistinguishedName& GetIssuerName();
  [[nodiscard]] TDateTime GetThisUpdate();
  // 0 when the list names no next update.
  [[nodiscard]] TDateTime GetNextUpdate();
  [[nodiscard]] TTlSignatureAlgorithmIdentifier& GetSignatureAlgorithm();
  [[nodiscard]] TTlExtensions& GetExtensions();
  [[nodiscard]] const std::vector<TTlRevokedCertificate>& GetRevokedCertificates();
  // Whether serialNumber (upper-case hex as GetSerialNumber gives it) is listed.
  [[nodiscard]] bool IsRevoked(std::string_view serialNumber);
  // Whether the list's signature verifies with issuer's key; errors propagate.
  [[nodiscard]] bool CheckSignature(TTlCertificate& issuer);

protected:
  void InternalAssign(const TTlStorageItem* source) override;
  void FreeData() override;

private:
  void FreeContent();
  std::unique_ptr<TTlASN1Compiler> FTree;
  TBytes FRawData;
  std::unique_ptr<TTlDistinguishedName> FIssuerName;
  std::unique_ptr<TTlSignatureAlgorithmIdentifier> FSignatureAlgorithm;
  std::unique_ptr<TTlExtensions> FExtensions;
  std::unique_ptr<std::vector<TTlRevokedCertificate>> FRevoked;
};

class TTlCRLList : public TTlStorageList {
public:
  using TTlStorageList::TTlStorageList;
  [[nodiscard]] std::unique_ptr<TTlStorageItem> NewItem() const override { return std::make_unique<TTlCRL>(); }
  [[nodiscard]] bool IsItemClass(const TTlStorageItem* item) const override {
    return dynamic_cast<const TTlCRL*>(item) != nullptr;
  }
  [[nodiscard]] std::string_view GetItemClassName() const override { return "TTlCRL"; }
  [[nodiscard]] std::string GetItemDefName() const override { return "crl"; }
  [[nodiscard]] TTlCRL* GetCRL(int32_t index) { return static_cast<TTlCRL*>(GetItem(index)); }
  [[nodiscard]] TTlCRL* FindCRL(std::string_view itemName) { return static_cast<TTlCRL*>(FindItem(itemName)); }
};

// A user of a store: a name with the public key it is known by. The user listens to its
// key, so a key that is saved saves the user with it.
class TTlUser : public TTlStorageItem, public ITlKeyClient {
public:
  TTlUser();
  ~TTlUser() override;
  [[nodiscard]] std::string_view ClassName() const override { return "TTlUser"; }
  [[nodiscard]] std::unique_ptr<TTlStorageItem> Create() const override;

  // A copy of key (which must be Ready) becomes the user's key; the user is Ready and
  // saved when possible.
  void SetKey(const TTlKey& key);
  // The user's key; not Ready: the storage model's errors.
  [[nodiscard]] TTlKey& GetKey();
  // Same class and keys with equal public parts.
  [[nodiscard]] bool Equals(const TTlStorageItem* item) const override;
  void KeyChanged() override;

protected:
  void InternalAssign(const TTlStorageItem* source) override;
  void FreeData() override;

private:
  void TakeKeyCopy(const TTlKey& key);
  std::unique_ptr<TTlKey> FKey;
};

class TTlUserList : public TTlStorageList {
public:
  using TTlStorageList::TTlStorageList;
  [[nodiscard]] std::unique_ptr<TTlStorageItem> NewItem() const override { return std::make_unique<TTlUser>(); }
  [[nodiscard]] bool IsItemClass(const TTlStorageItem* item) const override {
    return dynamic_cast<const TTlUser*>(item) != nullptr;
  }
  [[nodiscard]] std::string_view GetItemClassName() const override { return "TTlUser"; }
  [[nodiscard]] std::string GetItemDefName() const override { return "user"; }
  [[nodiscard]] TTlUser* GetUser(int32_t index) { return static_cast<TTlUser*>(GetItem(index)); }
  [[nodiscard]] TTlUser* FindUser(std::string_view itemName) { return static_cast<TTlUser*>(FindItem(itemName)); }
};

}  // namespace orv
