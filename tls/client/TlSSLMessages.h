// The buffers every TLS message passes through: THandshakeMessage (a growable buffer
// with a 4-byte handshake header and bounds-checked big-endian readers and writers),
// TRecordMessage (received bytes, in which records are decrypted in place) and
// TRecordMessageInfo (the record being written).
#pragma once

#include <cstdint>

#include "tls/client/TlSSLTypes.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

// A message being built owns its buffer; a message over received bytes only refers to
// them (the caller keeps them alive and unchanged while the message is read), and every
// read is bounded by Length, so a length field inside the message cannot lead a reader
// out of it.
class THandshakeMessage {
public:
  static constexpr int32_t kInitialCapacity = 18432;

  // An empty message for writing.
  THandshakeMessage();
  // A message over received bytes: the header at pos announces the body length, which
  // must fit in buf (else ETlError seInvalidInputArgs).
  THandshakeMessage(const TBytes& buf, int32_t pos);
  THandshakeMessage(const THandshakeMessage&) = delete;
  THandshakeMessage& operator=(const THandshakeMessage&) = delete;

  // Starts a new outgoing message in the same buffer.
  void Init(TTlHandshakeType messageType);
  // Writes the type code and the body length (Length - Start) into the 4 header bytes.
  void InitHeader();
  void Complete() { InitHeader(); }

  void WriteInt8(uint8_t value);
  void WriteInt16(uint16_t value);
  void WriteInt24(uint32_t value);
  void WriteInt32(uint32_t value);
  void WriteBuf0(const TBytes& bytes);
  void WriteBuf0(const TBytes& bytes, int32_t offset, int32_t count);
  void WriteBuf0(const uint8_t* bytes, int32_t count);
  // The value preceded by its length in 1, 2 or 3 big-endian bytes (taken modulo the
  // field's range; exactly that many leading bytes are copied).
  void WriteBuf8(const TBytes& bytes);
  void WriteBuf16(const TBytes& bytes);
  void WriteBuf24(const TBytes& bytes);
  // Reserves count bytes (zeros) for a later patch.
  void SkipWrite(int32_t count);
  // Overwrite at an absolute position; pos at or beyond Length: ETlError
  // seInvalidInputArgs.
  void WriteInt8ByOffset(uint8_t value, int32_t pos);
  void WriteInt16ByOffset(uint16_t value, int32_t pos);
  void WriteInt24ByOffset(uint32_t value, int32_t pos);

  // Reads past Length or a negative count: ETlError seInvalidMessage, Position unchanged.
  [[nodiscard]] uint8_t ReadInt8();
  [[nodiscard]] uint16_t ReadInt16();
  [[nodiscard]] uint32_t ReadInt24();
  [[nodiscard]] uint32_t ReadInt32();
  [[nodiscard]] TBytes Read(int32_t count);
  void ReadTo(TBytes& dest, int32_t destOffset, int32_t count);
  void SkipRead(int32_t count);
  [[nodiscard]] int32_t RestCount() const { return Length - Position; }

  // The bytes of the message (the written ones, or the received ones it refers to).
  [[nodiscard]] const uint8_t* Data() const { return FData; }

  TTlHandshakeType MessageType = TTlHandshakeType::htUnknown;
  int32_t Start = 4;     // offset of the body; the header is at Start - 4
  int32_t Position = 4;  // read position
  int32_t Length = 4;    // end of the data
  int32_t Capacity = 0;  // allocated size for writing

private:
  void Grow(int32_t count);
  void CheckRead(int32_t count) const;
  uint8_t* WritePtr(int32_t count);

  TBytes FBuffer;                  // owned memory of a message being written
  const uint8_t* FData = nullptr;  // FBuffer's data, or the received bytes
};

// The received bytes of a connection. Offset is the start of the next unprocessed record
// and Count the end of the received bytes.
class TRecordMessage {
public:
  static constexpr int32_t kInitialSize = 55296;

  TRecordMessage();
  TRecordMessage(const TRecordMessage&) = delete;
  TRecordMessage& operator=(const TRecordMessage&) = delete;

  // Makes Data at least Count + n bytes long.
  void CheckAndRealloc(int32_t n);
  // Everything processed: Offset and Count become 0; otherwise, once Offset has reached
  // 16384, the unprocessed bytes move to the start.
  void ReduceBuffer();
  // Writes a record header (type code, version bytes, len) at Offset.
  void InitHeader(int32_t len);

  TTlContentType ContentType = TTlContentType::ctUnknown;
  uint8_t MajorVersion = 0;
  uint8_t MinorVersion = 0;
  TBytes Data;
  // Where the processed content of the current record lies: Data itself, as records
  // are decrypted in place (no compression is ever active).
  TBytes* Plaintext = &Data;
  int32_t Offset = 0;
  int32_t Count = 0;
  int32_t RecordLength = 0;
  int32_t PlainLength = 0;
};

// Type, version and lengths of the record being written.
class TRecordMessageInfo {
public:
  // Writes the 5-byte record header with len to out.
  void InitHeader(uint8_t* out, int32_t len) const;

  TTlContentType ContentType = TTlContentType::ctUnknown;
  uint8_t MajorVersion = 0;
  uint8_t MinorVersion = 0;
  int32_t TotalLength = 0;
  int32_t DataLength = 0;
};

}  // namespace orv
