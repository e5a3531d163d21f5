#include "tls/certificates/TlSystemRootStorage.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/Base.Files.h"
#include "base/Base.Format.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlKeys.h"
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

constexpr std::string_view kBeginMarker = "-----BEGIN ";

[[noreturn]] void RaiseStoreError(const std::string& message) { throw ETlError(message, TTlErrorCode::seCSPError); }

[[noreturn]] void RaiseNotOverridden() { throw ETlError(TTlErrorCode::seNotOverriddenMethod); }

// The PEM blocks of a text: each is decoded, whatever it holds.
size_t CountBlocks(std::string_view pemText) {
  size_t count = 0;
  for (size_t at = pemText.find(kBeginMarker); at != std::string_view::npos; at = pemText.find(kBeginMarker, at + 1))
    ++count;
  return count;
}

[[noreturn]] void RaiseAbandoned() { RaiseStoreError("The certificate bundle was not read: checking was stopped"); }

// What keeps the bundle at path from being read, as the user would say it.
std::string BundleFault(const std::string& path, const EFileRefused& e) {
  const std::string named = "The certificate bundle \"" + path + "\"";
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

std::vector<TTlStorageName> ReadCertificateBundle(std::string_view pemText, const std::atomic<bool>* stop) {
  // The store serves every check: it is read whole, whichever check's time is running out
  // when one first asks for it.
  const TTlWorkBudgetPause shared;
  std::vector<TTlStorageName> names;
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(pemText.data()), pemText.size());
  size_t position = 0;
  while (pemText.find(kBeginMarker, position) != std::string_view::npos && (stop == nullptr || !stop->load())) {
    const size_t before = position;
    auto certificate = std::make_unique<TTlCertificate>();
    try {
      certificate->ImportFrom(data, position);
      std::string name = certificate->GetSubject();
      certificate->SetItemName(name);
      names.push_back({std::move(name), std::move(certificate)});
    } catch (const Exception&) {
      // One unreadable certificate must not cost the others. A block whose end line is
      // missing leaves the position where it was: nothing more can be read.
      if (position == before) break;
    }
  }
  return names;
}

// One read of the bundle, shared by the thread that reads and the one that waits: the last
// to let go frees it.
struct TTlCryptoAPIStorage::TBundleRead {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Finished = false;
  bool Abandoned = false;
  std::string Text;
  std::exception_ptr Failure;
};

TTlCryptoAPIStorage::~TTlCryptoAPIStorage() { TTlCryptoAPIStorage::Invalidate(); }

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

std::string TTlCryptoAPIStorage::ReadBundle() {
  auto read = std::make_shared<TBundleRead>();
  {
    std::lock_guard<std::mutex> guard(FReadLock);
    if (FAbandoned) RaiseAbandoned();
    FPendingRead = read;
  }
  struct TForget {
    TTlCryptoAPIStorage& Store;
    ~TForget() {
      std::lock_guard<std::mutex> guard(Store.FReadLock);
      Store.FPendingRead.reset();
    }
  } forget{*this};
  const auto run = [read, path = FKeychainPath] {
    std::string text;
    std::exception_ptr failure;
    try {
      text = ReadRegularFile(path, kTlMaxTrustBundleBytes);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> guard(read->Lock);
    read->Text = std::move(text);
    read->Failure = failure;
    read->Finished = true;
    read->Changed.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();  // no thread to be had: the file is read here
  }
  std::unique_lock<std::mutex> lock(read->Lock);
  read->Changed.wait(lock, [&] { return read->Finished || read->Abandoned; });
  if (!read->Finished) RaiseAbandoned();
  if (read->Failure) std::rethrow_exception(read->Failure);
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
  FOpened = false;
  FFault.clear();
}

TTlCertificateList* TTlCryptoAPIStorage::GetCertificates() {
  TTlCertificateList* list = TTlStorage::GetCertificates();
  std::string fault;
  {
    TLockGuard lock(FLock);
    fault = FFault;
  }
  if (!fault.empty()) RaiseStoreError(fault);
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
    if (CountBlocks(text) > static_cast<size_t>(kTlMaxTrustBundleCertificates))
      RaiseStoreError(Format("The certificate bundle \"%s\" holds more than %d certificates",
                             {FKeychainPath, kTlMaxTrustBundleCertificates}));
    names = ReadCertificateBundle(text, &FAbandoned);
    if (FAbandoned) RaiseAbandoned();
  } catch (const ETlError& e) {
    FFault = e.Message;
    throw;
  }
}

}  // namespace orv
