// Revocation lists and users kept by a store: a store over a folder (one file per item)
// holds a real CA certificate, a revocation list made by "openssl ca -gencrl" and a user;
// they are read back through the store's lists, listed, renamed and deleted.
#include "tls/certificates/TlCRL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/Base.DateTime.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/TlErrorCodeOf.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlSystemRootStorage.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

// A CA, a leaf it issued and then revoked, and the revocation list the CA signed; made by
// the openssl CLI once for the suite.
struct TRevocationPki {
  test::TTempDir Dir;
  fs::path Ca = Dir.Path() / "ca.pem", Leaf = Dir.Path() / "leaf.pem", Other = Dir.Path() / "other.pem";
  fs::path Crl = Dir.Path() / "crl.pem";

  TRevocationPki() {
    const fs::path d = Dir.Path();
    std::ofstream(d / "ca.cnf") << "[ca]\ndefault_ca = CA_default\n[CA_default]\ndatabase = " << (d / "index.txt").string()
                                << "\ncertificate = " << Ca.string() << "\nprivate_key = " << (d / "ca.key").string()
                                << "\ndefault_md = sha256\ndefault_crl_days = 30\ncrlnumber = "
                                << (d / "crlnumber").string() << "\n";
    std::ofstream(d / "index.txt").flush();
    std::ofstream(d / "crlnumber") << "1000\n";
    const std::string quiet = " >/dev/null 2>&1";
    (void)test::RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + Q(d / "ca.key") + " -out " + Q(Ca) +
                           " -subj '/CN=Revocation Test CA' -days 30" + quiet);
    for (const auto& [cert, serial] : {std::pair{Leaf, "0x1234AB"}, std::pair{Other, "0x77"}}) {
      (void)test::RunCommand("openssl req -newkey rsa:2048 -nodes -keyout " + Q(cert.string() + ".key") + " -out " +
                             Q(cert.string() + ".csr") + " -subj '/CN=leaf'" + quiet + " && openssl x509 -req -in " +
                             Q(cert.string() + ".csr") + " -CA " + Q(Ca) + " -CAkey " + Q(d / "ca.key") +
                             " -set_serial " + serial + " -days 10 -out " + Q(cert) + quiet);
    }
    (void)test::RunCommand("openssl ca -config " + Q(d / "ca.cnf") + " -revoke " + Q(Leaf) +
                           " -crl_reason keyCompromise" + quiet);
    // The list is dated an hour before the revocation, so that the two dates are told apart.
    (void)test::RunCommand("openssl ca -config " + Q(d / "ca.cnf") +
                           " -gencrl -crl_lastupdate \"$(date -u -d '1 hour ago' +%y%m%d%H%M%SZ)\" -out " + Q(Crl) +
                           quiet);
  }

  // openssl's own reading of the list.
  [[nodiscard]] std::string CrlField(const std::string& option) const {
    std::string out = test::RunCommand("openssl crl -in " + Q(Crl) + " -noout " + option);
    out = out.substr(out.find('=') + 1);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  [[nodiscard]] std::string CrlDate(const std::string& option) const {
    return UtcDate("$(openssl crl -in " + Q(Crl) + " -noout " + option + " | cut -d= -f2)");
  }
  // The revocation date of the one revoked entry, as openssl reads it: the time of the
  // revocation command, which need not be the second the list was signed in.
  [[nodiscard]] std::string RevocationDate() const {
    return UtcDate("$(openssl crl -in " + Q(Crl) + " -noout -text | sed -n 's/^ *Revocation Date: //p')");
  }
  // A date text as "yyyy-mm-dd hh:nn:ss" in UTC, by the date tool.
  [[nodiscard]] static std::string UtcDate(const std::string& text) {
    std::string out = test::RunCommand("date -u -d \"" + text + "\" '+%F %T'");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
};

// A certificate or revocation list read from a PEM file.
template <class T>
std::unique_ptr<T> Load(const fs::path& pem) {
  const TBytes bytes = test::ReadBytes(pem);
  auto item = std::make_unique<T>();
  size_t position = 0;
  item->ImportFrom(bytes, position);
  return item;
}
std::unique_ptr<TTlCertificate> LoadCertificate(const fs::path& pem) { return Load<TTlCertificate>(pem); }
std::unique_ptr<TTlCRL> LoadCRL(const fs::path& pem) { return Load<TTlCRL>(pem); }

// A store over a folder: one subfolder per list, one file per item (DER; a user's file
// is its key in PKCS#1). Every load checks that the store's and the list's locks are held.
class TFolderStorage : public TTlStorage {
public:
  explicit TFolderStorage(fs::path root) : FRoot(std::move(root)) {}
  ~TFolderStorage() override { Invalidate(); }

  bool LocksHeldOnLoad = true;
  int Loads = 0;

  [[nodiscard]] fs::path FileOf(const TTlStorageItem* item, std::string_view name) const {
    return FRoot / Folder(item->ClassName()) / std::string(name);
  }

protected:
  static std::string Folder(std::string_view itemClass) {
    if (itemClass == "TTlCertificate") return "certs";
    if (itemClass == "TTlCRL") return "crls";
    if (itemClass == "TTlUser") return "users";
    return "keys";
  }

  void InternalLoad(TTlStorageItem* item) override {
    ++Loads;
    TTlStorageList* list = item->GetStorageList();
    bool others = false;
    std::thread([&] {
      // Another thread can take neither lock while a load runs.
      if (FLock.try_lock()) {
        FLock.unlock();
        others = true;
      }
      if (list != nullptr && list->ListLock().try_lock()) {
        list->ListLock().unlock();
        others = true;
      }
    }).join();
    if (others || list == nullptr) LocksHeldOnLoad = false;
    const fs::path file = FileOf(item, item->GetItemName());
    if (!fs::exists(file)) return;
    const TBytes der = test::ReadBytes(file);
    item->Loading = true;
    if (auto* certificate = dynamic_cast<TTlCertificate*>(item)) certificate->SetRawData(nullptr, nullptr, der);
    if (auto* crl = dynamic_cast<TTlCRL*>(item)) crl->SetRawData(der);
    if (auto* user = dynamic_cast<TTlUser*>(item)) {
      TTlKey key;
      key.LoadKeyFromCryptoAPIFormat(der, 0, TTlAsymmetricAlgorithm::aaRSA, true);
      user->SetKey(key);
    }
    item->Loading = false;
  }
  void InternalSave(TTlStorageItem* item) override {
    TBytes der;
    if (auto* certificate = dynamic_cast<TTlCertificate*>(item)) der = certificate->GetRawData();
    if (auto* crl = dynamic_cast<TTlCRL*>(item)) der = crl->GetRawData();
    if (auto* user = dynamic_cast<TTlUser*>(item)) der = user->GetKey().SaveKeyToCryptoAPIFormat();
    const fs::path file = FileOf(item, item->GetItemName());
    fs::create_directories(file.parent_path());
    test::WriteBytes(file, der);
  }
  void InternalDelete(TTlStorageItem* item) override { fs::remove(FileOf(item, item->GetItemName())); }
  void InternalRename(TTlStorageItem* item, std::string_view newName, bool) override {
    fs::rename(FileOf(item, item->GetItemName()), FileOf(item, newName));
  }
  void InternalGetNames(const TTlStorageList& list, std::vector<TTlStorageName>& names) override {
    const fs::path folder = FRoot / Folder(list.GetItemClassName());
    if (!fs::exists(folder)) return;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    for (std::string& name : files) names.push_back({std::move(name), nullptr});
  }
  void InternalDeleteStorage() override {
    fs::remove_all(FRoot);
    Invalidate();
  }

private:
  fs::path FRoot;
};

class TlCRL : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Pki = new TRevocationPki(); }
  static void TearDownTestSuite() {
    delete Pki;
    Pki = nullptr;
  }
  static TRevocationPki* Pki;
};
TRevocationPki* TlCRL::Pki = nullptr;

TEST_F(TlCRL, ReadsWhatOpenSSLWrote) {
  std::unique_ptr<TTlCRL> crl = LoadCRL(Pki->Crl);
  std::unique_ptr<TTlCertificate> ca = LoadCertificate(Pki->Ca);
  std::unique_ptr<TTlCertificate> leaf = LoadCertificate(Pki->Leaf);
  std::unique_ptr<TTlCertificate> other = LoadCertificate(Pki->Other);

  EXPECT_EQ("Revocation Test CA", TTlCertificate::GetDisplayName(crl->GetIssuerName()));
  EXPECT_EQ(Pki->CrlDate("-lastupdate"), FormatSqlDateTime(crl->GetThisUpdate()));
  EXPECT_EQ(Pki->CrlDate("-nextupdate"), FormatSqlDateTime(crl->GetNextUpdate()));
  const auto* number = crl->GetExtensions().FindExtensionByClass<TTlCRLNumberExtension>();
  ASSERT_NE(nullptr, number);
  EXPECT_EQ(Pki->CrlField("-crlnumber"), "0x" + number->CRLNumber);

  const std::vector<TTlRevokedCertificate>& revoked = crl->GetRevokedCertificates();
  ASSERT_EQ(1u, revoked.size());
  EXPECT_EQ(leaf->GetSerialNumber(), revoked[0].SerialNumber);
  EXPECT_TRUE(revoked[0].HasReason);
  EXPECT_EQ(TTlCRLReason::crKeyCompromise, revoked[0].Reason);
  EXPECT_EQ(Pki->RevocationDate(), FormatSqlDateTime(revoked[0].RevocationDate));
  EXPECT_TRUE(crl->IsRevoked(leaf->GetSerialNumber()));
  EXPECT_FALSE(crl->IsRevoked(other->GetSerialNumber()));

  EXPECT_TRUE(crl->CheckSignature(*ca));
  EXPECT_FALSE(crl->CheckSignature(*leaf));

  // A damaged list is refused and the item stays not Ready.
  TBytes damaged = crl->GetRawData();
  damaged.resize(damaged.size() / 2);
  TTlCRL broken;
  EXPECT_EQ(TTlErrorCode::seWrongDataFormat, test::CodeOf([&] { broken.SetRawData(damaged); }));
  EXPECT_FALSE(broken.GetReady());
  EXPECT_EQ(TTlErrorCode::seStorageNoSet, test::CodeOf([&] { (void)broken.GetThisUpdate(); }));
}

TEST_F(TlCRL, StoreKeepsListsUsersAndCertificatesAndDeletesThem) {
  test::TTempDir dir;
  const fs::path root = dir.Path() / "store";
  {
    TFolderStorage storage(root);
    EXPECT_EQ(0, storage.GetCRLs()->GetCount());
    std::unique_ptr<TTlCRL> crl = LoadCRL(Pki->Crl);
    const TBytes der = crl->GetRawData();
    crl->SetItemName("ca.crl");
    storage.GetCRLs()->Add(std::move(crl), true);
    storage.GetCertificates()->Add([&] {
      auto ca = LoadCertificate(Pki->Ca);
      ca->SetItemName("ca");
      return ca;
    }(), true);
    auto user = std::make_unique<TTlUser>();
    user->SetItemName("alice");
    user->SetKey(LoadCertificate(Pki->Leaf)->GetKey());
    storage.GetUsers()->Add(std::move(user), true);
    EXPECT_EQ(der, test::ReadBytes(root / "crls" / "ca.crl"));

    // Empty and duplicate names are refused in these lists as in the others.
    auto unnamed = LoadCRL(Pki->Crl);
    EXPECT_EQ(TTlErrorCode::seObjNameMissing,
              test::CodeOf([&] { storage.GetCRLs()->Add(std::move(unnamed), true); }));
    auto twin = LoadCRL(Pki->Crl);
    twin->SetItemName("CA.CRL");
    EXPECT_EQ(TTlErrorCode::seDuplicateObjName, test::CodeOf([&] { storage.GetCRLs()->Add(std::move(twin), true); }));
    // A certificate is no revocation list.
    EXPECT_EQ(TTlErrorCode::seInvalidObjectClass,
              test::CodeOf([&] { storage.GetCRLs()->Add(LoadCertificate(Pki->Ca), true); }));
  }
  {
    // A new store reads everything back from the folder, loading each item on first use
    // under the store's and the list's locks.
    TFolderStorage storage(root);
    TTlCRLList* crls = storage.GetCRLs();
    ASSERT_EQ(1, crls->GetCount());
    EXPECT_EQ(0, storage.Loads);
    TTlCRL* crl = crls->FindCRL("CA.crl");
    ASSERT_NE(nullptr, crl);
    EXPECT_EQ(1, storage.Loads);
    EXPECT_TRUE(storage.LocksHeldOnLoad);
    EXPECT_TRUE(crl->CheckSignature(*storage.GetCertificates()->FindCertificate("ca")));
    EXPECT_TRUE(crl->IsRevoked(LoadCertificate(Pki->Leaf)->GetSerialNumber()));
    TTlUser* alice = storage.GetUsers()->FindUser("alice");
    ASSERT_NE(nullptr, alice);
    EXPECT_TRUE(alice->GetKey().Equals(&LoadCertificate(Pki->Leaf)->GetKey()));
    EXPECT_FALSE(alice->GetKey().Equals(&LoadCertificate(Pki->Other)->GetKey()));

    // Renaming goes to the store; removing deletes from it and keeps the object.
    crl->SetItemName("old.crl");
    EXPECT_TRUE(fs::exists(root / "crls" / "old.crl"));
    std::unique_ptr<TTlStorageItem> removed = crls->Remove(crl);
    EXPECT_FALSE(fs::exists(root / "crls" / "old.crl"));
    EXPECT_EQ(0, crls->GetCount());
    EXPECT_TRUE(removed->GetReady());
    EXPECT_EQ(nullptr, removed->GetStorageList());

    // A read-only store refuses to be deleted; deleting a writable one empties it.
    storage.SetReadOnly(true);
    EXPECT_EQ(TTlErrorCode::seChangingReadOnlyStorage, test::CodeOf([&] { storage.DeleteStorage(); }));
    EXPECT_TRUE(fs::exists(root / "users" / "alice"));
    storage.SetReadOnly(false);
    storage.DeleteStorage();
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(0, storage.GetUsers()->GetCount());
    EXPECT_EQ(0, storage.GetCertificates()->GetCount());
  }
}

TEST(TlCRLStorage, SystemBundleHasNoUsersOrRevocationLists) {
  TTlCryptoAPIStorage storage;
  EXPECT_EQ(TTlErrorCode::seCryptoAPIStorageNotSupportUsers, test::CodeOf([&] { (void)storage.GetUsers(); }));
  EXPECT_EQ(TTlErrorCode::seCryptoAPIStorageNotSupportCRLs, test::CodeOf([&] { (void)storage.GetCRLs(); }));
  // It has no keys to delete, and the bundle itself stays.
  storage.DeleteStorage();
  EXPECT_GT(storage.GetCertificates()->GetCount(), 0);
}

}  // namespace
}  // namespace orv
