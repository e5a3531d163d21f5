#include "tls/certificates/TlStorage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "tests/support/TestSupport.h"
#include "tests/tls/TlErrorCodeOf.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/certificates/TlKeys.h"

namespace orv {
namespace {

TBytes Fixture(const std::string& name) {
  const std::string text =
      test::ReadFile(std::filesystem::path(__FILE__).parent_path() / "fixtures" / "certs" / name);
  TTlCertificate certificate;
  size_t position = 0;
  certificate.ImportFrom(TBytes(text.begin(), text.end()), position);
  return certificate.GetRawData();
}

// A store over a map of name -> DER, recording what it is asked to do.
class TMapStorage : public TTlStorage {
public:
  std::vector<std::pair<std::string, TBytes>> Items;  // in the order the store reports them
  std::vector<std::string> Log;
  bool ReportObjects = false;

protected:
  void InternalLoad(TTlStorageItem* item) override {
    Log.push_back("load " + item->GetItemName());
    for (const auto& [name, der] : Items) {
      if (name == item->GetItemName()) {
        item->Loading = true;
        static_cast<TTlCertificate*>(item)->SetRawData(nullptr, nullptr, der);
        item->Loading = false;
        return;
      }
    }
  }
  void InternalSave(TTlStorageItem* item) override { Log.push_back("save " + item->GetItemName()); }
  void InternalDelete(TTlStorageItem* item) override { Log.push_back("delete " + item->GetItemName()); }
  void InternalRename(TTlStorageItem* item, std::string_view newName, bool) override {
    Log.push_back("rename " + item->GetItemName() + " " + std::string(newName));
  }
  void InternalGetNames(const TTlStorageList& list, std::vector<TTlStorageName>& names) override {
    if (list.GetItemClassName() != "TTlCertificate") return;
    for (const auto& [name, der] : Items) {
      TTlStorageName entry{name, nullptr};
      if (ReportObjects) {
        auto certificate = std::make_unique<TTlCertificate>();
        certificate->SetRawData(nullptr, nullptr, der);
        entry.Item = std::move(certificate);
      }
      names.push_back(std::move(entry));
    }
  }
  void InternalDeleteStorage() override { Log.push_back("delete storage"); }
};

TEST(TlStorage, ListsAreBuiltOnceAndAgainAfterInvalidate) {
  TMapStorage storage;
  storage.Items = {{"crt", Fixture("root.pem")}, {"CRT", Fixture("intermediate.pem")}};
  TTlCertificateList* list = storage.GetCertificates();
  EXPECT_EQ(list, storage.GetCertificates());
  EXPECT_EQ(2, list->GetCount());
  // Duplicate names are kept; the look-up ignores case and returns the first.
  TTlCertificate* found = list->FindCertificate("CRT");
  ASSERT_NE(nullptr, found);
  EXPECT_EQ("Orvanta Test Root", found->GetSubject());
  EXPECT_EQ(nullptr, list->FindCertificate("none"));
  storage.Items.pop_back();
  storage.Invalidate();
  EXPECT_EQ(1, storage.GetCertificates()->GetCount());
}

TEST(TlStorage, FindBySubjectLoadsItemsLazily) {
  TMapStorage storage;
  storage.Items = {{"root", Fixture("root.pem")}, {"intermediate", Fixture("intermediate.pem")}};
  TTlCertificateList* list = storage.GetCertificates();
  EXPECT_TRUE(storage.Log.empty());
  TTlCertificate leaf;
  leaf.SetRawData(nullptr, nullptr, Fixture("leaf-rsa.pem"));
  TTlCertificate* issuer = list->FindCertificateBySubject(leaf.GetIssuerName());
  ASSERT_NE(nullptr, issuer);
  EXPECT_EQ("intermediate", issuer->GetItemName());
  EXPECT_EQ((std::vector<std::string>{"load root", "load intermediate"}), storage.Log);
  EXPECT_TRUE(leaf.CheckSignature(*issuer));
  TTlCertificate other;
  other.SetRawData(nullptr, nullptr, Fixture("ec-self.pem"));
  EXPECT_EQ(nullptr, list->FindCertificateBySubject(other.GetSubjectName()));
}

TEST(TlStorage, StoresThatReportReadyObjectsAreNotLoaded) {
  TMapStorage storage;
  storage.ReportObjects = true;
  storage.Items = {{"root", Fixture("root.pem")}};
  TTlCertificate* root = storage.GetCertificates()->GetCertificate(0);
  EXPECT_EQ("Orvanta Test Root", root->GetSubject());
  EXPECT_TRUE(storage.Log.empty());
}

TEST(TlStorage, AddRemoveRenameAndReadOnly) {
  TMapStorage storage;
  TTlCertificateList* list = storage.GetCertificates();
  auto certificate = std::make_unique<TTlCertificate>();
  EXPECT_EQ(TTlErrorCode::seObjNameMissing, test::CodeOf([&] { list->Add(std::make_unique<TTlCertificate>(), true); }));
  certificate->SetItemName("one");
  certificate->SetRawData(nullptr, nullptr, Fixture("root.pem"));
  TTlCertificate* raw = certificate.get();
  list->Add(std::move(certificate), true);
  EXPECT_EQ(list, raw->GetStorageList());
  auto duplicate = std::make_unique<TTlCertificate>();
  duplicate->SetItemName("ONE");
  EXPECT_EQ(TTlErrorCode::seDuplicateObjName, test::CodeOf([&] { list->Add(std::move(duplicate), true); }));
  auto notReady = std::make_unique<TTlCertificate>();
  notReady->SetItemName("two");
  EXPECT_EQ(TTlErrorCode::seStorageNoSet, test::CodeOf([&] { list->Add(std::move(notReady), true); }));
  EXPECT_EQ(TTlErrorCode::seInvalidObjectClass, test::CodeOf([&] {
    auto key = std::make_unique<TTlKey>();
    key->SetItemName("key");
    list->Add(std::move(key), true);
  }));
  raw->SetItemName("renamed");
  EXPECT_EQ(raw, list->FindItem("renamed"));
  std::unique_ptr<TTlStorageItem> removed = list->Remove(raw);
  ASSERT_EQ(raw, removed.get());
  EXPECT_EQ(nullptr, removed->GetStorageList());
  EXPECT_EQ("Orvanta Test Root", static_cast<TTlCertificate*>(removed.get())->GetSubject());
  EXPECT_EQ((std::vector<std::string>{"save one", "rename one renamed", "delete renamed"}), storage.Log);
  EXPECT_EQ(TTlErrorCode::seInvalidInputArgs, test::CodeOf([&] { list->RenameItem(nullptr, "x"); }));
  // Switching to read-only rebuilds the lists: the old list pointer is gone after this.
  storage.SetReadOnly(true);
  EXPECT_EQ(TTlErrorCode::seChangingReadOnlyStorage, test::CodeOf([&] { storage.Save(removed.get()); }));
  EXPECT_EQ(TTlErrorCode::seChangingReadOnlyStorage, test::CodeOf([&] { storage.Flush(); }));
}

TEST(TlStorage, ItemsOutsideAStoreAndPemText) {
  TTlCertificate certificate;
  EXPECT_EQ(TTlErrorCode::seStorageNoSet, test::CodeOf([&] { certificate.CheckAvailable(); }));
  EXPECT_EQ("Certificate", certificate.GetObjDefName());
  size_t position = 7;
  EXPECT_EQ("", TTlStorageItem::ParsePEMString("plain text", "CERTIFICATE", position));
  EXPECT_EQ(0u, position);
  EXPECT_EQ("QUJD", TTlStorageItem::ParsePEMString("x-----BEGIN K-----\r\n QUJD \n-----END K-----rest", "K", position));
  EXPECT_EQ(std::string("x-----BEGIN K-----\r\n QUJD \n-----END K-----").size() + 1, position);
  EXPECT_EQ(TTlErrorCode::seUnexpectedEndStorageContent, test::CodeOf([&] { (void)TTlStorageItem::ParsePEMString("-----BEGIN K-----\nQUJD", "K", position); }));
  std::ostringstream out;
  const std::string data = "abcdefghij";
  certificate.WriteBlockInPEMStyle(out, TBytes(data.begin(), data.end()), 4, false);
  EXPECT_EQ("abcd\nefgh\nij\n", out.str());
  std::ostringstream slashed;
  certificate.WriteBlockInPEMStyle(slashed, TBytes(data.begin(), data.end()), 4, true);
  EXPECT_EQ("abc\\\ndef\\\nghij\n", slashed.str());
}

TEST(TlStorage, CertificateKeysAcceptAPrivatePartButNeverAnotherPublicKey) {
  TTlCertificate certificate;
  certificate.SetRawData(nullptr, nullptr, Fixture("root.pem"));
  TTlKey& key = certificate.GetKey();
  const TBigInteger modulus = *key.RSAData().PubMod;
  TTlKey stranger;
  TTlRSAData other;
  other.PubMod = std::make_unique<TBigInteger>(key.RSAData().PubMod->Add(TBigInteger(2)));
  other.PubExp = std::make_unique<TBigInteger>(*key.RSAData().PubExp);
  TTlKeyUtils::SetRSAData(stranger, other);
  EXPECT_EQ(TTlErrorCode::seCertKeyCannotBeChanged, test::CodeOf([&] { key.Assign(&stranger); }));
  // Rolled back to the certificate's own key.
  EXPECT_TRUE(key.RSAData().PubMod->Equal(modulus));
  EXPECT_TRUE(certificate.GetIsSelfSigned());
  TTlKeyList list(nullptr);
  EXPECT_EQ(TTlErrorCode::seCertStorageCannotBeChanged, test::CodeOf([&] { key.SetStorageList(&list); }));
}

}  // namespace
}  // namespace orv
