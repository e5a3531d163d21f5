// One check cycle end to end: real `openssl s_server` peers on 127.0.0.1 with a test PKI
// made here, the host manager and worker on a real database file, the TLS client, the
// chain check against a test root given through SSL_CERT_FILE.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/Core.CertChecker.h"
#include "engine/Core.CertWorker.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/ClientCertificates.h"
#include "tests/tls/PkiFixtures.h"
#include "tls/client/TlTLSCertificateChain.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// Succeeds only on exit status zero. The command's output is discarded, so the failure message
// carries the command itself. ASSERT_EQ returns from this function alone: the caller goes on to
// its next command after a failure, and later errors may only follow from the first one reported.
void Run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// A root, a leaf under it, a leaf under an untrusted root and a lone self-signed leaf.
struct TTestPki {
  explicit TTestPki(const fs::path& dir) : Dir(dir) {
    const std::string d = dir.string();
    // Each temporary stream is closed at the end of its statement, so the extension files are
    // complete on disk before any openssl process reads them.
    std::ofstream(dir / "ca.ext") << "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n";
    std::ofstream(dir / "leaf.ext") << "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
                                       "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost\n";
    for (const char* root : {"root", "other"}) {
      Run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/" + root + ".key -out " + d + "/" + root +
          ".pem -days 3650 -subj '/CN=Orvanta Test " + root + "' -addext basicConstraints=critical,CA:TRUE "
          "-addext keyUsage=critical,keyCertSign,cRLSign");
    }
    MakeLeaf("leaf", "root");
    MakeLeaf("stranger", "other");
    // Subject and issuer are the same here and no CA stands behind it. Its P-256 key also gives
    // the tests a key algorithm other than the RSA of the other leaves.
    Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d + "/self.key -out " + d +
        "/self.pem -days 200 -subj /CN=localhost -addext subjectAltName=DNS:localhost");
  }
  // Works in two steps: a new key with a signing request, then the issuer's signature over that
  // request. The issuer's .pem and .key must already be in Dir, and ext is a file name within Dir.
  void MakeLeaf(const std::string& name, const std::string& issuer, const std::string& ext = "leaf.ext") {
    const std::string d = Dir.string();
    Run("openssl req -newkey rsa:2048 -nodes -keyout " + d + "/" + name + ".key -out " + d + "/" + name +
        ".csr -subj /CN=localhost");
    // The extensions are given at signing because `openssl x509 -req` does not take them from the
    // request by default. The 200 days keep a fresh leaf well clear of the 30-day expiring range,
    // and ExpiredCertificateIsExpired relies on them being fewer than 365.
    Run("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + d + "/" + issuer + ".pem -CAkey " + d + "/" + issuer +
        ".key -CAcreateserial -days 200 -sha256 -extfile " + d + "/" + ext + " -out " + d + "/" + name + ".pem");
  }
  // A leaf under the test root (subject CN=localhost) whose subject alternative names are
  // san, in openssl's syntax ("IP:127.0.0.1").
  void MakeNamedLeaf(const std::string& name, const std::string& san) {
    // The extension file takes the leaf's own name, so leaves with different names keep their
    // alternative names apart. It has to be written before MakeLeaf runs, which passes it to
    // openssl.
    std::ofstream(Dir / (name + ".ext")) << "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,"
                                            "keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName="
                                         << san << "\n";
    MakeLeaf(name, "root", name + ".ext");
  }
  // Arguments for a server that sends the leaf alone, without its issuer, so the root in a checked
  // chain has to come from the client's store. The vector is returned by value, and tests append
  // their own options to it.
  [[nodiscard]] std::vector<std::string> Serve(const std::string& name) const {
    return {"-cert", (Dir / (name + ".pem")).string(), "-key", (Dir / (name + ".key")).string(), "-quiet"};
  }
  fs::path Dir;
};

class CertCheckInteropTest : public ::testing::Test {
protected:
  // The process-wide root store reads SSL_CERT_FILE once; each test has a root of its own.
  void SetUp() override { FreeCryptoAPIStorages(); }
  // Runs before the fixture's members are destroyed, so the database is closed while its temporary
  // directory still exists. The clock is reset here too, or a test that moved it would shift the
  // time for those after it.
  void TearDown() override {
    FreeCryptoAPIStorages();
    FreeHostManager();
    FreeSettings();
    FreeDB();
    SetClockForTesting({});
  }
  struct THostRow {
    std::string Status, Grade, TLSVersion, CipherSuite, CheckCount;
  };
  // Reads the database file with a separate raw query, so it sees what was really stored rather
  // than what the manager holds in memory. Exactly one row per host is expected. ASSERT cannot be
  // used in a function that returns a value, so the early return keeps rows[0] from being read
  // when there is none.
  THostRow History(int32_t id) {
    const auto rows = test::RawQuery(DB().FileName(), "SELECT STATUS, GRADE, TLS_VERSION, CIPHER_SUITE, CHECK_COUNT "
                                                      "FROM CHECK_HISTORY WHERE HOST_ID = " + std::to_string(id));
    EXPECT_EQ(rows.size(), 1u) << "host " << id;
    if (rows.size() != 1) return {};
    return {rows[0][0], rows[0][1], rows[0][2], rows[0][3], rows[0][4]};
  }
  // The id must belong to a host already added, since the lookup's result is dereferenced
  // unchecked. The reference is to the manager's own object, so the tests use it between Lock and
  // Unlock.
  THost& Host(int32_t id) { return *HostManager().FindByID(id); }

  // Declaration order matters: PkiDir has to exist before Pki writes into it, and Pki makes the
  // root.pem that Roots names. Destruction runs the other way, so the directories go last.
  test::TTempDir Home;
  test::TTempDir PkiDir;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  TTestPki Pki{PkiDir.Path()};
  test::TScopedEnv Roots{"SSL_CERT_FILE", (PkiDir.Path() / "root.pem").c_str()};
};

TEST_F(CertCheckInteropTest, OneCycleOverEveryKindOfHost) {
  test::TOpenSSLServer valid(Pki.Serve("leaf"));
  test::TOpenSSLServer untrusted(Pki.Serve("stranger"));
  test::TOpenSSLServer self(Pki.Serve("self"));
  auto tls10Args = Pki.Serve("leaf");
  // OpenSSL does not complete TLS 1.0 handshakes at its higher security levels, so the server
  // needs level 0 to offer that version at all.
  tls10Args.insert(tls10Args.end(), {"-tls1", "-cipher", "ALL:@SECLEVEL=0"});
  test::TOpenSSLServer tls10(tls10Args);
  const test::TLoopbackPort closed;
  const int32_t closedPort = closed.Port();

  THostManager& m = HostManager();
  const int32_t idValid = m.Add("localhost", valid.Port(), "valid").ID;
  // The same server as the valid host, reached by address. Its certificate names only
  // DNS:localhost, so the chain holds but the name does not.
  const int32_t idMismatch = m.Add("127.0.0.1", valid.Port(), "by address").ID;
  const int32_t idUntrusted = m.Add("localhost", untrusted.Port(), "untrusted").ID;
  const int32_t idSelf = m.Add("localhost", self.Port(), "self-signed").ID;
  const int32_t idTls10 = m.Add("localhost", tls10.Port(), "tls 1.0").ID;
  const int32_t idClosed = m.Add("127.0.0.1", closedPort, "closed").ID;
  Settings().SetInteger("TIMEOUT", 10000);

  TCertCheckThread worker(m);
  // Called directly on the test's thread, so the results can be read as soon as it returns.
  worker.DoCheckCycle();

  m.Lock();
  // Status and grade are separate verdicts: the TLS 1.0 host and the lone self-signed one are both
  // csOK, yet graded D and B.
  struct Case {
    const char* Name;
    int32_t ID;
    TCertStatus Status;
    char Grade;
    const char* TLSVersion;
  } cases[] = {
      {"valid chain", idValid, TCertStatus::csOK, 'A', "TLS 1.3"},
      {"IP host, DNS-only certificate", idMismatch, TCertStatus::csMismatch, 'F', "TLS 1.3"},
      {"untrusted root", idUntrusted, TCertStatus::csChainError, 'F', "TLS 1.3"},
      {"lone self-signed", idSelf, TCertStatus::csOK, 'B', "TLS 1.3"},
      {"TLS 1.0 only", idTls10, TCertStatus::csOK, 'D', "TLS 1.0"},
      {"closed port", idClosed, TCertStatus::csUnreachable, GradeUnknown, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    THost& h = Host(c.ID);
    EXPECT_EQ(h.Status, c.Status) << h.ErrorMessage;
    EXPECT_EQ(h.Grade, c.Grade);
    EXPECT_EQ(h.CertInfo.TLSVersion, c.TLSVersion);
    // A refused connection yields no handshake and no certificate, so there is nothing of either
    // to compare.
    if (c.Status != TCertStatus::csUnreachable) {
      EXPECT_FALSE(h.CertInfo.CipherSuite.empty());
      EXPECT_EQ(h.CertInfo.SubjectCN, "localhost");
      EXPECT_FALSE(h.Chain.empty());
    }
  }
  EXPECT_TRUE(Host(idSelf).CertInfo.IsSelfSigned);
  EXPECT_EQ(Host(idValid).Chain.size(), 2u);  // completed with the test root
  EXPECT_EQ(Host(idValid).CertInfo.KeyAlgorithm, "RSA");
  EXPECT_EQ(Host(idValid).CertInfo.KeySize, 2048);
  EXPECT_EQ(Host(idSelf).CertInfo.KeyAlgorithm, "EC");
  EXPECT_NE(Host(idClosed).ErrorMessage.find("Connection refused"), std::string::npos);
  // Copied while the lock is held, because the comparison with the stored row comes after Unlock.
  const std::string validCipher = Host(idValid).CertInfo.CipherSuite;
  m.Unlock();

  const THostRow row = History(idValid);
  // The history stores the status as the enum's number, 0 for csOK and 5 for csUnreachable below,
  // so renumbering TCertStatus would change the meaning of rows already written.
  EXPECT_EQ(row.Status, "0");
  EXPECT_EQ(row.Grade, "A");
  EXPECT_EQ(row.TLSVersion, "TLS 1.3");
  EXPECT_EQ(row.CipherSuite, validCipher);
  EXPECT_EQ(History(idClosed).Status, "5");
  EXPECT_EQ(History(idClosed).Grade, "-");

  // History still demands a single row per host, so the second cycle must raise CHECK_COUNT from 1
  // to 2 instead of adding a row.
  worker.DoCheckCycle();  // the same results extend the runs
  EXPECT_EQ(History(idValid).CheckCount, "2");
  EXPECT_EQ(test::RawValue(DB().FileName(), "PRAGMA integrity_check"), "ok");
}

// A host monitored by its address is proven by an iPAddress name, compared as octets, and
// never by a DNS name holding the address's text. The TLS-level check sees the address as
// well (no server name is sent for it), so a certificate naming another address carries
// the name finding.
TEST_F(CertCheckInteropTest, AddressHostsAreMatchedAgainstAddressNames) {
  struct Case {
    const char* Leaf;
    const char* SAN;
    TCertStatus Status;
    char Grade;
    bool NameFinding;
  } cases[] = {
      {"ip-own", "IP:127.0.0.1", TCertStatus::csOK, 'A', false},
      {"ip-among-others", "DNS:example.com,IP:::1,IP:127.0.0.1", TCertStatus::csOK, 'A', false},
      {"ip-as-dns", "DNS:127.0.0.1", TCertStatus::csMismatch, 'F', true},
      {"ip-other", "IP:192.0.2.17", TCertStatus::csMismatch, 'F', true},
      {"ip-v6-mapped", "IP:::ffff:127.0.0.1", TCertStatus::csMismatch, 'F', true},
  };
  // Holds the servers for the whole test, since each is contacted twice: by the worker's cycle and
  // by the direct check in the last loop.
  std::vector<std::unique_ptr<test::TOpenSSLServer>> servers;
  std::vector<int32_t> ids;
  THostManager& m = HostManager();
  for (const auto& c : cases) {
    Pki.MakeNamedLeaf(c.Leaf, c.SAN);
    servers.push_back(std::make_unique<test::TOpenSSLServer>(Pki.Serve(c.Leaf)));
    ids.push_back(m.Add("127.0.0.1", servers.back()->Port(), c.Leaf).ID);
  }
  Settings().SetInteger("TIMEOUT", 10000);
  TCertCheckThread worker(m);
  worker.DoCheckCycle();

  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.Leaf);
    // The lock covers only the copying of status and message; the history query and the second
    // network check run without it.
    m.Lock();
    const TCertStatus status = Host(ids[i]).Status;
    const std::string message = Host(ids[i]).ErrorMessage;
    m.Unlock();
    EXPECT_EQ(status, c.Status) << message;
    const THostRow row = History(ids[i]);
    EXPECT_EQ(row.Status, std::to_string(static_cast<int>(c.Status)));
    EXPECT_EQ(row.Grade, std::string(1, c.Grade));

    // Checks again without the worker, because the result carries ValidationErrors, where the name
    // finding shows apart from the final status.
    TCertChecker checker(nullptr, false);
    const TCertCheckResult r = checker.Check("127.0.0.1", servers[i]->Port(), 10);
    EXPECT_EQ(r.Status, c.Status) << r.ErrorMessage;
    EXPECT_EQ(r.ValidationErrors.Contains(TTlCertificateStatus::csInvalidSubjectName), c.NameFinding);
  }
}

// The worker's trust store reaches the client: a server that demands a client certificate
// gets the one the store holds.
TEST_F(CertCheckInteropTest, TrustStoreIsHandedToTheClient) {
  test::TCertificateFactory factory;
  factory.MakeCA("clientca", "Orvanta Client CA");
  factory.MakeClient("client", "Orvanta Client", "clientca", test::TClientKeyKind::P256);
  test::TMemoryCertificateStorage store;
  const TBytes key = factory.PrivateKeyDer("client", test::TClientKeyKind::P256);
  store.Add("client", factory.Pem("client"), &key, test::TClientKeyKind::P256);

  auto args = Pki.Serve("leaf");
  // With a capital V, -Verify makes the client certificate mandatory, where -verify would only ask
  // for one. TLS 1.2 is forced so that a refusal falls within the handshake; in TLS 1.3 the client
  // can finish its side before the server rejects it.
  args.insert(args.end(), {"-tls1_2", "-Verify", "1", "-verify_return_error", "-CAfile", factory.Pem("clientca").string()});
  test::TOpenSSLServer server(args);
  {
    TCertChecker checker(&store, false);
    const TCertCheckResult r = checker.Check("localhost", server.Port(), 10);
    EXPECT_EQ(r.Status, TCertStatus::csOK) << r.ErrorMessage;
  }
  // The counterpart: the same server refuses a client with no store, which proves that the success
  // above came from the stored certificate.
  TCertChecker without(nullptr, false);
  EXPECT_EQ(without.Check("localhost", server.Port(), 10).Status, TCertStatus::csTLSError);
}

TEST_F(CertCheckInteropTest, ExpiredCertificateIsExpired) {
  test::TOpenSSLServer valid(Pki.Serve("leaf"));
  // TDateTime counts in days. The value is taken once, before the clock is replaced, so the
  // replaced clock stands still at that moment. The root, valid for 3650 days, has not expired by
  // then, which leaves the leaf as the only expired certificate.
  const TDateTime inAYear = Now() + 365;  // past the leaf's 200 days
  SetClockForTesting([inAYear] { return inAYear; });
  TCertChecker checker(nullptr, false);
  const TCertCheckResult r = checker.Check("localhost", valid.Port(), 10);
  EXPECT_TRUE(r.HasCertificate);
  EXPECT_EQ(r.Status, TCertStatus::csExpired) << r.ErrorMessage;
}

// Name constraints where the user meets them: localhost under an intermediate that permits
// it is fine, under one that excludes it a chain error (the committed constraint PKI, its
// roots as the system store, at its clock).
TEST(CertCheckConstraintsInteropTest, NameConstraintsDecideTheStatus) {
  const fs::path dir = test::PathsDir();
  test::TScopedEnv roots("SSL_CERT_FILE", (dir / "roots.pem").c_str());
  // Drops any store loaded from another test's roots, then loads it anew. Both calls must follow
  // the change of SSL_CERT_FILE, or the chains would be judged against the wrong roots.
  FreeCryptoAPIStorages();
  CreateCryptoAPIStorages();
  test::TScopedUTCClock clock(test::PkiNowUTC());
  struct Case {
    const char* Leaf;
    const char* Intermediate;
    TCertStatus Status;
  } cases[] = {
      {"leaf-local", "nc-local", TCertStatus::csOK},
      {"leaf-nolocal", "nc-nolocal", TCertStatus::csChainError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Leaf);
    // The server sends leaf and intermediate but not the root, so the third certificate of the
    // chain expected below can only come from the store.
    test::TOpenSSLServer server({"-cert", (dir / (std::string(c.Leaf) + ".pem")).string(), "-key",
                                 (dir / (std::string(c.Leaf) + ".key")).string(), "-cert_chain",
                                 (dir / (std::string(c.Intermediate) + ".pem")).string(), "-quiet"});
    TCertChecker checker(nullptr, false);
    const TCertCheckResult r = checker.Check("localhost", server.Port(), 10);
    EXPECT_TRUE(r.HasCertificate) << r.ErrorMessage;
    EXPECT_EQ(r.Status, c.Status) << r.ErrorMessage;
    ASSERT_EQ(r.Chain.size(), 3u);  // leaf, intermediate and the stored root
  }
  // Leaves no store behind that still holds the constraint PKI's roots.
  FreeCryptoAPIStorages();
}

}  // namespace
}  // namespace orv
