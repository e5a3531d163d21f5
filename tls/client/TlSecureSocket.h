// TSecureSocket: a TCP transport joined to the TLS state machine. This unit holds the
// connection, the time-outs, the plain (not yet secure) operations and the raw hooks by
// which the secure controller sends and receives bytes on the transport.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/Base.Events.h"
#include "base/Base.Exception.h"
#include "tls/client/TlSSLExtensions.h"
#include "tls/client/TlVioTcp.h"
#include "tls/foundation/TlCLRClasses.h"

namespace orv {

class TSecureController;

class TCustomSecureConnection {
public:
  virtual ~TCustomSecureConnection() = default;

  [[nodiscard]] bool IsSecure() const { return FIsSecure; }
  [[nodiscard]] int32_t Timeout() const { return FTimeout; }
  // The connection's time-out in milliseconds, as the TLS layers read it.
  [[nodiscard]] int32_t TimeoutMilliseconds() const { return FTimeoutMs; }
  // The last failure seen (a copy owned by the connection), or null.
  [[nodiscard]] virtual const Exception* GetLastException();

protected:
  void StoreException(const Exception& e);

  std::unique_ptr<Exception> FLastException;
  bool FIsSecure = false;
  int32_t FTimeout = 0;
  int32_t FTimeoutMs = 0;
  TNotifyEvent FOnAsyncReceive;
};

class TSecureSocket : public TCustomSecureConnection {
public:
  TSecureSocket(const TProxyOptions* proxyOptions, std::string providerText, std::string host, int32_t port,
                TIPVersion ipVersion, bool nonBlocking);
  ~TSecureSocket() override;

  // Seconds; 0 means no limit (stored as the largest value). The transport gets the same
  // value as its receive, connect and send time-out.
  void SetTimeout(int32_t seconds);
  void SetOnClose(TNotifyEvent event) { FVio->SetOnClose(std::move(event)); }
  void Bind(const std::string& address);
  // Connects the transport; a cancellation of token closes it. The handshake that follows
  // must be done within the time-out counted from the start of the connect.
  void Connect(TTlCancellationToken* token = nullptr);
  [[nodiscard]] bool GetConnected() { return FVio->GetConnected(); }
  // Never raises.
  void Shutdown();
  // Stores a copy of any failure before re-raising it.
  void Close();
  [[nodiscard]] const Exception* GetLastException() override;
  // Secure: application data decrypted and buffered; otherwise the transport's.
  [[nodiscard]] bool WaitForData(int32_t timeoutMs);
  [[nodiscard]] int32_t GetAvailable();
  [[nodiscard]] bool GetHasData() { return FVio->GetConnected(); }
  void SetOnAsyncReceive(TNotifyEvent event);
  // Application data on a connection that is not secure goes straight to the transport.
  int32_t Send(const uint8_t* buffer, int32_t offset, int32_t count);
  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count);

  // The secure controller's hooks. SendDataToRemote writes everything or raises the
  // transport's failure (ETlError seCannotWriteSocketData without one); ReceiveDataFromRemote
  // returns what one receive gave, 0 when the peer closed, or raises the transport's failure.
  void SendDataToRemote(const uint8_t* buffer, int32_t offset, int32_t count);
  int32_t ReceiveDataFromRemote(uint8_t* buffer, int32_t offset, int32_t count);
  void DoCloseEvent(void* sender);

  // Copies the options the next secure switch uses.
  void SetOptions(const TTlSecurityOptions& options);
  [[nodiscard]] TTlSecurityOptions& Options() { return FOptions; }
  // True on an open connection runs the whole handshake; False only clears the flag.
  void SetIsSecure(bool value);
  // The negotiated session, nullptr without a TLS controller.
  [[nodiscard]] TTlSSLSessionInfo* GetSessionInfo() const;
  [[nodiscard]] TSecureController* Controller() const { return FController.get(); }
  [[nodiscard]] TTlVioTcp& Vio() { return *FVio; }
  [[nodiscard]] bool NonBlocking() const { return FNonBlocking; }

private:
  std::unique_ptr<TTlVioTcp> FVio;
  bool FNonBlocking;
  TTlSecurityOptions FOptions;
  std::unique_ptr<TSecureController> FController;
  // When the last connect began, until the first handshake after it starts.
  std::optional<std::chrono::steady_clock::time_point> FConnectStart;
};

}  // namespace orv
