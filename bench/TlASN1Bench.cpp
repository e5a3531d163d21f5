// Matching every certificate of the system CA bundle against the certificate schema (the
// bundle is parsed at every start), against OpenSSL's d2i_X509 on the same DER. And the
// largest certificate a server can send made of empty extension entries (125,000 empty
// DistributionPoints or dNSNames, 250 KB): importing it and decoding its extensions, against
// d2i_X509 and X509_get_ext_d2i of the same extension; "held_MB" is what the decoded
// certificate holds on the heap.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/LibcryptoPki.h"
#include "tls/certificates/TlASN1.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/foundation/TlBase64.h"

namespace {

using orv::TBytes;

// Decodes the bundle's PEM text to DER on the first call and keeps the result for the life of the
// program, so the benchmarks, which call it before their timed loops, do not time the reading or
// the Base64 work. A file that cannot be opened gives empty text and so an empty vector, which the
// callers test for.
const std::vector<TBytes>& Bundle() {
  static const std::vector<TBytes> certs = [] {
    std::vector<TBytes> out;
    std::ifstream in("/etc/ssl/certs/ca-certificates.crt");
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    const std::string begin = "-----BEGIN CERTIFICATE-----";
    const std::string end = "-----END CERTIFICATE-----";
    size_t at = 0;
    while ((at = text.find(begin, at)) != std::string::npos) {
      const size_t bodyEnd = text.find(end, at);
      // A begin marker with no end marker after it ends the scan; the certificates found so far
      // are kept.
      if (bodyEnd == std::string::npos) break;
      const std::string body = text.substr(at + begin.size(), bodyEnd - at - begin.size());
      out.push_back(orv::TBase64::Decode(TBytes(body.begin(), body.end())));
      // Searching on from behind the end marker skips comments and blank lines between the blocks.
      at = bodyEnd + end.size();
    }
    return out;
  }();
  return certs;
}

// Counts DER octets, not the longer PEM text, so the throughput of both bundle benchmarks rests on
// the same number.
int64_t BundleBytes() {
  int64_t total = 0;
  for (const TBytes& c : Bundle()) total += static_cast<int64_t>(c.size());
  return total;
}

void BM_Ours_MatchBundle(benchmark::State& state) {
  const std::vector<TBytes>& certs = Bundle();
  if (certs.empty()) state.SkipWithError("no CA bundle");
  for (auto _ : state) {
    for (const TBytes& der : certs) {
      // A new compiler for every certificate puts its construction and destruction in the measured
      // time, as the OpenSSL side pays for creating and freeing its X509.
      orv::TTlASN1Compiler compiler;
      benchmark::DoNotOptimize(compiler.Parse(orv::TTlASN1Description::asn1_CERTIFICATE_DESC, der));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(certs.size()));
  state.SetBytesProcessed(state.iterations() * BundleBytes());
}
BENCHMARK(BM_Ours_MatchBundle);

void BM_OpenSSL_d2i_X509Bundle(benchmark::State& state) {
  const std::vector<TBytes>& certs = Bundle();
  if (certs.empty()) state.SkipWithError("no CA bundle");
  for (auto _ : state) {
    for (const TBytes& der : certs) {
      // d2i_X509 moves the pointer it is given past what it read, so it gets a copy.
      const unsigned char* p = der.data();
      X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
      benchmark::DoNotOptimize(x);
      X509_free(x);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(certs.size()));
  state.SetBytesProcessed(state.iterations() * BundleBytes());
}
BENCHMARK(BM_OpenSSL_d2i_X509Bundle);

// A leaf whose extension (cRLDistributionPoints or subjectAltName) holds 125,000 empty
// entries of two octets, as the checks' tests make it.
const TBytes& HostileLeaf(bool names) {
  // Both leaves are made on the first call, whichever is asked for; index 0 holds the distribution
  // points and index 1 the names.
  static const std::vector<TBytes> leaves = [] {
    std::vector<TBytes> out;
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    orv::test::TLibcryptoPki pki(dir);
    pki.Make("bench-ca", orv::test::TCertSpec().Named("Bench CA").AsCA());
    // The order of these pairs fixes the indexes used by the return below. With a zero length
    // after it, 0x30 is an empty SEQUENCE and 0x82 an empty dNSName (context tag 2).
    for (const auto& [oid, entry] : {std::pair<const char*, uint8_t>{"2.5.29.31", 0x30}, {"2.5.29.17", 0x82}}) {
      std::vector<uint8_t> entries;
      // 125,000 entries of 2 octets make 250,000 octets of content, which Der then wraps in one
      // outer SEQUENCE.
      for (int i = 0; i < 125000; ++i) entries.insert(entries.end(), {entry, 0x00});
      pki.Make("bench-leaf", orv::test::TCertSpec().IssuedBy("bench-ca").With({oid, orv::test::Der(0x30, entries)}));
      // The DER is taken before the next pass makes another leaf under the same name.
      out.push_back(pki.DerOf("bench-leaf"));
    }
    for (const char* file : {"bench-ca.pem", "bench-ca.key", "bench-leaf.pem", "bench-leaf.key"})
      std::filesystem::remove(dir / file);
    return out;
  }();
  return leaves[names ? 1 : 0];
}

// glibc's count of allocated bytes in its arenas; mallinfo2 reports it as size_t, where the older
// mallinfo has int fields.
size_t HeapInUse() { return mallinfo2().uordblks; }

void BM_Ours_HostileExtensions(benchmark::State& state) {
  const TBytes& der = HostileLeaf(state.range(0) != 0);
  double held = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    orv::TTlCertificate certificate;
    size_t position = 0;
    certificate.ImportFrom(der, position);
    benchmark::DoNotOptimize(certificate.GetExtensions().Count());
    // Read while the certificate is still alive, since its destructor runs at the end of the
    // iteration. Each pass overwrites the value, so the counter shows the last one.
    held = static_cast<double>(HeapInUse() - before) / 1e6;
  }
  state.counters["held_MB"] = held;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(der.size()));
}
BENCHMARK(BM_Ours_HostileExtensions)->Arg(0)->Arg(1)->ArgName("names")->Unit(benchmark::kMillisecond);

void BM_OpenSSL_HostileExtensions(benchmark::State& state) {
  const bool names = state.range(0) != 0;
  const TBytes& der = HostileLeaf(names);
  double held = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    const unsigned char* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    // The decoded extension is an object of its own that the caller must free, apart from the
    // X509. The NID has to agree with the leaf chosen by the same flag.
    void* decoded = X509_get_ext_d2i(x, names ? NID_subject_alt_name : NID_crl_distribution_points, nullptr, nullptr);
    benchmark::DoNotOptimize(decoded);
    // Taken before anything is freed, so it covers both the X509 and the decoded extension.
    held = static_cast<double>(HeapInUse() - before) / 1e6;
    // The void pointer has lost its type, so the flag that chose the NID also chooses the matching
    // free function.
    if (names) {
      GENERAL_NAMES_free(static_cast<GENERAL_NAMES*>(decoded));
    } else {
      CRL_DIST_POINTS_free(static_cast<CRL_DIST_POINTS*>(decoded));
    }
    X509_free(x);
  }
  state.counters["held_MB"] = held;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(der.size()));
}
// Argument 0 runs the distribution points and 1 the names, the same cases as for our importer, so
// the results pair up.
BENCHMARK(BM_OpenSSL_HostileExtensions)->Arg(0)->Arg(1)->ArgName("names")->Unit(benchmark::kMillisecond);

}  // namespace
