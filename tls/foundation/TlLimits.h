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

// Handshake messages: the largest body accepted. The Certificate message is the largest a
// server sends; a chain of real certificates takes a few kilobytes, OpenSSL's client takes
// 100 KiB of certificates. This bounds what one message makes the client hold and decode:
// decoding costs time and memory in proportion to the certificates, whatever their
// extensions hold, so no extension needs a count of its own.
constexpr int32_t kTlMaxHandshakeMessageBytes = 0x40000;

// Warning alerts in one handshake: a server has at most one or two to say (an unknown
// server name, a certificate it has doubts about); more than four is a peer that keeps
// the handshake busy with them.
constexpr int32_t kTlMaxWarningAlerts = 4;

// The work budget of one check (TlWorkBudget.h): every public-key operation of the check,
// the path search, the fallback walk over the chain as sent, the self-signed tests and the
// server's handshake signature, takes its cost from it before it runs, in units of one
// RSA-2048 verification with exponent 65537 as measured for each algorithm and size
// (TTlKey::VerificationWork). An operation that does not fit is not done: a signature
// taken as not verifying, which reports the chain broken.
//
// The whole check: about a fifth of a second of arithmetic on the machine the model was
// measured on (a unit some 35 microseconds), far beyond what any real chain needs (a
// chain of 4096-bit RSA keys takes a dozen units) and small next to a check's time-out.
constexpr double kTlMaxCheckWork = 6144;
// The share the chain check leaves for the server's handshake signature (ServerKeyExchange
// or CertificateVerify), made with the leaf's key: enough for the largest key accepted
// (sect571, RSA-16384 with a 33-bit exponent), so that a chain that spent its share is
// reported as a broken chain and not as a failed handshake.
constexpr double kTlHandshakeWorkReserve = 1024;
// The path search's share: some 400 verifications with 4096-bit RSA keys; a server that
// sends many same-subject decoys with large keys exhausts it instead of the user's
// patience, and leaves the rest of the chain's share to the walk over the chain as sent.
constexpr double kTlMaxPathSearchWork = 2048;

// The system's bundle of trusted roots (the trust store). The bundles systems ship hold some
// 150 roots in about 220 KB; these leave room for seventy times as many, private roots and
// intermediates added. A certificate read costs some 14 KB of resident memory, whatever its
// size, and some 50 microseconds; the program holds one store, which the checks and the path
// search share (measured: the whole program at its highest takes 171 MB with a bundle of
// 10,000 distinct EC certificates, 6.6 MB of text, and 180 MB with 10,000 RSA ones, 12 MB,
// against 38 MB with one root). The count bounds the store to some 140 MB and half a second,
// the size the text read, which is held only while it is decoded; a certificate listed again
// costs its time, not its memory. The count is of the blocks shaped as certificates, found
// before one is read: a larger bundle is refused whole, never cut, so that no root is left out
// unsaid.
constexpr int64_t kTlMaxTrustBundleBytes = int64_t{16} << 20;
constexpr int32_t kTlMaxTrustBundleCertificates = 10000;

// The wait for the trust store's file, counted from the start of its read. A local disk
// gives the largest bundle taken in well under a second, and a network mount on a link of
// 1 MB/s still gives it in 16 seconds; a mount that has given nothing in 30 seconds is taken
// as one that stopped answering. The checks waiting for it then end with a row naming the
// bundle instead of showing "Checking" until the program quits; the read goes on, and once
// it ends, the checks after it use what it read.
constexpr int32_t kTlTrustBundleReadSeconds = 30;

// Name constraints: comparisons of one name with one constraint over a whole path. Real
// chains make a few dozen; 2^20 takes well under a second, and a path beyond it fails.
constexpr int64_t kTlMaxNameConstraintComparisons = int64_t{1} << 20;

}  // namespace orv
