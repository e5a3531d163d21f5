// The limits the TLS stack sets on what a peer or a certificate can make it do, together so
// that a reader sees them at once. A limit that is reached ends that piece of work with an
// ETlError (a key that is refused) or a finding (a chain that is not accepted), never a
// crash or a check that runs on for seconds.
#pragma once

#include <cstdint>

namespace orv {

// Keys, when they are imported (from a certificate, a key file or a handshake message).
// The cost of one public-key operation grows with the square of the modulus and linearly
// with the exponent's length; these bounds keep one verification in the milliseconds.
//
// RSA moduli: four times the largest key in use (4096 bits); larger keys serve no purpose
// but to make a verifier slow.
constexpr int32_t kTlMaxRSAModulusBits = 16384;
// RSA public exponents: every key in use has 3 or 65537; 33 bits leave room for any
// exponent below 2^33 that a generator may have picked.
constexpr int32_t kTlMaxRSAPublicExponentBits = 33;
// DSA primes: as RSA moduli.
constexpr int32_t kTlMaxDSAPrimeBits = 16384;
// Diffie-Hellman primes of a key exchange: the largest standard group (ffdhe8192, RFC
// 7919). The client raises numbers to secret exponents of the prime's size, which costs
// several times a verification with a key of the same size.
constexpr int32_t kTlMaxDHPrimeBits = 8192;
// DSA subgroup orders: the exponent of each of the two exponentiations of a verification;
// the largest standard size is 256 bits (FIPS 186), twice that is allowed.
constexpr int32_t kTlMaxDSASubgroupBits = 512;

// Warning alerts in one handshake: a server has at most one or two to say (an unknown
// server name, a certificate it has doubts about); more than four is a peer that keeps
// the handshake busy with them.
constexpr int32_t kTlMaxWarningAlerts = 4;

// Path search over the certificates a server sent and the stores hold.
//
// The work budget of one search, in units of one RSA-2048 verification with a 17-bit
// exponent: 1024 units are some 250 verifications with 4096-bit keys, or 8 to 16 with the
// largest keys accepted, well under a second; a server that sends many same-subject decoys
// with large keys exhausts it instead of the user's patience.
constexpr double kTlMaxPathSearchWork = 1024;

// Name constraints: comparisons of one name with one constraint over a whole path. Real
// chains make a few dozen; 2^20 takes well under a second, and a path beyond it fails.
constexpr int64_t kTlMaxNameConstraintComparisons = int64_t{1} << 20;

}  // namespace orv
