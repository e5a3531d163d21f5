// The store of the system's trusted root certificates. On the original platform this was
// the store over a macOS keychain, read through the Security framework; here the system
// root certificates come from the CA bundle file (PEM), read by our own PEM and X.509
// code, so the unit is named after what it holds. The class keeps its name,
// TTlCryptoAPIStorage, and its interface; its KeychainPath is the bundle's path.
//
// Which bundle: KeychainPath when set; else $SSL_CERT_FILE when set; else the first that
// is a regular file of /etc/ssl/certs/ca-certificates.crt, /etc/pki/tls/certs/ca-bundle.crt,
// /etc/ssl/ca-bundle.pem and /etc/ssl/cert.pem. Whichever it is, only a regular file of at
// most kTlMaxTrustBundleBytes is read, opened without waiting (base/Base.Files.h), by a
// thread of its own; an access waits for that read at most kTlTrustBundleReadSeconds from its
// start. The store is read-only: a bundle holds certificates only, so its key list is empty,
// and nothing is written back.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tls/certificates/TlStorage.h"

namespace orv {

class TTlCancellationToken;
class TTlCertificate;
class TTlDistinguishedName;

// The certificates of one subject name in a store, with the facts the path search ranks and
// judges them by, read once when the store is: so that a look-up costs the same however many
// certificates share the name, and none of them is read again for each check.
struct TTlNamedCertificates {
  struct TEntry {
    TTlCertificate* Certificate = nullptr;
    // Lower-case hex (TTlCertificateChain::SubjectKeyId); empty when it has none, or when its
    // extensions cannot be read.
    std::string SubjectKeyId;
    // Denied to TLS servers by its trust settings (TTlCertificateChain::TrustSettingsAllowServer).
    bool Distrusted = false;
    // Which key of a distrusted certificate of the name it has (0 up to KeyGroups): a
    // certificate of that key stands for the distrusted one. -1: none of them has its key.
    int32_t KeyGroup = -1;
  };
  std::vector<TEntry> Entries;  // in the store's order
  int32_t KeyGroups = 0;
  // The first distrusted certificate of each key group, in the store's order.
  std::vector<TTlCertificate*> FirstDistrusted;
  // The key groups by the public key info of their certificates (views into them).
  std::unordered_map<std::string_view, int32_t> GroupOfKey;

  // The key group of a certificate of this name with that public key info (as written); -1
  // when no distrusted certificate of the name has it.
  [[nodiscard]] int32_t KeyGroupOf(std::string_view publicKeyInfo) const;
};

// The bundle a store with an empty KeychainPath reads: $SSL_CERT_FILE whatever it names
// (reading it says what is wrong with it), else the first default that is a regular file;
// empty when there is none.
[[nodiscard]] std::string SystemCABundlePath();

// Every certificate of a PEM text, in the order its blocks stand (NextPEMBlock), each read by
// its own label (TTlCertificate::IsCertificateLabel; the trusted form with its trust settings,
// kept distrusted when they cannot be read) and named by its subject's display name. Blocks
// of other kinds (a CRL, a key, parameters) are passed over; so is a block that does not
// decode into a certificate, and one cut short or never ended, and one that does not open as
// a certificate (TTlCertificate::OpensAsCertificate) is not read at all. A certificate is kept
// once, as its first block gives it: a later block of the same certificate (the same signed
// part and signature, TTlCertificate::GetIdentity, with trust settings or without, however
// its DER is written) is passed over. Once stop (when given) answers true, no further block
// is read.
[[nodiscard]] std::vector<TTlStorageName> ReadCertificateBundle(std::string_view pemText,
                                                                const std::function<bool()>& stop = {});

class TTlCryptoAPIStorage : public TTlStorage {
public:
  TTlCryptoAPIStorage();
  ~TTlCryptoAPIStorage() override;

  // A different path is stored and the lists are rebuilt on their next access; the same
  // path keeps them.
  void SetKeychainPath(std::string_view path);
  // After the first access of a store with an empty path: the bundle it found.
  [[nodiscard]] std::string GetKeychainPath() const;

  // Frees the lists with their items and forgets the bundle that was read, why it could not
  // be read, and a read still under way (its thread finishes alone).
  void Invalidate() override;

  // The certificates, filled once the bundle's read has ended. A bundle that could not be
  // read raises the same ETlError seCSPError at every call (not only at the first, which
  // read it), so that every check says why it has no roots; its list stays empty until
  // Invalidate. While the read is under way the call waits for it, at most until the read
  // bound has passed since it began; from then on, until the read ends, every call raises
  // ETlError seCSPError at once ("The certificate bundle "..." was not read within 30
  // seconds"), and the first call after the read ended takes what it read.
  TTlCertificateList* GetCertificates() override { return GetCertificates(nullptr); }
  // The same, a wait for the read also ending once cancel (when given) is cancelled, with
  // ETlError seCSPError ("The certificate bundle was not read: checking was stopped"); the
  // read goes on for the calls after it. When this call decodes the certificates, the cancel
  // ends the decoding too, with the same error, and leaves no list and no fault behind: a
  // later call reads and decodes the bundle anew. For a check that reads the store before it
  // connects: a store that serves the whole program is never left unusable by a check that
  // stops.
  TTlCertificateList* GetCertificates(TTlCancellationToken* cancel);

  // The certificates whose subject is name (TTlDistinguishedName::Equals), in the bundle's
  // order, with what the path search asks of each: a look-up by a hash of the name, whatever
  // else the store holds and however many share that name. Never null (nothing of that name:
  // no entries). Valid while the store keeps its list. The store's errors as GetCertificates
  // raises them.
  [[nodiscard]] std::shared_ptr<const TTlNamedCertificates> CertificatesNamed(const TTlDistinguishedName& name);
  // The first certificate of the bundle distrusted for TLS servers that has certificate's
  // subject name and public key (certificate itself, a copy of it, or another certificate of
  // that CA and key); null when there is none. A look-up by name and key. The store's errors
  // as GetCertificates raises them.
  [[nodiscard]] TTlCertificate* DistrustedStandingFor(TTlCertificate& certificate);

  // The bound on waiting for a read, in seconds, for the reads begun after the call
  // (kTlTrustBundleReadSeconds until set).
  void SetReadBound(int32_t seconds);

  // ETlError seCryptoAPIStorageNotSupportUsers and seCryptoAPIStorageNotSupportCRLs.
  [[noreturn]] TTlUserList* GetUsers() override;
  [[noreturn]] TTlCRLList* GetCRLs() override;

  // A TTlCryptoAPIStorage destination receives ReadOnly and KeychainPath.
  void AssignTo(TTlCryptoAPIStorage& dest) const;

  // Ends every wait for the bundle, the one under way and any later one, from any thread, for
  // good: the file is read by a thread of its own, which a file that never answers (a network
  // mount whose server is gone) leaves waiting in the system; the access that waited for it
  // (or was decoding its certificates) raises ETlError seCSPError at once, and the thread
  // finishes alone. The store serves nothing afterwards: for one owned by a user that quits; a
  // store that others share is left by a cancel of GetCertificates instead.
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
  struct TBundleRead;
  struct TIndex;

  // The index of the list GetCertificates serves, built with the list.
  std::shared_ptr<const TIndex> GetIndex();
  // The index of list, built now when there is none.
  std::shared_ptr<const TIndex> IndexOf(TTlCertificateList& list);

  // Settles which bundle to read (KeychainPath := it); none: ETlError seCSPError.
  void Init();
  // The read of the bundle at path under way, begun now on a thread of its own when there is
  // none. ETlError once the store is abandoned.
  std::shared_ptr<TBundleRead> BeginRead(const std::string& path);
  // Returns once read has ended; ETlError when the store is abandoned, cancel is cancelled or
  // the read's bound passes first.
  void AwaitRead(TBundleRead& read, const std::string& path, TTlCancellationToken* cancel);
  // Wakes the waits for the read under way, to look at their cancellation again.
  void WakeWaits();
  // Waits, holding no lock of the store's, for the read a list would be filled from, when
  // there is no list yet; what keeps the bundle from being named (no bundle at all) is left to
  // the filling, which raises it as the store's fault.
  void AwaitBundle(TTlCancellationToken* cancel);
  // The bundle's text, from the read under way (awaited as AwaitRead does, under the filling's
  // cancel) or a new one, which is no longer under way afterwards. Throws EFileRefused as
  // ReadRegularFile does, or ETlError.
  std::string ReadBundle();

  std::string FKeychainPath;
  bool FOpened = false;
  // A list was filled from a read since the last Invalidate, or the bundle found unreadable.
  bool FLoaded = false;
  // Why the bundle could not be read; empty while it could, or was not read yet.
  std::string FFault;
  // The read under way (begun and not yet taken into a list): kept past its bound, so that a
  // read that ends late serves the accesses after it and a file that never answers is read
  // once; for Abandon too. Its own lock, since a list is filled holding FLock.
  std::mutex FReadLock;
  std::shared_ptr<TBundleRead> FPendingRead;
  std::atomic<bool> FAbandoned{false};
  std::atomic<int32_t> FReadBound;
  // One list filling at a time, and no access while one is under way: a list is published
  // only whole, and a filling that finds the read overdue, or is cancelled, leaves none behind.
  std::mutex FFillLock;
  // The cancel of the access that fills the list, while it does (set under FFillLock).
  std::atomic<TTlCancellationToken*> FFillCancel{nullptr};
  // The certificates of the list by name and the distrusted ones by name and key; built once
  // the list is, forgotten with it (under FLock).
  std::shared_ptr<const TIndex> FIndex;
};

}  // namespace orv
