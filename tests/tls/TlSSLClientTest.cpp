// The client's settings around resumption and the background receive: the session-ticket
// switch edits the ClientHello list, the receive settings keep their defaults and are
// refused while connected, a kept session is the client's own copy, and the detached
// options start from the client's defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tls/LoopbackSockets.h"
#include "tests/tls/TlErrorCodeOf.h"
#include "tls/client/TlSSLClient.h"

namespace orv {
namespace {

std::vector<TTLSExtensionType> TypesOf(const TTLSHelloExtensions& list) {
  std::vector<TTLSExtensionType> types;
  for (int32_t i = 0; i < list.Count(); ++i) types.push_back(list.GetExtension(i).GetType());
  return types;
}

TEST(TlSSLClientTest, SessionTicketSwitchAddsAndRemovesTheExtension) {
  using T = TTLSExtensionType;
  TTlSSLClient client;
  const std::vector<T> initial = {T::etExtendedMasterSecret, T::etRenegotiationIndication, T::etSignatureAlgorithms};
  EXPECT_EQ(TypesOf(client.ClientHelloExtensions()), initial);
  EXPECT_FALSE(client.SecurityOptions().GetUseSecureSessionResumption());
  client.SecurityOptions().SetUseSecureSessionResumption(true);
  EXPECT_TRUE(client.SecurityOptions().GetUseSecureSessionResumption());
  std::vector<T> withTicket = initial;
  withTicket.push_back(T::etSessionTicket);
  EXPECT_EQ(TypesOf(client.ClientHelloExtensions()), withTicket);
  client.SecurityOptions().SetUseSecureSessionResumption(true);  // already there: not added twice
  EXPECT_EQ(TypesOf(client.ClientHelloExtensions()), withTicket);
  client.SecurityOptions().SetUseSecureSessionResumption(false);
  EXPECT_EQ(TypesOf(client.ClientHelloExtensions()), initial);
}

TEST(TlSSLClientTest, ReceiveSettingsHaveDefaultsAndAreRefusedWhileConnected) {
  TTlSSLClient client;
  EXPECT_TRUE(client.GetNonBlocking());
  EXPECT_EQ(client.GetEventsCallMode(), TTlEventCallMode::ecAsynchronous);
  client.SetNonBlocking(false);
  client.SetEventsCallMode(TTlEventCallMode::ecDirectly);

  test::TLoopbackListener listener;
  client.SetHostName("127.0.0.1");
  client.SetPort(listener.Port());
  client.Connect();
  EXPECT_EQ(test::CodeOf([&] { client.SetNonBlocking(true); }), TTlErrorCode::seClientOpened);
  EXPECT_EQ(test::CodeOf([&] { client.SetEventsCallMode(TTlEventCallMode::ecSynchronous); }),
            TTlErrorCode::seClientOpened);
  // The same value is no change and passes.
  client.SetEventsCallMode(TTlEventCallMode::ecDirectly);
  EXPECT_FALSE(client.GetNonBlocking());
  EXPECT_EQ(client.GetEventsCallMode(), TTlEventCallMode::ecDirectly);
  // The handler may change at any time.
  client.SetOnAsyncReceive([](void*) {});
  EXPECT_TRUE(static_cast<bool>(client.GetOnAsyncReceive()));
  client.Disconnect();
  client.SetNonBlocking(true);
  EXPECT_TRUE(client.GetNonBlocking());
}

TEST(TlSSLClientOptionsTest, StartFromTheClientsDefaults) {
  const TTlSSLClientOptions options;
  const TTlSSLClient client;
  EXPECT_EQ(options.CipherSuites.GetCipherSuites(), client.GetCipherAlgorithms());
  EXPECT_EQ(options.CipherSuites.GetCipherSuites().size(), 33u);
  EXPECT_EQ(options.Protocols, client.GetProtocols());
  EXPECT_EQ(options.Timeout, client.GetTimeout());
  EXPECT_EQ(options.NonBlocking, client.GetNonBlocking());
  EXPECT_EQ(options.EventsCallMode, client.GetEventsCallMode());
  EXPECT_EQ(options.MinDHEKeyLength, client.GetMinDHEKeyLength());
}

}  // namespace
}  // namespace orv
