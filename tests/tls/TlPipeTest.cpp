/*
 * Exercises the pipe between a writer and a reader, a memory pool and the receive buffer. Pipe
 * data goes in through GetMemory, a copy and Advance, and becomes readable at Flush; TryRead then
 * opens a read over a chain of segments, which AdvanceTo must close before the next TryRead. The
 * receive buffer has no flush step: Write fills blocks, Read empties them, and WaitForData waits
 * for a byte count, a timeout or closure. The random tests compare all bytes written with all
 * bytes read, using fixed seeds so the same sizes come up each run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "tls/client/TlPipe.h"
#include "tls/client/TlReceiveBuffer.h"

namespace orv {
namespace {

TTlPipeOptions RecordLayerOptions() { return {4096, 0, 0}; }

// Reads everything the pipe holds, segment by segment, and consumes it.
std::vector<uint8_t> Drain(TTlPipe& pipe) {
  std::vector<uint8_t> out;
  TTlReadResult result;
  // A failed TryRead opens no read, so there is nothing to close with AdvanceTo here.
  if (!pipe.Reader().TryRead(result)) return out;
  TTlSequencePosition pos = result.Buffer->GetStartPos();
  TTlMemoryRef memory;
  while (result.Buffer->TryGet(pos, memory)) out.insert(out.end(), memory.Begin(), memory.Begin() + memory.Length);
  // Consuming up to the end also closes the read; otherwise the next TryRead would throw.
  pipe.Reader().AdvanceTo(result.Buffer->GetEndPos());
  return out;
}

void WriteBytes(TTlPipe& pipe, const uint8_t* data, int32_t n, int32_t hint) {
  TTlMemoryRef m = pipe.Writer().GetMemory(hint);
  // Returns before memcpy could run past a block that is too short.
  ASSERT_GE(m.Length, n);
  std::memcpy(m.Begin(), data, n);
  pipe.Writer().Advance(n);
}

TEST(TlPipeTest, PoolSizeClasses) {
  EXPECT_EQ(TTlMemoryPool::GetMaxSizeForArraySize(0), 4096);
  // Sizes round up to the next class, so 5000 gives 16384, while 70000 exceeds the largest class
  // and keeps its exact size.
  EXPECT_EQ(TTlMemoryPool::GetMaxSizeForArraySize(5000), 16384);
  EXPECT_EQ(TTlMemoryPool::GetMaxSizeForArraySize(65536), 65536);
  EXPECT_EQ(TTlMemoryPool::GetMaxSizeForArraySize(70000), 70000);
  EXPECT_EQ(TTlMemoryPool::GetArraySizeIndex(32768), 2);
  // The index lookup takes exact class sizes only: 5000 is not rounded up here as it is above.
  EXPECT_EQ(TTlMemoryPool::GetArraySizeIndex(5000), -1);

  TTlMemoryPool pool;
  const TTlMemoryPiece big = pool.Rent(70000);
  EXPECT_EQ(big.Size, 70000);
  pool.Return(big);  // outside every class: freed, not cached
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pool.CachedCount(i), 0u);
  const TTlMemoryPiece small = pool.Rent(10);
  EXPECT_EQ(small.Size, 4096);
  pool.Return(small);
  EXPECT_EQ(pool.CachedCount(0), 1u);
  const TTlMemoryPiece again = pool.Rent(4096);
  EXPECT_EQ(again.Data, small.Data);  // the cached piece comes back
  pool.Return(again);
}

TEST(TlPipeTest, GetMemoryRentsBySizeHint) {
  TTlPipe pipe(RecordLayerOptions());
  EXPECT_EQ(pipe.Writer().GetMemory(0).Length, 4096);
  TTlPipe pipe2(RecordLayerOptions());
  EXPECT_EQ(pipe2.Writer().GetMemory(5000).Length, 16384);
  TTlPipe pipe3(RecordLayerOptions());
  EXPECT_EQ(pipe3.Writer().GetMemory(70000).Length, 70000);
  EXPECT_THROW((void)pipe3.Writer().GetMemory(-1), ArgumentException);
  // One byte more than the 70000-byte block obtained above.
  EXPECT_THROW(pipe3.Writer().Advance(70001), ArgumentException);
}

TEST(TlPipeTest, WriteFlushReadAdvanceEmptiesThePipe) {
  TTlPipe pipe(RecordLayerOptions());
  const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  WriteBytes(pipe, data, 10, 10);
  TTlReadResult early;
  EXPECT_FALSE(pipe.Reader().TryRead(early));  // nothing flushed yet
  const TTlFlushResult flushed = pipe.Writer().Flush();
  EXPECT_FALSE(flushed.IsCanceled);
  EXPECT_EQ(Drain(pipe), std::vector<uint8_t>(data, data + 10));
  EXPECT_EQ(pipe.UnconsumedBytes(), 0);
  TTlReadResult again;
  EXPECT_FALSE(pipe.Reader().TryRead(again));
}

TEST(TlPipeTest, MisuseRaisesTheDocumentedErrors) {
  TTlPipe pipe(RecordLayerOptions());
  const uint8_t data[100] = {};
  WriteBytes(pipe, data, 100, 100);
  pipe.Writer().Flush();
  TTlReadResult r1;
  ASSERT_TRUE(pipe.Reader().TryRead(r1));
  // The read opened for r1 is still open, so a second attempt throws instead of returning false.
  TTlReadResult r2;
  try {
    (void)pipe.Reader().TryRead(r2);
    FAIL();
  } catch (const InvalidOperationException& e) {
    EXPECT_EQ(e.Message, "Reading is already in progress");
  }
  TTlSequencePosition middle = r1.Buffer->GetStartPos();
  // All 100 bytes were written into one block, so changing the index alone gives a valid position
  // in the same segment.
  middle.Index = 50;
  pipe.Reader().AdvanceTo(middle);  // consumed and examined up to 50
  TTlReadResult r3;
  // Data remains but everything was not examined, so a read is possible at once.
  ASSERT_TRUE(pipe.Reader().TryRead(r3));
  TTlSequencePosition before = r3.Buffer->GetStartPos();
  // The examined position already stands at 50, so 10 would move it backwards.
  before.Index = 10;
  try {
    pipe.AdvanceReader(before, before);
    FAIL();
  } catch (const InvalidOperationException& e) {
    EXPECT_EQ(e.Message, "The examined position cannot be less than the previously examined position");
  }
  TTlSequencePosition consumed = r3.Buffer->GetStartPos();
  consumed.Index = 80;
  TTlSequencePosition examined = consumed;
  // 70 lies beyond the 50 examined earlier, so the only rule broken is that examined may not fall
  // behind consumed, here 80.
  examined.Index = 70;
  try {
    pipe.AdvanceReader(consumed, examined);
    FAIL();
  } catch (const InvalidOperationException& e) {
    EXPECT_EQ(e.Message, "The examined position must be greater than or equal to the consumed position");
  }
  // Has to succeed, which shows that the two rejected calls left the read open and its data in
  // place.
  pipe.Reader().AdvanceTo(r3.Buffer->GetEndPos());
  try {
    pipe.Reader().AdvanceTo(r3.Buffer->GetEndPos());
    FAIL();
  } catch (const InvalidOperationException& e) {
    // The read is closed and its data consumed, so both rules are broken and either message is
    // accepted.
    EXPECT_TRUE(e.Message == "No reading operation to complete" ||
                e.Message == "The PipeReader has already advanced past the provided position")
        << e.Message;
  }
}

TEST(TlPipeTest, RandomSegmentSizesKeepEveryByteInOrder) {
  std::mt19937 rng(1234);
  TTlPipe pipe(RecordLayerOptions());
  std::vector<uint8_t> written, read;
  for (int round = 0; round < 400; ++round) {
    const int pieces = 1 + static_cast<int>(rng() % 4);
    for (int p = 0; p < pieces; ++p) {
      const int32_t hint = static_cast<int32_t>(rng() % 20000);
      // Gives 1 to hint bytes. A hint of 0 is handled apart because a remainder by zero is
      // undefined; the call below then asks for max(0, 1) = 1 byte.
      const int32_t n = hint == 0 ? 1 : 1 + static_cast<int32_t>(rng() % hint);
      std::vector<uint8_t> chunk(n);
      for (auto& b : chunk) b = static_cast<uint8_t>(rng());
      WriteBytes(pipe, chunk.data(), n, std::max(hint, n));
      written.insert(written.end(), chunk.begin(), chunk.end());
    }
    pipe.Writer().Flush();
    // Consume a random prefix, or everything.
    TTlReadResult result;
    // Each round flushes at least one byte, so there is data to read even if the previous round
    // consumed everything.
    ASSERT_TRUE(pipe.Reader().TryRead(result));
    const int64_t available = result.Buffer->Length();
    // Adding 1 lets the remainder reach the full length; it can also be 0, which consumes nothing.
    int64_t take = rng() % 3 == 0 ? available : static_cast<int64_t>(rng() % (available + 1));
    TTlSequencePosition pos = result.Buffer->GetStartPos();
    TTlSequencePosition consumed = pos;
    TTlMemoryRef memory;
    while (take > 0) {
      // TryGet moves pos on to the next segment, so the start of this one is kept to work out the
      // consumed position. Starting at index 100 with 120 bytes left to take from a 300-byte
      // piece, consumed becomes index 220 of the same segment.
      const TTlSequencePosition before = pos;
      if (!result.Buffer->TryGet(pos, memory)) break;
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(take, memory.Length));
      read.insert(read.end(), memory.Begin(), memory.Begin() + n);
      take -= n;
      consumed = {before.Segment, before.Index + n};
    }
    // Needed even when nothing was taken, since it closes the read for the next round.
    pipe.Reader().AdvanceTo(consumed);
  }
  pipe.Writer().Flush();
  const auto rest = Drain(pipe);
  read.insert(read.end(), rest.begin(), rest.end());
  EXPECT_EQ(read, written);
}

TEST(TlPipeTest, WriterAndReaderOnTwoThreads) {
  TTlPipe pipe(RecordLayerOptions());
  constexpr int kTotal = 3 << 20;
  std::vector<uint8_t> source(kTotal);
  std::mt19937 rng(99);
  for (auto& b : source) b = static_cast<uint8_t>(rng());
  std::thread writer([&] {
    std::mt19937 r(7);
    int done = 0;
    while (done < kTotal) {
      // Sizes up to 17000 go past the 16384 class, so larger blocks are requested too; the last
      // write is cut to what remains.
      const int32_t n = std::min<int32_t>(kTotal - done, 1 + static_cast<int32_t>(r() % 17000));
      WriteBytes(pipe, source.data() + done, n, n);
      done += n;
      pipe.Writer().Flush();
    }
  });
  std::vector<uint8_t> got;
  // An empty drain only means that nothing is flushed yet, so the byte count decides when to stop.
  while (static_cast<int>(got.size()) < kTotal) {
    const auto part = Drain(pipe);
    got.insert(got.end(), part.begin(), part.end());
    if (part.empty()) std::this_thread::yield();
  }
  writer.join();
  EXPECT_EQ(got, source);
}

TEST(TlPipeTest, SequenceRejectsBadArguments) {
  TTlBufferSegment segment;
  EXPECT_THROW(TTlReadOnlySequence(nullptr, 0, &segment, 0), ArgumentException);
  EXPECT_THROW(TTlReadOnlySequence(&segment, -1, &segment, 0), ArgumentException);
  // Slice is tested on offsets and lengths alone, so no real memory is needed. With length 10, a
  // slice of 7 from 4 would end at 11 and is refused, while 6 from 4 ends exactly at 10.
  TTlMemoryRef ref{nullptr, 0, 10};
  EXPECT_THROW((void)TTlMemoryRefHelper::Slice(ref, 11), ArgumentException);
  EXPECT_THROW((void)TTlMemoryRefHelper::Slice(ref, 4, 7), ArgumentException);
  EXPECT_EQ(TTlMemoryRefHelper::Slice(ref, 4, 6).Offset, 4);
}

TEST(ReceiveBufferTest, BlocksGrowAndShrink) {
  TReceiveBuffer buffer(16384);
  std::vector<uint8_t> data(40000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31);
  buffer.Write(data.data(), 0, 40000);
  // 40000 bytes fill two blocks of 16384 and put 7232 in a third.
  EXPECT_EQ(buffer.BlockCount(), 3);
  EXPECT_EQ(buffer.GetDataLength(), 40000);
  std::vector<uint8_t> got(40000);
  EXPECT_EQ(buffer.Read(got.data(), 0, 16384), 16384);
  // The first block has been read completely and is dropped.
  EXPECT_EQ(buffer.BlockCount(), 2);
  EXPECT_EQ(buffer.Read(nullptr, 0, 100), 100);  // skipped
  // Asks for 30000 but gets the 23516 bytes left, exactly the room in got after index 16484. The
  // 100 skipped positions are never filled, so the comparisons below leave them out.
  EXPECT_EQ(buffer.Read(got.data(), 16484, 30000), 40000 - 16484);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 16384, data.begin()));
  EXPECT_TRUE(std::equal(got.begin() + 16484, got.end(), data.begin() + 16484));
  EXPECT_EQ(buffer.GetDataLength(), 0);
}

TEST(ReceiveBufferTest, RandomChunksKeepOrder) {
  std::mt19937 rng(5);
  TReceiveBuffer buffer(1000);
  std::vector<uint8_t> written, read;
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> chunk(rng() % 2500);
    for (auto& b : chunk) b = static_cast<uint8_t>(rng());
    buffer.Write(chunk.data(), 0, static_cast<int32_t>(chunk.size()));
    written.insert(written.end(), chunk.begin(), chunk.end());
    std::vector<uint8_t> out(rng() % 3000);
    // An empty out may pass a null pointer, but the count is then 0, so no bytes are skipped.
    const int32_t n = buffer.Read(out.data(), 0, static_cast<int32_t>(out.size()));
    read.insert(read.end(), out.begin(), out.begin() + n);
  }
  std::vector<uint8_t> out(buffer.GetDataLength());
  // Arguments are evaluated before insert copies anything, so Read has already filled out.
  read.insert(read.end(), out.begin(), out.begin() + buffer.Read(out.data(), 0, static_cast<int32_t>(out.size())));
  EXPECT_EQ(read, written);
}

TEST(ReceiveBufferTest, WaitReportsTimeoutAndClosure) {
  TReceiveBuffer buffer(16384);
  TTlErrorCode code;
  // While the buffer is open and empty, a zero timeout reports the same code as one that runs out.
  EXPECT_FALSE(buffer.WaitForData(1, 0, code));
  EXPECT_EQ(code, TTlErrorCode::seConnectionTimeout);
  EXPECT_FALSE(buffer.WaitForData(1, 50, code));
  EXPECT_EQ(code, TTlErrorCode::seConnectionTimeout);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint8_t b[3] = {1, 2, 3};
    buffer.Write(b, 0, 3);
  });
  // Waiting does not consume: these three bytes are still there for the checks after closing.
  EXPECT_TRUE(buffer.WaitForData(3, 5000, code));
  EXPECT_EQ(code, TTlErrorCode::seSuccess);
  writer.join();
  buffer.CloseBuffer();
  const auto start = std::chrono::steady_clock::now();
  // Only 3 of the 10 bytes are there and the buffer is closed, so the wait must end early with the
  // closure code instead of using up its 1000 ms.
  EXPECT_FALSE(buffer.WaitForData(10, 1000, code));
  EXPECT_EQ(code, TTlErrorCode::seSocketClosed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_TRUE(buffer.WaitForData(3, 1000, code));  // buffered data stays readable
}

}  // namespace
}  // namespace orv
