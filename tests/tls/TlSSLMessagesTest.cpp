/*
 * Checks the two buffers that TLS data passes through: the handshake message, which is filled by
 * writers or opened over received bytes, and the record message, which holds a window of raw
 * record data. Offsets in a handshake message count from the start of the buffer, so Start and
 * Length are both positions and the body lies between them. Writing ends with Complete, which
 * fills in the header; reading is limited by the length that the header announces. For records the
 * tests cover moving and growing the window and writing the five-byte header.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/tls/TlErrorCodeOf.h"
#include "tls/client/TlSSLMessages.h"
#include "tls/foundation/TlUtils.h"

namespace orv {
namespace {

using test::CodeOf;

// Leaves out the header in front of Start, so the expected bytes below are body bytes only.
TBytes Written(const THandshakeMessage& m) { return TBytes(m.Data() + m.Start, m.Data() + m.Length); }

TEST(TlSSLMessagesTest, WritersAreBigEndianAndLengthPrefixed) {
  THandshakeMessage m;
  EXPECT_EQ(4, m.Start);
  EXPECT_EQ(18432, m.Capacity);
  m.WriteInt8(0x01);
  m.WriteInt16(0x0203);
  m.WriteInt24(0x040506);
  m.WriteInt32(0x0708090A);
  m.WriteBuf8({});
  m.WriteBuf16({0xAA});
  m.WriteBuf24({0xBB, 0xCC});
  // Writes 2 bytes from index 1 of the source, 8 and 7, and puts no length in front of them.
  m.WriteBuf0({9, 8, 7}, 1, 2);
  EXPECT_EQ((TBytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 1, 0xAA, 0, 0, 2, 0xBB, 0xCC, 8, 7}), Written(m));
}

TEST(TlSSLMessagesTest, CompleteWritesTheHeader) {
  THandshakeMessage m;
  m.Init(TTlHandshakeType::htFinished);
  m.WriteBuf0(TBytes(12, 0x55));
  m.Complete();
  // The header counts the 12 body bytes only, while Length also includes the header and gives 16.
  EXPECT_EQ((TBytes{20, 0, 0, 12}), TBytes(m.Data(), m.Data() + 4));
  EXPECT_EQ(16, m.Length);
}

TEST(TlSSLMessagesTest, PatchWritersStayInsideTheData) {
  THandshakeMessage m;
  // Reserves three bytes for a value written later. Offsets include the header, so the gap covers
  // 4 to 6 and the next byte lands at 7.
  m.SkipWrite(3);
  m.WriteInt8(0);
  m.WriteInt24ByOffset(0x010203, 4);
  m.WriteInt8ByOffset(0x09, 7);
  EXPECT_EQ((TBytes{1, 2, 3, 9}), Written(m));
  EXPECT_EQ(TTlErrorCode::seInvalidInputArgs, CodeOf([&] { m.WriteInt8ByOffset(1, 8); }));
  // Offset 7 is inside the data, but a two-byte value would also need offset 8, which is already
  // the end.
  EXPECT_EQ(TTlErrorCode::seInvalidInputArgs, CodeOf([&] { m.WriteInt16ByOffset(1, 7); }));
}

TEST(TlSSLMessagesTest, BufferGrowsByAtLeast8192) {
  THandshakeMessage m;
  // 4 + 18428 fills the buffer exactly, so it must not grow yet; the next single byte is what
  // triggers the growth.
  m.SkipWrite(18428);
  EXPECT_EQ(18432, m.Capacity);
  m.WriteInt8(1);
  EXPECT_EQ(18432 + 8192, m.Capacity);
  m.WriteBuf0(TBytes(20000, 3));
  // One step of 8192 would give 34816, less than the 38433 needed, so the buffer grows to the
  // exact need instead.
  EXPECT_EQ(18433 + 20000, m.Capacity);
  EXPECT_EQ(18433 + 20000, m.Length);
}

TEST(TlSSLMessagesTest, ReceivedMessageIsBoundedByItsLength) {
  // Header announcing 3 body bytes; one trailing byte belongs to the next message.
  const TBytes buf{0xFF, 2, 0, 0, 3, 0xAB, 0xCD, 0xEF, 0x77};
  // The message begins at index 1, so the body starts at 1 + 4 = 5 and ends at 5 + 3 = 8. The byte
  // 0x77 at index 8 stays out of reach.
  THandshakeMessage m(buf, 1);
  EXPECT_EQ(TTlHandshakeType::htServerHello, m.MessageType);
  EXPECT_EQ(5, m.Start);
  EXPECT_EQ(8, m.Length);
  EXPECT_EQ(3, m.RestCount());
  EXPECT_EQ(0xABCDu, m.ReadInt16());
  // One byte is left, so a two-byte read is refused as a whole; the check on Position shows that
  // it takes nothing.
  EXPECT_EQ(TTlErrorCode::seInvalidMessage, CodeOf([&] { (void)m.ReadInt16(); }));
  EXPECT_EQ(7, m.Position);  // unchanged by the failed read
  EXPECT_EQ(TTlErrorCode::seInvalidMessage, CodeOf([&] { (void)m.Read(-1); }));
  EXPECT_EQ(TTlErrorCode::seInvalidMessage, CodeOf([&] { m.SkipRead(2); }));
  EXPECT_EQ(0xEFu, m.ReadInt8());
  EXPECT_EQ(0, m.RestCount());
}

TEST(TlSSLMessagesTest, ReceivedHeaderThatDoesNotFitIsRefused) {
  struct {
    const char* Name;
    TBytes Buf;
    int32_t Pos;
  } const cases[] = {
      {"announces more than there is", {1, 0, 0, 5, 1, 2, 3, 4}, 0},
      {"header cut short", {1, 0, 0}, 0},
      {"position beyond the end", {1, 0, 0, 0}, 3},
      {"negative position", {1, 0, 0, 0}, -1},
      {"huge announced length", {1, 0xFF, 0xFF, 0xFF}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Refused in the constructor, so no message object exists whose bounds go beyond the received
    // bytes.
    EXPECT_EQ(TTlErrorCode::seInvalidInputArgs, CodeOf([&] { THandshakeMessage m(c.Buf, c.Pos); }));
  }
  // An unknown type is not an error at this level: the message opens and is marked htUnknown.
  const TBytes unknownType{3, 0, 0, 0};
  EXPECT_EQ(TTlHandshakeType::htUnknown, THandshakeMessage(unknownType, 0).MessageType);
}

TEST(TlSSLMessagesTest, ReadToAndTypedReads) {
  const TBytes buf{4, 0, 0, 9, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  THandshakeMessage m(buf, 0);
  EXPECT_EQ(0x01020304u, m.ReadInt32());
  EXPECT_EQ(0x050607u, m.ReadInt24());
  TBytes dest(4, 0);
  // Puts 2 bytes at index 1 of the destination; the bytes around them stay as they were.
  m.ReadTo(dest, 1, 2);
  EXPECT_EQ((TBytes{0, 8, 9, 0}), dest);
}

TEST(TlSSLMessagesTest, RecordBufferCompaction) {
  TRecordMessage r;
  EXPECT_EQ(55296u, r.Data.size());
  r.Offset = 20000;
  // Count is the end position of the data, not its size: here only 5 bytes are unread, and
  // compaction moves them to the front.
  r.Count = 20005;
  r.Data[20000] = 0x42;
  r.ReduceBuffer();
  EXPECT_EQ(0, r.Offset);
  EXPECT_EQ(5, r.Count);
  EXPECT_EQ(0x42, r.Data[0]);

  r.Offset = 10000;
  r.Count = 10005;
  // With a smaller offset the data stays where it is, so the cost of moving is not paid on each
  // call.
  r.ReduceBuffer();
  EXPECT_EQ(10000, r.Offset);
  EXPECT_EQ(10005, r.Count);

  // Nothing is unread, so both positions go back to 0 although the offset is small; there is
  // nothing to move.
  r.Offset = r.Count = 300;
  r.ReduceBuffer();
  EXPECT_EQ(0, r.Offset);
  EXPECT_EQ(0, r.Count);

  r.Count = 55000;
  // 55000 bytes in use plus 1000 more exceed the initial 55296, so the buffer has to grow.
  r.CheckAndRealloc(1000);
  EXPECT_GE(r.Data.size(), 56000u);
}

TEST(TlSSLMessagesTest, RecordHeaders) {
  TRecordMessageInfo info;
  info.ContentType = TTlContentType::ctHandshake;
  info.MajorVersion = 3;
  info.MinorVersion = 3;
  uint8_t out[5];
  info.InitHeader(out, 0x1234);
  EXPECT_EQ((TBytes{22, 3, 3, 0x12, 0x34}), TBytes(out, out + 5));

  TRecordMessage r;
  r.ContentType = TTlContentType::ctAlert;
  r.MajorVersion = 3;
  r.MinorVersion = 1;
  r.Offset = 7;
  r.InitHeader(2);
  // The header is written at Offset, not at the start of the buffer, and the length 2 takes two
  // bytes, high byte first.
  EXPECT_EQ((TBytes{21, 3, 1, 0, 2}), TBytes(r.Data.begin() + 7, r.Data.begin() + 12));
}

}  // namespace
}  // namespace orv
