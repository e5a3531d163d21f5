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

// AssignTo carries every setting over through the destination's own setters: a fresh client
// becomes a copy, switches in the ClientHello list included; a connected one refuses what
// cannot change while connected and keeps its value.
TEST(TlSSLClientTest, AssignToCopiesEverySettingThroughTheSetters) {
  TTlSSLClient source;
  source.SetHostName("example.test");
  source.SetBindAddress("127.0.0.1");
  source.SetPort(8443);
  source.SetTimeout(7);
  source.SetIPVersion(TIPVersion::ivIPBoth);
  source.SetNonBlocking(false);
  source.SetEventsCallMode(TTlEventCallMode::ecDirectly);
  source.SetCipherSuites({TTlSSLCipherAlgorithm::caAES_128_GCM_SHA256, TTlSSLCipherAlgorithm::caRSA_AES_128_CBC_SHA});
  TTlSSLProtocols protocols;
  protocols.Include(TTlSSLProtocol::spTls13);
  source.SetProtocols(protocols);
  source.SetCertName("client");
  source.SetCACertName("ca");
  source.SetDisableInsertEmptyFragment(true);
  source.SetDisableCloseSocketOnShutdownAlert(true);
  source.SetMinDHEKeyLength(2048);
  TProxyOptions proxy;
  proxy.Host = "proxy.test";
  proxy.Port = 3128;
  source.SetProxyOptions(proxy);
  source.SecurityOptions().TrustSelfSignedCertificate = true;
  source.SecurityOptions().ServerName = "name.test";
  source.SecurityOptions().SetUseSecureSessionResumption(true);
  source.SecurityOptions().SetUseExtendedMasterSecret(false);

  TTlSSLClient dest;
  source.AssignTo(dest);
  EXPECT_EQ(dest.GetHostName(), "example.test");
  EXPECT_EQ(dest.GetBindAddress(), "127.0.0.1");
  EXPECT_EQ(dest.GetPort(), 8443);
  EXPECT_EQ(dest.GetTimeout(), 7);
  EXPECT_EQ(dest.GetIPVersion(), TIPVersion::ivIPBoth);
  EXPECT_FALSE(dest.GetNonBlocking());
  EXPECT_EQ(dest.GetEventsCallMode(), TTlEventCallMode::ecDirectly);
  EXPECT_EQ(dest.GetCipherAlgorithms(), source.GetCipherAlgorithms());
  EXPECT_EQ(dest.GetProtocols(), protocols);
  EXPECT_EQ(dest.GetCertName(), "client");
  EXPECT_EQ(dest.GetCACertName(), "ca");
  EXPECT_TRUE(dest.GetDisableInsertEmptyFragment());
  EXPECT_TRUE(dest.GetDisableCloseSocketOnShutdownAlert());
  EXPECT_EQ(dest.GetMinDHEKeyLength(), 2048);
  EXPECT_EQ(dest.GetProxyOptions().Host, "proxy.test");
  EXPECT_EQ(dest.GetProxyOptions().Port, 3128);
  EXPECT_TRUE(dest.SecurityOptions().TrustSelfSignedCertificate);
  EXPECT_EQ(dest.SecurityOptions().ServerName, "name.test");
  EXPECT_EQ(TypesOf(dest.ClientHelloExtensions()), TypesOf(source.ClientHelloExtensions()));

  test::TLoopbackListener listener;
  TTlSSLClient connected;
  connected.SetHostName("127.0.0.1");
  connected.SetPort(listener.Port());
  connected.Connect();
  EXPECT_EQ(test::CodeOf([&] { source.AssignTo(connected); }), TTlErrorCode::seClientOpened);
  EXPECT_EQ(connected.GetHostName(), "127.0.0.1");
  EXPECT_EQ(test::CodeOf([&] { connected.SetProxyOptions(proxy); }), TTlErrorCode::seClientOpened);
  connected.Disconnect();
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
