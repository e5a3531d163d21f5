// One check cycle over many loopback hosts (one `openssl s_server` answering on behalf of
// all of them, plus closed ports), and one host's check, against `openssl s_client` doing
// the same handshake once per host. CPU time per host is what matters: the cycle is
// sequential by design, but its connections run threads of their own, so the cycle's
// figure is the whole process's CPU time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/Core.CertChecker.h"
#include "engine/Core.CertWorker.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/support/CpuTime.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace orv;

struct TPeer {
  test::TTempDir Dir;
  std::unique_ptr<test::TOpenSSLServer> Server;
  TPeer() {
    test::MakeSelfSignedCertificate(Dir.Path(), "rsa:2048");
    Server = std::make_unique<test::TOpenSSLServer>(std::vector<std::string>{
        "-cert", (Dir.Path() / "cert.pem").string(), "-key", (Dir.Path() / "key.pem").string(), "-quiet"});
  }
};

TPeer& Peer() {
  static TPeer peer;
  return peer;
}

void BM_CheckOneHost(benchmark::State& state) {
  const int32_t port = Peer().Server->Port();
  for (auto _ : state) {
    TCertChecker checker(nullptr, false);
    benchmark::DoNotOptimize(checker.Check("localhost", port, 10));
  }
}
BENCHMARK(BM_CheckOneHost)->Unit(benchmark::kMillisecond);

void BM_OpenSSLClientOneHost(benchmark::State& state) {
  const std::string command = "openssl s_client -connect 127.0.0.1:" + std::to_string(Peer().Server->Port()) +
                              " -servername localhost </dev/null >/dev/null 2>&1";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}
// The client runs in another process: only wall time is comparable.
BENCHMARK(BM_OpenSSLClientOneHost)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CycleOf200HostsAnd10ClosedPorts(benchmark::State& state) {
  test::TTempDir home;
  test::TScopedEnv homeEnv("HOME", home.Path().c_str());
  test::TScopedEnv dataEnv("XDG_DATA_HOME", nullptr);
  THostManager& manager = HostManager();
  for (int i = 0; i < 200; ++i) manager.Add("localhost", Peer().Server->Port(), "");
  const test::TLoopbackPort closed[10];
  for (const test::TLoopbackPort& port : closed) manager.Add("127.0.0.1", port.Port(), "");
  TCertCheckThread worker(manager);
  double cpuSeconds = 0;
  for (auto _ : state) {
    const double start = test::ProcessCpuSeconds();
    worker.DoCheckCycle();
    cpuSeconds += test::ProcessCpuSeconds() - start;
  }
  constexpr double kHosts = 210;
  state.counters["cpu_ms_per_host"] =
      benchmark::Counter(cpuSeconds * 1000.0 / kHosts, benchmark::Counter::kAvgIterations);
  FreeHostManager();
  FreeSettings();
  FreeDB();
}
BENCHMARK(BM_CycleOf200HostsAnd10ClosedPorts)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
