// The whole server-chain check (ordering, path search, validation with path lengths and
// name constraints, host name) on the longest chains of the constraint fixtures and on a
// hostile one (fifty same-subject decoy intermediates with 12288-bit keys sent before the
// real one), with the system CA bundle plus the fixtures' roots as the root store, against
// OpenSSL's X509_verify_cert on the same certificates and bundle in the same run. Each
// iteration decodes the certificates afresh, as a handshake does. The figures that matter
// are the ratios ours / OpenSSL of each pair, and for the decoys the time itself: the
// search stops once its work budget is spent (and reports the chain broken), where OpenSSL
// picks the real intermediate by its key identifier. A store of thousands of CAs of one name,
// rejected for servers, before the root that issued the leaf: the time as their number grows,
// ours beside OpenSSL's. Run from the build directory.
#include <benchmark/benchmark.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.DateTime.h"
#include "tests/engine/SameNameStore.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlSystemRootStorage.h"
#include "tls/client/TlTLSCertificateChain.h"
#include "tls/foundation/TlUtils.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

fs::path Fixtures(const char* pki) {
  return fs::absolute(fs::path(__FILE__).parent_path() / ".." / "tests" / "tls" / "fixtures" / pki);
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The system bundle and the fixtures' roots in one file, the root store of both sides.
const std::string& RootFile() {
  static const std::string file = [] {
    const fs::path path = fs::temp_directory_path() / "orvanta-chain-bench-roots.pem";
    std::ofstream(path, std::ios::binary) << ReadText("/etc/ssl/certs/ca-certificates.crt")
                                          << ReadText(Fixtures("paths") / "roots.pem")
                                          << ReadText(Fixtures("strict") / "roots.pem");
    setenv("SSL_CERT_FILE", path.c_str(), 1);
    FreeCryptoAPIStorages();
    CreateCryptoAPIStorages();
    return path.string();
  }();
  return file;
}

// The fixtures' clock, 2030-06-15 12:00:00 UTC (X509 time and our UTC clock).
constexpr time_t kNow = 1907755200;

struct TChainCase {
  const char* Name;
  const char* Pki;                // fixture folder
  std::vector<std::string> Sent;  // leaf first; a bundle adds all its certificates
  const char* Host;
  bool OursPasses;
  bool OpenSslPasses;
};

const TChainCase kCases[] = {
    {"pathlen_rekeyed_5", "paths", {"leaf-pl1-rekey-sub", "pl1-rekey-sub", "pl1-rekey", "pl1"}, "pl.test", true, true},
    {"name_constraints_3", "paths", {"leaf-dns", "nc-dns"}, "www.good.test", true, true},
    // OpenSSL does not go back from a failing path: its verdict is a failure, reached
    // after the same work.
    {"second_path_3", "paths", {"leaf-y", "y-constrained", "y-free"}, "www.y.test", true, false},
    // Fifty same-subject decoys with 12288-bit keys sent before the real intermediate:
    // with 4096-bit exponents (refused when read) and with 33-bit ones (verified until the
    // search's work budget is spent).
    {"decoys_12288_e4096_52", "strict", {"leaf-decoyed", "decoys-12288", "decoyed"}, "localhost", false, false},
    {"decoys_12288_e33_52", "strict", {"leaf-decoyed", "decoys-12288-e33", "decoyed"}, "localhost", false, false},
};

// The PEM text of each certificate sent, bundles split.
std::vector<std::string> PemTexts(const TChainCase& c) {
  std::vector<std::string> out;
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----\n";
  for (const std::string& name : c.Sent) {
    const std::string text = ReadText(Fixtures(c.Pki) / (name + ".pem"));
    for (size_t start = 0, end; (end = text.find(kEnd, start)) != std::string::npos; start = end + kEnd.size())
      out.push_back(text.substr(start, end + kEnd.size() - start));
  }
  return out;
}

void BM_ChainCheck_Ours(benchmark::State& state) {
  const TChainCase& c = kCases[state.range(0)];
  state.SetLabel(c.Name);
  RootFile();
  SetClockForTesting([] { return UTCToLocal(UnixToDateTime(kNow)); });
  const std::vector<std::string> pems = PemTexts(c);
  bool ok = true;
  for (auto _ : state) {
    std::vector<std::unique_ptr<TTlCertificate>> owned;
    std::vector<TTlCertificate*> received;
    for (const std::string& pem : pems) {
      owned.push_back(std::make_unique<TTlCertificate>());
      size_t position = 0;
      owned.back()->ImportFrom(std::span(reinterpret_cast<const uint8_t*>(pem.data()), pem.size()), position);
      received.push_back(owned.back().get());
    }
    TTlChainCheckOptions options;
    options.ServerName = c.Host;
    bool passed = false;
    try {
      passed = TTlTLSCertificateChain::VerifyChain(received, options).Empty();
    } catch (const ETlError&) {
      // A refused key ends the check as a TLS error.
    }
    ok = ok && passed == c.OursPasses;
  }
  SetClockForTesting({});
  if (!ok) state.SkipWithError("the chain was not judged as expected");
}
BENCHMARK(BM_ChainCheck_Ours)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_ChainCheck_OpenSSL(benchmark::State& state) {
  const TChainCase& c = kCases[state.range(0)];
  state.SetLabel(c.Name);
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  X509_STORE_load_file(store.get(), RootFile().c_str());
  const std::vector<std::string> pems = PemTexts(c);
  bool ok = true;
  for (auto _ : state) {
    std::vector<X509*> certs;
    for (const std::string& pem : pems) {
      BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
      certs.push_back(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
      BIO_free(bio);
    }
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    for (size_t i = 1; i < certs.size(); ++i) sk_X509_push(untrusted, certs[i]);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store.get(), certs[0], untrusted);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
    X509_VERIFY_PARAM_set_time(param, kNow);
    X509_VERIFY_PARAM_set1_host(param, c.Host, 0);
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_X509_STRICT);
    X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER);
    ok = ok && (X509_verify_cert(ctx) == 1) == c.OpenSslPasses;
    X509_STORE_CTX_free(ctx);
    sk_X509_free(untrusted);
    for (X509* x : certs) X509_free(x);
  }
  if (!ok) state.SkipWithError("the chain was not judged as expected");
}
BENCHMARK(BM_ChainCheck_OpenSSL)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// A trust store of count CAs that share one root's name, each with a key of its own and
// rejected for TLS servers, before that root; the server sends its leaf alone. The figure that
// matters is how the time grows with count (none, 1,000, 4,000, 9,999): each candidate is looked up
// by name and key, so it grows about linearly, as OpenSSL's does.
const test::TSameNameStore& SameNameStore() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / "orvanta-chain-bench-namesakes";
    fs::create_directories(d);
    return d;
  }();
  static const test::TSameNameStore store(dir, 9999);
  return store;
}

// The bundle of count namesakes, the system store read from it (once for each count: the
// benchmark calls its function again as it settles its number of iterations).
void UseSameNameBundle(int count) {
  static int current = -1;
  if (count == current) return;
  setenv("SSL_CERT_FILE", SameNameStore().Bundle(count).c_str(), 1);
  FreeCryptoAPIStorages();
  (void)GetGlobalRootStorage().GetCertificates();
  current = count;
}

void BM_SameNameStore_Ours(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  UseSameNameBundle(count);
  const std::string pem = ReadText(SameNameStore().Leaf());
  bool ok = true;
  for (auto _ : state) {
    TTlCertificate leaf;
    size_t position = 0;
    leaf.ImportFrom(std::span(reinterpret_cast<const uint8_t*>(pem.data()), pem.size()), position);
    std::vector<TTlCertificate*> received{&leaf};
    TTlChainCheckOptions options;
    options.ServerName = "localhost";
    ok = ok && TTlTLSCertificateChain::VerifyChain(received, options).Empty();
  }
  if (!ok) state.SkipWithError("the chain was not judged as expected");
}
BENCHMARK(BM_SameNameStore_Ours)->Arg(0)->Arg(1000)->Arg(4000)->Arg(9999)->Unit(benchmark::kMicrosecond);

void BM_SameNameStore_OpenSSL(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  static std::map<int, std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>> stores;
  auto [at, made] = stores.try_emplace(count, nullptr, X509_STORE_free);
  if (made) {
    at->second.reset(X509_STORE_new());
    X509_STORE_load_file(at->second.get(), SameNameStore().Bundle(count).c_str());
  }
  X509_STORE* store = at->second.get();
  const std::string pem = ReadText(SameNameStore().Leaf());
  bool ok = true;
  for (auto _ : state) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* leaf = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, leaf, nullptr);
    X509_VERIFY_PARAM_set1_host(X509_STORE_CTX_get0_param(ctx), "localhost", 0);
    X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER);
    ok = ok && X509_verify_cert(ctx) == 1;
    X509_STORE_CTX_free(ctx);
    X509_free(leaf);
  }
  if (!ok) state.SkipWithError("the chain was not judged as expected");
}
BENCHMARK(BM_SameNameStore_OpenSSL)->Arg(0)->Arg(1000)->Arg(4000)->Arg(9999)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orv
