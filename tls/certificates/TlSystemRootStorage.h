// The store of the system's trusted root certificates. On the original platform this was
// the store over a macOS keychain, read through the Security framework; here the system
// root certificates come from the CA bundle file (PEM), read by our own PEM and X.509
// code, so the unit is named after what it holds. The class keeps its name,
// TTlCryptoAPIStorage, and its interface; its KeychainPath is the bundle's path.
//
// Which bundle: KeychainPath when set; else $SSL_CERT_FILE when set; else the first that
// is a regular file of /etc/ssl/certs/ca-certificates.crt, /etc/pki/tls/certs/ca-bundle.crt,
// /etc/ssl/ca-bundle.pem and /etc/ssl/cert.pem. Whichever it is, only a regular file of at
// most kTlMaxTrustBundleBytes is read, opened without waiting (base/Base.Files.h). The store
// is read-only: a bundle holds certificates only, so its key list is empty, and nothing is
// written back.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tls/certificates/TlStorage.h"

namespace orv {

class TTlCertificate;

// The bundle a store with an empty KeychainPath reads: $SSL_CERT_FILE whatever it names
// (reading it says what is wrong with it), else the first default that is a regular file;
// empty when there is none.
[[nodiscard]] std::string SystemCABundlePath();

// Every certificate of a PEM text, in the order its blocks stand (NextPEMBlock), each read by
// its own label (TTlCertificate::IsCertificateLabel; the trusted form with its trust settings)
// and named by its subject's display name. Blocks of other kinds (a CRL, a key, parameters)
// are passed over; so is a block that does not decode into a certificate, and one cut short
// or never ended, and one that does not open as a certificate (TTlCertificate::
// OpensAsCertificate) is not read at all. Once stop (when given) is set, no further block is
// read.
[[nodiscard]] std::vector<TTlStorageName> ReadCertificateBundle(std::string_view pemText,
                                                                const std::atomic<bool>* stop = nullptr);

class TTlCryptoAPIStorage : public TTlStorage {
public:
  TTlCryptoAPIStorage() = default;
  ~TTlCryptoAPIStorage() override;

  // A different path is stored and the lists are rebuilt on their next access; the same
  // path keeps them.
  void SetKeychainPath(std::string_view path);
  // After the first access of a store with an empty path: the bundle it found.
  [[nodiscard]] std::string GetKeychainPath() const;

  // Frees the lists with their items and forgets the bundle that was read, and why it could
  // not be read.
  void Invalidate() override;

  // A bundle that could not be read raises the same ETlError seCSPError at every call (not
  // only at the first, which read it), so that every check says why it has no roots; its
  // list stays empty until Invalidate.
  TTlCertificateList* GetCertificates() override;

  // ETlError seCryptoAPIStorageNotSupportUsers and seCryptoAPIStorageNotSupportCRLs.
  [[noreturn]] TTlUserList* GetUsers() override;
  [[noreturn]] TTlCRLList* GetCRLs() override;

  // A TTlCryptoAPIStorage destination receives ReadOnly and KeychainPath.
  void AssignTo(TTlCryptoAPIStorage& dest) const;

  // Ends every wait for the bundle, the one under way and any later one, from any thread, for
  // a program that quits: the file is read by a thread of its own, which a file that never
  // answers (a network mount whose server is gone) leaves waiting in the system; the access
  // that waited for it (or was decoding its certificates) raises ETlError seCSPError at once,
  // and the thread finishes alone.
  void Abandon();

protected:
  // Certificates are complete from the listing: one that is not Ready has no content in
  // the bundle (ETlError seCSPError). Keys: ETlError seNotOverriddenMethod.
  void InternalLoad(TTlStorageItem* item) override;
  // The system bundle is never written: ETlError seNotOverriddenMethod.
  void InternalSave(TTlStorageItem* item) override;
  void InternalDelete(TTlStorageItem* item) override;
  void InternalRename(TTlStorageItem* item, std::string_view newName, bool check) override;
  // Certificates: every certificate of the bundle. A bundle that cannot be read raises
  // ETlError seCSPError saying why in the user's words, naming the path ("... is a folder,
  // not a file", "... is larger than 16 MB", "... holds more than 10000 certificates" (blocks
  // that open as certificates, TTlCertificate::OpensAsCertificate), "... does not exist",
  // "... is empty", "... holds no certificate"); no bundle at all raises the same. Keys:
  // none. Other lists: ETlError seNotOverriddenMethod.
  void InternalGetNames(const TTlStorageList& list, std::vector<TTlStorageName>& names) override;
  // Deletes every key (the bundle has none, and deleting from it is refused) and forgets
  // the lists.
  void InternalDeleteStorage() override;

private:
  // Settles which bundle to read (KeychainPath := it); none: ETlError seCSPError.
  void Init();
  // The bundle's text, read on a thread of its own and waited for until it is read or the
  // store is abandoned. Throws EFileRefused as ReadRegularFile does, or ETlError.
  std::string ReadBundle();

  struct TBundleRead;

  std::string FKeychainPath;
  bool FOpened = false;
  // Why the bundle could not be read; empty while it could, or was not read yet.
  std::string FFault;
  // The read under way, for Abandon; its own lock, since the reader waits holding FLock.
  std::mutex FReadLock;
  std::shared_ptr<TBundleRead> FPendingRead;
  std::atomic<bool> FAbandoned{false};
};

}  // namespace orv
