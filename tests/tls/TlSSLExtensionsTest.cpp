/*
 * Checks how TLS hello extensions are written and read, byte by byte. For writing, extensions are
 * encoded into a handshake message, either through a list, which also settles order and padding,
 * or singly, which gives the bare body. For reading, TBlock wraps raw extension bytes in a message
 * header, the read position is moved past that header, and a fresh list parses the block as a
 * client would. CodeOf turns a raised error into a code, so accepted and refused inputs can share
 * one table.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tls/client/TlCipherSuites.h"
#include "tls/client/TlSSLExtensions.h"

namespace orv {
namespace {

// The error code a call raises, seSuccess when it raises none.
TTlErrorCode CodeOf(const std::function<void()>& f) {
  // Only ETlError is turned into a code; an exception of another kind leaves this function and
  // fails the test that called it.
  try {
    f();
  } catch (const ETlError& e) {
    return e.ErrorCode;
  }
  return TTlErrorCode::seSuccess;
}

// A message over the given extension block (with its total length), ready to parse.
struct TBlock {
  // A six-byte body gives {2, 0, 0, 8, 0, 6, ...}: message type, three length bytes, two block
  // length bytes, then the body.
  explicit TBlock(const TBytes& body) {
    // The zeros hold the place of the message length, which is known only once the body has been
    // appended.
    Bytes = {2, 0, 0, 0};
    Bytes.push_back(static_cast<uint8_t>(body.size() >> 8));
    Bytes.push_back(static_cast<uint8_t>(body.size()));
    Bytes.insert(Bytes.end(), body.begin(), body.end());
    // The message length leaves out its own four header bytes but counts the two block length
    // bytes. The top length byte stays 0, so the body must not exceed 65533 bytes.
    const size_t n = Bytes.size() - 4;
    Bytes[2] = static_cast<uint8_t>(n >> 8), Bytes[3] = static_cast<uint8_t>(n);
  }
  TBytes Bytes;
};

TEST(TlSSLExtensionsTest, ListEncodingOrderAndPadding) {
  TTLSHelloExtensions list;
  THandshakeMessage empty;
  empty.Init(TTlHandshakeType::htClientHello);
  list.Encode(empty, TTlSSLConnectionEnd::ceClient, TTlSSLProtocol::spTls12);
  // An empty list writes nothing, not even a block length of zero; the 4 is the message header
  // alone.
  EXPECT_EQ(empty.Length, 4);

  list.Add(std::make_unique<TTLSRenegotiationIndicationExtension>());
  list.Add(std::make_unique<TTLSExtendedMasterSecretExtension>());
  list.Add(std::make_unique<TTLSGreaseExtension>());
  THandshakeMessage m;
  m.Init(TTlHandshakeType::htClientHello);
  // The length becomes 4 + 298 = 302. With the three small extensions the message falls between
  // 256 and 511 bytes, the range that the padding extension lifts to 512.
  m.SkipWrite(300 - 2);  // body before the block: 298 bytes + 2 length bytes = 300
  // Here the two block length bytes will start, so the type of the first extension is found at
  // offsets 2 and 3 from this point.
  const int32_t blockStart = m.Length;
  list.Encode(m, TTlSSLConnectionEnd::ceClient, TTlSSLProtocol::spTls12);
  m.Complete();
  EXPECT_EQ(m.Length, 512);
  // GREASE moved to the front, padding last.
  EXPECT_TRUE(IsGreaseValue(static_cast<uint16_t>(m.Data()[blockStart + 2] << 8 | m.Data()[blockStart + 3])));
  // Encode changes the list itself: GREASE was added last, yet the final entry is now a padding
  // extension that the test never added.
  EXPECT_EQ(list.GetExtension(list.Count() - 1).GetType(), TTLSExtensionType::etClientHelloPadding);

  // With pre_shared_key no padding is added.
  TTLSHelloExtensions psk;
  // TLS 1.3 requires pre_shared_key to be the last extension of a ClientHello, so nothing may be
  // appended behind it.
  psk.Add(std::make_unique<TTLSPreSharedKeyExtension>());
  THandshakeMessage m2;
  m2.Init(TTlHandshakeType::htClientHello);
  psk.Encode(m2, TTlSSLConnectionEnd::ceClient, TTlSSLProtocol::spTls12);
  EXPECT_EQ(psk.Find<TTLSClientHelloPaddingExtension>(), nullptr);
}

TEST(TlSSLExtensionsTest, DuplicatesAndGrease) {
  TTLSHelloExtensions list;
  list.Add(std::make_unique<TTLSExtendedMasterSecretExtension>());
  // Starts as seSuccess, so a missing exception fails the code check below instead of going
  // unnoticed.
  ETlError caught(TTlErrorCode::seSuccess);
  try {
    list.Add(std::make_unique<TTLSExtendedMasterSecretExtension>());
  } catch (const ETlError& e) {
    caught = e;
  }
  EXPECT_EQ(caught.ErrorCode, TTlErrorCode::seExtensionClassDuplicated);
  EXPECT_NE(std::string(caught.what()).find("TTLSExtendedMasterSecretExtension"), std::string::npos);
  list.Add(std::make_unique<TTLSGreaseExtension>());
  std::unique_ptr<TTLSHelloExtension> second = std::make_unique<TTLSGreaseExtension>();
  // This duplicate is passed as a named pointer and is answered with -1, not with an exception;
  // the list keeps its two entries.
  EXPECT_EQ(list.Add(second), -1);
  EXPECT_EQ(list.Count(), 2);

  TTLSHelloExtensions parsed;
  // Two entries: GREASE type 0x3A3A with an empty body, then type 0x1234 with the single byte 7.
  // The second is no known type, but it must be kept under its own code and not dropped.
  TBlock block({0x3A, 0x3A, 0, 0, 0x12, 0x34, 0, 1, 7});
  THandshakeMessage msg(block.Bytes, 0);
  // Parsing starts at the block length, so the four header bytes are skipped first.
  msg.Position = 4;
  parsed.Parse(msg, TTlSSLConnectionEnd::ceClient);
  ASSERT_EQ(parsed.Count(), 2);
  EXPECT_EQ(parsed.GetExtension(0).GetType(), TTLSExtensionType::etGrease);
  EXPECT_EQ(parsed.GetExtension(1).GetTypeCode(), 0x1234);
}

TEST(TlSSLExtensionsTest, ReplyBodies) {
  struct TCase {
    const char* Name;
    TBytes Block;
    TTlErrorCode Code;
  };
  const TBytes p = FFDHE_PRIME(TTlFiniteFieldGroupType::ffdhe2048).GetBytes();
  auto ffdhe = [](const TBytes& key) {
    // The entry is type 51, the extension length, group 0x0100 for ffdhe2048, the key length and
    // the key. The extension length covers group and key length too: a 256-byte key gives 260,
    // written as 1, 4.
    TBytes b = {0, 51, static_cast<uint8_t>((key.size() + 4) >> 8), static_cast<uint8_t>(key.size() + 4), 1, 0,
                static_cast<uint8_t>(key.size() >> 8), static_cast<uint8_t>(key.size())};
    b.insert(b.end(), key.begin(), key.end());
    return b;
  };
  // The width is fixed at 256 bytes, because a key share shorter than the prime is refused, as the
  // 255-byte case shows. Valid public values run from 2 to p - 2, so this one is the largest
  // accepted and the next one the smallest refused at the top.
  TBytes pMinus2 = FFDHE_PRIME(TTlFiniteFieldGroupType::ffdhe2048).Minus(TBigInteger(2)).GetBytes(256);
  TBytes pMinus1 = FFDHE_PRIME(TTlFiniteFieldGroupType::ffdhe2048).Minus(TBigInteger(1)).GetBytes(256);
  const std::vector<TCase> cases = {
      {"supported_versions 0x7F1C", {0, 43, 0, 2, 0x7F, 0x1C}, TTlErrorCode::seSuccess},
      {"supported_versions 0x0303", {0, 43, 0, 2, 3, 3}, TTlErrorCode::seWrongExtensionData},
      {"record_size_limit 63", {0, 28, 0, 2, 0, 63}, TTlErrorCode::seWrongExtensionData},
      {"record_size_limit 64", {0, 28, 0, 2, 0, 64}, TTlErrorCode::seSuccess},
      {"record_size_limit 16385", {0, 28, 0, 2, 0x40, 0x01}, TTlErrorCode::seSuccess},
      {"record_size_limit 16386", {0, 28, 0, 2, 0x40, 0x02}, TTlErrorCode::seWrongExtensionData},
      {"GREASE with 2 bytes", {0x0A, 0x0A, 0, 2, 0, 0}, TTlErrorCode::seWrongExtensionData},
      {"key_share group only", {0, 51, 0, 2, 0, 29}, TTlErrorCode::seSuccess},
      {"key_share unknown group", {0, 51, 0, 2, 0x12, 0x34}, TTlErrorCode::seInvalidEllipticCurveName},
      {"ffdhe 255 bytes", ffdhe(TBytes(255, 1)), TTlErrorCode::seWrongExtensionData},
      {"ffdhe 1", ffdhe(TBigInteger(1).GetBytes(256)), TTlErrorCode::seWrongExtensionData},
      {"ffdhe p - 1", ffdhe(pMinus1), TTlErrorCode::seWrongExtensionData},
      {"ffdhe p", ffdhe(p), TTlErrorCode::seWrongExtensionData},
      {"ffdhe p - 2", ffdhe(pMinus2), TTlErrorCode::seSuccess},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBlock block(c.Block);
    THandshakeMessage msg(block.Bytes, 0);
    msg.Position = 4;
    // A new list for every case, so that an entry left by an earlier case cannot cause a duplicate
    // error.
    TTLSHelloExtensions list;
    EXPECT_EQ(CodeOf([&] { list.Parse(msg, TTlSSLConnectionEnd::ceClient); }), c.Code);
  }
}

TEST(TlSSLExtensionsTest, ClientBodies) {
  struct TCase {
    const char* Name;
    std::unique_ptr<TTLSHelloExtension> Extension;
    TBytes Body;
  };
  auto versions = std::make_unique<TTLSSupportedVersionsExtension>();
  for (auto v : {TTlSSLProtocol::spTls1, TTlSSLProtocol::spTls11, TTlSSLProtocol::spTls12, TTlSSLProtocol::spTls13})
    versions->Versions.Include(v);
  auto formats = std::make_unique<TTLSEllipticCurvePointFormatsExtension>();
  // More than one format bit is set here, yet the expected body offers a single format, code 0 for
  // uncompressed points.
  formats->Formats = 6;
  auto sni = std::make_unique<TTLSServerNameExtension>();
  sni->ServerNames = {"a.b"};
  std::vector<TCase> cases;
  // Four versions give five codes, since TLS 1.3 is offered as 0x0304 and also as 0x7F1C. The
  // leading 10 is the length in bytes, and the newest version comes first.
  cases.push_back({"every enabled version", std::move(versions), {10, 3, 4, 0x7F, 0x1C, 3, 3, 3, 2, 3, 1}});
  cases.push_back({"point formats", std::move(formats), {1, 0}});
  // The list length 6 is made up of one name type byte, two name length bytes and the three
  // characters of "a.b".
  cases.push_back({"server name", std::move(sni), {0, 6, 0, 0, 3, 'a', '.', 'b'}});
  cases.push_back({"renegotiation info", std::make_unique<TTLSRenegotiationIndicationExtension>(), {0}});
  for (TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    THandshakeMessage m;
    m.Init(TTlHandshakeType::htClientHello);
    c.Extension->Encode(m);
    // Encoding a single extension writes its body only, without type and length, so the body
    // begins right after the four-byte message header.
    EXPECT_EQ(TBytes(m.Data() + 4, m.Data() + m.Length), c.Body);
  }
  auto defaults = TTLSSignatureAlgorithmsExtension::CreateDefault();
  THandshakeMessage m;
  m.Init(TTlHandshakeType::htClientHello);
  defaults->Encode(m);
  // The length 30 stands for 15 schemes of two bytes each. Their order is the client's preference,
  // so moving one changes what is offered.
  const TBytes expected = {0, 30, 4, 1, 5, 1, 6, 1, 4, 3, 5, 3, 6, 3, 8, 4, 8, 5, 8, 6, 8, 9, 8, 10, 8, 11, 2, 1, 2, 3, 8, 7};
  EXPECT_EQ(TBytes(m.Data() + 4, m.Data() + m.Length), expected);
}

}  // namespace
}  // namespace orv
