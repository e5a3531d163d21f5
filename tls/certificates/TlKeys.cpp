/*
 * Holds one asymmetric key, RSA, DSA or elliptic curve, and runs its signing, verifying,
 * encrypting and decrypting. The decoders fill the number set that belongs to FAlgorithm and set
 * the ready flag as their last step; size, work and private-key queries answer zero or false until
 * then. Signing and verifying hash the data, then dispatch on FAlgorithm, and for RSA the padding
 * methods wrap the raw modular powers. Decoding, key operations and clearing run under ItemLock,
 * which nested calls take again on the same thread. Elliptic curve keys need their curve in place
 * before a point can be decoded, so parameters come before the public key.
 */
#include "tls/certificates/TlKeys.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/Base.Strings.h"
#include "tls/certificates/TlASN1.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/crypto/TlAlgorithmSupport.h"
#include "tls/crypto/TlRNG.h"
#include "tls/foundation/TlDecUtil.h"
#include "tls/foundation/TlLimits.h"
#include "tls/foundation/TlUtils.h"
#include "tls/foundation/TlWorkBudget.h"

#include "tls/client/TlCipherSuites.h"
#include "tls/crypto/TlECCryptography.h"

namespace orv {

using TLockGuard = std::lock_guard<TCriticalSection>;
using enum TTlAsymmetricAlgorithm;
using enum TTlPaddingMode;

namespace {

using TBig = std::unique_ptr<TBigInteger>;

TBig MakeBig(std::span<const uint8_t> bytes) { return std::make_unique<TBigInteger>(bytes); }
TBig MakeBig(const TBigInteger& value) { return std::make_unique<TBigInteger>(value); }
TBig CopyBig(const TBig& value) { return value ? MakeBig(*value) : nullptr; }
bool BigEqual(const TBig& a, const TBig& b) {
  // Two absent numbers count as equal and one absent number as different, so keys can be compared
  // without testing each part for null first.
  if (!a || !b) return !a && !b;
  return a->Equal(*b);
}
// Each call builds a new number from the parsed element, so the compiler must have parsed a
// description that holds this name.
TBig ReadInteger(const TTlASN1Compiler& compiler, std::string_view name) {
  return MakeBig(compiler.GetValueByName(name)->GetAsBigInteger());
}

[[noreturn]] void RaiseEncrypting(std::string_view reason) {
  throw ETlError::CreateFmt(ErrorMessage(TTlErrorCode::seErrorEncryptingData), {reason},
                            TTlErrorCode::seErrorEncryptingData);
}
// Each malformed padding ends in this one error code, so the error itself does not tell which of
// the tests failed.
[[noreturn]] void RaiseCorrupt() { throw ETlError(TTlErrorCode::seIPCorruptData); }

// Keys beyond the stack's limits are refused on import: every operation with them would
// cost more than any honest key's.
[[noreturn]] void RaiseKeyTooLarge(std::string_view what, int32_t bits, int32_t limit) {
  throw ETlError::CreateFmt("The key is refused: its %s has %d bits, more than the %d accepted", {what, bits, limit},
                            TTlErrorCode::seErrorPublicKeyLength);
}
// A number of exactly the limit passes. The decoder calls this on temporaries before it stores
// them, so a refused key leaves no RSA numbers behind.
void CheckRSALimits(const TBigInteger& modulus, const TBigInteger& exponent) {
  if (modulus.BitCount() > kTlMaxRSAModulusBits) RaiseKeyTooLarge("RSA modulus", modulus.BitCount(), kTlMaxRSAModulusBits);
  if (exponent.BitCount() > kTlMaxRSAPublicExponentBits)
    RaiseKeyTooLarge("RSA public exponent", exponent.BitCount(), kTlMaxRSAPublicExponentBits);
}
void CheckDSALimits(const TBigInteger& p, const TBigInteger& q) {
  if (p.BitCount() > kTlMaxDSAPrimeBits) RaiseKeyTooLarge("DSA prime", p.BitCount(), kTlMaxDSAPrimeBits);
  if (q.BitCount() > kTlMaxDSASubgroupBits) RaiseKeyTooLarge("DSA subgroup order", q.BitCount(), kTlMaxDSASubgroupBits);
}

// The random generator every padding and nonce draws from.
ITlRandom& Random() {
  // The caller gets a bare reference that does not keep the generator alive, so the global one
  // must stay in place while an operation uses it. With no generator set, the operation ends here
  // with an exception rather than going on with predictable padding or nonces.
  const std::shared_ptr<ITlRandom>& random = GRandom();
  if (!random) throw Exception(std::string(SInternalError));
  return *random;
}

// Hashes the data in one call. The length goes through a signed 32-bit integer, so data must be
// shorter than 2 GiB.
TBytes Digest(TTlHashAlgorithm algorithm, std::span<const uint8_t> data) {
  std::unique_ptr<THashAlgorithm> hash = CipherFactory::CreateHash(algorithm);
  return hash->ComputeHash(data.data(), 0, static_cast<int32_t>(data.size()));
}

// A uniformly drawn value in 1 .. q - 1.
TBigInteger RandomBelow(const TBigInteger& q) {
  // Draws as many bits as q has and starts again when the result is zero or not below q; reducing
  // it modulo q instead would make small values more likely. For a q of 13 bits the buffer has 2
  // octets and the first is masked with 0x1F, giving 0 to 8191. As q has its top bit set, about
  // half of the draws or more succeed. q must be at least 2, or no draw would qualify.
  const int32_t bits = q.BitCount();
  TBytes buffer(static_cast<size_t>((bits + 7) / 8));
  for (;;) {
    Random().Random(buffer.data(), static_cast<int32_t>(buffer.size()));
    if (bits % 8 != 0) buffer[0] &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
    TBigInteger k(buffer);
    // The buffer holds the candidate for a DSA nonce, and whoever learns a nonce can compute the
    // private key from the signature. It is therefore wiped in each round, before the candidate is
    // judged.
    SecureZero(buffer.data(), buffer.size());
    if (!k.IsZero() && k.Less(q)) return k;
  }
}

// The digest as a number of at most as many bits as q has (FIPS 186-4 section 4.6).
TBigInteger DSAHashValue(std::span<const uint8_t> hash, const TBigInteger& q) {
  // Keeps the leftmost bits of the digest. With a 32-octet digest and a q of 160 bits, take is 20
  // and excess 0, so the first 20 octets are the number. With a q of 157 bits, take is again 20
  // but excess is 3, and the number is shifted right by 3. A 20-octet digest with a q of 256 bits
  // gives a negative excess and is used whole.
  const int32_t qBits = q.BitCount();
  const int32_t hashBits = static_cast<int32_t>(hash.size()) * 8;
  const size_t take = static_cast<size_t>(std::min(hashBits, (qBits + 7) / 8 * 8) / 8);
  TBigInteger h(hash.first(take));
  const int32_t excess = static_cast<int32_t>(take) * 8 - qBits;
  return excess > 0 ? h.Shr_(excess) : h;
}

// A new curve object of the source's class with its content.
std::unique_ptr<TTlCustomECCryptography> NewCurveLike(const TTlCustomECCryptography& source);

// DigestInfo prefixes of RFC 8017 section 9.2.
constexpr uint8_t kMD2[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                            0x86, 0xf7, 0x0d, 0x02, 0x02, 0x05, 0x00, 0x04, 0x10};
constexpr uint8_t kMD4[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                            0x86, 0xf7, 0x0d, 0x02, 0x04, 0x05, 0x00, 0x04, 0x10};
constexpr uint8_t kMD5[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                            0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
constexpr uint8_t kSHA1[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                             0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
constexpr uint8_t kSHA224[] = {0x30, 0x2d, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                               0x65, 0x03, 0x04, 0x02, 0x04, 0x05, 0x00, 0x04, 0x1c};
constexpr uint8_t kSHA256[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                               0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
constexpr uint8_t kSHA384[] = {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                               0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
constexpr uint8_t kSHA512[] = {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                               0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};

}  // namespace

// ---- life cycle -----------------------------------------------------------------------------

TTlKeyECData::TTlKeyECData() : ECName(static_cast<TTlECName>(0)), Data(std::make_unique<TTlECData>()) {}
TTlKeyECData::~TTlKeyECData() = default;

// The parameter objects and the curve holder exist from the start, and the methods below use them
// without a null test. FreeEC therefore empties FEC instead of resetting it.
TTlKey::TTlKey()
    : FPSSParams(std::make_unique<TTlPSSParams>()),
      FOAEPParams(std::make_unique<TTlOAEPParams>()),
      FEC(std::make_unique<TTlKeyECData>()) {}

// FreeData takes the same lock again while it is held here, so ItemLock must be one that its
// owning thread can enter repeatedly.
TTlKey::~TTlKey() {
  TLockGuard lock(ItemLock());
  FreeData();
}

std::unique_ptr<TTlStorageItem> TTlKey::Create() const { return std::make_unique<TTlKey>(); }

// The ready flag is left as it is. A caller must either store new numbers or see to it that the
// flag is off, since a ready key without numbers fails in its operations.
void TTlKey::FreeRSA() {
  FRSA.D.reset();
  FRSA.P.reset();
  FRSA.Q.reset();
  FRSA.U.reset();
  FRSA.DP.reset();
  FRSA.DQ.reset();
  FRSA.PubExp.reset();
  FRSA.PubMod.reset();
}

void TTlKey::FreeDSA() {
  FDSA.X.reset();
  FDSA.G.reset();
  FDSA.P.reset();
  FDSA.Q.reset();
  FDSA.Y.reset();
}

// Replacing Data drops the public point and the private value together, so no part of the former
// key can be paired with a new curve. ECName keeps its old value and means nothing until a curve
// is set again. With Named false, HasExplicitCurve is true for an emptied elliptic curve key.
void TTlKey::FreeEC() {
  FEC->Curve.reset();
  FEC->Named = false;
  FEC->Seed.clear();
  FEC->Cofactor.clear();
  FEC->Data = std::make_unique<TTlECData>();
}

// All three number sets are cleared whatever FAlgorithm says, because a key object may have held
// another kind of key before. FAlgorithm itself stays.
void TTlKey::FreeData() {
  TLockGuard lock(ItemLock());
  FreeDSA();
  FreeRSA();
  FreeEC();
}

// The list holds plain pointers and owns nothing: a client must unregister before it is destroyed.
// A null client and a second registration are ignored, so one call of UnregisterClient is enough.
void TTlKey::RegisterClient(ITlKeyClient* client) {
  if (client == nullptr) return;
  if (std::find(FClients.begin(), FClients.end(), client) == FClients.end()) FClients.push_back(client);
}

void TTlKey::UnregisterClient(ITlKeyClient* client) { std::erase(FClients, client); }

void TTlKey::SaveToStorageIfPossible() {
  TTlStorageItem::SaveToStorageIfPossible();
  // A copy: a client may unregister while it is told.
  const std::vector<ITlKeyClient*> clients = FClients;
  // A client that another one unregisters during this loop is still called, since it stands in the
  // copy. It must therefore stay alive until the loop has ended.
  for (ITlKeyClient* client : clients) client->KeyChanged();
}

void TTlKey::SetStorageList(TTlStorageList* list) {
  // Registered clients tie the key to its storage, so a move to another list is refused before
  // anything changes. Setting the list it already has is allowed.
  if (list != GetStorageList() && !FClients.empty()) throw ETlError(TTlErrorCode::seCertStorageCannotBeChanged);
  TTlStorageItem::SetStorageList(list);
}

void TTlKey::RaiseError() const { throw ETlError(TTlErrorCode::seBrokenKey); }

void TTlKey::CheckReady() const {
  if (!GetReady()) RaiseError();
}

// Makes a deep copy: every number, the curve and the public point are duplicated, so later changes
// to one key do not reach the other. The class is tested before anything is freed, and a source of
// another class leaves this key untouched.
void TTlKey::InternalAssign(const TTlStorageItem* source) {
  const auto* other = dynamic_cast<const TTlKey*>(source);
  if (other == nullptr) RaiseInvalidObjectClass(ClassName(), source);
  // Without this, FreeData would destroy the very numbers that are about to be copied.
  if (other == this) return;
  FreeData();
  FAlgorithm = other->FAlgorithm;
  switch (FAlgorithm) {
    case aaDSA:
      FDSA.X = CopyBig(other->FDSA.X);
      FDSA.G = CopyBig(other->FDSA.G);
      FDSA.P = CopyBig(other->FDSA.P);
      FDSA.Q = CopyBig(other->FDSA.Q);
      FDSA.Y = CopyBig(other->FDSA.Y);
      break;
    case aaRSA:
      FRSA.D = CopyBig(other->FRSA.D);
      FRSA.P = CopyBig(other->FRSA.P);
      FRSA.Q = CopyBig(other->FRSA.Q);
      FRSA.U = CopyBig(other->FRSA.U);
      FRSA.DP = CopyBig(other->FRSA.DP);
      FRSA.DQ = CopyBig(other->FRSA.DQ);
      FRSA.PubExp = CopyBig(other->FRSA.PubExp);
      FRSA.PubMod = CopyBig(other->FRSA.PubMod);
      break;
    case aaEC:
      FEC->ECName = other->FEC->ECName;
      FEC->Named = other->FEC->Named;
      FEC->Seed = other->FEC->Seed;
      FEC->Cofactor = other->FEC->Cofactor;
      // The curve is made anew in its own class and the point is cloned, because both are held
      // through base class pointers and copying by the base type would lose their content.
      if (other->FEC->Curve) FEC->Curve = NewCurveLike(*other->FEC->Curve);
      if (other->FEC->Data->PublicPoint) FEC->Data->PublicPoint = other->FEC->Data->PublicPoint->Clone();
      FEC->Data->PrivateKoef = other->FEC->Data->PrivateKoef;
      break;
  }
  FPSSParams->Assign(other->FPSSParams.get());
  // The flag is taken over last, so the copy is ready just when its source is.
  SetReadyFlag(other->GetReady());
}

// Compares the numbers of two keys of the same algorithm. CheckAvailable is called on both first,
// through a cast because it is not a const method.
bool TTlKey::Equals(const TTlStorageItem* item) const {
  const auto* other = dynamic_cast<const TTlKey*>(item);
  if (other == nullptr) return false;
  const_cast<TTlKey*>(this)->CheckAvailable();
  const_cast<TTlKey*>(other)->CheckAvailable();
  if (FAlgorithm != other->FAlgorithm) return false;
  // Private parts count just when both keys have them. A private key therefore equals the public
  // key that belongs to it, which lets a certificate's key be matched with a private key.
  const bool publicOnly = !(GetIsPrivate() && other->GetIsPrivate());
  switch (FAlgorithm) {
    case aaDSA:
      if (!BigEqual(FDSA.G, other->FDSA.G) || !BigEqual(FDSA.P, other->FDSA.P) || !BigEqual(FDSA.Q, other->FDSA.Q) ||
          !BigEqual(FDSA.Y, other->FDSA.Y)) {
        return false;
      }
      return publicOnly || BigEqual(FDSA.X, other->FDSA.X);
    case aaRSA:
      if (!BigEqual(FRSA.PubExp, other->FRSA.PubExp) || !BigEqual(FRSA.PubMod, other->FRSA.PubMod)) return false;
      // DP and DQ are left out of the comparison because Calc_DP_DQ derives them from D, P and Q.
      return publicOnly || (BigEqual(FRSA.D, other->FRSA.D) && BigEqual(FRSA.P, other->FRSA.P) &&
                            BigEqual(FRSA.Q, other->FRSA.Q) && BigEqual(FRSA.U, other->FRSA.U));
    case aaEC: {
      const TTlECData& a = *FEC->Data;
      const TTlECData& b = *other->FEC->Data;
      // Unlike the numbers compared by BigEqual, an absent curve or point makes the keys different
      // even when it is absent in both.
      if (!FEC->Curve || !other->FEC->Curve || !a.PublicPoint || !b.PublicPoint) return false;
      if (!FEC->Curve->Equals(*other->FEC->Curve) || !a.PublicPoint->Equals(*b.PublicPoint)) return false;
      if (publicOnly) return true;
      // The private value is a variant, and std::get throws when the other key holds another
      // alternative. Comparing the indexes first keeps that from happening.
      if (a.PrivateKoef.index() != b.PrivateKoef.index()) return false;
      if (const auto* x = std::get_if<TBigInteger>(&a.PrivateKoef)) return x->Equal(std::get<TBigInteger>(b.PrivateKoef));
      if (const auto* x = std::get_if<T32BytesField>(&a.PrivateKoef)) {
        return x->Equal(std::get<T32BytesField>(b.PrivateKoef));
      }
      return false;
    }
  }
  return false;
}

// ---- properties ---------------------------------------------------------------------------

int32_t TTlKey::GetBitCount() const {
  if (!GetReady()) return 0;
  switch (FAlgorithm) {
    case aaDSA:
      return FDSA.P ? FDSA.P->BitCount() : 0;
    case aaRSA:
      return FRSA.PubMod ? FRSA.PubMod->BitCount() : 0;
    case aaEC:
      return FEC->Curve ? FEC->Curve->GetBitCount() : 0;
  }
  return 0;
}

// An elliptic curve key with no curve at all answers true as well, so VerifyHashSign turns it away
// at the same place.
bool TTlKey::HasExplicitCurve() const { return FAlgorithm == aaEC && !FEC->Named; }

double TTlKey::VerificationWork() const {
  if (!GetReady()) return 0;
  // Fitted to what one verification measures (bench/TlCertificateBench,
  // BM_VerificationCost), with a margin for the noise of such measurements: never less
  // than measured, at least one unit (hashing, padding and decoding cost something at any
  // size). The unit is an RSA-2048 verification with exponent 65537.
  constexpr double kRSA2048 = 2048.0 * 2048.0 * 17.0;
  double work = 1;
  switch (FAlgorithm) {
    case aaRSA: {
      // One modular squaring or multiplication per exponent bit, each the square of the
      // modulus.
      const double bits = GetBitCount();
      // A missing exponent is counted like 65537, which has 17 bits, and a tiny one as at least 2
      // bits.
      const double exponentBits = FRSA.PubExp ? std::max(FRSA.PubExp->BitCount(), 2) : 17;
      // For a 2048-bit modulus and exponent 65537 the sizes cancel and 1.25 remains; a 4096-bit
      // modulus gives 5. Exponent 3 with 2048 bits gives about 0.15, which the last line of the
      // method raises to 1. An exponent of 2048 bits costs about 150, which is why its length
      // enters the formula.
      work = 1.25 * bits * bits * exponentBits / kRSA2048;
      break;
    }
    case aaDSA: {
      // Two exponentiations modulo p with exponents as long as q; measured some two and a
      // half times an RSA exponentiation of the same size.
      const double bits = GetBitCount();
      const double qBits = FDSA.Q ? FDSA.Q->BitCount() : 256;
      // A 2048-bit p with a 256-bit q gives 3 * 256 / 17, about 45 units.
      work = 3 * bits * bits * qBits / kRSA2048;
      break;
    }
    case aaEC: {
      const double bits = GetBitCount();
      // A binary curve is also one of the TTlECCryptographyBI kind, so it has to be tested first
      // or it would be charged as a prime curve. The difference is large: 283 bits give about 229
      // units here, while a 256-bit prime curve gives about 6.7 in the next branch and a 384-bit
      // one about 22.6.
      if (dynamic_cast<const TTlECCryptographyF2m*>(FEC->Curve.get()) != nullptr) {
        // Binary fields (carry-less multiplication): measured some ten times a prime
        // field of that size, growing with the square of the size over the named curves.
        work = bits * bits / 350;
      } else if (dynamic_cast<const TTlECCryptographyBI*>(FEC->Curve.get()) != nullptr) {
        // Prime fields: a double scalar multiplication, the square of the size in field
        // multiplications per bit; below 255 bits no cheaper than 255.
        work = std::pow(std::max(bits, 255.0), 3) / 2.5e6;
      } else {
        work = 4;  // Ed25519
      }
      break;
    }
  }
  return std::max(work, 1.0);
}

// Asks the current budget for the cost of one public operation before it is done. Where no budget
// is set, work is unlimited. Callers must stop on false: VerifyHashSign then reports a failed
// signature and Encrypt throws.
bool TTlKey::TakeWork() const {
  TTlWorkBudget* budget = CurrentWorkBudget();
  return budget == nullptr || budget->Take(VerificationWork());
}

// The length in octets, rounded up: 2048 bits give 256 and 2049 bits give 257. For RSA this is the
// length of every padded block and signature, so the padding methods and the modular powers must
// all take it from here.
int32_t TTlKey::GetKeySize() const {
  if (!GetReady()) return 0;
  switch (FAlgorithm) {
    case aaDSA:
    case aaRSA:
      return (GetBitCount() + 7) / 8;
    case aaEC:
      return FEC->Curve ? FEC->Curve->Size() : 0;
  }
  return 0;
}

// Judged by the presence of X, D or the curve's private value alone. An RSA key that has D but
// lacks P, Q, DP, DQ or U counts as private here and raises the broken key error when
// RSAPrivateModPow needs them.
bool TTlKey::GetIsPrivate() const {
  if (!GetReady()) return false;
  switch (FAlgorithm) {
    case aaDSA:
      return FDSA.X != nullptr;
    case aaRSA:
      return FRSA.D != nullptr;
    case aaEC:
      return !std::holds_alternative<std::monostate>(FEC->Data->PrivateKoef);
  }
  return false;
}

// Does not look at the ready flag, unlike GetBitCount. PSS needs the exact number of bits, since
// its encoded message is one bit shorter than the modulus.
int32_t TTlKey::ModulusBits() const { return FRSA.PubMod ? FRSA.PubMod->BitCount() : 0; }

// ---- decoding -----------------------------------------------------------------------------

void TTlKey::LoadKeyFromCryptoAPIFormat(const TBytes& data, uint8_t format, TTlAsymmetricAlgorithm algorithm,
                                        bool publicOnly) {
  // The flag goes down first because the decoder returns silently when the data does not parse.
  // CheckReady at the end can then tell that case from success and turns it into an exception;
  // without this line a former key's flag would hide the failure.
  SetReady(false);
  if (format != 0) throw ETlError(TTlErrorCode::seWrongDataFormat);
  DecodeKeyFromPKCS1Format(data, algorithm, publicOnly);
  CheckReady();
}

// Data that does not parse makes this return without setting the ready flag, while numbers beyond
// the limits and unknown curve parameters throw. Callers must clear the flag first and test it
// afterwards, as LoadKeyFromCryptoAPIFormat does.
void TTlKey::DecodeKeyFromPKCS1Format(const TBytes& data, TTlAsymmetricAlgorithm algorithm, bool publicOnly) {
  TLockGuard lock(ItemLock());
  FAlgorithm = algorithm;
  TTlASN1Compiler compiler;
  switch (algorithm) {
    case aaRSA:
      if (publicOnly) {
        if (!compiler.Parse(TTlASN1Description::asn1_RSA_PUBLIC_KEY_PKCS1_DESC, data)) return;
        FreeRSA();
        CheckRSALimits(*ReadInteger(compiler, "PubMod"), *ReadInteger(compiler, "PubExp"));
        FRSA.PubMod = ReadInteger(compiler, "PubMod");
        FRSA.PubExp = ReadInteger(compiler, "PubExp");
      } else {
        if (!compiler.Parse(TTlASN1Description::asn1_RSA_PRIVATE_KEY_PKCS1_DESC, data)) return;
        FreeRSA();
        // The limits are tested before Calc_DP_DQ runs, since its modular inversions on oversized
        // numbers are part of the cost the limits are there to avoid.
        CheckRSALimits(*ReadInteger(compiler, "PubMod"), *ReadInteger(compiler, "PubExp"));
        FRSA.D = ReadInteger(compiler, "D");
        FRSA.P = ReadInteger(compiler, "P");
        FRSA.Q = ReadInteger(compiler, "Q");
        FRSA.U = ReadInteger(compiler, "U");
        FRSA.PubMod = ReadInteger(compiler, "PubMod");
        FRSA.PubExp = ReadInteger(compiler, "PubExp");
        // Needs D, P, Q and U in place. The DP and DQ that stand in the data are not read; they
        // are computed, so they agree with the other numbers.
        Calc_DP_DQ();
      }
      // A zero modulus or exponent would make every operation meaningless (and divide by
      // zero); such a key is broken.
      if (FRSA.PubMod->IsZero() || FRSA.PubExp->IsZero()) {
        FreeRSA();
        return;
      }
      SetReadyFlag(true);
      return;
    case aaDSA:
      if (publicOnly) {
        if (!compiler.Parse(TTlASN1Description::asn1_DSA_PUBLIC_KEY_PKCS1_DESC, data)) return;
        FreeDSA();
      } else {
        if (!compiler.Parse(TTlASN1Description::asn1_DSA_PRIVATE_KEY_PKCS1_DESC, data)) return;
        FreeDSA();
        FDSA.X = ReadInteger(compiler, "X");
      }
      FDSA.P = ReadInteger(compiler, "P");
      FDSA.Q = ReadInteger(compiler, "Q");
      FDSA.G = ReadInteger(compiler, "G");
      FDSA.Y = ReadInteger(compiler, "Y");
      if (FDSA.P->IsZero() || FDSA.Q->IsZero()) {
        FreeDSA();
        return;
      }
      if (FDSA.P->BitCount() > kTlMaxDSAPrimeBits || FDSA.Q->BitCount() > kTlMaxDSASubgroupBits) {
        // FreeDSA would destroy the numbers whose sizes the error message reports, so they are
        // moved out first. The condition above is the one CheckDSALimits tests, so that call
        // throws and the ready flag below is not reached.
        const TBig p = std::move(FDSA.P), q = std::move(FDSA.Q);
        FreeDSA();
        CheckDSALimits(*p, *q);
      }
      SetReadyFlag(true);
      return;
    case aaEC:
      if (publicOnly) {
        if (!compiler.Parse(TTlASN1Description::asn1_EC_PUBLIC_KEY_DESC, data)) return;
        const TTlLexemInfo* algorithmId = compiler.GetValueByName("Algorithm");
        const std::string oid = algorithmId->GetValueByName("Algorithm")->GetAsOID();
        const TTlLexemInfo* parameters = algorithmId->GetValueByName("Parameters");
        // Absent parameters become an empty array. DecodeX25519Params accepts that and keeps the
        // mode it is given, while DecodeECParams refuses it, since a curve cannot be known without
        // them.
        const TBytes params = parameters->GetIsNull() ? TBytes() : parameters->GetEncodedData();
        if (oid == "1.2.840.10045.2.1") {
          DecodeECParams(params);
        } else if (oid == "1.2.840.10045.2.2") {
          TTlASN1Compiler restrictions;
          if (!restrictions.Parse(TTlASN1Description::asn1_EC_PK_RESTRICTIONS_DESC, params)) {
            throw ETlError(TTlErrorCode::seUnknownECParametersFormat);
          }
          DecodeECParams(restrictions.GetRoot()->LexemByName("EcDomain")->GetEncodedData());
        } else if (oid == "1.3.101.100" || oid == "1.3.101.110") {
          DecodeX25519Params(params, TTlX25519PreHashType::X25519);
        } else if (oid == "1.3.101.112") {
          DecodeX25519Params(params, TTlX25519PreHashType::Ed25519);
        } else {
          throw ETlError(TTlErrorCode::seUnknownECParametersFormat);
        }
        FAlgorithm = aaEC;
        // The point's octets can be read just by a curve object, so this must follow the parameter
        // decoding in the branches above.
        DecodePublicPoint(compiler.GetValueByName("SubjectPublicKey")->GetAsBytes());
        SetReadyFlag(true);
        return;
      }
      // A private key is first tried as an EC private key structure, then as a bare 32-octet
      // value. The ready flag tells whether the first attempt took the data, so it must be off on
      // entry. A structure that parses but names no usable curve throws and is not tried a second
      // time.
      DecodeKeyFromECFormat(data, nullptr);
      if (!GetReady()) DecodeKeyFromX25519Format(data, TTlX25519PreHashType::X25519);
      return;
  }
}

// In a certificate the public value Y stands in the key field, and P, Q and G in the algorithm
// parameters, so two separate encodings are parsed. Unlike DecodeKeyFromPKCS1Format, a parse
// failure raises an error here, and the old numbers are gone by then.
void TTlKey::DecodeDSAKeyFromCertificate(const TBytes& publicKey, const TBytes& parameters) {
  TLockGuard lock(ItemLock());
  FAlgorithm = aaDSA;
  FreeDSA();
  TTlASN1Compiler y;
  TTlASN1Compiler pqg;
  if (!y.Parse(TTlASN1Description::asn1_DSA_CERT_PUBLIC_KEY_DESC, publicKey) ||
      !pqg.Parse(TTlASN1Description::asn1_DSA_TRUNC_PUBLIC_KEY_PKCS1_DESC, parameters)) {
    RaiseError();
  }
  FDSA.Y = ReadInteger(y, "Y");
  FDSA.P = ReadInteger(pqg, "P");
  FDSA.Q = ReadInteger(pqg, "Q");
  FDSA.G = ReadInteger(pqg, "G");
  if (FDSA.P->IsZero() || FDSA.Q->IsZero()) {
    FreeDSA();
    RaiseError();
  }
  if (FDSA.P->BitCount() > kTlMaxDSAPrimeBits || FDSA.Q->BitCount() > kTlMaxDSASubgroupBits) {
    const TBig p = std::move(FDSA.P), q = std::move(FDSA.Q);
    FreeDSA();
    CheckDSALimits(*p, *q);
  }
  SetReadyFlag(true);
}

// RSAPrivateModPow needs U to be the inverse of Q modulo P. Some encodings give the inverse of P
// modulo Q instead, and swapping the primes turns that into the same form. With P = 11 and Q = 5,
// U = 9 fits at once, as 5 * 9 = 45 leaves 1 modulo 11. U = 1 is the inverse of 11 modulo 5, so
// the primes are swapped. Any other U marks the key as broken.
void TTlKey::Calc_DP_DQ() {
  if (!FRSA.P || !FRSA.Q || !FRSA.D || !FRSA.U || FRSA.P->IsZero() || FRSA.Q->IsZero()) RaiseError();
  bool consistent = false;
  try {
    if (FRSA.Q->ModInverse(*FRSA.P).Equal(*FRSA.U)) {
      consistent = true;
    } else if (FRSA.P->ModInverse(*FRSA.Q).Equal(*FRSA.U)) {
      std::swap(FRSA.P, FRSA.Q);
      consistent = true;
    }
  } catch (const ETlError&) {
    // P and Q without inverses modulo each other are no RSA primes.
  }
  if (!consistent) RaiseError();
  // These must follow the swap, because each exponent belongs to its own prime. With D = 27, P =
  // 11 and Q = 5, DP is 27 mod 10 = 7 and DQ is 27 mod 4 = 3.
  FRSA.DP = MakeBig(FRSA.D->Mod_(FRSA.P->Minus(TBigInteger(1))));
  FRSA.DQ = MakeBig(FRSA.D->Mod_(FRSA.Q->Minus(TBigInteger(1))));
}

// Writes the form that DecodeKeyFromPKCS1Format reads, private when the key has its private number
// and public otherwise. Elliptic curve keys have no such form here and end in the wrong format
// error.
TBytes TTlKey::SaveKeyToCryptoAPIFormat() const {
  if (!GetReady()) throw ETlError(TTlErrorCode::seKeyNotReady);
  TTlASN1Compiler compiler;
  // A missing number stops the export with the broken key error, so no structure with an empty
  // field is written.
  auto put = [&](std::string_view name, const TBig& value) {
    if (!value) RaiseError();
    compiler.GetValueByName(name)->SetAsBigInteger(value->GetBytes());
  };
  const bool isPrivate = GetIsPrivate();
  switch (FAlgorithm) {
    case aaRSA:
      if (isPrivate) {
        compiler.Parse(TTlASN1Description::asn1_RSA_PRIVATE_KEY_PKCS1_DESC);
        compiler.GetValueByName("Version")->SetAsInteger(0);
        put("D", FRSA.D);
        put("P", FRSA.P);
        put("Q", FRSA.Q);
        put("DP", FRSA.DP);
        put("DQ", FRSA.DQ);
        put("U", FRSA.U);
      } else {
        compiler.Parse(TTlASN1Description::asn1_RSA_PUBLIC_KEY_PKCS1_DESC);
      }
      put("PubMod", FRSA.PubMod);
      put("PubExp", FRSA.PubExp);
      return compiler.Build();
    case aaDSA:
      if (isPrivate) {
        compiler.Parse(TTlASN1Description::asn1_DSA_PRIVATE_KEY_PKCS1_DESC);
        compiler.GetValueByName("Version")->SetAsInteger(0);
        put("X", FDSA.X);
      } else {
        compiler.Parse(TTlASN1Description::asn1_DSA_PUBLIC_KEY_PKCS1_DESC);
      }
      put("P", FDSA.P);
      put("Q", FDSA.Q);
      put("G", FDSA.G);
      put("Y", FDSA.Y);
      return compiler.Build();
    case aaEC:
      break;
  }
  throw ETlError(TTlErrorCode::seWrongDataFormat);
}

// Derives the public value as G to the power X modulo P, so those three must be set first. Q is
// not needed.
void TTlKey::CalcY() {
  if (!FDSA.G || !FDSA.X || !FDSA.P) RaiseError();
  FDSA.Y = MakeBig(FDSA.G->ModPow(*FDSA.X, *FDSA.P));
}

// ---- RSA primitives -------------------------------------------------------------------------

TBytes TTlKey::RSAPublicModPow(const TBytes& input) const {
  if (!FRSA.PubMod || !FRSA.PubExp) RaiseError();
  const TBigInteger m(input);
  // The result is asked for in the full key size, so leading zero octets stay. VerifyHashWithPad
  // relies on this: it expects the zero octet at index 0.
  return m.ModPowPublic(*FRSA.PubExp, *FRSA.PubMod).GetBytes(GetKeySize());
}

// Works modulo each prime and joins the two halves by the Chinese remainder theorem, which is much
// faster than one power modulo the full modulus. With P = 11, Q = 5, DP = 7, DQ = 3, U = 9 and
// input 52, m1 is 2 and m2 is 3. h starts as -1, becomes 10 modulo 11, then 9 * 10 mod 11 = 2. The
// result is 3 + 2 * 5 = 13, and 13 cubed modulo 55 is 52 again.
TBytes TTlKey::RSAPrivateModPow(const TBytes& input) const {
  if (!FRSA.P || !FRSA.Q || !FRSA.DP || !FRSA.DQ || !FRSA.U) RaiseError();
  const TBigInteger c(input);
  const TBigInteger m1 = c.ModPow(*FRSA.DP, *FRSA.P);
  const TBigInteger m2 = c.ModPow(*FRSA.DQ, *FRSA.Q);
  TBigInteger h = m1.Minus(m2);
  if (h.IsNegative()) h = h.Mod_(*FRSA.P);
  h = FRSA.U->Mul(h).Mod_(*FRSA.P);
  const TBigInteger m = m2.Add(h.Mul(*FRSA.Q));
  return m.GetBytes(GetKeySize());
}

// Hashes the seed followed by a 4-octet big-endian counter until enough octets are there, then
// cuts the rest off. A mask of 223 octets with a 32-octet digest takes 7 rounds, giving 224
// octets, and loses the last one. The 64 spare octets reserved cover the overshoot of the longest
// digest.
TBytes TTlKey::MGF1(std::span<const uint8_t> seed, int32_t maskLength, TTlHashAlgorithm hashAlgorithm) {
  std::unique_ptr<THashAlgorithm> hash = CipherFactory::CreateHash(hashAlgorithm);
  TBytes out;
  out.reserve(static_cast<size_t>(maskLength) + 64);
  TBytes block(seed.begin(), seed.end());
  block.resize(seed.size() + 4);
  for (uint32_t counter = 0; out.size() < static_cast<size_t>(maskLength); ++counter) {
    PutUInt32BE(counter, block.data() + seed.size());
    const TBytes digest = hash->ComputeHash(block);
    out.insert(out.end(), digest.begin(), digest.end());
  }
  out.resize(static_cast<size_t>(maskLength));
  return out;
}

TBytes TTlKey::GetAlgASNId(TTlHashAlgorithm hashAlgorithm) {
  auto make = [](std::span<const uint8_t> prefix) { return TBytes(prefix.begin(), prefix.end()); };
  switch (hashAlgorithm) {
    // Without a hash algorithm there is no prefix, and the caller's octets go into the signature
    // block as they are.
    case TTlHashAlgorithm::haNone:
      return {};
    case TTlHashAlgorithm::haSHA1:
      return make(kSHA1);
    case TTlHashAlgorithm::haSHA256:
      return make(kSHA256);
    case TTlHashAlgorithm::haSHA512:
      return make(kSHA512);
    case TTlHashAlgorithm::haSHA224:
      return make(kSHA224);
    case TTlHashAlgorithm::haSHA384:
      return make(kSHA384);
    case TTlHashAlgorithm::haMD5:
      return make(kMD5);
    case TTlHashAlgorithm::haMD4:
      return make(kMD4);
    case TTlHashAlgorithm::haMD2:
      return make(kMD2);
  }
  throw ETlError(TTlErrorCode::seInvalidHashAlgorithm);
}

// ---- encryption padding -----------------------------------------------------------------------

TBytes TTlKey::EncodeWithPad(const TBytes& data, TTlPaddingMode paddingMode) const {
  ITlRandom& random = Random();
  const size_t k = static_cast<size_t>(GetKeySize());
  const size_t mLen = data.size();
  switch (paddingMode) {
    case pmPKCS1Encryption: {
      // The 11 octets are the three set ones, 0, 2 and the closing 0, and at least 8 of random
      // padding. A 256-octet key thus takes at most 245 octets. A message of 48 octets gets 205
      // random octets at index 2 to 206, the zero at 207 and the message from 208 on.
      if (k < mLen + 11) RaiseEncrypting("Message too long");
      TBytes block(k);
      block[1] = 0x02;
      const size_t psLen = k - mLen - 3;
      random.Random(block.data() + 2, static_cast<int32_t>(psLen));
      // A zero among the random octets would be taken by DecodePad for the end of the padding and
      // cut the message at the wrong place, so each one is drawn again until it is not zero.
      for (size_t i = 2; i < 2 + psLen; ++i) {
        while (block[i] == 0) random.Random(&block[i], 1);
      }
      std::copy(data.begin(), data.end(), block.begin() + static_cast<std::ptrdiff_t>(k - mLen));
      return block;
    }
    case pmOAEP: {
      const TBytes lHash = FOAEPParams->GetEmptyStrHash();
      const size_t hLen = lHash.size();
      // Room is needed for two digests, the leading zero and the 0x01 mark. With a 256-octet key
      // and a 20-octet digest, the longest message has 214 octets; db then has 235, and the mark
      // falls at index 20, right behind the label's hash.
      if (k < mLen + 2 * hLen + 2) RaiseEncrypting("Message too long");
      TBytes db(k - hLen - 1);
      std::copy(lHash.begin(), lHash.end(), db.begin());
      db[db.size() - mLen - 1] = 0x01;
      std::copy(data.begin(), data.end(), db.end() - static_cast<std::ptrdiff_t>(mLen));
      TBytes seed(hLen);
      random.Random(seed.data(), static_cast<int32_t>(hLen));
      const TBytes dbMask = MGF1(seed, static_cast<int32_t>(db.size()), FOAEPParams->MGFHashAlgorithm);
      for (size_t i = 0; i < db.size(); ++i) db[i] ^= dbMask[i];
      // The seed's mask is computed from the db that is already masked, so this must come after
      // the loop above. DecodePad goes the other way: it recovers the seed first and then db.
      const TBytes seedMask = MGF1(db, static_cast<int32_t>(hLen), FOAEPParams->MGFHashAlgorithm);
      for (size_t i = 0; i < hLen; ++i) seed[i] ^= seedMask[i];
      TBytes block;
      block.reserve(k);
      // The leading zero octet keeps the block's value below the modulus, whose own top octet is
      // not zero.
      block.push_back(0);
      block.insert(block.end(), seed.begin(), seed.end());
      block.insert(block.end(), db.begin(), db.end());
      return block;
    }
    // Without padding the caller has to deliver a block of exactly the key's length.
    case pmNone:
      if (mLen != k) RaiseEncrypting("Invalid message length");
      return data;
    case pmPKCS1Signature:
    case pmPSS:
      break;
  }
  throw ETlError(TTlErrorCode::seInvalidInputArgs);
}

TBytes TTlKey::DecodePad(const TBytes& block, TTlPaddingMode paddingMode) const {
  switch (paddingMode) {
    case pmPKCS1Encryption: {
      if (block.size() < 12 || block[0] != 0 || block[1] != 2) RaiseCorrupt();
      const auto zero = std::find(block.begin() + 2, block.end(), 0);
      if (zero == block.end()) RaiseCorrupt();
      return TBytes(zero + 1, block.end());
    }
    case pmOAEP: {
      const TBytes lHash = FOAEPParams->GetEmptyStrHash();
      const size_t hLen = lHash.size();
      if (block.size() <= 2 * hLen + 2 || block[0] != 0) RaiseCorrupt();
      TBytes seed(block.begin() + 1, block.begin() + 1 + static_cast<std::ptrdiff_t>(hLen));
      TBytes db(block.begin() + 1 + static_cast<std::ptrdiff_t>(hLen), block.end());
      // The stored seed is masked with a mask made from the masked db, so it has to be restored
      // while db is still in its masked form. Just then can the mask of db be made from it.
      const TBytes seedMask = MGF1(db, static_cast<int32_t>(hLen), FOAEPParams->MGFHashAlgorithm);
      for (size_t i = 0; i < hLen; ++i) seed[i] ^= seedMask[i];
      const TBytes dbMask = MGF1(seed, static_cast<int32_t>(db.size()), FOAEPParams->MGFHashAlgorithm);
      for (size_t i = 0; i < db.size(); ++i) db[i] ^= dbMask[i];
      if (TimingSafeMemCompare(db.data(), lHash.data(), static_cast<int32_t>(hLen)) != 0) RaiseCorrupt();
      size_t i = hLen;
      while (i < db.size() && db[i] == 0) ++i;
      if (i == db.size() || db[i] != 0x01) RaiseCorrupt();
      return TBytes(db.begin() + static_cast<std::ptrdiff_t>(i) + 1, db.end());
    }
    case pmNone:
      return block;
    case pmPKCS1Signature:
    case pmPSS:
      break;
  }
  throw ETlError(TTlErrorCode::seInvalidInputArgs);
}

// ---- signature padding ------------------------------------------------------------------------

TBytes TTlKey::EncodeHashWithPad(const TBytes& hash, TTlHashAlgorithm hashAlgorithm, TTlPaddingMode paddingMode) const {
  ITlRandom& random = Random();
  const size_t k = static_cast<size_t>(GetKeySize());
  switch (paddingMode) {
    case pmPKCS1Signature: {
      TBytes t = GetAlgASNId(hashAlgorithm);
      t.insert(t.end(), hash.begin(), hash.end());
      // As with encryption, 11 octets beyond the content leave room for at least 8 octets of 0xFF.
      // For SHA-256, t has 19 + 32 = 51 octets, so a 256-octet block carries 202 octets of 0xFF.
      if (k < t.size() + 11) RaiseEncrypting("Message too long");
      TBytes block(k, 0xFF);
      block[0] = 0x00;
      block[1] = 0x01;
      block[k - t.size() - 1] = 0x00;
      std::copy(t.begin(), t.end(), block.end() - static_cast<std::ptrdiff_t>(t.size()));
      return block;
    }
    case pmPSS: {
      // EMSA-PSS over emBits = modBits - 1 bits; when that is a whole number of octets the
      // block carries one leading zero octet in front of the encoded message.
      const size_t hLen = hash.size();
      const size_t sLen = static_cast<size_t>(std::max(FPSSParams->SaltLength, 0));
      // A 2048-bit modulus gives emBits 2047 and emLen 256, the whole block, with topmost bit
      // unused. A 2049-bit modulus gives emBits 2048 and again emLen 256 in a block of 257, so one
      // zero octet goes in front.
      const int32_t emBits = ModulusBits() - 1;
      const size_t emLen = static_cast<size_t>((emBits + 7) / 8);
      if (emLen < hLen + sLen + 2) RaiseEncrypting("Invalid salt length");
      TBytes salt(sLen);
      if (sLen > 0) random.Random(salt.data(), static_cast<int32_t>(sLen));
      // What is hashed is eight zero octets, the message's digest and the salt. The verifier
      // rebuilds the same sequence, with the salt it recovers from the block.
      TBytes mPrime(8, 0);
      mPrime.insert(mPrime.end(), hash.begin(), hash.end());
      mPrime.insert(mPrime.end(), salt.begin(), salt.end());
      const TBytes h = Digest(hashAlgorithm, mPrime);
      TBytes db(emLen - hLen - 1, 0);
      // The mark stands right in front of the salt, and the verifier finds the salt by it. With
      // emLen 256 and digest and salt of 32 octets each, it is at index 190 of the 223 octets, and
      // the salt fills 191 to 222.
      db[emLen - sLen - hLen - 2] = 0x01;
      std::copy(salt.begin(), salt.end(), db.end() - static_cast<std::ptrdiff_t>(sLen));
      const TBytes mask = MGF1(h, static_cast<int32_t>(db.size()), FPSSParams->MGFHashAlgorithm);
      for (size_t i = 0; i < db.size(); ++i) db[i] ^= mask[i];
      // Clears the bits above emBits, so that the block's value stays below the modulus. For 2048
      // bits the mask is 0xFF >> 1, that is 0x7F. This comes after the masking, which may have set
      // them.
      db[0] &= static_cast<uint8_t>(0xFF >> (8 * emLen - static_cast<size_t>(emBits)));
      TBytes block(k - emLen, 0);
      block.insert(block.end(), db.begin(), db.end());
      block.insert(block.end(), h.begin(), h.end());
      block.push_back(0xBC);
      return block;
    }
    case pmPKCS1Encryption:
    case pmOAEP:
    case pmNone:
      break;
  }
  throw ETlError(TTlErrorCode::seInvalidInputArgs);
}

// Takes the salt length and mask hash from the key itself. The overload with its own parameters
// serves signatures that name them, without changing the key.
bool TTlKey::VerifyHashWithPad(const TBytes& hash, const TBytes& block, TTlHashAlgorithm hashAlgorithm,
                               TTlPaddingMode paddingMode) const {
  return VerifyHashWithPad(hash, block, hashAlgorithm, paddingMode, *FPSSParams);
}

bool TTlKey::VerifyHashWithPad(const TBytes& hash, const TBytes& block, TTlHashAlgorithm hashAlgorithm,
                               TTlPaddingMode paddingMode, const TTlPSSParams& pssParams) const {
  const size_t n = block.size();
  switch (paddingMode) {
    case pmPKCS1Signature: {
      // A block without the expected frame throws, while a block that is well formed but holds
      // another digest gives false. RSAVerifyHash turns both into false.
      if (n < 12 || block[0] != 0 || block[1] != 1) RaiseCorrupt();
      size_t i = 2;
      while (i < n && block[i] == 0xFF) ++i;
      if (i == n || block[i] != 0) RaiseCorrupt();
      ++i;
      TBytes t = GetAlgASNId(hashAlgorithm);
      t.insert(t.end(), hash.begin(), hash.end());
      // The expected content is built and compared whole, instead of parsing what the block holds.
      // Its length must fit as well, so an extra octet after the digest fails. For a 2048-bit key
      // with SHA-256, the content has to begin at index 205 and fill the block to its end.
      return n - i == t.size() && std::equal(t.begin(), t.end(), block.begin() + static_cast<std::ptrdiff_t>(i));
    }
    case pmPSS: {
      const size_t hLen = hash.size();
      const size_t sLen = static_cast<size_t>(std::max(pssParams.SaltLength, 0));
      const int32_t emBits = ModulusBits() - 1;
      const size_t emLen = static_cast<size_t>((emBits + 7) / 8);
      // The lengths below are unsigned differences. This test guarantees that emLen covers digest,
      // salt, mark and trailer, so neither dbLen nor psLen can wrap around.
      if (n < emLen || emLen < hLen + sLen + 2) RaiseCorrupt();
      for (size_t i = 0; i < n - emLen; ++i) {
        if (block[i] != 0) return false;
      }
      const uint8_t* em = block.data() + (n - emLen);
      if (em[emLen - 1] != 0xBC) return false;
      const size_t dbLen = emLen - hLen - 1;
      const uint8_t topMask = static_cast<uint8_t>(0xFF >> (8 * emLen - static_cast<size_t>(emBits)));
      // The signer cleared the bits above emBits, so one of them set here means the block was not
      // made by this encoding.
      if ((em[0] & ~topMask) != 0) return false;
      const std::span<const uint8_t> h(em + dbLen, hLen);
      TBytes db = MGF1(h, static_cast<int32_t>(dbLen), pssParams.MGFHashAlgorithm);
      for (size_t i = 0; i < dbLen; ++i) db[i] ^= em[i];
      // The mask has random bits at the top that the signer cleared after masking. They must be
      // cleared here too, or the test for leading zeros would fail on good signatures.
      db[0] &= topMask;
      // The salt length has to be the signer's: the zeros and the mark are expected at exact
      // places. With the sizes of the example in EncodeHashWithPad, 190 zeros precede the mark at
      // index 190; a shorter or longer salt moves it and gives false.
      const size_t psLen = emLen - hLen - sLen - 2;
      for (size_t i = 0; i < psLen; ++i) {
        if (db[i] != 0) return false;
      }
      if (db[psLen] != 0x01) return false;
      TBytes mPrime(8, 0);
      mPrime.insert(mPrime.end(), hash.begin(), hash.end());
      mPrime.insert(mPrime.end(), db.end() - static_cast<std::ptrdiff_t>(sLen), db.end());
      const TBytes expected = Digest(hashAlgorithm, mPrime);
      return std::equal(expected.begin(), expected.end(), h.begin(), h.end());
    }
    case pmNone:
      return block == hash;
    case pmPKCS1Encryption:
    case pmOAEP:
      break;
  }
  throw ETlError(TTlErrorCode::seInvalidInputArgs);
}

// ---- signing and verifying ------------------------------------------------------------------

TBytes TTlKey::Sign(const TBytes& data, TTlHashAlgorithm hashAlgorithm, TTlPaddingMode paddingMode) {
  // With haNone nothing is hashed and the data goes on as it is, for callers that hold a digest
  // already or a scheme that takes the message itself.
  if (hashAlgorithm == TTlHashAlgorithm::haNone) return SignHash(data, hashAlgorithm, paddingMode);
  return SignHash(Digest(hashAlgorithm, data), hashAlgorithm, paddingMode);
}

// The hash algorithm and the padding mode matter for RSA alone; DSA and elliptic curve keys sign
// the octets they get. CheckAvailable runs before the test for a private key, so that the test
// sees the key's present content.
TBytes TTlKey::SignHash(const TBytes& hash, TTlHashAlgorithm hashAlgorithm, TTlPaddingMode paddingMode) {
  CheckAvailable();
  if (!GetIsPrivate()) throw ETlError(TTlErrorCode::seCannotSignData);
  TLockGuard lock(ItemLock());
  switch (FAlgorithm) {
    case aaDSA:
      return DSASignHash(hash);
    case aaRSA:
      return RSASignHash(hash, hashAlgorithm, paddingMode);
    case aaEC:
      return ECSignHash(hash);
  }
  RaiseError();
}

bool TTlKey::VerifySign(const TBytes& data, const TBytes& signature, TTlHashAlgorithm hashAlgorithm,
                        TTlPaddingMode paddingMode) {
  return VerifySign(data, signature, hashAlgorithm, paddingMode, *FPSSParams);
}

bool TTlKey::VerifySign(const TBytes& data, const TBytes& signature, TTlHashAlgorithm hashAlgorithm,
                        TTlPaddingMode paddingMode, const TTlPSSParams& pssParams) {
  if (hashAlgorithm == TTlHashAlgorithm::haNone)
    return VerifyHashSign(data, signature, hashAlgorithm, paddingMode, pssParams);
  return VerifyHashSign(Digest(hashAlgorithm, data), signature, hashAlgorithm, paddingMode, pssParams);
}

bool TTlKey::VerifyHashSign(const TBytes& hash, const TBytes& signature, TTlHashAlgorithm hashAlgorithm,
                            TTlPaddingMode paddingMode) {
  return VerifyHashSign(hash, signature, hashAlgorithm, paddingMode, *FPSSParams);
}

bool TTlKey::VerifyHashSign(const TBytes& hash, const TBytes& signature, TTlHashAlgorithm hashAlgorithm,
                            TTlPaddingMode paddingMode, const TTlPSSParams& pssParams) {
  CheckAvailable();
  // Explicit curve parameters are how a forged curve passes for a known one, and their
  // size is the sender's choice: no arithmetic is done on them.
  if (HasExplicitCurve()) return false;
  // The cost is charged before the lock is taken and before any arithmetic. A spent budget gives
  // false just as a bad signature does, so a caller who needs to tell them apart must look at the
  // budget.
  if (!TakeWork()) return false;
  TLockGuard lock(ItemLock());
  switch (FAlgorithm) {
    case aaDSA:
      return DSAVerifyHash(hash, signature);
    case aaRSA:
      return RSAVerifyHash(hash, signature, hashAlgorithm, paddingMode, pssParams);
    case aaEC:
      return ECVerifyHash(hash, signature);
  }
  return false;
}

TBytes TTlKey::RSASignHash(const TBytes& hash, TTlHashAlgorithm hashAlgorithm, TTlPaddingMode paddingMode) const {
  if (paddingMode != pmPKCS1Signature && paddingMode != pmPSS) throw ETlError(TTlErrorCode::seImproperPaddingMode);
  // Encoding and the check below both use the key's own PSS parameters. The check also needs the
  // public numbers, so a private key without its public exponent cannot sign.
  const TBytes s = RSAPrivateModPow(EncodeHashWithPad(hash, hashAlgorithm, paddingMode));
  // A fault in the private operation must not leak a wrong signature (which would reveal a
  // factor of the modulus).
  if (!RSAVerifyHash(hash, s, hashAlgorithm, paddingMode, *FPSSParams)) {
    throw ETlError::CreateFmt(ErrorMessage(TTlErrorCode::seErrorSigningData), {"Signature check failed"},
                              TTlErrorCode::seErrorSigningData);
  }
  return s;
}

bool TTlKey::RSAVerifyHash(const TBytes& hash, const TBytes& signature, TTlHashAlgorithm hashAlgorithm,
                           TTlPaddingMode paddingMode, const TTlPSSParams& pssParams) const {
  if (paddingMode != pmPKCS1Signature && paddingMode != pmPSS) throw ETlError(TTlErrorCode::seImproperPaddingMode);
  // RFC 8017 section 8.2.2: the signature is exactly k octets and its value lies below
  // the modulus; anything else is not a signature of this key.
  if (!FRSA.PubMod || signature.size() != static_cast<size_t>(GetKeySize())) return false;
  // Adding the modulus to a valid signature would give a different number with the same power, so
  // one message would have several accepted signatures.
  if (!TBigInteger(signature).Less(*FRSA.PubMod)) return false;
  try {
    return VerifyHashWithPad(hash, RSAPublicModPow(signature), hashAlgorithm, paddingMode, pssParams);
  } catch (const ETlError&) {
    return false;
  }
}

TBytes TTlKey::DSASignHash(const TBytes& hash) const {
  if (!FDSA.P || !FDSA.Q || !FDSA.G || !FDSA.X) RaiseError();
  const TBigInteger& q = *FDSA.Q;
  const TBigInteger h = DSAHashValue(hash, q);
  TBigInteger r, s;
  do {
    // A new nonce is drawn in each round, since two signatures made with one nonce reveal the
    // private key.
    const TBigInteger k = RandomBelow(q);
    r = FDSA.G->ModPow(k, *FDSA.P).Mod_(q);
    // In a do loop, continue goes to the condition at the end. That finds r zero and starts the
    // next round, so s is not computed from it.
    if (r.IsZero()) continue;
    // Computes the inverse of k times (h + X * r), modulo q. With p = 23, q = 11, G = 4, X = 3, h
    // = 5 and k = 2, r is 16 mod 11 = 5 and s is 6 * (5 + 15) mod 11 = 10.
    s = k.ModInverse(q).Mul(h.Add(FDSA.X->Mul(r))).Mod_(q);
  } while (r.IsZero() || s.IsZero());
  // Halves as long as the digest, or as q when q is longer (so r and s always fit).
  const int32_t half = std::max(static_cast<int32_t>(hash.size()), (q.BitCount() + 7) / 8);
  // Both halves get the same width, because DSAVerifyHash splits the signature in the middle. A
  // 32-octet digest with a 160-bit q gives 64 octets, and a 20-octet digest with a 256-bit q gives
  // 64 as well.
  TBytes out = r.GetBytes(half);
  const TBytes sb = s.GetBytes(half);
  out.insert(out.end(), sb.begin(), sb.end());
  return out;
}

// Takes r and s as two halves of equal width, so a DER signature has to go through
// DSASignatureFromDER first. An empty one, which that method returns on failure, gives false.
bool TTlKey::DSAVerifyHash(const TBytes& hash, const TBytes& signature) const {
  if (!FDSA.P || !FDSA.Q || !FDSA.G || !FDSA.Y || signature.empty() || signature.size() % 2 != 0) return false;
  const TBigInteger& q = *FDSA.Q;
  const int32_t half = static_cast<int32_t>(signature.size() / 2);
  const TBigInteger r(signature, 0, half);
  const TBigInteger s(signature, half, half);
  // FIPS 186-4 section 4.7: 0 < r < q and 0 < s < q, else the signature is rejected.
  if (r.IsZero() || s.IsZero() || !r.Less(q) || !s.Less(q)) return false;
  try {
    // Continues the numbers shown in DSASignHash, with Y = 18: w is the inverse of 10 modulo 11,
    // again 10, and u1 and u2 are both 50 mod 11 = 6. The powers 4^6 and 18^6 modulo 23 are 2 and
    // 8; their product 16 leaves 5 modulo 11, which equals r.
    const TBigInteger w = s.ModInverse(q);
    const TBigInteger u1 = DSAHashValue(hash, q).Mul(w).Mod_(q);
    const TBigInteger u2 = r.Mul(w).Mod_(q);
    const TBigInteger& p = *FDSA.P;
    p.PrepareForBarrettReduction();
    const TBigInteger v = FDSA.G->ModPowPublic(u1, p).ModMul(FDSA.Y->ModPowPublic(u2, p), p).Mod_(q);
    return v.Equal(r);
  } catch (const ETlError&) {
    return false;
  }
}

// Turns a DER pair of numbers into the two halves that DSAVerifyHash reads. Anything it cannot
// accept, a key without Q included, gives an empty array.
TBytes TTlKey::DSASignatureFromDER(const TBytes& der) const {
  if (!FDSA.Q) return {};
  TTlASN1Compiler compiler;
  try {
    if (!compiler.Parse(TTlASN1Description::asn1_EC_SIGN_DESC, der)) return {};
    const TBigInteger r(compiler.GetValueByName("R")->GetAsBigInteger());
    const TBigInteger s(compiler.GetValueByName("S")->GetAsBigInteger());
    // Only the one DER encoding of the two numbers counts (the reader is lenient with
    // lengths and leading octets): encode them again and compare.
    TTlASN1Compiler builder;
    builder.Parse(TTlASN1Description::asn1_EC_SIGN_DESC);
    builder.GetValueByName("R")->SetAsBigInteger(r.GetBytes());
    builder.GetValueByName("S")->SetAsBigInteger(s.GetBytes());
    if (builder.Build() != der) return {};
    // A half is at least as wide as q, and wider when r or s is larger. An oversized number is
    // thus kept whole, and DSAVerifyHash can reject it for its range instead of seeing a shortened
    // value.
    const int32_t half = std::max({(FDSA.Q->BitCount() + 7) / 8, (r.BitCount() + 7) / 8, (s.BitCount() + 7) / 8, 1});
    TBytes out = r.GetBytes(half);
    const TBytes sb = s.GetBytes(half);
    out.insert(out.end(), sb.begin(), sb.end());
    return out;
  } catch (const ETlError&) {
    return {};
  }
}

// ---- encryption ---------------------------------------------------------------------------

TBytes TTlKey::Encrypt(const TBytes& data, TTlPaddingMode paddingMode) {
  CheckAvailable();
  if (FAlgorithm == aaDSA) throw ETlError(TTlErrorCode::seDSACannotEncrypt);
  if (FAlgorithm == aaEC) throw ETlError(TTlErrorCode::seECCannotEncrypt);
  if (paddingMode != pmPKCS1Encryption && paddingMode != pmOAEP && paddingMode != pmNone) {
    throw ETlError(TTlErrorCode::seImproperPaddingMode);
  }
  // Encrypting costs the same public power as a verification and is charged to the same budget. It
  // throws here, since there is no result that could stand for a refusal.
  if (!TakeWork()) {
    throw ETlError::CreateFmt(ErrorMessage(TTlErrorCode::seErrorEncryptingData), {"The check's work budget is spent"},
                              TTlErrorCode::seErrorEncryptingData);
  }
  TLockGuard lock(ItemLock());
  return RSAPublicModPow(EncodeWithPad(data, paddingMode));
}

TBytes TTlKey::Decrypt(const TBytes& data, TTlPaddingMode paddingMode) {
  CheckAvailable();
  if (FAlgorithm == aaDSA) throw ETlError(TTlErrorCode::seDSACannotEncrypt);
  if (FAlgorithm == aaEC) throw ETlError(TTlErrorCode::seECCannotEncrypt);
  if (!GetIsPrivate()) throw ETlError(TTlErrorCode::seCannotDecryptData);
  if (paddingMode != pmPKCS1Encryption && paddingMode != pmOAEP && paddingMode != pmNone) {
    throw ETlError(TTlErrorCode::seImproperPaddingMode);
  }
  // RSA ciphertext is as long as the modulus, leading zeros included, so any other length is
  // refused before the private operation is done.
  if (data.size() != static_cast<size_t>(GetKeySize())) RaiseEncrypting("Invalid message length");
  TLockGuard lock(ItemLock());
  return DecodePad(RSAPrivateModPow(data), paddingMode);
}

// ---- elliptic curves ------------------------------------------------------------------------

namespace {

std::unique_ptr<TTlCustomECCryptography> NewCurveLike(const TTlCustomECCryptography& source) {
  std::unique_ptr<TTlCustomECCryptography> curve;
  // The copy gets the exact class of its source, and Assign then fills it. Whatever is neither of
  // the first two classes is made as TTlECCryptographyX25519, so a further curve class needs its
  // own branch here.
  if (source.ClassName() == TTlECCryptographyFp::kClassName) {
    curve = std::make_unique<TTlECCryptographyFp>();
  } else if (source.ClassName() == TTlECCryptographyF2m::kClassName) {
    curve = std::make_unique<TTlECCryptographyF2m>();
  } else {
    curve = std::make_unique<TTlECCryptographyX25519>();
  }
  curve->Assign(source);
  return curve;
}

// A null curve and a curve of another class also give X25519, so the caller must test the class
// itself, as EncodeX25519Params does.
TTlX25519PreHashType ModeOf(const TTlCustomECCryptography* curve) {
  const auto* x = dynamic_cast<const TTlECCryptographyX25519*>(curve);
  return x != nullptr ? x->GetMode() : TTlX25519PreHashType::X25519;
}

[[noreturn]] void RaiseECFormat() { throw ETlError(TTlErrorCode::seUnknownECParametersFormat); }

}  // namespace

void TTlKey::CreateNamedCurve(TTlECName ecName) {
  // The row is found by the ordinal of the name, so the table must list its rows in the order of
  // TTlECName. FEC->Data is not touched: the callers empty it before or fill it afterwards.
  const TTlECParameters& row = ELLIPTICCURVESPARAMETERS[static_cast<size_t>(ecName)];
  FEC->ECName = ecName;
  FEC->Curve = row.ECClass(row);
  FEC->Named = true;
}

void TTlKey::DecodePublicPoint(std::span<const uint8_t> bytes) {
  if (!FEC->Curve) RaiseECFormat();
  FEC->Data->PublicPoint = FEC->Curve->DecodePointFromOctetString(bytes, 0, static_cast<int32_t>(bytes.size()));
}

void TTlKey::GenerateEC(TTlECName ecName, ITlRandom* random) {
  {
    // The inner block ends the lock before SaveToStorageIfPossible runs, since that calls the
    // registered clients and they should not be called with the key locked by this method.
    TLockGuard lock(ItemLock());
    SetReady(false);
    try {
      CreateNamedCurve(ecName);
      FEC->Curve->GeneratePrivateKey(*FEC->Data, random);
    } catch (...) {
      // A failure part of the way leaves an empty key that is not ready, and the caller gets the
      // original exception.
      FreeData();
      throw;
    }
    FAlgorithm = aaEC;
    SetReadyFlag(true);
  }
  SaveToStorageIfPossible();
}

void TTlKey::DecodeECKeyFromCertificate(const TBytes& publicKey, const TBytes& parameters) {
  TLockGuard lock(ItemLock());
  FAlgorithm = aaEC;
  // This order is needed: DecodeECParams empties the curve data, which would drop a point decoded
  // earlier, and the point needs the curve to be read.
  DecodeECParams(parameters);
  DecodePublicPoint(publicKey);
  SetReadyFlag(true);
}

void TTlKey::DecodeX25519KeyFromCertificate(const TBytes& publicKey, TTlX25519PreHashType mode) {
  TLockGuard lock(ItemLock());
  FAlgorithm = aaEC;
  FreeEC();
  auto curve = std::make_unique<TTlECCryptographyX25519>();
  // X25519 and Ed25519 share one curve class and the one name x25519; the mode inside the curve
  // object is what tells the two apart.
  curve->SetMode(mode);
  FEC->ECName = TTlECName::x25519;
  FEC->Curve = std::move(curve);
  FEC->Named = true;
  DecodePublicPoint(publicKey);
  SetReadyFlag(true);
}

void TTlKey::DecodeECParams(const TBytes& data) {
  TTlASN1Compiler compiler;
  // Nothing is freed until the data has parsed, so unreadable parameters raise an error and leave
  // the former curve in place.
  if (data.empty() || !compiler.Parse(TTlASN1Description::asn1_EC_DOMAIN_PARAMS_DESC, data)) RaiseECFormat();
  FreeEC();
  TTlLexemInfo* root = compiler.GetRoot()->GetChoiceLexem();
  if (SameText(root->Name, "Named")) {
    CreateNamedCurve(TCipherSuites::OIDToECName(root->GetAsOID()));
    return;
  }
  if (!SameText(root->Name, "Specified")) RaiseECFormat();
  const TTlLexemInfo* fieldId = root->LexemByName("FieldID");
  const std::string fieldType = fieldId->LexemByName("FieldType")->GetAsOID();
  TTlLexemInfo* fieldParams = fieldId->LexemByName("Params")->GetChoiceLexem();
  // The two field types known here are the prime field and, in the next branch, the field of
  // characteristic two. Each must come with its own form of parameters; a mismatch is refused.
  const bool prime = fieldType == "1.2.840.10045.1.1";
  TBigInteger modulus;
  if (prime) {
    if (fieldParams->Name != "PrimeP") RaiseECFormat();
    modulus = TBigInteger(fieldParams->GetAsBigInteger());
  } else if (fieldType == "1.2.840.10045.1.2") {
    if (fieldParams->Name != "CharacteristicTwo") RaiseECFormat();
    auto setBit = [&](const TTlLexemInfo* e) {
      const int64_t bit = e->GetAsInteger();
      // A polynomial of more than a few thousand bits is no curve anyone uses.
      if (bit < 0 || bit > 4096) RaiseECFormat();
      modulus.SetBit(static_cast<int32_t>(bit));
    };
    // The polynomial is built as a number with one bit per term, beginning with the constant term.
    // M = 283 with 5, 7 and 12 gives x^283 + x^12 + x^7 + x^5 + 1, a number of 284 bits.
    modulus = TBigInteger(1);
    setBit(fieldParams->LexemByName("M"));
    TTlLexemInfo* basis = fieldParams->LexemByName("Params")->GetChoiceLexem();
    if (basis->Name == "Trinomial") {
      setBit(basis);
    } else if (basis->Name == "Pentanomial") {
      setBit(basis->LexemByName("k1"));
      setBit(basis->LexemByName("k2"));
      setBit(basis->LexemByName("k3"));
    } else {
      RaiseECFormat();
    }
  } else {
    RaiseECFormat();
  }
  // This also bounds the prime, which has had no size test so far. A degree of 4096 passes setBit
  // but makes a number of 4097 bits and is refused here.
  if (modulus.IsZero() || modulus.BitCount() > 4096) RaiseECFormat();
  const TTlLexemInfo* curveElem = root->LexemByName("Curve");
  const TBigInteger a(curveElem->LexemByName("A")->GetAsBytes());
  const TBigInteger b(curveElem->LexemByName("B")->GetAsBytes());
  const TBigInteger order(root->LexemByName("Order")->GetAsBigInteger());
  if (order.IsZero()) RaiseECFormat();
  const TTlLexemInfo* seed = curveElem->LexemByName("Seed");
  FEC->Seed = seed->GetIsNull() ? TBytes() : seed->GetAsBytes();
  const TTlLexemInfo* cofactor = root->LexemByName("Cofactor");
  FEC->Cofactor = cofactor->GetIsNull() ? TBytes() : cofactor->GetAsBigInteger();
  const int32_t size = (modulus.BitCount() + 7) / 8;
  // The curve classes are built from a table row of hexadecimal texts: first without a
  // base point to decode "Base" on the curve, then with it.
  const std::string p = modulus.ToString(16), as = a.ToString(16), bs = b.ToString(16), n = order.ToString(16);
  auto build = [&](std::string_view x, std::string_view y) {
    TTlECParameters row{};
    // The name is a filler. Named ends up false, and EncodeECParams reads the name just for a
    // named curve.
    row.Name = TTlECName::x25519;
    row.Size = size;
    row.P = p;
    row.A = as;
    row.B = bs;
    row.X = x;
    row.Y = y;
    row.N = n;
    std::unique_ptr<TTlCustomECCryptography> c;
    if (prime) {
      c = std::make_unique<TTlECCryptographyFp>(row);
    } else {
      c = std::make_unique<TTlECCryptographyF2m>(row);
    }
    return c;
  };
  try {
    // The base point may be compressed, and recovering its second coordinate takes the curve's
    // equation. The draft with zero coordinates serves for that alone and is dropped when the real
    // curve has been built.
    std::unique_ptr<TTlCustomECCryptography> draft = build("0", "0");
    const TBytes base = root->LexemByName("Base")->GetAsBytes();
    std::unique_ptr<TTlCustomECPoint> g = draft->DecodePointFromOctetString(base, 0, static_cast<int32_t>(base.size()));
    const auto* gp = dynamic_cast<const TTlECPointBI*>(g.get());
    if (gp == nullptr || gp->IsInfinity()) RaiseECFormat();
    const std::string gx = gp->X->ToString(16), gy = gp->Y->ToString(16);
    FEC->Curve = build(gx, gy);
  } catch (const ETlError& e) {
    // The format error goes on unchanged and any other library error is turned into it, so callers
    // see one code for unusable parameters.
    if (e.ErrorCode == TTlErrorCode::seUnknownECParametersFormat) throw;
    RaiseECFormat();
  }
  // Marks the curve as explicit, which makes VerifyHashSign return false without doing arithmetic
  // on it.
  FEC->Named = false;
}

void TTlKey::DecodeX25519Params(const TBytes& data, TTlX25519PreHashType mode) {
  FreeEC();
  auto curve = std::make_unique<TTlECCryptographyX25519>();
  curve->SetMode(mode);
  // Parameters, when present, override the caller's mode: 1 stands for X25519 and 2 for Ed25519,
  // the values EncodeX25519Params writes. Other values are refused.
  if (!data.empty()) {
    TTlASN1Compiler compiler;
    if (!compiler.Parse(TTlASN1Description::asn1_X25519_PUBLIC_KEY_PARAMS_DESC, data)) RaiseECFormat();
    const int64_t value = compiler.GetValueByName("Parameters")->GetAsInteger();
    if (value == 1) {
      curve->SetMode(TTlX25519PreHashType::X25519);
    } else if (value == 2) {
      curve->SetMode(TTlX25519PreHashType::Ed25519);
    } else {
      RaiseECFormat();
    }
  }
  FEC->ECName = TTlECName::x25519;
  FEC->Curve = std::move(curve);
  FEC->Named = true;
}

TBytes TTlKey::EncodeX25519Params() const {
  TTlASN1Compiler compiler;
  compiler.Parse(TTlASN1Description::asn1_X25519_PUBLIC_KEY_PARAMS_DESC);
  const TTlX25519PreHashType mode = ModeOf(FEC->Curve.get());
  // ModeOf answers X25519 for any other curve too, so without this test a prime or binary curve
  // would be written as X25519.
  if (dynamic_cast<const TTlECCryptographyX25519*>(FEC->Curve.get()) == nullptr) {
    throw ETlError(TTlErrorCode::seUnsupportedECParameters);
  }
  compiler.GetValueByName("Parameters")->SetAsInteger(mode == TTlX25519PreHashType::X25519 ? 1 : 2);
  return compiler.Build();
}

TBytes TTlKey::EncodeECParams() const {
  if (!FEC->Curve) throw ETlError(TTlErrorCode::seUnsupportedECParameters);
  // A named curve is written as its identifier alone. Curve25519 keys are named as well but are
  // not of this class; they fall through to the error below, as their parameters come from
  // EncodeX25519Params.
  if (FEC->Named && dynamic_cast<const TTlECCryptographyBI*>(FEC->Curve.get()) != nullptr) {
    TTlASN1Compiler compiler;
    compiler.Parse(TTlASN1Description::asn1_EC_DOMAIN_PARAMS_DESC);
    TTlLexemInfo* root = compiler.GetRoot();
    root->SetChoiceLexem("Named");
    root->GetChoiceLexem()->SetAsOID(TCipherSuites::ECNameToOID(FEC->ECName));
    return compiler.Build();
  }
  const auto* curve = dynamic_cast<const TTlECCryptographyBI*>(FEC->Curve.get());
  if (curve == nullptr) throw ETlError(TTlErrorCode::seUnsupportedECParameters);
  const bool prime = dynamic_cast<const TTlECCryptographyFp*>(curve) != nullptr;
  TTlASN1Compiler compiler;
  compiler.Parse(TTlASN1Description::asn1_EC_DOMAIN_PARAMS_DESC);
  TTlLexemInfo* root = compiler.GetRoot();
  root->SetChoiceLexem("Specified");
  TTlLexemInfo* spec = root->GetChoiceLexem();
  spec->LexemByName("Version")->SetAsInteger(1);
  TTlLexemInfo* fieldId = spec->LexemByName("FieldID");
  TTlLexemInfo* fieldParams = fieldId->LexemByName("Params");
  if (prime) {
    fieldId->LexemByName("FieldType")->SetAsOID("1.2.840.10045.1.1");
    fieldParams->SetChoiceLexem("PrimeP");
    fieldParams->GetChoiceLexem()->SetAsBigInteger(curve->BigIntToHexBuf(curve->GetP()));
  } else {
    // The reduction polynomial: its degree and the exponents of its middle terms, lowest
    // first.
    const TBigInteger& poly = curve->GetP();
    const int32_t degree = poly.BitCount() - 1;
    std::vector<int32_t> middle;
    // Collects the exponents between the constant term and the degree. x^233 + x^74 + 1 gives just
    // 74 and is written as a trinomial; the 283-bit polynomial shown in DecodeECParams gives 5, 7
    // and 12 and becomes a pentanomial.
    for (int32_t bit = 1; bit < degree; ++bit) {
      if (poly.GetBit(bit) != 0) middle.push_back(bit);
    }
    // The format has a form for one middle term and one for three, so a polynomial with another
    // number of them, or without a constant term, cannot be written.
    if (degree < 1 || poly.GetBit(0) == 0 || (middle.size() != 1 && middle.size() != 3)) {
      throw ETlError(TTlErrorCode::seUnsupportedECParameters);
    }
    fieldId->LexemByName("FieldType")->SetAsOID("1.2.840.10045.1.2");
    fieldParams->SetChoiceLexem("CharacteristicTwo");
    TTlLexemInfo* two = fieldParams->GetChoiceLexem();
    two->LexemByName("M")->SetAsInteger(degree);
    TTlLexemInfo* basis = two->LexemByName("Params");
    if (middle.size() == 1) {
      two->LexemByName("Basis")->SetAsOID("1.2.840.10045.1.2.3.2");
      basis->SetChoiceLexem("Trinomial");
      basis->GetChoiceLexem()->SetAsInteger(middle[0]);
    } else {
      two->LexemByName("Basis")->SetAsOID("1.2.840.10045.1.2.3.3");
      basis->SetChoiceLexem("Pentanomial");
      TTlLexemInfo* penta = basis->GetChoiceLexem();
      penta->LexemByName("k1")->SetAsInteger(middle[0]);
      penta->LexemByName("k2")->SetAsInteger(middle[1]);
      penta->LexemByName("k3")->SetAsInteger(middle[2]);
    }
  }
  TTlLexemInfo* curveElem = spec->LexemByName("Curve");
  curveElem->LexemByName("A")->SetAsBytes(curve->BigIntToHexBuf(curve->GetA()));
  curveElem->LexemByName("B")->SetAsBytes(curve->BigIntToHexBuf(curve->GetB()));
  // Seed and cofactor are optional and are written just when decoding found them, so parameters
  // read from outside are not given fields they did not have.
  if (!FEC->Seed.empty()) curveElem->LexemByName("Seed")->SetAsBytes(FEC->Seed);
  spec->LexemByName("Base")->SetAsBytes(curve->EncodePointToOctetString(curve->GetG()));
  spec->LexemByName("Order")->SetAsBigInteger(curve->GetN().GetBytes());
  if (!FEC->Cofactor.empty()) spec->LexemByName("Cofactor")->SetAsBigInteger(FEC->Cofactor);
  return compiler.Build();
}

namespace {

// The content of a DER element given with its header (a context tag wrapping another
// element); anything malformed gives an empty result.
TBytes ExplicitTagContent(const TBytes& element) {
  // Octets A0 0A and ten more give those ten. A length octet of 0x81 means that one further octet
  // holds the length, so A0 81 C8 is followed by 200 octets and the header is 3 long. An
  // indefinite length, with a count of zero, is refused. DecodeECParams rejects the empty result.
  if (element.size() < 2) return {};
  size_t header = 2;
  size_t length = element[1];
  if (length & 0x80) {
    const size_t count = length & 0x7F;
    if (count == 0 || count > 4 || element.size() < 2 + count) return {};
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | element[2 + i];
    header += count;
  }
  // The size tests above ensure that the header lies within the element, so this difference cannot
  // wrap around. Missing or surplus octets both fail.
  if (length != element.size() - header) return {};
  return TBytes(element.begin() + static_cast<std::ptrdiff_t>(header), element.end());
}

}  // namespace

void TTlKey::DecodeKeyFromECFormat(const TBytes& data, const TBytes* externalParameters) {
  TLockGuard lock(ItemLock());
  TTlASN1Compiler compiler;
  // Returning without an error lets DecodeKeyFromPKCS1Format try the bare 32-octet form next.
  if (!compiler.Parse(TTlASN1Description::asn1_EC_PRIVATE_KEY_DESC, data)) return;
  FAlgorithm = aaEC;
  TTlLexemInfo* params = compiler.GetRoot()->LexemByName("Params");
  if (params->GetIsNull()) {
    // A key may leave out its curve when the surrounding structure names it. Without either there
    // is nothing to compute on.
    if (externalParameters == nullptr) RaiseECFormat();
    DecodeECParams(*externalParameters);
  } else {
    // The element's encoding still carries the explicit [0] tag; the domain parameters are
    // its content.
    DecodeECParams(ExplicitTagContent(params->GetEncodedData()));
  }
  const auto* curve = dynamic_cast<const TTlECCryptographyBI*>(FEC->Curve.get());
  if (curve == nullptr) RaiseECFormat();
  TBigInteger d(compiler.GetValueByName("PrivateKey")->GetAsBytes());
  // The public point is computed from the private number and the base point, so the two belong
  // together; a public key within the data is not read. It must come before the next line, which
  // moves d away.
  FEC->Data->PublicPoint = curve->MulPoint(curve->GetG(), TTlECKoef(d));
  FEC->Data->PrivateKoef = std::move(d);
  SetReadyFlag(true);
}

void TTlKey::DecodeKeyFromX25519Format(const TBytes& data, TTlX25519PreHashType mode) {
  TLockGuard lock(ItemLock());
  TTlASN1Compiler compiler;
  if (!compiler.Parse(TTlASN1Description::asn1_EC_POINT_DESC, data)) return;
  const TBytes value = compiler.GetRoot()->GetAsBytes();
  // Another length is no key of this kind. The return comes before FreeEC, so the key's former
  // content is left as it was.
  if (value.size() != 32) return;
  FreeEC();
  auto curve = std::make_unique<TTlECCryptographyX25519>();
  curve->SetMode(mode);
  const T32BytesField priv(value);
  FEC->Data->PublicPoint = curve->PublicFromPrivate(priv);
  FEC->Data->PrivateKoef = priv;
  FEC->ECName = TTlECName::x25519;
  FEC->Curve = std::move(curve);
  FEC->Named = true;
  FAlgorithm = aaEC;
  SetReadyFlag(true);
}

TBytes TTlKey::ECSignHash(const TBytes& hash) const {
  if (!FEC->Curve) RaiseError();
  // The curve object decides how to sign. It gets the public point too, as a plain pointer that is
  // null when the key has none.
  return FEC->Curve->SignHash(hash, FEC->Data->PrivateKoef, FEC->Data->PublicPoint.get());
}

bool TTlKey::ECVerifyHash(const TBytes& hash, const TBytes& signature) const {
  if (!FEC->Curve || !FEC->Data->PublicPoint) return false;
  try {
    return FEC->Curve->VerifyHash(hash, signature, *FEC->Data->PublicPoint);
  } catch (const ETlError&) {
    // A signature that is not even DER is no signature of this key.
    return false;
  }
}


// ---- TTlKeyUtils ----------------------------------------------------------------------------

void TTlKeyUtils::SetRSAData(TTlKey& key, const TTlRSAData& data) {
  // Copies the numbers as they are: no size limit is applied and Calc_DP_DQ is not run. The caller
  // must deliver a consistent set, with U the inverse of Q modulo P and DP and DQ matching their
  // primes. Absent private numbers stay null and give a public key.
  TLockGuard lock(key.ItemLock());
  key.SetReady(false);
  key.FAlgorithm = aaRSA;
  key.FRSA.D = CopyBig(data.D);
  key.FRSA.P = CopyBig(data.P);
  key.FRSA.Q = CopyBig(data.Q);
  key.FRSA.U = CopyBig(data.U);
  key.FRSA.DP = CopyBig(data.DP);
  key.FRSA.DQ = CopyBig(data.DQ);
  key.FRSA.PubExp = CopyBig(data.PubExp);
  key.FRSA.PubMod = CopyBig(data.PubMod);
  key.SetReadyFlag(true);
}

}  // namespace orv
