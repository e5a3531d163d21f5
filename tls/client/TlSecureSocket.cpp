/*
 * Runs a TCP connection that starts plain and can switch to TLS and back on the same socket. While
 * FIsSecure is set, sends and reads go through FController, which reaches the socket through the
 * hooks SendDataToRemote and ReceiveDataFromRemote; otherwise they go straight to FVio. Connect
 * comes first, then SetIsSecure(true) builds a controller or restarts the one kept from an earlier
 * session. Handshake and close failures are copied into FLastException, which Connect and Close
 * clear.
 */
#include "tls/client/TlSecureSocket.h"

#include <limits>

#include "tls/client/TlClientHandshakeLayer.h"
#include "tls/client/TlSocketController.h"
#include "tls/foundation/TlConsts.h"
#include "tls/foundation/TlUtils.h"

namespace orv {

const Exception* TCustomSecureConnection::GetLastException() { return FLastException.get(); }

void TCustomSecureConnection::StoreException(const Exception& e) { FLastException = CloneException(&e); }

TSecureSocket::TSecureSocket(const TProxyOptions* proxyOptions, std::string providerText, std::string host,
                             int32_t port, TIPVersion ipVersion, bool nonBlocking)
    : FVio(std::make_unique<TTlVioTcp>(proxyOptions, std::move(providerText), std::move(host), port, ipVersion)),
      FNonBlocking(nonBlocking) {
  FOptions.NonBlocking = FOptions.NonBlockingStart = nonBlocking;
}

TSecureSocket::~TSecureSocket() {
  try {
    Close();
  } catch (...) {
  }
  // The controller's destructor may close the connection and so call DoCloseEvent, which uses
  // FVio; it therefore has to go while FVio still exists.
  FController.reset();
}

void TSecureSocket::SetOptions(const TTlSecurityOptions& options) {
  // A session that ended may still have its background receive winding down, reading these
  // options: it is waited for before they change.
  if (FController && !FIsSecure) FVio->JoinStoppedReceive();
  options.AssignTo(FOptions);
}

TTlSSLSessionInfo* TSecureSocket::GetSessionInfo() const { return FController ? FController->GetSessionInfo() : nullptr; }

void TSecureSocket::SetIsSecure(bool value) {
  if (value == FIsSecure) return;
  // The controller is kept, so that a later switch to secure can restart TLS on it.
  if (!value) {
    FIsSecure = false;
    return;
  }
  // The background receive of a plain connection stops; the controller runs its own.
  FVio->SetNonBlocking(false);
  if (FController && !FController->Closed()) {
    // The connection was secure before and shut down: a new session on the same socket.
    try {
      FController->Restart();
    } catch (const Exception& e) {
      StoreException(e);
      throw;
    }
    FIsSecure = true;
    return;
  }
  // A closed controller cannot be reused, because its FClosed flag is never cleared again.
  FController.reset();
  auto controller = std::make_unique<TSecureSocketController>(FOptions, TClientHandshakeLayer::Factory(FOptions));
  controller->SetVio(FVio.get());
  // The first handshake after a connect shares its time-out with it: one time-out covers
  // the whole way to a secure connection.
  if (FConnectStart && FOptions.Timeout > 0)
    controller->SetHandshakeDeadline(*FConnectStart + std::chrono::milliseconds(FOptions.Timeout));
  // Used up by this handshake: a later one on the same connection must not be measured against a
  // connect that lies long in the past.
  FConnectStart.reset();
  // Stored before the handshake, so it is still there after a failure. StartTLS has closed it by
  // then, and the next switch to secure replaces it.
  FController = std::move(controller);
  FController->OnSendData = [this](const uint8_t* data, int32_t offset, int32_t count) {
    SendDataToRemote(data, offset, count);
  };
  FController->OnReceiveData = [this](uint8_t* data, int32_t offset, int32_t count, int32_t timeoutMs) -> int32_t {
    // During the handshake every wait is bounded by what is left of its time-out.
    if (timeoutMs >= 0 && !FVio->WaitForData(timeoutMs)) throw ETlError(TTlErrorCode::seTimeoutSession);
    return ReceiveDataFromRemote(data, offset, count);
  };
  FController->OnClose = [this] { DoCloseEvent(this); };
  FController->SetAfterReceiveAppData(FOnAsyncReceive);
  try {
    FController->StartTLS();
  } catch (const Exception& e) {
    StoreException(e);
    throw;
  }
  FIsSecure = true;
}

void TSecureSocket::SetTimeout(int32_t seconds) {
  if (seconds == FTimeout) return;
  FTimeout = seconds == 0 ? std::numeric_limits<int32_t>::max() : seconds;
  // Multiplied in 64 bits and then capped: 30 seconds give 30000 ms, while 3000000 seconds would
  // give 3000000000 ms, too much for an int32_t, and become 2147483647.
  FTimeoutMs = static_cast<int32_t>(std::min<int64_t>(int64_t{FTimeout} * 1000, std::numeric_limits<int32_t>::max()));
  FVio->SetTimeout(seconds);
  FVio->SetSendTimeout(seconds);
}

void TSecureSocket::Bind(const std::string& address) {
  if (address.empty()) return;
  FVio->SetBindAddress(address);
  FVio->Bind();
}

void TSecureSocket::Connect(TTlCancellationToken* token) {
  FLastException.reset();
  FConnectStart = std::chrono::steady_clock::now();
  struct TCloseOnCancel {
    TTlVioTcp* Vio;
    void Cancel() { Vio->Close(); }
  } closer{FVio.get()};
  // Closing the transport is what breaks off a connect in progress. The registered method points
  // at closer on this stack frame, so it must be unregistered on both the normal and the failing
  // way out.
  const TThreadMethod cancel = TThreadMethod::Of<&TCloseOnCancel::Cancel>(&closer);
  if (token) token->Register(cancel);
  try {
    FVio->Connect();
  } catch (...) {
    if (token) token->Unregister(cancel);
    throw;
  }
  if (token) {
    token->Unregister(cancel);
    // A cancellation may arrive just as the connect succeeds. The socket is closed by then, so the
    // call must not report success.
    token->ThrowIfCancellationRequested();
  }
}

void TSecureSocket::Shutdown() {
  // A secure connection ends its TLS session only: the socket stays open for a plain
  // exchange or a new session until it is closed.
  if (FIsSecure) {
    try {
      if (FController && GetConnected() && !FController->Closed()) FController->Shutdown();
    } catch (...) {
    }
    return;
  }
  try {
    if (FVio->GetConnected()) FVio->Shutdown(SHUT_RDWR);
  } catch (...) {
  }
}

void TSecureSocket::Close() {
  FLastException.reset();
  try {
    FVio->Close();
  } catch (const Exception& e) {
    StoreException(e);
    throw;
  }
}

const Exception* TSecureSocket::GetLastException() {
  // Without a stored failure, a plain connection builds one from the transport's error text and
  // keeps it, so the returned pointer stays valid until the next Connect or Close.
  if (!FLastException && !FIsSecure) {
    const std::string error = FVio->LastError();
    if (!error.empty()) FLastException = std::make_unique<SocketException>(error, FVio->LastErrorCode());
  }
  return FLastException.get();
}

void TSecureSocket::SetOnAsyncReceive(TNotifyEvent event) {
  // Remembered even while the connection is plain, because SetIsSecure hands it to the controller
  // it creates.
  FOnAsyncReceive = event;
  if (FController) {
    FController->SetAfterReceiveAppData(std::move(event));
    return;
  }
  const bool assigned = static_cast<bool>(event);
  FVio->OnAsyncReceive = std::move(event);
  // On a plain connection the handler also decides the mode: assigning one starts non-blocking
  // operation, and an empty one ends it.
  FVio->SetNonBlocking(assigned);
}

int32_t TSecureSocket::Send(const uint8_t* buffer, int32_t offset, int32_t count) {
  if (FIsSecure && FController) return FController->WriteData(buffer, offset, count);
  return FVio->Write(buffer, offset, count);
}

int32_t TSecureSocket::ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) {
  if (FIsSecure && FController) return FController->ReadData(buffer, offset, count);
  return FVio->ReadNoWait(buffer, offset, count);
}

void TSecureSocket::SendDataToRemote(const uint8_t* buffer, int32_t offset, int32_t count) {
  int32_t written = 0;
  while (written < count) {
    // The transport may take only part of the data: if 4 of 10 bytes are written, the next round
    // starts 4 bytes further on with 6 left.
    const int32_t n = FVio->Write(buffer, offset + written, count - written);
    if (n == 0) {
      const std::string error = FVio->LastError();
      if (!error.empty()) throw SocketException(error, FVio->LastErrorCode());
      throw ETlError(TTlErrorCode::seCannotWriteSocketData);
    }
    written += n;
  }
}

int32_t TSecureSocket::ReceiveDataFromRemote(uint8_t* buffer, int32_t offset, int32_t count) {
  const int32_t n = FVio->ReadNoWait(buffer, offset, count);
  // A result below 1 without an error text is passed on as it is; the controller then reports the
  // connection as closed.
  if (n < 1) {
    const std::string error = FVio->LastError();
    if (!error.empty()) throw SocketException(error, FVio->LastErrorCode());
  }
  return n;
}

void TSecureSocket::DoCloseEvent(void*) { FVio->Close(); }

bool TSecureSocket::WaitForData(int32_t timeoutMs) {
  // In a secure session only decrypted data counts, since bytes waiting on the socket may be part
  // of a record or carry no application data.
  if (FIsSecure) return FController && FController->WaitForData(1, timeoutMs);
  return FVio->WaitForData(timeoutMs);
}

int32_t TSecureSocket::GetAvailable() {
  if (FIsSecure) return FController ? FController->GetAvailable() : 0;
  return FVio->GetAvailable();
}

}  // namespace orv
