#include "tls/certificates/TlSystemRootStorage.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlKeys.h"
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

}  // namespace

std::string SystemCABundlePath() {
  if (const char* env = std::getenv("SSL_CERT_FILE"); env != nullptr && *env != '\0') return env;
  std::error_code ec;
  for (std::string_view path : kBundlePaths)
    if (std::filesystem::is_regular_file(path, ec)) return std::string(path);
  return {};
}

std::vector<TTlStorageName> ReadCertificateBundle(std::string_view pemText) {
  // The store serves every check: it is read whole, whichever check's time is running out
  // when one first asks for it.
  const TTlWorkBudgetPause shared;
  std::vector<TTlStorageName> names;
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(pemText.data()), pemText.size());
  size_t position = 0;
  while (pemText.find(kBeginMarker, position) != std::string_view::npos) {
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

TTlCryptoAPIStorage::~TTlCryptoAPIStorage() { TTlCryptoAPIStorage::Invalidate(); }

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
  if (!FOpened) Init();
  std::ifstream file(FKeychainPath, std::ios::binary);
  if (!file) RaiseStoreError("Cannot open the certificate bundle " + FKeychainPath);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) RaiseStoreError("Cannot read the certificate bundle " + FKeychainPath);
  names = ReadCertificateBundle(text);
}

}  // namespace orv
