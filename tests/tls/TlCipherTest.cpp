/*
 * Runs the symmetric ciphers against published vectors, against Python's cryptography package and
 * against themselves. The tests of CipherPathTest repeat for each implementation path, the others
 * run once. A typical test builds a cipher with mode, key and IV in that order, because SetKey
 * clears the IV, then codes a buffer in place and compares hex text. With an AEAD, the additional
 * data and any received tag must be set before the call that codes the message, and the tag is
 * read after it. Outside the AEAD mode an object carries its chaining state from call to call, so
 * a fresh start takes a new object.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>

#include "tests/support/TestSupport.h"
#include "tests/tls/CryptoPaths.h"
#include "tests/support/TestVectors.h"
#include "tls/crypto/TlCipher.h"
#include "tls/crypto/TlCpuSupport.h"
#include "base/Base.Strings.h"
#include "tls/foundation/TlUtils.h"

namespace orv {
namespace {

using test::FromHex;
using test::ToHex;

using test::PathName;
using test::TPath;
// The empty subclass gives these tests a suite name of their own to instantiate; the path is the
// parameter of the base fixture.
class CipherPathTest : public test::TCryptoPathTest {};

// Declares a variable of the given name in the test body and then tests it, so it is two
// statements: it cannot be the body of an unbraced if, and the closing semicolon comes from the
// caller.
#define REQUIRE_VECTORS(dir)                                          \
  const std::filesystem::path dir = test::CryptographyVectorsDir();   \
  if (dir.empty()) ORV_MISSING_TEST_DATA("python3-cryptography-vectors is not installed")

#define REQUIRE_TESTDATA(dir)                  \
  const std::filesystem::path dir = test::TestDataDir(); \
  if (dir.empty()) ORV_MISSING_TEST_DATA("the test data folder is absent")

// The order matters: SetKey zeroes the IV block, so an IV set earlier would be lost. The default
// empty iv is ignored by Set_IV and leaves that zero block in place, which suits ECB and RC4.
std::unique_ptr<TSymmetricAlgorithm> Make(TCipherMode mode, std::unique_ptr<TSymmetricAlgorithm> cipher,
                                          const TBytes& key, const TBytes& iv = {}) {
  cipher->SetMode(mode);
  cipher->SetKey(key);
  cipher->Set_IV(iv);
  return cipher;
}

// The parameter is a copy, and source and target are the same buffer, so each test also relies on
// the ciphers working in place. The object moves on with the call: outside the AEAD mode, a second
// Encrypt on it continues the first instead of starting again at the IV.
TBytes Encrypt(TSymmetricAlgorithm& c, TBytes data) {
  c.EncodeBuffer(data.data(), data.data(), int32_t(data.size()));
  return data;
}

// In the AEAD mode the received tag has to be set before this call. If the tag check fails, the
// exception leaves the function and no plaintext is returned.
TBytes Decrypt(TSymmetricAlgorithm& c, TBytes data) {
  c.DecodeBuffer(data.data(), data.data(), int32_t(data.size()));
  return data;
}

// A message the test can name: the exception text of a call, or "" when it succeeds.
template <class F>
std::string ErrorOf(F call) {
  // Other exception types pass through and fail the test, so a standard library error is not taken
  // for a refusal by the cipher.
  try {
    call();
  } catch (const Exception& e) {
    return e.Message;
  }
  return "";
}

// ---- AES ----

struct TBlockFile {
  std::string Path;
  // Decides the chaining, and also whether an ENCRYPT record is run backwards as well.
  TCipherMode Mode;
};

TEST_P(CipherPathTest, AesNistKnownAnswers) {
  REQUIRE_VECTORS(dir);
  // Five kinds times three key sizes give 15 ECB and 15 CBC files; with the three CTR files, 33
  // are read.
  std::vector<TBlockFile> files;
  for (const char* kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"})
    for (const char* bits : {"128", "192", "256"}) {
      files.push_back({std::string("ciphers/AES/ECB/ECB") + kind + bits + ".rsp", TCipherMode::cmECB});
      files.push_back({std::string("ciphers/AES/CBC/CBC") + kind + bits + ".rsp", TCipherMode::cmCBC});
    }
  for (const char* ctr : {"ciphers/AES/CTR/aes-128-ctr.txt", "ciphers/AES/CTR/aes-192-ctr.txt",
                          "ciphers/AES/CTR/aes-256-ctr.txt"})
    files.push_back({ctr, TCipherMode::cmCTR});
  int checked = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.Path);
    for (const auto& r : test::LoadRsp(dir / file.Path)) {
      SCOPED_TRACE(r.Line);
      const TBytes key = r.Hex("KEY");
      const TBytes iv = r.Has("IV") ? r.Hex("IV") : TBytes{};
      const TBytes pt = r.Hex("PLAINTEXT");
      const TBytes ct = r.Hex("CIPHERTEXT");
      // DECRYPT records only decrypt. ENCRYPT records encrypt, and in ECB and CBC they are
      // decrypted again too, while in CTR they are not. A record in neither section goes both
      // ways.
      if (!r.InSection("DECRYPT")) {
        auto c = Make(file.Mode, std::make_unique<TCipher_Rijndael>(), key, iv);
        ASSERT_EQ(ToHex(Encrypt(*c, pt)), ToHex(ct));
      }
      if (!r.InSection("ENCRYPT") || file.Mode != TCipherMode::cmCTR) {
        // A new object is needed: after the encryption above, a CBC object holds the last
        // ciphertext block where the IV was, and the first block would decrypt wrongly.
        auto c = Make(file.Mode, std::make_unique<TCipher_Rijndael>(), key, iv);
        ASSERT_EQ(ToHex(Decrypt(*c, ct)), ToHex(pt));
      }
      ++checked;
    }
  }
  // The count keeps the test from passing when the files yield no records.
  EXPECT_GT(checked, 1000);
}

// The three examples of the AES standard's appendix: key 00 01 .. and plaintext
// 00 11 22 .. ff; the expected blocks are computed by Python's cryptography package.
TEST_P(CipherPathTest, AesStandardExamples) {
  // The three key sizes lead to 10, 12 and 14 rounds, so each key schedule is used.
  for (int keyBytes : {16, 24, 32}) {
    SCOPED_TRACE(keyBytes);
    TBytes key(size_t(keyBytes), 0);
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(i);
    const TBytes pt = FromHex("00112233445566778899aabbccddeeff");
    // In Python bytes(range(16)) is the key that the loop above builds for 16 bytes. The empty end
    // keeps a newline out of the text to compare.
    const std::string expected = test::RunCommand(
        test::kPython + " -c \"from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes; "
        "e = Cipher(algorithms.AES(bytes(range(" + std::to_string(keyBytes) +
        "))), modes.ECB()).encryptor(); print((e.update(bytes.fromhex('00112233445566778899aabbccddeeff')) + "
        "e.finalize()).hex(), end='')\"");
    auto c = Make(TCipherMode::cmECB, std::make_unique<TCipher_Rijndael>(), key);
    const TBytes ct = Encrypt(*c, pt);
    EXPECT_EQ(ToHex(ct), expected);
    // ECB keeps nothing between calls, so the object that encrypted can decrypt at once.
    EXPECT_EQ(Decrypt(*c, ct), pt);
  }
}

TEST_P(CipherPathTest, AesGcmNistVectors) {
  REQUIRE_VECTORS(dir);
  int checked = 0;
  for (const char* bits : {"128", "192", "256"}) {
    for (const auto& r : test::LoadRsp(dir / (std::string("ciphers/AES/GCM/gcmEncryptExtIV") + bits + ".rsp"))) {
      SCOPED_TRACE(r.Line);
      auto c = Make(TCipherMode::cmGCM, std::make_unique<TCipher_Rijndael>(), r.Hex("Key"), r.Hex("IV"));
      // GCM hashes the additional data ahead of the ciphertext, so it has to be known before
      // Encrypt starts.
      c->SetAAD(r.Hex("AAD"));
      ASSERT_EQ(ToHex(Encrypt(*c, r.Hex("PT"))), r.Get("CT"));
      const TBytes expectedTag = r.Hex("Tag");
      // A short GCM tag is the start of the full one: for a 12-byte tag in the record, bytes 0 to
      // 11 of the computed 16 are compared.
      TBytes tag = c->GetAEADTag();
      tag.resize(expectedTag.size());  // the file also lists truncated tags
      ASSERT_EQ(ToHex(tag), ToHex(expectedTag));
      ++checked;
    }
    for (const auto& r : test::LoadRsp(dir / (std::string("ciphers/AES/GCM/gcmDecrypt") + bits + ".rsp"))) {
      const TBytes tag = r.Hex("Tag");
      if (tag.size() != 16) continue;  // only whole tags are accepted
      SCOPED_TRACE(r.Line);
      auto c = Make(TCipherMode::cmGCM, std::make_unique<TCipher_Rijndael>(), r.Hex("Key"), r.Hex("IV"));
      c->SetAAD(r.Hex("AAD"));
      c->SetReceivedTag(tag.data(), 0, 16);
      TBytes data = r.Hex("CT");
      const std::string error = ErrorOf([&] { c->DecodeBuffer(data.data(), data.data(), int32_t(data.size())); });
      // A record marked FAIL must end in the exception of the tag check; what the buffer holds
      // afterwards is not looked at.
      if (r.Has("FAIL")) {
        ASSERT_EQ(error, "Encrypted data is corrupt");
      } else {
        ASSERT_EQ(error, "");
        ASSERT_EQ(ToHex(data), r.Get("PT"));
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST_P(CipherPathTest, AesGcmWycheproof) {
  REQUIRE_TESTDATA(data);
  const auto json = test::TJson::Load(data / "wycheproof/testvectors_v1/aes_gcm_test.json");
  int checked = 0;
  for (const auto& t : test::WycheproofTests(json)) {
    SCOPED_TRACE(t.Id());
    const auto& v = *t.Test;
    const TBytes iv = v.Hex("iv"), msg = v.Hex("msg"), ct = v.Hex("ct"), tag = v.Hex("tag"), aad = v.Hex("aad");
    // One object serves the decryption and, for a valid case, the encryption after it. That works
    // because an AEAD call starts again from the nonce and the additional data stays set.
    TCipher_Rijndael c;
    c.SetMode(TCipherMode::cmGCM);
    c.SetKey(v.Hex("key"));
    TBytes data = ct;
    // The setters run inside the guarded call because an empty IV already throws in SetIV. Set_IV
    // would not do here, as it ignores an empty vector.
    const std::string error = ErrorOf([&] {
      c.SetIV(iv.data(), 0, int32_t(iv.size()));
      c.SetAAD(aad);
      c.SetReceivedTag(tag.data(), 0, int32_t(tag.size()));
      c.DecodeBuffer(data.data(), data.data(), int32_t(data.size()));
    });
    if (t.Result() == "valid") {
      ASSERT_EQ(error, "");
      ASSERT_EQ(ToHex(data), ToHex(msg));
      // Encryption gives the same ciphertext and tag.
      TBytes again = msg;
      c.EncodeBuffer(again.data(), again.data(), int32_t(again.size()));
      ASSERT_EQ(ToHex(again), ToHex(ct));
      ASSERT_EQ(ToHex(c.GetAEADTag()), ToHex(tag));
    } else if (iv.empty()) {
      // An empty IV fails before any tag is compared, so it has a message of its own; other bad
      // cases get as far as the tag check.
      ASSERT_EQ(error, "Invalid Initialization Vector");
    } else {
      ASSERT_EQ(error, "Encrypted data is corrupt");
    }
    ++checked;
  }
  EXPECT_GT(checked, 300);
}

// PKCS#5 padding is the caller's business; the cipher runs plain CBC underneath.
TEST_P(CipherPathTest, AesCbcWycheproof) {
  REQUIRE_TESTDATA(data);
  const auto json = test::TJson::Load(data / "wycheproof/testvectors_v1/aes_cbc_pkcs5_test.json");
  for (const auto& t : test::WycheproofTests(json)) {
    SCOPED_TRACE(t.Id());
    const auto& v = *t.Test;
    const TBytes key = v.Hex("key"), iv = v.Hex("iv"), msg = v.Hex("msg"), ct = v.Hex("ct");
    bool accepted = false;
    // Padded text is at least one whole block, so lengths such as 0 or 17 are refused here and
    // never reach the cipher.
    if (ct.size() % 16 == 0 && !ct.empty()) {
      auto c = Make(TCipherMode::cmCBC, std::make_unique<TCipher_Rijndael>(), key, iv);
      TBytes plain = Decrypt(*c, ct);
      // The last byte gives the number of padding bytes, and each of them must hold the same
      // value, as in 03 03 03. The range test comes first: with pad at most 16 and at least 16
      // bytes of plaintext, the loop cannot run past the front.
      const uint8_t pad = plain.back();
      accepted = pad >= 1 && pad <= 16;
      for (size_t i = 0; accepted && i < pad; ++i) accepted = plain[plain.size() - 1 - i] == pad;
      if (accepted) {
        plain.resize(plain.size() - pad);
        EXPECT_EQ(ToHex(plain), ToHex(msg));
      }
    }
    // CBC has no integrity check of its own, so an invalid case has to show itself in its length
    // or its padding.
    EXPECT_EQ(accepted, t.Result() == "valid");
    if (t.Result() == "valid") {
      TBytes padded = msg;
      // There is always some padding: a 20-byte message gets 16 - 4 = 12 bytes, and a 16-byte
      // message gets a whole block of 16.
      const size_t pad = 16 - msg.size() % 16;
      padded.insert(padded.end(), pad, uint8_t(pad));
      auto c = Make(TCipherMode::cmCBC, std::make_unique<TCipher_Rijndael>(), key, iv);
      EXPECT_EQ(ToHex(Encrypt(*c, padded)), ToHex(ct));
    }
  }
}

// ---- ChaCha20-Poly1305 ----

std::unique_ptr<TCipher_Chacha20Poly1305> Chacha(const TBytes& key, const TBytes& nonce, const TBytes& aad) {
  // ChaCha20-Poly1305 runs under cmGCM, which serves here as the mode of both AEAD ciphers. The
  // nonce follows the key, as in Make, and the returned object is ready to encrypt; for decryption
  // the caller still has to set the received tag.
  auto c = std::make_unique<TCipher_Chacha20Poly1305>();
  c->SetMode(TCipherMode::cmGCM);
  c->SetKey(key);
  c->SetIV(nonce.data(), 0, int32_t(nonce.size()));
  c->SetAAD(aad);
  return c;
}

// A value of the BoringSSL vector file: hex, or text in double quotes.
TBytes BoringValue(const std::string& v) {
  // The size test keeps a single quote character from counting as both ends. Text between the
  // quotes is taken byte for byte, with no escapes.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return TBytes(v.begin() + 1, v.end() - 1);
  return FromHex(v);
}

TEST_P(CipherPathTest, ChachaPolyKnownAnswers) {
  REQUIRE_VECTORS(dir);
  int checked = 0;
  for (const auto& r : test::LoadRsp(dir / "ciphers/ChaCha20Poly1305/boringssl.txt")) {
    SCOPED_TRACE(r.Line);
    const TBytes nonce = BoringValue(r.Get("NONCE"));
    // Other nonce lengths cannot give the listed result: a shorter nonce is refused, and of a
    // longer one only the first 12 bytes are used.
    if (nonce.size() != 12) continue;
    auto c = Chacha(BoringValue(r.Get("KEY")), nonce, BoringValue(r.Get("AD")));
    const TBytes ct = BoringValue(r.Get("CT"));
    ASSERT_EQ(ToHex(Encrypt(*c, BoringValue(r.Get("IN")))), ToHex(ct));
    ASSERT_EQ(ToHex(c->GetAEADTag()), ToHex(BoringValue(r.Get("TAG"))));
    ++checked;
  }
  for (const auto& r : test::LoadRsp(dir / "ciphers/ChaCha20Poly1305/openssl.txt")) {
    SCOPED_TRACE(r.Line);
    auto c = Chacha(r.Hex("Key"), r.Hex("IV"), r.Hex("AAD"));
    const TBytes tag = r.Hex("Tag");
    c->SetReceivedTag(tag.data(), 0, int32_t(tag.size()));
    TBytes data = r.Hex("Ciphertext");
    const std::string error = ErrorOf([&] { c->DecodeBuffer(data.data(), data.data(), int32_t(data.size())); });
    // In this file a Result entry marks a record that must fail, where the GCM files have FAIL.
    if (r.Has("Result")) {
      EXPECT_EQ(error, "Encrypted data is corrupt");
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(ToHex(data), r.Get("Plaintext"));
    }
    ++checked;
  }
  EXPECT_GT(checked, 40);
}

TEST_P(CipherPathTest, ChachaPolyWycheproof) {
  REQUIRE_TESTDATA(data);
  const auto json = test::TJson::Load(data / "wycheproof/testvectors_v1/chacha20_poly1305_test.json");
  for (const auto& t : test::WycheproofTests(json)) {
    SCOPED_TRACE(t.Id());
    const auto& v = *t.Test;
    const TBytes iv = v.Hex("iv"), msg = v.Hex("msg"), ct = v.Hex("ct"), tag = v.Hex("tag");
    TCipher_Chacha20Poly1305 c;
    c.SetMode(TCipherMode::cmGCM);
    c.SetKey(v.Hex("key"));
    TBytes data = ct;
    const std::string error = ErrorOf([&] {
      c.SetIV(iv.data(), 0, int32_t(iv.size()));
      c.SetAAD(v.Hex("aad"));
      c.SetReceivedTag(tag.data(), 0, int32_t(tag.size()));
      c.DecodeBuffer(data.data(), data.data(), int32_t(data.size()));
    });
    if (t.Result() == "valid") {
      ASSERT_EQ(error, "");
      ASSERT_EQ(ToHex(data), ToHex(msg));
      TBytes again = msg;
      c.EncodeBuffer(again.data(), again.data(), int32_t(again.size()));
      ASSERT_EQ(ToHex(again), ToHex(ct));
      ASSERT_EQ(ToHex(c.GetAEADTag()), ToHex(tag));
    } else if (iv.size() < 12) {
      // Only a nonce under 12 bytes is refused by its length. A longer one passes SetIV, and an
      // invalid case then fails at the tag.
      ASSERT_EQ(error, "Invalid Initialization Vector");
    } else {
      ASSERT_EQ(error, "Encrypted data is corrupt");
    }
  }
}

// The additional data of TLS 1.2 (13 bytes) and TLS 1.3 (5 bytes) records, against Python's
// cryptography package.
TEST_P(CipherPathTest, AeadTagsOfRecordSizedInputsMatchAReference) {
  // The script prints two lines for each pair of lengths, ChaCha20 first, then AES with the first
  // 16 bytes of the key. The loops below read them by position alone, so lengths and nesting must
  // stay equal on both sides. Each line is the ciphertext with the 16-byte tag behind it; for an
  // empty message it is the tag only.
  const std::string script = test::kPython + R"( -c "
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305, AESGCM
key = bytes(range(32)); nonce = bytes(range(100, 112))
for aad_len in (13, 5):
    for n in (0, 1, 63, 64, 65, 200, 1000, 5000):
        msg = bytes((i * 5) % 256 for i in range(n)); aad = bytes(range(aad_len))
        print(ChaCha20Poly1305(key).encrypt(nonce, msg, aad).hex() or '-')
        print(AESGCM(key[:16]).encrypt(nonce, msg, aad).hex() or '-')
")";
  const std::string out = test::RunCommand(script);
  std::istringstream lines(out);
  // Filled with the same bytes as in the script: the key counts from 0 to 31 and the nonce from
  // 100 to 111.
  TBytes key(32), nonce(12);
  for (int i = 0; i < 32; ++i) key[size_t(i)] = uint8_t(i);
  for (int i = 0; i < 12; ++i) nonce[size_t(i)] = uint8_t(100 + i);
  // The lengths 63, 64 and 65 lie around the 64-byte block of ChaCha20 and also end one byte
  // before, on and one byte after an AES block border.
  for (int aadLen : {13, 5})
    for (int n : {0, 1, 63, 64, 65, 200, 1000, 5000}) {
      SCOPED_TRACE(std::to_string(aadLen) + "/" + std::to_string(n));
      TBytes msg(static_cast<size_t>(n), 0), aad(static_cast<size_t>(aadLen), 0);
      for (int i = 0; i < n; ++i) msg[size_t(i)] = uint8_t((i * 5) % 256);
      for (int i = 0; i < aadLen; ++i) aad[size_t(i)] = uint8_t(i);
      std::string chachaLine, gcmLine;
      std::getline(lines, chachaLine);
      std::getline(lines, gcmLine);
      auto chacha = Chacha(key, nonce, aad);
      TBytes sealed = Encrypt(*chacha, msg);
      TBytes tag = chacha->GetAEADTag();
      sealed.insert(sealed.end(), tag.begin(), tag.end());
      EXPECT_EQ(ToHex(sealed), chachaLine);
      auto gcm = Make(TCipherMode::cmGCM, std::make_unique<TCipher_Rijndael>(), TBytes(key.begin(), key.begin() + 16),
                      nonce);
      gcm->SetAAD(aad);
      sealed = Encrypt(*gcm, msg);
      tag = gcm->GetAEADTag();
      sealed.insert(sealed.end(), tag.begin(), tag.end());
      EXPECT_EQ(ToHex(sealed), gcmLine);
    }
}

// Covers every TEST_P of the fixture, wherever it stands in the file, so the test of splits
// further down runs on these three paths too.
INSTANTIATE_TEST_SUITE_P(Paths, CipherPathTest, ::testing::Values(TPath::Native, TPath::NoAvx512, TPath::Portable), PathName);

// ---- DES, triple DES, RC4, Blowfish ----

TEST(CipherTest, TripleDesAndDesNistVectors) {
  REQUIRE_VECTORS(dir);
  int checked = 0;
  for (const std::string mode : {"ECB", "CBC"}) {
    for (const auto& entry : std::filesystem::directory_iterator(dir / "ciphers/3DES" / mode)) {
      const std::string name = entry.path().filename().string();
      if (name.find("TCBCI") == 0 || entry.path().extension() != ".rsp") continue;  // interleaved CBC is not used
      SCOPED_TRACE(name);
      const TCipherMode m = mode == "ECB" ? TCipherMode::cmECB : TCipherMode::cmCBC;
      for (const auto& r : test::LoadRsp(entry.path())) {
        SCOPED_TRACE(r.Line);
        // KEYs is one 8-byte key for all three stages. Otherwise KEY1, KEY2 and KEY3 are joined in
        // this order into the 24 bytes that TCipher_3DES takes.
        const bool single = r.Has("KEYs");
        TBytes key = single ? r.Hex("KEYs") : r.Hex("KEY1");
        if (!single) {
          const TBytes k2 = r.Hex("KEY2"), k3 = r.Hex("KEY3");
          key.insert(key.end(), k2.begin(), k2.end());
          key.insert(key.end(), k3.begin(), k3.end());
        }
        const TBytes iv = r.Has("IV") ? r.Hex("IV") : TBytes{};
        const TBytes pt = r.Hex("PLAINTEXT"), ct = r.Hex("CIPHERTEXT");
        // Only the direction of the record's section is run, so each cipher object codes one
        // message and needs no restart.
        const bool encrypt = r.InSection("ENCRYPT");
        if (single) {
          // The same key three times is single DES.
          auto des = Make(m, std::make_unique<TCipher_1DES>(), key, iv);
          ASSERT_EQ(ToHex(encrypt ? Encrypt(*des, pt) : Decrypt(*des, ct)), ToHex(encrypt ? ct : pt));
          // TCipher_3DES refuses an 8-byte key, so it is written out to 8 + 2 * 8 = 24 bytes and
          // the same record then checks both classes.
          TBytes triple = key;
          for (int i = 0; i < 2; ++i) triple.insert(triple.end(), key.begin(), key.end());
          key = triple;
        }
        auto tdes = Make(m, std::make_unique<TCipher_3DES>(), key, iv);
        ASSERT_EQ(ToHex(encrypt ? Encrypt(*tdes, pt) : Decrypt(*tdes, ct)), ToHex(encrypt ? ct : pt));
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST(CipherTest, TripleDesTwoKeyFormIsK1K2K1) {
  // The two keys differ, so a third stage that used K2 instead of K1 would change the output.
  const TBytes k1 = FromHex("0123456789abcdef"), k2 = FromHex("23456789abcdef01");
  TBytes two = k1;
  two.insert(two.end(), k2.begin(), k2.end());
  TBytes three = two;
  three.insert(three.end(), k1.begin(), k1.end());
  const TBytes data = FromHex("5468652071756663206272776e20666f");
  auto a = Make(TCipherMode::cmCBC, std::make_unique<TCipher_3DES>(), two, TBytes(8, 1));
  auto b = Make(TCipherMode::cmCBC, std::make_unique<TCipher_3DES>(), three, TBytes(8, 1));
  EXPECT_EQ(Encrypt(*a, data), Encrypt(*b, data));
}

TEST(CipherTest, Rc4Rfc6229KeyStreams) {
  REQUIRE_VECTORS(dir);
  int checked = 0;
  for (const char* bits : {"40", "56", "64", "80", "128", "192", "256"}) {
    for (const auto& r : test::LoadRsp(dir / (std::string("ciphers/ARC4/rfc-6229-") + bits + ".txt"))) {
      SCOPED_TRACE(r.Line);
      const size_t offset = std::stoul(r.Get("OFFSET"));
      // RC4 has no chaining, so the mode has no meaning for it; cmECB is passed because Make needs
      // one, and no IV is given.
      auto c = Make(TCipherMode::cmECB, std::make_unique<TCipher_RC4>(), r.Hex("KEY"));
      const TBytes pt = r.Hex("PLAINTEXT");
      // RC4 cannot jump ahead: its state moves one step for each byte. Coding offset bytes and
      // dropping the result brings the object to the place where the record starts; offset 0 codes
      // an empty buffer.
      TBytes stream(offset, 0);
      (void)Encrypt(*c, stream);  // skip to the offset
      EXPECT_EQ(ToHex(Encrypt(*c, pt)), r.Get("CIPHERTEXT"));
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

TEST(CipherTest, BlowfishPublishedVectors) {
  REQUIRE_VECTORS(dir);
  for (const char* file : {"ciphers/Blowfish/bf-ecb.txt", "ciphers/Blowfish/bf-cbc.txt"}) {
    SCOPED_TRACE(file);
    const auto records = test::LoadRsp(dir / file);
    ASSERT_FALSE(records.empty());
    for (const auto& r : records) {
      SCOPED_TRACE(r.Line);
      // One loop serves both files: a record with an IV is CBC, one without is ECB.
      const TCipherMode mode = r.Has("IV") ? TCipherMode::cmCBC : TCipherMode::cmECB;
      const TBytes iv = r.Has("IV") ? r.Hex("IV") : TBytes{};
      auto c = Make(mode, std::make_unique<TCipher_Blowfish>(), r.Hex("KEY"), iv);
      const TBytes ct = Encrypt(*c, r.Hex("PLAINTEXT"));
      // ToHex writes small letters, so the expected text is brought to the same case.
      EXPECT_EQ(ToHex(ct), LowerCase(r.Get("CIPHERTEXT")));
      auto d = Make(mode, std::make_unique<TCipher_Blowfish>(), r.Hex("KEY"), iv);
      EXPECT_EQ(ToHex(Decrypt(*d, ct)), LowerCase(r.Get("PLAINTEXT")));
    }
  }
}

// ---- Modes: splits and round trips ----

struct TCipherCase {
  const char* Name;
  // A factory and not an object, because each trial needs several fresh ciphers with the same key
  // and IV.
  std::function<std::unique_ptr<TSymmetricAlgorithm>()> Create;
  TCipherMode Mode;
  int KeyBytes;
  // 0 means that no IV is used; Make then passes an empty vector, which leaves the zero block in
  // place.
  int IVBytes;
};

// AES appears with each of its three key sizes spread over the modes, and Blowfish with its
// longest key. A cipher or mode added here goes through the round trip and, unless it is an AEAD,
// the splits as well.
std::vector<TCipherCase> AllCases() {
  auto aes = [] { return std::unique_ptr<TSymmetricAlgorithm>(new TCipher_Rijndael); };
  return {
      {"AES-ECB", aes, TCipherMode::cmECB, 16, 0},
      {"AES-CBC", aes, TCipherMode::cmCBC, 24, 16},
      {"AES-CTR", aes, TCipherMode::cmCTR, 32, 16},
      {"AES-GCM", aes, TCipherMode::cmGCM, 16, 12},
      {"3DES-CBC", [] { return std::unique_ptr<TSymmetricAlgorithm>(new TCipher_3DES); }, TCipherMode::cmCBC, 24, 8},
      {"DES-ECB", [] { return std::unique_ptr<TSymmetricAlgorithm>(new TCipher_1DES); }, TCipherMode::cmECB, 8, 0},
      {"Blowfish-CBC", [] { return std::unique_ptr<TSymmetricAlgorithm>(new TCipher_Blowfish); }, TCipherMode::cmCBC,
       56, 8},
      {"RC4", [] { return std::unique_ptr<TSymmetricAlgorithm>(new TCipher_RC4); }, TCipherMode::cmECB, 16, 0},
      {"ChaCha20-Poly1305", [] { return std::unique_ptr<TSymmetricAlgorithm>(new TCipher_Chacha20Poly1305); },
       TCipherMode::cmGCM, 32, 12},
  };
}

TEST_P(CipherPathTest, SplitsEqualOneCallAndDecryptionInverts) {
  // The fixed seed gives each run and each path the same keys, lengths and messages, so a failure
  // can be repeated.
  std::mt19937 rng(99);
  for (const auto& cc : AllCases()) {
    SCOPED_TRACE(cc.Name);
    TBytes key(size_t(cc.KeyBytes)), iv(size_t(cc.IVBytes));
    for (auto& b : key) b = uint8_t(rng());
    for (auto& b : iv) b = uint8_t(rng());
    for (int trial = 0; trial < 20; ++trial) {
      // ECB has no inverse for a partial block of a block cipher: whole blocks there.
      const bool wholeBlocks = cc.Mode == TCipherMode::cmECB && cc.Create()->GetOutputBlockSize() > 1;
      size_t len = rng() % 3000;
      // Rounds down to whole blocks: 2999 with a block of 16 becomes 2999 - 7 = 2992. A length of
      // 0 can occur and must work too.
      if (wholeBlocks) len -= len % size_t(cc.Create()->BlockSize());
      TBytes msg(len);
      for (auto& b : msg) b = uint8_t(rng());
      auto whole = Make(cc.Mode, cc.Create(), key, iv);
      const TBytes ct = Encrypt(*whole, msg);
      const bool aead = cc.Mode == TCipherMode::cmGCM;
      const TBytes tag = aead ? whole->GetAEADTag() : TBytes{};
      // Round trip over any length.
      auto back = Make(cc.Mode, cc.Create(), key, iv);
      if (aead) back->SetReceivedTag(tag.data(), 0, 16);
      ASSERT_EQ(Decrypt(*back, ct), msg);
      if (aead) continue;  // every AEAD call is one whole message
      // Pieces whose lengths are multiples of the block size (any length for the stream
      // cipher), the last one taking the rest.
      const size_t unit = size_t(whole->GetOutputBlockSize() == 1 ? 1 : whole->BlockSize());
      auto split = Make(cc.Mode, cc.Create(), key, iv);
      TBytes pieces = msg;
      size_t pos = 0;
      while (pos < len) {
        // A piece has up to 39 units. A draw of 0, or one that reaches past the end, takes all the
        // rest, which also makes sure the loop ends. Only the last piece may hold a partial block,
        // since the next call would start at a new block and not inside the old one.
        size_t piece = (rng() % 40) * unit;
        if (piece == 0 || pos + piece > len) piece = len - pos;
        split->EncodeBuffer(pieces.data() + pos, pieces.data() + pos, int32_t(piece));
        pos += piece;
      }
      ASSERT_EQ(pieces, ct) << "length " << len;
    }
  }
}

// ---- The base's contract ----

TEST(CipherBaseTest, KeySizesAndInitialisation) {
  TCipher_Rijndael aes;
  for (int n : {16, 24, 32}) EXPECT_EQ(ErrorOf([&] { aes.SetKey(TBytes(size_t(n), 1)); }), "");
  // 20 lies within 16 to 32 but is no AES key size, so the range in the message is not the whole
  // rule. The refused call also costs the object the good key set just before: it is no longer
  // initialized.
  EXPECT_EQ(ErrorOf([&] { aes.SetKey(TBytes(20, 1)); }),
            "Length from Encryption key is invalid.\r\nKeysize for TCipher_Rijndael must be 16-32 bytes");
  EXPECT_FALSE(aes.Initialized());
  TBytes data(16, 0);
  // Without a key, coding throws and does not go on with the earlier one.
  EXPECT_EQ(ErrorOf([&] { aes.EncodeBuffer(data.data(), data.data(), 16); }),
            "TCipher_Rijndael is not initialized. Set Key first");
  EXPECT_EQ(ErrorOf([&] { TCipher_1DES().SetKey(TBytes(16, 1)); }),
            "Length from Encryption key is invalid.\r\nKeysize for TCipher_1DES must be 8-8 bytes");
  EXPECT_NE(ErrorOf([&] { TCipher_3DES().SetKey(TBytes(8, 1)); }), "");
  EXPECT_EQ(ErrorOf([&] { TCipher_3DES().SetKey(TBytes(16, 1)); }), "");
  // The limits are tried from both sides: RC4 refuses 4 and 257 bytes but takes 256, and Blowfish
  // takes 4 but refuses 57.
  EXPECT_NE(ErrorOf([&] { TCipher_RC4().SetKey(TBytes(4, 1)); }), "");
  EXPECT_EQ(ErrorOf([&] { TCipher_RC4().SetKey(TBytes(256, 1)); }), "");
  EXPECT_NE(ErrorOf([&] { TCipher_RC4().SetKey(TBytes(257, 1)); }), "");
  EXPECT_NE(ErrorOf([&] { TCipher_Blowfish().SetKey(TBytes(57, 1)); }), "");
  EXPECT_EQ(ErrorOf([&] { TCipher_Blowfish().SetKey(TBytes(4, 1)); }), "");
  EXPECT_NE(ErrorOf([&] { TCipher_Chacha20Poly1305().SetKey(TBytes(16, 1)); }), "");
}

TEST(CipherBaseTest, IvRules) {
  TCipher_Rijndael aes;
  // Set before the key on purpose: SetKey clears the block, so none of the sevens may be left.
  aes.Set_IV(TBytes(16, 7));
  aes.SetKey(TBytes(16, 1));
  EXPECT_EQ(TBytes(aes.IVBlock(), aes.IVBlock() + 16), TBytes(16, 0));  // SetKey after Set_IV
  aes.Set_IV(TBytes{});  // ignored
  EXPECT_EQ(TBytes(aes.IVBlock(), aes.IVBlock() + 16), TBytes(16, 0));
  // SetIV treats length 0 as an error, unlike Set_IV with an empty vector. The array has one
  // element only because C++ has no arrays of size zero.
  const uint8_t none[1] = {0};
  EXPECT_EQ(ErrorOf([&] { aes.SetIV(none, 0, 0); }), "Invalid Initialization Vector");
  // One byte more than the AES block. The check of byte 3 below also shows that none of these ones
  // was left there.
  EXPECT_EQ(ErrorOf([&] { aes.Set_IV(TBytes(17, 1)); }), "Invalid Initialization Vector");
  aes.Set_IV(TBytes{1, 2, 3});  // a short IV replaces the start of the block
  EXPECT_EQ(aes.IVBlock()[2], 3);
  EXPECT_EQ(aes.IVBlock()[3], 0);
  TCipher_RC4 rc4;
  rc4.SetKey(TBytes(16, 1));
  // RC4 uses no IV, so even length 0 is accepted.
  EXPECT_EQ(ErrorOf([&] { rc4.SetIV(none, 0, 0); }), "");

  TCipher_Chacha20Poly1305 chacha;
  chacha.SetMode(TCipherMode::cmGCM);
  chacha.SetKey(TBytes(32, 1));
  // A short nonce is not filled up from the old block as the short AES IV was; 11 bytes are one
  // too few.
  EXPECT_EQ(ErrorOf([&] { chacha.Set_IV(TBytes(11, 1)); }), "Invalid Initialization Vector");
  TBytes sixteen(16, 0);
  for (size_t i = 0; i < 16; ++i) sixteen[i] = uint8_t(i + 1);
  chacha.Set_IV(sixteen);
  // Zeros go in, so the buffers end up holding the bare key stream. The second Set_IV starts the
  // same object again at the first block, which makes the two comparable.
  TBytes a(50, 0);
  chacha.EncodeBuffer(a.data(), a.data(), 50);
  chacha.Set_IV(TBytes(sixteen.begin(), sixteen.begin() + 12));
  TBytes b(50, 0);
  chacha.EncodeBuffer(b.data(), b.data(), 50);
  EXPECT_EQ(a, b);  // only the first 12 bytes count
}

TEST(CipherBaseTest, ModeRulesAndTags) {
  TCipher_Blowfish blowfish;
  // Blowfish has blocks of 64 bits. The refusal comes from SetMode itself, before there is a key.
  EXPECT_EQ(ErrorOf([&] { blowfish.SetMode(TCipherMode::cmGCM); }),
            "GCM supports only symmetric block ciphers whose block size is 128 bits");
  TCipher_Rijndael aes;
  EXPECT_EQ(ErrorOf([&] { aes.SetMode(TCipherMode::cmGCM); }), "");
  // Reading the tag depends on the mode alone: with neither key nor message set, it does not
  // throw.
  EXPECT_EQ(ErrorOf([&] { (void)aes.GetAEADTag(); }), "");
  aes.SetMode(TCipherMode::cmCBC);
  EXPECT_EQ(ErrorOf([&] { (void)aes.GetAEADTag(); }), "GCM mode must be used");

  // GCM: the same nonce twice gives the same ciphertext; a 12-byte tag is refused even
  // when it matches.
  auto gcm = Make(TCipherMode::cmGCM, std::make_unique<TCipher_Rijndael>(), TBytes(16, 3), TBytes(12, 4));
  const TBytes msg(40, 9);
  const TBytes first = Encrypt(*gcm, msg);
  const TBytes tag = gcm->GetAEADTag();
  EXPECT_EQ(Encrypt(*gcm, msg), first);
  gcm->SetReceivedTag(tag.data(), 0, 12);
  EXPECT_EQ(ErrorOf([&] { (void)Decrypt(*gcm, first); }), "Encrypted data is corrupt");
  TBytes flipped = tag;
  // Only one bit of the last byte differs, so a comparison that stopped early would accept the
  // tag.
  flipped[15] ^= 1;
  gcm->SetReceivedTag(flipped.data(), 0, 16);
  EXPECT_EQ(ErrorOf([&] { (void)Decrypt(*gcm, first); }), "Encrypted data is corrupt");
  // A failed check does not spoil the object: with the right tag, the same ciphertext decrypts.
  gcm->SetReceivedTag(tag.data(), 0, 16);
  EXPECT_EQ(Decrypt(*gcm, first), msg);
  // ComputeAEAD authenticates without encrypting: GMAC of the data as additional data.
  auto gmac = Make(TCipherMode::cmGCM, std::make_unique<TCipher_Rijndael>(), TBytes(16, 3), TBytes(12, 4));
  const TBytes mac = gmac->ComputeAEAD(msg.data(), 0, int32_t(msg.size()));
  EXPECT_EQ(mac.size(), 16u);
  // Key, nonce and bytes are the same, but they are hashed as additional data and not as
  // ciphertext, so the tag has to differ.
  EXPECT_NE(mac, tag);
}

TEST(CipherBaseTest, ChainingCarriesOverAndCodeBufferRestarts) {
  const TBytes key(16, 5), iv(16, 6);
  TBytes msg(48, 0);
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = uint8_t(i);
  auto one = Make(TCipherMode::cmCBC, std::make_unique<TCipher_Rijndael>(), key, iv);
  const TBytes whole = Encrypt(*one, msg);
  auto three = Make(TCipherMode::cmCBC, std::make_unique<TCipher_Rijndael>(), key, iv);
  TBytes pieces = msg;
  // Each call starts from the last ciphertext block of the call before, so three calls of 16 bytes
  // give the same as one of 48.
  for (int i = 0; i < 3; ++i) three->EncodeBuffer(pieces.data() + 16 * i, pieces.data() + 16 * i, 16);
  EXPECT_EQ(pieces, whole);

  // CTR over 20 bytes advances the counter twice; the next call starts at the third value.
  auto ctr = Make(TCipherMode::cmCTR, std::make_unique<TCipher_Rijndael>(), key, iv);
  TBytes twenty(20, 0);
  ctr->EncodeBuffer(twenty.data(), twenty.data(), 20);
  // 20 bytes take two counter blocks, so the last byte goes from 6 to 8. The unused 12 bytes of
  // the second block are dropped.
  EXPECT_EQ(ctr->IVBlock()[15], uint8_t(iv[15] + 2));
  TBytes next(16, 0);
  ctr->EncodeBuffer(next.data(), next.data(), 16);
  auto ref = Make(TCipherMode::cmCTR, std::make_unique<TCipher_Rijndael>(), key, iv);
  TBytes stream(48, 0);
  ref->EncodeBuffer(stream.data(), stream.data(), 48);
  // Bytes 32 to 47 come from the third counter block: the next call goes on at the block border,
  // not at byte 20.
  EXPECT_EQ(next, TBytes(stream.begin() + 32, stream.end()));

  // CodeBuffer twice on the same data gives the same output twice.
  auto cbc = Make(TCipherMode::cmCBC, std::make_unique<TCipher_Rijndael>(), key, iv);
  TBytes a = msg, b = msg;
  // With EncodeBuffer the second message would be chained to the first. CodeBuffer begins again at
  // the IV, and RC4 at the state its key gives.
  cbc->CodeBuffer(a.data(), int32_t(a.size()));
  cbc->CodeBuffer(b.data(), int32_t(b.size()));
  EXPECT_EQ(a, b);
  auto rc4 = Make(TCipherMode::cmECB, std::make_unique<TCipher_RC4>(), key);
  a = msg, b = msg;
  rc4->CodeBuffer(a.data(), int32_t(a.size()));
  rc4->CodeBuffer(b.data(), int32_t(b.size()));
  EXPECT_EQ(a, b);

  // RC4 over 100 bytes in one call equals 40 then 60.
  TBytes hundred(100, 0), split(100, 0);
  auto r1 = Make(TCipherMode::cmECB, std::make_unique<TCipher_RC4>(), key);
  r1->EncodeBuffer(hundred.data(), hundred.data(), 100);
  auto r2 = Make(TCipherMode::cmECB, std::make_unique<TCipher_RC4>(), key);
  // RC4 keeps its place to the byte, so a cut at 40 loses nothing, unlike a cut inside a CTR
  // block.
  r2->EncodeBuffer(split.data(), split.data(), 40);
  r2->EncodeBuffer(split.data() + 40, split.data() + 40, 60);
  EXPECT_EQ(hundred, split);
}

TEST(CipherBaseTest, GeneratedKeysAndIvsDiffer) {
  TCipher_Blowfish a, b;
  a.GenerateKey();
  a.GenerateIV();
  b.GenerateKey();
  b.GenerateIV();
  // The generated key has the greatest length Blowfish takes, and the object is ready to code
  // without a SetKey.
  EXPECT_EQ(a.KeySize(), 56);
  EXPECT_TRUE(a.Initialized());
  // Two random 8-byte values are equal by chance once in 2^64 pairs, so a match means that they
  // are not random.
  EXPECT_NE(TBytes(a.IVBlock(), a.IVBlock() + 8), TBytes(b.IVBlock(), b.IVBlock() + 8));
  TBytes x(8, 0), y(8, 0);
  // ECB takes the IV out of the result, so different output for the same zero block can come only
  // from different keys.
  a.SetMode(TCipherMode::cmECB);
  b.SetMode(TCipherMode::cmECB);
  a.EncodeBuffer(x.data(), x.data(), 8);
  b.EncodeBuffer(y.data(), y.data(), 8);
  EXPECT_NE(x, y);
}

}  // namespace
}  // namespace orv
