// One full TLS handshake (no resumption) against a loopback `openssl s_server`, by our
// client and, in the same run, by libssl's client limited to the same version, group and
// suites: TLS 1.3 with x25519 and an RSA-2048 or an ECDSA P-256 certificate, and TLS 1.2
// ECDHE-RSA. The time is the client process's CPU time per handshake (connect, handshake,
// close); the server is another process and is not counted. Both clients validate the
// self-signed certificate as their trust anchor and match the host name "localhost".
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/CpuTime.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/client/TlSSLClient.h"

namespace {

using namespace orv;

enum class TConfig { Tls13Rsa2048, Tls13EcdsaP256, Tls12EcdheRsa };

struct TConfigInfo {
  const char* NewKey;               // as `openssl req -newkey` takes it
  std::vector<std::string> Server;  // s_server's version, group and suite limits
  TTlSSLProtocol Protocol;
  std::vector<TTlSSLCipherAlgorithm> OurSuites;
  const char* LibsslSuites;  // TLS 1.3 suites or the TLS 1.2 cipher list
};

const TConfigInfo& Info(TConfig config) {
  using A = TTlSSLCipherAlgorithm;
  static const std::map<TConfig, TConfigInfo> infos = {
      {TConfig::Tls13Rsa2048,
       {"rsa:2048",
        {"-tls1_3", "-groups", "X25519", "-ciphersuites", "TLS_AES_128_GCM_SHA256"},
        TTlSSLProtocol::spTls13,
        {A::caAES_128_GCM_SHA256},
        "TLS_AES_128_GCM_SHA256"}},
      {TConfig::Tls13EcdsaP256,
       {"ec -pkeyopt ec_paramgen_curve:P-256",
        {"-tls1_3", "-groups", "X25519", "-ciphersuites", "TLS_AES_128_GCM_SHA256"},
        TTlSSLProtocol::spTls13,
        {A::caAES_128_GCM_SHA256},
        "TLS_AES_128_GCM_SHA256"}},
      {TConfig::Tls12EcdheRsa,
       {"rsa:2048",
        {"-tls1_2", "-groups", "X25519", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"},
        TTlSSLProtocol::spTls12,
        {A::caECDHE_RSA_AES_128_GCM_SHA256},
        "ECDHE-RSA-AES128-GCM-SHA256"}},
  };
  return infos.at(config);
}

// One s_server per configuration, started on first use and kept for the whole run.
struct TPeer {
  test::TTempDir Dir;
  std::unique_ptr<test::TOpenSSLServer> Server;
  std::string CertFile() const { return (Dir.Path() / "cert.pem").string(); }
  explicit TPeer(const TConfigInfo& info) {
    test::MakeSelfSignedCertificate(Dir.Path(), info.NewKey);
    std::vector<std::string> args = {"-cert", CertFile(), "-key", (Dir.Path() / "key.pem").string(), "-quiet"};
    args.insert(args.end(), info.Server.begin(), info.Server.end());
    Server = std::make_unique<test::TOpenSSLServer>(args);
  }
};

TPeer& Peer(TConfig config) {
  static std::map<TConfig, std::unique_ptr<TPeer>> peers;
  auto& peer = peers[config];
  if (!peer) peer = std::make_unique<TPeer>(Info(config));
  return *peer;
}

// One handshake per iteration, timed in process CPU, after one untimed warm-up (the first
// use builds lazily made tables). A failure ends the benchmark with its message.
template <class F>
void TimeHandshakes(benchmark::State& state, F&& handshake) {
  try {
    handshake();
    for (auto _ : state) {
      const double start = test::ProcessCpuSeconds();
      handshake();
      state.SetIterationTime(test::ProcessCpuSeconds() - start);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// ---- Our client ----

void OurHandshake(TConfig config, int port) {
  const TConfigInfo& info = Info(config);
  TTlSSLClient client;
  client.SetHostName("127.0.0.1");
  client.SetPort(port);
  client.SetTimeout(10);
  client.SetNonBlocking(false);  // as the engine's check: no background receive after the handshake
  client.SetProtocols(TTlSSLProtocols{info.Protocol});
  client.SetCipherSuites(info.OurSuites);
  client.SecurityOptions().ServerName = "localhost";
  client.SecurityOptions().TrustSelfSignedCertificate = true;
  client.SecurityOptions().DisableCRLValidation = true;
  bool trusted = false;
  client.OnServerCertificateValidation = [&](void*, TTlCertificate*, const std::vector<TTlCertificate*>&,
                                             TTlCertificateStatusSet& errors) { trusted = errors.Empty(); };
  client.Connect();
  client.SetIsSecure(true);
  if (!trusted || client.SessionInfo() == nullptr || client.SessionInfo()->Protocol != info.Protocol)
    throw std::runtime_error("our handshake did not give the expected trusted session");
  client.Disconnect();
}

void BM_Ours(benchmark::State& state, TConfig config) {
  TimeHandshakes(state, [config] { OurHandshake(config, Peer(config).Server->Port()); });
}

// ---- libssl's client ----

struct TSslCtxFree {
  void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};

std::unique_ptr<SSL_CTX, TSslCtxFree> MakeLibsslContext(TConfig config) {
  const TConfigInfo& info = Info(config);
  std::unique_ptr<SSL_CTX, TSslCtxFree> ctx(SSL_CTX_new(TLS_client_method()));
  const int version = info.Protocol == TTlSSLProtocol::spTls13 ? TLS1_3_VERSION : TLS1_2_VERSION;
  bool ok = ctx && SSL_CTX_set_min_proto_version(ctx.get(), version) == 1 &&
            SSL_CTX_set_max_proto_version(ctx.get(), version) == 1 && SSL_CTX_set1_groups_list(ctx.get(), "X25519") == 1 &&
            SSL_CTX_load_verify_locations(ctx.get(), Peer(config).CertFile().c_str(), nullptr) == 1;
  if (ok && version == TLS1_3_VERSION) ok = SSL_CTX_set_ciphersuites(ctx.get(), info.LibsslSuites) == 1;
  if (ok && version == TLS1_2_VERSION) ok = SSL_CTX_set_cipher_list(ctx.get(), info.LibsslSuites) == 1;
  if (!ok) throw std::runtime_error("cannot set up the libssl context");
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  // Full handshakes only.
  SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(ctx.get(), SSL_OP_NO_TICKET);
  return ctx;
}

int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot connect to the loopback server");
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

void LibsslHandshake(SSL_CTX* ctx, int port) {
  const int fd = ConnectLoopback(port);
  SSL* ssl = SSL_new(ctx);
  bool ok = ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && SSL_set_tlsext_host_name(ssl, "localhost") == 1 &&
            SSL_set1_host(ssl, "localhost") == 1 && SSL_connect(ssl) == 1 &&
            SSL_get_verify_result(ssl) == X509_V_OK;
  if (ok) SSL_shutdown(ssl);
  SSL_free(ssl);
  ::close(fd);
  if (!ok) throw std::runtime_error("the libssl handshake failed");
}

void BM_Libssl(benchmark::State& state, TConfig config) {
  std::unique_ptr<SSL_CTX, TSslCtxFree> ctx;
  TimeHandshakes(state, [&] {
    if (!ctx) ctx = MakeLibsslContext(config);
    LibsslHandshake(ctx.get(), Peer(config).Server->Port());
  });
}

#define ORV_HANDSHAKE_BENCH(config)                                                                    \
  BENCHMARK_CAPTURE(BM_Ours, config, TConfig::config)->UseManualTime()->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(BM_Libssl, config, TConfig::config)->UseManualTime()->Unit(benchmark::kMicrosecond)

ORV_HANDSHAKE_BENCH(Tls13Rsa2048);
ORV_HANDSHAKE_BENCH(Tls13EcdsaP256);
ORV_HANDSHAKE_BENCH(Tls12EcdheRsa);

}  // namespace
