// TReceiveBuffer: a blocking FIFO of fixed-size blocks. The secure controller puts
// decrypted application data in; readers take it out, optionally waiting for a number of
// bytes with a time-out. Time-out and closure are reported through an error code.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "base/Base.Events.h"
#include "base/Base.Thread.h"
#include "tls/foundation/TlConsts.h"

namespace orv {

class TReceiveBuffer {
public:
  explicit TReceiveBuffer(int32_t blockSize);
  TReceiveBuffer(const TReceiveBuffer&) = delete;
  TReceiveBuffer& operator=(const TReceiveBuffer&) = delete;

  void Write(const uint8_t* buffer, int32_t offset, int32_t count);
  // Copies up to count bytes (skips them when buffer is null); returns the number taken.
  int32_t Read(uint8_t* buffer, int32_t offset, int32_t count);
  // Whether count bytes are buffered within timeoutMs; errorCode is seSuccess,
  // seConnectionTimeout, or seSocketClosed after CloseBuffer.
  bool WaitForData(int32_t count, int32_t timeoutMs, TTlErrorCode& errorCode);
  bool WaitForData(int32_t count, int32_t timeoutMs) {
    TTlErrorCode ignored;
    return WaitForData(count, timeoutMs, ignored);
  }
  [[nodiscard]] int32_t GetDataLength();
  [[nodiscard]] int32_t BlockCount();
  void CloseBuffer();
  void SetOnReceiveData(TNotifyEvent event);

private:
  const int32_t FBlockSize;
  // Oldest block at the front, the write block at the back.
  std::deque<std::unique_ptr<uint8_t[]>> FBlocks;
  int32_t FReadPos = 0;
  int32_t FWritePos = 0;
  TEvent FDataEvent{true, false};
  std::mutex FDataLock;
  std::mutex FEventLock;
  TNotifyEvent FOnReceiveData;
  bool FClosed = false;
};

}  // namespace orv
