// TTlPipe: a segmented single-producer, single-consumer byte pipe. The record layer writes
// protected records into it (GetMemory, Advance, Flush) and the secure controller drains
// it to the socket (TryRead, segment-wise enumeration, AdvanceTo). Segment memory comes
// from a process-wide pool and is recycled, so steady traffic allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Base.Thread.h"
#include "tls/client/TlThread.h"
#include "tls/foundation/TlCLRClasses.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

// A block of pool memory.
struct TTlMemoryPiece {
  uint8_t* Data = nullptr;
  int32_t Size = 0;
};

// A window on memory: Data + Offset, Length bytes.
struct TTlMemoryRef {
  uint8_t* Data = nullptr;
  int32_t Offset = 0;
  int32_t Length = 0;

  [[nodiscard]] uint8_t* Begin() const { return Data + Offset; }
};

struct TTlMemoryRefHelper {
  // Raises ArgumentException "Offset" unless start <= ref.Length and length <= ref.Length - start.
  [[nodiscard]] static TTlMemoryRef Slice(const TTlMemoryRef& ref, int32_t start, int32_t length);
  [[nodiscard]] static TTlMemoryRef Slice(const TTlMemoryRef& ref, int32_t start);
};

// Four size classes (4096, 16384, 32768, 65536) with at most 64 cached pieces each.
class TTlMemoryPool {
public:
  TTlMemoryPool() = default;
  ~TTlMemoryPool();
  TTlMemoryPool(const TTlMemoryPool&) = delete;
  TTlMemoryPool& operator=(const TTlMemoryPool&) = delete;

  [[nodiscard]] TTlMemoryPiece Rent(int32_t size);
  void Return(TTlMemoryPiece piece);
  // The smallest class size >= size, or size itself above the largest class.
  [[nodiscard]] static int32_t GetMaxSizeForArraySize(int32_t size);
  // 0..3 for the class sizes, -1 otherwise.
  [[nodiscard]] static int GetArraySizeIndex(int32_t size);
  // How many pieces the class of that index holds (for tests and diagnostics).
  [[nodiscard]] size_t CachedCount(int classIndex);

private:
  std::mutex FLock;
  std::vector<uint8_t*> FCache[4];
};

// The process-wide pool.
[[nodiscard]] TTlMemoryPool& GMemoryPool();

class TTlBufferSegment {
public:
  TTlBufferSegment() = default;
  ~TTlBufferSegment() { ResetMemory(); }
  TTlBufferSegment(const TTlBufferSegment&) = delete;
  TTlBufferSegment& operator=(const TTlBufferSegment&) = delete;

  void SetMemoryOwner(TTlMemoryPiece piece);
  // ArgumentException when value exceeds the available memory.
  void SetLength(int32_t value);
  // Returns the piece to the pool and clears every field.
  void ResetMemory();
  void SetNext(TTlBufferSegment* segment);
  [[nodiscard]] static int64_t GetLength(const TTlBufferSegment* startSegment, int32_t startIndex,
                                         const TTlBufferSegment* endSegment, int32_t endIndex);
  [[nodiscard]] static int64_t GetLength(int64_t startRunningIndex, const TTlBufferSegment* endSegment,
                                         int32_t endIndex);

  TTlMemoryPiece OwnerPiece;
  TTlMemoryRef Memory;           // the written window
  TTlMemoryRef AvailableMemory;  // the whole piece
  TTlBufferSegment* Next = nullptr;
  int32_t Length = 0;
  int64_t RunningIndex = 0;
};

class TTlBufferSegmentStack {
public:
  explicit TTlBufferSegmentStack(int32_t size) { FItems.reserve(size < 5 ? 4 : size); }
  void Push(std::unique_ptr<TTlBufferSegment> segment) { FItems.push_back(std::move(segment)); }
  bool TryPop(std::unique_ptr<TTlBufferSegment>& segment);
  [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(FItems.size()); }

private:
  std::vector<std::unique_ptr<TTlBufferSegment>> FItems;
};

struct TTlSequencePosition {
  TTlBufferSegment* Segment = nullptr;
  int32_t Index = 0;
};

class TTlReadOnlySequence {
public:
  // ArgumentException for a nil segment or a negative index.
  TTlReadOnlySequence(TTlBufferSegment* startSegment, int32_t startIndex, TTlBufferSegment* endSegment,
                      int32_t endIndex);
  [[nodiscard]] TTlSequencePosition GetStartPos() const { return {FStart, FStartIndex}; }
  [[nodiscard]] TTlSequencePosition GetEndPos() const { return {FEnd, FEndIndex}; }
  [[nodiscard]] static int32_t GetOffset(const TTlSequencePosition& position) { return position.Index; }
  [[nodiscard]] int64_t Length() const { return TTlBufferSegment::GetLength(FStart, FStartIndex, FEnd, FEndIndex); }
  // The window at position and the position after it; false at the end (empty position).
  bool TryGet(TTlSequencePosition& position, TTlMemoryRef& memory) const;

private:
  TTlBufferSegment* FStart;
  int32_t FStartIndex;
  TTlBufferSegment* FEnd;
  int32_t FEndIndex;
};

struct TTlReadResult {
  bool IsCanceled = false;
  bool IsCompleted = false;
  std::unique_ptr<TTlReadOnlySequence> Buffer;
};

struct TTlFlushResult {
  bool IsCanceled = false;
  bool IsCompleted = false;
};

struct TTlPipeOptions {
  int32_t MinimumSegmentSize = 4096;
  int64_t PauseWriterThreshold = -1;   // -1: MinimumSegmentSize * 64; 0: never pause
  int64_t ResumeWriterThreshold = -1;  // -1: MinimumSegmentSize * 16
};

class TTlPipe;

class TTlPipeWriter {
public:
  explicit TTlPipeWriter(TTlPipe& pipe) : FPipe(pipe) {}
  [[nodiscard]] TTlMemoryRef GetMemory(int32_t sizeHint);
  void Advance(int32_t count);
  // Commits what was written; waits up to timeoutMs while the writer is paused.
  TTlFlushResult Flush(uint32_t timeoutMs = 0xFFFFFFFF, TTlCancellationToken* token = nullptr);

private:
  TTlPipe& FPipe;
};

class TTlPipeReader {
public:
  explicit TTlPipeReader(TTlPipe& pipe) : FPipe(pipe) {}
  // False when nothing is there to read (the reader must wait).
  bool TryRead(TTlReadResult& result);
  // Everything up to position is consumed and examined.
  void AdvanceTo(const TTlSequencePosition& position);

private:
  TTlPipe& FPipe;
};

class TTlPipe {
public:
  explicit TTlPipe(const TTlPipeOptions& options, TTlEventCallMode callMode = TTlEventCallMode::ecDirectly);
  ~TTlPipe();
  TTlPipe(const TTlPipe&) = delete;
  TTlPipe& operator=(const TTlPipe&) = delete;

  [[nodiscard]] TTlPipeWriter& Writer() { return FWriter; }
  [[nodiscard]] TTlPipeReader& Reader() { return FReader; }

  [[nodiscard]] TTlMemoryRef GetMemory(int32_t sizeHint);
  void Advance(int32_t count);
  TTlFlushResult Flush(TTlCancellationToken* token, bool& isPending);
  TTlFlushResult GetFlushResult();
  void CancelPendingFlush();
  TTlReadResult Read(TTlCancellationToken* token, bool& isPending);
  void CancelPendingRead();
  void AdvanceReader(const TTlSequencePosition& consumed, const TTlSequencePosition& examined);
  void AdvanceReader(const TTlSequencePosition& consumed) { AdvanceReader(consumed, consumed); }

  // Calls made when the other side can go on (after data was committed / the writer resumed).
  void SetReaderContinuation(TThreadMethod method);
  void SetWriterContinuation(TThreadMethod method);

  [[nodiscard]] int64_t UnconsumedBytes();
  TEvent& WriterEvent() { return FWriterEvent; }

private:
  friend class TTlPipeWriter;
  TTlBufferSegment* AllocateSegment(int32_t sizeHint);
  void ReleaseSegment(TTlBufferSegment* segment);
  bool Commit();
  TTlFlushResult TakeFlushResult();
  void RunContinuation(TThreadMethod& slot);
  void CompletePipe();

  bool FDisposed = false;
  const TTlEventCallMode FCallMode;
  std::recursive_mutex FLock;
  const int32_t FMinimumSegmentSize;
  const int64_t FPauseWriterThreshold;
  const int64_t FResumeWriterThreshold;
  TTlCancellationToken* FReadToken = nullptr;
  TTlCancellationToken* FFlushToken = nullptr;
  bool FMustWait = true;
  bool FReadCanceled = false;
  bool FReaderCompleted = false;
  bool FPaused = false;
  bool FFlushCanceled = false;
  bool FWriterCompleted = false;
  TThreadMethod FReaderContinuation;
  TThreadMethod FWriterContinuation;
  TEvent FReaderEvent{true, false};
  TEvent FWriterEvent{true, true};
  bool FReading = false;
  bool FTentativeReading = false;
  bool FWriting = false;
  TTlPipeReader FReader{*this};
  TTlPipeWriter FWriter{*this};
  int64_t FUnconsumed = 0;
  int64_t FUnflushed = 0;
  int64_t FLastExaminedIndex = -1;
  TTlBufferSegmentStack FSegmentStack{16};
  TTlBufferSegment* FReadHead = nullptr;
  int32_t FReadHeadIndex = 0;
  TTlBufferSegment* FReadTail = nullptr;
  int32_t FReadTailIndex = 0;
  TTlBufferSegment* FWriteHead = nullptr;
  TTlMemoryRef FWritingMemory;
  int32_t FBuffered = 0;
};

// Runs a pipe's method when notified (the asynchronous continuation of a pipe).
class TTlExecMethodAsyncEvent : public TTlAsyncEvent {
public:
  TTlExecMethodAsyncEvent(TTlPipe* pipe, TThreadMethod method) : FPipe(pipe), FMethod(method) {}

protected:
  void InternalNotify() override {
    if (FMethod.Assigned()) FMethod();
  }

private:
  [[maybe_unused]] TTlPipe* FPipe;
  TThreadMethod FMethod;
};

}  // namespace orv
