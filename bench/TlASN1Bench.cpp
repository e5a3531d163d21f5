// Matching every certificate of the system CA bundle against the certificate schema (the
// bundle is parsed at every start), against OpenSSL's d2i_X509 on the same DER.
#include <benchmark/benchmark.h>

#include <openssl/x509.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tls/certificates/TlASN1.h"
#include "tls/foundation/TlBase64.h"

namespace {

using orv::TBytes;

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
      if (bodyEnd == std::string::npos) break;
      const std::string body = text.substr(at + begin.size(), bodyEnd - at - begin.size());
      out.push_back(orv::TBase64::Decode(TBytes(body.begin(), body.end())));
      at = bodyEnd + end.size();
    }
    return out;
  }();
  return certs;
}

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

}  // namespace
