/*
 * Holds the settings of a TLS client, opens its socket and then turns TLS on over it. SetConnected
 * leads to DoConnect, which checks the settings and creates the connection; SetIsSecure comes
 * afterwards, copies the handshake settings into an options record and starts TLS. WriteBuffer,
 * WaitForData and ReadNoWait then forward to that connection. FClientHelloExtensions is shared
 * state: four security options exist only as entries in it, the server name is added to it, and
 * RestoreHelloList repairs it between handshakes. Incoming data is announced through
 * ReceiveNotification and DoReceiveData, on the thread that the event call mode asks for.
 */
#include "tls/client/TlSSLClient.h"

#include <limits>

#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/certificates/TlStorage.h"
#include "tls/client/TlSecureController.h"
#include "tls/client/TlTLSCertificateChain.h"
#include "tls/foundation/TlFunctions.h"

namespace orv {

namespace {

// Cuts spaces and control characters from both ends, so " host\r\n" becomes "host" and a blank
// string becomes empty. The unsigned casts matter: where char is signed, a UTF-8 byte from 128 up
// would be negative and would be trimmed too.
std::string TrimControl(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) < 33) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) < 33) --e;
  return s.substr(b, e - b);
}

// RFC 6066 section 3: a literal IPv4 or IPv6 address is not a host name.
bool IsIPLiteral(const std::string& name) { return !IPLiteralOctets(name).empty(); }

// Has and Switch treat the presence of an extension in the list as the option's value, so there is
// no separate flag that could disagree with what the hello sends.
template <class T>
bool Has(const TTLSHelloExtensions& list) {
  return list.Find<T>() != nullptr;
}

// Switching on keeps an entry that is already there, with its contents.
template <class T>
void Switch(TTLSHelloExtensions& list, bool on) {
  if (on)
    list.FindOrCreate<T>();
  else
    list.RemoveIfExists<T>();
}

}  // namespace

// ---- security options ---------------------------------------------------------------------

void TTlSSLSecurityOptions::Assign(const TTlSSLSecurityOptions& source) {
  AllowLoadCRLByHttp = source.AllowLoadCRLByHttp;
  DisableCRLValidation = source.DisableCRLValidation;
  IgnoreServerCertificateConstraints = source.IgnoreServerCertificateConstraints;
  IgnoreServerCertificateInsecurity = source.IgnoreServerCertificateInsecurity;
  IgnoreServerCertificateValidity = source.IgnoreServerCertificateValidity;
  TrustSelfSignedCertificate = source.TrustSelfSignedCertificate;
  TrustServerCertificate = source.TrustServerCertificate;
  TrustStorageCertificates = source.TrustStorageCertificates;
  UseClientInitiatedRenegotiation = source.UseClientInitiatedRenegotiation;
  ServerName = source.ServerName;
  // These four go through the setters because their state lives in the owner's extension list, not
  // in this object. Only on or off is carried over; the contents of the source's extensions are
  // not copied.
  SetUseExtendedMasterSecret(source.GetUseExtendedMasterSecret());
  SetUseSecureSessionResumption(source.GetUseSecureSessionResumption());
  SetUseSecureRenegotiation(source.GetUseSecureRenegotiation());
  SetUseSignatureAlgorithmsExtension(source.GetUseSignatureAlgorithmsExtension());
}

bool TTlSSLSecurityOptions::GetUseExtendedMasterSecret() const {
  return Has<TTLSExtendedMasterSecretExtension>(FOwner->FClientHelloExtensions);
}
void TTlSSLSecurityOptions::SetUseExtendedMasterSecret(bool value) {
  Switch<TTLSExtendedMasterSecretExtension>(FOwner->FClientHelloExtensions, value);
}
// The session ticket extension stands for this option. SetIsSecure also asks for it when it
// decides how to treat a stored session from before TLS 1.3.
bool TTlSSLSecurityOptions::GetUseSecureSessionResumption() const {
  return Has<TTLSSessionTicketExtension>(FOwner->FClientHelloExtensions);
}
void TTlSSLSecurityOptions::SetUseSecureSessionResumption(bool value) {
  Switch<TTLSSessionTicketExtension>(FOwner->FClientHelloExtensions, value);
}
bool TTlSSLSecurityOptions::GetUseSecureRenegotiation() const {
  return Has<TTLSRenegotiationIndicationExtension>(FOwner->FClientHelloExtensions);
}
void TTlSSLSecurityOptions::SetUseSecureRenegotiation(bool value) {
  Switch<TTLSRenegotiationIndicationExtension>(FOwner->FClientHelloExtensions, value);
}
bool TTlSSLSecurityOptions::GetUseSignatureAlgorithmsExtension() const {
  return Has<TTLSSignatureAlgorithmsExtension>(FOwner->FClientHelloExtensions);
}
void TTlSSLSecurityOptions::SetUseSignatureAlgorithmsExtension(bool value) {
  TTLSHelloExtensions& list = FOwner->FClientHelloExtensions;
  if (!value) {
    list.RemoveIfExists<TTLSSignatureAlgorithmsExtension>();
  } else if (!list.Find<TTLSSignatureAlgorithmsExtension>()) {
    // This extension needs a list of algorithms, so it starts from the default one instead of an
    // empty entry. A list that is already present is left alone, so a customised one survives
    // switching on again.
    list.Add(TTLSSignatureAlgorithmsExtension::CreateDefault());
  }
}

// ---- client ---------------------------------------------------------------------------------

void TTlSSLClient::InitDefaultCipherSuites(TTlSSLCipherSuites& suites, bool strongOnly) {
  using A = TTlSSLCipherAlgorithm;
  suites.Clear();
  // The order is part of the result: the strong list is simply the first 11 entries, three TLS 1.3
  // suites, six ECDHE and two DHE ones. A suite inserted among them pushes another out of the
  // strong list unless the count below changes as well.
  for (A a : {A::caAES_256_GCM_SHA384, A::caAES_128_GCM_SHA256, A::caCHACHA20_POLY1305_SHA256,
              A::caECDHE_RSA_AES_256_GCM_SHA384, A::caECDHE_RSA_AES_128_GCM_SHA256,
              A::caECDHE_RSA_CHACHA20_POLY1305_SHA256, A::caECDHE_ECDSA_AES_256_GCM_SHA384,
              A::caECDHE_ECDSA_AES_128_GCM_SHA256, A::caECDHE_ECDSA_CHACHA20_POLY1305_SHA256,
              A::caDHE_RSA_AES_256_GCM_SHA384, A::caDHE_RSA_AES_128_GCM_SHA256, A::caECDHE_RSA_AES_256_CBC_SHA,
              A::caECDHE_RSA_AES_128_CBC_SHA, A::caECDHE_RSA_AES_256_CBC_SHA384, A::caECDHE_RSA_AES_128_CBC_SHA256,
              A::caECDHE_RSA_3DES_168_CBC_SHA, A::caECDHE_ECDSA_AES_256_CBC_SHA, A::caECDHE_ECDSA_AES_128_CBC_SHA,
              A::caECDHE_ECDSA_AES_256_CBC_SHA384, A::caECDHE_ECDSA_AES_128_CBC_SHA256,
              A::caECDHE_ECDSA_3DES_168_CBC_SHA, A::caDHE_RSA_AES_256_CBC_SHA, A::caDHE_RSA_AES_128_CBC_SHA,
              A::caDHE_RSA_AES_256_CBC_SHA256, A::caDHE_RSA_AES_128_CBC_SHA256, A::caDHE_RSA_3DES_168_CBC_SHA,
              A::caRSA_AES_256_GCM_SHA384, A::caRSA_AES_128_GCM_SHA256, A::caRSA_AES_256_CBC_SHA,
              A::caRSA_AES_128_CBC_SHA, A::caRSA_AES_256_CBC_SHA256, A::caRSA_AES_128_CBC_SHA256,
              A::caRSA_3DES_168_CBC_SHA}) {
    // The strong list ends with the AEAD suites that have forward secrecy.
    if (strongOnly && suites.Count() == 11) break;
    suites.Add().CipherAlgorithm = a;
  }
}

// Builds a fresh default list and compares it with the given one, order included, so the same
// suites in another order do not count as the default.
bool TTlSSLClient::CheckDefaultCipherSuites(const TTlSSLCipherSuites& suites, bool strongOnly) {
  TTlSSLCipherSuites defaults(nullptr);
  InitDefaultCipherSuites(defaults, strongOnly);
  return defaults.GetCipherSuites() == suites.GetCipherSuites();
}

// Repeats the protocol and suite defaults of the client's constructor; keep the two in step, or
// AssignOptions with untouched options would change a new client. TLS 1.3 has to be included by
// the caller, although its suites are listed.
TTlSSLClientOptions::TTlSSLClientOptions() {
  TTlSSLClient::InitDefaultCipherSuites(CipherSuites, false);
  Protocols.Include(TTlSSLProtocol::spTls11);
  Protocols.Include(TTlSSLProtocol::spTls12);
}

TTlSSLClient::TTlSSLClient() {
  FHttpOptions.ProxyOptions = &FProxyOptions;
  InitDefaultCipherSuites(FCipherSuites, false);
  FProtocols.Include(TTlSSLProtocol::spTls11);
  FProtocols.Include(TTlSSLProtocol::spTls12);
  // These setters put their entries into FClientHelloExtensions. The session ticket entry is not
  // added here, so resumption before TLS 1.3 is something the caller switches on.
  FSecurityOptions.SetUseExtendedMasterSecret(true);
  FSecurityOptions.SetUseSecureRenegotiation(true);
  FSecurityOptions.SetUseSignatureAlgorithmsExtension(true);
}

TTlSSLClient::~TTlSSLClient() {
  // An exception must not leave a destructor, and the steps after this one have to run even when
  // closing fails. DoDisconnect is called directly, so BeforeDisconnect is not raised here.
  try {
    DoDisconnect();
  } catch (...) {
  }
  // A notification still queued must not reach this object any more.
  try {
    DisposeAsyncEvent(NotifyMethod());
  } catch (...) {
  }
  FConnection.reset();
  // The storage may outlive this client and would otherwise call back into a destroyed object when
  // it is freed.
  if (FStorage) FStorage->RemoveFreeNotification(this);
}

bool TTlSSLClient::GetConnected() const { return FConnection && FConnection->GetConnected(); }
bool TTlSSLClient::GetIsSecure() const { return FConnection && FConnection->IsSecure(); }

// Guards the settings that are used up when the socket is opened, such as host, port and proxy.
// They are locked as soon as the client is connected.
void TTlSSLClient::CheckInactive() const {
  if (GetConnected()) throw ETlError(TTlErrorCode::seClientOpened);
}
// Guards the settings that are read only when the handshake starts. They may still change between
// connecting and SetIsSecure(true), and are locked once the connection is secure.
void TTlSSLClient::CheckSecured() const {
  if (GetConnected() && GetIsSecure()) throw ETlError(TTlErrorCode::seClientOpened);
}

void TTlSSLClient::SetHostName(const std::string& value) {
  const std::string v = TrimControl(value);
  // The comparison comes before the check, so setting the current value again on an open
  // connection is harmless. Most setters below follow this order.
  if (v == FHostName) return;
  CheckInactive();
  FHostName = v;
}
void TTlSSLClient::SetBindAddress(const std::string& value) {
  const std::string v = TrimControl(value);
  if (v == FBindAddress) return;
  CheckInactive();
  FBindAddress = v;
}
void TTlSSLClient::SetPort(int32_t value) {
  if (value == FPort) return;
  CheckInactive();
  FPort = value;
}
void TTlSSLClient::SetIPVersion(TIPVersion value) {
  if (value == FIPVersion) return;
  CheckInactive();
  FIPVersion = value;
}
void TTlSSLClient::SetNonBlocking(bool value) {
  // There is no comparison first: on a connected client this raises even when the value stays the
  // same.
  CheckInactive();
  FNonBlocking = value;
}
void TTlSSLClient::SetEventsCallMode(TTlEventCallMode value) {
  if (value == FEventsCallMode) return;
  CheckInactive();
  FEventsCallMode = value;
}
// The handler may be changed on an open connection. In asynchronous mode the event processor is
// checked before the connection gets the notification, and an empty handler passes an empty
// notification on, which replaces the earlier one.
void TTlSSLClient::SetOnAsyncReceive(TNotifyEvent event) {
  FOnAsyncReceive = std::move(event);
  if (FOnAsyncReceive && FEventsCallMode == TTlEventCallMode::ecAsynchronous && GetConnected())
    CheckIfAsyncEventProcessorStarted();
  if (FConnection) FConnection->SetOnAsyncReceive(ReceiveNotification());
}

TNotifyEvent TTlSSLClient::ReceiveNotification() {
  if (!FOnAsyncReceive) return {};
  // The lambda holds the client and not the handler, so the handler that is set when the data
  // arrives is the one that runs.
  return [this](void*) { DoReceiveData(); };
}

// Picks where the handler runs: queued for the event processor, on the main thread, or right here
// on the thread that reports the data. The queued notification is identified by NotifyMethod(),
// which the destructor uses to withdraw it.
void TTlSSLClient::DoReceiveData() {
  switch (FEventsCallMode) {
    case TTlEventCallMode::ecAsynchronous: HandleEventAsync(NotifyMethod()); break;
    case TTlEventCallMode::ecSynchronous: SynchronizeWithMainThread([this] { NotifyOnAsyncReceive(); }); break;
    case TTlEventCallMode::ecDirectly: NotifyOnAsyncReceive(); break;
  }
}

void TTlSSLClient::NotifyOnAsyncReceive() {
  const auto report = [this](const Exception& e) {
    if (!OnAsyncError) return;
    try {
      OnAsyncError(this, e);
    } catch (...) {
      // The error handler's own failure has nowhere to go.
    }
  };
  try {
    if (FOnAsyncReceive) FOnAsyncReceive(this);
  } catch (const Exception& e) {
    report(e);
    // Only in direct mode does the exception travel on, because there the caller is the code that
    // delivered the data. In the other modes OnAsyncError is the one place where it shows.
    if (FEventsCallMode == TTlEventCallMode::ecDirectly) throw;
  } catch (const std::exception& e) {
    // OnAsyncError takes an Exception, so a standard exception is converted first, keeping its
    // text.
    const Exception wrapped(e.what());
    report(wrapped);
    if (FEventsCallMode == TTlEventCallMode::ecDirectly) throw wrapped;
  }
}

// The value is in seconds and may change at any time; an open connection gets it at once.
void TTlSSLClient::SetTimeout(int32_t seconds) {
  if (seconds == FTimeout) return;
  FTimeout = seconds;
  if (FConnection) FConnection->SetTimeout(seconds);
}
void TTlSSLClient::SetProtocols(TTlSSLProtocols value) {
  if (value == FProtocols) return;
  CheckSecured();
  FProtocols = value;
}
void TTlSSLClient::SetCompression(TTlCompression value) {
  if (value == FCompression) return;
  CheckSecured();
  FCompression = value;
}
void TTlSSLClient::SetMinDHEKeyLength(int32_t value) {
  if (value == FMinDHEKeyLength) return;
  CheckSecured();
  FMinDHEKeyLength = value;
}
void TTlSSLClient::SetDisableInsertEmptyFragment(bool value) {
  if (value == FDisableInsertEmptyFragment) return;
  CheckSecured();
  FDisableInsertEmptyFragment = value;
}
void TTlSSLClient::SetDisableCloseSocketOnShutdownAlert(bool value) {
  if (value == FDisableCloseSocketOnShutdownAlert) return;
  FDisableCloseSocketOnShutdownAlert = value;
  // Unlike the handshake settings around it, this one takes effect on a live connection, so no
  // state check is made.
  if (FConnection) FConnection->Options().DisableCloseSocketOnShutdownAlert = value;
}
void TTlSSLClient::SetCertName(const std::string& value) {
  if (value == FCertName) return;
  CheckSecured();
  FCertName = value;
}
void TTlSSLClient::SetCACertName(const std::string& value) {
  if (value == FCACertName) return;
  CheckSecured();
  FCACertName = value;
}
void TTlSSLClient::SetSecurityOptions(const TTlSSLSecurityOptions& value) {
  CheckSecured();
  // Assign is used so that the options keep their own owner and write to this client's extension
  // list.
  if (&value != &FSecurityOptions) FSecurityOptions.Assign(value);
}
void TTlSSLClient::SetProxyOptions(const TProxyOptions& value) {
  CheckInactive();
  FProxyOptions = value;
}

void TTlSSLClient::SetHttpOptions(const THttpOptions& value) {
  CheckInactive();
  FHttpOptions = value;
}

// Needs a disconnected client, since SetNonBlocking raises otherwise, at which point the time-out
// has already been applied. Host, port, storage, security options and event handlers are not part
// of the options and stay as they are.
void TTlSSLClient::AssignOptions(const TTlSSLClientOptions& options) {
  SetTimeout(options.Timeout);
  SetIPVersion(options.IPVersion);
  SetNonBlocking(options.NonBlocking);
  SetEventsCallMode(options.EventsCallMode);
  SetCipherSuites(options.CipherSuites.GetCipherSuites());
  SetCompression(options.Compression);
  SetProtocols(options.Protocols);
  SetDisableInsertEmptyFragment(options.DisableInsertEmptyFragment);
  SetDisableCloseSocketOnShutdownAlert(options.DisableCloseSocketOnShutdownAlert);
  SetMinDHEKeyLength(options.MinDHEKeyLength);
  SetCertName(options.CertName);
  SetCACertName(options.CACertName);
}

void TTlSSLClient::DoObtainCRL(const TTlGeneralNames* distributionPoints, bool update, TBytes& crl) {
  if (OnObtainCRL) OnObtainCRL(this, distributionPoints, update, crl);
}

// The target should be disconnected, as the setters enforce their usual checks and an exception
// leaves it partly changed. The session and the event handlers are not copied, and the storage is
// shared by pointer, not duplicated.
void TTlSSLClient::AssignTo(TTlSSLClient& dest) const {
  if (&dest == this) return;
  dest.SetBindAddress(FBindAddress);
  dest.SetHostName(FHostName);
  dest.SetPort(FPort);
  dest.SetTimeout(FTimeout);
  dest.SetIPVersion(FIPVersion);
  dest.SetNonBlocking(FNonBlocking);
  dest.SetEventsCallMode(FEventsCallMode);
  dest.SetCipherSuites(GetCipherAlgorithms());
  dest.SetCompression(FCompression);
  dest.SetProtocols(FProtocols);
  dest.SetCertName(FCertName);
  dest.SetCACertName(FCACertName);
  dest.SetDisableInsertEmptyFragment(FDisableInsertEmptyFragment);
  dest.SetDisableCloseSocketOnShutdownAlert(FDisableCloseSocketOnShutdownAlert);
  dest.SetMinDHEKeyLength(FMinDHEKeyLength);
  if (dest.FStorage != FStorage) dest.SetStorage(FStorage);
  dest.SetHttpOptions(FHttpOptions);
  dest.SetProxyOptions(FProxyOptions);
  dest.SetSecurityOptions(FSecurityOptions);
}

void TTlSSLClient::SetStorage(TTlStorage* value) {
  // An open connection may be using certificates from the old storage, so it is closed first, even
  // when the same storage is set again.
  SetConnected(false, nullptr);
  if (value == FStorage) return;
  if (FStorage) FStorage->RemoveFreeNotification(this);
  FStorage = value;
  if (FStorage) {
    // The storage is not owned. This callback clears the pointer when the storage is destroyed
    // first; the comparison keeps a late call from an earlier storage from clearing the current
    // one.
    FStorage->FreeNotification(this, [this](TTlStorage* storage) {
      if (FStorage == storage) FStorage = nullptr;
    });
  }
}

void TTlSSLClient::SetCipherSuites(const std::vector<TTlSSLCipherAlgorithm>& algorithms) {
  CheckSecured();
  FCipherSuites.Clear();
  for (auto a : algorithms) FCipherSuites.Add().CipherAlgorithm = a;
}

TTlSSLSessionInfo* TTlSSLClient::SessionInfo() const { return FConnection ? FConnection->GetSessionInfo() : nullptr; }

const Exception* TTlSSLClient::GetLastException() const {
  return FConnection ? FConnection->GetLastException() : nullptr;
}

// Asking for the present state does nothing and raises no events. If DoConnect throws,
// AfterConnect is skipped. AfterDisconnect is not raised here but by the close handler that
// DoConnect installs, so it also follows a close that did not start here.
void TTlSSLClient::SetConnected(bool value, TTlCancellationToken* token) {
  if (GetConnected() == value) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect(token);
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    DoDisconnect();
  }
}

// Runs before a socket exists, so a wrong certificate setup fails without network traffic. A name
// without a storage is an error; a name that the storage does not contain is passed over here.
void TTlSSLClient::CheckCertificates() {
  if (!FCACertName.empty()) {
    if (!FStorage) throw ETlError(TTlErrorCode::seStorageNoSet);
    if (TTlCertificate* ca = FStorage->GetCertificates()->FindCertificate(FCACertName)) ca->SetReady(true);
  }
  if (!FCertName.empty()) {
    if (!FStorage) throw ETlError(TTlErrorCode::seStorageNoSet);
    if (TTlCertificate* own = FStorage->GetCertificates()->FindCertificate(FCertName)) {
      own->SetReady(true);
      if (!own->GetKey().GetIsPrivate()) throw ETlError(TTlErrorCode::seCertificateMustBePrivate);
    }
  }
}

void TTlSSLClient::DoCertificateRequest(const TTlDistinguishedNameList& names,
                                        std::vector<TTlCertificate*>& certificates) {
  if (!FStorage) return;
  TTlCertificateList& list = *FStorage->GetCertificates();
  // A certificate the storage cannot read is no candidate; it must not end the handshake.
  const auto usable = [](TTlCertificate* certificate) {
    try {
      return certificate != nullptr && certificate->GetKey().GetIsPrivate();
    } catch (const Exception&) {
      return false;
    }
  };
  const auto issuedBy = [](TTlCertificate* certificate, const TTlDistinguishedName* issuer) {
    try {
      return certificate->GetIssuerName().Equals(issuer);
    } catch (const Exception&) {
      return false;
    }
  };
  // A configured name is decisive: that certificate is offered whatever issuers the server lists,
  // and if it is missing or has no private key nothing else is tried.
  if (!FCertName.empty()) {
    TTlCertificate* own = list.FindCertificate(FCertName);
    if (usable(own)) certificates.push_back(own);
    return;
  }
  // The server's order wins over the storage's order. With issuers A, B and a storage holding one
  // certificate from B and then one from A, the one from A is chosen. At most one is added, and an
  // empty issuer list selects none.
  for (int32_t n = 0; n < names.Count(); ++n) {
    const TTlDistinguishedName* issuer = names.GetName(n);
    for (int32_t i = 0; i < list.GetCount(); ++i) {
      TTlCertificate* candidate = nullptr;
      try {
        candidate = list.GetCertificate(i);
      } catch (const Exception&) {
        continue;
      }
      if (issuedBy(candidate, issuer) && usable(candidate)) {
        certificates.push_back(candidate);
        return;
      }
    }
  }
}

void TTlSSLClient::DoConnect(TTlCancellationToken* token) {
  if (FHostName.empty()) throw ETlError(TTlErrorCode::seWrongHostname);
  // A port outside 1-65535 would be cut to another one on the wire.
  if (FPort <= 0 || FPort > 65535) throw ETlError(TTlErrorCode::seWrongPort);
  // There is no tunnel or proxy code: connecting straight to the host instead would
  // bypass what the settings ask for.
  if (FHttpOptions.Enabled || !FProxyOptions.Host.empty()) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  CheckCertificates();
  if (FEventsCallMode == TTlEventCallMode::ecAsynchronous && FOnAsyncReceive) CheckIfAsyncEventProcessorStarted();
  // The old connection goes before the new one is built. SetIsSecure relies on this when it edits
  // the extension list that the old connection was given.
  FConnection.reset();
  // The new connection stays in a local variable until it is connected. If Bind or Connect throws,
  // it is destroyed and FConnection remains null, so later calls raise seClientClosed instead of
  // using a half-open socket.
  auto connection =
      std::make_unique<TSecureSocket>(&FProxyOptions, std::string(), FHostName, FPort, FIPVersion, FNonBlocking);
  connection->SetTimeout(FTimeout);
  connection->SetOnClose([this](void*) {
    if (AfterDisconnect) AfterDisconnect(this);
  });
  if (!FBindAddress.empty()) connection->Bind(FBindAddress);
  connection->Connect(token);
  if (FOnAsyncReceive) connection->SetOnAsyncReceive(ReceiveNotification());
  FConnection = std::move(connection);
}

// The connection object is kept after closing, so SessionInfo and GetLastException still answer.
// The next DoConnect frees it, so a session to be resumed has to be copied with AssignSession
// before that.
void TTlSSLClient::DoDisconnect() {
  if (GetConnected()) FConnection->Shutdown();
  if (FConnection) FConnection->Close();
}

// Uses the ServerName of the security options, not the host name that the socket connects to.
// Without a name no entry is added.
void TTlSSLClient::SetServerNameExtension() {
  std::string name = FSecurityOptions.ServerName;
  // A fully qualified name goes without its ending dot, and an address is never sent as a
  // server name (RFC 6066 section 3).
  if (name.size() > 1 && name.back() == '.') name.pop_back();
  if (name.empty() || IsIPLiteral(name)) return;
  auto& sni = FClientHelloExtensions.FindOrCreate<TTLSServerNameExtension>();
  // The list outlives a handshake, so this search keeps a second one with the same name from
  // sending it twice.
  if (std::find(sni.ServerNames.begin(), sni.ServerNames.end(), name) == sni.ServerNames.end())
    sni.ServerNames.push_back(name);
}

namespace {
// Both GroupsOf functions copy the groups out, so a snapshot stays valid when the extension is
// later changed or removed. A missing extension gives an empty list.
std::vector<TTlKExNamedGroupType> GroupsOf(const TTLSSupportedGroupsExtension* groups) {
  std::vector<TTlKExNamedGroupType> result;
  if (groups)
    for (int32_t i = 0; i < groups->Count; ++i) result.push_back(groups->GetKexNamedGroup(i));
  return result;
}
std::vector<TTlKExNamedGroupType> GroupsOf(const TTLSKeyShareExtension* shares) {
  std::vector<TTlKExNamedGroupType> result;
  if (shares)
    for (int32_t i = 0; i < shares->Count(); ++i) result.push_back(shares->GetKexNamedGroup(i));
  return result;
}
}  // namespace

// A TLS 1.3 server may answer the first hello with a retry request, and the handshake then alters
// the client's list in place. This method undoes that before the next handshake, using the
// snapshot from the previous call, and then takes a new one. The first call only takes the
// snapshot. Changes that the application made in between must survive, so the lists are restored
// only when they look like the result of a retry.
void TTlSSLClient::RestoreHelloList() {
  TTLSHelloExtensions& list = FClientHelloExtensions;
  auto* groups = list.Find<TTLSSupportedGroupsExtension>();
  auto* shares = list.Find<TTLSKeyShareExtension>();
  if (FHelloListBefore) {
    const THelloListBefore& before = *FHelloListBefore;
    // A cookie belongs to the one retry it came with, so it is dropped unless the list already had
    // one before.
    if (!before.HadCookie) list.RemoveIfExists<TTLSCookieExtension>();
    // A retry leaves one share, for a group the first hello had no share for (the hello
    // shares x25519 when the list names none); anything else is the list's own.
    const std::vector<TTlKExNamedGroupType> nowShares = GroupsOf(shares);
    std::vector<TTlKExNamedGroupType> offered = before.Shares;
    if (offered.empty()) offered.push_back(TTlKExNamedGroupType::kex_x25519);
    // If x25519 was shared before and only secp256r1 is there now, a retry happened and x25519 is
    // put back. If x25519 and secp256r1 were shared and only x25519 is left, the application
    // reduced the list and it stays.
    const bool retried = nowShares.size() == 1 &&
                         std::find(offered.begin(), offered.end(), nowShares.front()) == offered.end();
    if (retried) {
      if (!before.HadGroups) {
        list.RemoveIfExists<TTLSSupportedGroupsExtension>();
      } else if (groups && GroupsOf(groups) != before.Groups) {
        groups->Clear();
        for (const TTlKExNamedGroupType group : before.Groups) groups->Add(group);
      }
      if (!before.HadShares) {
        list.RemoveIfExists<TTLSKeyShareExtension>();
      } else {
        // Only the groups matter: the next handshake draws new keys for them.
        shares->Clear();
        for (const TTlKExNamedGroupType group : before.Shares) shares->Add(group);
      }
      // The removals above may have destroyed the extensions, so the old pointers must not be used
      // for the snapshot.
      groups = list.Find<TTLSSupportedGroupsExtension>();
      shares = list.Find<TTLSKeyShareExtension>();
    }
  }
  // Taken after the repair, so it describes the list as the coming handshake finds it.
  THelloListBefore now;
  now.HadGroups = groups != nullptr;
  now.Groups = GroupsOf(groups);
  now.HadShares = shares != nullptr;
  now.Shares = GroupsOf(shares);
  now.HadCookie = list.Find<TTLSCookieExtension>() != nullptr;
  FHelloListBefore = std::move(now);
}

void TTlSSLClient::SetIsSecure(bool value) {
  // TLS runs over an existing connection, so connecting has to come first.
  if (!FConnection) throw ETlError(TTlErrorCode::seClientClosed);
  if (FConnection->IsSecure() == value) return;
  if (value) {
    // The previous connection and its threads are gone (a connect frees them), so the list
    // can be put back as it was before the previous handshake.
    RestoreHelloList();
    // Everything the handshake needs is gathered here and handed over before SetIsSecure starts
    // it; later changes to these client settings do not reach this record.
    TTlSecurityOptions options;
    SetServerNameExtension();
    options.Protocols = FProtocols;
    options.SetCipherAlgorithms(FCipherSuites.GetCipherSuites());
    options.Compression = FCompression;
    options.IgnoreServerCertificateConstraints = FSecurityOptions.IgnoreServerCertificateConstraints;
    options.IgnoreServerCertificateInsecurity = FSecurityOptions.IgnoreServerCertificateInsecurity;
    options.IgnoreServerCertificateValidity = FSecurityOptions.IgnoreServerCertificateValidity;
    options.TrustSelfSignedCertificate = FSecurityOptions.TrustSelfSignedCertificate;
    options.TrustServerCertificate = FSecurityOptions.TrustServerCertificate;
    options.ServerName = FSecurityOptions.ServerName;
    options.UseClientInitiatedRenegotiation = FSecurityOptions.UseClientInitiatedRenegotiation;
    // Both lists are passed by pointer and stay owned by the client, so they have to live as long
    // as the connection uses them.
    options.ClientHelloExtensions = &FClientHelloExtensions;
    options.ServerHelloExtensions = &FServerHelloExtensions;
    options.DisableInsertEmptyFragment = FDisableInsertEmptyFragment;
    options.DisableCloseSocketOnShutdownAlert = FDisableCloseSocketOnShutdownAlert;
    options.MinDHKeyLength = FMinDHEKeyLength;
    options.NonBlocking = options.NonBlockingStart = FNonBlocking;
    // Seconds become milliseconds in 64 bits and are then capped: 2147483 gives 2147483000, while
    // 2147484 would exceed the 32-bit range and becomes 2147483647.
    options.Timeout = static_cast<int32_t>(std::min<int64_t>(int64_t{FTimeout} * 1000, std::numeric_limits<int32_t>::max()));
    if (FSession) {
      // Without the session ticket option a session from before TLS 1.3 is marked as not
      // initialised before it is passed on. TLS 1.3 sessions do not depend on that option.
      if (FSession->Protocol != TTlSSLProtocol::spTls13 && !FSecurityOptions.GetUseSecureSessionResumption())
        FSession->SetInitialized(false);
      options.SessionInfo = FSession.get();
    }
    if (FStorage) {
      TTlCertificateList& list = *FStorage->GetCertificates();
      // CheckCertificates looked at this when connecting, but the name may have been changed
      // since, so the private key is checked again.
      if (!FCertName.empty()) {
        TTlCertificate* own = list.FindCertificate(FCertName);
        if (own && !own->GetKey().GetIsPrivate()) throw ETlError(TTlErrorCode::seCertificateMustBePrivate);
      }
      options.OnCertificateRequest = [this](const TTlDistinguishedNameList& names,
                                            std::vector<TTlCertificate*>& certificates) {
        DoCertificateRequest(names, certificates);
      };
      options.CACertificate = FCACertName.empty() ? nullptr : list.FindCertificate(FCACertName);
      options.CAStorage = FSecurityOptions.TrustStorageCertificates ? FStorage : nullptr;
    }
    // The callback is installed only if a handler is set by now. The second test inside covers a
    // handler that is removed while the connection lives.
    if (OnServerCertificateValidation) {
      options.OnServerCertificateValidation = [this](void*, TTlCertificate* remote,
                                                     const std::vector<TTlCertificate*>& list,
                                                     TTlCertificateStatusSet& errors) {
        if (OnServerCertificateValidation) OnServerCertificateValidation(this, remote, list, errors);
      };
    }
    if (!FSecurityOptions.DisableCRLValidation) {
      options.OnObtainCRL = [this](void*, const TTlGeneralNames* points, bool update, TBytes& crl) {
        DoObtainCRL(points, update, crl);
      };
    }
    FConnection->SetOptions(options);
  }
  FConnection->SetIsSecure(value);
}

// Stores a copy, so the connection that the session came from may be freed. Null forgets the
// stored session, and the next handshake then starts without one.
void TTlSSLClient::AssignSession(const TTlSSLSessionInfo* session) {
  if (!session) {
    FSession.reset();
    return;
  }
  if (!FSession) FSession = std::make_unique<TTlSSLSessionInfo>();
  session->AssignTo(*FSession);
  // The certificate belongs to the connection that received it.
  FSession->RemoteCertificate = nullptr;
}

int32_t TTlSSLClient::WriteBuffer(const uint8_t* buffer, int32_t offset, int32_t count) {
  // This tests only that a connection object exists. After a disconnect it still does, so the call
  // reaches the closed connection, which has to deal with it.
  if (!FConnection) throw ETlError(TTlErrorCode::seClientClosed);
  return FConnection->Send(buffer, offset, count);
}

// The time here is in milliseconds, while SetTimeout takes seconds.
bool TTlSSLClient::WaitForData(int32_t timeoutMs) {
  if (!FConnection) throw ETlError(TTlErrorCode::seClientClosed);
  return FConnection->WaitForData(timeoutMs);
}

int32_t TTlSSLClient::ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) {
  if (!FConnection) throw ETlError(TTlErrorCode::seClientClosed);
  return FConnection->ReadNoWait(buffer, offset, count);
}

}  // namespace orv
