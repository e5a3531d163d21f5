#include "tls/certificates/TlSystemRootStorage.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "tests/support/CpuTime.h"
#include "tests/support/FifoProbe.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/LibcryptoPem.h"
#include "tests/tls/PkiFixtures.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlKeys.h"
#include "tls/foundation/TlCLRClasses.h"
#include "tls/foundation/TlLimits.h"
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
  const std::string twin = test::ReadFile(test::PkiDir() / "root-twin.pem");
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
      {"truncated body",
       root + inter.substr(0, inter.size() / 2) + "\n-----END CERTIFICATE-----\n" + twin,
       {"Orvanta Test Root", "Orvanta Test Root"}},
      // The first copy of a certificate decides; a root of the same name and another key is
      // another certificate.
      {"a certificate again",
       root + inter + root + twin,
       {"Orvanta Test Root", "Orvanta Test Intermediate", "Orvanta Test Root"}},
      {"last block without end line", root + "-----BEGIN CERTIFICATE-----\nMIIB", {"Orvanta Test Root"}},
      {"comments between blocks",
       "# Root\n" + root + "\nsome text\n" + inter,
       {"Orvanta Test Root", "Orvanta Test Intermediate"}},
      {"a comment holding a begin marker",
       "# -----BEGIN CERTIFICATE----- begins a block\n" + root + inter,
       {"Orvanta Test Root", "Orvanta Test Intermediate"}},
      {"a begin line cut short by the next block",
       "-----BEGIN CERTIFICATE-----\nMIIB\n" + root + inter,
       {"Orvanta Test Root", "Orvanta Test Intermediate"}},
      {"an end marker of another label",
       std::string(root).replace(root.find("-----END CERTIFICATE"), 20, "-----END X509 CERTIFICATE") + inter,
       {"Orvanta Test Intermediate"}},
      {"blocks of other kinds around them",
       "-----BEGIN X509 CRL-----\nMAA=\n-----END X509 CRL-----\n" + root +
           "-----BEGIN PRIVATE KEY-----\nMAA=\n-----END PRIVATE KEY-----\n" + inter +
           "-----BEGIN EC PARAMETERS-----\nMAA=\n-----END EC PARAMETERS-----\n",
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

// The message of the store error a call raises; nothing when it raises none.
// The message of the store's error that access raises; nullopt when it raises none.
std::optional<std::string> StoreError(const std::function<void()>& access) {
  try {
    access();
  } catch (const ETlError& e) {
    EXPECT_EQ(e.ErrorCode, TTlErrorCode::seCSPError);
    return e.Message;
  }
  return std::nullopt;
}

std::optional<std::string> StoreError(TTlCryptoAPIStorage& storage) {
  return StoreError([&] { (void)storage.GetCertificates(); });
}

// The largest resident size this process reached (VmHWM), in bytes.
int64_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return -1;
}

// A store of the bundle raises the error that names it and says what follows, within two
// seconds of CPU.
void ExpectNamedQuickly(const std::filesystem::path& bundle, const std::string& says) {
  TTlCryptoAPIStorage storage;
  storage.SetKeychainPath(bundle.string());
  std::optional<std::string> error;
  const double cpu = test::CpuSecondsTaken([&] { error = StoreError(storage); });
  EXPECT_EQ(error, "The certificate bundle \"" + bundle.string() + "\" " + says);
  // Bundles of 16 MB take some 1.8 s each under the sanitizers, a tenth of that without.
  EXPECT_LT(cpu, test::kSanitized ? 8.0 : 2.0);
}

TEST(TlSystemRootStorageTest, MissingBundleRaisesAtEveryUseUntilInvalidated) {
  test::TTempDir dir;
  TTlCryptoAPIStorage storage;
  storage.SetKeychainPath((dir.Path() / "absent.pem").string());
  const std::string expected = "The certificate bundle \"" + (dir.Path() / "absent.pem").string() + "\" does not exist";
  EXPECT_EQ(StoreError(storage), expected);
  // Every check that asks says why it has no roots, not only the first.
  EXPECT_EQ(StoreError(storage), expected);
  // After invalidation the bundle is read again.
  WriteText(dir.Path() / "absent.pem", test::ReadFile(test::PkiDir() / "root.pem"));
  storage.Invalidate();
  EXPECT_EQ(storage.GetCertificates()->GetCount(), 1);
}

// $SSL_CERT_FILE naming something that is no bundle-sized regular file: the store says what it
// is at every use, at once, without ever opening a FIFO (whose open would wait for a writer).
TEST(TlSystemRootStorageTest, BundleThatIsNoFileOfABundlesSizeIsNamed) {
  test::TTempDir dir;
  const test::TFifoProbe fifo(dir.Path() / "fifo.pem");
  std::filesystem::create_directory(dir.Path() / "folder.pem");
  const std::filesystem::path socketPath = dir.Path() / "socket.pem";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socketPath.string().copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Past the size limit, sparse: refused by its size before a byte is read.
  const std::filesystem::path large = dir.Path() / "large.pem";
  std::ofstream(large).close();
  std::filesystem::resize_file(large, 45u << 20);
  struct Row {
    std::string Name, Path, Says;
  };
  const Row rows[] = {
      {"FIFO", fifo.Path(), "is a named pipe (FIFO), not a file"},
      {"folder", (dir.Path() / "folder.pem").string(), "is a folder, not a file"},
      {"device", "/dev/null", "is a device, not a file"},
      {"socket", socketPath.string(), "is a socket, not a file"},
      {"45 MB", large.string(), "is larger than 16 MB"},
      {"missing", (dir.Path() / "missing.pem").string(), "does not exist"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const test::TScopedEnv env("SSL_CERT_FILE", row.Path.c_str());
    TTlCryptoAPIStorage storage;
    const std::string expected = "The certificate bundle \"" + row.Path + "\" " + row.Says;
    EXPECT_EQ(StoreError(storage), expected);
    EXPECT_EQ(StoreError(storage), expected);
    EXPECT_EQ(storage.GetKeychainPath(), row.Path);
  }
  EXPECT_FALSE(fifo.Opened());
  ::close(sock);
}

// Bundles beyond the limits are refused whole, before their certificates are decoded: in a
// fraction of a second and without the memory the certificates would take (some 14 KB each).
TEST(TlSystemRootStorageTest, BundleBeyondTheLimitsIsRefusedWithoutReadingItsCertificates) {
  test::TTempDir dir;
  const std::string root = test::ReadFile(test::PkiDir() / "root.pem");
  std::string large;
  for (size_t i = 0; i < (45u << 20) / root.size() + 1; ++i) large += root;
  struct Row {
    std::string Name, Text, Says;
  };
  const Row rows[] = {
      {"45 MB (some 40,000 certificates)", large, "is larger than 16 MB"},
      // Distinct ones: copies of one certificate would cost the memory of one, read or not.
      {"10,001 certificates in 6.6 MB", test::BulkCertificates(10001, "ec"), "holds more than 10000 certificates"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::filesystem::path bundle = dir.Path() / "bundle.pem";
    WriteText(bundle, row.Text);
    const int64_t before = PeakResidentBytes();
    ExpectNamedQuickly(bundle, row.Says);
    EXPECT_LT(PeakResidentBytes() - before, int64_t{48} << 20);
  }
}

// A certificate's PEM block with its outer length written in the indefinite form.
std::string IndefiniteLengthPem(const std::string& pem) {
  const TBytes der = test::LibcryptoPemDer(pem);
  const size_t header = (der[1] & 0x80) != 0 ? 2 + (der[1] & 0x7F) : 2;
  TBytes ber = {0x30, 0x80};
  ber.insert(ber.end(), der.begin() + static_cast<std::ptrdiff_t>(header), der.end());
  ber.insert(ber.end(), 2, 0);
  return test::LibcryptoPem("CERTIFICATE", ber);
}

// The bound counts certificates: a comment holding a begin marker, blocks of other kinds and
// a certificate block whose body is no certificate take no place of one, so a bundle of
// exactly the bound's certificates is read whole with them; a certificate written with an
// indefinite outer length, which openssl reads too, counts as one.
TEST(TlSystemRootStorageTest, TheBoundCountsCertificatesNotBeginMarkers) {
  test::TTempDir dir;
  const std::string root = test::ReadFile(test::PkiDir() / "root.pem");
  const std::string indefinite = IndefiniteLengthPem(root);
  // Distinct certificates: a copy of one already read is passed over.
  const std::string certificates = test::BulkCertificates(10000, "ec");
  std::string indefinites;
  for (int i = 0; i < 10000; ++i) indefinites += indefinite;
  const std::filesystem::path bundle = dir.Path() / "bundle.pem";
  struct Row {
    std::string Name, Text, Says;  // Says empty: the bound's 10,000 certificates are read
  };
  const Row rows[] = {
      {"a comment holding a begin marker, a CRL and a private key",
       "# -----BEGIN CERTIFICATE----- begins each block below\n"
       "-----BEGIN X509 CRL-----\nMAA=\n-----END X509 CRL-----\n" +
           certificates + "-----BEGIN PRIVATE KEY-----\nMAA=\n-----END PRIVATE KEY-----\n",
       ""},
      {"a certificate block whose body is no certificate",
       certificates + "-----BEGIN CERTIFICATE-----\nMAMCAQE=\n-----END CERTIFICATE-----\n", ""},
      {"10,001 certificates of an indefinite outer length", indefinites + indefinite,
       "The certificate bundle \"" + bundle.string() + "\" holds more than 10000 certificates"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    WriteText(bundle, row.Text);
    TTlCryptoAPIStorage storage;
    storage.SetKeychainPath(bundle.string());
    if (row.Says.empty()) {
      EXPECT_EQ(StoreError(storage), std::nullopt);
      EXPECT_EQ(storage.GetCertificates()->GetCount(), 10000);
    } else {
      EXPECT_EQ(StoreError(storage), row.Says);
    }
  }
}

// Text of a bundle's size that makes a reader of PEM search again and again, or try to read a
// certificate again and again: the blocks are found in one pass over it, no more certificates
// are tried than the bound allows, and the bundle is named within a fraction of a second of CPU.
TEST(TlSystemRootStorageTest, HostileTextIsReadInOnePass) {
  test::TTempDir dir;
  const std::filesystem::path bundle = dir.Path() / "bundle.pem";
  const size_t size = kTlMaxTrustBundleBytes;
  // start, then piece as often as the bundle's size allows.
  const auto repeated = [size](const std::string& piece, const std::string& start = "") {
    std::string text = start;
    while (text.size() + piece.size() <= size) text += piece;
    return text;
  };
  struct Row {
    std::string Name, Text, Says;
  };
  const Row rows[] = {
      {"begin lines, each cut short by the next", repeated("-----BEGIN CERTIFICATE-----\n"),
       "holds no certificate that can be read"},
      {"begin markers that never close", repeated("-----BEGIN CERTIFICATE\n"), "holds no certificate in PEM form"},
      {"begin markers on one line, none starting it", repeated("-----BEGIN CERTIFICATE-----", "x"),
       "holds no certificate in PEM form"},
      {"begin lines that go on with Base64", repeated("-----BEGIN CERTIFICATE-----MIIB\n"),
       "holds no certificate in PEM form"},
      {"one begin line that goes on to the end", repeated("A", "-----BEGIN CERTIFICATE-----"),
       "holds no certificate in PEM form"},
      {"byte-order marks before begin lines, each cut short by the next",
       repeated("\xEF\xBB\xBF-----BEGIN CERTIFICATE-----\n"), "holds no certificate that can be read"},
      {"one begin line, then end markers that never close",
       repeated("-----END \n", "-----BEGIN CERTIFICATE-----\n"), "holds no certificate that can be read"},
      {"small blocks that are no certificate", repeated(test::LibcryptoPem("CERTIFICATE", {0x30, 0x00})),
       "holds no certificate that can be read"},
      {"small blocks that open as certificates", repeated(test::LibcryptoPem("CERTIFICATE", {0x30, 0x02, 0x30, 0x00})),
       "holds more than 10000 certificates"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    WriteText(bundle, row.Text);
    ExpectNamedQuickly(bundle, row.Says);
  }
}

// What one call of GetCertificates gave: the certificates' subjects, or the store error's
// message.
std::string Outcome(TTlCryptoAPIStorage& storage) {
  try {
    std::string subjects;
    TTlCertificateList& list = *storage.GetCertificates();
    for (int32_t i = 0; i < list.GetCount(); ++i)
      subjects += (i == 0 ? "" : ", ") + list.GetCertificate(i)->GetSubject();
    return subjects;
  } catch (const ETlError& e) {
    return e.Message;
  }
}

// What 8 threads calling GetCertificates at once got, each outcome with how many got it;
// whileTheyWait runs once the bundle's read waits on its file.
std::string OutcomesOfEightAtOnce(TTlCryptoAPIStorage& storage, const std::filesystem::path& marker,
                                  const std::function<void()>& whileTheyWait) {
  std::vector<std::string> seen(8);
  std::vector<std::thread> readers;
  for (size_t i = 0; i < seen.size(); ++i) readers.emplace_back([&, i] { seen[i] = Outcome(storage); });
  if (whileTheyWait) {
    while (!std::filesystem::exists(marker)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    whileTheyWait();
  }
  for (std::thread& reader : readers) reader.join();
  std::map<std::string, int> counts;
  for (const std::string& outcome : seen) ++counts[outcome];
  std::string text;
  for (const auto& [outcome, count] : counts)
    text += (text.empty() ? "" : "; ") + std::to_string(count) + " x " + outcome;
  return text;
}

// A bundle on a mount that answers late or never (a network mount whose server is slow or
// gone), asked for by 8 threads at once: every wait ends at the store's bound with an error
// naming the bundle, the read going on; once it ends, the next call takes what it read.
// Abandon ends every wait at once, and the store may go while its read still waits.
TEST(TlSystemRootStorageTest, AReadThatOutlastsItsBoundIsNamedAndServesTheCallsAfterIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "libfuse mounts without its helper only for root";
  test::TTempDir dir;
  test::TStallingMount mount{dir.Path() / "mount", dir.Path() / "reading", {}};
  std::filesystem::create_directory(mount.At);
  const std::string root = "Orvanta Test Root";
  const std::string overdue = "The certificate bundle \"" + mount.File().string() + "\" was not read within 2 seconds";
  const std::string stopped = "The certificate bundle was not read: checking was stopped";
  struct Row {
    std::string Name;
    bool Silent;
    double Delay;  // of each read (the file takes one)
    int32_t Bound;
    bool Abandon;
    std::string AtOnce, Later;
  };
  const Row rows[] = {
      {"read within its bound (guard)", false, 0.2, 20, false, "8 x " + root, root},
      {"read ending after its bound", false, 4, 2, false, "8 x " + overdue, root},
      {"read never ending", true, 0, 2, false, "8 x " + overdue, overdue},
      {"abandoned while 8 wait (guard)", true, 0, 60, true, "8 x " + stopped, stopped},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    std::filesystem::remove(mount.Marker);
    const std::string seen = test::RunWithPrivateMounts(
        [&] {
          if (row.Silent)
            mount.Mount();
          else
            mount.Mount(test::PkiDir() / "root.pem", row.Delay);
        },
        [&] {
          std::string text;
          {
            TTlCryptoAPIStorage storage;
            storage.SetKeychainPath(mount.File().string());
            storage.SetReadBound(row.Bound);
            text = OutcomesOfEightAtOnce(storage, mount.Marker,
                                         row.Abandon ? std::function<void()>([&] { storage.Abandon(); }) : nullptr);
            // The read ends late: the calls after it are served once it has.
            std::string later = Outcome(storage);
            for (int i = 0; i < 400 && !row.Silent && later == overdue; ++i) {
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              later = Outcome(storage);
            }
            text += "; later: " + later;
          }
          mount.Unmount();
          return text;
        });
    EXPECT_EQ(seen, row.AtOnce + "; later: " + row.Later);
  }
}

// A cancel that comes while an access decodes the certificates (a bundle of 10,000) ends the
// decoding at once, and leaves neither a list nor a fault behind: the next access reads and
// decodes the bundle whole. So a store the whole program shares serves checking again after a
// stop.
TEST(TlSystemRootStorageTest, ACancelEndsTheDecodingAndLeavesTheStoreForTheNextAccess) {
  test::TTempDir dir;
  const std::filesystem::path bundle = dir.Path() / "bundle.pem";
  WriteText(bundle, test::BulkCertificates(10000, "ec"));
  TTlCryptoAPIStorage storage;
  storage.SetKeychainPath(bundle.string());
  TTlCancellationToken cancel;
  std::optional<std::string> outcome = "no outcome";
  std::atomic<double> cpuAtEnd{0};
  std::thread access([&] {
    outcome = StoreError([&] { (void)storage.GetCertificates(&cancel); });
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    cpuAtEnd = double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
  });
  // The access waits for the read without CPU: once its thread has spent 20 ms, it decodes.
  clockid_t clock{};
  ASSERT_EQ(pthread_getcpuclockid(access.native_handle(), &clock), 0);
  const auto threadCpu = [&] {
    timespec now{};
    return clock_gettime(clock, &now) == 0 ? double(now.tv_sec) + double(now.tv_nsec) * 1e-9 : -1.0;
  };
  double atCancel = 0;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < until && (atCancel = threadCpu()) >= 0 && atCancel < 0.02;)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  cancel.Cancel();
  access.join();
  EXPECT_EQ(outcome, "The certificate bundle was not read: checking was stopped");
  // The whole decoding, for comparison: the cancelled one stopped well before its end.
  const double whole = test::CpuSecondsTaken([&] { EXPECT_EQ(StoreError(storage), std::nullopt); });
  EXPECT_EQ(storage.GetCertificates()->GetCount(), 10000);
  EXPECT_LT(cpuAtEnd - atCancel, whole / 4) << "the decoding went on after the cancel";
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
