// A host named beyond ASCII, checked as the user has it: a check cycle of the host manager
// over "bücher.example", which a hosts file of this test alone (a private mount namespace,
// through the system's own getaddrinfo) resolves in its ASCII form to 127.0.0.1, where an
// `openssl s_server` shows its certificate for the ASCII form only to a client that names
// that form as its server name indication.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Core.CertWorker.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TestSupport.h"
#include "tls/client/TlTLSCertificateChain.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

const std::string kTyped = "b\u00FCcher.example";

void Shell(const std::string& command) { ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command; }

class IdnCheckInteropTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The ASCII form by Python's idna package, independent of the program's libidn2.
    ALabel = test::RunCommand(test::kPython + " -c 'import idna, sys; sys.stdout.write(idna.encode(bytes.fromhex(\"" +
                              BytesHex(kTyped) + "\").decode(), uts46=True, transitional=False).decode())'");
    ASSERT_EQ(ALabel.rfind("xn--", 0), 0u) << ALabel;
    // This process (one thread yet, as a user namespace needs) and the threads and programs it
    // starts see a hosts file of its own; the machine's stays as it is.
    try {
      test::EnterPrivateMounts();
    } catch (const test::EMountStep& e) {
      FAIL() << e.Step << ": " << std::strerror(errno);
    }
    const fs::path hosts = Dir.Path() / "hosts";
    std::ofstream(hosts) << test::ReadFile("/etc/hosts") << "\n127.0.0.1 " << ALabel << "\n";
    ASSERT_EQ(mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    Mounted = true;
    FreeCryptoAPIStorages();
  }
  void TearDown() override {
    if (Mounted) umount2("/etc/hosts", MNT_DETACH);
    FreeCryptoAPIStorages();
    FreeHostManager();
    FreeSettings();
    FreeDB();
  }
  static std::string BytesHex(const std::string& s) {
    std::string out;
    for (const unsigned char c : s) {
      static const char* digits = "0123456789abcdef";
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out;
  }
  // A self-signed certificate name.pem (key name.key) for the DNS name.
  void MakeCertificate(const std::string& name, const std::string& dns) {
    const std::string d = Dir.Path().string();
    Shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d + "/" + name +
          ".key -out " + d + "/" + name + ".pem -days 200 -subj /CN=" + dns + " -addext subjectAltName=DNS:" + dns);
  }

  test::TTempDir Home;
  test::TTempDir Dir;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  std::string ALabel;
  bool Mounted = false;
};

TEST_F(IdnCheckInteropTest, NameBeyondAsciiIsLookedUpNamedAndMatchedInItsAsciiForm) {
  MakeCertificate("other", "other.example");
  MakeCertificate("idn", ALabel);
  test::TScopedEnv roots("SSL_CERT_FILE", (Dir.Path() / "idn.pem").c_str());
  // The server's default certificate names another host; its certificate for the ASCII form
  // goes only to a client whose server name is that form, and any other name ends the
  // handshake.
  const fs::path log = Dir.Path() / "server.log";
  const std::string d = Dir.Path().string();
  test::TOpenSSLServer server({"-cert", d + "/other.pem", "-key", d + "/other.key", "-cert2", d + "/idn.pem", "-key2",
                               d + "/idn.key", "-servername", ALabel, "-servername_fatal"},
                              log.string(), "openssl", true);

  THostManager& m = HostManager();
  const int32_t id = m.Add(kTyped, server.Port(), "").ID;
  const int32_t refusedId = m.Add("\u2603.example", server.Port(), "").ID;  // no ASCII form
  Settings().SetInteger("TIMEOUT", 10000);
  TCertCheckThread worker(m);
  worker.DoCheckCycle();

  m.Lock();
  const THost host = *m.FindByID(id);
  const THost refused = *m.FindByID(refusedId);
  m.Unlock();
  EXPECT_EQ(host.Status, TCertStatus::csOK) << host.ErrorMessage;
  EXPECT_EQ(host.CertInfo.SubjectCN, ALabel);
  // Shown and stored as the user typed it.
  EXPECT_EQ(host.Address, kTyped);
  EXPECT_EQ(test::RawValue(DB().FileName(), "SELECT ADDRESS FROM HOST WHERE ID = " + std::to_string(id)), kTyped);
  EXPECT_EQ(test::RawValue(DB().FileName(), "SELECT STATUS FROM CHECK_HISTORY WHERE HOST_ID = " + std::to_string(id)),
            "0");
  // The server saw the ASCII form as the server name.
  const std::string sni = "Hostname in TLS extension: \"" + ALabel + "\"";
  const std::string seen = server.LogOnceItHolds(sni);
  EXPECT_NE(seen.find(sni), std::string::npos) << seen;

  // A stored name without an ASCII form is not looked up as typed: it says why.
  EXPECT_EQ(refused.Status, TCertStatus::csUnreachable);
  EXPECT_NE(refused.ErrorMessage.find("no valid ASCII form"), std::string::npos) << refused.ErrorMessage;
}

}  // namespace
}  // namespace orv
