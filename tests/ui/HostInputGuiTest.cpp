// Host addresses where they enter, as the user meets them: File > Import Hosts, the Add and
// Edit dialogs and the stored hosts at start, through the real main window and database file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/Core.HostManager.h"
#include "engine/Core.Storage.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/CpuTime.h"
#include "tests/ui/UiTest.h"
#include "ui/GUI.CommandErrors.h"
#include "ui/GUI.HostDialog.h"
#include "ui/GUI.Main.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// Thirty Cyrillic letters: 60 bytes of UTF-8, an ASCII form of 37 characters.
std::string CyrillicLabel() {
  std::string label;
  for (int i = 0; i < 6; ++i) label += "\u0434\u043E\u043C\u0435\u043D";
  return label;
}

class HostInputTest : public test::TUiTest {
protected:
  void TearDown() override {
    SetCommandErrorReporter({});
    Lang().SetCurrLang("English");
    FreeHostManager();
    TUiTest::TearDown();
  }
  static void NoPeers() {
    HostManager().SetCheckFunction([](const std::string&, int32_t, int32_t) -> TCertCheckResult {
      throw Exception("no peer in this test");
    });
  }
  static std::string StoredAddresses() {
    return test::RawValue(DB().FileName(), "SELECT IFNULL(GROUP_CONCAT(ADDRESS || ':' || PORT, ' '), '') FROM "
                                           "(SELECT ADDRESS, PORT FROM HOST ORDER BY ID)");
  }
};

// The texts the window shows: what it tells (Tell) and the errors of its commands.
struct TTold {
  std::vector<QString> Messages;
  std::vector<std::string> Errors;
  explicit TTold(TfmMain& window) {
    window.ShowMessage = [this](const QString& text, bool) { Messages.push_back(text); };
    SetCommandErrorReporter([this](QWidget*, const std::string& message) { Errors.push_back(message); });
  }
};

TEST_F(HostInputTest, ImportHostsTakesOnlyHostNamesFromAFileOfAHostListsSize) {
  NoPeers();
  TfmMain window;
  HostManager().StopChecking();
  TTold told(window);
  const std::filesystem::path dir = Home.Path() / "lists";
  std::filesystem::create_directories(dir);
  std::filesystem::path chosen;
  window.ChooseOpenFile = [&](const QString&, const QString&) { return QString::fromStdString(chosen.string()); };
  const auto import = [&](const std::filesystem::path& file) {
    chosen = file;
    told.Messages.clear();
    told.Errors.clear();
    window.Action("Import Hosts...")->trigger();
  };

  // A UTF-16 file with its byte-order mark (as Windows tools write it), little and big
  // endian: its hosts, not its bytes.
  const std::u16string list = u"one.example\r\ntwo.example:8443\r\n";
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "UTF-16 BE" : "UTF-16 LE");
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t c : list) {
      const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
      bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    std::ofstream(dir / "utf16.txt", std::ios::binary) << bytes;
    import(dir / "utf16.txt");
    EXPECT_EQ(told.Messages, std::vector<QString>{"Imported 2 host(s) from utf16.txt."});
    EXPECT_EQ(StoredAddresses(), "one.example:443 two.example:8443");
    HostManager().RemoveByIDs({HostManager().Hosts(0).ID, HostManager().Hosts(1).ID});
  }

  // Lines that are no host names are refused, each named with its reason.
  const std::string longName = std::string(250, 'a') + ".com";  // 254 characters
  {
    std::ofstream out(dir / "mixed.txt", std::ios::binary);
    out << "good.example:8443\n"
        << std::string("localhost:21001\0junk", 20) << "\n"
        << longName << "\n"
        << "two words.example\n"
        << "tab\tinside.example\n"
        << "\xC3\x28.example\n"  // not UTF-8
        << "last.example\n";
  }
  import(dir / "mixed.txt");
  ASSERT_EQ(told.Messages.size(), 1u);
  const QStringList report = told.Messages[0].split('\n');
  EXPECT_EQ(
      report,
      QStringList({"Imported 2 host(s) from mixed.txt.", "", "Skipped 5 line(s):",
                   "Line 2: localhost:21001\uFFFDjunk (port \"21001\uFFFDjunk\" is not a whole number)",
                   QString::fromStdString("Line 3: " + std::string(80, 'a') + "\u2026 (longer than 253 characters)"),
                   "Line 4: two words.example (not a host name)", "Line 5: tab\tinside.example (not a host name)",
                   "Line 6: \uFFFD(.example (not a host name)"}));
  EXPECT_EQ(StoredAddresses(), "good.example:8443 last.example:443");

  // Of many lines refused, the first 20 are named and the others counted.
  {
    std::ofstream out(dir / "refused.txt", std::ios::binary);
    for (int i = 1; i <= 25; ++i) out << "h/" << i << "\n";
  }
  import(dir / "refused.txt");
  ASSERT_EQ(told.Messages.size(), 1u);
  const QStringList many = told.Messages[0].split('\n');
  ASSERT_EQ(many.size(), 24);
  EXPECT_EQ(many.mid(0, 4), QStringList({"Imported 0 host(s) from refused.txt.", "", "Skipped 25 line(s):",
                                         "Line 1: h/1 (a web address: write the host and port, as h)"}));
  EXPECT_EQ(many[22], "Line 20: h/20 (a web address: write the host and port, as h)");
  EXPECT_EQ(many[23], "... and 5 more");

  // Files that are not a host list are refused whole, at once, and add nothing.
  {
    std::ofstream out(dir / "random.bin", std::ios::binary);
    std::mt19937 random(7);
    std::string block(1 << 20, '\0');
    for (int mb = 0; mb < 5; ++mb) {
      for (char& c : block) c = static_cast<char>(random());
      out << block;
    }
    std::ofstream many(dir / "many.txt");
    for (int i = 0; i <= 10000; ++i) many << "h" << i << ".example\n";
  }
  std::ofstream(dir / "broken-utf16.txt", std::ios::binary) << std::string("\xFF\xFE" "a\0\x00\xDC", 6);
  ASSERT_EQ(mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  const struct {
    const char* File;
    const char* Reason;
  } refused[] = {
      {"random.bin", "it is larger than 4 MB"},
      {"many.txt", "it holds more than 10000 hosts"},
      {"broken-utf16.txt", "its text is neither UTF-8 nor UTF-16"},
      {"fifo.txt", "it is not a regular file"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.File);
    // Should the FIFO be opened for reading, a writer comes after a while to end the wait.
    std::atomic<bool> done{false};
    std::thread writer([&] {
      for (int i = 0; i < 50 && !done; ++i) std::this_thread::sleep_for(100ms);
      if (!done) ::close(::open((dir / "fifo.txt").c_str(), O_WRONLY | O_NONBLOCK));
    });
    const auto start = std::chrono::steady_clock::now();
    import(dir / c.File);
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    writer.join();
    EXPECT_LT(took, 3s);
    ASSERT_EQ(told.Errors.size(), 1u);
    EXPECT_EQ(told.Errors[0], std::string("Cannot import hosts from \"") + c.File + "\": " + c.Reason);
    EXPECT_EQ(StoredAddresses(), "good.example:8443 last.example:443");
  }
}

// A list of the largest size taken goes in as one transaction while the window goes on:
// events posted before the import run while its hosts are stored.
TEST_F(HostInputTest, ALargeListIsImportedWhileTheWindowGoesOn) {
  NoPeers();
  TfmMain window;
  HostManager().StopChecking();
  TTold told(window);
  const std::filesystem::path file = Home.Path() / "large.txt";
  {
    std::ofstream out(file);
    for (int i = 0; i < 10000; ++i) out << "host" << i << ".example," << (1 + i % 65535) << "\n";
  }
  window.ChooseOpenFile = [&](const QString&, const QString&) { return QString::fromStdString(file.string()); };
  int seenDuring = -1;
  QTimer::singleShot(0, [&] { seenDuring = HostManager().Count(); });
  const auto start = std::chrono::steady_clock::now();
  window.Action("Import Hosts...")->trigger();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  EXPECT_EQ(told.Messages, std::vector<QString>{"Imported 10000 host(s) from large.txt."});
  EXPECT_EQ(test::RawValue(DB().FileName(), "SELECT COUNT(*) FROM HOST"), "10000");
  EXPECT_GE(seenDuring, 0) << "no event ran during the import";
  EXPECT_LT(seenDuring, 10000) << "events waited for the end of the import";
}

// A stored address beyond any host name (written by an older version or another tool) is
// left out where it is read, and said so, each for what it is: one too long for a name, one
// beyond ASCII padded past any name's bytes (its ASCII form would fit), and one whose ID does not
// fit in 32 bits, named by the start of its address as the others are; the rows stay as they
// are.
TEST_F(HostInputTest, AStoredAddressBeyondAnyHostNameIsNotLoaded) {
  HostManager().Add("kept.example", 443, "Kept");
  FreeHostManager();
  const std::string huge(1 << 20, 'x');
  test::RawExec(DB().FileName(), "INSERT INTO HOST (ID, ADDRESS, PORT) VALUES (7, '" + huge + "', 443)");
  // Beyond 32 bits too: it is named by the start of its address all the same.
  test::RawExec(DB().FileName(),
                "INSERT INTO HOST (ID, ADDRESS, PORT) VALUES (5000000000, 'y' || substr('" + huge + "', 2), 443)");
  // "b\u00FCcher" and 2100 soft hyphens (4200 bytes), which a look-up drops.
  test::RawExec(DB().FileName(),
                "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 2100) "
                "INSERT INTO HOST (ID, ADDRESS, PORT) SELECT 8, 'b' || char(252) || 'cher' || "
                "group_concat(char(173), '') || '.example', 443 FROM n");
  NoPeers();
  std::vector<QString> told;
  const double start = test::ProcessCpuSeconds();
  TfmMain window;
  window.ShowMessage = [&](const QString& text, bool) { told.push_back(text); };
  window.resize(900, 600);
  window.show();
  QApplication::processEvents();
  window.grab();
  // Generous, in CPU time, which other processes on the machine do not stretch.
  EXPECT_LT(test::ProcessCpuSeconds() - start, 5);
  HostManager().StopChecking();
  ASSERT_EQ(HostManager().Count(), 1);
  EXPECT_EQ(HostManager().Hosts(0).Address, "kept.example");
  ASSERT_EQ(told.size(), 1u);
  // Each address as its first 40 bytes: the second's hold 16 soft hyphens.
  std::string padding;
  for (int i = 0; i < 16; ++i) padding += "\u00AD";
  EXPECT_EQ(told[0].toStdString(),
            "Host " + std::string(40, 'x') +
                "\u2026 (ID 7) is not loaded: its address is longer than a host name can be "
                "(253 characters in its ASCII form)\nHost b\u00FCcher" +
                padding + "\u2026 (ID 8) is not loaded: its address is longer than 4096 bytes\nHost y" +
                std::string(39, 'x') + "\u2026 (ID 5000000000) is not loaded: its ID does not fit in 32 bits");
  EXPECT_EQ(test::RawValue(DB().FileName(), "SELECT length(ADDRESS) FROM HOST WHERE ID = 7"), std::to_string(huge.size()));
  EXPECT_EQ(test::RawValue(DB().FileName(), "SELECT length(CAST(ADDRESS AS blob)) FROM HOST WHERE ID = 8"), "4215");
}

// A stored row whose ID does not fit in 32 bits (another program's) is told in the language
// the window speaks at start. Add Host and Import Hosts, for which the ID after it does not fit
// either, give their new hosts the lowest IDs free: nothing is stored under a cut ID, and
// nothing is refused.
TEST_F(HostInputTest, AnIdBeyond32BitsIsToldInTheWindowsLanguage) {
  HostManager().Add("kept.example", 443, "Kept");
  FreeHostManager();
  test::RawExec(DB().FileName(), "INSERT INTO HOST (ID, ADDRESS, PORT) VALUES (5000000000, 'far.example', 443)");
  NoPeers();
  // A program started in German.
  Settings().SetString(kLanguageKey, "German");
  Lang().SetCurrLang("German");
  ASSERT_EQ(Lang().CurrLang(), "German");
  TfmMain window;
  TTold told(window);
  window.show();
  QApplication::processEvents();
  HostManager().StopChecking();
  EXPECT_EQ(told.Messages, std::vector<QString>{
                               "Host far.example (ID 5000000000) wird nicht geladen: seine ID passt nicht in 32 Bit"});

  QTimer::singleShot(0, [&] {
    auto* d = dynamic_cast<TfmHostDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->leAddress->setText("typed.example");
    ASSERT_TRUE(d->btOK->isEnabled());
    d->btOK->click();
  });
  window.Action("Add Host")->trigger();
  const std::filesystem::path list = Home.Path() / "list.txt";
  std::ofstream(list) << "listed.example\n";
  window.ChooseOpenFile = [&](const QString&, const QString&) { return QString::fromStdString(list.string()); };
  window.Action("Import Hosts...")->trigger();
  EXPECT_EQ(told.Errors, std::vector<std::string>{});
  EXPECT_EQ(
      test::RawQuery(DB().FileName(), "SELECT ID, ADDRESS FROM HOST ORDER BY ID"),
      (test::TRows{
          {"1", "kept.example"}, {"2", "typed.example"}, {"3", "listed.example"}, {"5000000000", "far.example"}}));
  ASSERT_EQ(HostManager().Count(), 3);
}

// What the Add dialog takes is loaded at the next start and the Edit dialog takes it again:
// a name of 253 characters and a final dot, and one of 150 Cyrillic letters (304 bytes of
// UTF-8) whose ASCII form has fewer than 253 characters.
TEST_F(HostInputTest, WhatTheAddDialogTakesIsLoadedAtTheNextStart) {
  NoPeers();
  const std::string label63(63, 'c');
  std::string cyrillic;
  for (int i = 0; i < 5; ++i) cyrillic += (i > 0 ? "." : "") + CyrillicLabel();
  const std::vector<std::string> names = {label63 + "." + label63 + "." + label63 + "." + std::string(61, 'c') + ".",
                                          cyrillic};
  {
    TfmMain window;
    HostManager().StopChecking();
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      QTimer::singleShot(0, [&] {
        auto* d = dynamic_cast<TfmHostDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->leAddress->setText(QString::fromStdString(name));
        EXPECT_TRUE(d->btOK->isEnabled());
        (d->btOK->isEnabled() ? d->btOK : d->btCancel)->click();
      });
      EXPECT_NE(ShowAddHostDialog(&window), nullptr);
    }
  }
  FreeHostManager();
  std::vector<QString> told;
  TfmMain window;
  window.ShowMessage = [&](const QString& text, bool) { told.push_back(text); };
  window.show();
  QApplication::processEvents();
  HostManager().StopChecking();
  EXPECT_TRUE(told.empty()) << told.front().toStdString();
  ASSERT_EQ(HostManager().Count(), 2);
  for (int i = 0; i < 2; ++i) {
    THost& host = HostManager().Hosts(i);
    EXPECT_EQ(host.Address, names[i]);
    QTimer::singleShot(0, [&] {
      auto* d = dynamic_cast<TfmHostDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      EXPECT_TRUE(d->btOK->isEnabled());
      (d->btOK->isEnabled() ? d->btOK : d->btCancel)->click();
    });
    EXPECT_TRUE(ShowEditHostDialog(&window, host));
  }
  EXPECT_EQ(test::RawValue(DB().FileName(), "SELECT COUNT(*) FROM HOST WHERE length(CAST(ADDRESS AS blob)) > 253"), "2");
}

// Edit on stored hosts the dialog would not take (another program's rows): the address and the
// port show as stored, each with its reason under it, and Save with nothing changed leaves the
// row byte for byte; the port box never turns a port it cannot hold into its nearest end. What
// the user changes is judged and stored as always, and Duplicate takes no refused value into
// a new host.
TEST_F(HostInputTest, EditShowsStoredValuesItWouldNotTakeAndSaveKeepsThem) {
  NoPeers();
  const struct {
    const char* Address;  // SQL
    const char* Port;     // SQL
    QString AddressWords;
    QString PortWords;
    QString PortShown;  // the port box's text
  } rows[] = {
      {"'127.0.0.1' || char(0) || '.evil.example'", "443", "not a host name", "", "443"},
      {"'localhost' || char(10) || 'two'", "443", "not a host name", "", "443"},
      {"'https://127.0.0.1:18443/'", "443", "a web address: enter 127.0.0.1 as the host address and 18443 as the port",
       "", "443"},
      {"''", "443", "no address", "", "443"},
      {"'localhost'", "70000", "", "port 70000 is outside 1-65535", "70000"},
      {"'localhost'", "0", "", "port 0 is outside 1-65535", "0"},
      {"'localhost'", "1099511627776", "", "port 1099511627776 is outside 1-65535", "1099511627776"},
      {"'localhost'", "NULL", "", "no port number is stored", "\u2014"},
      {"'localhost'", "'https'", "", "port \"https\" is not a whole number", "https"},
      {"'localhost'", "443.5", "", "port \"443.5\" is not a whole number", "443.5"},
  };
  const std::filesystem::path file = DB().FileName();
  for (size_t i = 0; i < std::size(rows); ++i)
    test::RawExec(file, "INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, PORT, SORT_ORDER) VALUES (" +
                            std::to_string(i + 1) + ", " + rows[i].Address + ", ' Row ', " + rows[i].Port + ", " +
                            std::to_string(i) + ")");
  const std::string stored =
      "SELECT ID, hex(ADDRESS), quote(DISPLAY_NAME), typeof(PORT), quote(PORT), ENABLED, SORT_ORDER, CREATED_AT FROM "
      "HOST ORDER BY ID";
  const test::TRows before = test::RawQuery(file, stored);
  TfmMain window;
  HostManager().StopChecking();
  ASSERT_EQ(HostManager().Count(), static_cast<int32_t>(std::size(rows)));
  const auto visible = [](QLabel* label) { return label->isVisibleTo(label->parentWidget()) ? label->text() : ""; };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(std::string(rows[i].Address) + " port " + rows[i].Port);
    QTimer::singleShot(0, [&] {
      auto* d = dynamic_cast<TfmHostDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(visible(d->lbAddressProblem), rows[i].AddressWords);
      EXPECT_EQ(visible(d->lbPortProblem), rows[i].PortWords);
      EXPECT_EQ(d->sePort->text(), rows[i].PortShown);
      EXPECT_EQ(d->leDisplayName->text(), " Row ");
      EXPECT_TRUE(d->btOK->isEnabled());
      d->btOK->click();
    });
    EXPECT_TRUE(ShowEditHostDialog(&window, HostManager().Hosts(static_cast<int32_t>(i))));
  }
  EXPECT_EQ(test::RawQuery(file, stored), before);

  // Duplicate takes neither a refused address nor a refused port into a new host: Add stays
  // off until the user gives one the rule takes.
  for (const int32_t index : {0, 4, 7}) {
    SCOPED_TRACE(index);
    QTimer::singleShot(0, [&] {
      auto* d = dynamic_cast<TfmHostDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      EXPECT_FALSE(d->btOK->isEnabled());
      d->leAddress->setText("copy.example");
      EXPECT_EQ(d->btOK->isEnabled(), index == 0);
      d->sePort->setValue(8443);
      EXPECT_EQ(visible(d->lbPortProblem), "");
      EXPECT_TRUE(d->btOK->isEnabled());
      d->btOK->click();
    });
    EXPECT_NE(ShowDuplicateHostDialog(&window, HostManager().Hosts(index)), nullptr);
  }
  EXPECT_EQ(test::RawValue(file, "SELECT group_concat(ADDRESS || ':' || PORT, ' ') FROM HOST WHERE ID > 10"),
            "copy.example:8443 copy.example:8443 copy.example:8443");

  // What the user changes is judged and stored: a port chosen in place of 70000, an address
  // typed in place of the web address (a refused one keeps Save off).
  QTimer::singleShot(0, [&] {
    auto* d = dynamic_cast<TfmHostDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->sePort->setValue(8443);
    EXPECT_EQ(d->sePort->text(), "8443");
    EXPECT_EQ(visible(d->lbPortProblem), "");
    d->btOK->click();
  });
  EXPECT_TRUE(ShowEditHostDialog(&window, HostManager().Hosts(4)));
  QTimer::singleShot(0, [&] {
    auto* d = dynamic_cast<TfmHostDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->leAddress->setText("https://127.0.0.1:18443/x");
    EXPECT_FALSE(d->btOK->isEnabled());
    d->leAddress->setText("127.0.0.1");
    d->sePort->setValue(18443);
    EXPECT_EQ(visible(d->lbAddressProblem), "");
    EXPECT_TRUE(d->btOK->isEnabled());
    d->btOK->click();
  });
  EXPECT_TRUE(ShowEditHostDialog(&window, HostManager().Hosts(2)));
  EXPECT_EQ(test::RawQuery(file, "SELECT ADDRESS, typeof(PORT), PORT FROM HOST WHERE ID IN (3, 5) ORDER BY ID"),
            (test::TRows{{"127.0.0.1", "integer", "18443"}, {"localhost", "integer", "8443"}}));
}

// The Add and Edit dialogs refuse what the import refuses, in the same words, and the port's
// preset names a port no preset has as "Custom".
TEST_F(HostInputTest, TheHostDialogRefusesWhatTheImportRefusesInItsWords) {
  NoPeers();
  const auto shownProblem = [](TfmHostDialog& d) {
    QString shown;
    for (QLabel* label : d.findChildren<QLabel*>())
      if (label->isVisibleTo(&d) && label->buddy() == nullptr && label != d.lbPort)
        shown += label->text();
    return shown;
  };
  // The same lines through the import, for its words.
  const std::filesystem::path file = Home.Path() / "same.txt";
  const std::string longName = std::string(254, 'b');
  // Seven labels of 30 Cyrillic letters: 426 bytes, an ASCII form longer than 253 characters.
  std::string longCyrillic;
  for (int i = 0; i < 7; ++i) longCyrillic += (i > 0 ? "." : "") + CyrillicLabel();
  // A name beyond ASCII padded past any name's bytes with soft hyphens, which a look-up drops:
  // its ASCII form would fit, its bytes are too many.
  std::string padded = "a";
  for (int i = 0; i < 2100; ++i) padded += "\xC2\xAD";
  padded += "b.example";
  std::ofstream(file, std::ios::binary) << "https://example.test:8443/path\n"
                                        << std::string("bad\x01name", 8) << "\n"
                                        << longName << "\n"
                                        << longCyrillic << "\n"
                                        << "\xE2\x98\x83.example\n"
                                        << padded << "\n"
                                        << "[2001:db8::1]:abc\n"
                                        << "example.test:abc\n"
                                        << "https://[example.test]:8443/\n";
  {
    TfmMain window;
    HostManager().StopChecking();
    TTold told(window);
    window.ChooseOpenFile = [&](const QString&, const QString&) { return QString::fromStdString(file.string()); };
    window.Action("Import Hosts...")->trigger();
    ASSERT_EQ(told.Messages.size(), 1u);
    const QString report = told.Messages[0];
    const struct {
      std::string Typed;
      QString Words;
      QString DialogWords;       // where the dialog, which has a port box, advises otherwise
      std::string Advised = {};  // the address its advice names
      int AdvisedPort = 0;
    } cases[] = {
        // Each advice is one its reader can follow: a line of a list takes "host:port", the
        // dialog takes the host in its address box and the port in its port box.
        {"https://example.test:8443/path", "a web address: write the host and port, as example.test:8443",
         "a web address: enter example.test as the host address and 8443 as the port", "example.test", 8443},
        {"bad\x01name", "not a host name", ""},
        {longName, "longer than 253 characters", ""},
        {longCyrillic, "longer than 253 characters in its ASCII form", ""},
        // A name beyond ASCII that has no ASCII form to look up (libidn2's reason).
        {"\xE2\x98\x83.example",
         "an international name with no valid ASCII form (string contains a disallowed character)", ""},
        {padded, "longer than 4096 bytes", ""},
        // What follows the colon is no port, after a bracketed address as after a name: in a
        // line of a list, the port is at fault; in the dialog's address box, the address.
        {"[2001:db8::1]:abc", "port \"abc\" is not a whole number", "not a host name"},
        {"example.test:abc", "port \"abc\" is not a whole number", "not a host name"},
        // A name a web address holds in brackets is advised without them, which hold only an
        // IPv6 address.
        {"https://[example.test]:8443/", "a web address: write the host and port, as example.test:8443",
         "a web address: enter example.test as the host address and 8443 as the port", "example.test", 8443},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Typed.substr(0, 40));
      EXPECT_TRUE(report.contains("(" + c.Words + ")")) << report.toStdString();
      QTimer::singleShot(0, [&] {
        auto* d = dynamic_cast<TfmHostDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->leAddress->setText(QString::fromStdString(c.Typed));
        EXPECT_FALSE(d->btOK->isEnabled());
        EXPECT_EQ(shownProblem(*d), c.DialogWords.isEmpty() ? c.Words : c.DialogWords);
        d->btOK->click();  // disabled: nothing happens
        if (!c.Advised.empty()) {
          // The advice followed, the dialog takes it.
          d->leAddress->setText(QString::fromStdString(c.Advised));
          d->sePort->setValue(c.AdvisedPort);
          EXPECT_EQ(shownProblem(*d), "");
          EXPECT_TRUE(d->btOK->isEnabled());
        }
        d->btCancel->click();
      });
      EXPECT_EQ(ShowAddHostDialog(&window), nullptr);
    }
    EXPECT_EQ(HostManager().Count(), 0);
    // After a bracketed address as after a name, what follows the colon is no port; a name in
    // brackets is advised without them.
    for (const char* line : {"Line 7: [2001:db8::1]:abc (port \"abc\" is not a whole number)",
                             "Line 8: example.test:abc (port \"abc\" is not a whole number)",
                             "Line 9: https://[example.test]:8443/ (a web address: write the host and port, as "
                             "example.test:8443)"})
      EXPECT_TRUE(report.contains(line)) << line << "\n" << report.toStdString();
    // The import's advice followed, the import takes it.
    std::ofstream(file, std::ios::binary) << "example.test:8443\n";
    window.Action("Import Hosts...")->trigger();
    EXPECT_EQ(StoredAddresses(), "example.test:8443");
    HostManager().RemoveByIDs({HostManager().Hosts(0).ID});
  }

  // The port's preset follows the port: a preset's port shows the preset, any other "Custom".
  QTimer::singleShot(0, [] {
    auto* d = dynamic_cast<TfmHostDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->cbPortPreset->currentText(), "HTTPS (443)");
    d->sePort->setValue(9441);
    EXPECT_EQ(d->cbPortPreset->currentText(), "Custom");
    EXPECT_EQ(d->GetPort(), 9441);
    d->sePort->setValue(8883);
    EXPECT_EQ(d->cbPortPreset->currentText(), "MQTTS (8883)");
    d->sePort->setValue(9441);
    d->leAddress->setText("custom.example");
    EXPECT_TRUE(d->btOK->isEnabled());
    d->btOK->click();
  });
  THost* added = ShowAddHostDialog(nullptr);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(StoredAddresses(), "custom.example:9441");
  QTimer::singleShot(0, [] {
    auto* d = dynamic_cast<TfmHostDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->cbPortPreset->currentText(), "Custom");
    EXPECT_EQ(d->GetPort(), 9441);
    d->btCancel->click();
  });
  EXPECT_FALSE(ShowEditHostDialog(nullptr, *added));
}

}  // namespace
}  // namespace orv
