/*
 * Keeps revocation lists and store users as storage items. A list holds its DER bytes and an
 * element tree that reads from them in place; import and assignment both load through SetRawData,
 * which replaces the two together. Getters first make the list available, then read the tree, and
 * the costlier parts are decoded on demand and held until the content is freed. A user owns a
 * private copy of a key and is registered as that key's client, so it must unregister before
 * letting the key go.
 */
#include "tls/certificates/TlCRL.h"

#include <algorithm>
#include <mutex>

#include "tls/certificates/TlASN1.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/foundation/TlBase64.h"
#include "tls/foundation/TlUtils.h"

namespace orv {

namespace {
using TLockGuard = std::lock_guard<TCriticalSection>;
}  // namespace

// ---- TTlCRL -----------------------------------------------------------------------------------

TTlCRL::TTlCRL() = default;

TTlCRL::~TTlCRL() { FreeContent(); }

std::unique_ptr<TTlStorageItem> TTlCRL::Create() const { return std::make_unique<TTlCRL>(); }

// Takes no lock itself: FreeData and SetRawData call it with the item lock held. The tree goes
// before the bytes it reads from.
void TTlCRL::FreeContent() {
  FRevoked.reset();
  FExtensions.reset();
  FSignatureAlgorithm.reset();
  FIssuerName.reset();
  FTree.reset();
  FRawData.clear();
}

void TTlCRL::FreeData() {
  TLockGuard lock(ItemLock());
  FreeContent();
  SetReadyFlag(false);
}

void TTlCRL::SetRawData(const TBytes& data) {
  TLockGuard lock(ItemLock());
  // This clears FRawData before data is copied, so data must not be a reference to this list's own
  // bytes.
  FreeContent();
  SetReadyFlag(false);
  // The copy comes before the parse because the tree keeps reading from the member, not from the
  // caller's buffer.
  FRawData = data;
  auto tree = std::make_unique<TTlASN1Compiler>();
  bool matched = false;
  try {
    matched = !FRawData.empty() && tree->ParseInPlace(TTlASN1Description::asn1_CERTIFICATE_LIST_DESC, FRawData);
  } catch (const ETlError&) {
    matched = false;
  }
  if (!matched) {
    FRawData.clear();
    throw ETlError(TTlErrorCode::seWrongDataFormat);
  }
  // Tree and Ready flag are set only after a full match, so a Ready list has a tree to read.
  FTree = std::move(tree);
  SetReadyFlag(true);
}

void TTlCRL::ImportFrom(std::span<const uint8_t> data, size_t& position) {
  // A position beyond the end gives an empty rest, which SetRawData then refuses.
  const std::span<const uint8_t> rest = data.subspan(std::min(position, data.size()));
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  size_t end = 0;
  const std::string body = ParsePEMString(text, "X509 CRL", end);
  if (!body.empty()) {
    SetRawData(TBase64::Decode(TBytes(body.begin(), body.end())));
    // Moved only after SetRawData succeeded: a block that fails to load leaves position where it
    // was. With position 100, 40 bytes left and end 31, it becomes 130; the cap keeps it from
    // passing the end of data.
    position += std::min(end - 1, rest.size());
  } else {
    SetRawData(TBytes(rest.begin(), rest.end()));
    position = data.size();
  }
  SaveToStorageIfPossible();
}

void TTlCRL::InternalAssign(const TTlStorageItem* source) {
  const auto* other = dynamic_cast<const TTlCRL*>(source);
  if (other == nullptr) RaiseInvalidObjectClass(ClassName(), source);
  // Without this, SetRawData would clear the very bytes it was asked to copy.
  if (other == this) return;
  if (other->GetReady()) {
    SetRawData(other->FRawData);
  } else {
    SetReady(false);
  }
}

bool TTlCRL::Equals(const TTlStorageItem* item) const {
  auto* other = const_cast<TTlCRL*>(dynamic_cast<const TTlCRL*>(item));
  if (other == nullptr) return false;
  const_cast<TTlCRL*>(this)->CheckAvailable();
  other->CheckAvailable();
  return FRawData == other->FRawData;
}

TTlDistinguishedName& TTlCRL::GetIssuerName() {
  CheckAvailable();
  TLockGuard lock(ItemLock());
  if (!FIssuerName) {
    // Parsed into a local first, so a name that fails to parse leaves the cache empty and the next
    // call tries again.
    auto name = std::make_unique<TTlDistinguishedName>();
    name->Parse(FTree->GetValueByName("Issuer"));
    FIssuerName = std::move(name);
  }
  return *FIssuerName;
}

TDateTime TTlCRL::GetThisUpdate() {
  CheckAvailable();
  return FTree->GetValueByName("ThisUpdate")->GetAsDateTime();
}

TDateTime TTlCRL::GetNextUpdate() {
  CheckAvailable();
  const TTlLexemInfo* next = FTree->GetValueByName("NextUpdate");
  return next->GetIsNull() ? 0 : next->GetAsDateTime();
}

TTlSignatureAlgorithmIdentifier& TTlCRL::GetSignatureAlgorithm() {
  return Cached(FSignatureAlgorithm,
                [this] { return TTlCertificate::ParseSignatureAlgorithm(*FTree->GetValueByName("Signature")); });
}

TTlExtensions& TTlCRL::GetExtensions() {
  return Cached(FExtensions, [this] { return TTlCertificate::ParseExtensions(FTree->GetValueByName("CrlExtensions")); });
}

// The returned reference holds until the content is freed or replaced. The entries are gathered in
// a local vector and kept only once all have been read.
const std::vector<TTlRevokedCertificate>& TTlCRL::GetRevokedCertificates() {
  CheckAvailable();
  TLockGuard lock(ItemLock());
  if (!FRevoked) {
    auto revoked = std::make_unique<std::vector<TTlRevokedCertificate>>();
    const TTlLexemInfo* list = FTree->GetValueByName("RevokedCertificates");
    list->ForEachValue([&](TTlLexemInfo& entry) {
      TTlRevokedCertificate item;
      item.SerialNumber = entry.LexemByName("UserCertificate")->GetAsString();
      item.RevocationDate = entry.GetValueByName("RevocationDate")->GetAsDateTime();
      const TTlLexemInfo* entryExtensions = entry.LexemByName("CrlEntryExtensions");
      // An entry without extensions keeps HasReason false, which tells it apart from one that
      // states crUnspecified.
      if (!entryExtensions->GetIsNull()) {
        TTlASN1Compiler compiler;
        // Entry extensions are decoded from their own encoding by a separate compiler. One that
        // does not match fails the whole call rather than dropping the entry.
        if (!compiler.Parse(TTlASN1Description::asn1_EXTENSIONS_DESC, entryExtensions->GetEncodedData())) {
          throw ETlError(TTlErrorCode::seWrongExtensionData);
        }
        TTlExtensions extensions;
        extensions.Parse(compiler.GetRoot());
        if (const auto* reason = extensions.FindExtensionByClass<TTlCRLReasonCodeExtension>()) {
          item.HasReason = true;
          item.Reason = reason->Reason;
        }
      }
      revoked->push_back(std::move(item));
    });
    FRevoked = std::move(revoked);
  }
  return *FRevoked;
}

// Scans linearly and compares text exactly: "0A1F" finds an entry "0A1F", but "0a1f" does not.
bool TTlCRL::IsRevoked(std::string_view serialNumber) {
  const std::vector<TTlRevokedCertificate>& revoked = GetRevokedCertificates();
  return std::any_of(revoked.begin(), revoked.end(),
                     [&](const TTlRevokedCertificate& r) { return r.SerialNumber == serialNumber; });
}

// The signature covers TBSCertList as it was encoded, so those octets are passed on unchanged.
// VerifySignedData applies the limits of an RSASSA-PSS issuer key and unpacks DER signatures for
// DSA.
bool TTlCRL::CheckSignature(TTlCertificate& issuer) {
  return TTlCertificate::VerifySignedData(issuer, GetSignatureAlgorithm(),
                                          FTree->GetValueByName("TBSCertList")->GetEncodedData(),
                                          FTree->GetValueByName("SignatureValue")->GetAsBytes());
}

// ---- TTlUser ----------------------------------------------------------------------------------

TTlUser::TTlUser() = default;

TTlUser::~TTlUser() {
  if (FKey) FKey->UnregisterClient(this);
}

std::unique_ptr<TTlStorageItem> TTlUser::Create() const { return std::make_unique<TTlUser>(); }

void TTlUser::FreeData() {
  TLockGuard lock(ItemLock());
  if (FKey) FKey->UnregisterClient(this);
  FKey.reset();
  SetReadyFlag(false);
}

void TTlUser::TakeKeyCopy(const TTlKey& key) {
  TLockGuard lock(ItemLock());
  // Cloned before the old key is released, so a failing copy leaves the user as it was, and key
  // may even be the user's current one.
  std::unique_ptr<TTlStorageItem> copy = key.Clone();
  if (FKey) FKey->UnregisterClient(this);
  FKey.reset(static_cast<TTlKey*>(copy.release()));
  FKey->RegisterClient(this);
  SetReadyFlag(true);
}

void TTlUser::SetKey(const TTlKey& key) {
  if (!key.GetReady()) throw ETlError(TTlErrorCode::seKeyNotReady);
  // The save follows once TakeKeyCopy has released its own lock and the user is Ready.
  TakeKeyCopy(key);
  SaveToStorageIfPossible();
}

TTlKey& TTlUser::GetKey() {
  CheckAvailable();
  return *FKey;
}

void TTlUser::KeyChanged() { SaveToStorageIfPossible(); }

void TTlUser::InternalAssign(const TTlStorageItem* source) {
  const auto* other = dynamic_cast<const TTlUser*>(source);
  if (other == nullptr) RaiseInvalidObjectClass(ClassName(), source);
  if (other == this) return;
  // Uses TakeKeyCopy, not SetKey, so assigning does not itself save the user.
  if (other->GetReady() && other->FKey) TakeKeyCopy(*other->FKey);
}

bool TTlUser::Equals(const TTlStorageItem* item) const {
  auto* other = const_cast<TTlUser*>(dynamic_cast<const TTlUser*>(item));
  if (other == nullptr) return false;
  auto* self = const_cast<TTlUser*>(this);
  // GetKey raises an error for a user that cannot be made available, so the comparison then throws
  // instead of returning false.
  return self->GetKey().Equals(&other->GetKey());
}

}  // namespace orv
