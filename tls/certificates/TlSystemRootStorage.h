// The store of the system's trusted root certificates. On the original platform this was
// the store over a macOS keychain, read through the Security framework; here the system
// root certificates come from the CA bundle file (PEM), read by our own PEM and X.509
// code, so the unit is named after what it holds. The class keeps its name,
// TTlCryptoAPIStorage, and its interface; its KeychainPath is the bundle's path.
//
// Which bundle: KeychainPath when set; else $SSL_CERT_FILE when set; else the first that
// exists of /etc/ssl/certs/ca-certificates.crt, /etc/pki/tls/certs/ca-bundle.crt,
// /etc/ssl/ca-bundle.pem and /etc/ssl/cert.pem. The store is read-only: a bundle holds
// certificates only, so its key list is empty, and nothing is written back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tls/certificates/TlStorage.h"

namespace orv {

class TTlCertificate;

// The bundle a store with an empty KeychainPath reads; empty when none exists.
[[nodiscard]] std::string SystemCABundlePath();

// Every certificate of a PEM text, in order, each named by its subject's display name. A
// block that does not decode into a certificate is skipped; so is a last block without its
// end line.
[[nodiscard]] std::vector<TTlStorageName> ReadCertificateBundle(std::string_view pemText);

class TTlCryptoAPIStorage : public TTlStorage {
public:
  TTlCryptoAPIStorage() = default;
  ~TTlCryptoAPIStorage() override;

  // A different path is stored and the lists are rebuilt on their next access; the same
  // path keeps them.
  void SetKeychainPath(std::string_view path);
  // After the first access of a store with an empty path: the bundle it found.
  [[nodiscard]] std::string GetKeychainPath() const;

  // Frees the lists with their items and forgets the bundle that was read.
  void Invalidate() override;

  // ETlError seCryptoAPIStorageNotSupportUsers and seCryptoAPIStorageNotSupportCRLs.
  [[noreturn]] TTlUserList* GetUsers() override;
  [[noreturn]] TTlCRLList* GetCRLs() override;

  // A TTlCryptoAPIStorage destination receives ReadOnly and KeychainPath.
  void AssignTo(TTlCryptoAPIStorage& dest) const;

protected:
  // Certificates are complete from the listing: one that is not Ready has no content in
  // the bundle (ETlError seCSPError). Keys: ETlError seNotOverriddenMethod.
  void InternalLoad(TTlStorageItem* item) override;
  // The system bundle is never written: ETlError seNotOverriddenMethod.
  void InternalSave(TTlStorageItem* item) override;
  void InternalDelete(TTlStorageItem* item) override;
  void InternalRename(TTlStorageItem* item, std::string_view newName, bool check) override;
  // Certificates: every certificate of the bundle (an unreadable bundle raises ETlError
  // seCSPError naming the path; no bundle at all raises the same). Keys: none. Other
  // lists: ETlError seNotOverriddenMethod.
  void InternalGetNames(const TTlStorageList& list, std::vector<TTlStorageName>& names) override;
  // Deletes every key (the bundle has none, and deleting from it is refused) and forgets
  // the lists.
  void InternalDeleteStorage() override;

private:
  // Settles which bundle to read (KeychainPath := it); none: ETlError seCSPError.
  void Init();

  std::string FKeychainPath;
  bool FOpened = false;
};

}  // namespace orv
