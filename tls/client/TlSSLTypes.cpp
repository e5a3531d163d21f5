/*
 * Supplies the lookup and copy code behind the TLS client's basic types. Wire bytes become
 * enumeration members and back through tables indexed by ordinal, so table order and enumerator
 * order have to agree. Version selection walks protocol ordinals up or down until a set contains
 * one. Session information owns its master secret and ticket list, wipes the secret before
 * replacing or dropping it, and copies tickets through their virtual CreateSame and AssignTo. The
 * Diffie-Hellman primes are parsed from hexadecimal text on first use and then handed out by
 * reference.
 */
#include "tls/client/TlSSLTypes.h"

#include <string_view>

#include "base/Base.Format.h"
#include "tls/client/TlCipherSuites.h"
#include "tls/crypto/TlBigInteger.h"
#include "tls/foundation/TlDecUtil.h"
#include "tls/foundation/TlUtils.h"

namespace orv {

// ---- Helpers ----------------------------------------------------------------------------

TTlSSLVersionRec TTlSSLVersionHelper::GetVersion(TTlSSLProtocol protocol) {
  // Converting to bytes and back through GetProtocol is not lossless: spTls13 gives {3, 3}, which
  // GetProtocol reads as spTls12.
  switch (protocol) {
    case TTlSSLProtocol::spSsl3: return {3, 0};
    case TTlSSLProtocol::spTls1: return {3, 1};
    case TTlSSLProtocol::spTls11: return {3, 2};
    case TTlSSLProtocol::spTls12:
    case TTlSSLProtocol::spTls13: return {3, 3};
  }
  // Reached by a value that matches no case above; it is treated like the newest versions.
  return {3, 3};
}

TTlSSLProtocol TTlSSLVersionHelper::GetProtocol(TTlSSLVersionRec version) {
  // Folding both bytes into one int lets a single comparison order the versions: {3, 1} becomes
  // 31, {3, 3} becomes 33 and {3, 4} becomes 34. The last two both take the branch above 32, while
  // {2, 0} becomes 20 and falls through to spSsl3.
  const int value = version.Major * 10 + version.Minor;
  if (value > 32) return TTlSSLProtocol::spTls12;
  if (value == 32) return TTlSSLProtocol::spTls11;
  if (value == 31) return TTlSSLProtocol::spTls1;
  return TTlSSLProtocol::spSsl3;
}

TTlSSLProtocol TTlSSLVersionHelper::GetMinProtocol(TTlSSLProtocols protocols) {
  // Scanning upwards makes the first hit the lowest member. This relies on ordinals rising with
  // the protocol version and on spTls13 being the last one.
  for (int p = 0; p <= static_cast<int>(TTlSSLProtocol::spTls13); ++p)
    if (protocols.Contains(static_cast<TTlSSLProtocol>(p))) return static_cast<TTlSSLProtocol>(p);
  // A caller cannot tell this result for an empty set from a set whose lowest member is spSsl3.
  return TTlSSLProtocol::spSsl3;
}

TTlSSLProtocol TTlSSLVersionHelper::GetMaxProtocol(TTlSSLProtocols protocols) {
  // Scans downwards, so the first hit is the highest member. The index is a signed int because the
  // loop ends when p drops to -1.
  for (int p = static_cast<int>(TTlSSLProtocol::spTls13); p >= 0; --p)
    if (protocols.Contains(static_cast<TTlSSLProtocol>(p))) return static_cast<TTlSSLProtocol>(p);
  return TTlSSLProtocol::spSsl3;
}

// Starts at the requested protocol and steps down, so gaps in the set are skipped: with {spTls1,
// spTls12} and a limit of spTls11 the result is spTls1. When false is returned, result has not
// been written and keeps the caller's value.
bool TTlSSLVersionHelper::CheckMaxSupportedProtocol(TTlSSLProtocols protocols, TTlSSLProtocol protocol,
                                                    TTlSSLProtocol& result) {
  for (int p = static_cast<int>(protocol); p >= 0; --p) {
    if (protocols.Contains(static_cast<TTlSSLProtocol>(p))) {
      result = static_cast<TTlSSLProtocol>(p);
      return true;
    }
  }
  return false;
}

TTlSSLProtocol TTlSSLVersionHelper::GetMaxSupportedProtocol(TTlSSLProtocols protocols, TTlSSLProtocol protocol) {
  // This starting value never reaches the caller by itself: either the check overwrites it or the
  // next line throws.
  TTlSSLProtocol result = TTlSSLProtocol::spSsl3;
  if (!CheckMaxSupportedProtocol(protocols, protocol, result)) throw ETlError(TTlErrorCode::seNotAgreeOnProtocol);
  return result;
}

// csAllowed is never returned, since it states a local preference and has no byte of its own.
TTlCompression TTlCompressionHelper::ToCompression(uint8_t value) {
  if (value == 0) return TTlCompression::csNone;
  if (value == 1) return TTlCompression::csRequired;
  throw ETlError(TTlErrorCode::seInvalidCompressionAlgorithm);
}

TBytes TTlCompressionHelper::CompressionToBuf(TTlCompression compression) {
  if (compression == TTlCompression::csNone) return {0};
  // Both csAllowed and csRequired arrive here and produce the same list, so the bytes alone do not
  // show which of them was set.
  return {0, 1};
}

// The position of the matching code is cast straight to the enumeration, so CONTENT_TYPE_CODES
// must keep the order of TTlContentType. Code 22 is found at index 2, which is ctHandshake.
TTlContentType TTlLayersHelper::FindContentType(uint8_t code) {
  // ctUnknown's own code 0 is no content type, so the search stops before it.
  for (size_t i = 0; i + 1 < CONTENT_TYPE_CODES.size(); ++i)
    if (CONTENT_TYPE_CODES[i] == code) return static_cast<TTlContentType>(i);
  return TTlContentType::ctUnknown;
}

namespace {

// Inverts HANDSHAKE_TYPE_CODES once so that a lookup is a single array read. With 256 entries
// every uint8_t value is a valid index, and no range check is needed.
struct THandshakeTypeTable {
  std::array<TTlHandshakeType, 256> ByCode;
  THandshakeTypeTable() {
    // The fill has to come before the loop: bytes that no code claims keep htUnknown, and the loop
    // then overwrites the known ones. Code 4 sits at index 3 of the code list, so ByCode[4]
    // becomes htNewSessionTicket.
    ByCode.fill(TTlHandshakeType::htUnknown);
    for (size_t i = 0; i < HANDSHAKE_TYPE_CODES.size(); ++i)
      ByCode[HANDSHAKE_TYPE_CODES[i]] = static_cast<TTlHandshakeType>(i);
  }
};

// Filled during static initialization and only read afterwards, so concurrent lookups need no
// lock.
const THandshakeTypeTable kHandshakeTypes;

}  // namespace

TTlHandshakeType TTlLayersHelper::FindHandshakeType(uint8_t code) { return kHandshakeTypes.ByCode[code]; }

// ---- Cipher-suite collection --------------------------------------------------------------

std::string TTlSSLCipherSuiteItem::GetAsString() const { return TCipherSuites::CipherAlgorithmToName(CipherAlgorithm); }

void TTlSSLCipherSuiteItem::SetAsString(std::string_view value) {
  // If the name is rejected with an exception, the assignment does not take place and the item
  // keeps its previous algorithm.
  CipherAlgorithm = TCipherSuites::NameToCipherAlgorithm(value);
}

void TTlSSLCipherSuiteItem::Assign(const TTlCollectionItem& source) {
  // The pointer form of dynamic_cast gives nullptr for another item class instead of throwing,
  // which leaves the error to the base class call below.
  if (const auto* item = dynamic_cast<const TTlSSLCipherSuiteItem*>(&source)) {
    CipherAlgorithm = item->CipherAlgorithm;
    return;
  }
  TTlCollectionItem::Assign(source);
}

// The factory passed to the base class decides the class of new items. Items and Add downcast with
// static_cast, which checks nothing at run time, so the factory must go on producing
// TTlSSLCipherSuiteItem or a class derived from it.
TTlSSLCipherSuites::TTlSSLCipherSuites(void* owner)
    : TTlCollection(owner, [] { return std::make_unique<TTlSSLCipherSuiteItem>(); }) {}

// Returns an independent snapshot: later changes to the collection do not affect it. Duplicates
// and items still set to caNone are passed on unfiltered.
std::vector<TTlSSLCipherAlgorithm> TTlSSLCipherSuites::GetCipherSuites() const {
  std::vector<TTlSSLCipherAlgorithm> result;
  result.reserve(static_cast<size_t>(Count()));
  for (int32_t i = 0; i < Count(); ++i) result.push_back(Items(i).CipherAlgorithm);
  return result;
}

// ---- Session tickets --------------------------------------------------------------------

TTlNewSessionTicket::~TTlNewSessionTicket() = default;

// A derived ticket class has to override this together with AssignTo. Otherwise a list copy would
// create a plain base ticket and lose the derived fields.
std::unique_ptr<TTlNewSessionTicket> TTlNewSessionTicket::CreateSame() const {
  return std::make_unique<TTlNewSessionTicket>();
}

void TTlNewSessionTicket::AssignTo(TTlNewSessionTicket& dest) const {
  dest.ReceiveTime = ReceiveTime;
  dest.Lifetime = Lifetime;
  dest.AgeAdd = AgeAdd;
  dest.Nonce = Nonce;
  dest.Ticket = Ticket;
  dest.Identity = Identity;
}

TTlNewSessionTicket* TTlNewSessionTicketList::GetNewSessionTicket(int32_t index) const {
  // The negative test must precede the cast below, which would turn -1 into a huge unsigned index.
  if (index < 0 || index >= Count()) return nullptr;
  // The list keeps ownership, so the pointer is valid only until Clear, Assign or the list's
  // destruction. Adding further tickets does not move the ticket object itself, only the
  // unique_ptr that holds it.
  return FItems[static_cast<size_t>(index)].get();
}

// The ticket must not be null, because Assign dereferences each stored item without a test.
int32_t TTlNewSessionTicketList::Add(std::unique_ptr<TTlNewSessionTicket> ticket) {
  FItems.push_back(std::move(ticket));
  return Count() - 1;
}

void TTlNewSessionTicketList::Assign(const TTlNewSessionTicketList& source) {
  // Without this test, clearing the list would destroy the very tickets about to be copied.
  if (&source == this) return;
  FItems.clear();
  for (const auto& item : source.FItems) {
    // Both calls are virtual: CreateSame picks the class of the copy and AssignTo fills it, so the
    // list needs no knowledge of derived ticket types.
    auto copy = item->CreateSame();
    item->AssignTo(*copy);
    FItems.push_back(std::move(copy));
  }
}

// ---- Session information ------------------------------------------------------------------

TTlSSLSessionInfo::~TTlSSLSessionInfo() { SecureZero(FMasterSecret.data(), FMasterSecret.size()); }

// Setting true only raises the flag. Setting false also drops the secret and the tickets, so the
// flag should be raised before or after filling the fields, but not lowered in between.
void TTlSSLSessionInfo::SetInitialized(bool value) {
  FInitialized = value;
  if (!value) Clear();
}

// Leaves FInitialized, the session ID, the cipher algorithm, the protocol and the certificate
// pointer as they are; only the secret material and the tickets go.
void TTlSSLSessionInfo::Clear() {
  // Wiping has to come before clear(), after which size() is 0 and there would be nothing left to
  // zero.
  SecureZero(FMasterSecret.data(), FMasterSecret.size());
  FMasterSecret.clear();
  ExtendedMasterSecret = false;
  NewSessionTickets.Clear();
}

void TTlSSLSessionInfo::SetMasterSecret(const TBytes& value) {
  // GetMasterSecret returns a reference to this same field. Passing that reference back in would
  // otherwise zero the value before it is copied.
  if (&value == &FMasterSecret) return;
  // The assignment below may release the old buffer or leave its tail unused when the new secret
  // is shorter, so the old bytes are wiped while their full length is still known.
  SecureZero(FMasterSecret.data(), FMasterSecret.size());
  FMasterSecret = value;
}

void TTlSSLSessionInfo::AssignTo(TTlSSLSessionInfo& dest) const {
  if (&dest == this) return;
  // The flag is written directly, not through SetInitialized, so copying a false flag does not
  // trigger Clear; the secret and the tickets are copied whatever its value.
  dest.FInitialized = FInitialized;
  dest.CipherAlgorithm = CipherAlgorithm;
  dest.Compression = Compression;
  dest.Protocol = Protocol;
  // Only the pointer is copied. Both objects then refer to one certificate, which must outlive
  // their use of it.
  dest.RemoteCertificate = RemoteCertificate;
  dest.DisableInsertEmptyFragment = DisableInsertEmptyFragment;
  dest.SessionID = SessionID;
  // Goes through the setter so that the destination's old secret is wiped before it is replaced.
  dest.SetMasterSecret(FMasterSecret);
  dest.ExtendedMasterSecret = ExtendedMasterSecret;
  dest.ExtraData = ExtraData;
  dest.NewSessionTickets.Assign(NewSessionTickets);
  dest.ExtraValue = ExtraValue;
}

// ---- Finite-field groups ------------------------------------------------------------------

namespace {

// The primes of RFC 7919 in their published hexadecimal form.
constexpr char kFFDHE2048[] =
    "FFFFFFFFFFFFFFFFADF85458A2BB4A9AAFDC5620273D3CF1D8B9C583CE2D3695A9E13641146433FBCC939DCE249B3EF9"
    "7D2FE363630C75D8F681B202AEC4617AD3DF1ED5D5FD65612433F51F5F066ED0856365553DED1AF3B557135E7F57C935"
    "984F0C70E0E68B77E2A689DAF3EFE8721DF158A136ADE73530ACCA4F483A797ABC0AB182B324FB61D108A94BB2C8E3FB"
    "B96ADAB760D7F4681D4F42A3DE394DF4AE56EDE76372BB190B07A7C8EE0A6D709E02FCE1CDF7E2ECC03404CD28342F61"
    "9172FE9CE98583FF8E4F1232EEF28183C3FE3B1B4C6FAD733BB5FCBC2EC22005C58EF1837D1683B2C6F34A26C1B2EFFA"
    "886B423861285C97FFFFFFFFFFFFFFFF"
    ;
// Adjacent literals join into one string. A full row holds 96 digits, or 384 bits, so the 8 rows
// here make 3072 bits; the 2048-bit prime is 5 full rows plus 32 digits, 1920 + 128. The primes
// begin with the same rows but end differently, so a shorter one cannot be obtained by cutting a
// longer one.
constexpr char kFFDHE3072[] =
    "FFFFFFFFFFFFFFFFADF85458A2BB4A9AAFDC5620273D3CF1D8B9C583CE2D3695A9E13641146433FBCC939DCE249B3EF9"
    "7D2FE363630C75D8F681B202AEC4617AD3DF1ED5D5FD65612433F51F5F066ED0856365553DED1AF3B557135E7F57C935"
    "984F0C70E0E68B77E2A689DAF3EFE8721DF158A136ADE73530ACCA4F483A797ABC0AB182B324FB61D108A94BB2C8E3FB"
    "B96ADAB760D7F4681D4F42A3DE394DF4AE56EDE76372BB190B07A7C8EE0A6D709E02FCE1CDF7E2ECC03404CD28342F61"
    "9172FE9CE98583FF8E4F1232EEF28183C3FE3B1B4C6FAD733BB5FCBC2EC22005C58EF1837D1683B2C6F34A26C1B2EFFA"
    "886B4238611FCFDCDE355B3B6519035BBC34F4DEF99C023861B46FC9D6E6C9077AD91D2691F7F7EE598CB0FAC186D91C"
    "AEFE130985139270B4130C93BC437944F4FD4452E2D74DD364F2E21E71F54BFF5CAE82AB9C9DF69EE86D2BC522363A0D"
    "ABC521979B0DEADA1DBF9A42D5C4484E0ABCD06BFA53DDEF3C1B20EE3FD59D7C25E41D2B66C62E37FFFFFFFFFFFFFFFF"
    ;
constexpr char kFFDHE4096[] =
    "FFFFFFFFFFFFFFFFADF85458A2BB4A9AAFDC5620273D3CF1D8B9C583CE2D3695A9E13641146433FBCC939DCE249B3EF9"
    "7D2FE363630C75D8F681B202AEC4617AD3DF1ED5D5FD65612433F51F5F066ED0856365553DED1AF3B557135E7F57C935"
    "984F0C70E0E68B77E2A689DAF3EFE8721DF158A136ADE73530ACCA4F483A797ABC0AB182B324FB61D108A94BB2C8E3FB"
    "B96ADAB760D7F4681D4F42A3DE394DF4AE56EDE76372BB190B07A7C8EE0A6D709E02FCE1CDF7E2ECC03404CD28342F61"
    "9172FE9CE98583FF8E4F1232EEF28183C3FE3B1B4C6FAD733BB5FCBC2EC22005C58EF1837D1683B2C6F34A26C1B2EFFA"
    "886B4238611FCFDCDE355B3B6519035BBC34F4DEF99C023861B46FC9D6E6C9077AD91D2691F7F7EE598CB0FAC186D91C"
    "AEFE130985139270B4130C93BC437944F4FD4452E2D74DD364F2E21E71F54BFF5CAE82AB9C9DF69EE86D2BC522363A0D"
    "ABC521979B0DEADA1DBF9A42D5C4484E0ABCD06BFA53DDEF3C1B20EE3FD59D7C25E41D2B669E1EF16E6F52C3164DF4FB"
    "7930E9E4E58857B6AC7D5F42D69F6D187763CF1D5503400487F55BA57E31CC7A7135C886EFB4318AED6A1E012D9E6832"
    "A907600A918130C46DC778F971AD0038092999A333CB8B7A1A1DB93D7140003C2A4ECEA9F98D0ACC0A8291CDCEC97DCF"
    "8EC9B55A7F88A46B4DB5A851F44182E1C68A007E5E655F6AFFFFFFFFFFFFFFFF"
    ;
constexpr char kFFDHE6144[] =
    "FFFFFFFFFFFFFFFFADF85458A2BB4A9AAFDC5620273D3CF1D8B9C583CE2D3695A9E13641146433FBCC939DCE249B3EF9"
    "7D2FE363630C75D8F681B202AEC4617AD3DF1ED5D5FD65612433F51F5F066ED0856365553DED1AF3B557135E7F57C935"
    "984F0C70E0E68B77E2A689DAF3EFE8721DF158A136ADE73530ACCA4F483A797ABC0AB182B324FB61D108A94BB2C8E3FB"
    "B96ADAB760D7F4681D4F42A3DE394DF4AE56EDE76372BB190B07A7C8EE0A6D709E02FCE1CDF7E2ECC03404CD28342F61"
    "9172FE9CE98583FF8E4F1232EEF28183C3FE3B1B4C6FAD733BB5FCBC2EC22005C58EF1837D1683B2C6F34A26C1B2EFFA"
    "886B4238611FCFDCDE355B3B6519035BBC34F4DEF99C023861B46FC9D6E6C9077AD91D2691F7F7EE598CB0FAC186D91C"
    "AEFE130985139270B4130C93BC437944F4FD4452E2D74DD364F2E21E71F54BFF5CAE82AB9C9DF69EE86D2BC522363A0D"
    "ABC521979B0DEADA1DBF9A42D5C4484E0ABCD06BFA53DDEF3C1B20EE3FD59D7C25E41D2B669E1EF16E6F52C3164DF4FB"
    "7930E9E4E58857B6AC7D5F42D69F6D187763CF1D5503400487F55BA57E31CC7A7135C886EFB4318AED6A1E012D9E6832"
    "A907600A918130C46DC778F971AD0038092999A333CB8B7A1A1DB93D7140003C2A4ECEA9F98D0ACC0A8291CDCEC97DCF"
    "8EC9B55A7F88A46B4DB5A851F44182E1C68A007E5E0DD9020BFD64B645036C7A4E677D2C38532A3A23BA4442CAF53EA6"
    "3BB454329B7624C8917BDD64B1C0FD4CB38E8C334C701C3ACDAD0657FCCFEC719B1F5C3E4E46041F388147FB4CFDB477"
    "A52471F7A9A96910B855322EDB6340D8A00EF092350511E30ABEC1FFF9E3A26E7FB29F8C183023C3587E38DA0077D9B4"
    "763E4E4B94B2BBC194C6651E77CAF992EEAAC0232A281BF6B3A739C1226116820AE8DB5847A67CBEF9C9091B462D538C"
    "D72B03746AE77F5E62292C311562A846505DC82DB854338AE49F5235C95B91178CCF2DD5CACEF403EC9D1810C6272B04"
    "5B3B71F9DC6B80D63FDD4A8E9ADB1E6962A69526D43161C1A41D570D7938DAD4A40E329CD0E40E65FFFFFFFFFFFFFFFF"
    ;
constexpr char kFFDHE8192[] =
    "FFFFFFFFFFFFFFFFADF85458A2BB4A9AAFDC5620273D3CF1D8B9C583CE2D3695A9E13641146433FBCC939DCE249B3EF9"
    "7D2FE363630C75D8F681B202AEC4617AD3DF1ED5D5FD65612433F51F5F066ED0856365553DED1AF3B557135E7F57C935"
    "984F0C70E0E68B77E2A689DAF3EFE8721DF158A136ADE73530ACCA4F483A797ABC0AB182B324FB61D108A94BB2C8E3FB"
    "B96ADAB760D7F4681D4F42A3DE394DF4AE56EDE76372BB190B07A7C8EE0A6D709E02FCE1CDF7E2ECC03404CD28342F61"
    "9172FE9CE98583FF8E4F1232EEF28183C3FE3B1B4C6FAD733BB5FCBC2EC22005C58EF1837D1683B2C6F34A26C1B2EFFA"
    "886B4238611FCFDCDE355B3B6519035BBC34F4DEF99C023861B46FC9D6E6C9077AD91D2691F7F7EE598CB0FAC186D91C"
    "AEFE130985139270B4130C93BC437944F4FD4452E2D74DD364F2E21E71F54BFF5CAE82AB9C9DF69EE86D2BC522363A0D"
    "ABC521979B0DEADA1DBF9A42D5C4484E0ABCD06BFA53DDEF3C1B20EE3FD59D7C25E41D2B669E1EF16E6F52C3164DF4FB"
    "7930E9E4E58857B6AC7D5F42D69F6D187763CF1D5503400487F55BA57E31CC7A7135C886EFB4318AED6A1E012D9E6832"
    "A907600A918130C46DC778F971AD0038092999A333CB8B7A1A1DB93D7140003C2A4ECEA9F98D0ACC0A8291CDCEC97DCF"
    "8EC9B55A7F88A46B4DB5A851F44182E1C68A007E5E0DD9020BFD64B645036C7A4E677D2C38532A3A23BA4442CAF53EA6"
    "3BB454329B7624C8917BDD64B1C0FD4CB38E8C334C701C3ACDAD0657FCCFEC719B1F5C3E4E46041F388147FB4CFDB477"
    "A52471F7A9A96910B855322EDB6340D8A00EF092350511E30ABEC1FFF9E3A26E7FB29F8C183023C3587E38DA0077D9B4"
    "763E4E4B94B2BBC194C6651E77CAF992EEAAC0232A281BF6B3A739C1226116820AE8DB5847A67CBEF9C9091B462D538C"
    "D72B03746AE77F5E62292C311562A846505DC82DB854338AE49F5235C95B91178CCF2DD5CACEF403EC9D1810C6272B04"
    "5B3B71F9DC6B80D63FDD4A8E9ADB1E6962A69526D43161C1A41D570D7938DAD4A40E329CCFF46AAA36AD004CF600C838"
    "1E425A31D951AE64FDB23FCEC9509D43687FEB69EDD1CC5E0B8CC3BDF64B10EF86B63142A3AB8829555B2F747C932665"
    "CB2C0F1CC01BD70229388839D2AF05E454504AC78B7582822846C0BA35C35F5C59160CC046FD8251541FC68C9C86B022"
    "BB7099876A460E7451A8A93109703FEE1C217E6C3826E52C51AA691E0E423CFC99E9E31650C1217B624816CDAD9A95F9"
    "D5B8019488D9C0A0A1FE3075A577E23183F81D4A3F2FA4571EFC8CE0BA8A4FE8B6855DFE72B0A66EDED2FBABFBE58A30"
    "FAFABE1C5D71A87E2F741EF8C1FE86FEA6BBFDE530677F0D97D11D49F7A8443D0822E506A9F4614E011E2A94838FF88C"
    "D68C8BB7C5C6424CFFFFFFFFFFFFFFFF"
    ;

// Primes is indexed by the ordinal of TTlFiniteFieldGroupType, so its order must follow that
// enumeration: ordinal 2, ffdhe4096, selects the third entry.
struct TFFDHEGroups {
  TBigInteger G{2};
  std::array<TBigInteger, 5> Primes{TBigInteger(kFFDHE2048, 16), TBigInteger(kFFDHE3072, 16),
                                    TBigInteger(kFFDHE4096, 16), TBigInteger(kFFDHE6144, 16),
                                    TBigInteger(kFFDHE8192, 16)};
};

// The local static is built on the first call, and the language guarantees that this happens once
// even when threads race. Parsing the long hexadecimal strings is thus put off until a group is
// needed, and the returned references stay valid until static destruction.
const TFFDHEGroups& Groups() {
  static const TFFDHEGroups groups;
  return groups;
}

}  // namespace

const TBigInteger& FFDHE_G() { return Groups().G; }

const TBigInteger& FFDHE_PRIME(TTlFiniteFieldGroupType group) {
  // This ordinal is not that of TTlKExNamedGroupType, where kex_ffDHE2048 is 26, not 0. A caller
  // must map between the two, since casting 26 directly would end in the exception below.
  const auto index = static_cast<size_t>(group);
  // The enumeration's underlying type is uint8_t, so a value cannot be negative and the upper
  // bound is the only one to test. Ordinal 5 is the first one rejected.
  if (index >= Groups().Primes.size())
    throw Exception(Format("Internal error in %s.\r\nInvalid %s: %s",
                           {"FFDHE_PRIME", "FFGType", std::to_string(index)}));
  return Groups().Primes[index];
}

}  // namespace orv
