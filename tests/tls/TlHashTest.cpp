/*
 * Checks the hash classes, HMAC and the algorithm factory against published vectors and against
 * digests computed by outside tools. The HashPathTest cases run once for each crypto path, while
 * the other cases run once. Messages and expected digests from the outside tools are matched by
 * position, so the C++ message list, the Python script and the column names must change together.
 * Throughout, a hash object is fed by TransformBlock, closed by TransformFinalBlock, read through
 * Hash and reset by Initialize, whereas ComputeHash does the whole round and leaves the object
 * ready for another.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "tests/support/TestSupport.h"
#include "tests/tls/CryptoPaths.h"
#include "tests/support/TestVectors.h"
#include "tls/crypto/TlAlgorithmSupport.h"
#include "tls/crypto/TlCpuSupport.h"
#include "tls/crypto/TlHMAC.h"
#include "tls/crypto/TlHash.h"
#include "tls/crypto/TlMD5SHA1CSP.h"
#include "tls/foundation/TlDecUtil.h"
#include "base/Base.Strings.h"
#include "tls/foundation/TlUtils.h"

namespace orv {
namespace {

using test::FromHex;
using test::ToHex;

using test::PathName;
using test::TPath;
class HashPathTest : public test::TCryptoPathTest {};

// Skips nothing itself: an empty path tells REQUIRE_VECTORS that the vectors are absent.
std::filesystem::path VectorsOrSkip() { return test::CryptographyVectorsDir(); }

// A macro, because it declares the path variable in the calling test and handles missing data in
// that test's own body. It expands to two statements, so it can't be the sole body of an unbraced
// if.
#define REQUIRE_VECTORS(dir)                                                              \
  const std::filesystem::path dir = VectorsOrSkip();                                      \
  if (dir.empty()) ORV_MISSING_TEST_DATA("python3-cryptography-vectors is not installed")

struct TRspFile {
  TTlHashAlgorithm Algorithm;
  const char* Path;
};

// MD2 and MD4 have no file here; they are covered by the independent digests further down.
const TRspFile kDigestFiles[] = {
    {TTlHashAlgorithm::haMD5, "hashes/MD5/rfc-1321.txt"},
    {TTlHashAlgorithm::haSHA1, "hashes/SHA1/SHA1ShortMsg.rsp"},
    {TTlHashAlgorithm::haSHA1, "hashes/SHA1/SHA1LongMsg.rsp"},
    {TTlHashAlgorithm::haSHA224, "hashes/SHA2/SHA224ShortMsg.rsp"},
    {TTlHashAlgorithm::haSHA224, "hashes/SHA2/SHA224LongMsg.rsp"},
    {TTlHashAlgorithm::haSHA256, "hashes/SHA2/SHA256ShortMsg.rsp"},
    {TTlHashAlgorithm::haSHA256, "hashes/SHA2/SHA256LongMsg.rsp"},
    {TTlHashAlgorithm::haSHA384, "hashes/SHA2/SHA384ShortMsg.rsp"},
    {TTlHashAlgorithm::haSHA384, "hashes/SHA2/SHA384LongMsg.rsp"},
    {TTlHashAlgorithm::haSHA512, "hashes/SHA2/SHA512ShortMsg.rsp"},
    {TTlHashAlgorithm::haSHA512, "hashes/SHA2/SHA512LongMsg.rsp"},
};

// The message of a digest record ("Len = 0" comes with "Msg = 00").
TBytes RecordMessage(const test::TRspRecord& r) {
  TBytes msg = r.Hex("Msg");
  // Len counts bits, so "Len = 24" keeps three bytes and "Len = 0" drops the placeholder byte.
  msg.resize(size_t(std::stoul(r.Get("Len")) / 8));
  return msg;
}

TEST_P(HashPathTest, StandardVectorsInOneCallAndInRandomPieces) {
  REQUIRE_VECTORS(dir);
  // The fixed seed repeats the same piece sizes on each run, so a failure can be reproduced.
  std::mt19937 rng(1234);
  for (const auto& file : kDigestFiles) {
    SCOPED_TRACE(file.Path);
    const auto records = test::LoadRsp(dir / file.Path);
    ASSERT_FALSE(records.empty());
    auto hash = CipherFactory::CreateHash(file.Algorithm);
    for (const auto& r : records) {
      SCOPED_TRACE(r.Line);
      const TBytes msg = RecordMessage(r);
      const std::string expected = r.Get("MD");
      ASSERT_EQ(ToHex(hash->ComputeHash(msg)), expected);
      // The same message in random-sized pieces, finished with an empty final block.
      size_t pos = 0;
      while (pos < msg.size()) {
        // Pieces are 0 to 149 bytes long. That includes empty updates, pieces that leave a block
        // partly filled, and pieces longer than a 64- or 128-byte block. An empty piece doesn't
        // advance pos; the loop just draws again.
        const size_t piece = std::min(msg.size() - pos, size_t(rng() % 150));
        hash->TransformBlock(msg, int32_t(pos), int32_t(piece));
        pos += piece;
      }
      hash->TransformFinalBlock(nullptr, 0);
      ASSERT_EQ(ToHex(hash->Hash()), expected);
      // TransformFinalBlock leaves the finished state in place, so without this reset the next
      // record's digest would start from it.
      hash->Initialize();
    }
  }
}

// The messages checked against independent implementations: one million "a", the one-
// and two-block padding lengths, and the message strings of the MD2/MD4/MD5 suites.
std::vector<TBytes> IndependentMessages() {
  // The order is part of the contract: entry i here belongs to output line i of the script in
  // IndependentDigests, and the million "a" must stay at index 0.
  std::vector<TBytes> out;
  out.emplace_back(1000000, 'a');
  // With 64-byte blocks, 55 bytes plus the 0x80 marker and an 8-byte length fill one block
  // exactly, and 56 need a second; 119 is the same edge one block later. With 128-byte blocks and
  // a 16-byte length the edge lies at 111 and 112. 15 to 17 surround MD2's 16-byte block.
  for (int len : {0, 1, 15, 16, 17, 55, 56, 63, 64, 65, 111, 112, 119, 127, 128, 129, 200}) {
    TBytes msg(static_cast<size_t>(len), 0);
    // The script uses the same formula: bytes run 3, 10, 17 and so on, reach 255 at index 36 and
    // go on with 6.
    for (int i = 0; i < len; ++i) msg[size_t(i)] = uint8_t((i * 7 + 3) % 256);
    out.push_back(msg);
  }
  for (std::string s : {"abc", "message digest", "abcdefghijklmnopqrstuvwxyz",
                        "12345678901234567890123456789012345678901234567890123456789012345678901234567890"})
    out.emplace_back(s.begin(), s.end());
  return out;
}

// Their digests by name ("md2", "sha256", ...), computed once by Python's hashlib, OpenSSL's
// legacy provider (MD4) and Perl's Digest::MD2; throws when any of them fails.
const std::map<std::string, std::vector<std::string>>& IndependentDigests() {
  // Filled on the first call and shared by the runs for all paths, so the outside tools start once
  // per process. If the lambda throws, the map stays uninitialised and the next call tries again.
  static const std::map<std::string, std::vector<std::string>> digests = [] {
    std::map<std::string, std::vector<std::string>> out;
    // Prints one line per message with eight digests: the six from hashlib, then MD4, then MD2.
    // check=True turns a failing tool into a failing script instead of an empty column.
    const char* script = R"PY(
import hashlib, subprocess
msgs = [b'a' * 1000000]
msgs += [bytes((i * 7 + 3) % 256 for i in range(n)) for n in (0, 1, 15, 16, 17, 55, 56, 63, 64, 65, 111, 112, 119, 127, 128, 129, 200)]
msgs += [b'abc', b'message digest', b'abcdefghijklmnopqrstuvwxyz', b'1234567890' * 8]
for m in msgs:
    row = [hashlib.new(n, m).hexdigest() for n in ('md5', 'sha1', 'sha224', 'sha256', 'sha384', 'sha512')]
    row.append(subprocess.run(['openssl', 'dgst', '-md4', '-provider', 'legacy', '-provider', 'default', '-r'],
                              input=m, capture_output=True, check=True).stdout.decode().split()[0])
    row.append(subprocess.run(['perl', '-MDigest::MD2=md2_hex', '-e', 'local $/; binmode STDIN; print md2_hex(<STDIN>)'],
                              input=m, capture_output=True, check=True).stdout.decode().strip())
    print(' '.join(row))
)PY";
    test::TTempDir dir;
    const auto path = dir.Path() / "digests.py";
    // The temporary stream closes at the end of this statement, so the script is completely on
    // disk before Python opens it.
    std::ofstream(path) << script;
    const std::string text = test::RunCommand(test::kPython + " " + path.string());
    std::istringstream lines(text);
    std::string line;
    // Must follow the column order of the script's output; a swapped name would file digests under
    // the wrong algorithm.
    const char* names[] = {"md5", "sha1", "sha224", "sha256", "sha384", "sha512", "md4", "md2"};
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      for (const char* name : names) {
        std::string digest;
        fields >> digest;
        out[name].push_back(digest);
      }
    }
    return out;
  }();
  return digests;
}

TEST_P(HashPathTest, MillionAsAndPaddingEdgesMatchIndependentDigests) {
  const auto& digests = IndependentDigests();
  ASSERT_FALSE(digests.empty());
  const auto messages = IndependentMessages();
  // The values 1 to 8 cover every algorithm the factory can create, MD2 to SHA-512. The
  // lower-cased factory name is the key into the digest map, and at() throws if the two spellings
  // differ.
  for (int v = 1; v <= 8; ++v) {
    const auto algorithm = static_cast<TTlHashAlgorithm>(v);
    const std::string name = LowerCase(CipherFactory::HashAlgorithmToName(algorithm));
    SCOPED_TRACE(name);
    const auto& expected = digests.at(name);
    // Both sides hold 22 entries: the million "a", 17 lengths and 4 strings. The check stops the
    // test before a short list could be indexed past its end.
    ASSERT_EQ(expected.size(), messages.size());
    auto hash = CipherFactory::CreateHash(algorithm);
    for (size_t i = 0; i < messages.size(); ++i) {
      SCOPED_TRACE(messages[i].size());
      EXPECT_EQ(ToHex(hash->ComputeHash(messages[i])), expected[i]);
    }
    // The million "a" again in 1000-byte pieces, as a streaming caller feeds it.
    for (int i = 0; i < 1000; ++i) hash->TransformBlock(messages[0], 0, 1000);
    hash->TransformFinalBlock(nullptr, 0);
    // Reading the first 1000 bytes 1000 times equals the whole message because all its bytes are
    // the same.
    EXPECT_EQ(ToHex(hash->Hash()), expected[0]);
  }
}

// Both TEST_P bodies above run under each of these values, so every path has to produce identical
// digests.
INSTANTIATE_TEST_SUITE_P(Paths, HashPathTest, ::testing::Values(TPath::Native, TPath::NoAvx512, TPath::Portable), PathName);

TEST(HashTest, SizesAndStreamingContract) {
  struct Row {
    TTlHashAlgorithm Algorithm;
    int32_t Size;
  };
  const Row rows[] = {{TTlHashAlgorithm::haMD2, 16},    {TTlHashAlgorithm::haMD4, 16},
                      {TTlHashAlgorithm::haMD5, 16},    {TTlHashAlgorithm::haSHA1, 20},
                      {TTlHashAlgorithm::haSHA224, 28}, {TTlHashAlgorithm::haSHA256, 32},
                      {TTlHashAlgorithm::haSHA384, 48}, {TTlHashAlgorithm::haSHA512, 64}};
  for (const auto& row : rows) {
    auto hash = CipherFactory::CreateHash(row.Algorithm);
    EXPECT_EQ(hash->HashSize(), row.Size);
    EXPECT_EQ(CipherFactory::GetHashSize(row.Algorithm), row.Size);
    // No digest is available until a message has been finished.
    EXPECT_TRUE(hash->Hash().empty());
    const TBytes empty = hash->ComputeHash(TBytes{});
    EXPECT_EQ(hash->ComputeHash(TBytes{}), empty);  // reset after ComputeHash
    const TBytes data = {1, 2, 3, 4, 5};
    TBytes out(8, 0);
    // Hashes bytes 1 to 3 of data and also copies them to out from index 2; the return value is
    // the number of bytes taken.
    EXPECT_EQ(hash->TransformBlock(data, 1, 3, out, 2), 3);
    EXPECT_EQ(out, (TBytes{0, 0, 2, 3, 4, 0, 0, 0}));
    // State is 1 while a message is open and returns to 0 once the final block is in.
    EXPECT_EQ(hash->State(), 1);
    hash->TransformBlock(nullptr, 5);  // ignored
    // Adds the 5 at index 4, so the message is 2, 3, 4, 5, the one hashed in a single call below.
    hash->TransformFinalBlock(data, 4, 1);
    EXPECT_EQ(hash->State(), 0);
    const TBytes firstDigest = hash->Hash();
    hash->Initialize();
    EXPECT_EQ(firstDigest, hash->ComputeHash(TBytes{2, 3, 4, 5}));
    // TransformFinalBlock does not reset: without Initialize the next digest differs.
    hash->TransformFinalBlock(nullptr, 0);
    // The first final call closes an empty message; the second pads again on top of that finished
    // state.
    hash->TransformFinalBlock(nullptr, 0);
    EXPECT_NE(hash->Hash(), empty);
  }
  // 16 bytes of MD5 followed by 20 of SHA-1.
  EXPECT_EQ(TMD5SHA1CryptoServiceProvider().HashSize(), 36);
}

TEST(HashTest, Md5Sha1IsTheConcatenation) {
  TMD5SHA1CryptoServiceProvider both;
  EXPECT_EQ(both.Protocol, TTlSSLProtocol::spTls1);
  // The expected value below is made without a key, so setting a master key must not alter the
  // plain digest.
  both.SetMasterKey(TBytes(48, 7));
  const std::string text = "The quick brown fox jumps over the lazy dog, many times over.";
  const TBytes msg(text.begin(), text.end());
  TBytes expected = THash_MD5().ComputeHash(msg);
  const TBytes sha = THash_SHA1().ComputeHash(msg);
  expected.insert(expected.end(), sha.begin(), sha.end());
  EXPECT_EQ(both.ComputeHash(msg), expected);
  both.TransformBlock(msg, 0, 10);
  both.TransformFinalBlock(msg, 10, int32_t(msg.size()) - 10);
  EXPECT_EQ(both.Hash(), expected);
}

// ---- HMAC ----

struct THmacFile {
  TTlHashAlgorithm Algorithm;
  // Relative to the folder the using test picks: the vectors directory for the RFC files, the
  // Wycheproof folder for the JSON files.
  const char* Path;
};

TEST(HmacTest, Rfc2202AndRfc4231) {
  REQUIRE_VECTORS(dir);
  const THmacFile files[] = {
      {TTlHashAlgorithm::haMD5, "HMAC/rfc-2202-md5.txt"},       {TTlHashAlgorithm::haSHA1, "HMAC/rfc-2202-sha1.txt"},
      {TTlHashAlgorithm::haSHA224, "HMAC/rfc-4231-sha224.txt"}, {TTlHashAlgorithm::haSHA256, "HMAC/rfc-4231-sha256.txt"},
      {TTlHashAlgorithm::haSHA384, "HMAC/rfc-4231-sha384.txt"}, {TTlHashAlgorithm::haSHA512, "HMAC/rfc-4231-sha512.txt"},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.Path);
    const auto records = test::LoadRsp(dir / file.Path);
    // Requires a minimum number of records, as a file parsed to few or none would otherwise pass
    // without testing much.
    ASSERT_GE(records.size(), 6u);
    for (const auto& r : records) {
      SCOPED_TRACE(r.Line);
      THMAC mac(CipherFactory::HashClass(file.Algorithm), r.Hex("Key"));
      const TBytes msg = r.Hex("Msg");
      EXPECT_EQ(ToHex(mac.ComputeHash(msg)), r.Get("MD"));
      // The object serves the next message under the same key at once.
      mac.TransformBlock(msg, 0, int32_t(msg.size() / 2));
      // The second length is what the rounded-down half leaves over, so an odd message is covered
      // too: 7 bytes split into 3 and 4.
      mac.TransformFinalBlock(msg, int32_t(msg.size() / 2), int32_t(msg.size() - msg.size() / 2));
      EXPECT_EQ(ToHex(mac.Hash()), r.Get("MD"));
    }
  }
}

TEST(HmacTest, WycheproofVerdicts) {
  const auto data = test::TestDataDir();
  if (data.empty()) ORV_MISSING_TEST_DATA("the test data folder is absent");
  const THmacFile files[] = {
      {TTlHashAlgorithm::haSHA1, "hmac_sha1_test.json"},     {TTlHashAlgorithm::haSHA224, "hmac_sha224_test.json"},
      {TTlHashAlgorithm::haSHA256, "hmac_sha256_test.json"}, {TTlHashAlgorithm::haSHA384, "hmac_sha384_test.json"},
      {TTlHashAlgorithm::haSHA512, "hmac_sha512_test.json"},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.Path);
    const auto json = test::TJson::Load(data / "wycheproof/testvectors_v1" / file.Path);
    int checked = 0;
    for (const auto& t : test::WycheproofTests(json)) {
      SCOPED_TRACE(t.Id());
      // tagSize is in bits: 128 means that the first 16 bytes of the MAC are compared.
      const size_t tagBytes = size_t((*t.Group)["tagSize"].Int() / 8);
      THMAC mac(CipherFactory::HashClass(file.Algorithm), t.Test->Hex("key"));
      TBytes computed = mac.ComputeHash(t.Test->Hex("msg"));
      const TBytes tag = t.Test->Hex("tag");
      computed.resize(tagBytes);
      // The length is tested first, so the comparison never reads past the end of a shorter tag.
      const bool accepted =
          tag.size() == tagBytes && TimingSafeMemCompare(computed.data(), tag.data(), int32_t(tagBytes)) == 0;
      // Any verdict other than "valid" has to be a refusal.
      EXPECT_EQ(accepted, t.Result() == "valid");
      ++checked;
    }
    EXPECT_GT(checked, 0);
  }
}

TEST(HmacTest, BlockSizeAndLongKeys) {
  const THMAC sha256(HashClassOf<THash_SHA2_256>(), TBytes{1});
  const THMAC sha384(HashClassOf<THash_SHA2_384>(), TBytes{1});
  EXPECT_EQ(sha256.BlockSize(), 64);
  EXPECT_EQ(sha384.BlockSize(), 128);
  EXPECT_EQ(sha384.HashSize(), 48);
  struct Row {
    TTlHashAlgorithm Algorithm;
    int KeyLength;
  };
  // HMAC uses a key of up to one block as it is and hashes a longer one first. The rows sit on
  // both sides of that limit, 64 and 65 or 128 and 129 bytes, and add an empty key.
  const Row rows[] = {{TTlHashAlgorithm::haSHA256, 64}, {TTlHashAlgorithm::haSHA256, 65},
                      {TTlHashAlgorithm::haSHA384, 128}, {TTlHashAlgorithm::haSHA384, 129},
                      {TTlHashAlgorithm::haMD5, 64},    {TTlHashAlgorithm::haMD5, 65},
                      {TTlHashAlgorithm::haSHA1, 0}};
  for (const auto& row : rows) {
    const std::string name = LowerCase(CipherFactory::HashAlgorithmToName(row.Algorithm));
    SCOPED_TRACE(name + " key " + std::to_string(row.KeyLength));
    TBytes key(size_t(row.KeyLength), 0);
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(i * 3 + 1);
    // Python builds the same key bytes, its % 256 matching the uint8_t cast: index 85 gives 256,
    // hence 0. end='' keeps a newline out of the compared text.
    const std::string expected =
        test::RunCommand(test::kPython + " -c \"import hmac; print(hmac.new(bytes((i * 3 + 1) % 256 for i in range(" +
                         std::to_string(row.KeyLength) + ")), b'', '" + name + "').hexdigest(), end='')\"");
    THMAC mac(CipherFactory::HashClass(row.Algorithm), key);
    EXPECT_EQ(ToHex(mac.ComputeHash(TBytes{})), expected);  // an empty message has the inner pad too
  }
  try {
    // An empty class reference must be refused in the constructor, before any message is hashed.
    THMAC nil(THashAlgorithmClass{}, TBytes{1});
    FAIL();
  } catch (const ETlError&) {
    FAIL() << "a plain Exception is expected";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Invalid input arguments");
  }
}

// ---- Factory ----

TEST(CipherFactoryTest, SelectorsNamesAndOids) {
  EXPECT_EQ(CipherFactory::GetHashSize(TTlHashAlgorithm::haNone), 0);
  // Runs a call and compares the code of its ETlError. A missing error is recorded without ending
  // the test, so the later checks still run; an exception of another type is not caught here.
  const auto expectCode = [](auto call, TTlErrorCode code) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const ETlError& e) {
      EXPECT_EQ(e.ErrorCode, code);
    }
  };
  // haNone has a size of 0 and a name, but no hash can be made from it.
  expectCode([] { (void)CipherFactory::CreateHash(TTlHashAlgorithm::haNone); }, TTlErrorCode::seInvalidHashAlgorithm);
  expectCode([] { (void)CipherFactory::HashClass(TTlHashAlgorithm::haNone); }, TTlErrorCode::seInvalidHashAlgorithm);
  // 9 is the first value past SHA-512, so it checks the upper bound.
  expectCode([] { (void)CipherFactory::CreateHash(static_cast<TTlHashAlgorithm>(9)); },
             TTlErrorCode::seInvalidHashAlgorithm);
  expectCode([] { (void)CipherFactory::GetHashSize(static_cast<TTlHashAlgorithm>(9)); },
             TTlErrorCode::seInvalidHashAlgorithm);
  expectCode([] { (void)CipherFactory::HashAlgorithmToName(static_cast<TTlHashAlgorithm>(200)); },
             TTlErrorCode::seInvalidHashAlgorithm);
  expectCode([] { (void)CipherFactory::PublicKeyAlgorithmToName(static_cast<TTlAsymmetricAlgorithm>(3)); },
             TTlErrorCode::seInvalidPublicKeyAlgorithm);
  // The trailing space makes this differ from a known identifier: the text is matched exactly, not
  // trimmed. An empty identifier is no error and maps to haNone.
  expectCode([] { (void)CipherFactory::OIDToHashAlgorithm("2.16.840.1.101.3.4.2.1 "); },
             TTlErrorCode::seUnknownHashAlgorithm);

  EXPECT_EQ(CipherFactory::HashAlgorithmToName(TTlHashAlgorithm::haNone), "NONE");
  EXPECT_EQ(CipherFactory::HashAlgorithmToName(TTlHashAlgorithm::haSHA384), "SHA384");
  EXPECT_EQ(CipherFactory::PublicKeyAlgorithmToName(TTlAsymmetricAlgorithm::aaEC), "EC");
  EXPECT_EQ(CipherFactory::OIDToHashAlgorithm(""), TTlHashAlgorithm::haNone);
  EXPECT_EQ(CipherFactory::OIDToHashAlgorithm("2.16.840.1.101.3.4.2.2"), TTlHashAlgorithm::haSHA384);
  EXPECT_EQ(CipherFactory::OIDToHashAlgorithm("2.16.840.1.101.3.4.2.3"), TTlHashAlgorithm::haSHA512);
  EXPECT_EQ(CipherFactory::OIDToHashAlgorithm("1.2.840.113549.2.2"), TTlHashAlgorithm::haMD2);
  for (int v = 1; v <= 8; ++v) {
    const auto a = static_cast<TTlHashAlgorithm>(v);
    // The size can be had without creating an object, so it must agree with the objects from both
    // creation routes.
    EXPECT_EQ(CipherFactory::CreateHash(a)->HashSize(), CipherFactory::GetHashSize(a));
    EXPECT_EQ(CipherFactory::HashClass(a).Create()->HashSize(), CipherFactory::GetHashSize(a));
  }
  EXPECT_TRUE(CipherFactory::HashClass(TTlHashAlgorithm::haMD5) == HashClassOf<THash_MD5>());
}

}  // namespace
}  // namespace orv
