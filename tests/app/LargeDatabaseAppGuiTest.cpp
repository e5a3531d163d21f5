// Databases that hold far more than the program itself writes (an import, an old version, a
// hand-made file that passes every check), and rows it never writes itself, met as a user
// meets them: the program started on an X server of its own under a window manager, with a
// private home, driven by xdotool; what it costs is read from /proc, what it stored from the
// database file, what it shows from screenshots.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TwinRuns.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// The CPU seconds (user and system) the process has used so far.
double CpuSecondsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // "pid (name) state ppid ...": utime and stime are the 14th and 15th fields, the 12th and
  // 13th after the name, which may hold anything.
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i)
    if (i >= 12) ticks += std::stod(field);
  return ticks / double(::sysconf(_SC_CLK_TCK));
}

// A line of /proc/<pid>/status in MB ("VmRSS": resident now, "VmHWM": the most since the
// last ResetPeak).
double MemoryMB(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + ":", 0) == 0) return std::stod(line.substr(name.size() + 1)) / 1024.0;
  return -1;
}

void ResetPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// Waits until the process has been idle for half a second (less than 50 ms of CPU in it), or
// for at most limit; the CPU seconds it took from the call on.
double CpuUntilIdle(pid_t pid, std::chrono::seconds limit) {
  const double start = CpuSecondsOf(pid);
  std::this_thread::sleep_for(500ms);
  for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    const double before = CpuSecondsOf(pid);
    std::this_thread::sleep_for(500ms);
    if (CpuSecondsOf(pid) - before < 0.05) break;
  }
  return CpuSecondsOf(pid) - start;
}

class LargeDatabaseAppTest : public test::TAppDataTest {
protected:
  // The program on an X server of its own at a scale, its window shown and active.
  struct TOnX {
    TOnX(const LargeDatabaseAppTest& fixture, int scale)
        : X(1024 * scale, 768 * scale), Wm(X), App(test::Spawn(EnvironmentAt(fixture, X, scale), fixture.Errors)) {
      Window = X.FirstWindow(120, "--onlyvisible --pid " + std::to_string(App.Pid) + " --name '^Orvanta$'");
      if (!Window.empty()) X.X("xdotool windowactivate --sync " + Window + " >/dev/null");
    }
    static std::vector<std::string> EnvironmentAt(const LargeDatabaseAppTest& fixture, const test::TXvfb& x,
                                                  int scale) {
      std::vector<std::string> env = fixture.Environment(x.Display);
      env.push_back("QT_SCALE_FACTOR=" + std::to_string(scale));
      return env;
    }
    void Keys(const std::string& keys) const {
      X.X("xdotool key " + keys);
      std::this_thread::sleep_for(300ms);
    }
    QImage Shot(const std::string& name) const {
      const std::filesystem::path dir = std::filesystem::current_path() / "artifacts" / "screenshots";
      std::filesystem::create_directories(dir);
      const std::filesystem::path file = dir / (name + ".png");
      X.X("import -window root '" + file.string() + "'");
      return QImage(QString::fromStdString(file.string()));
    }
    // Ends the program as the desktop's log-out does.
    int Term() {
      ::kill(App.Pid, SIGTERM);
      return App.WaitExit(30s);
    }

    test::TXvfb X;
    test::TWindowManager Wm;
    test::TProcess App;
    std::string Window;
  };

  // Rows straight into a database as this version makes it.
  void Seed(const std::filesystem::path& file, const std::string& sql) {
    if (!std::filesystem::exists(file)) {
      (void)DB();
      FreeDB();
      if (file != File) std::filesystem::rename(File, file);
    }
    test::RawExec(file, sql);
  }
};

// SETTING rows under names this version does not use, as a later version or a hand-made file
// may leave them: 100,000 small ones (2.5 MB), or 900 of 1 MB (945 MB in a file that passes
// every check). The start takes at most two seconds of CPU more than the start of the same data
// without them, OK in Settings at most two seconds, and Import Configuration of such a file at
// most two seconds too, or, where copying and checking a file that large takes longer, one more
// than the import of a file as large whose bytes are check history; none of them needs 200 MB
// more memory at its peak than the start without the rows did. The save stores the settings,
// the rows stay as they were, and the imported hosts are the program's.
TEST_F(LargeDatabaseAppTest, UnusedSettingRowsCostTheStartASaveAndAnImportLittle) {
  const struct {
    const char* Name;
    int Rows;
    const char* Value;  // an SQL expression of x, the row's number
  } cases[] = {
      {"100000-rows", 100000, "'value ' || x"},
      {"900-rows-of-1MB", 900, "printf('%.*c', 1048576, 'v')"},
  };
  const std::filesystem::path imported = Home.Path() / "imported.db", asLarge = Home.Path() / "history.db";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string numbers =
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(c.Rows) + ") ";
    const std::string rows =
        numbers + "INSERT INTO SETTING (NAME, VALUE) SELECT printf('LATER_SETTING_%06d', x), " + c.Value + " FROM n";
    // How many of the rows hold what they were made with, compared by SQLite.
    const std::string unchanged =
        "SELECT count(*) FROM (SELECT CAST(substr(NAME, 15) AS INTEGER) AS x, VALUE FROM SETTING WHERE NAME LIKE "
        "'LATER_SETTING_%') WHERE VALUE = " +
        std::string(c.Value);
    for (const auto& file : {File, imported, asLarge}) std::filesystem::remove(file);
    MakeOurs(imported, "imported");
    Seed(imported, rows);
    MakeOurs(asLarge, "history");
    Seed(asLarge, numbers +
                      "INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, ERROR_MESSAGE) SELECT 1, "
                      "datetime('now'), datetime('now'), 4, " +
                      c.Value + " FROM n");
    MakeOurs(File, "mine");

    double plainCpu = 0, plainPeak = 0;
    {
      TOnX program(*this, 1);
      ASSERT_FALSE(program.Window.empty()) << test::ReadFile(Errors);
      plainCpu = CpuSecondsOf(program.App.Pid) + CpuUntilIdle(program.App.Pid, 60s);
      plainPeak = MemoryMB(program.App.Pid, "VmHWM");
      EXPECT_EQ(program.Term(), 0);
    }
    Seed(File, rows);
    TOnX program(*this, 1);
    ASSERT_FALSE(program.Window.empty()) << "no window within 120 s";
    const double startCpu = CpuSecondsOf(program.App.Pid) + CpuUntilIdle(program.App.Pid, 120s);
    const double startMore = MemoryMB(program.App.Pid, "VmHWM") - plainPeak;
    std::cout << c.Name << ", start: " << startCpu << " s of CPU (" << plainCpu << " s without the rows), " << startMore
              << " MB more\n";
    EXPECT_LE(startCpu, plainCpu + 2.0);
    EXPECT_LT(startMore, 200.0);

    // The CPU seconds a step takes from the keys that start it until it is done (a wait on the
    // disk is no idleness) and the program is idle again, and its peak memory beyond the start
    // without the rows (memory the C library kept after an earlier step is counted too: a
    // program that never held the rows has none).
    const auto cost = [&](const char* name, const std::function<void()>& keys, const std::function<bool()>& done) {
      ResetPeak(program.App.Pid);
      const double before = CpuSecondsOf(program.App.Pid);
      keys();
      for (const auto until = std::chrono::steady_clock::now() + 180s;
           !done() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(100ms);
      const double cpu = CpuSecondsOf(program.App.Pid) - before + CpuUntilIdle(program.App.Pid, 180s);
      const double more = MemoryMB(program.App.Pid, "VmHWM") - plainPeak;
      std::cout << c.Name << ", " << name << ": " << cpu << " s of CPU, " << more << " MB more\n";
      EXPECT_LT(more, 200.0) << name;
      return cpu;
    };
    const auto import = [&](const std::filesystem::path& file) {
      program.Keys("alt+f");
      program.Keys("c");
      EXPECT_NE(program.X.X("xsearch 30 --onlyvisible --name '^Import Configuration' || true"), "");
      std::this_thread::sleep_for(1s);
      program.X.X("xdotool type '" + file.string() + "'");
      std::this_thread::sleep_for(300ms);
      // Read once, so that both imports find their file in the system's cache alike.
      (void)test::RunCommand("cat '" + file.string() + "' >/dev/null");
      const double cpu = cost(
          file.filename().c_str(),
          [&] {
            program.X.X("xdotool key Return");
            // Yes to the question that comes first, titled as the dialog was.
            program.X.X(
                "sleep 1; q=$(xsearch 20 --onlyvisible --name '^Import Configuration' | head -n 1); "
                "[ -z \"$q\" ] || xdotool windowactivate --sync $q key alt+y");
          },
          [&] {
            if (program.X.X("xsearch 0 --onlyvisible --name '^Error$'; true") != "") return true;
            // The import holds the database's lock until it is done: a read meanwhile is refused.
            try {
              return Hosts(File) == Hosts(file);
            } catch (const std::exception&) {
              return false;
            }
          });
      EXPECT_EQ(program.X.X("xsearch 0 --onlyvisible --name '^Error$' || true"), "");
      EXPECT_EQ(Hosts(File), Hosts(file));
      // The message that tells the import, over the window, is answered.
      program.X.X(
          "for i in $(seq 120); do a=$(xdotool getactivewindow); eval $(xdotool getwindowgeometry --shell $a); "
          "if [ \"$(xdotool getwindowname $a)\" = Orvanta ] && [ $WIDTH -lt 600 ]; then xdotool key Return; "
          "break; fi; sleep 0.25; done");
      return cpu;
    };
    program.Keys("ctrl+l");
    ASSERT_NE(program.X.X("xsearch 30 --onlyvisible --name '^Settings' || true"), "");
    std::this_thread::sleep_for(1s);
    // A change for OK to store: "Start minimised", the control after the tabs, switched on.
    program.Keys("Tab space");
    const std::string saved = "SELECT count(*) FROM SETTING WHERE NAME = 'START_MINIMISED' AND VALUE = '1'";
    EXPECT_LE(cost(
                  "Settings OK", [&] { program.X.X("xdotool key Return"); },
                  [&] { return test::RawValue(File, saved) == "1"; }),
              2.0);
    EXPECT_EQ(test::RawValue(File, saved), "1");
    EXPECT_EQ(test::RawValue(File, unchanged), std::to_string(c.Rows));

    // Copying and checking 945 MB costs the kernel time that the neighbours' use of memory
    // and the disk stretches: the two imports run in turns, round after round, as hostile
    // input is judged against its harmless twin.
    const auto imports = test::RunAgainstTwin([&] { return import(asLarge); }, [&] { return import(imported); },
                                              {.Factor = 1, .Floor = 1, .Slack = 1});
    EXPECT_TRUE(imports.Within());
    EXPECT_EQ(test::RawValue(File, unchanged), std::to_string(c.Rows));
    EXPECT_EQ(program.Term(), 0);
  }
}

// Rows of names this version does not use, of every kind SQLite keeps in a TEXT column, are
// left as they are, byte for byte and of the same kind, by OK in Settings (which stores the
// setting the user changed) and by Export Configuration, beside the settings the save stores.
TEST_F(LargeDatabaseAppTest, UnusedSettingRowsSurviveASaveAndAnExportByteForByte) {
  MakeOurs(File, "mine");
  const struct {
    const char* Name;
    const char* Value;  // an SQL expression
  } kinds[] = {
      {"LATER_TEXT", "'a later version''s value'"},
      {"LATER_EMPTY", "''"},
      {"LATER_NULL", "NULL"},
      {"LATER_BLOB", "x'00ff10'"},
      {"LATER_NUL_INSIDE", "CAST(x'6100620063' AS TEXT)"},
      {"LATER_NOT_UTF8", "CAST(x'c3ffe2' AS TEXT)"},
      {"later_Mixed_Case", "'1'"},
      {"LATER_LARGE", "printf('%.*c', 1048576, 'w')"},
  };
  std::string insert = "INSERT INTO SETTING (NAME, VALUE) VALUES ('TIMEOUT', '45000')";
  for (const auto& k : kinds) insert += std::string(", ('") + k.Name + "', " + k.Value + ")";
  Seed(File, insert);
  const auto unused = [](const std::filesystem::path& file, const char* name) {
    return test::RawQuery(file,
                          std::string("SELECT typeof(VALUE), hex(VALUE) FROM SETTING WHERE NAME = '") + name + "'");
  };
  std::vector<test::TRows> before;
  for (const auto& k : kinds) before.push_back(unused(File, k.Name));

  const std::filesystem::path exported = Home.Path() / "exported.db";
  {
    TOnX program(*this, 1);
    ASSERT_FALSE(program.Window.empty()) << test::ReadFile(Errors);
    program.Keys("ctrl+l");
    ASSERT_NE(program.X.X("xsearch 30 --onlyvisible --name '^Settings' || true"), "");
    std::this_thread::sleep_for(1s);
    program.Keys("Tab space");  // "Start minimised" switched on
    program.Keys("Return");
    (void)CpuUntilIdle(program.App.Pid, 60s);
    program.Keys("alt+f");
    program.Keys("e");
    ASSERT_NE(program.X.X("xsearch 30 --onlyvisible --name '^Export Configuration' || true"), "");
    std::this_thread::sleep_for(1s);
    program.X.X("xdotool type '" + exported.string() + "'");
    std::this_thread::sleep_for(300ms);
    program.Keys("Return");
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         !std::filesystem::exists(exported) && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(100ms);
    (void)CpuUntilIdle(program.App.Pid, 60s);
    program.Keys("Return");  // the message that tells where the file went
    EXPECT_EQ(program.Term(), 0);
  }
  ASSERT_TRUE(std::filesystem::exists(exported));
  for (const auto& file : {File, exported}) {
    SCOPED_TRACE(file.filename().string());
    // The save stored the setting the user changed; the stored time-out stays.
    EXPECT_EQ(test::RawQuery(file,
                             "SELECT NAME, VALUE FROM SETTING WHERE NAME IN ('TIMEOUT', 'START_MINIMISED') "
                             "ORDER BY NAME"),
              (test::TRows{{"START_MINIMISED", "1"}, {"TIMEOUT", "45000"}}));
    for (size_t i = 0; i < std::size(kinds); ++i) {
      SCOPED_TRACE(kinds[i].Name);
      EXPECT_EQ(unused(file, kinds[i].Name), before[i]);
    }
  }
}

// A host whose history holds 200,000 runs, or 9,500 runs with error messages of 100 KB (a
// file of 950 MB, which imports in seconds): selected from the keyboard, its History tab
// opens within two seconds of CPU and 200 MB more memory, at scale 1 and 2. The screenshots
// show the newest runs with the page's links.
TEST_F(LargeDatabaseAppTest, TheHistoryTabOfAHostWithAHugeHistoryOpensAtOnce) {
  const struct {
    const char* Name;
    int Runs;
    const char* Message;  // an SQL expression of x, the run's number
  } cases[] = {
      {"200000-runs", 200000, "NULL"},
      {"9500-runs-of-100KB", 9500, "'Connection refused by run ' || x || ' ' || printf('%.*c', 102400, 'e')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(File);
    Seed(File, std::string("INSERT INTO SETTING VALUES ('DATA_RETENTION_DAYS', '0');"
                           "INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, ENABLED) VALUES (1, 'history.example', "
                           "'History', 0);") +
                   "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                   std::to_string(c.Runs) +
                   ") INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, GRADE, SUBJECT_CN, "
                   "ERROR_MESSAGE) SELECT 1, datetime('2026-01-01', '+' || x || ' minutes'), datetime('2026-01-01', "
                   "'+' || x || ' minutes'), x % 7, CASE WHEN x % 3 = 0 THEN '-' ELSE 'B' END, 'run ' || x, " +
                   c.Message + " FROM n");
    for (const int scale : {1, 2}) {
      SCOPED_TRACE(scale);
      TOnX program(*this, scale);
      ASSERT_FALSE(program.Window.empty()) << test::ReadFile(Errors);
      (void)CpuUntilIdle(program.App.Pid, 60s);
      // The filter has the keyboard: Tab to the table, Home selects the host, Tab to the panel.
      program.Keys("Tab");
      program.Keys("Home");
      program.Keys("Tab");
      (void)CpuUntilIdle(program.App.Pid, 60s);
      const std::string name = std::string("history-") + c.Name + "-" + std::to_string(scale) + "x";
      const QImage certificateTab = program.Shot(name + "-before");
      ResetPeak(program.App.Pid);
      const double resident = MemoryMB(program.App.Pid, "VmRSS");
      const double before = CpuSecondsOf(program.App.Pid);
      program.X.X("xdotool key Right");
      // Until the tab is on the screen (the program may wait on the X server meanwhile), and
      // then until the program is idle.
      bool shown = false;
      for (const auto until = std::chrono::steady_clock::now() + 60s;
           !shown && std::chrono::steady_clock::now() < until;)
        shown = program.Shot(name) != certificateTab;
      const double cpu = CpuSecondsOf(program.App.Pid) - before + CpuUntilIdle(program.App.Pid, 30s);
      const double more = MemoryMB(program.App.Pid, "VmHWM") - resident;
      std::cout << c.Name << " at " << scale << "x: " << cpu << " s of CPU, " << more << " MB more\n";
      EXPECT_TRUE(shown) << "the History tab did not open within 60 s";
      EXPECT_LE(cpu, 2.0);
      EXPECT_LT(more, 200.0);
      (void)program.Shot(name);
      // The end of the page: which runs of how many, and the link to the older ones.
      program.Keys("End");
      (void)program.Shot(name + "-end");
      EXPECT_EQ(program.Term(), 0);
    }
  }
}

// Rows the program never writes itself, as the user meets them once it has checked them: a
// port of 2^40 is named as stored in the result it keeps; an address with blanks (or a tab
// and a line feed) around it is checked as the host dialogs take it, and reaches the server; a display name holding a
// right-to-left override turns round no text of the table or the tiles besides its own (the
// screenshots at scale 1 and 2).
TEST_F(LargeDatabaseAppTest, RowsThePortTheNameAndTheAddressAsStored) {
  test::TTempDir certs;
  test::MakeSelfSignedCertificate(certs.Path(), "ec -pkeyopt ec_paramgen_curve:P-256");
  const test::TOpenSSLServer server(
      {"-cert", (certs.Path() / "cert.pem").string(), "-key", (certs.Path() / "key.pem").string(), "-quiet"});
  const test::TLoopbackPort held;
  const std::string closed = std::to_string(held.Port());
  // U+202E RIGHT-TO-LEFT OVERRIDE: "Invoice <RLO>fdp.exe" reads "Invoice exe.pdf".
  Seed(File,
       "INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, PORT, SORT_ORDER) VALUES "
       "(1, 'port.example', 'Port beyond 32 bits', 1099511627776, 1), "
       "(2, ' localhost ', 'Blanks around', " +
           std::to_string(server.Port()) +
           ", 2), "
           "(3, '127.0.0.1', 'Invoice ' || char(0x202E) || 'fdp.exe', " +
           closed + ", 3), (4, '127.0.0.1', 'The row after it', " + closed +
           ", 4), (5, char(9) || 'localhost' || char(10), 'Tab and line feed around', " +
           std::to_string(server.Port()) + ", 5)");
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    test::RawExec(File, "DELETE FROM CHECK_HISTORY");
    TOnX program(*this, scale);
    ASSERT_FALSE(program.Window.empty()) << test::ReadFile(Errors);
    std::string checked;
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         checked != "5" && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(100ms);
      checked = test::RawValue(File, "SELECT COUNT(DISTINCT HOST_ID) FROM CHECK_HISTORY");
    }
    ASSERT_EQ(checked, "5");
    EXPECT_EQ(test::RawValue(File, "SELECT ERROR_MESSAGE FROM CHECK_HISTORY WHERE HOST_ID = 1"),
              "Port 1099511627776 is outside 1-65535; the host is not checked");
    for (const char* host : {"2", "5"}) {
      SCOPED_TRACE(host);
      EXPECT_NE(test::RawValue(File, std::string("SELECT FINGERPRINT FROM CHECK_HISTORY WHERE HOST_ID = ") + host),
                "<null>")
          << test::RawValue(File, std::string("SELECT ERROR_MESSAGE FROM CHECK_HISTORY WHERE HOST_ID = ") + host);
    }
    // The window asks the engine every two seconds.
    std::this_thread::sleep_for(2500ms);
    const std::string suffix = "-" + std::to_string(scale) + "x";
    // The first host selected: the panel shows its message.
    program.Keys("Tab");
    program.Keys("Home");
    std::this_thread::sleep_for(1s);
    (void)program.Shot("stored-rows-table" + suffix);
    program.Keys("ctrl+2");
    std::this_thread::sleep_for(1s);
    (void)program.Shot("stored-rows-tiles" + suffix);
    EXPECT_EQ(program.Term(), 0);
  }
}

}  // namespace
}  // namespace orv
