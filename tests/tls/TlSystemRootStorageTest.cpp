#include "tls/certificates/TlSystemRootStorage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TestSupport.h"
#include "tests/tls/PkiFixtures.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlKeys.h"
#include "tls/foundation/TlUtils.h"

namespace orv {
namespace {

constexpr std::string_view kDebianBundle = "/etc/ssl/certs/ca-certificates.crt";

size_t CountBlocks(const std::string& text) {
  size_t count = 0;
  for (size_t at = text.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
       at = text.find("-----BEGIN CERTIFICATE-----", at + 1))
    ++count;
  return count;
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(TlSystemRootStorageTest, LoadsEveryCertificateOfTheDebianBundle) {
  if (!std::filesystem::exists(kDebianBundle)) ORV_MISSING_TEST_DATA(kDebianBundle << " is not installed (ca-certificates)");
  const std::string text = test::ReadFile(kDebianBundle);
  TTlCryptoAPIStorage storage;
  storage.SetKeychainPath(kDebianBundle);
  TTlCertificateList& list = *storage.GetCertificates();
  ASSERT_GT(CountBlocks(text), 50u);
  ASSERT_EQ(static_cast<size_t>(list.GetCount()), CountBlocks(text));
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    TTlCertificate* certificate = list.GetCertificate(i);
    SCOPED_TRACE(certificate->GetItemName());
    EXPECT_EQ(certificate->GetItemName(), certificate->GetSubject());
    EXPECT_TRUE(certificate->GetReady());
  }
  EXPECT_EQ(storage.GetKeys()->GetCount(), 0);
}

TEST(TlSystemRootStorageTest, UnreadableBlocksAreSkipped) {
  const std::string root = test::ReadFile(test::PkiDir() / "root.pem");
  const std::string inter = test::ReadFile(test::PkiDir() / "inter.pem");
  struct Row {
    std::string Name;
    std::string Text;
    std::vector<std::string> Subjects;
  };
  const Row rows[] = {
      {"clean", root + inter, {"Orvanta Test Root", "Orvanta Test Intermediate"}},
      {"not Base64 DER",
       root + "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n" + inter,
       {"Orvanta Test Root", "Orvanta Test Intermediate"}},
      {"no certificate inside",
       "-----BEGIN CERTIFICATE-----\nMAMCAQE=\n-----END CERTIFICATE-----\n" + root + inter,
       {"Orvanta Test Root", "Orvanta Test Intermediate"}},
      {"truncated body", root + inter.substr(0, inter.size() / 2) + "\n-----END CERTIFICATE-----\n" + root,
       {"Orvanta Test Root", "Orvanta Test Root"}},
      {"last block without end line", root + "-----BEGIN CERTIFICATE-----\nMIIB", {"Orvanta Test Root"}},
      {"comments between blocks", "# Root\n" + root + "\nsome text\n" + inter,
       {"Orvanta Test Root", "Orvanta Test Intermediate"}},
      {"empty", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    std::vector<std::string> subjects;
    for (const TTlStorageName& name : ReadCertificateBundle(row.Text)) subjects.push_back(name.Name);
    EXPECT_EQ(subjects, row.Subjects);
  }
}

TEST(TlSystemRootStorageTest, EmptyPathReadsTheSystemBundleAndReportsIt) {
  test::TTempDir dir;
  const std::filesystem::path bundle = dir.Path() / "bundle.pem";
  WriteText(bundle, test::ReadFile(test::PkiDir() / "roots.pem"));
  test::TScopedEnv env("SSL_CERT_FILE", bundle.c_str());
  EXPECT_EQ(SystemCABundlePath(), bundle.string());
  TTlCryptoAPIStorage storage;
  EXPECT_EQ(storage.GetKeychainPath(), "");
  EXPECT_EQ(storage.GetCertificates()->GetCount(), 3);
  EXPECT_EQ(storage.GetKeychainPath(), bundle.string());
  // The same subject twice: both entries; look-up by name gives the first.
  TTlCertificateList& list = *storage.GetCertificates();
  EXPECT_EQ(list.FindCertificate("orvanta test root"), list.GetCertificate(0));
}

TEST(TlSystemRootStorageTest, SamePathKeepsTheListAnotherRebuildsIt) {
  TTlCryptoAPIStorage storage;
  const std::string roots = (test::PkiDir() / "roots.pem").string();
  storage.SetKeychainPath(roots);
  TTlCertificateList* first = storage.GetCertificates();
  TTlCertificate* firstItem = first->GetCertificate(0);
  storage.SetKeychainPath(roots);
  EXPECT_EQ(storage.GetCertificates(), first);
  EXPECT_EQ(storage.GetCertificates()->GetCertificate(0), firstItem);
  storage.SetKeychainPath((test::PkiDir() / "inter.pem").string());
  EXPECT_EQ(storage.GetCertificates()->GetCount(), 1);
  EXPECT_EQ(storage.GetCertificates()->GetCertificate(0)->GetSubject(), "Orvanta Test Intermediate");
}

TEST(TlSystemRootStorageTest, MissingBundleRaisesOnceThenTheListStaysEmpty) {
  test::TTempDir dir;
  TTlCryptoAPIStorage storage;
  storage.SetKeychainPath((dir.Path() / "absent.pem").string());
  try {
    (void)storage.GetCertificates();
    ADD_FAILURE() << "no exception";
  } catch (const ETlError& e) {
    EXPECT_EQ(e.ErrorCode, TTlErrorCode::seCSPError);
  }
  EXPECT_EQ(storage.GetCertificates()->GetCount(), 0);
  // After invalidation the bundle is read again.
  WriteText(dir.Path() / "absent.pem", test::ReadFile(test::PkiDir() / "root.pem"));
  storage.Invalidate();
  EXPECT_EQ(storage.GetCertificates()->GetCount(), 1);
}

TEST(TlSystemRootStorageTest, UnsupportedListsAndWritesRaise) {
  TTlCryptoAPIStorage storage;
  struct Row {
    const char* Name;
    std::function<void()> Call;
    TTlErrorCode Code;
    std::string Message;
  };
  const Row rows[] = {
      {"users", [&] { storage.GetUsers(); }, TTlErrorCode::seCryptoAPIStorageNotSupportUsers,
       "TTlCryptoAPIStorage does not support the Users list"},
      {"CRLs", [&] { storage.GetCRLs(); }, TTlErrorCode::seCryptoAPIStorageNotSupportCRLs,
       "TTlCryptoAPIStorage does not support the CRLs list"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    try {
      row.Call();
      ADD_FAILURE() << "no exception";
    } catch (const ETlError& e) {
      EXPECT_EQ(e.ErrorCode, row.Code);
      EXPECT_EQ(e.Message, row.Message);
    }
  }
  storage.SetKeychainPath((test::PkiDir() / "root.pem").string());
  TTlCertificate* root = storage.GetCertificates()->GetCertificate(0);
  EXPECT_THROW(storage.Save(root), ETlError);
  EXPECT_THROW(storage.Delete(root), ETlError);
}

TEST(TlSystemRootStorageTest, AssignToCopiesPathAndReadOnly) {
  TTlCryptoAPIStorage source;
  source.SetKeychainPath("/some/bundle.pem");
  source.SetReadOnly(true);
  TTlCryptoAPIStorage dest;
  source.AssignTo(dest);
  EXPECT_EQ(dest.GetKeychainPath(), "/some/bundle.pem");
  EXPECT_TRUE(dest.GetReadOnly());
}

}  // namespace
}  // namespace orv
