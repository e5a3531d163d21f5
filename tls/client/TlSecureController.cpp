/*
 * Moves bytes between a transport and the record layer. Output queued by the record layer leaves
 * through SendEncryptedData; input collects in FRecordMessage and, once processed, ends as
 * plaintext in FReceiveBuffer. StartTLS needs both data callbacks set and must succeed before
 * application data flows. After that a reader pulls records itself or, with FAsyncReceive set,
 * waits for the buffer that a background receive fills. Failures meet in CloseConnection, which
 * stores the first one for RaiseLastError to raise.
 */
#include "tls/client/TlSecureController.h"

#include <cstring>
#include <limits>

#include "tls/client/TlVio.h"

namespace orv {

namespace {
TRecordLayerSettings SettingsOf(const TTlSecurityOptions& options) {
  TRecordLayerSettings s;
  s.ConnectionEnd = options.ConnectionEnd;
  s.AllowClientRenegotiation = options.UseClientInitiatedRenegotiation;
  return s;
}
}  // namespace

TSecureController::TSecureController(TTlSecurityOptions& options, THandshakeLayerClass handshakeLayerClass)
    : FOptions(options), FRecordLayer(std::make_unique<TRecordLayer>(SettingsOf(options), std::move(handshakeLayerClass))) {}

TSecureController::~TSecureController() {
  if (!FOptions.KeepOpenOnDestroy) {
    try {
      Close();
    } catch (...) {
    }
  }
}

// Gives each receive what is left of one shared limit, so a slow peer cannot stretch the
// handshake: with 10000 ms allowed and 7500 ms gone, the next wait gets 2500. The cast truncates,
// so less than one whole millisecond counts as expired.
int32_t TSecureController::Remaining() const {
  if (!FHandshakeDeadlineSet) return -1;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(FDeadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) throw ETlError(TTlErrorCode::seTimeoutSession);
  return static_cast<int32_t>(std::min<int64_t>(left, std::numeric_limits<int32_t>::max()));
}

void TSecureController::SetHandshakeDeadline(std::chrono::steady_clock::time_point deadline) {
  FGivenDeadline = deadline;
}

void TSecureController::StartTLS() {
  if (!OnSendData || !OnReceiveData) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  if (FOptions.Protocols.Empty()) throw ETlError(TTlErrorCode::seNormalConnectionIsNotSupported);
  if (FOptions.CipherAlgorithms.empty()) throw ETlError(TTlErrorCode::seInvalidCipherAlgorithm);
  FHandshakeDeadlineSet = FOptions.Timeout > 0 || FGivenDeadline.has_value();
  // Without a limit this value is not used, because FHandshakeDeadlineSet is false. A given
  // deadline serves one handshake only; after the reset a later Restart counts the options'
  // time-out from its own start.
  FDeadline = FGivenDeadline.value_or(std::chrono::steady_clock::now() + std::chrono::milliseconds(FOptions.Timeout));
  FGivenDeadline.reset();
  // What the handshake costs is bounded by its time as well as what it waits for.
  struct TDuringHandshake {
    // A destructor undoes the handshake state because exceptions can leave StartTLS at several
    // points. A deadline left behind would make later reads fail with seTimeoutSession.
    TSecureController* Self;
    ~TDuringHandshake() {
      Self->FHandshakeDeadlineSet = false;
      Self->FRecordLayer->SetDeadline(std::nullopt);
      Self->FRecordLayer->InStartTLS = false;
    }
  } during{this};
  if (FHandshakeDeadlineSet) FRecordLayer->SetDeadline(FDeadline);
  FRecordLayer->InStartTLS = true;
  FRecordLayer->CreateClientHelloControlBytes();
  SendEncryptedData();
  // SendEncryptedData does not throw when the transport fails: it closes the connection and stores
  // the failure, which has to be raised here.
  RaiseLastError();
  while (FRecordLayer->GetIsNegotiating()) {
    ReceiveDataFromRemote(0);
    // A server that closes the connection in the middle of the handshake has ended it; a
    // close_notify right behind the server's last message ends only the connection after it.
    if (ProcessReceivedData() == TTlSSLStatus::ssClosed && FRecordLayer->GetIsNegotiating())
      throw ETlError(TTlErrorCode::seConnectionClosed);
    // A send that failed closed the connection, which also ends the negotiation: the
    // handshake did not complete, whatever the loop condition says.
    RaiseLastError();
  }
  if (FClosed) throw ETlError(TTlErrorCode::seConnectionClosed);
}

void TSecureController::Restart() {
  FRecordLayer->Reinitialize();
  // Whatever the previous session left unread belongs to it.
  FRecordMessage.Offset = FRecordMessage.Count = 0;
  StartTLS();
}

// With count 0 this takes whatever one receive gives, up to 0x9000 bytes, and returns at once
// while unread bytes remain. A positive count appends exactly that many bytes, over as many
// receives as it takes.
void TSecureController::ReceiveDataFromRemote(int32_t count) {
  if (count <= 0) {
    if (FRecordMessage.Offset < FRecordMessage.Count) return;
    if (FClosed) throw ETlError(TTlErrorCode::seConnectionClosed);
    FRecordMessage.CheckAndRealloc(0x9000);
    const int32_t n = OnReceiveData(FRecordMessage.Data.data(), FRecordMessage.Count, 0x9000, Remaining());
    if (n <= 0) throw ETlError(TTlErrorCode::seConnectionClosed);
    FRecordMessage.Count += n;
    return;
  }
  FRecordMessage.CheckAndRealloc(count);
  int32_t got = 0;
  while (got < count) {
    if (FClosed) throw ETlError(TTlErrorCode::seConnectionClosed);
    const int32_t n = OnReceiveData(FRecordMessage.Data.data(), FRecordMessage.Count, count - got, Remaining());
    if (n <= 0) throw ETlError(TTlErrorCode::seConnectionClosed);
    FRecordMessage.Count += n;
    got += n;
  }
}

TTlSSLStatus TSecureController::ProcessReceivedMessage() {
  for (;;) {
    int32_t need = 0;
    // A positive need means that the buffered bytes do not suffice yet; the loop fetches that many
    // more and tries again.
    const TTlSSLStatus status = FRecordLayer->ProcessMessage(FRecordMessage, FReceiveBuffer, need);
    if (need <= 0) return status;
    ReceiveDataFromRemote(need);
  }
}

TTlSSLStatus TSecureController::ProcessReceivedData() {
  struct TFlush {
    TSecureController* Self;
    // Runs even when processing throws, so output queued before the failure still reaches the
    // peer. SendEncryptedData turns its own failures into a close, so none of them escapes this
    // destructor.
    ~TFlush() {
      if (!Self->FClosed) Self->SendEncryptedData();
    }
  } flush{this};
  return ProcessReceivedMessage();
}

void TSecureController::SendEncryptedData() {
  // A writer and the background receive may both get here; the lock keeps them from sending the
  // same pipe content twice or out of order.
  std::lock_guard lock(FRecordLayer->ReaderLock());
  try {
    TTlPipe& pipe = FRecordLayer->OutPipe();
    TTlReadResult result;
    if (!pipe.Reader().TryRead(result) || !result.Buffer) return;
    TTlSequencePosition pos = result.Buffer->GetStartPos();
    TTlMemoryRef memory;
    while (result.Buffer->TryGet(pos, memory))
      if (memory.Length > 0) OnSendData(memory.Begin(), 0, memory.Length);
    pipe.Reader().AdvanceTo(result.Buffer->GetEndPos());
  } catch (const Exception& e) {
    CloseConnection(&e);
  } catch (const std::exception& e) {
    const Exception wrapped(e.what());
    CloseConnection(&wrapped);
  }
}

int32_t TSecureController::WriteData(const uint8_t* data, int32_t offset, int32_t count) {
  RaiseLastError();
  if (FClosed) throw ETlError(TTlErrorCode::seConnectionClosed);
  if (FRecordLayer->GetIsNegotiating()) {
    const bool done = FRecordLayer->NegotiationEvent().WaitFor(FOptions.Timeout > 0 ? FOptions.Timeout : 0x7FFFFFFF) ==
                      TWaitResult::wrSignaled;
    if (!done || FClosed) throw ETlError(TTlErrorCode::seTimeoutSession);
  }
  FRecordLayer->EncryptAndStore(data + offset, count, TTlContentType::ctApplicationData);
  SendEncryptedData();
  RaiseLastError();
  return count;
}

int32_t TSecureController::ReadReceivedData(uint8_t* data, int32_t offset, int32_t count) {
  RaiseLastError();
  int32_t n = FReceiveBuffer.Read(data, offset, count);
  if (n > 0) return n;
  const int32_t timeout = FOptions.Timeout > 0 ? FOptions.Timeout : -1;
  TTlErrorCode code = TTlErrorCode::seSuccess;
  // Only a time-out raises here. Any other end of the wait falls through to the second read, which
  // gives 0 after a close without a failure.
  if (!FReceiveBuffer.WaitForData(1, timeout, code) && code == TTlErrorCode::seConnectionTimeout)
    throw SocketException::CreateFmt("The reading timed out after %d milliseconds", {timeout}, 503);
  n = FReceiveBuffer.Read(data, offset, count);
  // Data that arrived before a failure is delivered first; the failure comes with the
  // next read.
  if (n == 0) RaiseLastError();
  return n;
}

int32_t TSecureController::ReadData(uint8_t* data, int32_t offset, int32_t count) {
  if (FAsyncReceive) return ReadReceivedData(data, offset, count);
  int32_t n = FReceiveBuffer.Read(data, offset, count);
  // A record can be processed without yielding application data, a session ticket for example, so
  // n may stay 0 for several rounds.
  while (n == 0) {
    RaiseLastError();
    if (FClosed) return 0;
    ReceiveDataFromRemote(5);
    const TTlSSLStatus status = ProcessReceivedData();
    n = FReceiveBuffer.Read(data, offset, count);
    // The buffer is read before the close is acted on, so data that arrived together with the
    // close_notify is still returned.
    if (status == TTlSSLStatus::ssClosed) {
      CloseConnection(nullptr);
      return n;
    }
  }
  return n;
}

void TSecureController::Shutdown() {
  RaiseLastError();
  if (FClosed) return;
  if (FRecordLayer->GetIsNegotiating()) throw ETlError(TTlErrorCode::seInvalidOperation);
  FRecordLayer->CreateShutdownControlBytes();
  SendEncryptedData();
}

void TSecureController::CloseConnection(const Exception* e) {
  if (FClosed) return;
  {
    std::lock_guard lock(FStateLock);
    // The check under the lock decides: only the first caller stores its failure and goes on. The
    // lock is released before OnClose runs, so the callback may use methods that take it.
    if (FClosed) return;
    FClosed = true;
    FLastException = CloneException(e);
  }
  if (OnClose) {
    try {
      OnClose();
    } catch (...) {
    }
  }
  FRecordLayer->SetIsNegotiating(false);
  FReceiveBuffer.CloseBuffer();
}

void TSecureController::Close() {
  CloseConnection(nullptr);
  if (OnClose) {
    // Taken out of the member first, so a nested or repeated Close does not run it again. A
    // moved-from std::function has unspecified content, hence the explicit nullptr.
    auto onClose = std::move(OnClose);
    OnClose = nullptr;
    try {
      onClose();
    } catch (...) {
    }
  }
}

void TSecureController::RaiseLastError() {
  std::unique_ptr<Exception> e;
  {
    std::lock_guard lock(FStateLock);
    // Moving the failure out means it is raised once; later calls pass silently, which is why
    // callers also check FClosed.
    e = std::move(FLastException);
  }
  if (!e) return;
  // Thrown by its concrete type, since throwing the base reference would slice off the socket or
  // TLS error details.
  if (auto* socket = dynamic_cast<SocketException*>(e.get())) throw SocketException(*socket);
  if (auto* tls = dynamic_cast<ETlError*>(e.get())) throw ETlError(*tls);
  throw Exception(*e);
}

}  // namespace orv
