// The curve objects of elliptic-curve keys: prime-field curves (the secp names), binary-field
// curves (the sect names) and Curve25519 (X25519 key exchange and Ed25519 signatures). A
// curve object knows its domain parameters and performs the key's operations: key-pair
// generation, point multiplication (the ECDH secret), point encoding and decoding, ECDSA or
// Ed25519 signing and verification. It holds no per-operation state; every point, value
// and signature it returns is new and owned by the caller.
//
// Pascal class references map to factory functions (TTlECPointClass, TTlECKoefClass,
// TTlECCryptographyClass); the untyped coefficient (a TBigInteger or a T32BytesField) is
// the variant TTlECKoef.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "tls/crypto/TlBigInteger.h"
#include "tls/crypto/TlEC25519.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

class ITlRandom;

// The named curves; ordinals index the curve-parameter table.
enum class TTlECName : uint8_t {
  x25519 = 0,
  secp160r1,
  secp160r2,
  secp160k1,
  secp192r1,
  secp192k1,
  secp224r1,
  secp224k1,
  secp256r1,
  secp256k1,
  secp384r1,
  secp521r1,
  sect163r1,
  sect163r2,
  sect163k1,
  sect193r1,
  sect193r2,
  sect233r1,
  sect233k1,
  sect239k1,
  sect283r1,
  sect283k1,
  sect409r1,
  sect409k1,
  sect571r1,
  sect571k1,
};
inline constexpr int kECNameCount = 26;

// The mode of a Curve25519 curve object: X25519 key exchange or Ed25519 signatures.
enum class TTlX25519PreHashType : uint8_t { X25519 = 0, Ed25519 = 1 };

// A 32-byte value: a Curve25519 scalar or an Ed25519 seed. Wiped when destroyed.
class T32BytesField {
public:
  T32BytesField() = default;
  // Copies the first 32 bytes when at least 32 are given, else stays zero.
  explicit T32BytesField(std::span<const uint8_t> Bytes);
  T32BytesField(const T32BytesField& other) = default;
  T32BytesField& operator=(const T32BytesField& other) = default;
  ~T32BytesField();

  void Assign(const T32BytesField& Source) { FValue = Source.FValue; }
  [[nodiscard]] bool Equal(const T32BytesField& Other) const { return FValue == Other.FValue; }
  [[nodiscard]] TBytes GetBytes() const { return TBytes(FValue.begin(), FValue.end()); }
  [[nodiscard]] const T32Bytes& Value() const { return FValue; }
  [[nodiscard]] T32Bytes& Value() { return FValue; }

private:
  T32Bytes FValue{};
};

// A private coefficient: none, a TBigInteger (prime and binary curves) or a T32BytesField
// (Curve25519).
using TTlECKoef = std::variant<std::monostate, TBigInteger, T32BytesField>;
// The class reference of a coefficient: makes an empty one of the right kind.
using TTlECKoefClass = TTlECKoef (*)();

class TTlCustomECPoint {
public:
  virtual ~TTlCustomECPoint() = default;
  [[nodiscard]] virtual std::string_view ClassName() const = 0;
  // Copies from a point of the same class; another class raises EConvertError
  // "Cannot assign a <source class> to a <target class>".
  virtual void Assign(const TTlCustomECPoint& Source) = 0;
  [[nodiscard]] virtual bool Equals(const TTlCustomECPoint& Other) const = 0;
  [[nodiscard]] virtual std::unique_ptr<TTlCustomECPoint> Clone() const = 0;
};
using TTlECPointClass = std::unique_ptr<TTlCustomECPoint> (*)();

// A point of a prime- or binary-field curve in the coordinates of its curve's arithmetic;
// Z = 1 marks the affine form, Z = 0 (or no Z) the point at infinity.
class TTlECPointBI : public TTlCustomECPoint {
public:
  static constexpr std::string_view kClassName = "TTlECPointBI";
  TTlECPointBI() = default;
  TTlECPointBI(const TBigInteger& x, const TBigInteger& y, const TBigInteger& z);
  [[nodiscard]] std::string_view ClassName() const override { return kClassName; }
  void Assign(const TTlCustomECPoint& Source) override;
  // True when Other is a TTlECPointBI and every coordinate present here is present there
  // and equal (coordinates absent here are not compared).
  [[nodiscard]] bool Equals(const TTlCustomECPoint& Other) const override;
  [[nodiscard]] std::unique_ptr<TTlCustomECPoint> Clone() const override;

  [[nodiscard]] bool IsInfinity() const { return !Z || Z->IsZero(); }
  [[nodiscard]] bool IsAffine() const { return Z && Z->BitCount() == 1; }

  std::unique_ptr<TBigInteger> X, Y, Z;
};

// A Curve25519 u-coordinate or an Ed25519 public key.
class TTlECPointX25519 : public TTlCustomECPoint {
public:
  static constexpr std::string_view kClassName = "TTlECPointX25519";
  TTlECPointX25519() = default;
  explicit TTlECPointX25519(const T32Bytes& value) : Value(value) {}
  [[nodiscard]] std::string_view ClassName() const override { return kClassName; }
  void Assign(const TTlCustomECPoint& Source) override;
  [[nodiscard]] bool Equals(const TTlCustomECPoint& Other) const override;
  [[nodiscard]] std::unique_ptr<TTlCustomECPoint> Clone() const override;

  T32Bytes Value{};
};

// The EC part of a key that GeneratePrivateKey fills: the public point and the private
// coefficient, both owned here.
struct TTlECData {
  std::unique_ptr<TTlCustomECPoint> PublicPoint;
  TTlECKoef PrivateKoef;
};

class TTlCustomECCryptography;
struct TTlECParameters;
// The class reference of a curve object: its constructor from a curve-table row.
using TTlECCryptographyClass = std::unique_ptr<TTlCustomECCryptography> (*)(const TTlECParameters& Parameters);

// One row of the curve-parameter table: hexadecimal domain parameters (for binary curves P
// is the reduction polynomial), the size in bytes of one field element, and the names the
// curve goes by.
struct TTlECParameters {
  TTlECName Name;
  std::string_view CurveName;
  TTlECCryptographyClass ECClass;
  int32_t Size;
  std::string_view P, A, B, X, Y, N;
  std::string_view OID;
  std::string_view SSHId;
};

class TTlCustomECCryptography {
public:
  virtual ~TTlCustomECCryptography() = default;
  TTlCustomECCryptography(const TTlCustomECCryptography&) = delete;
  TTlCustomECCryptography& operator=(const TTlCustomECCryptography&) = delete;

  [[nodiscard]] virtual std::string_view ClassName() const = 0;
  [[nodiscard]] virtual int32_t GetBitCount() const = 0;
  // Copies everything from a curve object of exactly the same class; another class raises
  // EConvertError "Cannot assign a %s to a %s".
  virtual void Assign(const TTlCustomECCryptography& Source);
  [[nodiscard]] virtual bool Equals(const TTlCustomECCryptography& Other) const = 0;
  [[nodiscard]] virtual TTlECPointClass PublicPointClass() const = 0;
  [[nodiscard]] virtual TTlECKoefClass PrivateKoefClass() const = 0;
  // Koef x Point, a new point. Wrong classes: ETlError seInvalidInputArgs.
  [[nodiscard]] virtual std::unique_ptr<TTlCustomECPoint> MulPoint(const TTlCustomECPoint& Point,
                                                                   const TTlECKoef& Koef) const = 0;
  // A new point from its octet-string form; a bad form or a point off the curve raises
  // ETlError seWrongECPointFormat.
  [[nodiscard]] virtual std::unique_ptr<TTlCustomECPoint> DecodePointFromOctetString(std::span<const uint8_t> Buf,
                                                                                     int32_t Offset,
                                                                                     int32_t Count) const = 0;
  [[nodiscard]] virtual TBytes EncodePointToOctetString(const TTlCustomECPoint& Point) const = 0;
  // A fresh key pair into Data; a null Random means the global generator.
  virtual void GeneratePrivateKey(TTlECData& Data, ITlRandom* Random) const = 0;
  [[nodiscard]] virtual TBytes SignHash(std::span<const uint8_t> Hash, const TTlECKoef& PrivateKoef,
                                        const TTlCustomECPoint* PublicPoint) const = 0;
  // False for a signature that does not verify; raises only for arguments of the wrong
  // class and (ECDSA) a signature that is not DER.
  [[nodiscard]] virtual bool VerifyHash(std::span<const uint8_t> Hash, std::span<const uint8_t> Signature,
                                        const TTlCustomECPoint& PublicPoint) const = 0;

  // Value as big-endian bytes, left-padded with zeros to Size; longer values unpadded.
  [[nodiscard]] TBytes BigIntToHexBuf(const TBigInteger& Value) const;

  [[nodiscard]] int32_t Size() const { return FSize; }
  [[nodiscard]] bool Initialized() const { return FInitialized; }

protected:
  TTlCustomECCryptography() = default;
  void CheckSameClass(const TTlCustomECCryptography& Source) const;

  bool FInitialized = false;
  int32_t FSize = 0;
};

// The shared part of prime- and binary-field curves: domain parameters as TBigInteger
// values and the point operations behind multiplication and ECDSA.
class TTlECCryptographyBI : public TTlCustomECCryptography {
public:
  ~TTlECCryptographyBI() override;

  void Assign(const TTlCustomECCryptography& Source) override;
  [[nodiscard]] bool Equals(const TTlCustomECCryptography& Other) const override;
  [[nodiscard]] int32_t GetBitCount() const override;
  [[nodiscard]] TTlECPointClass PublicPointClass() const override;
  [[nodiscard]] TTlECKoefClass PrivateKoefClass() const override;
  // Point must be an affine TTlECPointBI on this curve and Koef a TBigInteger. The result
  // is affine; a result at infinity raises ETlError sePointInfinitive.
  [[nodiscard]] std::unique_ptr<TTlCustomECPoint> MulPoint(const TTlCustomECPoint& Point,
                                                           const TTlECKoef& Koef) const override;
  [[nodiscard]] std::unique_ptr<TTlCustomECPoint> DecodePointFromOctetString(std::span<const uint8_t> Buf,
                                                                             int32_t Offset,
                                                                             int32_t Count) const override;
  [[nodiscard]] TBytes EncodePointToOctetString(const TTlCustomECPoint& Point) const override;
  void GeneratePrivateKey(TTlECData& Data, ITlRandom* Random) const override;
  // ECDSA: the DER SEQUENCE { r INTEGER, s INTEGER } of the digest.
  [[nodiscard]] TBytes SignHash(std::span<const uint8_t> Hash, const TTlECKoef& PrivateKoef,
                                const TTlCustomECPoint* PublicPoint) const override;
  [[nodiscard]] bool VerifyHash(std::span<const uint8_t> Hash, std::span<const uint8_t> Signature,
                                const TTlCustomECPoint& PublicPoint) const override;

  // The point operations (coordinates as the curve's arithmetic keeps them).
  virtual void Invert(TTlECPointBI& P) const = 0;
  virtual void AddPoints(const TTlECPointBI& A, const TTlECPointBI& B, TTlECPointBI& Result) const = 0;
  virtual void DblPoint(const TTlECPointBI& P, TTlECPointBI& Result) const = 0;
  virtual void ToAffineCoord(TTlECPointBI& P) const = 0;
  [[nodiscard]] virtual bool NeedConvertToAffineCoordOnPrecomp() const = 0;
  // The curve equation on P's X and Y taken as affine coordinates.
  [[nodiscard]] virtual bool IsPointBelongTo(const TTlECPointBI& P) const = 0;
  virtual void Prepare() = 0;

  // Signed width-5 digits of K, least significant first: each 0 or odd with |d| <= 15.
  [[nodiscard]] static TIntArr Compute_WNAF(const TBigInteger& K);
  static void SetToInfinity(TTlECPointBI& P);
  static void ClonePoint(const TTlECPointBI& Source, TTlECPointBI& Dest);

  // A random value in 1 .. n - 1, drawn without bias (rejection sampling).
  [[nodiscard]] TBigInteger GenerateRandomKoef(ITlRandom* Random) const;

  [[nodiscard]] const TBigInteger& GetP() const { return *FP; }
  [[nodiscard]] const TBigInteger& GetA() const { return *FA; }
  [[nodiscard]] const TBigInteger& GetB() const { return *FB; }
  [[nodiscard]] const TBigInteger& GetN() const { return *FN; }
  [[nodiscard]] const TTlECPointBI& GetG() const { return FG; }

protected:
  TTlECCryptographyBI() = default;
  explicit TTlECCryptographyBI(const TTlECParameters& Parameters);

  // k P for an affine point on the curve, possibly the point at infinity. k is a secret in
  // every use (key generation, ECDH, the signature's nonce): the named prime-field curves
  // take time independent of it; the others do not.
  [[nodiscard]] virtual TTlECPointBI Multiply(const TTlECPointBI& P, const TBigInteger& k) const;
  // Whether u1 G + u2 Q (Q affine and on the curve) is a finite point whose x, reduced
  // modulo n, equals r: the ECDSA verification equation.
  [[nodiscard]] virtual bool SignatureEquationHolds(const TBigInteger& u1, const TBigInteger& u2,
                                                    const TTlECPointBI& Q, const TBigInteger& r) const;
  // The field element limit for decoding: coordinates must be below it.
  [[nodiscard]] virtual bool IsFieldElement(const TBigInteger& v) const = 0;
  // The digest as a number: its leftmost bits, as many as the order has.
  [[nodiscard]] TBigInteger HashToInteger(std::span<const uint8_t> Hash) const;

  std::unique_ptr<TBigInteger> FP, FA, FB, FN;
  TTlECPointBI FG;
  // The table row's name when the curve was made from the curve table (x25519 stands for
  // none: parameters given explicitly).
  TTlECName FName = TTlECName::x25519;
};

// y^2 = x^3 + ax + b over the prime field of p, in Jacobian coordinates. Multiplication
// runs on fixed-size Montgomery field elements prepared once per curve object.
class TTlECCryptographyFp : public TTlECCryptographyBI {
public:
  static constexpr std::string_view kClassName = "TTlECCryptographyFp";
  TTlECCryptographyFp();
  explicit TTlECCryptographyFp(const TTlECParameters& Parameters);
  ~TTlECCryptographyFp() override;
  [[nodiscard]] std::string_view ClassName() const override { return kClassName; }

  void Invert(TTlECPointBI& P) const override;
  void AddPoints(const TTlECPointBI& A, const TTlECPointBI& B, TTlECPointBI& Result) const override;
  void DblPoint(const TTlECPointBI& P, TTlECPointBI& Result) const override;
  void ToAffineCoord(TTlECPointBI& P) const override;
  [[nodiscard]] bool NeedConvertToAffineCoordOnPrecomp() const override { return false; }
  [[nodiscard]] bool IsPointBelongTo(const TTlECPointBI& P) const override;
  void Prepare() override;

  // Test hook: the field operations and table reads, as a string of step codes, of the
  // constant-time multiplication of P (of G, by its table, when P is null) by k; empty when
  // this curve or limb count has none.
  [[nodiscard]] std::string TraceSecretMultiplicationForTesting(const TTlECPointBI* P, const TBigInteger& k) const;

  struct TFastField;  // the Montgomery arithmetic and tables of this curve

protected:
  [[nodiscard]] TTlECPointBI Multiply(const TTlECPointBI& P, const TBigInteger& k) const override;
  [[nodiscard]] bool SignatureEquationHolds(const TBigInteger& u1, const TBigInteger& u2, const TTlECPointBI& Q,
                                            const TBigInteger& r) const override;
  [[nodiscard]] bool IsFieldElement(const TBigInteger& v) const override;

private:
  // Shared by every curve object of a named curve: see TFastField.
  std::shared_ptr<const TFastField> FFast;
};

// y^2 + xy = x^3 + ax^2 + b over GF(2^m) with the reduction polynomial P: Lopez-Dahab
// coordinates when a is 0 or 1, affine coordinates otherwise.
class TTlECCryptographyF2m : public TTlECCryptographyBI {
public:
  static constexpr std::string_view kClassName = "TTlECCryptographyF2m";
  TTlECCryptographyF2m() = default;
  explicit TTlECCryptographyF2m(const TTlECParameters& Parameters);
  [[nodiscard]] std::string_view ClassName() const override { return kClassName; }

  void Invert(TTlECPointBI& P) const override;
  void AddPoints(const TTlECPointBI& A, const TTlECPointBI& B, TTlECPointBI& Result) const override;
  void DblPoint(const TTlECPointBI& P, TTlECPointBI& Result) const override;
  void ToAffineCoord(TTlECPointBI& P) const override;
  [[nodiscard]] bool NeedConvertToAffineCoordOnPrecomp() const override { return true; }
  [[nodiscard]] bool IsPointBelongTo(const TTlECPointBI& P) const override;
  void Prepare() override;

protected:
  [[nodiscard]] bool IsFieldElement(const TBigInteger& v) const override;

private:
  [[nodiscard]] bool UsesLopezDahab() const { return FABitCount <= 1; }
  void AffineAdd(const TTlECPointBI& A, const TTlECPointBI& B, TTlECPointBI& Result) const;

  int32_t FABitCount = 0;
};

// Curve25519: X25519 key exchange and Ed25519 signatures on 32-byte values.
class TTlECCryptographyX25519 : public TTlCustomECCryptography {
public:
  static constexpr std::string_view kClassName = "TTlECCryptographyX25519";
  TTlECCryptographyX25519();
  // The row is not needed: the curve is fixed.
  explicit TTlECCryptographyX25519(const TTlECParameters& Parameters);
  [[nodiscard]] std::string_view ClassName() const override { return kClassName; }

  void Assign(const TTlCustomECCryptography& Source) override;
  [[nodiscard]] bool Equals(const TTlCustomECCryptography& Other) const override;
  [[nodiscard]] int32_t GetBitCount() const override { return 256; }
  [[nodiscard]] TTlECPointClass PublicPointClass() const override;
  [[nodiscard]] TTlECKoefClass PrivateKoefClass() const override;
  // X25519(Koef, Point); Point a TTlECPointX25519 and Koef a T32BytesField.
  [[nodiscard]] std::unique_ptr<TTlCustomECPoint> MulPoint(const TTlCustomECPoint& Point,
                                                           const TTlECKoef& Koef) const override;
  [[nodiscard]] std::unique_ptr<TTlCustomECPoint> DecodePointFromOctetString(std::span<const uint8_t> Buf,
                                                                             int32_t Offset,
                                                                             int32_t Count) const override;
  [[nodiscard]] TBytes EncodePointToOctetString(const TTlCustomECPoint& Point) const override;
  void GeneratePrivateKey(TTlECData& Data, ITlRandom* Random) const override;
  // Ed25519 of the whole message in Hash with the seed PrivateKoef. The public key that is
  // signed is derived from the seed; PublicPoint, when given, must be a TTlECPointX25519.
  [[nodiscard]] TBytes SignHash(std::span<const uint8_t> Hash, const TTlECKoef& PrivateKoef,
                                const TTlCustomECPoint* PublicPoint) const override;
  [[nodiscard]] bool VerifyHash(std::span<const uint8_t> Hash, std::span<const uint8_t> Signature,
                                const TTlCustomECPoint& PublicPoint) const override;

  // Mode X25519: X25519(Private, 9); mode Ed25519: the seed's Ed25519 public key.
  [[nodiscard]] std::unique_ptr<TTlECPointX25519> PublicFromPrivate(const T32BytesField& Private) const;

  [[nodiscard]] TTlX25519PreHashType GetMode() const { return FMode; }
  void SetMode(TTlX25519PreHashType Mode) { FMode = Mode; }

private:
  TTlX25519PreHashType FMode = TTlX25519PreHashType::X25519;
};

// The constructor of a curve class as a class reference for the curve table.
template <class T>
[[nodiscard]] std::unique_ptr<TTlCustomECCryptography> CreateECCryptography(const TTlECParameters& Parameters) {
  return std::make_unique<T>(Parameters);
}

}  // namespace orv
