// TTlSSLClient: the one object through which the application reaches a TLS server. It
// keeps the connection settings, connects a socket with a time-out, switches it to TLS
// (the handshake runs inside that call) and reports the negotiated session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Base.Events.h"
#include "tls/client/TlSSLExtensions.h"
#include "tls/client/TlSecureSocket.h"
#include "tls/client/TlSSLTypes.h"
#include "tls/client/TlThread.h"

namespace orv {

class TTlSSLClient;

// The certificate-policy switches of the client and the switches that add or remove hello
// extensions from the client's ClientHello list.
class TTlSSLSecurityOptions {
public:
  explicit TTlSSLSecurityOptions(TTlSSLClient* owner) : FOwner(owner) {}
  void Assign(const TTlSSLSecurityOptions& source);

  bool AllowLoadCRLByHttp = true;
  bool DisableCRLValidation = false;
  bool IgnoreServerCertificateConstraints = false;
  bool IgnoreServerCertificateInsecurity = false;
  bool IgnoreServerCertificateValidity = false;
  bool TrustSelfSignedCertificate = false;
  bool TrustServerCertificate = false;
  bool TrustStorageCertificates = false;
  bool UseClientInitiatedRenegotiation = false;
  // The name sent in server_name (not trimmed).
  std::string ServerName;

  [[nodiscard]] bool GetUseExtendedMasterSecret() const;
  void SetUseExtendedMasterSecret(bool value);
  [[nodiscard]] bool GetUseSecureSessionResumption() const;
  void SetUseSecureSessionResumption(bool value);
  [[nodiscard]] bool GetUseSecureRenegotiation() const;
  void SetUseSecureRenegotiation(bool value);
  [[nodiscard]] bool GetUseSignatureAlgorithmsExtension() const;
  void SetUseSignatureAlgorithmsExtension(bool value);

private:
  TTlSSLClient* FOwner;
};

// A detached copy of a client's settings, for code that makes clients from stored
// settings; a new object holds the client's defaults.
class TTlSSLClientOptions {
public:
  TTlSSLClientOptions();
  TTlSSLClientOptions(const TTlSSLClientOptions&) = delete;
  TTlSSLClientOptions& operator=(const TTlSSLClientOptions&) = delete;

  int32_t Timeout = 30;
  TIPVersion IPVersion = TIPVersion::ivIPv4;
  bool NonBlocking = true;
  TTlEventCallMode EventsCallMode = TTlEventCallMode::ecAsynchronous;
  TTlSSLCipherSuites CipherSuites{this};
  TTlCompression Compression = TTlCompression::csNone;
  TTlSSLProtocols Protocols;
  bool DisableInsertEmptyFragment = false;
  bool DisableCloseSocketOnShutdownAlert = false;
  int32_t MinDHEKeyLength = 1024;
  std::string CertName;
  std::string CACertName;
};

class TTlSSLClient {
public:
  TTlSSLClient();
  ~TTlSSLClient();
  TTlSSLClient(const TTlSSLClient&) = delete;
  TTlSSLClient& operator=(const TTlSSLClient&) = delete;

  // Fills suites with the default list (TLS 1.3 suites first); strongOnly keeps its first
  // eleven suites.
  static void InitDefaultCipherSuites(TTlSSLCipherSuites& suites, bool strongOnly);
  // Whether suites holds exactly that list, in that order.
  [[nodiscard]] static bool CheckDefaultCipherSuites(const TTlSSLCipherSuites& suites, bool strongOnly);

  [[nodiscard]] const std::string& GetHostName() const { return FHostName; }
  void SetHostName(const std::string& value);
  [[nodiscard]] const std::string& GetBindAddress() const { return FBindAddress; }
  void SetBindAddress(const std::string& value);
  [[nodiscard]] int32_t GetPort() const { return FPort; }
  void SetPort(int32_t value);
  [[nodiscard]] int32_t GetTimeout() const { return FTimeout; }
  void SetTimeout(int32_t seconds);
  [[nodiscard]] TIPVersion GetIPVersion() const { return FIPVersion; }
  void SetIPVersion(TIPVersion value);
  [[nodiscard]] TTlSSLProtocols GetProtocols() const { return FProtocols; }
  void SetProtocols(TTlSSLProtocols value);
  [[nodiscard]] TTlCompression GetCompression() const { return FCompression; }
  void SetCompression(TTlCompression value);
  [[nodiscard]] int32_t GetMinDHEKeyLength() const { return FMinDHEKeyLength; }
  void SetMinDHEKeyLength(int32_t value);
  [[nodiscard]] bool GetDisableInsertEmptyFragment() const { return FDisableInsertEmptyFragment; }
  void SetDisableInsertEmptyFragment(bool value);
  [[nodiscard]] bool GetDisableCloseSocketOnShutdownAlert() const { return FDisableCloseSocketOnShutdownAlert; }
  void SetDisableCloseSocketOnShutdownAlert(bool value);
  // Replaces the suite list (only while no TLS session is up).
  void SetCipherSuites(const std::vector<TTlSSLCipherAlgorithm>& algorithms);
  [[nodiscard]] std::vector<TTlSSLCipherAlgorithm> GetCipherAlgorithms() const { return FCipherSuites.GetCipherSuites(); }

  // The client certificate and an extra CA certificate, by their names in Storage.
  [[nodiscard]] const std::string& GetCertName() const { return FCertName; }
  void SetCertName(const std::string& value);
  [[nodiscard]] const std::string& GetCACertName() const { return FCACertName; }
  void SetCACertName(const std::string& value);
  // Not owned: the client registers for the storage's free notification and drops the
  // pointer when the storage is destroyed (certificates handed to a running handshake
  // belong to the storage too, so a storage must outlive the connections that use it).
  // Setting it disconnects first.
  [[nodiscard]] TTlStorage* GetStorage() const { return FStorage; }
  void SetStorage(TTlStorage* value);

  [[nodiscard]] TTlSSLSecurityOptions& SecurityOptions() { return FSecurityOptions; }
  // Copies value's switches (refused while a TLS session is up).
  void SetSecurityOptions(const TTlSSLSecurityOptions& value);
  [[nodiscard]] const TProxyOptions& GetProxyOptions() const { return FProxyOptions; }
  // Refused while connected.
  void SetProxyOptions(const TProxyOptions& value);
  // The HTTP-tunnel settings, with the client's proxy settings attached. Refused while
  // connected. Neither a tunnel nor a proxy exists here: a connect with the tunnel enabled
  // or a proxy host named is refused (ETlError seInvalidInputArgs) before any socket.
  [[nodiscard]] const THttpOptions& GetHttpOptions() const { return FHttpOptions; }
  void SetHttpOptions(const THttpOptions& value);
  // Takes every setting of options through this client's setters (their state rules
  // apply).
  void AssignOptions(const TTlSSLClientOptions& options);
  // Copies every setting to dest through dest's setters, so dest's state rules apply (a
  // connected dest refuses what it cannot change while connected).
  void AssignTo(TTlSSLClient& dest) const;
  [[nodiscard]] TTLSHelloExtensions& ClientHelloExtensions() { return FClientHelloExtensions; }
  [[nodiscard]] TTLSHelloExtensions& ServerHelloExtensions() { return FServerHelloExtensions; }

  void Connect(TTlCancellationToken* token = nullptr) { SetConnected(true, token); }
  void Disconnect() { SetConnected(false, nullptr); }
  [[nodiscard]] bool GetConnected() const;
  [[nodiscard]] bool GetIsSecure() const;
  void SetIsSecure(bool value);
  // The negotiated session, nullptr without a connection or TLS controller.
  [[nodiscard]] TTlSSLSessionInfo* SessionInfo() const;
  [[nodiscard]] const Exception* GetLastException() const;
  // The connection (socket and, once secure, its controller); nullptr before Connect.
  [[nodiscard]] TSecureSocket* Connection() const { return FConnection.get(); }

  // Keeps a copy of session (nullptr: none) to offer for resumption by the next secure
  // switch; a session below TLS 1.3 is only offered with UseSecureSessionResumption on.
  void AssignSession(const TTlSSLSessionInfo* session);

  // Application data over the secure (or plain) connection.
  int32_t WriteBuffer(const uint8_t* buffer, int32_t offset, int32_t count);
  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count);
  // Whether data can be read within timeoutMs; no connection: ETlError seClientClosed.
  [[nodiscard]] bool WaitForData(int32_t timeoutMs);

  // The handler of a server's certificate request: the certificate named CertName when its
  // key is private; otherwise, for the requested issuers in order, the first certificate of
  // the storage issued by one of them with a private key. Nothing without a storage.
  void DoCertificateRequest(const TTlDistinguishedNameList& names, std::vector<TTlCertificate*>& certificates);
  // With NonBlocking (the default) the connection keeps receiving in the background after
  // the handshake; OnAsyncReceive then reports arriving application data.
  [[nodiscard]] bool GetNonBlocking() const { return FNonBlocking; }
  void SetNonBlocking(bool value);
  // How OnAsyncReceive is called: queued to the main thread (ecAsynchronous, the default),
  // on the main thread while the receive waits (ecSynchronous), or on the receiving thread.
  [[nodiscard]] TTlEventCallMode GetEventsCallMode() const { return FEventsCallMode; }
  void SetEventsCallMode(TTlEventCallMode value);
  [[nodiscard]] const TNotifyEvent& GetOnAsyncReceive() const { return FOnAsyncReceive; }
  void SetOnAsyncReceive(TNotifyEvent event);

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
  TTlRemoteCertificateValidationEvent OnServerCertificateValidation;
  // Asked for a revocation list when validation wants one; handed to the handshake only
  // with DisableCRLValidation off (revocation checking itself is never enabled here).
  TTlObtainCRLEvent OnObtainCRL;
  // The handshake's revocation-list request: OnObtainCRL with the client as sender. No
  // HTTP code exists here, so AllowLoadCRLByHttp fetches nothing by itself.
  void DoObtainCRL(const TTlGeneralNames* distributionPoints, bool update, TBytes& crl);
  // An exception of the OnAsyncReceive handler.
  std::function<void(void* Sender, const Exception& E)> OnAsyncError;

private:
  void SetConnected(bool value, TTlCancellationToken* token);
  void DoConnect(TTlCancellationToken* token);
  void DoDisconnect();
  void CheckInactive() const;
  void CheckSecured() const;
  void SetServerNameExtension();
  // Before a connect: the named certificates need a storage (ETlError seStorageNoSet); a
  // named client certificate that is found must hold a private key
  // (seCertificateMustBePrivate).
  void CheckCertificates();
  // The connection's receive notification: runs NotifyOnAsyncReceive in the call mode.
  void DoReceiveData();
  void NotifyOnAsyncReceive();
  [[nodiscard]] TThreadMethod NotifyMethod() { return TThreadMethod::Of<&TTlSSLClient::NotifyOnAsyncReceive>(this); }
  [[nodiscard]] TNotifyEvent ReceiveNotification();

  std::string FBindAddress;
  std::string FHostName;
  int32_t FPort = 0;
  int32_t FTimeout = 30;
  TIPVersion FIPVersion = TIPVersion::ivIPv4;
  TProxyOptions FProxyOptions;
  THttpOptions FHttpOptions;
  TTlSSLCipherSuites FCipherSuites{this};
  TTlCompression FCompression = TTlCompression::csNone;
  TTlSSLProtocols FProtocols;
  bool FDisableInsertEmptyFragment = false;
  bool FDisableCloseSocketOnShutdownAlert = false;
  int32_t FMinDHEKeyLength = 1024;
  TTLSHelloExtensions FClientHelloExtensions;
  TTLSHelloExtensions FServerHelloExtensions;
  TTlSSLSecurityOptions FSecurityOptions{this};
  std::string FCertName;
  std::string FCACertName;
  TTlStorage* FStorage = nullptr;
  bool FNonBlocking = true;
  TTlEventCallMode FEventsCallMode = TTlEventCallMode::ecAsynchronous;
  TNotifyEvent FOnAsyncReceive;
  std::unique_ptr<TSecureSocket> FConnection;
  std::unique_ptr<TTlSSLSessionInfo> FSession;
  // What the ClientHello list held before the last handshake: a HelloRetryRequest replaces
  // its key shares and adds the server's cookie, which belong to that handshake only and
  // are taken back before the next one.
  struct THelloListBefore {
    bool HadGroups = false;
    std::vector<TTlKExNamedGroupType> Groups;
    bool HadShares = false;
    std::vector<TTlKExNamedGroupType> Shares;
    bool HadCookie = false;
  };
  std::optional<THelloListBefore> FHelloListBefore;
  void RestoreHelloList();

  friend class TTlSSLSecurityOptions;
};

}  // namespace orv
