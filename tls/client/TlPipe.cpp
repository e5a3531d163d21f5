/*
 * Carries a byte stream from a writer to a reader through a linked chain of memory segments whose
 * blocks come from a shared pool. The writer asks GetMemory for room, reports what it filled with
 * Advance and publishes it with Flush; until then a read does not see the bytes. A successful Read
 * lends out the published part of the chain and must be ended by AdvanceReader, which releases
 * used-up segments and decides whether the next Read has to wait. Both sides meet in the chain
 * positions and counters under FLock, and a side that has to wait uses its event or a continuation
 * that fires once.
 */
#include "tls/client/TlPipe.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "base/Base.Format.h"

namespace orv {

// ---- Memory windows and the pool ----------------------------------------------------------

TTlMemoryRef TTlMemoryRefHelper::Slice(const TTlMemoryRef& ref, int32_t start, int32_t length) {
  // Comparing length with ref.Length - start, not start + length with ref.Length, keeps the sum of
  // two large values from overflowing.
  if (start < 0 || length < 0 || start > ref.Length || length > ref.Length - start) throw ArgumentException("Offset");
  return {ref.Data, ref.Offset + start, length};
}

TTlMemoryRef TTlMemoryRefHelper::Slice(const TTlMemoryRef& ref, int32_t start) {
  if (start < 0 || start > ref.Length) throw ArgumentException("Offset");
  return Slice(ref, start, ref.Length - start);
}

namespace {
// Sizes are rounded up to one of these classes, so 5000 bytes become a 16384-byte block. Larger
// requests keep their exact size and bypass the cache.
constexpr int32_t kClassSizes[4] = {4096, 16384, 32768, 65536};
constexpr size_t kMaxCachedPerClass = 64;
}  // namespace

TTlMemoryPool::~TTlMemoryPool() {
  for (auto& cache : FCache)
    for (uint8_t* p : cache) std::free(p);
}

int32_t TTlMemoryPool::GetMaxSizeForArraySize(int32_t size) {
  for (int32_t c : kClassSizes)
    if (size <= c) return c;
  return size;
}

int TTlMemoryPool::GetArraySizeIndex(int32_t size) {
  for (int i = 0; i < 4; ++i)
    if (kClassSizes[i] == size) return i;
  return -1;
}

// The piece carries the rounded size, and Return picks the cache by that size, so a renter must
// hand the piece back with its Size unchanged. A cached block still holds its former bytes.
TTlMemoryPiece TTlMemoryPool::Rent(int32_t size) {
  size = GetMaxSizeForArraySize(size);
  const int index = GetArraySizeIndex(size);
  if (index >= 0) {
    std::lock_guard<std::mutex> guard(FLock);
    auto& cache = FCache[index];
    if (!cache.empty()) {
      uint8_t* p = cache.back();
      cache.pop_back();
      return {p, size};
    }
  }
  auto* p = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (!p) throw std::bad_alloc();
  return {p, size};
}

void TTlMemoryPool::Return(TTlMemoryPiece piece) {
  if (!piece.Data) return;
  const int index = GetArraySizeIndex(piece.Size);
  if (index >= 0) {
    std::lock_guard<std::mutex> guard(FLock);
    // A full class cache lets the block fall through to free, which bounds the idle memory to 64
    // blocks per class.
    if (FCache[index].size() < kMaxCachedPerClass) {
      FCache[index].push_back(piece.Data);
      return;
    }
  }
  std::free(piece.Data);
}

size_t TTlMemoryPool::CachedCount(int classIndex) {
  std::lock_guard<std::mutex> guard(FLock);
  return classIndex >= 0 && classIndex < 4 ? FCache[classIndex].size() : 0;
}

TTlMemoryPool& GMemoryPool() {
  // Never destroyed: pipes may still return memory while the program ends.
  static auto* pool = new TTlMemoryPool();
  return *pool;
}

// ---- Segments and sequences ----------------------------------------------------------------

void TTlBufferSegment::SetMemoryOwner(TTlMemoryPiece piece) {
  OwnerPiece = piece;
  AvailableMemory = {piece.Data, 0, piece.Size};
  Memory = {piece.Data, 0, 0};
  Length = 0;
}

void TTlBufferSegment::SetLength(int32_t value) {
  if (value < 0 || value > AvailableMemory.Length) throw ArgumentException();
  Length = value;
  Memory = TTlMemoryRefHelper::Slice(AvailableMemory, 0, value);
}

// The block goes back to the pool here, so references into this segment must no longer be used.
// Next is cleared too, so a caller walking the chain has to fetch it first.
void TTlBufferSegment::ResetMemory() {
  GMemoryPool().Return(OwnerPiece);
  OwnerPiece = {};
  Memory = {};
  AvailableMemory = {};
  Next = nullptr;
  Length = 0;
  RunningIndex = 0;
}

void TTlBufferSegment::SetNext(TTlBufferSegment* segment) {
  Next = segment;
  // RunningIndex is the stream position of a segment's first byte: after a segment at 4096 holding
  // 3000 bytes, the next starts at 7096. The Length of this segment must therefore be final before
  // another one is linked.
  for (TTlBufferSegment* s = this; s->Next; s = s->Next) s->Next->RunningIndex = s->RunningIndex + s->Length;
}

// Subtracts stream positions, so the segments between the two need not be walked. A negative
// result means that the end lies before the start.
int64_t TTlBufferSegment::GetLength(const TTlBufferSegment* startSegment, int32_t startIndex,
                                    const TTlBufferSegment* endSegment, int32_t endIndex) {
  return (endSegment->RunningIndex + endIndex) - (startSegment->RunningIndex + startIndex);
}

int64_t TTlBufferSegment::GetLength(int64_t startRunningIndex, const TTlBufferSegment* endSegment, int32_t endIndex) {
  return endSegment->RunningIndex + endIndex - startRunningIndex;
}

bool TTlBufferSegmentStack::TryPop(std::unique_ptr<TTlBufferSegment>& segment) {
  if (FItems.empty()) return false;
  segment = std::move(FItems.back());
  FItems.pop_back();
  return true;
}

TTlReadOnlySequence::TTlReadOnlySequence(TTlBufferSegment* startSegment, int32_t startIndex,
                                         TTlBufferSegment* endSegment, int32_t endIndex)
    : FStart(startSegment), FStartIndex(startIndex), FEnd(endSegment), FEndIndex(endIndex) {
  if (!startSegment || !endSegment || startIndex < 0 || endIndex < 0) throw ArgumentException();
}

// Yields one segment's memory per call and moves position on. After the last segment position
// becomes empty, so the following call returns false.
bool TTlReadOnlySequence::TryGet(TTlSequencePosition& position, TTlMemoryRef& memory) const {
  TTlBufferSegment* segment = position.Segment;
  if (!segment) {
    memory = {};
    return false;
  }
  if (segment == FEnd) {
    // The end segment is cut at FEndIndex, since the writer may have extended it after this
    // sequence was made.
    memory = TTlMemoryRefHelper::Slice(segment->Memory, position.Index, FEndIndex - position.Index);
    position = {};
    return true;
  }
  memory = TTlMemoryRefHelper::Slice(segment->Memory, position.Index);
  if (!segment->Next) throw InvalidOperationException("End position was not reached during enumeration");
  position = {segment->Next, 0};
  return true;
}

// ---- The pipe --------------------------------------------------------------------------------

TTlPipe::TTlPipe(const TTlPipeOptions& options, TTlEventCallMode callMode)
    : FCallMode(callMode),
      FMinimumSegmentSize(options.MinimumSegmentSize),
      FPauseWriterThreshold(options.PauseWriterThreshold == -1 ? int64_t{options.MinimumSegmentSize} * 64
                                                               : options.PauseWriterThreshold),
      FResumeWriterThreshold(options.ResumeWriterThreshold == -1 ? int64_t{options.MinimumSegmentSize} * 16
                                                                 : options.ResumeWriterThreshold) {}

TTlPipe::~TTlPipe() {
  CompletePipe();
  FReaderEvent.SetEvent();
  FWriterEvent.SetEvent();
}

void TTlPipe::CompletePipe() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  // Makes a second call harmless, such as the destructor's after an explicit completion.
  if (FDisposed) return;
  FDisposed = true;
  TTlBufferSegment* segment = FReadHead ? FReadHead : FReadTail;
  // The write head is always the last segment of the chain when the chain is not empty.
  if (!segment) segment = FWriteHead;
  while (segment) {
    TTlBufferSegment* next = segment->Next;
    segment->ResetMemory();
    delete segment;
    segment = next;
  }
  FReadHead = FReadTail = FWriteHead = nullptr;
  FLastExaminedIndex = -1;
}

void TTlPipe::SetReaderContinuation(TThreadMethod method) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FReaderContinuation = method;
}

void TTlPipe::SetWriterContinuation(TThreadMethod method) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FWriterContinuation = method;
}

// The slot is emptied under the lock, so a registered method runs for one event and must be set
// again for the next. Notify is called after the lock is released.
void TTlPipe::RunContinuation(TThreadMethod& slot) {
  TThreadMethod method;
  {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    method = slot;
    slot = {};
  }
  if (!method.Assigned()) return;
  TTlAsyncEvent::Notify(new TTlExecMethodAsyncEvent(this, method), FCallMode);
}

int64_t TTlPipe::UnconsumedBytes() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FUnconsumed;
}

// Reuses a segment object when one is stacked, but always rents its block anew. The raw pointer
// returned is owned by the chain until ReleaseSegment or CompletePipe takes it.
TTlBufferSegment* TTlPipe::AllocateSegment(int32_t sizeHint) {
  std::unique_ptr<TTlBufferSegment> segment;
  if (!FSegmentStack.TryPop(segment)) segment = std::make_unique<TTlBufferSegment>();
  segment->SetMemoryOwner(GMemoryPool().Rent(std::max(FMinimumSegmentSize, sizeHint)));
  FWritingMemory = segment->AvailableMemory;
  return segment.release();
}

void TTlPipe::ReleaseSegment(TTlBufferSegment* segment) {
  segment->ResetMemory();
  if (FSegmentStack.Count() < 256)
    FSegmentStack.Push(std::unique_ptr<TTlBufferSegment>(segment));
  else
    delete segment;
}

TTlMemoryRef TTlPipe::GetMemory(int32_t sizeHint) {
  if (FWriterCompleted) throw InvalidOperationException("Writing is not allowed after writer was completed");
  if (sizeHint < 0) throw ArgumentException("SizeHint");
  // FWriting is part of the test because it makes AdvanceReader keep the write segment. After a
  // Commit the reader may have released that block. A hint of 0 still demands at least one free
  // byte.
  if (FWriting && FWritingMemory.Length >= std::max(sizeHint, 1)) return FWritingMemory;
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FWriting = true;
  if (!FWriteHead) {
    TTlBufferSegment* segment = AllocateSegment(sizeHint);
    FReadHead = FReadTail = FWriteHead = segment;
    FReadHeadIndex = FReadTailIndex = 0;
    FLastExaminedIndex = 0;
  } else if (FWritingMemory.Length == 0 || FWritingMemory.Length < sizeHint) {
    // Settles the old segment's Length before SetNext derives the new RunningIndex from it. With
    // 3000 of 4096 bytes written and a hint of 2000, the remaining 1096 bytes are left unused and
    // the new segment starts 3000 further on. FReadTail does not move, so the 3000 bytes remain
    // hidden from the reader.
    if (FBuffered > 0) {
      FWriteHead->SetLength(FWriteHead->Length + FBuffered);
      FBuffered = 0;
    }
    TTlBufferSegment* segment = AllocateSegment(sizeHint);
    FWriteHead->SetNext(segment);
    FWriteHead = segment;
  }
  return FWritingMemory;
}

void TTlPipe::Advance(int32_t count) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (count < 0 || count > FWritingMemory.Length) throw ArgumentException("Count");
  // FUnflushed counts over all segments since the last commit, FBuffered only within the current
  // one. After 3000 bytes in one segment and 500 in the next they are 3500 and 500.
  FUnflushed += count;
  FBuffered += count;
  FWritingMemory = TTlMemoryRefHelper::Slice(FWritingMemory, count);
}

// The caller holds FLock. Without new bytes it only ends the write and leaves a waiting reader
// waiting.
bool TTlPipe::Commit() {
  FWriting = false;
  if (FUnflushed == 0) return false;
  FWriteHead->SetLength(FWriteHead->Length + FBuffered);
  FReadTail = FWriteHead;
  FReadTailIndex = FWriteHead->Length;
  const int64_t old = FUnconsumed;
  FUnconsumed += FUnflushed;
  // Pauses only when this commit crosses the threshold, and a threshold of 0 never pauses. With a
  // MinimumSegmentSize of 4096 and both options at -1, the writer pauses at 262144 bytes and
  // resumes below 65536.
  if (FPauseWriterThreshold > 0 && old < FPauseWriterThreshold && FUnconsumed >= FPauseWriterThreshold &&
      !FReaderCompleted) {
    FPaused = true;
    FWriterEvent.ResetEvent();
  }
  FUnflushed = 0;
  FBuffered = 0;
  FMustWait = false;
  FReaderEvent.SetEvent();
  return true;
}

// Taking the result clears the cancel flag, so one cancellation is reported by one flush. The
// caller holds FLock.
TTlFlushResult TTlPipe::TakeFlushResult() {
  TTlFlushResult result;
  result.IsCanceled = FFlushCanceled;
  FFlushCanceled = false;
  result.IsCompleted = FReaderCompleted;
  return result;
}

TTlFlushResult TTlPipe::Flush(TTlCancellationToken* token, bool& isPending) {
  TTlFlushResult result;
  bool committed;
  {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // The commit comes before the token check, so bytes of a cancelled flush are already in the
    // stream and must not be written again.
    committed = Commit();
    if (token) token->ThrowIfCancellationRequested();
    // A pending flush returns an empty result; the real one comes from GetFlushResult once the
    // writer is resumed or cancelled.
    isPending = FPaused && !FFlushCanceled;
    if (isPending) {
      if (token) {
        FFlushToken = token;
        token->Register(TThreadMethod::Of<&TTlPipe::CancelPendingFlush>(this));
      }
    } else {
      result = TakeFlushResult();
    }
  }
  if (committed) RunContinuation(FReaderContinuation);
  return result;
}

TTlFlushResult TTlPipe::GetFlushResult() {
  TTlFlushResult result;
  TTlCancellationToken* token;
  {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (FPaused && !FFlushCanceled) throw InvalidOperationException("Can not GetResult unless awaiter is completed");
    result = TakeFlushResult();
    token = FFlushToken;
    FFlushToken = nullptr;
  }
  if (token) {
    // Done without FLock, which the registered CancelPendingFlush takes itself. If the token was
    // cancelled, the caller gets its exception instead of a result with IsCanceled.
    token->Unregister(TThreadMethod::Of<&TTlPipe::CancelPendingFlush>(this));
    token->ThrowIfCancellationRequested();
  }
  return result;
}

// With no flush pending the flag stays set, and the next flush returns at once as cancelled.
void TTlPipe::CancelPendingFlush() {
  {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FFlushCanceled = true;
    FWriterEvent.SetEvent();
  }
  RunContinuation(FWriterContinuation);
}

TTlReadResult TTlPipe::Read(TTlCancellationToken* token, bool& isPending) {
  if (FReaderCompleted) throw InvalidOperationException("Reading is not allowed after reader was completed");
  TTlReadResult result;
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (FReaderCompleted) throw InvalidOperationException("Reading is not allowed after reader was completed");
  if (token) token->ThrowIfCancellationRequested();
  // FMustWait is set when the reader has examined everything and cleared by the next commit. A
  // cancellation overrides it for one read.
  isPending = FMustWait && !FReadCanceled;
  if (isPending) {
    if (token) {
      FReadToken = token;
      token->Register(TThreadMethod::Of<&TTlPipe::CancelPendingRead>(this));
    }
    return result;
  }
  result.IsCanceled = FReadCanceled;
  FReadCanceled = false;
  result.IsCompleted = FWriterCompleted;
  // With an empty chain Buffer stays null, so a caller must test it, for example on a cancelled
  // read.
  if (FReadHead) result.Buffer = std::make_unique<TTlReadOnlySequence>(FReadHead, FReadHeadIndex, FReadTail, FReadTailIndex);
  if (FReading || FTentativeReading) throw InvalidOperationException("Reading is already in progress");
  (result.IsCanceled ? FTentativeReading : FReading) = true;
  return result;
}

void TTlPipe::CancelPendingRead() {
  {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FReadCanceled = true;
    FReaderEvent.SetEvent();
  }
  RunContinuation(FReaderContinuation);
}

// Bytes before consumed are given up, bytes before examined have merely been looked at. With 100
// bytes published, consumed at 40 and examined at 100, the next Read waits for a commit and then
// starts again at byte 40. Empty positions only end the read.
void TTlPipe::AdvanceReader(const TTlSequencePosition& consumed, const TTlSequencePosition& examined) {
  if (consumed.Segment && examined.Segment &&
      TTlBufferSegment::GetLength(consumed.Segment, consumed.Index, examined.Segment, examined.Index) < 0)
    throw InvalidOperationException("The examined position must be greater than or equal to the consumed position");
  bool resumeWriter = false;
  {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Determined before the read tail can move to the next segment below, which would make the
    // comparison fail.
    const bool examinedEverything =
        examined.Segment && examined.Segment == FReadTail && examined.Index == FReadTailIndex;
    if (examined.Segment && FLastExaminedIndex >= 0) {
      const int64_t position = examined.Segment->RunningIndex + examined.Index;
      const int64_t examinedBytes = position - FLastExaminedIndex;
      if (examinedBytes < 0 || examinedBytes > FUnconsumed)
        throw InvalidOperationException("The examined position cannot be less than the previously examined position");
      const int64_t old = FUnconsumed;
      // Despite its name FUnconsumed drops by the examined bytes. A reader that needs more data to
      // finish a record thus does not hold the writer paused with bytes it cannot consume yet.
      FUnconsumed -= examinedBytes;
      FLastExaminedIndex = position;
      if (old >= FResumeWriterThreshold && FUnconsumed < FResumeWriterThreshold) {
        FPaused = false;
        FWriterEvent.SetEvent();
        resumeWriter = true;
      }
    }

    // The segments from returnStart up to, but not including, returnEnd are released at the end; a
    // null returnEnd releases the whole chain.
    TTlBufferSegment* returnStart = nullptr;
    TTlBufferSegment* returnEnd = nullptr;
    if (consumed.Segment) {
      if (!FReadHead) throw InvalidOperationException("The PipeReader has already advanced past the provided position");
      returnStart = FReadHead;
      returnEnd = consumed.Segment;
      if (consumed.Index == consumed.Segment->Length) {
        if (FWriteHead != consumed.Segment) {
          TTlBufferSegment* next = consumed.Segment->Next;
          // The writer has linked a further segment without flushing it, so the published data now
          // ends at that segment's start.
          if (FReadTail == consumed.Segment) {
            FReadTail = next;
            FReadTailIndex = 0;
          }
          FReadHead = next;
          FReadHeadIndex = 0;
          returnEnd = next;
        } else if (FBuffered > 0) {
          // Unflushed bytes follow in this same segment, so it stays although everything published
          // in it is consumed.
          FReadHead = consumed.Segment;
          FReadHeadIndex = consumed.Index;
        } else if (FWriting) {
          // The writer still fills this segment: keep it and restart the count from it.
          FLastExaminedIndex = FReadTailIndex;
          // Both numbers are rebased together: a segment at 12288 read up to index 100 goes from
          // position 12388 to 100, and the next examined difference still comes out right.
          FWriteHead->RunningIndex = 0;
          FReadHead = consumed.Segment;
          FReadHeadIndex = consumed.Index;
        } else {
          // Nobody reads or writes in the chain any more, so it is dropped whole and the next
          // GetMemory starts a new one at position 0.
          FWriteHead = nullptr;
          FWritingMemory = {};
          FReadHead = nullptr;
          FReadHeadIndex = 0;
          FReadTail = nullptr;
          FReadTailIndex = 0;
          FLastExaminedIndex = -1;
          returnEnd = nullptr;
        }
      } else {
        FReadHead = consumed.Segment;
        FReadHeadIndex = consumed.Index;
      }
    }
    // After the writer has completed there is nothing to wait for, and the next Read must return
    // to report IsCompleted.
    if (examinedEverything && !FWriterCompleted) {
      FMustWait = true;
      FReaderEvent.ResetEvent();
    }
    while (returnStart && returnStart != returnEnd) {
      TTlBufferSegment* next = returnStart->Next;
      ReleaseSegment(returnStart);
      returnStart = next;
    }
    if (!FReading && !FTentativeReading) throw InvalidOperationException("No reading operation to complete");
    FReading = FTentativeReading = false;
  }
  if (resumeWriter) RunContinuation(FWriterContinuation);
}

// ---- Writer and reader -----------------------------------------------------------------------

TTlMemoryRef TTlPipeWriter::GetMemory(int32_t sizeHint) { return FPipe.GetMemory(sizeHint); }

void TTlPipeWriter::Advance(int32_t count) { FPipe.Advance(count); }

// A time-out raises an exception, but the bytes were committed beforehand and remain readable.
TTlFlushResult TTlPipeWriter::Flush(uint32_t timeoutMs, TTlCancellationToken* token) {
  bool pending = false;
  TTlFlushResult result = FPipe.Flush(token, pending);
  if (!pending) return result;
  const int64_t wait = timeoutMs == 0xFFFFFFFF ? -1 : int64_t{timeoutMs};
  if (FPipe.WriterEvent().WaitFor(wait) == TWaitResult::wrTimeout)
    throw OperationCanceledException(Format("The writing timed out after %d milliseconds", {int64_t{timeoutMs}}));
  return FPipe.GetFlushResult();
}

// Never blocks. After true the read is open and must be ended with AdvanceTo before another one.
bool TTlPipeReader::TryRead(TTlReadResult& result) {
  bool pending = false;
  result = FPipe.Read(nullptr, pending);
  return !pending;
}

// Counts only the consumed bytes as examined, so if 60 of 100 bytes are left, the next TryRead
// returns them at once instead of waiting for new data.
void TTlPipeReader::AdvanceTo(const TTlSequencePosition& position) { FPipe.AdvanceReader(position, position); }

}  // namespace orv
