// HOST rows whose numbers do not fit what the program works with, and a host edited while
// it is checked, met as a user meets them: rows in the real database file, loaded by the
// host manager and checked by the worker with the real TLS client against `openssl
// s_server` on 127.0.0.1.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "engine/Core.CertWorker.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/engine/EngineHomeTest.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/LoopbackSockets.h"

namespace orv {
namespace {

using test::RawExec;
using test::RawQuery;
using test::TRows;

class HostRowsInteropTest : public test::TEngineHomeTest {
protected:
  void SetUp() override {
    test::MakeSelfSignedCertificate(Certs.Path(), "ec -pkeyopt ec_paramgen_curve:P-256");
    Server = std::make_unique<test::TOpenSSLServer>(std::vector<std::string>{
        "-cert", (Certs.Path() / "cert.pem").string(), "-key", (Certs.Path() / "key.pem").string(), "-quiet"});
    File = DB().FileName();
    Settings().SetInteger("TIMEOUT", 5000);
  }
  void Cycle() {
    TCertCheckThread worker(M);
    worker.DoCheckCycle();
  }

  test::TTempDir Certs;
  std::unique_ptr<test::TOpenSSLServer> Server;
  std::filesystem::path File;
  THostManager& M = HostManager();
};

// Cut to 16 bits, each of these ports is the server's: none may reach it. The host's message
// and its history name each as it is stored, also one beyond 32 bits.
TEST_F(HostRowsInteropTest, PortsOutsideTheRangeAreNeverConnectedTo) {
  const int64_t port = Server->Port();
  const struct {
    int32_t Id;
    int64_t StoredPort;
  } rows[] = {{1, port + 65536}, {2, port - 65536}, {3, port + 65536LL * 65536}, {4, port}, {5, int64_t{1} << 40}};
  for (const auto& r : rows)
    RawExec(File, "INSERT INTO HOST (ID, ADDRESS, PORT, SORT_ORDER) VALUES (" + std::to_string(r.Id) +
                      ", 'localhost', " + std::to_string(r.StoredPort) + ", " + std::to_string(r.Id) + ")");
  M.LoadFromDB();
  Cycle();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.StoredPort);
    M.Lock();
    const THost host = *M.FindByID(r.Id);
    M.Unlock();
    if (r.StoredPort == port) {
      EXPECT_FALSE(host.CertInfo.Fingerprint.empty()) << host.ErrorMessage;  // reached the server
      continue;
    }
    EXPECT_EQ(host.Status, TCertStatus::csUnreachable);
    const std::string message = "Port " + std::to_string(r.StoredPort) + " is outside 1-65535; the host is not checked";
    EXPECT_EQ(host.ErrorMessage, message);
    EXPECT_EQ(test::RawValue(File, "SELECT ERROR_MESSAGE FROM CHECK_HISTORY WHERE HOST_ID = " + std::to_string(r.Id)),
              message);
    EXPECT_EQ(host.CertInfo.Fingerprint, "");
    // The row stays as it was.
    EXPECT_EQ(test::RawValue(File, "SELECT PORT FROM HOST WHERE ID = " + std::to_string(r.Id)),
              std::to_string(r.StoredPort));
  }
}

// Stored hosts the host dialogs would refuse, as another program or an imported configuration
// may hold them: an address with a NUL inside (the part before it names the server), a web
// address naming the server, a space, a line break, a name or an IPv4 address of the server in
// brackets (which an earlier version took and a look-up never finds); a port of 0, NULL, a text or a fraction
// with a name of the server. None is looked up or connected to: the server, which logs each
// ClientHello it reads, sees only the one host of the same rows that the dialogs take. Each
// host is Unreachable with the reason in the dialogs' words, its history says so, and a
// write of the host as Edit then Save makes it (nothing changed) leaves its row byte for byte.
TEST_F(HostRowsInteropTest, StoredHostsTheDialogsWouldRefuseAreNeverContacted) {
  test::TTempDir logDir;
  const std::string log = (logDir.Path() / "server.log").string();
  test::TOpenSSLServer watched(
      {"-cert", (Certs.Path() / "cert.pem").string(), "-key", (Certs.Path() / "key.pem").string(), "-www", "-state"},
      log);
  const std::string port = std::to_string(watched.Port());
  const struct {
    std::string Address;  // SQL
    std::string Port;     // SQL
    std::string Message;  // "" for the host the dialogs take
  } rows[] = {
      {"'localhost'", port, ""},
      {"'127.0.0.1' || char(0) || '.evil.example'", port, "Host address is not a host name; the host is not checked"},
      {"'localhost' || char(0) || '.example.com'", port, "Host address is not a host name; the host is not checked"},
      {"'https://127.0.0.1:" + port + "/'", port, "Host address is a web address; the host is not checked"},
      {"'exa mple.com'", port, "Host address is not a host name; the host is not checked"},
      {"'local' || char(10) || 'host'", port, "Host address is not a host name; the host is not checked"},
      {"''", port, "Host address is empty; the host is not checked"},
      // as an earlier version took them: a name and an IPv4 address in brackets
      {"'[localhost]'", port, "Host address is in brackets but is no IPv6 address; the host is not checked"},
      {"'[127.0.0.1]'", port, "Host address is in brackets but is no IPv6 address; the host is not checked"},
      {"'localhost'", "0", "Port 0 is outside 1-65535; the host is not checked"},
      {"'localhost'", "70000", "Port 70000 is outside 1-65535; the host is not checked"},
      {"'localhost'", "NULL", "No port number is stored; the host is not checked"},
      {"'localhost'", "'https'", "Port \"https\" is not a whole number; the host is not checked"},
      {"'localhost'", port + ".5", "Port \"" + port + ".5\" is not a whole number; the host is not checked"},
  };
  std::string values;
  for (size_t i = 0; i < std::size(rows); ++i)
    values += std::string(i ? ", " : "") + "(" + std::to_string(i + 1) + ", " + rows[i].Address + ", " + rows[i].Port +
              ", " + std::to_string(i) + ")";
  RawExec(File, "INSERT INTO HOST (ID, ADDRESS, PORT, SORT_ORDER) VALUES " + values);
  const std::string stored = "SELECT ID, hex(ADDRESS), typeof(PORT), quote(PORT), DISPLAY_NAME FROM HOST ORDER BY ID";
  const TRows before = RawQuery(File, stored);
  M.LoadFromDB();
  ASSERT_EQ(M.Count(), static_cast<int32_t>(std::size(rows)));
  Cycle();
  // Only the host the dialogs take reached the server.
  const auto hellos = [&] {
    const std::string text = watched.LogOnceItHolds("read client hello");
    size_t count = 0;
    for (size_t at = 0; (at = text.find("read client hello", at)) != std::string::npos; ++at) ++count;
    return count;
  };
  EXPECT_EQ(hellos(), 1u) << test::ReadFile(log);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].Address + " port " + rows[i].Port);
    M.Lock();
    THost& host = *M.FindByID(static_cast<int32_t>(i + 1));
    const THost seen = host;
    // Edit then Save with nothing changed: the host written as it is.
    M.Update(host);
    M.Unlock();
    if (rows[i].Message.empty()) {
      EXPECT_FALSE(seen.CertInfo.Fingerprint.empty()) << seen.ErrorMessage;
      continue;
    }
    EXPECT_EQ(seen.Status, TCertStatus::csUnreachable);
    EXPECT_EQ(seen.ErrorMessage, rows[i].Message);
    EXPECT_EQ(seen.CertInfo.Fingerprint, "");
    EXPECT_EQ(test::RawValue(File, "SELECT ERROR_MESSAGE FROM CHECK_HISTORY WHERE HOST_ID = " + std::to_string(i + 1)),
              rows[i].Message);
  }
  EXPECT_EQ(RawQuery(File, stored), before);
}

// What the host's texts (the table, the tiles, the panel, the reports) show for each stored
// port: a number as always (443 as the bare address), anything else as stored, cut to 40
// characters, and NULL as a dash; never a number the row does not hold. A text that a list
// would read as a number (a control character SQLite keeps it a text by, before or after it)
// is in SQL quotes.
TEST_F(HostRowsInteropTest, APortThatIsNoNumberShowsAsStored) {
  const std::string hundred(100, 'p');
  const struct {
    std::string Port;  // SQL
    std::string Shown;
  } rows[] = {
      {"443", "127.0.0.1"},
      {"8443", "127.0.0.1:8443"},
      {"'abc'", "127.0.0.1:abc"},
      {"443.5", "127.0.0.1:443.5"},
      {"''", "127.0.0.1:"},
      {"NULL", "127.0.0.1:\u2014"},
      {"X'01BB'", "127.0.0.1:X'01BB'"},
      {"'" + hundred + "'", "127.0.0.1:" + hundred.substr(0, 40) + "\u2026"},
      {"'8443' || char(0)", "127.0.0.1:'8443'"},
      {"char(1) || '8443'", "127.0.0.1:'\x01" "8443'"},
      {"'8443' || char(1)", "127.0.0.1:'8443\x01'"},
  };
  for (size_t i = 0; i < std::size(rows); ++i)
    RawExec(File, "INSERT INTO HOST (ID, ADDRESS, PORT, SORT_ORDER) VALUES (" + std::to_string(i + 1) +
                      ", '127.0.0.1', " + rows[i].Port + ", " + std::to_string(i) + ")");
  M.LoadFromDB();
  const std::vector<THostSnapshot> shown = M.GetSnapshot();
  ASSERT_EQ(shown.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].Port);
    EXPECT_EQ(shown[i].GetHostPort(), rows[i].Shown);
  }
}

// Blanks and control characters around a stored address, which the host dialogs leave out
// of what is typed before they judge it: the host is loaded as they take it, however many
// blanks there are (more than the bytes any address may have), and its check reaches the
// server.
TEST_F(HostRowsInteropTest, AnAddressWithBlanksAroundIsCheckedAsTheDialogsTakeIt) {
  const std::string port = std::to_string(Server->Port());
  RawExec(File, "INSERT INTO HOST (ID, ADDRESS, PORT) VALUES (1, ' localhost ', " + port +
                    "), (2, char(9) || 'localhost' || char(10, 13, 0), " + port +
                    "), (3, 'localhost' || printf('%5000s', ''), " + port +
                    "), (4, replace(printf('%5000s', ''), ' ', char(9)) || 'localhost' || char(13, 10), " + port + ")");
  M.LoadFromDB();
  EXPECT_EQ(M.LoadMessages(), std::vector<std::string>{});
  Cycle();
  for (const int32_t id : {1, 2, 3, 4}) {
    SCOPED_TRACE(id);
    M.Lock();
    const THost host = *M.FindByID(id);
    M.Unlock();
    EXPECT_EQ(host.Address, "localhost");
    EXPECT_FALSE(host.CertInfo.Fingerprint.empty()) << host.ErrorMessage;
  }
  // The rows stay as they are.
  EXPECT_EQ(
      RawQuery(File,
               "SELECT ADDRESS IN (' localhost ', char(9) || 'localhost' || char(10, 13, 0)) FROM HOST ORDER BY ID"),
      (TRows{{"1"}, {"1"}, {"0"}, {"0"}}));
  EXPECT_EQ(RawQuery(File, "SELECT length(ADDRESS) FROM HOST WHERE ID > 2 ORDER BY ID"), (TRows{{"5009"}, {"5011"}}));
}

// Stored addresses longer than the host dialogs take, yet short enough to show (a name of 254
// characters, one beyond ASCII whose ASCII form is 265, a text of 4096 bytes) are loaded and
// checked by the same rule: refused as too long, never looked up. One of 4097 bytes is left
// out at loading, said in the rule's terms; the other hosts run.
TEST_F(HostRowsInteropTest, AddressesLongerThanTheRuleAreLoadedAndRefusedByTheCheck) {
  const std::string label63(63, 'c');
  std::string cyrillic;  // seven labels of 30 Cyrillic letters
  for (int i = 0; i < 7; ++i) cyrillic += std::string(i > 0 ? "." : "") + "домендомендомендомендомендомен";
  const std::string tooLong = "Host name is longer than 253 characters; the host is not checked";
  const std::string tooLongAscii = "Host name is longer than 253 characters in its ASCII form; the host is not checked";
  const struct {
    int32_t Id;
    std::string Address;
    std::string Message;  // what the check says, in the dialogs' words
  } rows[] = {{1, "localhost", ""},
              {2, label63 + "." + label63 + "." + label63 + "." + std::string(62, 'c'), tooLong},
              {3, cyrillic, tooLongAscii},
              {4, std::string(4096, 'd'), tooLong},
              {5, std::string(4097, 'e'), ""},
              // judged without the blanks around it, as a dialog judges what is typed
              {6, "   " + std::string(4097, 'f') + "   ", ""}};
  for (const auto& r : rows)
    RawExec(File, "INSERT INTO HOST (ID, ADDRESS, PORT, SORT_ORDER) VALUES (" + std::to_string(r.Id) + ", '" +
                      r.Address + "', " + std::to_string(Server->Port()) + ", " + std::to_string(r.Id) + ")");
  testing::internal::CaptureStderr();
  M.LoadFromDB();
  (void)testing::internal::GetCapturedStderr();
  const auto notLoaded = [](char c, int id) {
    return "Host " + std::string(40, c) + "\u2026 (ID " + std::to_string(id) +
           ") is not loaded: its address is longer than a host name can be (253 characters in its ASCII form)";
  };
  EXPECT_EQ(M.LoadMessages(), (std::vector<std::string>{notLoaded('e', 5), notLoaded('f', 6)}));
  ASSERT_EQ(M.Count(), 4);
  Cycle();
  for (const auto& r : rows) {
    if (r.Id >= 5) continue;
    SCOPED_TRACE(r.Id);
    M.Lock();
    const THost host = *M.FindByID(r.Id);
    M.Unlock();
    if (r.Id == 1) {
      EXPECT_FALSE(host.CertInfo.Fingerprint.empty()) << host.ErrorMessage;
      continue;
    }
    EXPECT_EQ(host.Status, TCertStatus::csUnreachable);
    EXPECT_EQ(host.ErrorMessage, r.Message);
  }
}

// Cut to 32 bits, the ID 4294967297 is host 1's: its results and its removal would land
// on host 1.
TEST_F(HostRowsInteropTest, IdsBeyond32BitsAreNotLoadedAndTheOtherHostsRun) {
  const std::string port = std::to_string(Server->Port());
  RawExec(File, "INSERT INTO HOST (ID, ADDRESS, PORT, SORT_ORDER) VALUES (1, 'localhost', " + port +
                    ", 0), (4294967297, 'big.example', " + port + ", 1)");
  testing::internal::CaptureStderr();
  M.LoadFromDB();
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(M.Count(), 1);
  EXPECT_EQ(M.Hosts(0).Address, "localhost");
  const auto messages = M.LoadMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("4294967297"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("big.example"), std::string::npos) << messages[0];
  EXPECT_NE(said.find(messages[0]), std::string::npos) << said;

  Cycle();
  EXPECT_FALSE(M.Hosts(0).CertInfo.Fingerprint.empty()) << M.Hosts(0).ErrorMessage;
  EXPECT_EQ(RawQuery(File, "SELECT HOST_ID, CHECK_COUNT FROM CHECK_HISTORY"), (TRows{{"1", "1"}}));

  // The ID after the largest does not fit either: a new host takes the lowest one free, never
  // one cut from beyond 32 bits.
  EXPECT_EQ(M.Add("new.example", 443, "").ID, 2);
  EXPECT_EQ(M.Count(), 2);
  M.RemoveByID(1);
  EXPECT_EQ(RawQuery(File, "SELECT ID, ADDRESS FROM HOST ORDER BY ID"),
            (TRows{{"2", "new.example"}, {"4294967297", "big.example"}}));
}

// History rows whose host row is gone, as a program with foreign keys off or an imported
// configuration leaves them (under an ID, a fraction, a text, an ID beyond 32 bits): Add and
// AddHosts (Duplicate, Import Hosts) give new hosts IDs beyond every one of them that a host
// could have, so none is shown as a new host's, and those rows stay as they are. Once such a
// row holds the largest 32-bit ID, new hosts take the lowest IDs that no host and no run uses
// (a fraction counting as the whole number below it), rather than be refused.
TEST_F(HostRowsInteropTest, NewHostsTakeIdsThatNoHostAndNoHistoryUses) {
  RawExec(File,
          "INSERT INTO HOST (ID, ADDRESS, ENABLED) VALUES (1, 'kept.example', 0);"
          "INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS) VALUES (5, '2020-01-01 00:00:00', "
          "'2020-01-02 00:00:00', 0), (7.5, '2020-01-01 00:00:00', '2020-01-02 00:00:00', 0), ('abc', "
          "'2020-01-01 00:00:00', '2020-01-02 00:00:00', 0), (4294967297, '2020-01-01 00:00:00', '2020-01-02 "
          "00:00:00', 0)");
  const std::string history = "SELECT ID, quote(HOST_ID), FIRST_SEEN, LAST_SEEN, CHECK_COUNT FROM CHECK_HISTORY";
  const TRows before = RawQuery(File, history);
  M.LoadFromDB();
  EXPECT_EQ(M.Add("a.example", 443, "").ID, 8);
  M.AddHosts({{"b.example", 443}, {"c.example", 443}});
  EXPECT_EQ(RawQuery(File, "SELECT ID, ADDRESS FROM HOST ORDER BY ID"),
            (TRows{{"1", "kept.example"}, {"8", "a.example"}, {"9", "b.example"}, {"10", "c.example"}}));
  EXPECT_EQ(RawQuery(File, history), before);

  RawExec(File,
          "INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS) VALUES (2147483647, "
          "'2020-01-01 00:00:00', '2020-01-02 00:00:00', 0)");
  const TRows orphans = RawQuery(File, history);
  EXPECT_EQ(M.Add("d.example", 443, "").ID, 2);
  M.AddHosts({{"e.example", 443}, {"f.example", 443}, {"g.example", 443}, {"h.example", 443}});
  EXPECT_EQ(
      RawQuery(File, "SELECT ID, ADDRESS FROM HOST WHERE ID NOT IN (1, 8, 9, 10) ORDER BY ID"),
      (TRows{{"2", "d.example"}, {"3", "e.example"}, {"4", "f.example"}, {"6", "g.example"}, {"11", "h.example"}}));
  EXPECT_EQ(M.Count(), 9);
  EXPECT_EQ(RawQuery(File, history), orphans);
}

// A row of ID 0 (another tool wrote it) is a stored host like any other: Edit changes that
// row and adds none, Remove takes it out of the file, not only out of the window, so that it
// does not come back at the next start.
TEST_F(HostRowsInteropTest, AStoredHostOfIdZeroIsEditedAndRemovedInItsRow) {
  RawExec(File,
          "INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (0, 'zero.example', 0), (1, 'one.example', 1);"
          "INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS) VALUES (0, '2020-01-01 00:00:00', "
          "'2020-01-02 00:00:00', 0)");
  M.LoadFromDB();
  ASSERT_EQ(M.Count(), 2);
  THostEdit edit;
  edit.DisplayName = "Zero";
  M.Update(*M.FindByID(0), edit);
  EXPECT_EQ(RawQuery(File, "SELECT ID, ADDRESS, DISPLAY_NAME FROM HOST ORDER BY ID"),
            (TRows{{"0", "zero.example", "Zero"}, {"1", "one.example", "<null>"}}));

  M.RemoveByIDs({0});
  EXPECT_EQ(RawQuery(File, "SELECT ID FROM HOST ORDER BY ID"), (TRows{{"1"}}));
  EXPECT_EQ(RawQuery(File, "SELECT COUNT(*) FROM CHECK_HISTORY"), (TRows{{"0"}}));
  M.LoadFromDB();
  EXPECT_EQ(M.Count(), 1);
}

// A host edited to another port while its check runs: the old address's result (here the
// peer closing the connection once the edit is made) is neither shown for the host nor
// recorded in its history; the next cycle checks the new address.
TEST_F(HostRowsInteropTest, HostEditedDuringItsCheckTakesNoResultOfTheOldAddress) {
  test::TLoopbackListener old;
  const int32_t id = M.Add("127.0.0.1", old.Port(), "").ID;
  std::thread peer([&] {
    const int fd = old.Accept();
    if (fd < 0) return;
    M.Lock();
    THost* host = M.FindByID(id);
    host->Address = "localhost";
    host->Port = Server->Port();
    M.Update(*host);
    M.Unlock();
    ::close(fd);
  });
  Cycle();
  peer.join();
  M.Lock();
  const THost edited = *M.FindByID(id);
  M.Unlock();
  EXPECT_EQ(edited.ErrorMessage, "");
  EXPECT_NE(edited.Status, TCertStatus::csTLSError);
  EXPECT_EQ(RawQuery(File, "SELECT HOST_ID FROM CHECK_HISTORY"), TRows{});

  Cycle();
  M.Lock();
  const THost checked = *M.FindByID(id);
  M.Unlock();
  EXPECT_FALSE(checked.CertInfo.Fingerprint.empty()) << checked.ErrorMessage;
  EXPECT_EQ(RawQuery(File, "SELECT HOST_ID, CHECK_COUNT FROM CHECK_HISTORY"), (TRows{{std::to_string(id), "1"}}));
}

}  // namespace
}  // namespace orv
