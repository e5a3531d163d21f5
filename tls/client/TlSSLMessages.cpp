/*
 * Builds and parses handshake messages byte by byte, and keeps the buffer and headers of TLS
 * records. An outgoing message goes through Init, then the appending writers, which all reserve
 * space at Length through WritePtr and Grow, and last InitHeader, because the body length is known
 * only then. A received message is a view whose FBuffer stays empty, and that emptiness is what
 * the writing paths test to refuse it. Reads pass CheckRead before Position moves. In the record
 * buffer the unprocessed bytes lie between Offset and Count.
 */
#include "tls/client/TlSSLMessages.h"

#include <algorithm>
#include <cstring>

#include "tls/foundation/TlUtils.h"

namespace orv {

// ---- THandshakeMessage ------------------------------------------------------------------

THandshakeMessage::THandshakeMessage() : Capacity(kInitialCapacity), FBuffer(kInitialCapacity) {
  FData = FBuffer.data();
}

// Length ends up as an absolute offset in buf, not the body size. With pos 10 and header length
// bytes 00 01 02 the body has 258 bytes, so Start is 14, Length is 272 and buf must hold at least
// 272 bytes.
THandshakeMessage::THandshakeMessage(const TBytes& buf, int32_t pos) {
  const int64_t size = static_cast<int64_t>(buf.size());
  // The sum is taken in 64 bits so that a pos near the int32 maximum cannot overflow and pass the
  // check.
  if (pos < 0 || size < static_cast<int64_t>(pos) + 4) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  const uint8_t* p = buf.data() + pos;
  const int64_t length = (int64_t{p[1]} << 16) | (int64_t{p[2]} << 8) | p[3];
  if (size < static_cast<int64_t>(pos) + 4 + length) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  MessageType = TTlLayersHelper::FindHandshakeType(p[0]);
  FData = buf.data();
  Start = Position = pos + 4;
  Length = pos + 4 + static_cast<int32_t>(length);
}

void THandshakeMessage::Init(TTlHandshakeType messageType) {
  if (FBuffer.empty()) {
    // A message over received bytes becomes a writable one of its own.
    FBuffer.resize(kInitialCapacity);
    // Grow compares against Capacity, not the vector's size, so the two must change together; a
    // view starts with Capacity 0.
    Capacity = kInitialCapacity;
    FData = FBuffer.data();
  }
  MessageType = messageType;
  // The first four bytes stay reserved for the header that InitHeader writes later. Bytes of an
  // earlier message remain in the buffer until overwritten.
  Start = Position = Length = 4;
}

void THandshakeMessage::InitHeader() {
  if (FBuffer.empty() || Start < 4) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  uint8_t* p = FBuffer.data() + Start - 4;
  // Body bytes appended after this call are not counted unless it runs again. With Start 4 and
  // Length 304 the length is 300, written as 00 01 2C.
  const uint32_t length = static_cast<uint32_t>(Length - Start);
  p[0] = HandshakeTypeCode(MessageType);
  p[1] = static_cast<uint8_t>(length >> 16);
  p[2] = static_cast<uint8_t>(length >> 8);
  p[3] = static_cast<uint8_t>(length);
}

void THandshakeMessage::Grow(int32_t count) {
  if (FBuffer.empty()) throw ETlError(TTlErrorCode::seInvalidInputArgs);  // a received message is read-only
  const int64_t needed = static_cast<int64_t>(Length) + count;
  if (needed > Capacity) {
    const int64_t missing = needed - Capacity;
    // Growing by at least 8192 keeps a run of small writes from reallocating each time. At
    // Capacity 18432 and Length 18430, a write of 4 bytes misses 2 and grows to 26624, while one
    // of 10000 misses 9998 and grows to exactly 28430.
    const int64_t grown = Capacity + std::max<int64_t>(missing, 8192);
    if (grown > INT32_MAX) throw ETlError(TTlErrorCode::seInvalidInputArgs);
    Capacity = static_cast<int32_t>(grown);
    FBuffer.resize(static_cast<size_t>(Capacity));
    // The resize may move the storage, so FData is refreshed; pointers taken earlier from Data()
    // or WritePtr are no longer valid.
    FData = FBuffer.data();
  }
}

uint8_t* THandshakeMessage::WritePtr(int32_t count) {
  if (count < 0) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  Grow(count);
  uint8_t* p = FBuffer.data() + Length;
  // Length advances before the bytes are filled in, so the caller must write all count of them.
  Length += count;
  return p;
}

void THandshakeMessage::WriteInt8(uint8_t value) { *WritePtr(1) = value; }

void THandshakeMessage::WriteInt16(uint16_t value) {
  uint8_t* p = WritePtr(2);
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

void THandshakeMessage::WriteInt24(uint32_t value) {
  uint8_t* p = WritePtr(3);
  p[0] = static_cast<uint8_t>(value >> 16);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value);
}

void THandshakeMessage::WriteInt32(uint32_t value) {
  uint8_t* p = WritePtr(4);
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

void THandshakeMessage::WriteBuf0(const uint8_t* bytes, int32_t count) {
  // This may reallocate before the copy, so bytes must not point into this message's own buffer.
  uint8_t* p = WritePtr(count);
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (count > 0) std::memcpy(p, bytes, static_cast<size_t>(count));
}

void THandshakeMessage::WriteBuf0(const TBytes& bytes) { WriteBuf0(bytes.data(), static_cast<int32_t>(bytes.size())); }

void THandshakeMessage::WriteBuf0(const TBytes& bytes, int32_t offset, int32_t count) {
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > bytes.size())
    throw ETlError(TTlErrorCode::seInvalidInputArgs);
  WriteBuf0(bytes.data() + offset, count);
}

void THandshakeMessage::WriteBuf8(const TBytes& bytes) {
  const auto n = static_cast<uint8_t>(bytes.size());
  WriteInt8(n);
  WriteBuf0(bytes.data(), n);
}

void THandshakeMessage::WriteBuf16(const TBytes& bytes) {
  const auto n = static_cast<uint16_t>(bytes.size());
  WriteInt16(n);
  WriteBuf0(bytes.data(), n);
}

void THandshakeMessage::WriteBuf24(const TBytes& bytes) {
  const auto n = static_cast<uint32_t>(bytes.size() & 0xFFFFFF);
  WriteInt24(n);
  WriteBuf0(bytes.data(), static_cast<int32_t>(n));
}

void THandshakeMessage::SkipWrite(int32_t count) {
  uint8_t* p = WritePtr(count);
  // The zeroing matters because a reused buffer can still hold bytes of the previous message here.
  if (count > 0) std::memset(p, 0, static_cast<size_t>(count));
}

void THandshakeMessage::WriteInt8ByOffset(uint8_t value, int32_t pos) {
  if (FBuffer.empty() || pos < 0 || pos >= Length) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  FBuffer[static_cast<size_t>(pos)] = value;
}

void THandshakeMessage::WriteInt16ByOffset(uint16_t value, int32_t pos) {
  // Both bytes must already be written: with Length 20 the last accepted pos is 18. Patching never
  // moves Length.
  if (FBuffer.empty() || pos < 0 || pos + 1 >= Length) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  FBuffer[static_cast<size_t>(pos)] = static_cast<uint8_t>(value >> 8);
  FBuffer[static_cast<size_t>(pos) + 1] = static_cast<uint8_t>(value);
}

void THandshakeMessage::WriteInt24ByOffset(uint32_t value, int32_t pos) {
  if (FBuffer.empty() || pos < 0 || pos + 2 >= Length) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  FBuffer[static_cast<size_t>(pos)] = static_cast<uint8_t>(value >> 16);
  FBuffer[static_cast<size_t>(pos) + 1] = static_cast<uint8_t>(value >> 8);
  FBuffer[static_cast<size_t>(pos) + 2] = static_cast<uint8_t>(value);
}

void THandshakeMessage::CheckRead(int32_t count) const {
  // Comparing with the remaining count, rather than adding count to Position, avoids overflow for
  // a huge count.
  if (count < 0 || count > Length - Position) throw ETlError(TTlErrorCode::seInvalidMessage);
}

uint8_t THandshakeMessage::ReadInt8() {
  CheckRead(1);
  return FData[Position++];
}

uint16_t THandshakeMessage::ReadInt16() {
  CheckRead(2);
  const uint8_t* p = FData + Position;
  Position += 2;
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t THandshakeMessage::ReadInt24() {
  CheckRead(3);
  const uint8_t* p = FData + Position;
  Position += 3;
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

uint32_t THandshakeMessage::ReadInt32() {
  CheckRead(4);
  const uint8_t* p = FData + Position;
  Position += 4;
  // The bytes are widened to unsigned before shifting, since a promoted int shifted by 24 could
  // reach the sign bit.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

TBytes THandshakeMessage::Read(int32_t count) {
  CheckRead(count);
  TBytes result(FData + Position, FData + Position + count);
  Position += count;
  return result;
}

void THandshakeMessage::ReadTo(TBytes& dest, int32_t destOffset, int32_t count) {
  CheckRead(count);
  // dest is not resized, so it must already have room. A short message and a short dest raise
  // different error codes.
  if (destOffset < 0 || static_cast<size_t>(destOffset) + static_cast<size_t>(count) > dest.size())
    throw ETlError(TTlErrorCode::seInvalidInputArgs);
  if (count > 0) std::memcpy(dest.data() + destOffset, FData + Position, static_cast<size_t>(count));
  Position += count;
}

void THandshakeMessage::SkipRead(int32_t count) {
  CheckRead(count);
  Position += count;
}

// ---- TRecordMessage ---------------------------------------------------------------------

TRecordMessage::TRecordMessage() : Data(kInitialSize) {}

// Only the size of Data changes; Count stays until the caller has stored the new bytes.
void TRecordMessage::CheckAndRealloc(int32_t n) {
  if (n < 0) return;
  const size_t needed = static_cast<size_t>(Count) + static_cast<size_t>(n);
  if (Data.size() < needed) Data.resize(needed);
}

void TRecordMessage::ReduceBuffer() {
  if (Offset >= Count) {
    Offset = Count = 0;
  } else if (Offset >= 16384) {
    // The regions can overlap, hence memmove. With Offset 20000 and Count 30000, 10000 bytes move
    // to the front and Count becomes 10000, so positions saved before the call no longer apply.
    std::memmove(Data.data(), Data.data() + Offset, static_cast<size_t>(Count - Offset));
    Count -= Offset;
    Offset = 0;
  }
}

void TRecordMessage::InitHeader(int32_t len) {
  // Offset does not move here, and the five header bytes must already lie within Data.
  if (Offset < 0 || static_cast<size_t>(Offset) + 5 > Data.size()) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  uint8_t* p = Data.data() + Offset;
  p[0] = ContentTypeCode(ContentType);
  p[1] = MajorVersion;
  p[2] = MinorVersion;
  p[3] = static_cast<uint8_t>(len >> 8);
  p[4] = static_cast<uint8_t>(len);
}

// ---- TRecordMessageInfo -----------------------------------------------------------------

void TRecordMessageInfo::InitHeader(uint8_t* out, int32_t len) const {
  // The caller provides at least five writable bytes at out. The length comes from len alone, not
  // from TotalLength or DataLength: 16640 is written as 41 00.
  out[0] = ContentTypeCode(ContentType);
  out[1] = MajorVersion;
  out[2] = MinorVersion;
  out[3] = static_cast<uint8_t>(len >> 8);
  out[4] = static_cast<uint8_t>(len);
}

}  // namespace orv
