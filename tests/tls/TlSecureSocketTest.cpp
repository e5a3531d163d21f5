#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <limits>
#include <vector>

#include "tests/tls/LoopbackSockets.h"
#include "tls/client/TlSecureSocket.h"
#include "tls/foundation/TlUtils.h"

namespace orv {
namespace {

std::unique_ptr<TSecureSocket> MakeSocket(int32_t port) {
  return std::make_unique<TSecureSocket>(nullptr, "", "127.0.0.1", port, TIPVersion::ivIPv4, true);
}

TEST(TlSecureSocketTest, TimeoutReachesTheTransport) {
  auto s = MakeSocket(443);
  s->SetTimeout(0);  // a first 0 changes nothing: transport defaults stay
  EXPECT_EQ(s->Vio().GetConnectionTimeout(), 0);
  EXPECT_EQ(s->Vio().GetReceiveTimeout(), 30);
  s->SetTimeout(7);
  EXPECT_EQ(s->Timeout(), 7);
  EXPECT_EQ(s->TimeoutMilliseconds(), 7000);
  EXPECT_EQ(s->Vio().GetConnectionTimeout(), 7);
  EXPECT_EQ(s->Vio().GetReceiveTimeout(), 7);
  EXPECT_EQ(s->Vio().GetSendTimeout(), 7);
  s->SetTimeout(0);  // now 0 means no limit
  EXPECT_EQ(s->Timeout(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(s->TimeoutMilliseconds(), std::numeric_limits<int32_t>::max());
}

TEST(TlSecureSocketTest, HooksMoveBytesBothWays) {
  test::TLoopbackListener listener;
  auto s = MakeSocket(listener.Port());
  s->SetTimeout(5);
  s->Connect();
  const int peer = listener.Accept();
  std::vector<uint8_t> out(100000);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> received;
  std::thread reader([&] {
    std::vector<uint8_t> chunk(65536);
    while (received.size() < out.size()) {
      const ssize_t n = ::recv(peer, chunk.data(), chunk.size(), 0);
      if (n <= 0) break;
      received.insert(received.end(), chunk.begin(), chunk.begin() + n);
    }
  });
  s->SendDataToRemote(out.data(), 0, static_cast<int32_t>(out.size()));
  reader.join();
  EXPECT_EQ(received, out);

  const uint8_t reply[3] = {1, 2, 3};
  ASSERT_EQ(::send(peer, reply, 3, MSG_NOSIGNAL), 3);
  uint8_t in[8];
  EXPECT_EQ(s->ReceiveDataFromRemote(in, 0, 8), 3);
  ::close(peer);
  EXPECT_EQ(s->ReceiveDataFromRemote(in, 0, 8), 0);  // the peer closed: no exception
  s->Close();
}

TEST(TlSecureSocketTest, WritingToAClosedTransportRaisesItsText) {
  test::TLoopbackListener listener;
  auto s = MakeSocket(listener.Port());
  s->Connect();
  s->Vio().Close();
  const uint8_t b[4] = {};
  try {
    s->SendDataToRemote(b, 0, 4);
    FAIL();
  } catch (const SocketException& e) {
    EXPECT_EQ(e.Message, "Error on data writing to the connection: Invalid socket");
  }
}

TEST(TlSecureSocketTest, FailedConnectLeavesTheTransportTextAsLastException) {
  const test::TLoopbackPort closed;
  auto s = MakeSocket(closed.Port());
  EXPECT_THROW(s->Connect(), SocketException);
  const Exception* last = s->GetLastException();
  ASSERT_NE(last, nullptr);
  EXPECT_NE(last->Message.find("Connection refused"), std::string::npos);
  const auto* socketError = dynamic_cast<const SocketException*>(last);
  ASSERT_NE(socketError, nullptr);
  EXPECT_EQ(socketError->ErrorCode, ECONNREFUSED);
  // A copy keeps the error number.
  const auto copy = CloneException(last);
  ASSERT_NE(dynamic_cast<const SocketException*>(copy.get()), nullptr);
  EXPECT_EQ(static_cast<const SocketException*>(copy.get())->ErrorCode, ECONNREFUSED);
}

TEST(TlSecureSocketTest, CancelledTokenEndsTheConnect) {
  test::TLoopbackListener listener;
  auto s = MakeSocket(listener.Port());
  TTlCancellationToken token;
  token.Cancel();
  EXPECT_THROW(s->Connect(&token), Exception);
}

TEST(TlSecureSocketTest, ShutdownNeverRaises) {
  auto s = MakeSocket(443);
  EXPECT_NO_THROW(s->Shutdown());
  test::TLoopbackListener listener;
  auto c = MakeSocket(listener.Port());
  c->Connect();
  EXPECT_NO_THROW(c->Shutdown());
  EXPECT_NO_THROW(c->Close());
}

}  // namespace
}  // namespace orv
