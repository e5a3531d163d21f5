#include "tls/certificates/TlSystemRootStorage.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/Base.Files.h"
#include "base/Base.Format.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateChain.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/certificates/TlKeys.h"
#include "tls/foundation/TlCLRClasses.h"
#include "tls/foundation/TlLimits.h"
#include "tls/foundation/TlUtils.h"
#include "tls/foundation/TlWorkBudget.h"

namespace orv {

namespace {

using TLockGuard = std::lock_guard<TCriticalSection>;

constexpr std::string_view kBundlePaths[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/ssl/cert.pem",
};

[[noreturn]] void RaiseStoreError(const std::string& message) { throw ETlError(message, TTlErrorCode::seCSPError); }

[[noreturn]] void RaiseNotOverridden() { throw ETlError(TTlErrorCode::seNotOverriddenMethod); }

// The PEM blocks of a text, found without reading a certificate.
struct TBlockCount {
  size_t Blocks = 0;             // of any kind
  size_t CertificateBlocks = 0;  // labelled as certificates
  size_t Certificates = 0;       // of those, complete and opening as certificates
};

TBlockCount CountBlocks(std::string_view pemText) {
  TBlockCount count;
  for (auto block = NextPEMBlock(pemText, 0); block; block = NextPEMBlock(pemText, block->Next)) {
    ++count.Blocks;
    if (!TTlCertificate::IsCertificateLabel(block->Label)) continue;
    ++count.CertificateBlocks;
    if (TTlCertificate::OpensAsCertificate(*block)) ++count.Certificates;
  }
  return count;
}

// The start of every message about the bundle at path.
std::string BundleNamed(const std::string& path) { return "The certificate bundle \"" + path + "\""; }

// Why a bundle that was read yields no certificate, as the user would say it.
std::string NoCertificateFault(const std::string& path, std::string_view pemText, const TBlockCount& blocks) {
  const std::string named = BundleNamed(path);
  if (pemText.find_first_not_of(" \t\r\n") == std::string_view::npos) return named + " is empty";
  if (blocks.Blocks == 0) return named + " holds no certificate in PEM form";
  if (blocks.CertificateBlocks == 0) return named + " holds no certificate";
  return named + " holds no certificate that can be read";
}

constexpr std::string_view kStopped = "The certificate bundle was not read: checking was stopped";

[[noreturn]] void RaiseAbandoned() { RaiseStoreError(std::string(kStopped)); }

// An access ended before the store had a list, for a reason that is not the bundle's: the read
// outlasted its bound (said to every access until the read ends, then no longer), or the
// access's own cancel came. It is never kept as the store's fault, and no list is left behind:
// the accesses after it are served once the read ends, or read and decode the bundle anew.
struct EStoreNotReady : ETlError {
  explicit EStoreNotReady(const std::string& message) : ETlError(message, TTlErrorCode::seCSPError) {}
};

// What keeps the bundle at path from being read, as the user would say it.
std::string BundleFault(const std::string& path, const EFileRefused& e) {
  const std::string named = BundleNamed(path);
  switch (e.Reason) {
    case EFileRefused::TReason::frNotRegular:
      switch (e.FileType) {
        case S_IFDIR: return named + " is a folder, not a file";
        case S_IFIFO: return named + " is a named pipe (FIFO), not a file";
        case S_IFCHR:
        case S_IFBLK: return named + " is a device, not a file";
        case S_IFSOCK: return named + " is a socket, not a file";
        default: return named + " is not a regular file";
      }
    case EFileRefused::TReason::frTooLarge:
      return Format("%s is larger than %d MB", {named, static_cast<int32_t>(kTlMaxTrustBundleBytes >> 20)});
    case EFileRefused::TReason::frSystem:
      if (e.ErrorCode == ENOENT) return named + " does not exist";
      return named + " cannot be read: " + e.Message;
  }
  return named + " cannot be read";
}

}  // namespace

std::string SystemCABundlePath() {
  if (const char* env = std::getenv("SSL_CERT_FILE"); env != nullptr && *env != '\0') return env;
  std::error_code ec;
  for (std::string_view path : kBundlePaths)
    if (std::filesystem::is_regular_file(path, ec)) return std::string(path);
  return {};
}

std::vector<TTlStorageName> ReadCertificateBundle(std::string_view pemText, const std::function<bool()>& stop) {
  // The store serves every check: it is read whole, whichever check's time is running out
  // when one first asks for it.
  const TTlWorkBudgetPause shared;
  std::vector<TTlStorageName> names;
  // What each certificate kept is however it is written (TTlCertificate::GetIdentity), for
  // the copies after it (views into the certificates, which the names hold). Ordered rather
  // than hashed: n log n comparisons whatever the bundle holds.
  std::set<std::pair<std::string_view, std::string_view>> kept;
  for (auto block = NextPEMBlock(pemText, 0); block && !(stop && stop()); block = NextPEMBlock(pemText, block->Next)) {
    if (!TTlCertificate::OpensAsCertificate(*block)) continue;
    auto certificate = std::make_unique<TTlCertificate>();
    try {
      certificate->ImportFrom(*block);
      std::string name = certificate->GetSubject();
      certificate->SetItemName(name);
      // The first copy of a certificate decides, with its trust settings or without (also
      // settings that cannot be read): a later copy, in whatever form or encoding, could
      // otherwise trust a root its owner refused above. (Nothing that can fail comes between
      // the insertion and the keeping.)
      if (!kept.insert(certificate->GetIdentity()).second) continue;
      names.push_back({std::move(name), std::move(certificate)});
    } catch (const Exception&) {
      // One unreadable certificate must not cost the others.
    }
  }
  return names;
}

// The store's certificates by the comparison key of their subject names, each name's with the
// facts the path search asks of them.
struct TTlCryptoAPIStorage::TIndex {
  std::unordered_map<std::string, std::shared_ptr<TTlNamedCertificates>> Named;

  explicit TIndex(TTlCertificateList& list) {
    std::lock_guard<TCriticalSection> lock(list.ListLock());
    for (int32_t i = 0; i < list.GetCount(); ++i) {
      TTlCertificate* certificate = list.GetCertificate(i);
      TTlNamedCertificates::TEntry entry;
      entry.Certificate = certificate;
      std::string nameKey;
      try {
        nameKey = certificate->GetSubjectName().ComparisonKey();
      } catch (const Exception&) {
        continue;  // a name that cannot be read is found by no name
      }
      try {
        entry.SubjectKeyId = TTlCertificateChain::SubjectKeyId(*certificate);
      } catch (const Exception&) {
        // Its extensions cannot be read: ranked as one without a key identifier, and taken
        // for no issuer when the search reads them.
      }
      entry.Distrusted = !TTlCertificateChain::TrustSettingsAllowServer(*certificate);
      std::shared_ptr<TTlNamedCertificates>& named = Named[std::move(nameKey)];
      if (!named) named = std::make_shared<TTlNamedCertificates>();
      named->Entries.push_back(std::move(entry));
    }
    // The key groups: one for each key of a distrusted certificate, which every certificate of
    // the name with that key joins; a distrusted one whose key cannot be read stands alone.
    for (auto& [key, named] : Named) {
      for (TTlNamedCertificates::TEntry& entry : named->Entries) {
        if (!entry.Distrusted) continue;
        const std::string_view publicKey = entry.Certificate->GetPublicKeyInfoEncoding();
        if (publicKey.empty()) {
          entry.KeyGroup = named->KeyGroups++;
          named->FirstDistrusted.push_back(entry.Certificate);
          continue;
        }
        const auto [at, added] = named->GroupOfKey.emplace(publicKey, named->KeyGroups);
        if (added) {
          ++named->KeyGroups;
          named->FirstDistrusted.push_back(entry.Certificate);
        }
      }
      for (TTlNamedCertificates::TEntry& entry : named->Entries)
        if (entry.KeyGroup < 0) entry.KeyGroup = named->KeyGroupOf(entry.Certificate->GetPublicKeyInfoEncoding());
    }
  }
};

// One read of the bundle, shared by the thread that reads, the store and those that wait for
// it: the last to let go frees it.
struct TTlCryptoAPIStorage::TBundleRead {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Finished = false;
  bool Abandoned = false;
  std::string Text;
  // Why the file was not read. Kept as a value, not as the exception thrown: each waiter
  // throws a copy of its own, so that none shares an exception object with the reading
  // thread, which may let go of the read last.
  std::optional<EFileRefused> Refused;
  // The bound on waiting for it, and when it passes.
  int32_t BoundSeconds = 0;
  std::chrono::steady_clock::time_point Due;
};

TTlCryptoAPIStorage::TTlCryptoAPIStorage() : FReadBound(kTlTrustBundleReadSeconds) {}

TTlCryptoAPIStorage::~TTlCryptoAPIStorage() { TTlCryptoAPIStorage::Invalidate(); }

void TTlCryptoAPIStorage::SetReadBound(int32_t seconds) { FReadBound = seconds; }

void TTlCryptoAPIStorage::Abandon() {
  std::shared_ptr<TBundleRead> pending;
  {
    std::lock_guard<std::mutex> guard(FReadLock);
    FAbandoned = true;
    pending = FPendingRead;
  }
  if (!pending) return;
  std::lock_guard<std::mutex> guard(pending->Lock);
  pending->Abandoned = true;
  pending->Changed.notify_all();
}

std::shared_ptr<TTlCryptoAPIStorage::TBundleRead> TTlCryptoAPIStorage::BeginRead(const std::string& path) {
  auto read = std::make_shared<TBundleRead>();
  {
    std::lock_guard<std::mutex> guard(FReadLock);
    if (FAbandoned) RaiseAbandoned();
    if (FPendingRead) return FPendingRead;
    read->BoundSeconds = FReadBound;
    read->Due = std::chrono::steady_clock::now() + std::chrono::seconds(read->BoundSeconds);
    FPendingRead = read;
  }
  const auto run = [read, path] {
    std::string text;
    std::optional<EFileRefused> refused;
    try {
      text = ReadRegularFile(path, kTlMaxTrustBundleBytes);
    } catch (const EFileRefused& e) {
      refused = e;
    } catch (const std::exception& e) {
      refused = EFileRefused(e.what(), EFileRefused::TReason::frSystem);
    }
    std::lock_guard<std::mutex> guard(read->Lock);
    read->Text = std::move(text);
    read->Refused = std::move(refused);
    read->Finished = true;
    read->Changed.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();  // no thread to be had: the file is read here
  }
  return read;
}

void TTlCryptoAPIStorage::WakeWaits() {
  std::shared_ptr<TBundleRead> pending;
  {
    std::lock_guard<std::mutex> guard(FReadLock);
    pending = FPendingRead;
  }
  if (!pending) return;
  std::lock_guard<std::mutex> guard(pending->Lock);
  pending->Changed.notify_all();
}

void TTlCryptoAPIStorage::AwaitRead(TBundleRead& read, const std::string& path, TTlCancellationToken* cancel) {
  // A cancel wakes the waits through the store, which outlives them; its method stays
  // registered only while this one waits.
  const TThreadMethod wake = TThreadMethod::Of<&TTlCryptoAPIStorage::WakeWaits>(this);
  if (cancel) cancel->Register(wake);
  struct TUnregister {
    TTlCancellationToken* Cancel;
    TThreadMethod Wake;
    ~TUnregister() {
      if (Cancel) Cancel->Unregister(Wake);
    }
  } unregister{cancel, wake};
  std::unique_lock<std::mutex> lock(read.Lock);
  const auto cancelled = [&] { return cancel != nullptr && cancel->IsCancellationRequested(); };
  read.Changed.wait_until(lock, read.Due, [&] { return read.Finished || read.Abandoned || cancelled(); });
  if (read.Finished) return;
  if (read.Abandoned) RaiseAbandoned();
  if (cancelled()) throw EStoreNotReady(std::string(kStopped));
  throw EStoreNotReady(Format("%s was not read within %d seconds", {BundleNamed(path), read.BoundSeconds}));
}

void TTlCryptoAPIStorage::AwaitBundle(TTlCancellationToken* cancel) {
  std::string path;
  {
    TLockGuard lock(FLock);
    if (FLoaded) return;
    if (!FOpened) {
      try {
        Init();
      } catch (const ETlError&) {
        return;
      }
    }
    path = FKeychainPath;
  }
  AwaitRead(*BeginRead(path), path, cancel);
}

std::string TTlCryptoAPIStorage::ReadBundle() {
  const std::shared_ptr<TBundleRead> read = BeginRead(FKeychainPath);
  AwaitRead(*read, FKeychainPath, FFillCancel);
  {
    std::lock_guard<std::mutex> guard(FReadLock);
    if (FPendingRead == read) FPendingRead.reset();
  }
  std::lock_guard<std::mutex> guard(read->Lock);
  if (read->Refused) throw EFileRefused(*read->Refused);
  return std::move(read->Text);
}

void TTlCryptoAPIStorage::SetKeychainPath(std::string_view path) {
  {
    TLockGuard lock(FLock);
    if (path == FKeychainPath) return;
    FKeychainPath = path;
  }
  Invalidate();
}

std::string TTlCryptoAPIStorage::GetKeychainPath() const {
  TLockGuard lock(FLock);
  return FKeychainPath;
}

void TTlCryptoAPIStorage::Invalidate() {
  TLockGuard lock(FLock);
  TTlStorage::Invalidate();
  FIndex.reset();
  FOpened = false;
  FLoaded = false;
  FFault.clear();
  std::lock_guard<std::mutex> guard(FReadLock);
  FPendingRead.reset();
}

int32_t TTlNamedCertificates::KeyGroupOf(std::string_view publicKeyInfo) const {
  if (publicKeyInfo.empty()) return -1;
  const auto found = GroupOfKey.find(publicKeyInfo);
  return found == GroupOfKey.end() ? -1 : found->second;
}

std::shared_ptr<const TTlNamedCertificates> TTlCryptoAPIStorage::CertificatesNamed(const TTlDistinguishedName& name) {
  static const auto none = std::make_shared<const TTlNamedCertificates>();
  const std::shared_ptr<const TIndex> index = GetIndex();
  const auto found = index->Named.find(name.ComparisonKey());
  return found == index->Named.end() ? none : found->second;
}

TTlCertificate* TTlCryptoAPIStorage::DistrustedStandingFor(TTlCertificate& certificate) {
  const std::shared_ptr<const TTlNamedCertificates> named = CertificatesNamed(certificate.GetSubjectName());
  const int32_t group = named->KeyGroupOf(certificate.GetPublicKeyInfoEncoding());
  if (group >= 0) return named->FirstDistrusted[static_cast<size_t>(group)];
  // A distrusted certificate of the store whose key cannot be read stands for itself alone.
  if (certificate.GetPublicKeyInfoEncoding().empty())
    for (const TTlNamedCertificates::TEntry& entry : named->Entries)
      if (entry.Certificate == &certificate && entry.Distrusted) return &certificate;
  return nullptr;
}

std::shared_ptr<const TTlCryptoAPIStorage::TIndex> TTlCryptoAPIStorage::GetIndex() {
  return IndexOf(*GetCertificates());
}

std::shared_ptr<const TTlCryptoAPIStorage::TIndex> TTlCryptoAPIStorage::IndexOf(TTlCertificateList& list) {
  {
    TLockGuard lock(FLock);
    if (FIndex) return FIndex;
  }
  // Built holding no lock of the store's (the list takes its own).
  auto index = std::make_shared<const TIndex>(list);
  TLockGuard lock(FLock);
  if (!FIndex) FIndex = std::move(index);
  return FIndex;
}

TTlCertificateList* TTlCryptoAPIStorage::GetCertificates(TTlCancellationToken* cancel) {
  // The wait for the file is shared by all who ask, each ending it at the read's bound, on
  // Abandon or on its own cancel; the filling that follows waits on nothing but the decoding.
  AwaitBundle(cancel);
  std::lock_guard<std::mutex> filling(FFillLock);
  // The filling, when this call does it, ends on the same cancel.
  FFillCancel = cancel;
  struct TForgetCancel {
    std::atomic<TTlCancellationToken*>& Cancel;
    ~TForgetCancel() { Cancel = nullptr; }
  } forget{FFillCancel};
  TTlCertificateList* list = nullptr;
  try {
    list = TTlStorage::GetCertificates();
  } catch (const EStoreNotReady&) {
    // The decoding cancelled, or the read awaited forgotten meanwhile and its successor
    // overdue: the part-filled or empty list of that filling must not pass for the store's.
    TTlStorage::Invalidate();
    throw;
  }
  std::string fault;
  {
    TLockGuard lock(FLock);
    fault = FFault;
  }
  if (!fault.empty()) RaiseStoreError(fault);
  // Keyed once, by the access that finds the list new: a check that reads the store before
  // it connects pays for it there, not within its time-out.
  (void)IndexOf(*list);
  return list;
}

TTlUserList* TTlCryptoAPIStorage::GetUsers() { throw ETlError(TTlErrorCode::seCryptoAPIStorageNotSupportUsers); }

TTlCRLList* TTlCryptoAPIStorage::GetCRLs() { throw ETlError(TTlErrorCode::seCryptoAPIStorageNotSupportCRLs); }

void TTlCryptoAPIStorage::AssignTo(TTlCryptoAPIStorage& dest) const {
  dest.SetReadOnly(GetReadOnly());
  dest.SetKeychainPath(GetKeychainPath());
}

void TTlCryptoAPIStorage::Init() {
  if (FKeychainPath.empty()) FKeychainPath = SystemCABundlePath();
  if (FKeychainPath.empty()) RaiseStoreError("No system certificate bundle found");
  FOpened = true;
}

void TTlCryptoAPIStorage::InternalLoad(TTlStorageItem* item) {
  if (auto* certificate = dynamic_cast<TTlCertificate*>(item)) {
    if (!certificate->GetReady()) RaiseStoreError("The certificate is not in the bundle");
    return;
  }
  RaiseNotOverridden();
}

void TTlCryptoAPIStorage::InternalSave(TTlStorageItem*) { RaiseNotOverridden(); }

void TTlCryptoAPIStorage::InternalDelete(TTlStorageItem*) { RaiseNotOverridden(); }

void TTlCryptoAPIStorage::InternalRename(TTlStorageItem*, std::string_view, bool) { RaiseNotOverridden(); }

void TTlCryptoAPIStorage::InternalDeleteStorage() {
  GetKeys()->Clear();
  Invalidate();
}

void TTlCryptoAPIStorage::InternalGetNames(const TTlStorageList& list, std::vector<TTlStorageName>& names) {
  if (dynamic_cast<const TTlKeyList*>(&list) != nullptr) return;
  if (dynamic_cast<const TTlCertificateList*>(&list) == nullptr) RaiseNotOverridden();
  std::string text;
  try {
    if (!FOpened) Init();
    // Only a regular file of a bundle's size: a FIFO or device there would hold every check
    // in its open or read, and a huge file would fill the memory.
    try {
      text = ReadBundle();
    } catch (const EFileRefused& e) {
      RaiseStoreError(BundleFault(FKeychainPath, e));
    }
    FLoaded = true;
    // The bound counts the certificates, found before one is read (a bundle beyond it costs
    // neither their time nor their memory): the blocks that open as certificates, the only
    // ones read; comments, blocks of other kinds and bodies that are no certificate do not
    // count.
    const TBlockCount blocks = CountBlocks(text);
    if (blocks.Certificates > static_cast<size_t>(kTlMaxTrustBundleCertificates))
      RaiseStoreError(
          Format("%s holds more than %d certificates", {BundleNamed(FKeychainPath), kTlMaxTrustBundleCertificates}));
    const auto cancelled = [this] {
      const TTlCancellationToken* cancel = FFillCancel;
      return cancel != nullptr && cancel->IsCancellationRequested();
    };
    names = ReadCertificateBundle(text, [&] { return FAbandoned || cancelled(); });
    if (FAbandoned) RaiseAbandoned();
    if (cancelled()) throw EStoreNotReady(std::string(kStopped));
    if (names.empty()) RaiseStoreError(NoCertificateFault(FKeychainPath, text, blocks));
  } catch (const EStoreNotReady&) {
    FLoaded = false;
    throw;
  } catch (const ETlError& e) {
    FLoaded = true;
    FFault = e.Message;
    throw;
  }
}

}  // namespace orv
