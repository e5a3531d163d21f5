/*
 * Adds a background receive that renews itself to the TLS handshake. Each completed receive is
 * processed in OnReceive, which then arms the next one; as this happens only after processing, the
 * two never use FRecordMessage at the same time. A failure, a close by the peer or a close_notify
 * ends the chain.
 */
#include "tls/client/TlSocketController.h"

#include "tls/client/TlVio.h"

namespace orv {

namespace {
constexpr int32_t kReceiveChunk = 0x9000;
}  // namespace

void TSecureSocketController::StartTLS() {
  try {
    TSecureController::StartTLS();
    if (FOptions.NonBlockingStart && FVio) {
      // Set before the first receive is armed, so that readers already wait for the buffer when
      // the callback starts processing records.
      FAsyncReceive = true;
      BeginReceive();
    }
  } catch (const Exception& e) {
    CloseConnection(&e);
    throw;
  }
}

void TSecureSocketController::BeginReceive() {
  FRecordMessage.ReduceBuffer();
  FRecordMessage.CheckAndRealloc(kReceiveChunk);
  FVio->BeginReceive(FRecordMessage.Data.data(), FRecordMessage.Count, kReceiveChunk, [this] { OnReceive(); });
}

void TSecureSocketController::OnReceive() {
  try {
    const int32_t n = FVio->EndReceive();
    FRecordMessage.Count += n;
    if (n == 0) {
      // The peer closed the connection.
      CloseConnection(nullptr);
      return;
    }
    const TTlSSLStatus status = ProcessReceivedData();
    if (status == TTlSSLStatus::ssClosed && !FOptions.DisableCloseSocketOnShutdownAlert) CloseConnection(nullptr);
    if (Closed()) return;
    if (status == TTlSSLStatus::ssClosed) {
      // The socket stays open here, so bytes behind the close_notify would otherwise be left over
      // unnoticed.
      if (FRecordMessage.Offset != FRecordMessage.Count) throw ETlError(TTlErrorCode::seDataSentAfterShutdown);
      FVio->StopAsync();
      return;
    }
    BeginReceive();
  } catch (const Exception& e) {
    CloseConnection(&e);
  } catch (const std::exception& e) {
    const Exception wrapped(e.what());
    CloseConnection(&wrapped);
  }
}

}  // namespace orv
