// The TLS client against `openssl s_server` on 127.0.0.1. Each case's server settings force
// one protocol version, suite, group, signature scheme or certificate type. For every case
// the negotiated version and suite must be the expected ones and those `openssl s_client`
// gets from the same server with the same offer; the chain captured during the handshake
// must be the served one; the secrets the client derived must be those the server logs for
// this connection (found by its client random); and application data must pass both ways.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/Base.Strings.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/SSLClientSetup.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/client/TlCipherSuites.h"
#include "tls/client/TlSSLClient.h"
#include "tls/client/TlSecureController.h"
#include "tls/client/TlTLS13HandshakeLayer.h"

namespace orv {
namespace {

using P = TTlSSLProtocol;
using A = TTlSSLCipherAlgorithm;

// Whether the server is limited to the expected suite (by OpenSSL's name for its code).
enum class TServe { AnySuite, OnlySuite };

// One row of the table driving the parameterised test. Rows are brace-initialised by position, so
// the order of the fields is part of the format. The two fields with defaults stand last, which
// lets a row end after Suite.
struct TInteropCase {
  const char* Name;
  const char* NewKey;  // the leaf's key, as `openssl req -newkey` takes it
  // Appended to the server's command line after the certificate, key log and suite options. Every
  // row passes at least the flag that pins the server to a single version, such as -tls1_2.
  std::vector<std::string> ServerArgs;
  P Protocol;
  // The suite the session must report. Under OnlySuite it is also the only one the server is
  // given, so it then has a second role as input.
  A Suite;
  // With AnySuite no suite option reaches the server, so the result depends on the client's order
  // of preference and OpenSSL's defaults. Such a row also checks the choice itself, while
  // OnlySuite checks that one given suite works.
  TServe Serve = TServe::OnlySuite;
  std::vector<A> ClientSuites = {};  // empty: the client's default list
};

// Failures name the case, not its bytes.
void PrintTo(const TInteropCase& c, std::ostream* os) { *os << c.Name; }

// These key kinds go unquoted into a shell command after -newkey, so a value may bring further
// options with it: the one for P-256 gives "-newkey ec -pkeyopt ec_paramgen_curve:P-256". The same
// text is the key under which Leaf caches the certificate.
constexpr const char* kRsa = "rsa:2048";
constexpr const char* kRsa4096 = "rsa:4096";
constexpr const char* kRsaPss = "rsa-pss -pkeyopt rsa_keygen_bits:2048";
constexpr const char* kP256 = "ec -pkeyopt ec_paramgen_curve:P-256";
constexpr const char* kP384 = "ec -pkeyopt ec_paramgen_curve:P-384";
constexpr const char* kP521 = "ec -pkeyopt ec_paramgen_curve:P-521";
constexpr const char* kEd25519 = "ed25519";

// Wraps a path for the shell. Single quotes keep spaces and most special characters literal, but
// the path itself must not contain a single quote.
std::string Quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// The results are compared as text with the output of od and with the server's key log, so both
// sides must use lower-case digits without separators.
std::string Hex(const TBytes& b) { return BytesToHex(b.data(), b.size()); }

// Gives the certificate's DER bytes as one run of hex digits. od prints no offsets (-An) and
// doesn't shorten repeated lines to "*" (-v), and tr then removes the spacing, so the bytes 30 82
// come out as "3082". openssl x509 reads the first certificate in the file.
std::string DerHexOfPem(const std::filesystem::path& pem) {
  return test::RunCommand("openssl x509 -in " + Quoted(pem) + " -outform DER | od -An -v -tx1 | tr -d ' \\n'");
}

// The suites OpenSSL knows, by IANA code, under OpenSSL's own names.
struct TOpenSSLSuites {
  // Two views of the same list: by code to build command lines, and by name to turn what s_client
  // prints back into a code.
  std::map<uint16_t, std::string> NameOfCode;
  std::map<std::string, uint16_t> CodeOfName;
};

// Builds the tables from the installed openssl on first use and keeps them for the rest of the
// process, so the command runs once however many cases ask. @SECLEVEL=0 keeps weak suites in the
// listing that a higher security level would leave out.
const TOpenSSLSuites& OpenSSLSuites() {
  static const TOpenSSLSuites suites = [] {
    TOpenSSLSuites s;
    // Lines like "0xC0,0x2C - TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384 - ECDHE-ECDSA-AES256-GCM-SHA384 TLSv1.2 ...".
    std::istringstream lines(test::RunCommand("openssl ciphers -V -stdname 'ALL:@SECLEVEL=0'"));
    std::string line;
    while (std::getline(lines, line)) {
      unsigned hi = 0, lo = 0;
      char standard[128], name[128];
      // The leading blank in the format skips any indentation, and the width of 127 leaves room
      // for the terminating zero in the 128-byte buffers. A line that doesn't yield all four
      // fields is passed over.
      if (std::sscanf(line.c_str(), " 0x%x,0x%x - %127s - %127s", &hi, &lo, standard, name) != 4) continue;
      // The two printed bytes form the 16-bit code: 0xC0 and 0x2C give 0xC000 | 0x2C = 0xC02C.
      const auto code = static_cast<uint16_t>(hi << 8 | lo);
      s.NameOfCode[code] = name;
      s.CodeOfName[name] = code;
    }
    return s;
  }();
  return suites;
}

// The enum value serves directly as an index, so CIPHER_SUITE_CODES must have its entries in the
// order of TTlSSLCipherAlgorithm.
uint16_t CodeOf(A suite) { return CIPHER_SUITE_CODES[static_cast<size_t>(suite)]; }

// The distinction matters because OpenSSL configures TLS 1.3 suites through -ciphersuites and the
// older ones through -cipher.
bool IsTls13Suite(A suite) { return TCipherSuites::Definition(suite).Protocols.Contains(P::spTls13); }

// Empty when the installed OpenSSL doesn't list the code. The test fails on that for a suite the
// server is to be limited to, while SClientOffer just leaves the suite out.
std::optional<std::string> OpenSSLNameOf(A suite) {
  const auto& names = OpenSSLSuites().NameOfCode;
  const auto it = names.find(CodeOf(suite));
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// Ordered from oldest to newest, and the order counts: SClientOffer takes the first and last
// enabled entries as its minimum and maximum. The names must also match what s_client prints,
// since the test compares them. The client under test enables every version listed here.
const std::vector<std::pair<P, std::string>>& ProtocolNames() {
  static const std::vector<std::pair<P, std::string>> names = {
      {P::spTls1, "TLSv1"}, {P::spTls11, "TLSv1.1"}, {P::spTls12, "TLSv1.2"}, {P::spTls13, "TLSv1.3"}};
  return names;
}

// The "?" equals none of the listed names, so an unexpected protocol shows up as a mismatch
// against a listed one.
std::string ProtocolName(P p) {
  for (const auto& [protocol, name] : ProtocolNames())
    if (protocol == p) return name;
  return "?";
}

// Names of the IANA group registry as OpenSSL's -groups takes them.
const std::map<uint16_t, std::string>& GroupNames() {
  static const std::map<uint16_t, std::string> names = {
      {9, "sect283k1"},  {10, "sect283r1"},   {11, "sect409k1"},   {12, "sect409r1"},   {13, "sect571k1"},
      {14, "sect571r1"}, {22, "secp256k1"},   {23, "secp256r1"},   {24, "secp384r1"},   {25, "secp521r1"},
      {29, "x25519"},    {30, "x448"},        {256, "ffdhe2048"},  {257, "ffdhe3072"},  {258, "ffdhe4096"},
      {259, "ffdhe6144"}, {260, "ffdhe8192"}};
  return names;
}

// Builds OpenSSL's colon-separated list syntax: {"x25519", "secp256r1"} becomes
// "x25519:secp256r1". No items give an empty string, which the caller has to deal with.
std::string Joined(const std::vector<std::string>& items) {
  std::string s;
  for (const auto& item : items) s += (s.empty() ? "" : ":") + item;
  return s;
}

// The `openssl s_client` options that offer what the client offered: its version range,
// its suites and its groups, in its order.
std::string SClientOffer(TTlSSLClient& client) {
  // At least one version must be enabled, as front() and back() are read below. Only the two ends
  // reach s_client, so the offers match when the enabled versions have no gap; the test enables
  // all four, giving TLSv1 to TLSv1.3.
  std::vector<std::string> versions;
  for (const auto& [protocol, name] : ProtocolNames())
    if (client.GetProtocols().Contains(protocol)) versions.push_back(name);
  std::vector<std::string> tls12, tls13;
  // Both lists keep the client's relative order. That order can decide the suite when the server
  // isn't limited to one, so sorting here could make the two handshakes differ.
  for (A a : client.GetCipherAlgorithms())
    if (auto name = OpenSSLNameOf(a)) (IsTls13Suite(a) ? tls13 : tls12).push_back(*name);
  std::vector<std::string> groups;
  // Without this extension no -groups option is added and s_client falls back to its own default
  // groups.
  if (auto* offered = client.ClientHelloExtensions().Find<TTLSSupportedGroupsExtension>()) {
    for (int32_t i = 0; i < offered->Count; ++i) {
      // The group's enum value indexes the code table, as in CodeOf. A code without an entry in
      // GroupNames is left out of the offer.
      const uint16_t code = KEX_NAMED_GROUP_CODES[static_cast<size_t>(offered->GetKexNamedGroup(i))];
      if (auto it = GroupNames().find(code); it != GroupNames().end()) groups.push_back(it->second);
    }
  }
  std::string s = " -min_protocol " + versions.front() + " -max_protocol " + versions.back();
  // Passed even when the list is empty, because leaving the option out would bring in OpenSSL's
  // default TLS 1.3 suites, which the client did not offer.
  s += " -ciphersuites '" + Joined(tls13) + "'";
  // Security level 0 applies to the whole s_client context, not just the suites. At its default
  // level OpenSSL 3 refuses TLS 1.0 and 1.1 and signatures made with SHA-1, which some cases need.
  if (!tls12.empty()) s += " -cipher '" + Joined(tls12) + ":@SECLEVEL=0'";
  if (!groups.empty()) s += " -groups '" + Joined(groups) + "'";
  return s;
}

// "Protocol version: TLSv1.2" and "Ciphersuite: ECDHE-RSA-AES128-GCM-SHA256" of `s_client -brief`.
struct TSClientResult {
  // Both fields stay empty if s_client prints no such line, for instance after a failed handshake.
  std::string Protocol;
  std::string Suite;
};

// Makes one handshake with s_client and picks the result out of its text. The empty standard input
// makes it leave once connected, stderr is merged in because -brief reports there, and "|| true"
// keeps the exit status at zero, so that a failure reaches the caller as empty fields.
TSClientResult RunSClient(int port, const std::string& offer) {
  const std::string out = test::RunCommand("openssl s_client -brief -connect 127.0.0.1:" + std::to_string(port) +
                                           " -servername localhost" + offer + " </dev/null 2>&1 || true");
  TSClientResult r;
  std::istringstream lines(out);
  std::string line;
  // Holds line by reference, so each call sees the line just read. rfind with position 0 tests
  // only the start of the line: "Ciphersuite: AES128-SHA" stores "AES128-SHA", and any other line
  // leaves value as it was.
  const auto valueAfter = [&line](std::string_view key, std::string& value) {
    if (line.rfind(key, 0) == 0) value = Trim(line.substr(key.size()));
  };
  while (std::getline(lines, line)) {
    valueAfter("Protocol version:", r.Protocol);
    valueAfter("Ciphersuite:", r.Suite);
  }
  return r;
}

// The server's key log entries for one client random: label -> secret (lower-case hex).
using test::KeyLogOf;

// Needs a live connection. The test calls it from the certificate callback and again after the
// handshake, in both cases before Disconnect.
THandshakeLayer& HandshakeLayerOf(TTlSSLClient& client) {
  return client.Connection()->Controller()->RecordLayer().HandshakeLayer();
}

// Holds the certificates shared by all cases. GoogleTest creates a new fixture object for each
// test, so what is to be reused has to be static: the directory and root are made once, and leaves
// are added by the first case that asks for their key kind.
class TlSSLClientInteropTest : public ::testing::TestWithParam<TInteropCase> {
protected:
  // One root and one intermediate CA (P-256) for the whole run and, per key kind, one leaf
  // for "localhost" issued by the intermediate: key generation (RSA-4096 above all) is the
  // slow part of these tests. Servers send the leaf and the intermediate.
  static void SetUpTestSuite() {
    // Has to come first, since Issue and the paths below read the directory through FKeys.
    FKeys = std::make_unique<test::TTempDir>();
    const auto& dir = FKeys->Path();
    // Extensions are supplied in files because openssl x509 -req doesn't carry them over from the
    // request by default. Without CA:TRUE the intermediate would not be a valid issuer for the
    // leaves.
    WriteText(dir / "ca.ext", "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
    WriteText(dir / "leaf.ext", "basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\n");
    // The root signs itself and is not sent by the servers. -nodes leaves the private key
    // unencrypted, so openssl doesn't stop to ask for a passphrase.
    Run("openssl req -x509 -newkey " + std::string(kP256) + " -nodes -keyout " + Quoted(dir / "ca.key") + " -out " +
        Quoted(dir / "ca.pem") + " -subj /CN=Orvanta-Test-Root -days 2");
    Issue(kP256, dir / "intermediate", "Orvanta-Test-Intermediate", dir / "ca", "ca.ext", 1);
  }
  static void TearDownTestSuite() {
    // The cached paths point into the directory, so they go with it. If they stayed, a repeated
    // run in the same process would find leaves whose files belong to the previous directory.
    FLeaves.clear();
    FKeys.reset();
  }

  static std::filesystem::path IntermediateFile() { return FKeys->Path() / "intermediate.pem"; }

  // The files of a leaf with this key kind, without their extension (.pem, .key).
  static std::filesystem::path Leaf(const std::string& newKey) {
    // A key kind seen before returns its existing files, so the many RSA-2048 cases share a single
    // key.
    if (auto it = FLeaves.find(newKey); it != FLeaves.end()) return it->second;
    const auto& keys = FKeys->Path();
    // The number of cached leaves gives both file name and serial. The first leaf is "leaf0" with
    // serial 2, the second "leaf1" with serial 3; serial 1 belongs to the intermediate. The map
    // doesn't shrink while cases run, so neither repeats.
    const auto base = keys / ("leaf" + std::to_string(FLeaves.size()));
    Issue(newKey, base, "localhost", keys / "intermediate", "leaf.ext", static_cast<int>(FLeaves.size()) + 2);
    // Stored only after Issue has returned, so an exception there leaves no entry for a leaf that
    // wasn't made.
    return FLeaves[newKey] = base;
  }

private:
  // Drops the progress output of key generation. The redirection is attached to the end of the
  // text, so in a pipeline it would cover only the last command.
  static void Run(const std::string& command) { (void)test::RunCommand(command + " 2>/dev/null"); }
  static void WriteText(const std::filesystem::path& file, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before an openssl command reads it.
    std::ofstream(file) << text;
  }
  // <base>.pem with a new key in <base>.key, issued by the CA whose files are <issuer>.pem
  // and <issuer>.key.
  static void Issue(const std::string& newKey, const std::filesystem::path& base, const std::string& commonName,
                    const std::filesystem::path& issuer, const char* extensions, int serial) {
    // Works in two steps: a new key with a signing request, then the issuer's signature over that
    // request. The issuer's .pem and .key must already exist, extensions names a file in the
    // shared directory, and commonName goes into the command unquoted, so it can't contain spaces.
    const auto& keys = FKeys->Path();
    Run("openssl req -new -newkey " + newKey + " -nodes -keyout " + Quoted(base.string() + ".key") + " -out " +
        Quoted(base.string() + ".csr") + " -subj /CN=" + commonName);
    // The explicit serial spares openssl a serial number file next to the issuer.
    Run("openssl x509 -req -in " + Quoted(base.string() + ".csr") + " -CA " + Quoted(issuer.string() + ".pem") +
        " -CAkey " + Quoted(issuer.string() + ".key") + " -set_serial " + std::to_string(serial) +
        " -days 2 -extfile " + Quoted(keys / extensions) + " -out " + Quoted(base.string() + ".pem"));
  }

  static inline std::unique_ptr<test::TTempDir> FKeys;
  // Maps the key kind to the path of its files without extension.
  static inline std::map<std::string, std::filesystem::path> FLeaves;
};

// Runs one case from start to finish. The server, started with the row's limits, stays up for two
// connections: first the client's, whose session, chain, secrets and data are checked, then that
// of s_client as a reference. The temporary directory is declared before the server and the server
// before the client, so they are destroyed in the reverse order and the log's directory outlives
// its writer.
TEST_P(TlSSLClientInteropTest, SessionChainSecretsAndData) {
  const TInteropCase& c = GetParam();
  const bool tls13 = c.Protocol == P::spTls13;
  const std::string leaf = Leaf(c.NewKey).string();
  test::TTempDir dir;
  const std::filesystem::path keyLog = dir.Path() / "keylog.txt";
  // With -www the server answers a GET request with a status page, and it goes on accepting
  // connections afterwards, which the reference run at the end relies on.
  std::vector<std::string> args = {"-cert",        leaf + ".pem", "-key",
                                   leaf + ".key", "-cert_chain", IntermediateFile().string(),
                                   "-keylogfile", keyLog.string(),          "-www"};
  if (c.Serve == TServe::OnlySuite) {
    const auto name = OpenSSLNameOf(c.Suite);
    // Stops the case here, because the optional is dereferenced just below.
    ASSERT_TRUE(name) << "OpenSSL does not know " << TCipherSuites::CipherAlgorithmToName(c.Suite);
    if (IsTls13Suite(c.Suite))
      args.insert(args.end(), {"-ciphersuites", *name});
    else
      args.insert(args.end(), {"-cipher", *name + ":@SECLEVEL=0"});
  }
  args.insert(args.end(), c.ServerArgs.begin(), c.ServerArgs.end());
  test::TOpenSSLServer server(args);

  TTlSSLClient client;
  client.SetHostName("127.0.0.1");
  client.SetPort(server.Port());
  client.SetTimeout(10);
  // Every version is offered even when the server speaks only TLS 1.0, so the older cases also
  // test that the client negotiates down from TLS 1.3.
  TTlSSLProtocols all;
  for (const auto& [protocol, name] : ProtocolNames()) all.Include(protocol);
  client.SetProtocols(all);
  if (!c.ClientSuites.empty()) client.SetCipherSuites(c.ClientSuites);
  client.SecurityOptions().ServerName = "localhost";
  // The chain as received, and (TLS 1.3) the handshake traffic secrets, which are wiped
  // once the Finished messages are through; the certificate check runs while they live.
  std::vector<std::string> chain;
  TBytes clientHandshakeSecret, serverHandshakeSecret;
  // Must be set before the handshake starts. It runs in the middle of the handshake and writes to
  // the locals above through references.
  client.OnServerCertificateValidation = [&](void*, TTlCertificate*, const std::vector<TTlCertificate*>& list,
                                             TTlCertificateStatusSet& errors) {
    for (TTlCertificate* cert : list) chain.push_back(Hex(cert->GetRawData()));
    // The cast yields null for versions before TLS 1.3, and the two copies then stay empty; the
    // checks for those versions don't use them.
    if (auto* service = dynamic_cast<TTls13HandshakeProtocol*>(HandshakeLayerOf(client).GetService())) {
      clientHandshakeSecret = service->ClientHandshakeTrafficSecret;
      serverHandshakeSecret = service->ServerHandshakeTrafficSecret;
    }
    // The root was made for this run and is in no trust store, so any reported errors are cleared
    // to let the handshake go on. The test compares the chain itself byte for byte instead.
    errors = {};
  };
  client.Connect();
  client.SetIsSecure(true);
  ASSERT_TRUE(client.GetIsSecure());
  TTlSSLSessionInfo* session = client.SessionInfo();
  ASSERT_NE(session, nullptr);
  // Compared by name rather than by enum value, so that a failure prints something like "TLSv1.2".
  EXPECT_EQ(ProtocolName(session->Protocol), ProtocolName(c.Protocol));
  EXPECT_EQ(TCipherSuites::CipherAlgorithmToName(session->CipherAlgorithm), TCipherSuites::CipherAlgorithmToName(c.Suite));

  // The served chain, leaf first.
  EXPECT_TRUE(chain == (std::vector<std::string>{DerHexOfPem(leaf + ".pem"), DerHexOfPem(IntermediateFile())}))
      << chain.size() << " certificates captured";
  ASSERT_NE(session->RemoteCertificate, nullptr);
  EXPECT_EQ(Hex(session->RemoteCertificate->GetRawData()), DerHexOfPem(leaf + ".pem"));

  THandshakeLayer& layer = HandshakeLayerOf(client);
  ASSERT_EQ(layer.Randoms.size(), 64u);
  // The key log is indexed by the client random, which takes up the first 32 of the 64 bytes and
  // so becomes 64 hex digits.
  const std::string clientRandom = Hex(TBytes(layer.Randoms.begin(), layer.Randoms.begin() + 32));
  // Keyed by the labels of the key log format, so that each entry can be looked up directly in
  // what the server wrote.
  std::map<std::string, std::string> ours;
  if (auto* service = dynamic_cast<TTls13HandshakeProtocol*>(layer.GetService())) {
    EXPECT_TRUE(tls13);
    EXPECT_TRUE(service->ClientHandshakeTrafficSecret.empty() && service->ServerHandshakeTrafficSecret.empty())
        << "handshake traffic secrets kept after the handshake";
    // The handshake secrets come from the copies made in the callback, as the service no longer
    // holds them; the application secrets are still read from the service.
    ours = {{"CLIENT_HANDSHAKE_TRAFFIC_SECRET", Hex(clientHandshakeSecret)},
            {"SERVER_HANDSHAKE_TRAFFIC_SECRET", Hex(serverHandshakeSecret)},
            {"CLIENT_TRAFFIC_SECRET_0", Hex(service->ClientApplicationTrafficSecret)},
            {"SERVER_TRAFFIC_SECRET_0", Hex(service->ServerApplicationTrafficSecret)}};
  } else {
    // The cast above also fails for a null service, so that has to be ruled out before the pointer
    // is used.
    ASSERT_NE(layer.GetService(), nullptr);
    // Up to TLS 1.2 the log has a single entry per connection, whose value is the master secret:
    // 48 bytes, or 96 hex digits.
    ours = {{"CLIENT_RANDOM", Hex(layer.GetService()->GetMasterSecret())}};
  }

  // The blank line ends the request. The server closes the connection after its reply, which is
  // what lets ReadUntilClosed finish.
  const std::string request = "GET / HTTP/1.0\r\n\r\n";
  client.WriteBuffer(reinterpret_cast<const uint8_t*>(request.data()), 0, static_cast<int32_t>(request.size()));
  const std::string response = test::ReadUntilClosed(client);
  EXPECT_NE(response.find("HTTP/1.0 200 ok"), std::string::npos) << response.substr(0, 200);
  // s_server handles one connection at a time, so this one has to end before s_client can be
  // served below.
  client.Disconnect();

  // Our secrets are those the server derived for this connection (it logs more labels,
  // such as the exporter secret, which the client does not derive).
  std::map<std::string, std::string> logged = KeyLogOf(keyLog, clientRandom);
  for (const auto& [label, secret] : ours) {
    SCOPED_TRACE(label);
    // Needed next to the comparison: operator[] gives an empty string for a label the server
    // didn't log, and an empty secret of ours would match it.
    EXPECT_FALSE(secret.empty());
    EXPECT_EQ(secret, logged[label]);
  }

  // openssl s_client, offering what our client offered, settles on the same version and suite.
  const TSClientResult reference = RunSClient(server.Port(), SClientOffer(client));
  EXPECT_EQ(reference.Protocol, ProtocolName(session->Protocol));
  const auto& codes = OpenSSLSuites().CodeOfName;
  const auto code = codes.find(reference.Suite);
  // Also catches a failed reference handshake, whose suite is an empty string and has no code.
  ASSERT_NE(code, codes.end()) << "s_client: '" << reference.Suite << "'";
  // Compared by code because the two sides name suites differently; ECDHE-RSA-AES128-GCM-SHA256,
  // for example, is 0xC02F.
  EXPECT_EQ(code->second, CodeOf(session->CipherAlgorithm)) << reference.Suite;
}

const std::vector<TInteropCase> kCases = {
    // TLS 1.3: suites, certificate kinds, groups reached through HelloRetryRequest, forced schemes.
    {"Tls13RsaAes256", kRsa, {"-tls1_3"}, P::spTls13, A::caAES_256_GCM_SHA384, TServe::AnySuite},
    {"Tls13RsaAes128", kRsa, {"-tls1_3"}, P::spTls13, A::caAES_128_GCM_SHA256},
    {"Tls13ChaCha20", kRsa, {"-tls1_3"}, P::spTls13, A::caCHACHA20_POLY1305_SHA256},
    {"Tls13EcdsaP256", kP256, {"-tls1_3"}, P::spTls13, A::caAES_256_GCM_SHA384, TServe::AnySuite},
    {"Tls13EcdsaP384", kP384, {"-tls1_3"}, P::spTls13, A::caAES_256_GCM_SHA384, TServe::AnySuite},
    {"Tls13EcdsaP521", kP521, {"-tls1_3"}, P::spTls13, A::caAES_256_GCM_SHA384, TServe::AnySuite},
    {"Tls13Ed25519", kEd25519, {"-tls1_3"}, P::spTls13, A::caAES_256_GCM_SHA384, TServe::AnySuite},
    {"Tls13Rsa4096", kRsa4096, {"-tls1_3"}, P::spTls13, A::caAES_256_GCM_SHA384, TServe::AnySuite},
    {"Tls13RsaPssKey", kRsaPss, {"-tls1_3"}, P::spTls13, A::caAES_256_GCM_SHA384, TServe::AnySuite},
    {"Tls13RsaPssKeySha384", kRsaPss, {"-tls1_3", "-sigalgs", "rsa_pss_pss_sha384"}, P::spTls13,
     A::caAES_256_GCM_SHA384, TServe::AnySuite},
    {"Tls13RsaPssKeySha512", kRsaPss, {"-tls1_3", "-sigalgs", "rsa_pss_pss_sha512"}, P::spTls13,
     A::caAES_128_GCM_SHA256},
    {"Tls13RsaeSha512", kRsa, {"-tls1_3", "-sigalgs", "rsa_pss_rsae_sha512"}, P::spTls13, A::caAES_256_GCM_SHA384,
     TServe::AnySuite},
    {"Tls13RetryP256", kRsa, {"-tls1_3", "-groups", "P-256"}, P::spTls13, A::caAES_256_GCM_SHA384, TServe::AnySuite},
    {"Tls13RetryP384", kRsa, {"-tls1_3", "-groups", "P-384"}, P::spTls13, A::caAES_256_GCM_SHA384, TServe::AnySuite},
    {"Tls13RetryP521", kRsa, {"-tls1_3", "-groups", "P-521"}, P::spTls13, A::caAES_256_GCM_SHA384, TServe::AnySuite},
    {"Tls13RetryFfdhe2048", kRsa, {"-tls1_3", "-groups", "ffdhe2048"}, P::spTls13, A::caAES_256_GCM_SHA384,
     TServe::AnySuite},
    {"Tls13RetryFfdhe3072", kRsa, {"-tls1_3", "-groups", "ffdhe3072"}, P::spTls13, A::caAES_256_GCM_SHA384,
     TServe::AnySuite},
    {"Tls13RetryFfdhe4096", kRsa, {"-tls1_3", "-groups", "ffdhe4096"}, P::spTls13, A::caAES_128_GCM_SHA256},
    {"Tls13RetryFfdhe6144", kRsa, {"-tls1_3", "-groups", "ffdhe6144"}, P::spTls13, A::caAES_256_GCM_SHA384,
     TServe::AnySuite},
    {"Tls13RetryFfdhe8192", kRsa, {"-tls1_3", "-groups", "ffdhe8192"}, P::spTls13, A::caCHACHA20_POLY1305_SHA256},

    // TLS 1.2: every suite of the default list that OpenSSL serves.
    {"Tls12EcdheRsaAes256Gcm", kRsa, {"-tls1_2"}, P::spTls12, A::caECDHE_RSA_AES_256_GCM_SHA384},
    {"Tls12EcdheRsaAes128Gcm", kRsa, {"-tls1_2"}, P::spTls12, A::caECDHE_RSA_AES_128_GCM_SHA256},
    {"Tls12EcdheRsaChaCha", kRsa, {"-tls1_2"}, P::spTls12, A::caECDHE_RSA_CHACHA20_POLY1305_SHA256},
    {"Tls12EcdheEcdsaAes256Gcm", kP256, {"-tls1_2"}, P::spTls12, A::caECDHE_ECDSA_AES_256_GCM_SHA384},
    {"Tls12EcdheEcdsaAes128Gcm", kP256, {"-tls1_2"}, P::spTls12, A::caECDHE_ECDSA_AES_128_GCM_SHA256},
    {"Tls12EcdheEcdsaChaCha", kP256, {"-tls1_2"}, P::spTls12, A::caECDHE_ECDSA_CHACHA20_POLY1305_SHA256},
    {"Tls12DheRsaAes256Gcm", kRsa, {"-tls1_2"}, P::spTls12, A::caDHE_RSA_AES_256_GCM_SHA384},
    {"Tls12DheRsaAes128Gcm", kRsa, {"-tls1_2"}, P::spTls12, A::caDHE_RSA_AES_128_GCM_SHA256},
    {"Tls12EcdheRsaAes256Sha", kRsa, {"-tls1_2"}, P::spTls12, A::caECDHE_RSA_AES_256_CBC_SHA},
    {"Tls12EcdheRsaAes128Sha", kRsa, {"-tls1_2"}, P::spTls12, A::caECDHE_RSA_AES_128_CBC_SHA},
    {"Tls12EcdheRsaAes256Sha384", kRsa, {"-tls1_2"}, P::spTls12, A::caECDHE_RSA_AES_256_CBC_SHA384},
    {"Tls12EcdheRsaAes128Sha256", kRsa, {"-tls1_2"}, P::spTls12, A::caECDHE_RSA_AES_128_CBC_SHA256},
    {"Tls12EcdheEcdsaAes256Sha", kP256, {"-tls1_2"}, P::spTls12, A::caECDHE_ECDSA_AES_256_CBC_SHA},
    {"Tls12EcdheEcdsaAes128Sha", kP256, {"-tls1_2"}, P::spTls12, A::caECDHE_ECDSA_AES_128_CBC_SHA},
    {"Tls12EcdheEcdsaAes256Sha384", kP256, {"-tls1_2"}, P::spTls12, A::caECDHE_ECDSA_AES_256_CBC_SHA384},
    {"Tls12EcdheEcdsaAes128Sha256", kP256, {"-tls1_2"}, P::spTls12, A::caECDHE_ECDSA_AES_128_CBC_SHA256},
    {"Tls12DheRsaAes256Sha", kRsa, {"-tls1_2"}, P::spTls12, A::caDHE_RSA_AES_256_CBC_SHA},
    {"Tls12DheRsaAes128Sha", kRsa, {"-tls1_2"}, P::spTls12, A::caDHE_RSA_AES_128_CBC_SHA},
    {"Tls12DheRsaAes256Sha256", kRsa, {"-tls1_2"}, P::spTls12, A::caDHE_RSA_AES_256_CBC_SHA256},
    {"Tls12DheRsaAes128Sha256", kRsa, {"-tls1_2"}, P::spTls12, A::caDHE_RSA_AES_128_CBC_SHA256},
    {"Tls12RsaAes256Gcm", kRsa, {"-tls1_2"}, P::spTls12, A::caRSA_AES_256_GCM_SHA384},
    {"Tls12RsaAes128Gcm", kRsa, {"-tls1_2"}, P::spTls12, A::caRSA_AES_128_GCM_SHA256},
    {"Tls12RsaAes256Sha", kRsa, {"-tls1_2"}, P::spTls12, A::caRSA_AES_256_CBC_SHA},
    {"Tls12RsaAes128Sha", kRsa, {"-tls1_2"}, P::spTls12, A::caRSA_AES_128_CBC_SHA},
    {"Tls12RsaAes256Sha256", kRsa, {"-tls1_2"}, P::spTls12, A::caRSA_AES_256_CBC_SHA256},
    {"Tls12RsaAes128Sha256", kRsa, {"-tls1_2"}, P::spTls12, A::caRSA_AES_128_CBC_SHA256},

    // TLS 1.2 ECDHE on every curve the client offers that OpenSSL serves.
    {"Tls12CurveX25519", kRsa, {"-tls1_2", "-groups", "x25519"}, P::spTls12, A::caECDHE_RSA_AES_128_GCM_SHA256},
    {"Tls12CurveP256", kRsa, {"-tls1_2", "-groups", "P-256"}, P::spTls12, A::caECDHE_RSA_AES_128_GCM_SHA256},
    {"Tls12CurveP384", kRsa, {"-tls1_2", "-groups", "P-384"}, P::spTls12, A::caECDHE_RSA_AES_128_GCM_SHA256},
    {"Tls12CurveP521", kRsa, {"-tls1_2", "-groups", "P-521"}, P::spTls12, A::caECDHE_RSA_AES_128_GCM_SHA256},
    {"Tls12CurveSecp256k1", kRsa, {"-tls1_2", "-groups", "secp256k1"}, P::spTls12, A::caECDHE_RSA_AES_128_GCM_SHA256},
    {"Tls12CurveSect283k1", kRsa, {"-tls1_2", "-groups", "sect283k1"}, P::spTls12, A::caECDHE_RSA_AES_128_GCM_SHA256},
    {"Tls12CurveSect283r1", kRsa, {"-tls1_2", "-groups", "sect283r1"}, P::spTls12, A::caECDHE_RSA_AES_128_GCM_SHA256},
    {"Tls12CurveSect409k1", kRsa, {"-tls1_2", "-groups", "sect409k1"}, P::spTls12, A::caECDHE_RSA_AES_128_GCM_SHA256},
    {"Tls12CurveSect409r1", kRsa, {"-tls1_2", "-groups", "sect409r1"}, P::spTls12, A::caECDHE_RSA_AES_128_GCM_SHA256},
    {"Tls12CurveSect571k1", kRsa, {"-tls1_2", "-groups", "sect571k1"}, P::spTls12, A::caECDHE_RSA_AES_128_GCM_SHA256},
    {"Tls12CurveSect571r1", kRsa, {"-tls1_2", "-groups", "sect571r1"}, P::spTls12, A::caECDHE_RSA_AES_128_GCM_SHA256},

    // TLS 1.2 with the server's signature scheme forced, on every certificate kind.
    {"Tls12SigRsaPkcs1Sha1", kRsa, {"-tls1_2", "-sigalgs", "rsa_pkcs1_sha1"}, P::spTls12,
     A::caECDHE_RSA_AES_128_GCM_SHA256},
    {"Tls12SigRsaPkcs1Sha256", kRsa, {"-tls1_2", "-sigalgs", "rsa_pkcs1_sha256"}, P::spTls12,
     A::caECDHE_RSA_AES_128_GCM_SHA256},
    {"Tls12SigRsaPkcs1Sha384", kRsa, {"-tls1_2", "-sigalgs", "rsa_pkcs1_sha384"}, P::spTls12,
     A::caECDHE_RSA_AES_128_GCM_SHA256},
    {"Tls12SigRsaPkcs1Sha512", kRsa, {"-tls1_2", "-sigalgs", "rsa_pkcs1_sha512"}, P::spTls12,
     A::caDHE_RSA_AES_128_GCM_SHA256},
    {"Tls12SigRsaeSha256", kRsa, {"-tls1_2", "-sigalgs", "rsa_pss_rsae_sha256"}, P::spTls12,
     A::caECDHE_RSA_AES_128_GCM_SHA256},
    {"Tls12SigRsaeSha384", kRsa, {"-tls1_2", "-sigalgs", "rsa_pss_rsae_sha384"}, P::spTls12,
     A::caECDHE_RSA_AES_128_GCM_SHA256},
    {"Tls12SigRsaeSha512", kRsa, {"-tls1_2", "-sigalgs", "rsa_pss_rsae_sha512"}, P::spTls12,
     A::caDHE_RSA_AES_256_GCM_SHA384},
    {"Tls12SigPssSha256", kRsaPss, {"-tls1_2", "-sigalgs", "rsa_pss_pss_sha256"}, P::spTls12,
     A::caECDHE_RSA_AES_128_GCM_SHA256},
    {"Tls12SigPssSha384", kRsaPss, {"-tls1_2", "-sigalgs", "rsa_pss_pss_sha384"}, P::spTls12,
     A::caECDHE_RSA_AES_256_GCM_SHA384},
    {"Tls12SigPssSha512", kRsaPss, {"-tls1_2", "-sigalgs", "rsa_pss_pss_sha512"}, P::spTls12,
     A::caDHE_RSA_AES_256_GCM_SHA384},
    {"Tls12SigEcdsaSha1", kP256, {"-tls1_2", "-sigalgs", "ECDSA+SHA1"}, P::spTls12,
     A::caECDHE_ECDSA_AES_128_GCM_SHA256},
    {"Tls12SigEcdsaP256", kP256, {"-tls1_2", "-sigalgs", "ecdsa_secp256r1_sha256"}, P::spTls12,
     A::caECDHE_ECDSA_AES_128_GCM_SHA256},
    {"Tls12SigEcdsaP384", kP384, {"-tls1_2", "-sigalgs", "ecdsa_secp384r1_sha384"}, P::spTls12,
     A::caECDHE_ECDSA_AES_256_GCM_SHA384},
    {"Tls12SigEcdsaP521", kP521, {"-tls1_2", "-sigalgs", "ecdsa_secp521r1_sha512"}, P::spTls12,
     A::caECDHE_ECDSA_AES_256_GCM_SHA384},
    {"Tls12SigEd25519", kEd25519, {"-tls1_2", "-sigalgs", "ed25519"}, P::spTls12, A::caECDHE_ECDSA_AES_128_GCM_SHA256},
    {"Tls12RsaPssKeyDefault", kRsaPss, {"-tls1_2"}, P::spTls12, A::caECDHE_RSA_CHACHA20_POLY1305_SHA256},

    // TLS 1.0 and 1.1.
    {"Tls11EcdheRsa", kRsa, {"-tls1_1"}, P::spTls11, A::caECDHE_RSA_AES_128_CBC_SHA},
    {"Tls11DheRsa", kRsa, {"-tls1_1"}, P::spTls11, A::caDHE_RSA_AES_256_CBC_SHA},
    {"Tls10EcdheEcdsa", kP256, {"-tls1"}, P::spTls1, A::caECDHE_ECDSA_AES_256_CBC_SHA},
    {"Tls10DheRsa", kRsa, {"-tls1"}, P::spTls1, A::caDHE_RSA_AES_128_CBC_SHA},
    {"Tls10Rsa", kRsa, {"-tls1"}, P::spTls1, A::caRSA_AES_128_CBC_SHA},
};

// The name becomes the last part of the test's full name, as in
// OpenSSL/TlSSLClientInteropTest.SessionChainSecretsAndData/Tls10Rsa. GoogleTest requires these
// names to be unique and to consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(OpenSSL, TlSSLClientInteropTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace orv
