// Host rows as the user meets them in the real program on an X server of its own with a window
// manager, driven by the keyboard: an Edit the database refuses (another program, a sqlite3
// shell, holds it locked), rows another tool wrote (a port that is no number, an address with
// blanks around it), hosts whose texts could read alike (an IPv6 address with a port, hosts on
// one address), and history rows whose host row is gone. What the window shows is read in the
// reports it saves (File > Save As: the host column is the table's), in what it copies to the
// clipboard (xclip pastes it), its message boxes and labels as a screen reader reads them, and
// the database straight from the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.Strings.h"
#include "engine/Core.Storage.h"
#include "tests/app/AccessibleSession.h"
#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/app/ProgramOnX.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/HostsFile.h"
#include "tests/support/Python.h"
#include "tests/support/SQLiteShell.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

class HostRowsAppTest : public test::TAppDataTest {
protected:
  // Starts the program on x in its home (where its file dialogs open), with the accessibility
  // bus when a session is given, and activates its window; Window is its id.
  test::TProcess Start(const test::TXvfb& x, const test::TAccessibleSession* session = nullptr) {
    std::vector<std::string> env = Environment(x.Display);
    if (session != nullptr)
      for (const std::string& word : session->EnvironmentWords()) env.push_back(word);
    test::TProcess app = test::Spawn(env, Errors, {"/usr/bin/env", "-C", Home.Path().string()});
    Pid = std::to_string(app.Pid);
    Window = x.FirstWindow(120, "--onlyvisible --pid " + Pid + " --name '^Orvanta$'");
    if (!Window.empty()) x.X("xdotool windowactivate --sync " + Window + " >/dev/null");
    return app;
  }
  // The values of the report the window saves in a format (0 HTML, 1 CSV, 2 text, 3 XML, 4
  // JSON) as the reader of that format reads them, one a line; the reader fails on a file
  // that is not valid in its format.
  std::string SavedReport(const test::TXvfb& x, const std::string& name, int format) {
    static const char* const kExtensions[] = {"htm", "csv", "txt", "xml", "json"};
    EXPECT_EQ(x.X(test::SaveAsSteps(name, format)), "told\n--\n");
    const std::filesystem::path file = Home.Path() / (name + "." + kExtensions[format]);
    return test::RunCommand(test::kPython + " '" + build::SourcePath("tests/support/report_values.py") + "' '" +
                            file.string() + "'");
  }
  // Saves the window's report (as name) in each format, and expects each of hosts in it as a
  // value of its own; the values of each report, by format.
  std::vector<std::string> ExpectInEachReport(const test::TXvfb& x, const std::string& name,
                                              const std::vector<std::string>& hosts) {
    static const char* const kFormats[] = {"HTML", "CSV", "text", "XML", "JSON"};
    std::vector<std::string> reports;
    for (int format = 0; format < 5; ++format) {
      SCOPED_TRACE(kFormats[format]);
      const std::string& values = reports.emplace_back(SavedReport(x, name, format));
      for (const std::string& host : hosts) {
        // The text report lays its columns out in lines; the others hold each value alone.
        const bool found = format == 2 ? values.find(host + " ") != std::string::npos : HasLine(values, host);
        EXPECT_TRUE(found) << host << " in\n" << values;
      }
    }
    return reports;
  }
  // Return on the table's focused row opens Edit; the display name is replaced by name and
  // Save pressed (Return). Waits until the dialog has gone.
  void RenameInEdit(const test::TXvfb& x, const std::string& name) {
    x.X("xdotool key Return");
    const std::string edit = x.FirstWindow(60, "--all --onlyvisible --pid " + Pid + " --name '^Edit Host$'");
    ASSERT_FALSE(edit.empty()) << "Edit Host did not open";
    x.X("xdotool windowactivate --sync " + edit + " >/dev/null; sleep 0.5; xdotool key Tab ctrl+a; xdotool type '" +
        name + "'; xdotool key Return");
    WaitUntilGone(x, "Edit Host");
  }
  void WaitUntilGone(const test::TXvfb& x, const std::string& title) {
    std::string open = "?";
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         !open.empty() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms))
      open = x.X("xsearch 0 --all --onlyvisible --pid " + Pid + " --name '^" + title + "$'; true");
    ASSERT_TRUE(open.empty()) << title << " did not close";
  }
  // Waits until sql gives want (up to a minute); the last value it gave.
  std::string WaitFor(const std::string& sql, const std::string& want) const {
    std::string got;
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         (got = test::RawValue(File, sql)) != want && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(100ms);
    return got;
  }
  // What the program put on the clipboard, as another program pastes it; empty when nothing
  // came within 20 s.
  static std::string Clipboard(const test::TXvfb& x) {
    std::string text;
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         (text = x.X("xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null; true")).empty() &&
         std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(100ms);
    return text;
  }
  // File > Import Hosts of file, its path typed into the dialog: what the message that follows
  // says, read as a screen reader reads it, once answered.
  std::string ImportHosts(const test::TXvfb& x, const test::TProcess& app, const std::filesystem::path& file) {
    x.X("xdotool windowactivate --sync " + Window + " >/dev/null; xdotool key alt+f; sleep 0.5; xdotool key i");
    if (x.FirstWindow(30, "--onlyvisible --pid " + Pid + " --name '^Import Hosts'").empty())
      return "Import Hosts did not open";
    x.X("sleep 1; xdotool type '" + file.string() + "'; sleep 0.3; xdotool key Return");
    return test::Answer(x, app.Pid, "Return");
  }
  // Runs the program where host names resolve as Hosts (a hosts file) says, in a network of its
  // own, so that the hosts it checks reach nothing outside, on an X server with the accessibility
  // bus, and Steps in it: what they told, then "== end" and how the program exited.
  std::string RunInANetworkOfItsOwn(const std::string& hosts,
                                    const std::function<std::string(const test::TXvfb&, test::TProcess&)>& steps) {
    return test::RunWithHostsFile(
        hosts,
        [&] {
          test::TXvfb x(1024, 768);
          test::TWindowManager wm(x);
          test::TAccessibleSession session;
          test::TProcess app = Start(x, &session);
          if (Window.empty()) return "no window\n" + test::ReadFile(Errors);
          const std::string said = steps(x, app);
          return said + "== end\nexit " + std::to_string(Terminate(app)) + "\n";
        },
        true);
  }
  // Writes text into the file name of the program's home.
  void Keep(const std::string& name, const std::string& text) const {
    std::ofstream(Home.Path() / name, std::ios::binary) << text;
  }
  // What the program copied to the clipboard on keys (xdotool words, its window activated
  // first); the clipboard is emptied before, so that what is pasted is the copy's.
  std::string Copied(const test::TXvfb& x, const std::string& keys) const {
    x.X("printf '' | xclip -selection clipboard; xdotool windowactivate --sync " + Window + " " + keys);
    return Clipboard(x);
  }
  // The xdotool words that open the headings' menu with a right click on the headings and press
  // keys there (an item by its key).
  std::string HeadingsMenu(const std::string& keys) const {
    return "mousemove --window " + Window + " 240 135 click 3 sleep 0.7 key " + keys;
  }
  // The steps that save the rows as file with the headings' menu's Save to File; they print
  // "saved".
  std::string SaveToFileSteps(const std::filesystem::path& file) const {
    return test::OpenFromMainWindow(HeadingsMenu("s"), "^Save to File") + "xdotool type '" + file.string() +
           "'; sleep 0.3; xdotool key Return; sleep 1; echo saved";
  }
  // Imports each file of the home in turn: for each, "== " and its name, what the message said,
  // "-- rows" and the rows it added (address and port between a tab, a line each), the hosts
  // after ID last counted as added.
  std::string ImportEach(const test::TXvfb& x, const test::TProcess& app, const std::vector<std::string>& files,
                         int64_t last) {
    std::string said;
    for (const std::string& file : files) {
      said += "== " + file + "\n" + ImportHosts(x, app, Home.Path() / file) + "-- rows\n";
      for (const std::vector<std::string>& row : test::RawQuery(
               File, "SELECT ID, ADDRESS, PORT FROM HOST WHERE ID > " + std::to_string(last) + " ORDER BY ID")) {
        said += row[1] + "\t" + row[2] + "\n";
        last = std::stoll(row[0]);
      }
    }
    return said;
  }
  // What ImportEach told in Seen of the import of File: the message's lines, and the rows added.
  struct TImported {
    std::vector<std::string> Said;
    test::TRows Added;
  };
  static TImported Imported(const std::string& seen, const std::string& file) {
    TImported imported;
    const size_t start = seen.find("== " + file + "\n");
    if (start == std::string::npos) return imported;
    const std::vector<std::string> lines = SplitString(seen.substr(start, seen.find("\n== ", start) - start), '\n');
    bool rows = false;
    for (size_t i = 1; i < lines.size(); ++i) {
      if (lines[i] == "-- rows")
        rows = true;
      else if (rows)
        imported.Added.push_back(SplitString(lines[i], '\t'));
      else
        imported.Said.push_back(lines[i]);
    }
    return imported;
  }
  // Lays seed (hosts and check history, all of that history the host gone's), and then has a
  // sqlite3 shell delete the host gone, foreign keys being off there: its history rows (as many
  // as orphans) stay behind. Add Host then adds 127.0.0.1 at a port that refuses connections:
  // it takes the ID want, with no message; its first result is a run of its own, checked once;
  // and the rows left behind stay as they are.
  void AddHostBesideTheHistoryOfAGoneHost(const std::string& seed, const std::string& gone, size_t orphans,
                                          const std::string& want) {
    (void)DB();
    FreeDB();
    test::RawExec(File, seed);
    test::TSQLiteShell other(File);
    EXPECT_EQ(other.Run("DELETE FROM HOST WHERE ID = " + gone + ";"), "");
    other.Quit();
    const test::TRows before = test::RawQuery(File, "SELECT * FROM CHECK_HISTORY ORDER BY ID");
    ASSERT_EQ(before.size(), orphans);
    const test::TRefusingPort refusing;
    test::TXvfb x(1024, 768);
    test::TWindowManager wm(x);
    test::TProcess app = Start(x);
    ASSERT_FALSE(Window.empty()) << test::ReadFile(Errors);
    x.X("xdotool key ctrl+n");
    const std::string add = x.FirstWindow(60, "--all --onlyvisible --pid " + Pid + " --name '^Add Host$'");
    ASSERT_FALSE(add.empty()) << "Add Host did not open";
    x.X("xdotool windowactivate --sync " + add + " >/dev/null; sleep 0.5; xdotool type 127.0.0.1; xdotool key " +
        "Tab Tab ctrl+a; xdotool type " + std::to_string(refusing.Port) + "; xdotool key Return");
    WaitUntilGone(x, "Add Host");
    ASSERT_EQ(WaitFor("SELECT COUNT(*) FROM HOST WHERE ADDRESS = '127.0.0.1'", "1"), "1");
    EXPECT_EQ(test::RawValue(File, "SELECT ID FROM HOST WHERE ADDRESS = '127.0.0.1'"), want);
    // Its first result: one run of its own, checked once.
    EXPECT_EQ(WaitFor("SELECT COUNT(*) FROM CHECK_HISTORY WHERE HOST_ID = " + want, "1"), "1");
    EXPECT_EQ(test::RawValue(File, "SELECT COUNT(*) FROM CHECK_HISTORY WHERE HOST_ID = " + want +
                                       " AND FIRST_SEEN >= datetime('now', 'localtime', '-1 hour')"),
              "1");
    EXPECT_EQ(test::RawQuery(File, "SELECT CHECK_COUNT, STATUS FROM CHECK_HISTORY WHERE HOST_ID = " + want),
              (test::TRows{{"1", "5"}}));
    EXPECT_EQ(x.X("xsearch 0 --all --onlyvisible --pid " + Pid + " --name '^Error$'; true"), "") << "a message came";
    EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
    EXPECT_EQ(test::RawQuery(File, "SELECT * FROM CHECK_HISTORY WHERE HOST_ID = " + gone + " ORDER BY ID"), before);
  }
  static bool HasLine(const std::string& text, const std::string& line) {
    const std::vector<std::string> lines = SplitString(text, '\n');
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::string Pid, Window;
};

const char* const kRows =
    "SELECT ID, hex(ADDRESS), quote(DISPLAY_NAME), typeof(PORT), quote(PORT), ENABLED, SORT_ORDER, CREATED_AT FROM "
    "HOST ORDER BY ID";

// Edit, a new display name, Save while a sqlite3 shell holds the database inside BEGIN
// EXCLUSIVE past the program's wait: the message says the change was not stored, and the
// window (its report) keeps the name the database holds. Once the shell lets go, the window
// and the database agree, and the same Edit is stored and shown.
TEST_F(HostRowsAppTest, AnEditTheDatabaseRefusesLeavesTheHostAsStored) {
  MakeOurs(File, "mine");
  test::RawExec(File, "UPDATE HOST SET DISPLAY_NAME = 'Old name' WHERE ID = 1");
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  test::TProcess app = Start(x, &session);
  ASSERT_FALSE(Window.empty()) << test::ReadFile(Errors);
  // The start's own write (the old history it deletes) is done before the shell takes the file.
  ASSERT_TRUE(test::WaitUntilOldHistoryIsPurged(File));
  const test::TRows before = test::RawQuery(File, kRows);
  {
    test::TSQLiteShell other(File);
    EXPECT_EQ(other.Run(".timeout 10000\nBEGIN EXCLUSIVE;"), "");
    x.X("xdotool key Tab key Home");
    RenameInEdit(x, "New name");
    const std::string told = test::TAccessibleSession::MessageBoxesOf(app.Pid);
    EXPECT_NE(told, "") << "no message";
    EXPECT_NE(told.find("locked"), std::string::npos) << told;
    x.X("xdotool windowactivate --sync \"$(xsearch 30 --all --onlyvisible --pid " + Pid +
        " --name '^Error$' | head -n 1)\" key Return");
    WaitUntilGone(x, "Error");
    // Under the lock still: the window shows the host as the database holds it.
    const std::string shown = SavedReport(x, "locked", 2);
    EXPECT_NE(shown.find("Old name"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("New name"), std::string::npos) << shown;
    EXPECT_EQ(other.Run("ROLLBACK;"), "");
  }
  EXPECT_EQ(test::RawQuery(File, kRows), before);
  const std::string after = SavedReport(x, "after", 2);
  EXPECT_NE(after.find("Old name"), std::string::npos) << after;
  EXPECT_EQ(after.find("New name"), std::string::npos) << after;

  // Without the lock the same Edit is stored, and shown.
  x.X("xdotool windowactivate --sync " + Window + " >/dev/null");
  RenameInEdit(x, "New name");
  EXPECT_EQ(WaitFor("SELECT DISPLAY_NAME FROM HOST WHERE ID = 1", "New name"), "New name");
  const std::string stored = SavedReport(x, "stored", 2);
  EXPECT_NE(stored.find("New name"), std::string::npos) << stored;
  EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
}

// Ports another tool stored as a text, a fraction and NULL: each host's run says why it is not
// checked, naming the value (only NULL is "no port number"; a text a list would read as a port
// number in the quotes the host is written with); Edit shows the same reason; and every report
// format names each port as stored (a dash for NULL), never as port 0 or as 443, in files its
// format's reader takes.
TEST_F(HostRowsAppTest, APortThatIsNoNumberIsNamedAsStored) {
  (void)DB();
  FreeDB();
  test::RawExec(File,
                "INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, PORT, SORT_ORDER) VALUES (1, '127.0.0.1', 'Text', 'abc', "
                "0), (2, '127.0.0.1', 'Fraction', 443.5, 1), (3, '127.0.0.1', 'Null', NULL, 2), "
                "(4, '127.0.0.1', 'Quoted', '8443' || char(0), 3)");
  const test::TRows before = test::RawQuery(File, kRows);
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  test::TProcess app = Start(x, &session);
  ASSERT_FALSE(Window.empty()) << test::ReadFile(Errors);
  ASSERT_EQ(WaitFor("SELECT COUNT(DISTINCT HOST_ID) FROM CHECK_HISTORY", "4"), "4");
  EXPECT_EQ(test::RawQuery(File, "SELECT HOST_ID, ERROR_MESSAGE FROM CHECK_HISTORY ORDER BY HOST_ID"),
            (test::TRows{{"1", "Port \"abc\" is not a whole number; the host is not checked"},
                         {"2", "Port \"443.5\" is not a whole number; the host is not checked"},
                         {"3", "No port number is stored; the host is not checked"},
                         {"4", "Port \"'8443'\" is not a whole number; the host is not checked"}}));

  // Edit of the first row gives the same reason under the port.
  x.X("xdotool key Tab key Home key Return");
  const std::string edit = x.FirstWindow(60, "--all --onlyvisible --pid " + Pid + " --name '^Edit Host$'");
  ASSERT_FALSE(edit.empty()) << "Edit Host did not open";
  std::string labels;
  for (const auto until = std::chrono::steady_clock::now() + 30s;
       !HasLine(labels, "port \"abc\" is not a whole number") && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(200ms)) {
    try {
      labels = test::RunCommand(test::TAccessibleSession::NamesOfRoleCommand(Pid, "label"));
    } catch (const std::exception&) {
      // not on the accessibility bus yet
    }
  }
  EXPECT_TRUE(HasLine(labels, "port \"abc\" is not a whole number")) << labels;
  x.X("xdotool windowactivate --sync " + edit + " key Escape");
  WaitUntilGone(x, "Edit Host");

  for (const std::string& values :
       ExpectInEachReport(x, "ports", {"127.0.0.1:abc", "127.0.0.1:443.5", "127.0.0.1:\u2014", "127.0.0.1:'8443'"}))
    EXPECT_EQ(values.find("127.0.0.1:0"), std::string::npos) << values;
  EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
  EXPECT_EQ(test::RawQuery(File, kRows), before);
}

// 2001:db8::1 on port 8443 and 2001:db8::1:8443 on port 443, two hosts whose texts read alike
// when an IPv6 address is followed by its port after a colon: the rows copied from the table
// and every report format keep them apart, an address holding a colon written in brackets (and
// each format's reader takes the file); the copied Host column, imported with Import Hosts,
// adds the same two hosts on the same ports.
TEST_F(HostRowsAppTest, AnIPv6HostWithAPortIsWrittenInBracketsAndImportedAsItself) {
  (void)DB();
  FreeDB();
  test::RawExec(File,
                "INSERT INTO HOST (ID, ADDRESS, PORT, ENABLED, SORT_ORDER) VALUES (1, '2001:db8::1', 8443, 0, 0), "
                "(2, '2001:db8::1:8443', 443, 0, 1)");
  const std::vector<std::string> hosts{"[2001:db8::1]:8443", "[2001:db8::1:8443]"};
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  test::TProcess app = Start(x, &session);
  ASSERT_FALSE(Window.empty()) << test::ReadFile(Errors);

  // Every row copied (Ctrl+A, Ctrl+C in the table), a line each: the Host column is its second
  // field.
  x.X("xdotool key Tab key Home key ctrl+a key ctrl+c");
  const std::string copied = Clipboard(x);
  std::vector<std::string> column;
  for (const std::string& line : SplitString(copied, '\n')) {
    const std::vector<std::string> fields = SplitString(line, '\t');
    if (fields.size() > 1) column.push_back(fields[1]);
  }
  EXPECT_EQ(column, hosts) << copied;

  (void)ExpectInEachReport(x, "hosts", hosts);

  const std::filesystem::path list = Home.Path() / "copied.txt";
  {
    std::ofstream out(list);
    for (const std::string& host : column) out << host << "\n";
  }
  EXPECT_EQ(ImportHosts(x, app, list), "Imported 2 host(s) from copied.txt.\n");
  EXPECT_EQ(WaitFor("SELECT COUNT(*) FROM HOST", "4"), "4");
  EXPECT_EQ(test::RawQuery(File, "SELECT ADDRESS, PORT FROM HOST WHERE ID > 2 ORDER BY ID"),
            (test::TRows{{"2001:db8::1", "8443"}, {"2001:db8::1:8443", "443"}}));
  EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
}

// Every text the window writes of its hosts, imported with File > Import Hosts into the list,
// gives back the hosts it lists on their ports, and adds nothing for a host the rule refuses but
// names it with its reason; never a title, a heading or a name for a host. The table holds IPv6
// addresses on odd ports and one whose last group reads like a port, a name written right to
// left (which the table sets apart), two names told apart only past the fourth mark on a letter
// (which the table leaves out), a host whose cell a spreadsheet would run, display names a
// report's title and headings hold or a list takes as a comment, and rows another tool stored:
// ports that are no number (a text, NULL), an address holding a comma, one starting with an
// apostrophe before a dash, one with a line break, a port out of range. The outputs: the Host
// column copied, the rows copied (Ctrl+A, Ctrl+C) and by Copy All, the rows saved (Save to File),
// and the report in each format. The program runs in a network of its own whose names are the
// test's, so that the imported hosts, checked at once, reach nothing outside.
TEST_F(HostRowsAppTest, EveryOutputOfTheTableReadsBackAsItsHosts) {
  const std::string rtl = "\u05E9\u05DC\u05D5\u05DD", marks6 = "e\u0300\u0301\u0302\u0303\u0304\u0306.example",
                    marks4 = "e\u0300\u0301\u0302\u0303.example";
  (void)DB();
  FreeDB();
  // Address, display name and port, as SQL; all disabled, in this order.
  const std::vector<std::string> rows{
      "'2001:db8::1', 'Orvanta', 8443",
      "'::1', 'Name', 9443",
      "'2001:db8::1:8443', NULL, 443",
      "'" + rtl + ".example', '" + rtl + "', 8443",
      "'" + marks6 + "', NULL, 443",
      "'" + marks4 + "', NULL, 443",
      "'-lead.example', '#1, \"quoted\"' || char(9) || 'and' || char(10) || 'broken', 8443",
      "'127.0.0.1', 'Host', 'abc'",
      "'127.0.0.1', NULL, NULL",
      "'evil.example,8443', 'Comma', 443",
      "'''-lead.example', 'Guarded', 443",
      "'127.0.0.1' || char(10) || '.evil.example', 'Broken', 443",
      "'127.0.0.1', 'Far', 70000",
  };
  for (size_t i = 0; i < rows.size(); ++i)
    test::RawExec(File, "INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, PORT, ENABLED, SORT_ORDER) VALUES (" +
                            std::to_string(i + 1) + ", " + rows[i] + ", 0, " + std::to_string(i) + ")");
  // What each output gives back, from the rule: the hosts the rule takes, in the table's order,
  // and for each other row its reason. A control character in a copy or the text report is its
  // symbol, which has no ASCII form.
  const test::TRows hosts{{"2001:db8::1", "8443"},    {"::1", "9443"}, {"2001:db8::1:8443", "443"},
                          {rtl + ".example", "8443"}, {marks6, "443"}, {marks4, "443"},
                          {"-lead.example", "8443"}};
  const auto reasons = [](bool symbols) {
    return std::vector<std::string>{"(port \"abc\" is not a whole number)",
                                    "(port \"\u2014\" is not a whole number)",
                                    "(not a host name)",
                                    "(not a host name)",
                                    symbols ? "(an international name with no valid ASCII form (" : "(not a host name)",
                                    "(port 70000 is outside 1-65535)"};
  };
  // The names the imported hosts are looked up by, in their ASCII form (Python's own IDNA).
  const std::string ascii = test::RunCommand(test::kPython +
                                             " -c \"import sys; print(' '.join(n.encode('idna').decode() for n in "
                                             "sys.argv[1:]))\" '" +
                                             rtl + ".example' '" + marks6 + "' '" + marks4 + "'");
  const std::vector<std::string> outputs{"host-column.txt", "copied-rows.txt", "all-rows.txt",
                                         "saved-rows.txt",  "report.htm",      "report.csv",
                                         "report.txt",      "report.xml",      "report.json"};
  const std::string seen =
      RunInANetworkOfItsOwn("127.0.0.1 -lead.example " + ascii, [&](const test::TXvfb& x, test::TProcess& app) {
        std::string said;
        x.X("xdotool key Tab key Home key ctrl+a");
        Keep(outputs[0], Copied(x, HeadingsMenu("c; sleep 0.5; xdotool key h")));
        Keep(outputs[1], Copied(x, "key ctrl+c"));
        Keep(outputs[2], Copied(x, HeadingsMenu("a")));
        said += x.X(SaveToFileSteps(Home.Path() / outputs[3]));
        for (int format = 0; format < 5; ++format) said += x.X(test::SaveAsSteps("report", format));
        return said + ImportEach(x, app, outputs, static_cast<int64_t>(rows.size()));
      });
  SCOPED_TRACE(seen);
  EXPECT_NE(seen.find("saved\ntold\n--\ntold\n--\ntold\n--\ntold\n--\ntold\n--\n== "), std::string::npos)
      << test::ReadFile(Errors);
  EXPECT_NE(seen.find("== end\nexit 0\n"), std::string::npos) << test::ReadFile(Errors);
  for (const std::string& output : outputs) {
    SCOPED_TRACE(output);
    const auto [said, added] = Imported(seen, output);
    ASSERT_FALSE(said.empty());
    const std::string format = output.substr(output.find('.') + 1);
    if (format == "htm" || format == "xml" || format == "json") {
      const std::string name = format == "htm" ? "HTML" : format == "xml" ? "XML" : "JSON";
      EXPECT_EQ(said[0], "Cannot import hosts from \"" + output + "\": it is a document in " + name +
                             ", not a list of hosts; Import Hosts reads the reports of Orvanta saved as CSV or text");
      EXPECT_TRUE(added.empty());
      continue;
    }
    EXPECT_EQ(said[0], "Imported 7 host(s) from " + output + ".");
    const std::vector<std::string> want = reasons(format != "csv");
    ASSERT_EQ(said.size(), want.size() + 3);
    EXPECT_EQ(said[2], "Skipped 6 line(s):");
    for (size_t i = 0; i < want.size(); ++i) {
      const std::string& line = said[i + 3];
      EXPECT_TRUE(line.starts_with("Line ")) << line;
      EXPECT_NE(line.find(want[i], line.find(": ")), std::string::npos) << line << "\nwant " << want[i];
    }
    // A skipped row copied from the table shows its tabs as tabs.
    if (output.ends_with("-rows.txt")) {
      EXPECT_EQ(said[3], "Line 8: Host\t127.0.0.1:abc\t-\t-\tPending (port \"abc\" is not a whole number)");
    }
    EXPECT_EQ(added, hosts);
  }
}

// A list the table writes is read back as the list it is whatever its first row holds, and a
// row the rule refuses reads back refused, never as another host: rows whose names start as
// markup, JSON, a comment or a formula, and rows another tool stored that the rule refuses, each
// made the first (the only) row of its list by the filter, copied (Ctrl+C, Copy All: the same
// lines) and saved (Save to File: those lines, each ended). The first give back their hosts.
// The others are refused in every output for the reason a stored host's check and Edit give: a
// name in brackets, which an earlier version stored (a bracketed IDN), never read as the name
// inside; an address holding a colon and a port on port 443 (`evil.example:8443`, `[::1]:8443`),
// never read as that address on that port; a port stored as "8443" and a NUL, never read as
// 8443. The Host column, the CSV and the text report of all rows read back alike, and so does
// the detail panel's text copied (Ctrl+A, Ctrl+C in the panel) for a host written right to left,
// which the panel sets apart on screen. The program runs in a network of its own whose names are
// the test's, so that the imported hosts, checked at once, reach nothing outside.
TEST_F(HostRowsAppTest, AListTheTableWritesReadsBackWhateverItsFirstRowHolds) {
  const std::string rtl = "\u05E9\u05DC\u05D5\u05DD.example", idn = "[b\u00FCcher.example]";
  (void)DB();
  FreeDB();
  // Address, display name and port, as SQL; all disabled, in this order. Each filter shows its
  // row alone. What each row gives back, from the rule: the host on its port, or the reason it
  // is refused.
  const struct {
    std::string Row, Filter;
    std::vector<std::string> Host;
    std::string Reason = {};
  } rows[] = {
      {"'" + idn + "', NULL, 8443", "cher", {}, "(in brackets, which hold only an IPv6 address)"},
      {"'127.0.0.1', '<b>Shop</b>', 8441", "<b>", {"127.0.0.1", "8441"}},
      {"'127.0.0.1', '{prod} api', 8442", "{prod}", {"127.0.0.1", "8442"}},
      {"'127.0.0.1', '#1 shop', 8443", "#1", {"127.0.0.1", "8443"}},
      {"'127.0.0.1', '=1+1', 8444", "=1+1", {"127.0.0.1", "8444"}},
      {"'evil.example:8443', NULL, 443", "evil", {}, "(not a host name)"},
      {"'[::1]:8443', NULL, 443", "[::1]", {}, "(not a host name)"},
      {"'127.0.0.1', 'Nul port', '8443' || char(0)", "Nul port", {}, "(port \"'8443'\" is not a whole number)"},
      {"'" + rtl + "', NULL, 8445", "", {rtl, "8445"}},
  };
  const size_t filtered = std::size(rows) - 1;
  for (size_t i = 0; i < std::size(rows); ++i)
    test::RawExec(File, "INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, PORT, ENABLED, SORT_ORDER) VALUES (" +
                            std::to_string(i + 1) + ", " + rows[i].Row + ", 0, " + std::to_string(i) + ")");
  ASSERT_EQ(test::RawValue(File, "SELECT typeof(PORT) || ' ' || hex(PORT) FROM HOST WHERE DISPLAY_NAME = 'Nul port'"),
            "text 3834343300");
  // The outputs imported, in the order they are written.
  std::vector<std::string> outputs;
  for (size_t i = 0; i < filtered; ++i) outputs.push_back("saved-" + std::to_string(i) + ".txt");
  for (const char* name : {"host-column.txt", "report.csv", "report.txt", "panel.txt"}) outputs.emplace_back(name);
  const std::string ascii =
      test::RunCommand(test::kPython + " -c \"import sys; print(sys.argv[1].encode('idna').decode())\" '" + rtl + "'");
  const std::string seen = RunInANetworkOfItsOwn("127.0.0.1 " + ascii, [&](const test::TXvfb& x, test::TProcess& app) {
    std::string said;
    // The filter box has the keyboard at start; Tab goes on to the table, Shift+Tab back.
    for (size_t i = 0; i < filtered; ++i) {
      const std::string n = std::to_string(i);
      x.X("xdotool windowactivate --sync " + Window + " key ctrl+a BackSpace type '" + rows[i].Filter + "'");
      x.X("sleep 0.5; xdotool key Tab Home ctrl+a");
      const std::string line = Copied(x, "key ctrl+c");
      if (Copied(x, HeadingsMenu("a")) != line) said += "Copy All of row " + n + " is not what Ctrl+C copied\n";
      const std::filesystem::path saved = Home.Path() / outputs[i];
      said += x.X(SaveToFileSteps(saved));
      if (test::ReadFile(saved) != line + "\n") said += "Save to File of row " + n + " is not what Ctrl+C copied\n";
      x.X("xdotool windowactivate --sync " + Window + " key shift+Tab");
    }
    // Every row: the Host column, the reports, and the panel of the last row.
    x.X("xdotool windowactivate --sync " + Window + " key ctrl+a BackSpace; sleep 0.5; xdotool key Tab Home ctrl+a");
    Keep("host-column.txt", Copied(x, HeadingsMenu("c; sleep 0.5; xdotool key h")));
    for (const int format : {1, 2}) said += x.X(test::SaveAsSteps("report", format));
    // The window reads the engine every two seconds; the panel then shows the row.
    x.X("xdotool windowactivate --sync " + Window + " key End; sleep 2.5; xdotool key Tab");
    Keep("panel.txt", Copied(x, "key ctrl+a ctrl+c"));
    return said + ImportEach(x, app, outputs, static_cast<int64_t>(std::size(rows)));
  });
  SCOPED_TRACE(seen);
  std::string saves;
  for (size_t i = 0; i < filtered; ++i) saves += "saved\n";
  EXPECT_EQ(seen.find(saves), 0u) << "each copy and save of a row alike";
  EXPECT_NE(seen.find("== end\nexit 0\n"), std::string::npos) << test::ReadFile(Errors);
  // What the lists of all rows give back: the hosts the rule takes, and each other row's reason,
  // in the table's order.
  test::TRows taken;
  std::vector<std::string> reasons;
  for (const auto& row : rows) {
    if (row.Reason.empty())
      taken.push_back(row.Host);
    else
      reasons.push_back(row.Reason);
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    const std::string& output = outputs[i];
    SCOPED_TRACE(output + ":\n" + test::ReadFile(Home.Path() / output));
    const auto [said, added] = Imported(seen, output);
    ASSERT_FALSE(said.empty());
    if (output == "panel.txt") {
      // The heading's host as stored, whatever else the panel's text makes of a list.
      EXPECT_EQ(std::count_if(said.begin(), said.end(), [](const std::string& l) { return l.starts_with("Skipped"); }),
                0);
      ASSERT_FALSE(added.empty());
      EXPECT_EQ(added[0], rows[filtered].Host);
      continue;
    }
    // A row alone, or every row.
    const bool alone = i < filtered;
    const test::TRows want = alone ? (rows[i].Reason.empty() ? test::TRows{rows[i].Host} : test::TRows{}) : taken;
    const std::vector<std::string> refused =
        alone ? (rows[i].Reason.empty() ? std::vector<std::string>{} : std::vector<std::string>{rows[i].Reason})
              : reasons;
    EXPECT_EQ(said[0], "Imported " + std::to_string(want.size()) + " host(s) from " + output + ".");
    EXPECT_EQ(added, want);
    if (refused.empty()) {
      EXPECT_EQ(said.size(), 1u);
      continue;
    }
    ASSERT_EQ(said.size(), refused.size() + 3);
    EXPECT_EQ(said[2], "Skipped " + std::to_string(refused.size()) + " line(s):");
    for (size_t r = 0; r < refused.size(); ++r) {
      EXPECT_TRUE(said[r + 3].starts_with(alone ? "Line 1: " : "Line ")) << said[r + 3];
      EXPECT_TRUE(said[r + 3].ends_with(refused[r])) << said[r + 3] << "\nwant " << refused[r];
    }
  }
}

// Hosts on one address told apart by their ports alone (stored as a text, NULL, 0, another
// number, 443) and an IPv6 host with a port: the Remove question names each as the table's Host
// column does, a host with a display name by that name; the detail panel's heading of a host
// without one names its port too. Each question is answered with Return (No): every row stays.
TEST_F(HostRowsAppTest, TheRemoveQuestionAndThePanelNameAHostAsTheTableDoes) {
  (void)DB();
  FreeDB();
  test::RawExec(File,
                "INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, PORT, ENABLED, SORT_ORDER) VALUES "
                "(1, '127.0.0.1', 'Named', 8443, 0, 0), (2, '127.0.0.1', NULL, 'abc', 0, 1), "
                "(3, '127.0.0.1', NULL, NULL, 0, 2), (4, '127.0.0.1', NULL, 0, 0, 3), "
                "(5, '127.0.0.1', NULL, 47312, 0, 4), (6, '127.0.0.1', NULL, 443, 0, 5), "
                "(7, '2001:db8::1', NULL, 8443, 0, 6)");
  const std::string names[] = {"Named",           "127.0.0.1:abc", "127.0.0.1:\u2014",  "127.0.0.1:0",
                               "127.0.0.1:47312", "127.0.0.1",     "[2001:db8::1]:8443"};
  const test::TRows before = test::RawQuery(File, kRows);
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  test::TProcess app = Start(x, &session);
  ASSERT_FALSE(Window.empty()) << test::ReadFile(Errors);
  x.X("xdotool key Tab key Home");
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    if (i > 0) x.X("xdotool key Down");
    x.X("xdotool key Delete");
    EXPECT_EQ(test::Answer(x, app.Pid, "Return"),
              "Remove the host \"" + names[i] + "\" and its whole check history?\n");
  }
  // The last row's panel, reached with Tab from the table, all of its text copied: its first
  // line is the heading.
  x.X("xdotool key Tab sleep 0.5 key ctrl+a ctrl+c");
  const std::string panel = Clipboard(x);
  EXPECT_EQ(Trim(panel.substr(0, panel.find('\n'))), names[6]) << panel;
  EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
  EXPECT_EQ(test::RawQuery(File, kRows), before);
}

// "host 2" (ID 2) selected, in the table and in the tiles, and then File > Import Configuration
// of a file whose hosts are others under the same IDs (1-3): no host of the import is
// selected. Delete asks nothing, in the table Ctrl+C copies nothing, and the panel says "No
// host selected". The imported hosts stay as the file holds them.
TEST_F(HostRowsAppTest, AfterAnImportOfOtherHostsUnderTheSameIdsNothingIsSelected) {
  const auto lay = [&](const std::string& address, const std::string& name) {
    (void)DB();
    FreeDB();
    test::RawExec(File, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3) INSERT INTO "
                        "HOST (ID, ADDRESS, DISPLAY_NAME, ENABLED, SORT_ORDER) SELECT x, '" +
                            address + "' || x || '.example', '" + name + "' || x, 0, x FROM n");
  };
  const std::filesystem::path other = Home.Path() / "other.db";
  for (const bool tiles : {false, true}) {
    SCOPED_TRACE(tiles ? "tiles" : "table");
    std::filesystem::remove(File);
    lay("imported", "IMPORTED-");
    std::filesystem::rename(File, other);
    lay("host", "host ");
    const test::TRows imported = test::RawQuery(other, kRows);
    test::TXvfb x(1024, 768);
    test::TWindowManager wm(x);
    test::TAccessibleSession session;
    test::TProcess app = Start(x, &session);
    ASSERT_FALSE(Window.empty()) << test::ReadFile(Errors);
    // "host 2" selected: the second row, or the second tile.
    x.X(tiles ? "xdotool key ctrl+2 sleep 0.5 key Tab sleep 0.5 key Right" : "xdotool key Tab key Home key Down");
    x.X("sleep 0.5; xdotool key Delete");
    EXPECT_EQ(test::Answer(x, app.Pid, "Return"), "Remove the host \"host 2\" and its whole check history?\n");
    EXPECT_EQ(x.X(test::ImportConfiguration(other)), "imported\n");
    x.X("xdotool windowactivate --sync " + Window + " >/dev/null; sleep 0.5");
    // Delete asks nothing (a question that comes is answered No).
    x.X("xdotool key Delete");
    const std::string asked = x.FirstWindow(3, "--all --onlyvisible --pid " + Pid + " --name '^Remove Host$'");
    EXPECT_EQ(asked, "") << "Delete asked";
    if (!asked.empty()) x.X("xdotool windowactivate --sync " + asked + " key Return; sleep 1");
    if (!tiles) {
      x.X("xdotool key ctrl+c");
      EXPECT_EQ(x.X("sleep 1; xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null; true"), "");
    }
    // The panel, reached with Tab, all of its text copied.
    x.X("xdotool key Tab sleep 0.5 key ctrl+a ctrl+c");
    EXPECT_EQ(Trim(Clipboard(x)), "No host selected");
    EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
    EXPECT_EQ(test::RawQuery(File, kRows), imported);
  }
}

// Edit of the display name alone on addresses another tool stored with blanks or a tab around
// them (which the program leaves out when it loads them): each row stays byte for byte but for
// its name.
TEST_F(HostRowsAppTest, EditOfTheNameAloneKeepsTheAddressByteForByte) {
  (void)DB();
  FreeDB();
  test::RawExec(File,
                "INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, PORT, ENABLED, SORT_ORDER) VALUES "
                "(1, ' 127.0.0.1 ', 'Padded', 443, 0, 0), (2, 'https://127.0.0.1:8443/' || char(9), 'Web', 443, 0, 1), "
                "(3, ' ', 'Blank', 443, 0, 2)");
  test::TRows want = test::RawQuery(File, kRows);
  for (size_t i = 0; i < want.size(); ++i) want[i][2] = "'Renamed " + std::to_string(i + 1) + "'";
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TProcess app = Start(x);
  ASSERT_FALSE(Window.empty()) << test::ReadFile(Errors);
  x.X("xdotool key Tab key Home");
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i + 1);
    if (i > 0) x.X("xdotool key Down");
    const std::string name = "Renamed " + std::to_string(i + 1);
    RenameInEdit(x, name);
    EXPECT_EQ(WaitFor("SELECT DISPLAY_NAME FROM HOST WHERE ID = " + std::to_string(i + 1), name), name);
  }
  EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
  EXPECT_EQ(test::RawQuery(File, kRows), want);
}

// History rows whose host row is gone (a sqlite3 shell deleted it, foreign keys being off
// there): Add Host gives the new host an ID of its own, so its history holds none of them and
// its first result is a row of its own; those rows stay as they are.
TEST_F(HostRowsAppTest, AddHostBesideTheHistoryOfAGoneHostTakesNoneOfIt) {
  AddHostBesideTheHistoryOfAGoneHost(
      "INSERT INTO HOST (ID, ADDRESS, ENABLED) VALUES (1, 'kept.example', 0), (2, 'gone.example', 0);"
      "INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, CHECK_COUNT, STATUS, GRADE, SUBJECT_CN, "
      "FINGERPRINT, ERROR_MESSAGE) VALUES (2, '2020-03-01 10:00:00', datetime('now', 'localtime', '-3 "
      "days'), 400, 0, 'A', 'gone.example', 'AB:CD', NULL), (2, '2020-03-08 10:00:00', datetime('now', "
      "'localtime', '-2 days'), 7, 5, '-', NULL, NULL, 'Connection refused')",
      "2", 2, "3");
}

// Another program holds the database (a sqlite3 shell inside BEGIN EXCLUSIVE) while File >
// Export Configuration runs: past the wait the export says so. The lock still held, Edit then
// renames a host and Save is pressed; the other program lets go five seconds later, within the
// wait: the Edit waits as long as the first command did, and is stored, with no message.
TEST_F(HostRowsAppTest, AfterAnExportTheLockRefusedAnEditWaitsForTheLockAndIsStored) {
  MakeOurs(File, "mine");
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  test::TProcess app = Start(x, &session);
  ASSERT_FALSE(Window.empty()) << test::ReadFile(Errors);
  ASSERT_TRUE(test::WaitUntilOldHistoryIsPurged(File));
  const std::filesystem::path copy = std::filesystem::canonical(Home.Path()) / "copy.db";
  test::TSQLiteShell other(File);
  EXPECT_EQ(other.Run(".timeout 10000\nBEGIN EXCLUSIVE;"), "");
  x.X("xdotool key alt+f; sleep 0.5; xdotool key e");
  const std::string dialog = x.FirstWindow(60, "--all --onlyvisible --pid " + Pid + " --name '^Export Configuration'");
  ASSERT_FALSE(dialog.empty()) << "Export Configuration did not open";
  x.X("xdotool windowactivate --sync " + dialog + " >/dev/null; sleep 1; xdotool type '" + copy.string() +
      "'; sleep 0.3; xdotool key Return");
  EXPECT_EQ(test::TAccessibleSession::MessageBoxesOf(app.Pid),
            "Cannot export the configuration to " + copy.string() +
                ": the database is in use by another program, which keeps it locked\n");
  x.X("xdotool windowactivate --sync \"$(xsearch 30 --all --onlyvisible --pid " + Pid +
      " --name '^Error$' | head -n 1)\" key Return");
  WaitUntilGone(x, "Error");

  x.X("xdotool windowactivate --sync " + Window + " >/dev/null; xdotool key Tab key Home");
  RenameInEdit(x, "New name");
  // The lock lasts five seconds more, half the program's wait for it.
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(other.Run("ROLLBACK;"), "");
  other.Quit();
  EXPECT_EQ(WaitFor("SELECT DISPLAY_NAME FROM HOST WHERE ID = 1", "New name"), "New name");
  EXPECT_EQ(x.X("xsearch 0 --all --onlyvisible --pid " + Pid + " --name '^Error$'; true"), "") << "a message came";
  EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
}

// One history row left at the largest 32-bit ID, its host row gone (a sqlite3 shell deleted
// it): Add Host gives the new host the lowest ID free (5, after the four hosts), its first result
// is a run of its own, and that row stays as it is.
TEST_F(HostRowsAppTest, AddHostBesideAHistoryRowAtTheLargestIdTakesAFreeId) {
  AddHostBesideTheHistoryOfAGoneHost(
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 4) INSERT INTO HOST (ID, "
      "ADDRESS, ENABLED) SELECT x, 'kept' || x || '.example', 0 FROM n;"
      "INSERT INTO HOST (ID, ADDRESS, ENABLED) VALUES (2147483647, 'gone.example', 0);"
      "INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, CHECK_COUNT, STATUS) VALUES (2147483647, "
      "'2020-03-01 10:00:00', datetime('now', 'localtime', '-2 days'), 7, 5)",
      "2147483647", 1, "5");
}

}  // namespace
}  // namespace orv
