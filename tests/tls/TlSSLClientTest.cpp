// The client's settings around resumption and the background receive: the session-ticket
// switch edits the ClientHello list, the receive settings keep their defaults and are
// refused while connected, a kept session is the client's own copy, and the detached
// options start from the client's defaults.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "tests/tls/LoopbackSockets.h"
#include "tests/tls/TlErrorCodeOf.h"
#include "tls/client/TlSSLClient.h"

namespace orv {
namespace {

// Keeps the order of the list, so comparing two results checks positions as well as membership; an
// empty list gives an empty vector.
std::vector<TTLSExtensionType> TypesOf(const TTLSHelloExtensions& list) {
  std::vector<TTLSExtensionType> types;
  for (int32_t i = 0; i < list.Count(); ++i) types.push_back(list.GetExtension(i).GetType());
  return types;
}

TEST(TlSSLClientTest, SessionTicketSwitchAddsAndRemovesTheExtension) {
  using T = TTLSExtensionType;
  TTlSSLClient client;
  // The order matters as much as the members, because every later comparison in this test is
  // against this exact sequence.
  const std::vector<T> initial = {T::etExtendedMasterSecret, T::etRenegotiationIndication, T::etSignatureAlgorithms};
  EXPECT_EQ(TypesOf(client.ClientHelloExtensions()), initial);
  EXPECT_FALSE(client.SecurityOptions().GetUseSecureSessionResumption());
  client.SecurityOptions().SetUseSecureSessionResumption(true);
  EXPECT_TRUE(client.SecurityOptions().GetUseSecureSessionResumption());
  // The ticket extension is expected at the end, behind the initial three, and switching it off
  // again must leave those three in their first order.
  std::vector<T> withTicket = initial;
  withTicket.push_back(T::etSessionTicket);
  EXPECT_EQ(TypesOf(client.ClientHelloExtensions()), withTicket);
  client.SecurityOptions().SetUseSecureSessionResumption(true);  // already there: not added twice
  EXPECT_EQ(TypesOf(client.ClientHelloExtensions()), withTicket);
  client.SecurityOptions().SetUseSecureSessionResumption(false);
  EXPECT_EQ(TypesOf(client.ClientHelloExtensions()), initial);
}

// Cut to 16 bits, each of these ports would be the listener's: none is connected to.
TEST(TlSSLClientTest, PortsOutside1To65535AreRefusedBeforeConnecting) {
  test::TLoopbackListener listener;
  // With the listener on 40000 the last two values are 105536 and -25536, which both become 40000
  // when narrowed to 16 bits. A check made after narrowing would let them connect, and the
  // expected seWrongPort would not come.
  for (const int32_t port : {0, listener.Port() + 65536, listener.Port() - 65536}) {
    SCOPED_TRACE(port);
    TTlSSLClient client;
    client.SetHostName("127.0.0.1");
    client.SetPort(port);
    EXPECT_EQ(test::CodeOf([&] { client.Connect(); }), TTlErrorCode::seWrongPort);
    EXPECT_FALSE(client.GetConnected());
  }
}

TEST(TlSSLClientTest, ReceiveSettingsHaveDefaultsAndAreRefusedWhileConnected) {
  TTlSSLClient client;
  EXPECT_TRUE(client.GetNonBlocking());
  EXPECT_EQ(client.GetEventsCallMode(), TTlEventCallMode::ecAsynchronous);
  // Both values are moved off their defaults before connecting, so that the getters after the
  // refusals below show kept settings and not defaults.
  client.SetNonBlocking(false);
  client.SetEventsCallMode(TTlEventCallMode::ecDirectly);

  test::TLoopbackListener listener;
  client.SetHostName("127.0.0.1");
  client.SetPort(listener.Port());
  client.Connect();
  // The refusal depends on the value being different: the client holds false here, so true is a
  // real change.
  EXPECT_EQ(test::CodeOf([&] { client.SetNonBlocking(true); }), TTlErrorCode::seClientOpened);
  EXPECT_EQ(test::CodeOf([&] { client.SetEventsCallMode(TTlEventCallMode::ecSynchronous); }),
            TTlErrorCode::seClientOpened);
  // The same value is no change and passes.
  client.SetEventsCallMode(TTlEventCallMode::ecDirectly);
  // The refused calls must leave no trace: the values set before Connect are still in force.
  EXPECT_FALSE(client.GetNonBlocking());
  EXPECT_EQ(client.GetEventsCallMode(), TTlEventCallMode::ecDirectly);
  // The handler may change at any time.
  client.SetOnAsyncReceive([](void*) {});
  EXPECT_TRUE(static_cast<bool>(client.GetOnAsyncReceive()));
  client.Disconnect();
  // The very call that was refused above passes once the client is disconnected, so the lock lasts
  // only as long as the connection.
  client.SetNonBlocking(true);
  EXPECT_TRUE(client.GetNonBlocking());
}

// AssignTo carries every setting over through the destination's own setters: a fresh client
// becomes a copy, switches in the ClientHello list included; a connected one refuses what
// cannot change while connected and keeps its value.
TEST(TlSSLClientTest, AssignToCopiesEverySettingThroughTheSetters) {
  // The values are picked to differ from the defaults where a default is known from this file, for
  // example NonBlocking false against true. A setting that AssignTo skipped would then show up in
  // dest.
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
  // Together with the line before, this changes the ClientHello list in both directions: the
  // ticket switch goes on and the extended master secret switch goes off.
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
  // Compared with the source's own getter, which gives the two suites set above in their order.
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
  // The extension list is compared by type and order, so a switch that was copied as a flag
  // without its entry in the list would be noticed here.
  EXPECT_EQ(TypesOf(dest.ClientHelloExtensions()), TypesOf(source.ClientHelloExtensions()));

  test::TLoopbackListener listener;
  TTlSSLClient connected;
  connected.SetHostName("127.0.0.1");
  connected.SetPort(listener.Port());
  connected.Connect();
  // The source differs from the connected client in settings that are locked during a connection,
  // so the assignment ends in an exception. The host name checked next must still be the one used
  // to connect, not "example.test".
  EXPECT_EQ(test::CodeOf([&] { source.AssignTo(connected); }), TTlErrorCode::seClientOpened);
  EXPECT_EQ(connected.GetHostName(), "127.0.0.1");
  EXPECT_EQ(test::CodeOf([&] { connected.SetProxyOptions(proxy); }), TTlErrorCode::seClientOpened);
  connected.Disconnect();
}

// No tunnel or proxy code exists: their settings keep their defaults unless set, are
// refused while connected, and a connect that would need them is refused before any socket.
TEST(TlSSLClientTest, HttpAndProxyOptionsDefaultsAssignmentAndRefusal) {
  TTlSSLClient client;
  EXPECT_FALSE(client.GetHttpOptions().Enabled);
  // The HTTP options hold a pointer to proxy options, and it points at the client's own member,
  // not at a separate object.
  EXPECT_EQ(client.GetHttpOptions().ProxyOptions, &client.GetProxyOptions());
  EXPECT_TRUE(client.GetProxyOptions().Host.empty());
  EXPECT_EQ(client.GetProxyOptions().Port, 0);
  EXPECT_FALSE(client.GetProxyOptions().Socks);
  EXPECT_TRUE(client.GetProxyOptions().ResolveDNS);
  EXPECT_FALSE(client.GetProxyOptions().UseSystemSettings);

  test::TLoopbackListener listener;
  client.SetHostName("127.0.0.1");
  client.SetPort(listener.Port());
  struct TCase {
    const char* Name;
    bool Tunnel;
    const char* ProxyHost;
  };
  // Each case switches on just one of the two features, so either one alone must be enough to
  // refuse the connect. The empty proxy host in the first case means that no proxy is set.
  for (const TCase& c : {TCase{"tunnel", true, ""}, TCase{"proxy", false, "proxy.test"}}) {
    SCOPED_TRACE(c.Name);
    THttpOptions http;
    http.Enabled = c.Tunnel;
    // Both option sets are assigned in each round, which also clears what the round before had
    // switched on.
    client.SetHttpOptions(http);
    TProxyOptions proxy;
    proxy.Host = c.ProxyHost;
    client.SetProxyOptions(proxy);
    EXPECT_EQ(test::CodeOf([&] { client.Connect(); }), TTlErrorCode::seInvalidInputArgs);
    // The listener is up and the port is valid, so the refusal comes from the options alone; no
    // connection object may be left behind by it.
    EXPECT_EQ(client.Connection(), nullptr);
    // Another client takes the settings over.
    TTlSSLClient copy;
    client.AssignTo(copy);
    EXPECT_EQ(copy.GetHttpOptions().Enabled, c.Tunnel);
    EXPECT_EQ(copy.GetProxyOptions().Host, c.ProxyHost);
    // The pointer must be bound again to the copy's own options. Were it copied as it is, it would
    // refer to the source client and dangle once that client is gone.
    EXPECT_EQ(copy.GetHttpOptions().ProxyOptions, &copy.GetProxyOptions());
  }
  // Default options take both features back, and the same client can then connect to the same
  // listener.
  client.SetHttpOptions(THttpOptions());
  client.SetProxyOptions(TProxyOptions());
  client.Connect();
  EXPECT_EQ(test::CodeOf([&] { client.SetHttpOptions(THttpOptions()); }), TTlErrorCode::seClientOpened);
  // The test writes nothing from the listener's side, so the wait runs out and reports false; an
  // idle connection is not an error.
  EXPECT_FALSE(client.WaitForData(10));
  client.Disconnect();
  // Without a connection the same call raises seClientClosed instead of returning false, so a
  // caller can tell "no data yet" from "not connected".
  TTlSSLClient unconnected;
  EXPECT_EQ(test::CodeOf([&] { (void)unconnected.WaitForData(0); }), TTlErrorCode::seClientClosed);
}

TEST(TlSSLClientTest, AssignOptionsTakesEverySettingThroughTheSetters) {
  TTlSSLClientOptions options;
  options.Timeout = 9;
  options.IPVersion = TIPVersion::ivIPv6;
  options.NonBlocking = false;
  options.EventsCallMode = TTlEventCallMode::ecSynchronous;
  // The options start out with the 33 default suites. Without Clear the added suite would become
  // the 34th instead of the only one.
  options.CipherSuites.Clear();
  options.CipherSuites.Add().CipherAlgorithm = TTlSSLCipherAlgorithm::caAES_256_GCM_SHA384;
  options.Compression = TTlCompression::csAllowed;
  TTlSSLProtocols protocols;
  protocols.Include(TTlSSLProtocol::spTls13);
  options.Protocols = protocols;
  options.DisableInsertEmptyFragment = true;
  options.DisableCloseSocketOnShutdownAlert = true;
  options.MinDHEKeyLength = 3072;
  options.CertName = "client";
  options.CACertName = "ca";

  TTlSSLClient client;
  client.AssignOptions(options);
  EXPECT_EQ(client.GetTimeout(), 9);
  EXPECT_EQ(client.GetIPVersion(), TIPVersion::ivIPv6);
  EXPECT_FALSE(client.GetNonBlocking());
  EXPECT_EQ(client.GetEventsCallMode(), TTlEventCallMode::ecSynchronous);
  // The options keep suites as a list of items while the client returns algorithms, so the item
  // list is turned into algorithms before comparing.
  EXPECT_EQ(client.GetCipherAlgorithms(), options.CipherSuites.GetCipherSuites());
  EXPECT_EQ(client.GetCompression(), TTlCompression::csAllowed);
  EXPECT_EQ(client.GetProtocols(), protocols);
  EXPECT_TRUE(client.GetDisableInsertEmptyFragment());
  EXPECT_TRUE(client.GetDisableCloseSocketOnShutdownAlert());
  EXPECT_EQ(client.GetMinDHEKeyLength(), 3072);
  EXPECT_EQ(client.GetCertName(), "client");
  EXPECT_EQ(client.GetCACertName(), "ca");

  // A connected client refuses what cannot change while connected.
  test::TLoopbackListener listener;
  TTlSSLClient connected;
  connected.SetHostName("127.0.0.1");
  connected.SetPort(listener.Port());
  connected.Connect();
  // The options ask for ivIPv6 and other locked settings, so the call is refused; the connected
  // client must still report ivIPv4 afterwards.
  EXPECT_EQ(test::CodeOf([&] { connected.AssignOptions(options); }), TTlErrorCode::seClientOpened);
  EXPECT_EQ(connected.GetIPVersion(), TIPVersion::ivIPv4);
  connected.Disconnect();
}

// The revocation-list request reaches the handshake only with DisableCRLValidation off, and
// calls OnObtainCRL with the client as sender; AllowLoadCRLByHttp is a stored switch.
TEST(TlSSLClientTest, ObtainCRLIsHandedToTheHandshakeOnlyWithCRLValidationOn) {
  TTlSSLClient client;
  EXPECT_TRUE(client.SecurityOptions().AllowLoadCRLByHttp);
  EXPECT_FALSE(client.SecurityOptions().DisableCRLValidation);
  void* sender = nullptr;
  // The handler records who called it and fills in a recognisable list, so the test can prove
  // below that a call on the connection's callback arrives here.
  client.OnObtainCRL = [&](void* s, const TTlGeneralNames*, bool, TBytes& crl) {
    sender = s;
    crl = {1, 2, 3};
  };
  test::TLoopbackListener listener;
  client.SetHostName("127.0.0.1");
  client.SetPort(listener.Port());
  client.SetTimeout(2);
  // The order counts: the loop ends with validation disabled, and the check on the copy after the
  // loop expects that state.
  for (const bool disabled : {false, true}) {
    SCOPED_TRACE(disabled);
    client.SecurityOptions().DisableCRLValidation = disabled;
    client.Connect();
    // The peer hangs up at once: the handshake fails, the options stay with the connection.
    ::close(listener.Accept());
    // Only the fact of a failure matters here, so no error code is fixed. The options are handed
    // over before the handshake fails, which is why they can be inspected afterwards.
    EXPECT_ANY_THROW(client.SetIsSecure(true));
    // This is a reference into the connection's options, so it has to be used before Disconnect at
    // the end of the round.
    const TTlObtainCRLEvent& handed = client.Connection()->Options().OnObtainCRL;
    EXPECT_EQ(static_cast<bool>(handed), !disabled);
    if (handed) {
      TBytes crl;
      // A null sender is passed on purpose. The handler still sees the client, so the handed
      // callback is not the bare user handler but one that puts the client in as sender.
      handed(nullptr, nullptr, false, crl);
      EXPECT_EQ(sender, &client);
      EXPECT_EQ(crl, (TBytes{1, 2, 3}));
    }
    client.Disconnect();
  }
  TTlSSLClient copy;
  // The default is true, as checked at the start, so only a real copy can give false in the other
  // client.
  client.SecurityOptions().AllowLoadCRLByHttp = false;
  client.AssignTo(copy);
  EXPECT_FALSE(copy.SecurityOptions().AllowLoadCRLByHttp);
  EXPECT_TRUE(copy.SecurityOptions().DisableCRLValidation);
}

TEST(TlSSLClientOptionsTest, DefaultSuiteListAndItsCheck) {
  TTlSSLCipherSuites full(nullptr), strong(nullptr);
  // The second argument selects the list: false builds the full one, true the shorter strong one.
  TTlSSLClient::InitDefaultCipherSuites(full, false);
  TTlSSLClient::InitDefaultCipherSuites(strong, true);
  // These counts have to be fatal: the iterator range below reaches 11 entries into the full list
  // and would run past its end if the list were shorter.
  ASSERT_EQ(full.Count(), 33);
  ASSERT_EQ(strong.Count(), 11);
  const std::vector<TTlSSLCipherAlgorithm> all = full.GetCipherSuites();
  // The strong list must be a prefix of the full one, entry by entry. Adding a strong suite
  // further down the full list, or reordering its head, breaks this relation.
  const std::vector<TTlSSLCipherAlgorithm> first11(all.begin(), all.begin() + 11);
  EXPECT_EQ(strong.GetCipherSuites(), first11);
  // Index 10 is the eleventh and last strong entry, which pins where the strong part ends.
  EXPECT_EQ(strong.Items(10).CipherAlgorithm, TTlSSLCipherAlgorithm::caDHE_RSA_AES_128_GCM_SHA256);
  EXPECT_TRUE(TTlSSLClient::CheckDefaultCipherSuites(full, false));
  EXPECT_TRUE(TTlSSLClient::CheckDefaultCipherSuites(strong, true));
  // The flag must match the list: 11 entries are not the full default, and 33 are not the strong
  // one.
  EXPECT_FALSE(TTlSSLClient::CheckDefaultCipherSuites(strong, false));
  EXPECT_FALSE(TTlSSLClient::CheckDefaultCipherSuites(full, true));
  // Same suites in another order, or one changed, are not the default list.
  TTlSSLCipherSuites swapped(nullptr);
  std::vector<TTlSSLCipherAlgorithm> list = full.GetCipherSuites();
  // Swapping the first two entries keeps the count and the set of suites, so only a comparison
  // that respects order can tell the lists apart.
  std::swap(list[0], list[1]);
  for (TTlSSLCipherAlgorithm a : list) swapped.Add().CipherAlgorithm = a;
  EXPECT_FALSE(TTlSSLClient::CheckDefaultCipherSuites(swapped, false));
  // The temporary options object lives until the end of the full expression, so its suite list
  // stays valid during the check.
  EXPECT_TRUE(TTlSSLClient::CheckDefaultCipherSuites(TTlSSLClientOptions().CipherSuites, false));
}

TEST(TlSSLClientOptionsTest, StartFromTheClientsDefaults) {
  const TTlSSLClientOptions options;
  const TTlSSLClient client;
  EXPECT_EQ(options.CipherSuites.GetCipherSuites(), client.GetCipherAlgorithms());
  // The fixed count guards the comparison above, which two empty lists would also pass.
  EXPECT_EQ(options.CipherSuites.GetCipherSuites().size(), 33u);
  EXPECT_EQ(options.Protocols, client.GetProtocols());
  EXPECT_EQ(options.Timeout, client.GetTimeout());
  EXPECT_EQ(options.NonBlocking, client.GetNonBlocking());
  EXPECT_EQ(options.EventsCallMode, client.GetEventsCallMode());
  EXPECT_EQ(options.MinDHEKeyLength, client.GetMinDHEKeyLength());
}

}  // namespace
}  // namespace orv
