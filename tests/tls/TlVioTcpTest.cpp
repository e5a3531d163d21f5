#include <gtest/gtest.h>

#include <netdb.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/HostsFile.h"
#include "tests/tls/LoopbackSockets.h"
#include "tls/client/TlVioTcp.h"

namespace orv {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::unique_ptr<TTlVioTcp> MakeTcp(const std::string& host, int32_t port, int32_t timeout = 0,
                                   TIPVersion version = TIPVersion::ivIPv4) {
  auto vio = std::make_unique<TTlVioTcp>(nullptr, "", host, port, version);
  if (timeout > 0) vio->SetTimeout(timeout);
  return vio;
}

TEST(TlVioTcpTest, RefusedConnectionGivesTheSystemTextAndNumber) {
  const test::TLoopbackPort closed;
  for (int32_t timeout : {0, 5}) {  // direct, and through the connector thread
    SCOPED_TRACE(timeout);
    auto vio = MakeTcp("127.0.0.1", closed.Port(), timeout);
    const auto start = Clock::now();
    try {
      vio->Connect();
      FAIL() << "connected to a closed port";
    } catch (const SocketException& e) {
      EXPECT_EQ(e.ErrorCode, ECONNREFUSED);
      EXPECT_EQ(e.Message, "Cannot connect to server on host '127.0.0.1':\r\nConnection refused.\r\n"
                           "Socket Error Code: 111($6F)");
    }
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_FALSE(vio->GetConnected());
  }
}

TEST(TlVioTcpTest, UnresolvableNamesFailBeforeAnySocket) {
  // "127.0.0.300" is no address: its last part must not be cut to its low eight bits.
  for (const char* host : {"no-such-host.invalid", "127.0.0.300"}) {
    SCOPED_TRACE(host);
    for (int32_t timeout : {0, 5}) {
      auto vio = MakeTcp(host, 443, timeout);
      try {
        vio->Connect();
        FAIL() << "resolved " << host;
      } catch (const SocketException& e) {
        // The look-up's own reason, as the C library words it, not a left-over error number.
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int error = getaddrinfo(host, nullptr, &hints, &found);
        if (found != nullptr) freeaddrinfo(found);
        ASSERT_NE(error, 0);
        ASSERT_NE(error, EAI_SYSTEM);
        EXPECT_EQ(e.Message, std::string("Unknown host '") + host + "': " + gai_strerror(error));
      }
    }
  }
}

TEST(TlVioTcpTest, ConnectsToIpv4AndIpv6Loopback) {
  // Listening on 127.0.0.1; the port is held on ::1 too, where nothing listens.
  const test::TLoopbackPort port(test::TLoopbackPort::TFamilies::Both);
  port.Listen(false);
  auto vio = MakeTcp("127.0.0.1", port.Port(), 5);
  vio->Connect();
  EXPECT_TRUE(vio->GetConnected());
  EXPECT_EQ(vio->RemoteAddress().ss_family, AF_INET);
  vio->Close();
  EXPECT_FALSE(vio->GetConnected());

  // An IPv6 literal, bare or in brackets, is connected over IPv6 whatever the IP version
  // prefers; nothing listens on ::1 at the IPv4 listener's port.
  auto none = MakeTcp("::1", port.Port(), 0, TIPVersion::ivIPBoth);
  EXPECT_THROW(none->Connect(), SocketException);
  const auto v6listener = test::TLoopbackListener::Ipv6();
  for (const char* host : {"::1", "[::1]"}) {
    for (const TIPVersion version : {TIPVersion::ivIPv4, TIPVersion::ivIPBoth, TIPVersion::ivIPv6}) {
      for (const int32_t timeout : {0, 5}) {
        SCOPED_TRACE(std::string(host) + " version " + std::to_string(int(version)) + " timeout " +
                     std::to_string(timeout));
        auto v6 = MakeTcp(host, v6listener.Port(), timeout, version);
        v6->Connect();
        EXPECT_EQ(v6->RemoteAddress().ss_family, AF_INET6);
      }
    }
  }
}

// Names as a hosts file gives them: one with only an IPv6 address, and one with both
// kinds, whose preferred kind (IPv4 by default) is tried first and the other kind after
// it when it cannot be connected to.
TEST(TlVioTcpTest, NamesWithIpv6AddressesAreConnectedOverIpv6) {
  const std::string hosts = "::1 v6only.test\n127.0.0.1 dual.test\n::1 dual.test\n";
  const std::string seen = test::RunWithHostsFile(hosts, [] {
    const auto family = [](const std::string& host, int32_t port, TIPVersion version) -> std::string {
      auto vio = MakeTcp(host, port, 5, version);
      try {
        vio->Connect();
      } catch (const SocketException& e) {
        return "error " + e.Message;
      }
      return vio->RemoteAddress().ss_family == AF_INET6 ? "v6" : "v4";
    };
    std::string out;
    // One port on both addresses: listening on ::1, and on 127.0.0.1 only held, so that the
    // IPv4 address of dual.test refuses there.
    const test::TLoopbackPort port(test::TLoopbackPort::TFamilies::Both);
    port.Listen(true);
    out += family("v6only.test", port.Port(), TIPVersion::ivIPv4) + ";";
    out += family("dual.test", port.Port(), TIPVersion::ivIPv4) + ";";
    // Both listen: the preferred kind is taken.
    port.Listen(false);
    out += family("dual.test", port.Port(), TIPVersion::ivIPv4) + ";";
    out += family("dual.test", port.Port(), TIPVersion::ivIPBoth) + ";";
    // Neither kind answers: the connect fails with the refusal.
    const test::TLoopbackPort closed(test::TLoopbackPort::TFamilies::Both);
    const std::string none = family("dual.test", closed.Port(), TIPVersion::ivIPv4);
    out += none.find("host 'dual.test':\r\nConnection refused.") != std::string::npos ? "refused" : none;
    return out;
  });
  EXPECT_EQ(seen, "v6;v6;v4;v6;refused");
}

struct TConnectedPair {
  test::TLoopbackListener Listener;
  std::unique_ptr<TTlVioTcp> Vio;
  int Peer = -1;
  explicit TConnectedPair(int32_t timeout = 0) {
    Vio = MakeTcp("127.0.0.1", Listener.Port(), timeout);
    Vio->Connect();
    Peer = Listener.Accept();
  }
  ~TConnectedPair() {
    if (Peer != -1) ::close(Peer);
  }
  void Send(const std::vector<uint8_t>& bytes) const {
    ASSERT_EQ(::send(Peer, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
};

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

TEST(TlVioTcpTest, ReadAheadServesSmallReadsInOrder) {
  TConnectedPair pair;
  const auto sent = Pattern(100);
  pair.Send(sent);
  std::vector<uint8_t> got(100);
  ASSERT_EQ(pair.Vio->Read(got.data(), 0, 10), 10);
  // The other 90 bytes already sit in the read-ahead buffer: no more data needs to come.
  ASSERT_EQ(pair.Vio->Read(got.data(), 10, 90), 90);
  EXPECT_EQ(got, sent);

  const auto big = Pattern(5000);
  pair.Send(big);
  std::vector<uint8_t> got2(5000);
  ASSERT_EQ(pair.Vio->Read(got2.data(), 0, 4096), 4096);
  ASSERT_EQ(pair.Vio->Read(got2.data(), 4096, 904), 904);
  EXPECT_EQ(got2, big);
}

TEST(TlVioTcpTest, WriteDeliversEverything) {
  TConnectedPair pair;
  const auto data = Pattern(1 << 20);
  std::vector<uint8_t> received;
  std::thread reader([&] {
    std::vector<uint8_t> chunk(65536);
    while (received.size() < data.size()) {
      const ssize_t n = ::recv(pair.Peer, chunk.data(), chunk.size(), 0);
      if (n <= 0) break;
      received.insert(received.end(), chunk.begin(), chunk.begin() + n);
    }
  });
  EXPECT_EQ(pair.Vio->Write(data.data(), 0, static_cast<int32_t>(data.size())), static_cast<int32_t>(data.size()));
  reader.join();
  EXPECT_EQ(received, data);
}

TEST(TlVioTcpTest, PeerCloseReadsAsZeroWithoutError) {
  TConnectedPair pair;
  ::close(pair.Peer);
  pair.Peer = -1;
  uint8_t b[16];
  EXPECT_EQ(pair.Vio->ReadNoWait(b, 0, 16), 0);
  EXPECT_EQ(pair.Vio->LastErrorCode(), 0);
  EXPECT_TRUE(pair.Vio->LastError().empty());
}

TEST(TlVioTcpTest, WaitForDataOnIdleSocketAndWithoutSocket) {
  TConnectedPair pair;
  EXPECT_FALSE(pair.Vio->WaitForData(0));
  EXPECT_EQ(pair.Vio->GetAvailable(), 0);
  pair.Send({1, 2, 3});
  EXPECT_TRUE(pair.Vio->WaitForData(2000));
  pair.Vio->Close();
  try {
    (void)pair.Vio->WaitForData(0);
    FAIL();
  } catch (const SocketException& e) {
    EXPECT_EQ(e.Message, "Socket not connected");
  }
  uint8_t b[4];
  EXPECT_THROW((void)pair.Vio->ReadNoWait(b, 0, 4), SocketException);
  EXPECT_EQ(pair.Vio->Write(b, 0, 4), 0);
  EXPECT_EQ(pair.Vio->LastError(), "Error on data writing to the connection: Invalid socket");
}

TEST(TlVioTcpTest, CloseFromAnotherThreadWakesABlockedReceive) {
  TConnectedPair pair(30);
  std::atomic<double> waited{-1};
  std::thread reader([&] {
    uint8_t b[16];
    const auto start = Clock::now();
    (void)pair.Vio->ReadNoWait(b, 0, 16);
    waited = SecondsSince(start);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int fd = pair.Vio->GetSocket();
  pair.Vio->Close();
  reader.join();
  EXPECT_GE(waited.load(), 0.0);
  EXPECT_LT(waited.load(), 1.0);
  // The peer sees the end of the stream at once...
  uint8_t b;
  EXPECT_EQ(::recv(pair.Peer, &b, 1, 0), 0);
  // ...but the number stays taken while a receive on another thread might still use it,
  // so it cannot be handed to an unrelated file; freeing the transport releases it.
  EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  pair.Vio.reset();
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST(TlVioTcpTest, CloseTwiceFiresOnCloseOnceAndNeverConnectedCloses) {
  TConnectedPair pair;
  int fired = 0;
  pair.Vio->SetOnClose([&](void* sender) {
    EXPECT_EQ(sender, pair.Vio.get());
    ++fired;
  });
  pair.Vio->Close();
  pair.Vio->Close();
  EXPECT_EQ(fired, 1);
  auto fresh = MakeTcp("127.0.0.1", 1);
  fresh->Close();
  fresh->Close();
  EXPECT_FALSE(fresh->GetConnected());
}

TEST(TlVioTcpTest, BackgroundReceiveDeliversAndEndsOnPeerClose) {
  TConnectedPair pair;
  std::vector<uint8_t> buffer(64);
  std::atomic<int32_t> got{-1};
  TEvent done;
  pair.Vio->BeginReceive(buffer.data(), 0, 64, [&] {
    got = pair.Vio->EndReceive();
    done.SetEvent();
  });
  EXPECT_THROW(pair.Vio->BeginReceive(buffer.data(), 0, 64, [] {}), Exception);
  pair.Send({9, 8, 7});
  ASSERT_EQ(done.WaitFor(5000), TWaitResult::wrSignaled);
  EXPECT_EQ(got.load(), 3);
  EXPECT_EQ(buffer[0], 9);

  done.ResetEvent();
  pair.Vio->BeginReceive(buffer.data(), 0, 64, [&] {
    try {
      got = pair.Vio->EndReceive();
    } catch (...) {
      got = -2;
    }
    done.SetEvent();
  });
  ::close(pair.Peer);
  pair.Peer = -1;
  ASSERT_EQ(done.WaitFor(5000), TWaitResult::wrSignaled);
  EXPECT_EQ(got.load(), 0);
  pair.Vio->Close();
}

TEST(TlVioTcpTest, EndReceiveWithoutPendingReceiveRaises) {
  TConnectedPair pair;
  try {
    (void)pair.Vio->EndReceive();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Input/Output error");
  }
}

TEST(TlVioTcpTest, BindThenConnectUsesTheBoundAddress) {
  test::TLoopbackListener listener;
  auto vio = MakeTcp("127.0.0.1", listener.Port());
  vio->SetBindAddress("127.0.0.1");
  vio->Bind();
  vio->Connect();
  EXPECT_TRUE(vio->GetConnected());
  try {
    vio->SetBindAddress("127.0.0.2");
    FAIL();
  } catch (const SocketException& e) {
    EXPECT_EQ(e.Message, "Cannot change host for the active connection");
  }
}

}  // namespace
}  // namespace orv
