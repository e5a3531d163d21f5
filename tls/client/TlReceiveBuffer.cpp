/*
 * Bytes move through a queue of equal-sized blocks: Write fills the block at the back, Read drains
 * the one at the front and drops it once it is used up. FDataLock covers the block queue and both
 * positions but not the copying, which works with one writing and one reading thread because each
 * side moves only its own position. WaitForData sleeps on FDataEvent until Write or CloseBuffer
 * sets it. A single block is reused from the start when it has been filled and fully read, so a
 * reader that keeps up causes no new allocation.
 */
#include "tls/client/TlReceiveBuffer.h"

#include <algorithm>
#include <cstring>

#include "tls/foundation/TlFunctions.h"

namespace orv {

TReceiveBuffer::TReceiveBuffer(int32_t blockSize) : FBlockSize(blockSize) {
  FBlocks.push_back(std::make_unique<uint8_t[]>(blockSize));
}

void TReceiveBuffer::Write(const uint8_t* buffer, int32_t offset, int32_t count) {
  if (count < 1) return;
  int32_t done = 0;
  while (done < count) {
    uint8_t* block;
    int32_t position;
    {
      std::lock_guard<std::mutex> guard(FDataLock);
      if (FWritePos == FBlockSize) {
        FBlocks.push_back(std::make_unique<uint8_t[]>(FBlockSize));
        FWritePos = 0;
      }
      block = FBlocks.back().get();
      position = FWritePos;
    }
    const int32_t n = std::min(count - done, FBlockSize - position);
    std::memcpy(block + position, buffer + offset + done, n);
    done += n;
    std::lock_guard<std::mutex> guard(FDataLock);
    FWritePos += n;
    FDataEvent.SetEvent();
  }
  // The handler runs once per Write, after all bytes are in and FDataLock is free, so it may call
  // Read. It holds FEventLock, which is not recursive, so it must not call SetOnReceiveData.
  std::lock_guard<std::mutex> guard(FEventLock);
  if (FOnReceiveData) FOnReceiveData(this);
}

int32_t TReceiveBuffer::Read(uint8_t* buffer, int32_t offset, int32_t count) {
  int32_t delivered = 0;
  while (delivered < count) {
    int32_t n;
    const uint8_t* block;
    {
      std::lock_guard<std::mutex> guard(FDataLock);
      // With one block the data ends at FWritePos, otherwise the front block is full to
      // FBlockSize.
      if (FBlocks.size() == 1)
        n = std::min(count - delivered, FWritePos - FReadPos);
      else
        n = std::min(count - delivered, FBlockSize - FReadPos);
      if (n <= 0) break;
      block = FBlocks.front().get();
    }
    if (buffer) std::memcpy(buffer + offset + delivered, block + FReadPos, n);
    delivered += n;
    std::lock_guard<std::mutex> guard(FDataLock);
    FReadPos += n;
    if (FReadPos == FBlockSize) {
      if (FBlocks.size() == 1) {
        // The only block was full and is now read: start it over.
        FReadPos = FWritePos = 0;
        break;
      }
      FBlocks.pop_front();
      FReadPos = 0;
    }
  }
  return delivered;
}

int32_t TReceiveBuffer::GetDataLength() {
  std::lock_guard<std::mutex> guard(FDataLock);
  if (FBlocks.empty()) return 0;
  // With blocks of 4 bytes, writing 6 and reading 1 gives 1 * 4 + 2 - 1 = 5.
  return static_cast<int32_t>(FBlocks.size() - 1) * FBlockSize + FWritePos - FReadPos;
}

int32_t TReceiveBuffer::BlockCount() {
  std::lock_guard<std::mutex> guard(FDataLock);
  return static_cast<int32_t>(FBlocks.size());
}

bool TReceiveBuffer::WaitForData(int32_t count, int32_t timeoutMs, TTlErrorCode& errorCode) {
  errorCode = TTlErrorCode::seConnectionTimeout;
  if (timeoutMs == 0) {
    if (GetDataLength() >= count) {
      errorCode = TTlErrorCode::seSuccess;
      return true;
    }
    return false;
  }
  const uint32_t start = GetTickCount();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(FDataLock);
      const int32_t length = FBlocks.empty() ? 0
                                             : static_cast<int32_t>(FBlocks.size() - 1) * FBlockSize + FWritePos - FReadPos;
      // Length is tested before FClosed, so data buffered before the closure still satisfies a
      // wait.
      if (length >= count) {
        errorCode = TTlErrorCode::seSuccess;
        return true;
      }
      if (FClosed) {
        errorCode = TTlErrorCode::seSocketClosed;
        return false;
      }
      if (timeoutMs > 0 && GetTickInterval(start, GetTickCount()) > static_cast<uint32_t>(timeoutMs)) return false;
      // Reset under the lock under which Write sets it: no wake-up is lost.
      FDataEvent.ResetEvent();
    }
    if (FDataEvent.WaitFor(timeoutMs) == TWaitResult::wrTimeout) return false;
  }
}

void TReceiveBuffer::CloseBuffer() {
  std::lock_guard<std::mutex> guard(FDataLock);
  FDataEvent.SetEvent();
  FClosed = true;
}

void TReceiveBuffer::SetOnReceiveData(TNotifyEvent event) {
  std::lock_guard<std::mutex> guard(FEventLock);
  FOnReceiveData = std::move(event);
}

}  // namespace orv
