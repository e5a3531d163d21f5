// TSecureController drives one TLS connection over a byte transport it reaches only
// through two callbacks (send bytes, receive bytes): it runs the handshake, moves the
// record layer's output to the transport, keeps decrypted application data and remembers
// the first failure that closed the connection.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/Base.Events.h"
#include "base/Base.Exception.h"
#include "base/Base.Thread.h"
#include "tls/client/TlLayers.h"
#include "tls/client/TlReceiveBuffer.h"
#include "tls/client/TlSSLExtensions.h"

namespace orv {

class TSecureController {
public:
  using TSendData = std::function<void(const uint8_t* data, int32_t offset, int32_t count)>;
  // Reads at most count bytes within timeoutMs (negative: no limit of its own); returns
  // the number read, 0 or less when the transport has nothing more.
  using TReceiveData = std::function<int32_t(uint8_t* data, int32_t offset, int32_t count, int32_t timeoutMs)>;

  // The controller keeps a reference to the options (owned by the connection).
  TSecureController(TTlSecurityOptions& options, THandshakeLayerClass handshakeLayerClass);
  virtual ~TSecureController();
  TSecureController(const TSecureController&) = delete;
  TSecureController& operator=(const TSecureController&) = delete;

  // Runs the whole handshake. The options' time-out (milliseconds, 0 = none) bounds the
  // handshake as a whole, however the peer spreads its bytes and whatever its messages
  // cost to process. A close_notify during the handshake ends it as a closed connection.
  virtual void StartTLS();
  // The next StartTLS must be done by deadline (instead of the options' time-out from its
  // start): a time-out shared with what came before it, such as the connect.
  void SetHandshakeDeadline(std::chrono::steady_clock::time_point deadline);
  // A new TLS session over the same transport after the previous one was shut down: the
  // record layer starts over in plaintext with a fresh handshake layer, then StartTLS.
  void Restart();
  int32_t WriteData(const uint8_t* data, int32_t offset, int32_t count);
  // Decrypted application data; 0 after the peer closed.
  int32_t ReadData(uint8_t* data, int32_t offset, int32_t count);
  bool WaitForData(int32_t count, int32_t timeoutMs) { return FReceiveBuffer.WaitForData(count, timeoutMs); }
  int32_t GetAvailable() { return FReceiveBuffer.GetDataLength(); }
  void Shutdown();
  void Close();
  void CloseConnection(const Exception* e);
  void RaiseLastError();
  [[nodiscard]] const Exception* GetLastException() const { return FLastException.get(); }
  [[nodiscard]] TTlSSLSessionInfo* GetSessionInfo() const { return FRecordLayer->HandshakeLayer().SessionInfo.get(); }
  [[nodiscard]] TRecordLayer& RecordLayer() { return *FRecordLayer; }
  [[nodiscard]] bool Closed() const { return FClosed; }
  // Called (with the receive buffer as sender) whenever application data arrives.
  void SetAfterReceiveAppData(TNotifyEvent event) { FReceiveBuffer.SetOnReceiveData(std::move(event)); }

  TSendData OnSendData;
  TReceiveData OnReceiveData;
  std::function<void()> OnClose;

protected:
  TTlSSLStatus ProcessReceivedData();

  TTlSecurityOptions& FOptions;
  TRecordMessage FRecordMessage;
  // Records arrive through a background receive, which also processes them: readers
  // wait for the receive buffer instead of reading the transport.
  std::atomic<bool> FAsyncReceive{false};

private:
  void ReceiveDataFromRemote(int32_t count);
  TTlSSLStatus ProcessReceivedMessage();
  void SendEncryptedData();
  // Milliseconds left of the handshake, -1 without a limit; raises seTimeoutSession when
  // the time is up.
  int32_t Remaining() const;
  int32_t ReadReceivedData(uint8_t* data, int32_t offset, int32_t count);

  std::atomic<bool> FClosed{false};
  TCriticalSection FStateLock;
  std::unique_ptr<Exception> FLastException;
  std::unique_ptr<TRecordLayer> FRecordLayer;
  TReceiveBuffer FReceiveBuffer{16384};
  bool FHandshakeDeadlineSet = false;
  std::chrono::steady_clock::time_point FDeadline;
  std::optional<std::chrono::steady_clock::time_point> FGivenDeadline;
};

}  // namespace orv
