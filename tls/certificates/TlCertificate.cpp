#include "tls/certificates/TlCertificate.h"

#include <algorithm>
#include <istream>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>

#include "base/Base.Format.h"
#include "base/Base.Strings.h"
#include "tls/certificates/TlASN1.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/crypto/TlAlgorithmSupport.h"
#include "tls/foundation/TlBase64.h"
#include "tls/foundation/TlFunctions.h"
#include "tls/foundation/TlUtils.h"
#include "tls/foundation/TlWorkBudget.h"

#include "tls/crypto/TlECCryptography.h"

namespace orv {

using TLockGuard = std::lock_guard<TCriticalSection>;

namespace {

constexpr std::string_view kTrustedLabel = "TRUSTED CERTIFICATE";
constexpr std::string_view kPEMLabels[] = {"CERTIFICATE", "X509 CERTIFICATE", kTrustedLabel};

// One element at the start of an encoding: its identifier octet, its content and the
// encoding after it.
struct TDerElement {
  uint8_t Tag = 0;
  std::span<const uint8_t> Content;
  std::span<const uint8_t> Rest;
};

// The element data starts with: a low tag number and a definite length of up to four octets,
// in the long form also where fewer octets or the short form would do, as openssl reads the
// trusted form (a block it reads trusts or distrusts as it says). None (or a length beyond the
// data): nullopt.
std::optional<TDerElement> ReadDerElement(std::span<const uint8_t> data) {
  if (data.size() < 2 || (data[0] & 0x1F) == 0x1F) return std::nullopt;
  size_t length = data[1];
  size_t header = 2;
  if (length & 0x80) {
    const size_t octets = length & 0x7F;
    if (octets == 0 || octets > 4 || data.size() < 2 + octets) return std::nullopt;
    length = 0;
    for (size_t i = 0; i < octets; ++i) length = (length << 8) | data[2 + i];
    header += octets;
  }
  if (length > data.size() - header) return std::nullopt;
  return TDerElement{data[0], data.subspan(header, length), data.subspan(header + length)};
}

// The object identifiers of a SEQUENCE OF OBJECT IDENTIFIER's content, appended to oids; false
// when it holds anything else.
bool ReadObjectIdentifiers(std::span<const uint8_t> content, std::vector<std::string>& oids) {
  while (!content.empty()) {
    const std::optional<TDerElement> oid = ReadDerElement(content);
    if (!oid || oid->Tag != 0x06 || oid->Content.empty()) return false;
    try {
      oids.push_back(DecodeOIDContent(oid->Content));
    } catch (const ETlError&) {
      return false;
    }
    content = oid->Rest;
  }
  return true;
}

// The trust settings OpenSSL writes after the certificate of a trusted block, none when data
// is empty: one SEQUENCE that holds, each optional and in this order, the trusted uses
// (SEQUENCE OF OBJECT IDENTIFIER), the rejected ones ([0] IMPLICIT, the same), an alias
// (UTF8String, whose octets are only a name and are taken as they stand, as openssl takes an
// alias typed in another character set), a key identifier (OCTET STRING) and other settings
// ([1] IMPLICIT SEQUENCE OF AlgorithmIdentifier). What follows the SEQUENCE is passed over, as
// openssl passes it over. Anything else: nullopt.
std::optional<TTlTrustSettings> ReadTrustSettings(std::span<const uint8_t> data) {
  TTlTrustSettings settings;
  if (data.empty()) return settings;
  const std::optional<TDerElement> outer = ReadDerElement(data);
  if (!outer || outer->Tag != 0x30) return std::nullopt;
  constexpr uint8_t kOrder[] = {0x30, 0xA0, 0x0C, 0x04, 0xA1};
  size_t next = 0;  // the first of kOrder the next element may be
  for (std::span<const uint8_t> rest = outer->Content; !rest.empty();) {
    const std::optional<TDerElement> element = ReadDerElement(rest);
    if (!element) return std::nullopt;
    const auto* place =
        std::find(std::begin(kOrder) + static_cast<std::ptrdiff_t>(next), std::end(kOrder), element->Tag);
    if (place == std::end(kOrder)) return std::nullopt;
    next = static_cast<size_t>(place - std::begin(kOrder)) + 1;
    switch (element->Tag) {
      case 0x30:
        settings.Listed = true;
        if (!ReadObjectIdentifiers(element->Content, settings.Trusted)) return std::nullopt;
        break;
      case 0xA0:
        if (!ReadObjectIdentifiers(element->Content, settings.Rejected)) return std::nullopt;
        break;
      case 0xA1:
        // Algorithm identifiers: an OBJECT IDENTIFIER and at most one element of parameters.
        for (std::span<const uint8_t> others = element->Content; !others.empty();) {
          const std::optional<TDerElement> algorithm = ReadDerElement(others);
          if (!algorithm || algorithm->Tag != 0x30) return std::nullopt;
          const std::optional<TDerElement> oid = ReadDerElement(algorithm->Content);
          if (!oid || oid->Tag != 0x06 || oid->Content.empty()) return std::nullopt;
          if (!oid->Rest.empty()) {
            const std::optional<TDerElement> parameters = ReadDerElement(oid->Rest);
            if (!parameters || !parameters->Rest.empty()) return std::nullopt;
          }
          others = algorithm->Rest;
        }
        break;
      default:  // the alias and the key identifier: any octets
        break;
    }
    rest = element->Rest;
  }
  return settings;
}
constexpr std::string_view kRSASSAPSS = "1.2.840.113549.1.1.10";

// Whether a key of type id-RSASSA-PSS may verify a signature of these padding and
// parameters. Such a key verifies PSS signatures only; parameters in the key bind its
// signatures to the key's hash, mask generation and trailer, and to a salt at least as
// long as the key's. Any other key takes what the signature says.
bool PSSKeyAllows(TTlCertificate& issuer, TTlPaddingMode paddingMode, const TTlPSSParams* signatureParams) {
  const TTlLexemInfo* algorithm = issuer.GetTree()->GetValueByName("SubjectPublicKeyInfo")->LexemByName("Algorithm");
  if (algorithm->GetValueByName("Algorithm")->GetAsOID() != kRSASSAPSS) return true;
  if (paddingMode != TTlPaddingMode::pmPSS || signatureParams == nullptr) return false;
  const TTlLexemInfo* parametersElem = algorithm->GetValueByName("Parameters");
  const TBytes parameters = parametersElem->GetIsNull() ? TBytes() : parametersElem->GetEncodedData();
  if (parameters.empty()) return true;
  TTlPSSParams key;
  key.Decode(parameters);
  return signatureParams->HashAlgorithm == key.HashAlgorithm && signatureParams->MGFAlgorithm == key.MGFAlgorithm &&
         signatureParams->MGFHashAlgorithm == key.MGFHashAlgorithm &&
         signatureParams->TrailerField == key.TrailerField && signatureParams->SaltLength >= key.SaltLength;
}

// The first content octet of a BIT STRING of a certificate: how many bits of its last octet
// are unused (the reader takes no BIT STRING without it).
uint8_t UnusedBits(const TTlLexemInfo& bits) {
  const std::span<const uint8_t> stream = bits.GetStream();
  const int64_t at = bits.LexemData.Offset + bits.LexemData.HeaderSize;
  return bits.LexemData.Size > 0 && at >= 0 && static_cast<uint64_t>(at) < stream.size()
             ? stream[static_cast<size_t>(at)]
             : 0;
}

// How the certificate whose tree is tree is written where clients cannot read it; empty
// when it is not (see TTlCertificate::GetMalformedEncoding).
std::string MalformedEncoding(TTlASN1Compiler& tree) {
  const TTlLexemInfo* tbs = tree.GetValueByName("TBSCertificate");
  const TTlLexemInfo* version = tbs->GetValueByName("Version");
  // A version that could be written an octet shorter is not DER: clients cannot read such a
  // certificate at all, whatever it holds.
  if (version != nullptr && !version->GetIsNull() && HasRedundantLeadingOctet(version->GetAsBytes()))
    return "its version number is written with redundant leading octets";
  if (std::string departure = StructureDeparture(*tree.GetRoot()); !departure.empty()) return departure;
  // More than 7 unused bits is no BIT STRING at all.
  if (UnusedBits(*tbs->GetValueByName("SubjectPublicKeyInfo")->GetValueByName("SubjectPublicKey")) > 7)
    return "its public key has more than 7 unused bits";
  if (UnusedBits(*tree.GetValueByName("SignatureValue")) > 7) return "its signature is not a whole number of octets";
  return {};
}

}  // namespace

TTlCertificate::TTlCertificate() = default;

TTlCertificate::~TTlCertificate() {
  TLockGuard lock(ItemLock());
  FreeData();
}

std::unique_ptr<TTlStorageItem> TTlCertificate::Create() const { return std::make_unique<TTlCertificate>(); }

namespace {

// An element of a certificate's tree as its raw data holds it: its whole encoding, or its
// content alone.
std::string_view EncodingOf(const TTlLexemInfo* element, bool contentOnly) {
  if (element == nullptr) return {};
  const std::span<const uint8_t> stream = element->GetStream();
  const TTlLexemData& data = element->LexemData;
  const int64_t from = data.Offset + (contentOnly ? data.HeaderSize : 0);
  const int64_t size = data.Size + (contentOnly ? 0 : data.HeaderSize);
  if (from < 0 || size < 0 || static_cast<uint64_t>(from) + static_cast<uint64_t>(size) > stream.size()) return {};
  return {reinterpret_cast<const char*>(stream.data()) + from, static_cast<size_t>(size)};
}

}  // namespace

// ---- content --------------------------------------------------------------------------------

void TTlCertificate::FreeData() {
  TLockGuard lock(ItemLock());
  if (FHandle != nullptr && FOnFreeHandle) FOnFreeHandle(FHandle);
  FHandle = nullptr;
  FOnFreeHandle = nullptr;
  FCRLDistributionPoints = nullptr;
  FTree.reset();
  FPublicKeyInfo = {};
  FIssuerName.reset();
  FSubjectName.reset();
  FExtensions.reset();
  FExtensionsError.reset();
  FSignatureAlgorithm.reset();
  FNotBefore = FNotAfter = 0;
  FMalformedTime.clear();
  FMalformedEncoding.clear();
  FSignatureUnusedBits = 0;
  if (FKey) FKey->UnregisterClient(this);
  FKey.reset();
  FKeySnapshot.reset();
  FSelfSigned.store(-1, std::memory_order_release);
}

void TTlCertificate::SetRawData(void* handle, TTlFreeHandleEvent onFreeHandle, const TBytes& data) {
  TLockGuard lock(ItemLock());
  SetReady(false);
  FHandle = handle;
  FOnFreeHandle = std::move(onFreeHandle);
  FRawData = data;
  FTrustSettings = {};
  if (FRawData.empty()) throw ETlError(TTlErrorCode::seWrongCertContext);
  auto tree = std::make_unique<TTlASN1Compiler>();
  bool matched = false;
  try {
    // The tree reads from RawData in place: both live and die together.
    matched = tree->ParseInPlace(TTlASN1Description::asn1_CERTIFICATE_DESC, FRawData);
  } catch (const ETlError& e) {
    // A check whose time is up ends as such, not as a certificate that did not decode.
    if (e.ErrorCode == TTlErrorCode::seTimeoutSession) throw;
    matched = false;
  }
  if (!matched) throw ETlError("The data is not a certificate written in DER", TTlErrorCode::seWrongCertContext);
  // The data is one certificate and nothing else: bytes after it would be taken for part of
  // it (its fingerprint is that of its whole data) although no client reads them as such.
  const TTlLexemData& whole = tree->GetRoot()->LexemData;
  if (const int64_t after = static_cast<int64_t>(FRawData.size()) - (whole.Offset + whole.HeaderSize + whole.Size);
      after != 0) {
    std::string name;
    try {
      TTlDistinguishedName subject;
      subject.Parse(tree->GetValueByName("Subject"));
      name = GetDisplayName(subject);
    } catch (const ETlError& e) {
      if (e.ErrorCode == TTlErrorCode::seTimeoutSession) throw;
    }
    throw ETlError(Format("Certificate \"%s\" is followed by %d bytes that are not part of it", {name, after}),
                   TTlErrorCode::seWrongCertContext);
  }
  FTree = std::move(tree);
  // The key as written, looked at for every candidate of a path search.
  FPublicKeyInfo = EncodingOf(FTree->GetValueByName("SubjectPublicKeyInfo"), false);
  // The dates are read once: every look at them afterwards (the path search looks often)
  // costs nothing. A time that does not parse leaves the certificate loaded but malformed,
  // which validation reports.
  FMalformedTime.clear();
  FNotBefore = FNotAfter = 0;
  for (const bool after : {false, true}) {
    try {
      (after ? FNotAfter : FNotBefore) = FTree->GetValueByName(after ? "NotAfter" : "NotBefore")->GetAsDateTime();
    } catch (const ETlError& e) {
      if (e.ErrorCode == TTlErrorCode::seTimeoutSession) throw;
      if (FMalformedTime.empty()) FMalformedTime = after ? "notAfter" : "notBefore";
    }
  }
  // So is how it is written: the path search asks of every path it ranks.
  FMalformedEncoding = MalformedEncoding(*FTree);
  FSignatureUnusedBits = UnusedBits(*FTree->GetValueByName("SignatureValue"));
  SetReadyFlag(true);
}

bool TTlCertificate::IsCertificateLabel(std::string_view label) {
  return std::find(std::begin(kPEMLabels), std::end(kPEMLabels), label) != std::end(kPEMLabels);
}

bool TTlCertificate::OpensAsCertificate(const TTlPEMBlock& block) {
  if (!block.Complete || !IsCertificateLabel(block.Label)) return false;
  // Two headers take at most twelve octets: they are decoded from as much of the body as
  // gives them (a decoded prefix is the prefix of the whole), not from the whole body, which
  // the bound's count and the read would otherwise each decode once more.
  constexpr size_t kHeadersOctets = 12;
  TBytes der;
  for (size_t chars = 32;; chars *= 2) {
    const size_t taken = std::min(chars, block.Body.size());
    der = TBase64::Decode(TBytes(block.Body.begin(), block.Body.begin() + static_cast<std::ptrdiff_t>(taken)));
    if (der.size() >= kHeadersOctets || taken == block.Body.size()) break;
  }
  // The identifier and length octets of the element at, in any form the reader takes: the
  // length octets' count (a long form of up to four octets, or the indefinite form).
  const auto headerSize = [&](size_t at) -> size_t {
    if (at + 2 > der.size() || der[at] != 0x30) return 0;
    const uint8_t length = der[at + 1];
    const size_t octets = (length & 0x80) != 0 && length != 0x80 ? length & 0x7F : 0;
    return octets <= 4 && at + 2 + octets <= der.size() ? 2 + octets : 0;
  };
  const size_t outer = headerSize(0);
  return outer != 0 && headerSize(outer) != 0;
}

void TTlCertificate::ImportFrom(std::span<const uint8_t> data, size_t& position) {
  const size_t start = std::min(position, data.size());
  const std::string_view text(reinterpret_cast<const char*>(data.data()) + start, data.size() - start);
  std::optional<TTlPEMBlock> block = NextPEMBlock(text, 0);
  while (block && !IsCertificateLabel(block->Label)) block = NextPEMBlock(text, block->Next);
  if (!block) {
    position = data.size();
    SetRawData(nullptr, nullptr, TBytes(data.begin() + static_cast<std::ptrdiff_t>(start), data.end()));
  } else {
    if (!block->Complete) {
      // Never ended: nothing after its begin line can be read. Cut short: reading goes on
      // after it.
      if (block->Next < text.size()) position = start + block->Next;
      throw ETlError(TTlErrorCode::seUnexpectedEndStorageContent);
    }
    position = start + block->Next;
    ImportFrom(*block);
  }
  SaveToStorageIfPossible();
}

void TTlCertificate::ImportFrom(const TTlPEMBlock& block) {
  const TBytes der = TBase64::Decode(TBytes(block.Body.begin(), block.Body.end()));
  if (block.Label != kTrustedLabel) {
    SetRawData(nullptr, nullptr, der);
    return;
  }
  // The certificate is the first element; what follows it is its trust settings.
  const std::span<const uint8_t> whole(der);
  const std::optional<TDerElement> certificate = ReadDerElement(whole);
  const size_t length = certificate ? whole.size() - certificate->Rest.size() : whole.size();
  SetRawData(nullptr, nullptr, TBytes(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(length)));
  std::optional<TTlTrustSettings> settings = ReadTrustSettings(whole.subspan(length));
  TLockGuard lock(ItemLock());
  // Settings that cannot be read may be the ones that distrust the certificate: it is kept, and
  // anchors nothing, rather than left for a later copy that would trust it.
  if (!settings) {
    settings.emplace();
    settings->Unreadable = true;
  }
  FTrustSettings = std::move(*settings);
}

void TTlCertificate::ImportFrom(std::istream& stream) {
  const std::istream::pos_type start = stream.tellg();
  const TBytes data((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  stream.clear();
  size_t position = 0;
  ImportFrom(data, position);
  if (start != std::istream::pos_type(-1)) stream.seekg(start + static_cast<std::streamoff>(position));
}

void TTlCertificate::ExportTo(std::ostream& stream, TTlCertificateEncoding encoding) const {
  if (!GetReady()) throw ETlError(TTlErrorCode::seCertificateNotReady);
  if (encoding != TTlCertificateEncoding::cePEM) {
    stream.write(reinterpret_cast<const char*>(FRawData.data()), static_cast<std::streamsize>(FRawData.size()));
    return;
  }
  stream << "-----BEGIN CERTIFICATE-----\n";
  const TBytes text = TBase64::Encode(FRawData);
  for (size_t i = 0; i < text.size(); i += 64) {
    const size_t n = std::min<size_t>(64, text.size() - i);
    stream.write(reinterpret_cast<const char*>(text.data() + i), static_cast<std::streamsize>(n));
    stream << '\n';
  }
  stream << "-----END CERTIFICATE-----\n";
}

void TTlCertificate::SetHandle(void* handle, TTlFreeHandleEvent onFreeHandle) {
  if (FHandle != nullptr && FOnFreeHandle) FOnFreeHandle(FHandle);
  FHandle = handle;
  FOnFreeHandle = std::move(onFreeHandle);
}

void TTlCertificate::InternalAssign(const TTlStorageItem* source) {
  const auto* other = dynamic_cast<const TTlCertificate*>(source);
  if (other == nullptr) RaiseInvalidObjectClass(ClassName(), source);
  if (other == this) return;
  if (other->GetReady()) {
    SetRawData(nullptr, nullptr, other->FRawData);
  } else {
    SetReady(false);
    FRawData = other->FRawData;
  }
  FTrustSettings = other->FTrustSettings;
}

bool TTlCertificate::Equals(const TTlStorageItem* item) const {
  auto* other = const_cast<TTlCertificate*>(dynamic_cast<const TTlCertificate*>(item));
  if (other == nullptr) return false;
  auto* self = const_cast<TTlCertificate*>(this);
  self->CheckAvailable();
  other->CheckAvailable();
  return FRawData == other->FRawData && self->GetKey().GetIsPrivate() == other->GetKey().GetIsPrivate();
}

std::pair<std::string_view, std::string_view> TTlCertificate::GetIdentity() const {
  if (!GetReady() || !FTree) return {};
  return {EncodingOf(FTree->GetValueByName("TBSCertificate"), false),
          EncodingOf(FTree->GetValueByName("SignatureValue"), true)};
}

std::string_view TTlCertificate::GetPublicKeyInfoEncoding() const { return GetReady() ? FPublicKeyInfo : std::string_view(); }

// ---- facts ----------------------------------------------------------------------------------

TTlDistinguishedName& TTlCertificate::CachedName(std::unique_ptr<TTlDistinguishedName>& cache,
                                                 std::string_view element) {
  CheckAvailable();
  TLockGuard lock(ItemLock());
  if (!cache) {
    auto name = std::make_unique<TTlDistinguishedName>();
    name->Parse(FTree->GetValueByName(element));
    cache = std::move(name);
  }
  return *cache;
}

TTlDistinguishedName& TTlCertificate::GetIssuerName() { return CachedName(FIssuerName, "Issuer"); }
TTlDistinguishedName& TTlCertificate::GetSubjectName() { return CachedName(FSubjectName, "Subject"); }

std::string TTlCertificate::GetDisplayName(const TTlDistinguishedName& name) {
  if (name.GetCount() == 0) return {};
  int32_t index = -1;
  for (std::string_view oid : {"2.5.4.3", "2.5.4.11", "2.5.4.10", "1.2.840.113549.1.9.1"}) {
    index = name.IndexOfOID(oid);
    if (index >= 0) break;
  }
  if (index < 0) index = 0;
  return name.GetValueFromIndex(index);
}

std::string TTlCertificate::GetIssuer() { return GetDisplayName(GetIssuerName()); }
std::string TTlCertificate::GetSubject() { return GetDisplayName(GetSubjectName()); }

TDateTime TTlCertificate::GetNotBefore() {
  CheckAvailable();
  if (FMalformedTime == "notBefore")
    throw ETlError("The certificate's notBefore is not a valid time", TTlErrorCode::seWrongDataFormat);
  return FNotBefore;
}

TDateTime TTlCertificate::GetNotAfter() {
  CheckAvailable();
  if (FMalformedTime == "notAfter")
    throw ETlError("The certificate's notAfter is not a valid time", TTlErrorCode::seWrongDataFormat);
  return FNotAfter;
}

bool TTlCertificate::IsValidAt(TDateTime utc) {
  CheckAvailable();
  return FMalformedTime.empty() && utc >= FNotBefore && utc <= FNotAfter;
}

std::string TTlCertificate::GetMalformedTime() {
  CheckAvailable();
  return FMalformedTime;
}

std::string TTlCertificate::GetMalformedEncoding() {
  CheckAvailable();
  return FMalformedEncoding;
}

uint8_t TTlCertificate::GetSignatureUnusedBits() {
  CheckAvailable();
  return FSignatureUnusedBits;
}

std::string TTlCertificate::GetSerialNumber() {
  CheckAvailable();
  return FTree->GetValueByName("SerialNumber")->GetAsString();
}

std::unique_ptr<TTlSignatureAlgorithmIdentifier> TTlCertificate::ParseSignatureAlgorithm(const TTlLexemInfo& element) {
  auto id = std::make_unique<TTlSignatureAlgorithmIdentifier>();
  TTlASNUtils::Parse(*id, element);
  return id;
}

std::unique_ptr<TTlExtensions> TTlCertificate::ParseExtensions(const TTlLexemInfo* element) {
  auto extensions = std::make_unique<TTlExtensions>();
  extensions->Parse(element);
  return extensions;
}

TTlSignatureAlgorithmIdentifier& TTlCertificate::GetSignatureAlgorithm() {
  return Cached(FSignatureAlgorithm, [this] { return ParseSignatureAlgorithm(*FTree->GetValueByName("Signature")); });
}

TTlExtensions& TTlCertificate::GetExtensions() {
  CheckAvailable();
  TLockGuard lock(ItemLock());
  if (FExtensionsError) throw ETlError(FExtensionsError->Message, FExtensionsError->ErrorCode);
  if (!FExtensions) {
    try {
      FExtensions = ParseExtensions(FTree->GetValueByName("Extensions"));
    } catch (const ETlError& e) {
      if (e.ErrorCode != TTlErrorCode::seTimeoutSession) FExtensionsError = e.Clone();
      throw;
    }
  }
  return *FExtensions;
}

namespace {

// Loads the subject public key of a certificate's element tree into key; the key
// decoders' errors, ETlError seInvalidPublicKeyAlgorithm for an algorithm of no key type.
void LoadSubjectPublicKey(const TTlASN1Compiler& tree, TTlKey& key) {
  const TTlLexemInfo* info = tree.GetValueByName("SubjectPublicKeyInfo");
  const TTlLexemInfo* algorithm = info->LexemByName("Algorithm");
  const std::string oid = algorithm->GetValueByName("Algorithm")->GetAsOID();
  const TTlLexemInfo* parametersElem = algorithm->GetValueByName("Parameters");
  const TBytes parameters = parametersElem->GetIsNull() ? TBytes() : parametersElem->GetEncodedData();
  const TBytes publicKey = info->GetValueByName("SubjectPublicKey")->GetAsBytes();
  if (oid == "1.2.840.113549.1.1.1" || oid == "1.2.840.113549.1.1") {
    key.LoadKeyFromCryptoAPIFormat(publicKey, 0, TTlAsymmetricAlgorithm::aaRSA, true);
  } else if (oid == kRSASSAPSS) {
    // An RSASSA-PSS key is an RSA key restricted to PSS; its parameters, when present,
    // are the PSS settings of the key. They are absent or a SEQUENCE: anything else (a
    // NULL, as RSA keys carry) is no key clients read.
    key.LoadKeyFromCryptoAPIFormat(publicKey, 0, TTlAsymmetricAlgorithm::aaRSA, true);
    if (!parameters.empty()) key.PSSParams().Decode(parameters);
  } else if (oid == "1.2.840.10040.4.1") {
    key.DecodeDSAKeyFromCertificate(publicKey, parameters);
  } else if (oid == "1.2.840.10045.2.1") {
    key.DecodeECKeyFromCertificate(publicKey, parameters);
  } else if (oid == "1.3.101.110") {
    key.DecodeX25519KeyFromCertificate(publicKey, static_cast<TTlX25519PreHashType>(0));
  } else if (oid == "1.3.101.112") {
    key.DecodeX25519KeyFromCertificate(publicKey, static_cast<TTlX25519PreHashType>(1));
  } else {
    throw ETlError(TTlErrorCode::seInvalidPublicKeyAlgorithm);
  }
}

}  // namespace

TTlKey& TTlCertificate::GetKey() {
  CheckAvailable();
  TLockGuard lock(ItemLock());
  if (FKey && !FKey->GetReady()) {
    FKey->UnregisterClient(this);
    FKey.reset();
    FKeySnapshot.reset();
  }
  if (FKey) return *FKey;
  // The key is kept only once it is read whole: a read that fails leaves no key behind, so
  // that every later look fails the same way instead of finding half a key.
  auto key = std::make_unique<TTlKey>();
  try {
    LoadSubjectPublicKey(*FTree, *key);
  } catch (const ETlError& e) {
    if (e.ErrorCode == TTlErrorCode::seTimeoutSession) throw;
    std::string name;
    try {
      name = GetSubject();
    } catch (const ETlError& nameError) {
      if (nameError.ErrorCode == TTlErrorCode::seTimeoutSession) throw;
    }
    throw ETlError(Format("The public key of certificate \"%s\" cannot be read (%s)", {name, e.Message}), e.ErrorCode);
  }
  auto snapshot = std::make_unique<TTlKey>();
  snapshot->Assign(key.get());
  FKey = std::move(key);
  FKeySnapshot = std::move(snapshot);
  FKey->RegisterClient(this);
  return *FKey;
}

bool TTlCertificate::GetIsSelfSigned() {
  CheckAvailable();
  const int32_t known = FSelfSigned.load(std::memory_order_acquire);
  if (known != -1) return known == 1;
  // The answer is kept only when it was found: a signature the work budget of the check
  // that asks first could not pay for, or any error on the way, says nothing of the
  // certificate, which a store shares with every later check.
  const TTlWorkBudget* budget = CurrentWorkBudget();
  const int32_t refusals = budget != nullptr ? budget->Refusals() : 0;
  bool selfSigned = false;
  try {
    selfSigned = GetIssuerName().Equals(&GetSubjectName()) && CheckSignature(*this);
  } catch (const Exception&) {
    return false;
  }
  if (budget != nullptr && budget->Refusals() != refusals) return false;
  FSelfSigned.store(selfSigned ? 1 : 0, std::memory_order_release);
  return selfSigned;
}

TBytes TTlCertificate::GetFingerprint(TTlHashAlgorithm hashAlgorithm) {
  CheckAvailable();
  std::unique_ptr<THashAlgorithm> hash = CipherFactory::CreateHash(hashAlgorithm);
  return hash->ComputeHash(FRawData);
}

std::string TTlCertificate::GetFingerprintText(TTlHashAlgorithm hashAlgorithm) {
  return BytesToHexStr(GetFingerprint(hashAlgorithm), ":");
}

// ---- key operations -------------------------------------------------------------------------

TBytes TTlCertificate::Sign(const TBytes& data, TTlHashAlgorithm hashAlgorithm, TTlPaddingMode paddingMode) {
  CheckAvailable();
  return GetKey().Sign(data, hashAlgorithm, paddingMode);
}

TBytes TTlCertificate::SignHash(const TBytes& hash, TTlHashAlgorithm hashAlgorithm, TTlPaddingMode paddingMode) {
  CheckAvailable();
  return GetKey().SignHash(hash, hashAlgorithm, paddingMode);
}

bool TTlCertificate::VerifySign(const TBytes& data, const TBytes& signature, TTlHashAlgorithm hashAlgorithm,
                                TTlPaddingMode paddingMode) {
  CheckAvailable();
  return GetKey().VerifySign(data, signature, hashAlgorithm, paddingMode);
}

bool TTlCertificate::VerifyHashSign(const TBytes& hash, const TBytes& signature, TTlHashAlgorithm hashAlgorithm,
                                    TTlPaddingMode paddingMode) {
  CheckAvailable();
  return GetKey().VerifyHashSign(hash, signature, hashAlgorithm, paddingMode);
}

void TTlCertificate::GetSignAndPadAlg(const TTlSignatureAlgorithmIdentifier& signatureAlgorithm,
                                      TTlHashAlgorithm& hashAlgorithm, TTlPaddingMode& paddingMode) {
  paddingMode = signatureAlgorithm.PaddingMode;
  hashAlgorithm = paddingMode == TTlPaddingMode::pmPSS ? signatureAlgorithm.PSSParams->HashAlgorithm
                                                        : signatureAlgorithm.HashAlgorithm;
}

bool TTlCertificate::CheckSignature(TTlCertificate& issuer) {
  // The algorithm outside the signed part must be the one inside it: a certificate whose
  // two differ is malformed, and its signature is not taken as valid.
  if (FTree->GetValueByName("TBSCertificate")->GetValueByName("Signature")->GetEncodedData() !=
      FTree->GetValueByName("SignatureAlgorithm")->GetEncodedData())
    return false;
  return VerifySignedData(issuer, GetSignatureAlgorithm(), FTree->GetValueByName("TBSCertificate")->GetEncodedData(),
                          FTree->GetValueByName("SignatureValue")->GetAsBytes());
}

bool TTlCertificate::VerifySignedData(TTlCertificate& issuer, const TTlSignatureAlgorithmIdentifier& signatureAlgorithm,
                                      const TBytes& signedData, TBytes signature) {
  TTlHashAlgorithm hashAlgorithm;
  TTlPaddingMode paddingMode;
  GetSignAndPadAlg(signatureAlgorithm, hashAlgorithm, paddingMode);
  TTlKey& key = issuer.GetKey();
  if (!PSSKeyAllows(issuer, paddingMode, signatureAlgorithm.PSSParams.get())) return false;
  // DSA signatures are carried DER-encoded; the key verifies r || s.
  if (key.GetAlgorithm() == TTlAsymmetricAlgorithm::aaDSA) signature = key.DSASignatureFromDER(signature);
  // The issuer is often a root of the store every check shares: the signature's PSS
  // settings go to this verification alone, and the issuer's key is only read.
  return key.VerifySign(signedData, signature, hashAlgorithm, paddingMode, *signatureAlgorithm.PSSParams);
}

void TTlCertificate::KeyChanged() {
  if (!FKey) return;
  try {
    if (!FKey->GetIsPrivate() || !FKey->Equals(FKeySnapshot.get())) {
      throw ETlError(TTlErrorCode::seCertKeyCannotBeChanged);
    }
    if (!FKeySnapshot->GetIsPrivate()) FKeySnapshot->Assign(FKey.get());
  } catch (...) {
    // Roll back without notifying anyone (the key's own save would call us again).
    FKey->UnregisterClient(this);
    try {
      FKey->Assign(FKeySnapshot.get());
    } catch (...) {
    }
    FKey->RegisterClient(this);
    throw;
  }
}

// ---- TTlCertificateList ---------------------------------------------------------------------

TTlCertificate* TTlCertificateList::FindCertificateBySubject(const TTlDistinguishedName& name) {
  TLockGuard lock(ListLock());
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    TTlCertificate* certificate = GetCertificate(i);
    certificate->CheckAvailable();
    if (certificate->GetSubjectName().Equals(&name)) return certificate;
  }
  return nullptr;
}

}  // namespace orv
