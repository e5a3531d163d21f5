// X25519 (RFC 7748) and pure Ed25519 (RFC 8032) on 32-byte little-endian values. The
// field arithmetic modulo 2^255 - 19, the twisted Edwards group and the scalars modulo the
// group order L are private to the unit; SHA-512 comes from the digest factory.
//
// The secret-dependent paths (the X25519 ladder, the fixed-base multiplication of key
// generation and signing) run in constant time; verification, which sees only public data,
// uses a faster variable-time double multiplication.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "tls/foundation/TlTypes.h"

namespace orv {

// Scalars, seeds, u-coordinates, encoded points and Ed25519 public keys.
using T32Bytes = std::array<uint8_t, 32>;

// Result = X25519(Scalar, Point). The scalar is clamped on a private copy, bit 255 of the
// u-coordinate is ignored and values from 2^255 - 19 upward are taken modulo 2^255 - 19.
// A low-order point gives the all-zero result without an error (the caller checks it).
void X25519ScalarMult(T32Bytes& Result, const T32Bytes& Scalar, const T32Bytes& Point);

// The Ed25519 public key of the 32-byte seed Private.
void X25519PublicFromPrivate(const T32Bytes& Private, T32Bytes& Public);

// The 64-byte Ed25519 signature R || S of Message under the seed Private. The public key
// hashed into the signature is always derived from the seed: a key passed in from outside
// could differ, and two signatures of one message under two "public keys" would reveal
// the secret scalar.
[[nodiscard]] TBytes X25519Sign(std::span<const uint8_t> Message, const T32Bytes& Private);

// True when Signature is a valid Ed25519 signature of Message under Public. Refuses
// signatures that are not 64 bytes, a scalar S that is not below L, public keys and R
// values that are not canonical encodings of curve points. Never throws for bad data.
[[nodiscard]] bool X25519VerifySign(std::span<const uint8_t> Message, std::span<const uint8_t> Signature,
                                    const T32Bytes& Public);

namespace ec25519_detail {

// Test hook: receives every step of the fixed-base multiplication (key generation, signing,
// X25519 of the base point) made on the calling thread: 'T' with the entry's index for each
// table entry read, 'A' for each addition, 'D' for each doubling. nullptr ends it.
using TStepObserver = void (*)(char step, int detail);
void SetStepObserverForTesting(TStepObserver observer);

}  // namespace ec25519_detail

}  // namespace orv
