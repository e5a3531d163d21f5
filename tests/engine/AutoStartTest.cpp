#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.Exception.h"
#include "engine/Core.AutoStart.h"
#include "engine/Core.Storage.h"
#include "tests/support/FifoProbe.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TScopedEnv;
using test::TTempDir;

// The paths of entries, in their order.
std::vector<std::string> Paths(const std::vector<TAutoStartEntry>& entries) {
  std::vector<std::string> paths;
  for (const TAutoStartEntry& e : entries) paths.push_back(e.Path);
  return paths;
}

// A configuration home of its own for each test, and system configuration folders of its own
// (none of the machine's entries is read).
class AutoStartTest : public testing::Test {
protected:
  AutoStartTest()
      : FConfig("XDG_CONFIG_HOME", (FHome.Path() / "config").c_str()),
        FSystemDirs("XDG_CONFIG_DIRS", (FHome.Path() / "xdg").c_str()) {}

  fs::path Folder() const { return FHome.Path() / "config" / "autostart"; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Folder(), ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  void WriteEntry(const std::string& name, const std::string& text) const {
    fs::create_directories(Folder());
    std::ofstream(Folder() / name) << text;
  }

  TTempDir FHome;
  TScopedEnv FConfig;
  TScopedEnv FSystemDirs;
};

// Runs desktop-file-validate on Path and returns its output; nullopt when the tool cannot be
// run (it is the independent reference here, so that fails the test).
std::optional<std::string> Validate(const fs::path& path, int& exitCode) {
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string cmd = "desktop-file-validate '" + path.string() + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  const int status = pclose(p);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST_F(AutoStartTest, EnableWritesAValidEntryForAnyPathAndDisableRemovesIt) {
  const char* paths[] = {
      "/opt/orvanta/orvanta",
      "/home/ann/My Programs/Orvanta App/orvanta",
      "/home/jürgen/Programme/Überwachung/orvanta",
      "/tmp/odd \"quoted\" $HOME `cmd` back\\slash 100% it's/orvanta",
  };
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    TAutoStart autoStart(path);
    EXPECT_FALSE(autoStart.GetEnabled());
    autoStart.SetEnabled(true);
    EXPECT_TRUE(autoStart.GetEnabled());
    EXPECT_EQ(autoStart.EntryPath(), (Folder() / "orvanta.desktop").string());
    EXPECT_EQ(Entries(), std::vector<std::string>{"orvanta.desktop"});

    // The entry is read back as the same program, and only that program.
    EXPECT_FALSE(TAutoStart(std::string(path) + "x").GetEnabled());
    EXPECT_FALSE(TAutoStart("/opt/orvanta").GetEnabled());

    int exitCode = -1;
    const auto report = Validate(Folder() / "orvanta.desktop", exitCode);
    ASSERT_TRUE(report) << "desktop-file-validate (desktop-file-utils) cannot be run";
    EXPECT_EQ(exitCode, 0) << *report;
    EXPECT_EQ(*report, "") << ReadFile(Folder() / "orvanta.desktop");

    autoStart.SetEnabled(false);
    EXPECT_FALSE(autoStart.GetEnabled());
    EXPECT_TRUE(Entries().empty());
  }
}

// What GLib (the desktop's launcher on GNOME and others) and the standard's validator make of
// the entry, for install paths with the characters an Exec line reserves: GLib loads it and
// `gio launch` starts the program at that very path; desktop-file-validate finds nothing. Once
// the program is gone, its TryExec keeps GLib from loading the entry at all.
TEST_F(AutoStartTest, GLibStartsTheProgramAtAnyPathAndNothingOnceItIsGone) {
  const fs::path root = fs::canonical(FHome.Path());
  const fs::path ran = root / "ran";
  for (const char* folder : {"plain", "My Programs", "100% ready", "say \"hi\"", "$HOME", "back\\slash `cmd` it's"}) {
    SCOPED_TRACE(folder);
    // A stand-in for the program that tells which path it was started by.
    const fs::path program = root / folder / "orvanta";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$0\" > '" << ran.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    fs::remove(ran);
    TAutoStart autoStart(program.string());
    autoStart.SetEnabled(true);
    const fs::path entry = Folder() / "orvanta.desktop";

    int exitCode = -1;
    const auto report = Validate(entry, exitCode);
    ASSERT_TRUE(report) << "desktop-file-validate (desktop-file-utils) cannot be run";
    EXPECT_EQ(*report, "") << ReadFile(entry);
    EXPECT_EQ(exitCode, 0);

    const std::string launch =
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-bus gio launch '" + entry.string() + "' 2>&1";
    EXPECT_EQ(test::RunCommand(launch), "") << ReadFile(entry);
    for (int i = 0; i < 1000 && !fs::exists(ran); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(ran)) << "GLib started nothing\n" << ReadFile(entry);
    for (int i = 0; i < 100 && ReadFile(ran).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFile(ran), program.string());

    fs::remove(program);
    EXPECT_NE(std::system((launch + " >/dev/null").c_str()), 0) << "an entry whose program is gone still loads";
    autoStart.SetEnabled(false);
  }
}

TEST_F(AutoStartTest, ExecLineQuotesThePath) {
  EXPECT_EQ(AutoStartEntryText("/opt/My App/orvanta"),
            "[Desktop Entry]\nType=Application\nName=Orvanta\nTryExec=/opt/My App/orvanta\n"
            "Exec=\"/opt/My App/orvanta\"\nTerminal=false\n");
  struct Case {
    const char* Exec;
    std::vector<std::string> Arguments;
  } cases[] = {
      {"\"/opt/My App/orvanta\"", {"/opt/My App/orvanta"}},
      {"/opt/orvanta/orvanta --minimised", {"/opt/orvanta/orvanta", "--minimised"}},
      {"\"/a \\\\\"b\\\\\" \\\\$c \\\\\\\\d 5%%\" %U", {"/a \"b\" $c \\d 5%"}},
      {"\"/opt/with\\sspace\"", {"/opt/with space"}},
      {"/opt/with\\sspace", {"/opt/with", "space"}},
      {"env QT_SCALE_FACTOR=2 \"/opt/My App/orvanta\" %f", {"env", "QT_SCALE_FACTOR=2", "/opt/My App/orvanta"}},
      {"sh -c \"sleep 5; exec /opt/orvanta/orvanta\"", {"sh", "-c", "sleep 5; exec /opt/orvanta/orvanta"}},
      {"  \"/unterminated", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Exec);
    EXPECT_EQ(ExecArguments(c.Exec), c.Arguments);
    EXPECT_EQ(ExecProgram(c.Exec), c.Arguments.empty() ? "" : c.Arguments.front());
  }
  // What cannot be written into one line is refused rather than mangled.
  EXPECT_EQ(AutoStartEntryText("/opt/new\nline/orvanta"), "");
  EXPECT_EQ(AutoStartEntryText("/opt/\xff/orvanta"), "");
  EXPECT_EQ(AutoStartEntryText(""), "");
}

TEST_F(AutoStartTest, EnablingTwiceKeepsOneEntry) {
  TAutoStart autoStart("/opt/orvanta/orvanta");
  autoStart.SetEnabled(true);
  const std::string first = ReadFile(Folder() / "orvanta.desktop");
  autoStart.SetEnabled(true);
  EXPECT_EQ(Entries(), std::vector<std::string>{"orvanta.desktop"});
  EXPECT_EQ(ReadFile(Folder() / "orvanta.desktop"), first);
}

// Every entry that starts the program counts, whatever its name and however it starts it (by
// a link, through a wrapper, by its name on PATH); disabling removes at once only the entries a
// copy of the program wrote, and the user's own ones only when named as agreed.
TEST_F(AutoStartTest, DisablingRemovesTheProgramsOwnEntriesAndTheUsersOnlyWhenAgreed) {
  const fs::path exe = fs::canonical(FHome.Path()) / "bin" / "orvanta";
  fs::create_directories(exe.parent_path());
  std::ofstream(exe) << "";
  fs::permissions(exe, fs::perms::owner_all);
  fs::create_symlink(exe, FHome.Path() / "orvanta-link");
  TScopedEnv path("PATH", (exe.parent_path().string() + ":/usr/bin:/bin").c_str());

  WriteEntry("orvanta.desktop", AutoStartEntryText(exe.string()));
  // What an earlier version wrote (no TryExec) is the program's own too.
  WriteEntry("before.desktop",
             "[Desktop Entry]\nType=Application\nName=Orvanta\nExec=\"" + exe.string() + "\"\nTerminal=false\n");
  // Added by other means: another name, a link to us, extra arguments, wrappers, the name alone,
  // an earlier version's entry that the user changed.
  const std::vector<std::string> users = {"Orvanta copy.desktop", "by name.desktop", "changed.desktop",
                                          "scaled.desktop", "shell.desktop"};
  WriteEntry(users[0], "[Desktop Entry]\nType=Application\nName=O\nExec=" + (FHome.Path() / "orvanta-link").string() +
                           " --minimised\n");
  WriteEntry(users[1], "[Desktop Entry]\nType=Application\nName=O\nExec=orvanta\n");
  WriteEntry(users[2], "[Desktop Entry]\nType=Application\nName=Orvanta\nExec=\"" + exe.string() + "\"\n");
  WriteEntry(users[3], "[Desktop Entry]\nType=Application\nName=O\nExec=env QT_SCALE_FACTOR=2 " + exe.string() + "\n");
  WriteEntry(users[4],
             "[Desktop Entry]\nType=Application\nName=O\nExec=sh -c \"sleep 5; exec " + exe.string() + "\"\n");
  // Other programs' entries, one for a program that no longer exists and one the user switched
  // off.
  WriteEntry("other.desktop", "[Desktop Entry]\nType=Application\nName=X\nExec=/usr/bin/other\n");
  WriteEntry("notify.desktop", "[Desktop Entry]\nType=Application\nName=N\nExec=notify-send orvanta\n");
  WriteEntry("gone.desktop", "[Desktop Entry]\nType=Application\nName=G\nExec=/nowhere/orvanta\n");
  WriteEntry("hidden.desktop",
             "[Desktop Entry]\nType=Application\nName=H\nExec=" + exe.string() + "\nHidden=true\n");
  WriteEntry("notes.txt", "Exec=" + exe.string() + "\n");
  const std::vector<std::string> others = {"gone.desktop", "hidden.desktop", "notes.txt", "notify.desktop",
                                           "other.desktop"};

  TAutoStart autoStart(exe.string());
  EXPECT_TRUE(autoStart.GetEnabled());
  EXPECT_TRUE(autoStart.ForeignEntries(true).empty());
  std::vector<std::string> foreign;
  for (const std::string& name : users) foreign.push_back((Folder() / name).string());
  const std::vector<TAutoStartEntry> asked = autoStart.ForeignEntries(false);
  EXPECT_EQ(Paths(asked), foreign);

  autoStart.SetEnabled(false);
  EXPECT_TRUE(autoStart.GetEnabled()) << "the user's own entries start it still";
  std::vector<std::string> left = others;
  left.insert(left.end(), users.begin(), users.end());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Entries(), left);

  autoStart.SetEnabled(false, {asked.front()});
  EXPECT_FALSE(fs::exists(foreign.front()));
  EXPECT_EQ(Entries().size(), left.size() - 1);
  autoStart.SetEnabled(false, autoStart.ForeignEntries(false));
  EXPECT_FALSE(autoStart.GetEnabled());
  EXPECT_EQ(Entries(), others);
}

// An entry is read as the desktop reads it at login. One turned off (Hidden, or GNOME's
// X-GNOME-Autostart-enabled) starts nothing: it does not make the program enabled, disabling
// leaves it as it is even when agreed, enabling writes the program's own entry beside it, and the
// query names it as turned off. The desktops it is meant for do not matter, since the user may
// log in to any of them, nor do those keys in another group or with the other value.
TEST_F(AutoStartTest, AnEntryTurnedOffStartsNothingWhicheverDesktopsItNames) {
  const std::string exe = "/opt/orvanta/orvanta";
  struct Case {
    const char* Lines;
    bool Starts;
  } cases[] = {
      {"X-GNOME-Autostart-enabled=false\n", false},
      {"Hidden=true\n", false},
      {"Hidden=false\nX-GNOME-Autostart-enabled=false\n", false},
      {"X-GNOME-Autostart-enabled=true\n", true},
      {"Hidden=false\n", true},
      {"OnlyShowIn=KDE;\n", true},
      {"NotShowIn=GNOME;KDE;XFCE;\n", true},
      {"[Desktop Action quiet]\nName=Q\nExec=/bin/true\nHidden=true\nX-GNOME-Autostart-enabled=false\n", true},
  };
  const fs::path path = Folder() / "my-orvanta.desktop";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Lines);
    const std::string text = "[Desktop Entry]\nType=Application\nName=O\nExec=" + exe + "\n" + c.Lines;
    WriteEntry(path.filename(), text);
    TAutoStart autoStart(exe);
    EXPECT_EQ(autoStart.GetEnabled(), c.Starts);
    EXPECT_EQ(Paths(autoStart.ForeignEntries(false)),
              c.Starts ? std::vector<std::string>{path.string()} : std::vector<std::string>{});
    EXPECT_EQ(AutoStartQueryAnswer(autoStart),
              std::string(c.Starts ? "starts" : "off") + '\0' + path.string() + '\0' + exe + '\0');
    autoStart.SetEnabled(false, autoStart.Entries());
    if (c.Starts) {
      EXPECT_FALSE(fs::exists(path));
      continue;
    }
    EXPECT_EQ(ReadFile(path), text);
    EXPECT_TRUE(autoStart.ForeignEntries(true).empty());
    autoStart.SetEnabled(true);
    EXPECT_TRUE(autoStart.GetEnabled());
    EXPECT_EQ(ReadFile(Folder() / "orvanta.desktop"), AutoStartEntryText(exe));
    EXPECT_EQ(ReadFile(path), text);
    fs::remove(Folder() / "orvanta.desktop");
  }
}

// What an entry starts is said as a command line that a shell reads back as the very arguments
// the entry's Exec line gives (the system's sh reads it, after a printf); a script of a page is
// cut rather than shown whole.
TEST_F(AutoStartTest, WhatAnEntryStartsReadsBackAsItsArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {"/opt/orvanta/orvanta"},
      {"/opt/My App/orvanta", "--minimised"},
      {"env", "LANG=de_DE.UTF-8", "/home/ann/.local/bin/orvanta"},
      {"sh", "-c", "sleep 20; exec \"/opt/o\" $HOME `id` back\\slash it's > /dev/null & (x|y) *?[a]#~"},
      {"/home/jürgen/100% fertig/orvanta", ""},
  };
  for (const auto& arguments : cases) {
    const std::string command = AutoStartCommand(arguments);
    SCOPED_TRACE(command);
    std::string script = "printf '%s\\0' " + command, quoted = "'";
    for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const std::string read = test::RunCommand("/bin/sh -c " + quoted + "'");
    std::vector<std::string> back;
    for (size_t at = 0, end; (end = read.find('\0', at)) != std::string::npos; at = end + 1)
      back.push_back(read.substr(at, end - at));
    EXPECT_EQ(back, arguments);
  }
  const std::string cut = AutoStartCommand({"sh", "-c", std::string(5000, 'x')});
  EXPECT_LT(cut.size(), 300u);
  EXPECT_TRUE(cut.ends_with("\xE2\x80\xA6"));
}

// Entries of the folder that are no regular files are never opened (a FIFO's open would wait
// for a writer for ever): ours beside them is found and removed, and they stay as they are.
TEST_F(AutoStartTest, EntriesThatAreNoFilesAreNotRead) {
  const std::string exe = "/opt/orvanta/orvanta";
  WriteEntry("ours.desktop", AutoStartEntryText(exe));
  const test::TFifoProbe fifo(Folder() / "fifo.desktop");
  fs::create_directory(Folder() / "folder.desktop");
  fs::create_symlink("/dev/zero", Folder() / "zero.desktop");
  TAutoStart autoStart(exe);
  EXPECT_TRUE(autoStart.GetEnabled());
  autoStart.SetEnabled(false);
  EXPECT_FALSE(autoStart.GetEnabled());
  EXPECT_EQ(Entries(), (std::vector<std::string>{"fifo.desktop", "folder.desktop", "zero.desktop"}));
  EXPECT_FALSE(fifo.Opened());
}

// An orvanta.desktop that does not start this program: one a copy of the program wrote (another
// install, this version or an earlier one) is replaced, so that one copy starts at login; the
// user's own, or another program's, is replaced only when named as agreed, and stays byte for
// byte otherwise.
TEST_F(AutoStartTest, AnEntryOfThatNameIsReplacedOnlyWhenTheProgramWroteItOrTheUserAgreed) {
  const std::string exe = "/opt/orvanta/orvanta";
  struct Case {
    const char* Name;
    std::string Text;
    bool Foreign;
  } cases[] = {
      {"another copy's", AutoStartEntryText("/old/place/orvanta"), false},
      {"an earlier version's",
       "[Desktop Entry]\nType=Application\nName=Orvanta\nExec=\"/old/place/orvanta\"\nTerminal=false\n", false},
      {"the user's, for another copy", "[Desktop Entry]\nType=Application\nName=O\nExec=\"/old/place/orvanta\"\n",
       true},
      {"hidden", "[Desktop Entry]\nType=Application\nName=O\nExec=/opt/orvanta/orvanta\nHidden=true\n", true},
      {"exec in another group", "[Desktop Action x]\nExec=/opt/orvanta/orvanta\n[Desktop Entry]\nName=O\n", true},
      {"larger than the program reads",
       "[Desktop Entry]\nExec=/opt/orvanta/orvanta\n" + std::string(kMaxAutoStartEntryBytes, '#'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteEntry("orvanta.desktop", c.Text);
    const std::string entry = (Folder() / "orvanta.desktop").string();
    TAutoStart autoStart(exe);
    EXPECT_FALSE(autoStart.GetEnabled());
    const std::vector<TAutoStartEntry> asked = autoStart.ForeignEntries(true);
    EXPECT_EQ(Paths(asked), c.Foreign ? std::vector<std::string>{entry} : std::vector<std::string>{});
    if (c.Foreign) {
      try {
        autoStart.SetEnabled(true);
        ADD_FAILURE() << "replaced without agreement";
      } catch (const EAutoStart& e) {
        EXPECT_EQ(e.Message, "Cannot add application to login items");
        EXPECT_EQ(e.Path, entry);
      }
      EXPECT_TRUE(ReadFile(entry) == c.Text) << "the entry changed";
      EXPECT_FALSE(autoStart.GetEnabled());
    }
    autoStart.SetEnabled(true, asked);
    EXPECT_TRUE(autoStart.GetEnabled());
    EXPECT_EQ(ReadFile(entry), AutoStartEntryText(exe));
  }
}

// Something at the entry's name that no write can replace (a folder, a FIFO, a link to either)
// is refused at once, with the reason, and no question is asked about it.
TEST_F(AutoStartTest, AnEntryNameThatIsNoFileIsRefusedWithTheReason) {
  fs::create_directories(Folder());
  const fs::path entry = Folder() / "orvanta.desktop";
  const fs::path elsewhere = FHome.Path() / "elsewhere";
  fs::create_directories(elsewhere / "folder");
  for (const std::string kind : {"folder", "link to a folder", "FIFO", "link to a FIFO"}) {
    SCOPED_TRACE(kind);
    std::optional<test::TFifoProbe> fifo;
    if (kind == "folder") fs::create_directory(entry);
    if (kind == "FIFO") fifo.emplace(entry);
    if (kind == "link to a folder") fs::create_symlink(elsewhere / "folder", entry);
    if (kind == "link to a FIFO") {
      fifo.emplace(elsewhere / "fifo");
      fs::create_symlink(elsewhere / "fifo", entry);
    }
    TAutoStart autoStart("/opt/orvanta/orvanta");
    EXPECT_TRUE(autoStart.ForeignEntries(true).empty());
    try {
      autoStart.SetEnabled(true);
      ADD_FAILURE() << "no error";
    } catch (const EAutoStart& e) {
      EXPECT_EQ(e.Message, "Cannot add application to login items");
      EXPECT_EQ(e.Path, entry.string());
      EXPECT_EQ(e.Why, "it is not a regular file");
    }
    if (fifo) {
      EXPECT_FALSE(fifo->Opened());
    }
    fifo.reset();
    fs::remove(entry);
  }
}

// An entry that is a link to the open database (a dotfile manager's link gone wrong) is never
// written through: it is not asked about, since no answer would let it be replaced, and enabling
// is refused saying which file it is. The database stays byte for byte.
TEST_F(AutoStartTest, AnEntryThatIsALinkToTheOpenDatabaseIsRefusedWithoutAQuestion) {
  const TScopedEnv home("HOME", FHome.Path().c_str()), data("XDG_DATA_HOME", nullptr);
  struct TClosed {
    ~TClosed() { FreeDB(); }
  } closed;
  const std::string database = DB().FileName();
  const std::string bytes = ReadFile(database);
  fs::create_directories(Folder());
  const fs::path entry = Folder() / "orvanta.desktop";
  fs::create_symlink(database, entry);
  TAutoStart autoStart("/opt/orvanta/orvanta");
  EXPECT_TRUE(autoStart.ForeignEntries(true).empty());
  try {
    autoStart.SetEnabled(true, autoStart.Entries());
    ADD_FAILURE() << "written";
  } catch (const EAutoStart& e) {
    EXPECT_EQ(e.Message, "Cannot add application to login items");
    EXPECT_EQ(e.Path, entry.string());
    EXPECT_EQ(e.Why, "it is a link to the open database, " + database);
  }
  EXPECT_TRUE(fs::is_symlink(entry));
  EXPECT_TRUE(ReadFile(database) == bytes) << "the database changed";
}

// An entry that is a link (a dotfile manager's) stays a link: enabling writes the file it
// names, also one that does not exist yet, and the entry then reads as enabled; disabling
// removes the entry, the link, and leaves the file it named.
TEST_F(AutoStartTest, AnEntryThatIsALinkStaysOne) {
  const std::string exe = "/opt/orvanta/orvanta";
  const fs::path dotfiles = FHome.Path() / "dotfiles";
  fs::create_directories(dotfiles);
  fs::create_directories(Folder());
  for (const bool pointsNowhere : {true, false}) {
    SCOPED_TRACE(pointsNowhere ? "pointing nowhere" : "to another copy's entry");
    const fs::path named = dotfiles / "orvanta.desktop";
    if (!pointsNowhere) std::ofstream(named) << AutoStartEntryText("/old/place/orvanta");
    fs::create_symlink(named, Folder() / "orvanta.desktop");
    TAutoStart autoStart(exe);
    EXPECT_FALSE(autoStart.GetEnabled());
    autoStart.SetEnabled(true);
    EXPECT_TRUE(fs::is_symlink(Folder() / "orvanta.desktop"));
    EXPECT_EQ(ReadFile(named), AutoStartEntryText(exe));
    EXPECT_TRUE(autoStart.GetEnabled());
    autoStart.SetEnabled(false);
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(ReadFile(named), AutoStartEntryText(exe));
    fs::remove(named);
  }
}

// An entry is read as GLib, the desktop's reader, reads a key file. A boolean is "true" or "1",
// "false" or "0", with the blanks GLib knows after it (space, tab, line feed, form feed,
// carriage return) passed over; any other text is one GLib cannot read, which its readers take
// as false. So Hidden turns an entry off only where it reads true, and X-GNOME-Autostart-enabled,
// which GNOME's session honours where it stands, unless it reads true. Of a key given twice the
// last counts, also across the group given twice; blanks may begin a line and stand around "=".
TEST_F(AutoStartTest, AnEntryIsReadAsGLibReadsAKeyFile) {
  const std::string exe = "/opt/orvanta/orvanta";
  const std::string head = "[Desktop Entry]\nType=Application\nName=O\n";
  // What GLib reads as true; what it reads as false, and texts it cannot read as a boolean.
  const std::vector<std::string> readsTrue = {"true", "1", "true ", "true\t", "1  ", "true\f", "true\r"};
  const std::vector<std::string> readsFalse = {"false", "0", "false ", "0\t",    "True",    "TRUE",  "yes",
                                               "on",    "",  "01",     "true #", "\\strue", "true\v"};
  for (const bool value : {true, false}) {
    for (const std::string& text : value ? readsTrue : readsFalse) {
      for (const std::string key : {"Hidden", "X-GNOME-Autostart-enabled"}) {
        SCOPED_TRACE(key + "=" + text);
        WriteEntry("mine.desktop", head + "Exec=" + exe + "\n" + key + "=" + text + "\n");
        EXPECT_EQ(TAutoStart(exe).GetEnabled(), key == "Hidden" ? !value : value);
      }
    }
  }
  struct Case {
    std::string Text;
    bool Starts;
  } cases[] = {
      {head + "Exec=" + exe + "\nHidden=true\nHidden=false\n", true},
      {head + "Exec=" + exe + "\nHidden=false\nHidden=true\n", false},
      {head + "Exec=" + exe + "\n[Desktop Action a]\nName=A\n[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry] \n  Hidden = true\n\tExec=" + exe + "\n", false},
      {"[Desktop Entry]\r\nExec=" + exe + "\r\nX-GNOME-Autostart-enabled=0\r\n", false},
      {head + "Exec=" + exe + "\nHidden[de]=true\n", true},
      {head + "Exec=/usr/bin/true\nExec=" + exe + "\n", true},
      {head + "Exec=" + exe + "\nExec=/usr/bin/true\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    WriteEntry("mine.desktop", c.Text);
    EXPECT_EQ(TAutoStart(exe).GetEnabled(), c.Starts);
  }
}

// Entries are read as large as the desktop reads them, up to kMaxAutoStartEntryBytes: one whose
// Exec line comes after a hundred kilobytes of comments, or is itself seventy kilobytes long,
// starts the program. A larger one is not read (a file of a terabyte with no data on the disk
// included): what it starts is not known, and it does not count. Nor does one whose command
// line is longer than any the system starts.
TEST_F(AutoStartTest, EntriesAreReadAsLargeAsTheDesktopReadsThem) {
  const std::string exe = "/opt/orvanta/orvanta";
  std::string comments;
  while (comments.size() < 100000) comments += "# A line of comment, as a translated entry holds many.\n";
  struct Case {
    const char* Name;
    std::string Text;
    bool Starts;
  } cases[] = {
      {"after comments", "[Desktop Entry]\n" + comments + "Type=Application\nName=O\nExec=" + exe + "\n", true},
      {"a long Exec line", "[Desktop Entry]\nExec=sh -c \"" + std::string(70000, ':') + "; exec " + exe + "\"\n", true},
      {"above the bound", "[Desktop Entry]\nExec=" + exe + "\n" + std::string(kMaxAutoStartEntryBytes, '#'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteEntry("large.desktop", c.Text);
    EXPECT_EQ(TAutoStart(exe).GetEnabled(), c.Starts);
    EXPECT_EQ(Paths(TAutoStart(exe).Entries()),
              c.Starts ? std::vector<std::string>{(Folder() / "large.desktop").string()} : std::vector<std::string>{});
  }
  fs::remove(Folder() / "large.desktop");
  WriteEntry("huge.desktop", "[Desktop Entry]\nExec=" + exe + "\n");
  fs::resize_file(Folder() / "huge.desktop", uintmax_t{1} << 40);
  EXPECT_FALSE(TAutoStart(exe).GetEnabled());
  fs::remove(Folder() / "huge.desktop");

  // A command line longer than the system starts a program with (getconf ARG_MAX) starts none:
  // GLib's launcher fails on it, and the entry does not count.
  const size_t argMax = std::stoul(test::RunCommand("getconf ARG_MAX"));
  std::string arguments;
  while (arguments.size() < 2 * argMax) arguments += " " + std::string(99, 'a');
  WriteEntry("long.desktop", "[Desktop Entry]\nType=Application\nName=L\nExec=" + exe + arguments + "\n");
  EXPECT_NE(std::system(("DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-bus gio launch '" +
                         (Folder() / "long.desktop").string() + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  EXPECT_FALSE(TAutoStart(exe).GetEnabled());
  EXPECT_EQ(TAutoStart(exe).Entries().size(), 0u);
}

// The system's autostart folders ($XDG_CONFIG_DIRS/autostart, relative folders of that list
// ignored) start their entries at every user's login; an entry of the user's of the same file
// name stands in place of the system's, and one of a more important system folder in place of a
// less important one's. A system entry that starts the program counts; disabling never changes
// a system folder but writes the user's entry of that name with Hidden=true: without asking
// where a copy of the program wrote the system entry, else only when agreed. Enabling writes the
// user's orvanta.desktop, which stands in place of a system one of that name.
TEST_F(AutoStartTest, SystemEntriesCountUnlessTheUsersOfTheSameNameStandInTheirPlace) {
  const std::string exe = "/opt/orvanta/orvanta";
  const fs::path first = FHome.Path() / "xdg-first", second = FHome.Path() / "xdg-second";
  const TScopedEnv dirs("XDG_CONFIG_DIRS", ("relative/xdg:" + first.string() + "/:" + second.string()).c_str());
  const auto lay = [](const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  };
  const std::string admins = "[Desktop Entry]\nType=Application\nName=Watch\nExec=" + exe + " --minimised\n";
  const fs::path watch = second / "autostart" / "tls-watch.desktop";
  lay(watch, admins);
  TAutoStart autoStart(exe);
  EXPECT_TRUE(autoStart.GetEnabled());
  const std::vector<TAutoStartEntry> asked = autoStart.ForeignEntries(false);
  ASSERT_EQ(Paths(asked), std::vector<std::string>{watch.string()});
  EXPECT_TRUE(asked[0].System);
  EXPECT_EQ(autoStart.HiddenEntryPath(asked[0]), (Folder() / "tls-watch.desktop").string());
  EXPECT_EQ(AutoStartQueryAnswer(autoStart),
            "system" + std::string(1, '\0') + watch.string() + '\0' + exe + " --minimised" + '\0');

  autoStart.SetEnabled(false);
  EXPECT_TRUE(autoStart.GetEnabled());
  EXPECT_TRUE(Entries().empty());
  autoStart.SetEnabled(false, asked);
  EXPECT_FALSE(autoStart.GetEnabled());
  EXPECT_EQ(ReadFile(Folder() / "tls-watch.desktop"), AutoStartHiddenEntryText(exe));
  EXPECT_EQ(ReadFile(watch), admins);
  int exitCode = -1;
  const auto report = Validate(Folder() / "tls-watch.desktop", exitCode);
  ASSERT_TRUE(report) << "desktop-file-validate (desktop-file-utils) cannot be run";
  EXPECT_EQ(*report, "");
  EXPECT_EQ(exitCode, 0);

  autoStart.SetEnabled(true);
  EXPECT_TRUE(autoStart.GetEnabled());
  EXPECT_EQ(Entries(), (std::vector<std::string>{"orvanta.desktop", "tls-watch.desktop"}));
  autoStart.SetEnabled(false);
  EXPECT_FALSE(autoStart.GetEnabled());
  EXPECT_EQ(Entries(), std::vector<std::string>{"tls-watch.desktop"});
  fs::remove(Folder() / "tls-watch.desktop");

  // A more important system folder's entry of that name, turned off, stands in place of it.
  lay(first / "autostart" / "tls-watch.desktop", admins + "Hidden=true\n");
  EXPECT_FALSE(autoStart.GetEnabled());
  fs::remove(first / "autostart" / "tls-watch.desktop");

  // A system orvanta.desktop a copy of the program wrote (an administrator's install) is turned
  // off without a question, also where the user's own entry stood in its place: the user's goes,
  // and the entry of that name that hides the system's takes its place.
  fs::remove(watch);
  lay(second / "autostart" / "orvanta.desktop", AutoStartEntryText(exe));
  EXPECT_TRUE(autoStart.GetEnabled());
  EXPECT_TRUE(autoStart.ForeignEntries(false).empty());
  WriteEntry("orvanta.desktop", AutoStartEntryText(exe));
  autoStart.SetEnabled(false);
  EXPECT_FALSE(autoStart.GetEnabled());
  EXPECT_EQ(ReadFile(Folder() / "orvanta.desktop"), AutoStartHiddenEntryText(exe));
  autoStart.SetEnabled(true);
  EXPECT_EQ(ReadFile(Folder() / "orvanta.desktop"), AutoStartEntryText(exe));
  EXPECT_EQ(ReadFile(second / "autostart" / "orvanta.desktop"), AutoStartEntryText(exe));

  // A system orvanta.desktop of another program is left to other users: the user's own takes
  // its place without a question, as no file of the user's is changed.
  fs::remove(Folder() / "orvanta.desktop");
  lay(second / "autostart" / "orvanta.desktop", "[Desktop Entry]\nType=Application\nName=X\nExec=/opt/x/x\n");
  EXPECT_FALSE(autoStart.GetEnabled());
  EXPECT_TRUE(autoStart.ForeignEntries(true).empty());
  autoStart.SetEnabled(true);
  EXPECT_TRUE(autoStart.GetEnabled());
}

// The query the removal asks names, after the user's entries, each system entry that will start
// the program at the user's login once the removal has taken the entries a copy of the program
// wrote: one of the user's that stays (turned off with Hidden=true, the user's own wrapper,
// another program's) stands in its place, and one the removal takes does not. A system entry
// turned off, of another program, or behind a more important system folder's is not named.
TEST_F(AutoStartTest, TheQueryNamesTheSystemEntriesThatStartTheProgramOnceTheRemovalIsDone) {
  const std::string exe = "/opt/orvanta/orvanta";
  const fs::path first = FHome.Path() / "xdg-first" / "autostart", second = FHome.Path() / "xdg-second" / "autostart";
  const TScopedEnv dirs("XDG_CONFIG_DIRS",
                        (first.parent_path().string() + ":" + second.parent_path().string()).c_str());
  const std::string head = "[Desktop Entry]\nType=Application\nName=E\n";
  const std::string starts = head + "Exec=" + exe + " --minimised\n", other = head + "Exec=/usr/bin/true\n";
  struct Entry {
    fs::path Folder;
    const char* Name;
    std::string Text;
    std::string Kind;  // the kind the query names it by, and the command it names; empty: not named
    std::string Command;
  } entries[] = {
      {second, "tls-watch.desktop", starts, "system", exe + " --minimised"},
      {second, "turned-off.desktop", starts + "X-GNOME-Autostart-enabled=false\n", "", ""},
      {second, "other.desktop", other, "", ""},
      {first, "behind.desktop", other, "", ""},
      {second, "behind.desktop", starts, "", ""},
      // Behind the user's own Hidden=true entry, the user's wrapper and the user's entry of another
      // program, all of which stay.
      {second, "hidden.desktop", starts, "", ""},
      {Folder(), "hidden.desktop", AutoStartHiddenEntryText(exe), "off", exe},
      {second, "wrapped.desktop", starts, "", ""},
      {Folder(), "wrapped.desktop", head + "Exec=env A=1 " + exe + "\n", "starts", "env A=1 " + exe},
      {second, "mine.desktop", starts, "", ""},
      {Folder(), "mine.desktop", other, "", ""},
      // Behind the program's own entry, which the removal takes: it starts the program from then on.
      {first, "orvanta.desktop", AutoStartEntryText(exe), "system", exe},
      {Folder(), "orvanta.desktop", AutoStartEntryText(exe), "own", exe},
  };
  // The records in the order of their paths, the user's first.
  std::vector<std::pair<std::string, std::string>> named;
  for (const Entry& e : entries) {
    const fs::path path = e.Folder / e.Name;
    fs::create_directories(e.Folder);
    std::ofstream(path) << e.Text;
    if (!e.Kind.empty())
      named.emplace_back((e.Folder == Folder() ? "0" : "1") + path.string(),
                         e.Kind + '\0' + path.string() + '\0' + e.Command + '\0');
  }
  std::sort(named.begin(), named.end());
  std::string expected;
  for (const auto& [order, record] : named) expected += record;
  EXPECT_EQ(AutoStartQueryAnswer(TAutoStart(exe)), expected);
}

// An orvanta.desktop that is a link to a file of the user's (a note, no desktop entry) is asked
// about with the file it names, which is the file a write replaces. The write is made only when
// that very file was agreed to: not when the link has since been pointed at another file (the
// failure names the link) or the file replaced (it names the file), and then the file it names
// now stays as it is. Agreed, the file is replaced and the link stays.
TEST_F(AutoStartTest, AnEntryThatIsALinkIsAskedAboutWithTheFileItNames) {
  const std::string exe = "/opt/orvanta/orvanta";
  const fs::path notes = fs::canonical(FHome.Path()) / "notes.txt", other = fs::canonical(FHome.Path()) / "other.txt";
  std::ofstream(notes) << "my notes\n";
  std::ofstream(other) << "other notes\n";
  fs::create_directories(Folder());
  const fs::path entry = Folder() / "orvanta.desktop";
  fs::create_symlink(notes, entry);
  TAutoStart autoStart(exe);
  const std::vector<TAutoStartEntry> asked = autoStart.ForeignEntries(true);
  ASSERT_EQ(Paths(asked), std::vector<std::string>{entry.string()});
  EXPECT_TRUE(asked[0].Link);
  EXPECT_EQ(asked[0].Target, notes.string());
  EXPECT_EQ(asked[0].Command, "");

  const auto refused = [&](const std::string& what, const std::vector<TAutoStartEntry>& agreed, const fs::path& named) {
    SCOPED_TRACE(what);
    try {
      autoStart.SetEnabled(true, agreed);
      ADD_FAILURE() << "written";
    } catch (const EAutoStart& e) {
      EXPECT_EQ(e.Message, "Cannot add application to login items");
      EXPECT_EQ(e.Path, named.string());
      EXPECT_EQ(e.Why, kKeptFileChanged);
    }
    EXPECT_EQ(ReadFile(notes), "my notes\n");
    EXPECT_EQ(ReadFile(other), "other notes\n");
  };
  fs::remove(entry);
  fs::create_symlink(other, entry);
  refused("the link pointed at another file", asked, entry);
  fs::remove(entry);
  fs::create_symlink(notes, entry);
  const std::vector<TAutoStartEntry> again = autoStart.ForeignEntries(true);
  fs::rename(notes, FHome.Path() / "notes.old");
  std::ofstream(notes) << "my notes\n";
  refused("the file it names replaced", again, notes);

  autoStart.SetEnabled(true, autoStart.ForeignEntries(true));
  EXPECT_TRUE(fs::is_symlink(entry));
  EXPECT_EQ(ReadFile(notes), AutoStartEntryText(exe));
  EXPECT_TRUE(autoStart.GetEnabled());
}

// An entry the user was asked about and edited in place while the question was open (the file
// is the same, its content is not) is left as it is when the user answers Yes, wherever Yes would
// write or remove: ticking over a file of the user's or through a link into the file it names;
// unticking over the user's wrapper, over the user's link to the system's entry of its name
// (whose answer puts the user's turned-off entry in its place), and over a system entry (whose
// answer writes that entry). The failure names the file that changed and says why; asked again,
// Yes does what it said.
TEST_F(AutoStartTest, AnEntryEditedWhileTheUserIsAskedIsLeftAsItIs) {
  const std::string exe = "/opt/orvanta/orvanta";
  const fs::path home = fs::canonical(FHome.Path());
  const fs::path system = home / "xdg" / "autostart", user = home / "config" / "autostart";
  const std::string starts = "[Desktop Entry]\nType=Application\nName=Watch\nExec=env A=1 " + exe + "\n";
  const std::string other = "[Desktop Entry]\nType=Application\nName=X\nExec=/opt/x/x\n";
  const auto lay = [](const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  };
  struct Case {
    const char* Name;
    bool Value;                          // the box as the user leaves it
    std::function<void()> Lay;           // what stands before the question
    fs::path Edited;                     // the file edited while asked, the one the failure names
    std::vector<std::string> After;      // the user's folder once Yes was answered again
    fs::path Covers = {};                // the system entry Yes puts the user's turned-off entry over
  } cases[] = {
      {"ticked over a link to the user's notes", true,
       [&] {
         lay(home / "notes.txt", "my notes\n");
         fs::create_directories(user);
         fs::create_symlink(home / "notes.txt", user / "orvanta.desktop");
       },
       home / "notes.txt", {"orvanta.desktop"}},
      {"ticked over another program's entry", true, [&] { lay(user / "orvanta.desktop", other); },
       user / "orvanta.desktop", {"orvanta.desktop"}},
      {"unticked over the user's wrapper", false, [&] { lay(user / "wrapper.desktop", starts); },
       user / "wrapper.desktop", {}},
      {"unticked over the user's link to the system's entry", false,
       [&] {
         lay(system / "tls-watch.desktop", starts);
         fs::create_directories(user);
         fs::create_symlink(system / "tls-watch.desktop", user / "tls-watch.desktop");
       },
       system / "tls-watch.desktop", {"tls-watch.desktop"}, system / "tls-watch.desktop"},
      {"unticked over the system's entry", false, [&] { lay(system / "tls-watch.desktop", starts); },
       system / "tls-watch.desktop", {"tls-watch.desktop"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(system);
    fs::remove_all(user);
    fs::remove(home / "notes.txt");
    c.Lay();
    const std::vector<std::string> before = Entries();
    TAutoStart autoStart(exe);
    const std::vector<TAutoStartEntry> asked = autoStart.ForeignEntries(c.Value);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Covers, c.Covers.string());
    std::ofstream(c.Edited, std::ios::app) << "# a line added while the question is open\n";
    const std::string edited = ReadFile(c.Edited);
    try {
      autoStart.SetEnabled(c.Value, asked);
      ADD_FAILURE() << "changed";
    } catch (const EAutoStart& e) {
      EXPECT_EQ(e.Message, c.Value ? "Cannot add application to login items" : "Cannot remove application from login items");
      EXPECT_EQ(e.Path, c.Edited.string());
      EXPECT_EQ(e.Why, kKeptFileChanged);
    }
    EXPECT_EQ(ReadFile(c.Edited), edited);
    EXPECT_EQ(Entries(), before) << "the user's folder changed";
    EXPECT_EQ(autoStart.GetEnabled(), !c.Value);

    autoStart.SetEnabled(c.Value, autoStart.ForeignEntries(c.Value));
    EXPECT_EQ(autoStart.GetEnabled(), c.Value);
    EXPECT_EQ(Entries(), c.After);
    if (!c.After.empty()) {
      EXPECT_EQ(ReadFile(user / c.After[0]), c.Value ? AutoStartEntryText(exe) : AutoStartHiddenEntryText(exe));
    }
  }
}

// Turning off where it acts on several entries looks at every one before it changes any: the
// program's own entry, the user's wrapper agreed to, and another agreed to that the user edited
// while asked (the last in order) all stay as they are, and the failure names the one edited,
// with no entry changed.
TEST_F(AutoStartTest, TurningOffLooksAtEveryEntryBeforeItChangesAny) {
  const std::string exe = "/opt/orvanta/orvanta";
  const std::string wrapper = "[Desktop Entry]\nType=Application\nName=Watch\nExec=env A=1 " + exe + "\n";
  WriteEntry("a-own.desktop", AutoStartEntryText(exe));
  WriteEntry("b-wrapper.desktop", wrapper);
  WriteEntry("c-wrapper.desktop", wrapper);
  TAutoStart autoStart(exe);
  const std::vector<TAutoStartEntry> asked = autoStart.ForeignEntries(false);
  ASSERT_EQ(Paths(asked), (std::vector<std::string>{(Folder() / "b-wrapper.desktop").string(),
                                                    (Folder() / "c-wrapper.desktop").string()}));
  std::ofstream(Folder() / "c-wrapper.desktop", std::ios::app) << "# a line added while the question is open\n";
  try {
    autoStart.SetEnabled(false, asked);
    ADD_FAILURE() << "changed";
  } catch (const EAutoStart& e) {
    EXPECT_EQ(e.Message, "Cannot remove application from login items");
    EXPECT_EQ(e.Path, (Folder() / "c-wrapper.desktop").string());
    EXPECT_EQ(e.Why, kKeptFileChanged);
    EXPECT_EQ(e.Changed, std::vector<std::string>{});
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a-own.desktop", "b-wrapper.desktop", "c-wrapper.desktop"}));
  EXPECT_EQ(ReadFile(Folder() / "a-own.desktop"), AutoStartEntryText(exe));
  EXPECT_EQ(ReadFile(Folder() / "b-wrapper.desktop"), wrapper);
  EXPECT_TRUE(autoStart.GetEnabled());
}

// A failure that comes only once some entries were changed names those: the program's own entry
// (a link to a file kept elsewhere) is removed, then the user's folder is full when the
// turned-off entry that stands in place of the system's is written. The folder is a small file
// system of a mount namespace of the test's own.
TEST_F(AutoStartTest, AFailureAfterSomeEntriesWereChangedNamesThem) {
  const std::string exe = "/opt/orvanta/orvanta";
  const fs::path home = fs::canonical(FHome.Path());
  const fs::path own = home / "config" / "autostart" / "a-own.desktop", kept = home / "dotfiles" / "a.desktop";
  const fs::path system = home / "xdg" / "autostart" / "z-watch.desktop";
  fs::create_directories(own.parent_path());
  fs::create_directories(kept.parent_path());
  fs::create_directories(system.parent_path());
  std::ofstream(kept) << AutoStartEntryText(exe);
  const std::string starts = "[Desktop Entry]\nType=Application\nName=Watch\nExec=" + exe + " --minimised\n";
  std::ofstream(system) << starts;
  const std::string seen = test::RunWithPrivateMounts(
      [&] {
        if (::mount("tmpfs", own.parent_path().c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
          throw test::EMountStep{"tmpfs"};
      },
      [&] {
        std::string text;
        fs::create_symlink(kept, own);
        {
          std::ofstream fill(own.parent_path() / "fill");
          for (int i = 0; i < 1024 && fill; ++i) fill << std::string(1024, 'f') << std::flush;
        }
        TAutoStart autoStart(exe);
        try {
          autoStart.SetEnabled(false, autoStart.ForeignEntries(false));
          text += "changed\n";
        } catch (const EAutoStart& e) {
          text += e.Message + "\n" + e.Path + ": " + e.Why + "\n";
          for (const std::string& path : e.Changed) text += "changed before: " + path + "\n";
        }
        text += fs::is_symlink(own) ? "the own entry stays\n" : "the own entry is gone\n";
        for (const auto& entry : fs::directory_iterator(own.parent_path()))
          if (entry.path().filename() != "fill") text += "beside: " + entry.path().filename().string() + "\n";
        return text;
      });
  EXPECT_EQ(seen, "Cannot remove application from login items\n" + (own.parent_path() / "z-watch.desktop").string() +
                      ": " + std::strerror(ENOSPC) + "\nchanged before: " + own.string() + "\nthe own entry is gone\n");
  EXPECT_EQ(ReadFile(kept), AutoStartEntryText(exe));
  EXPECT_EQ(ReadFile(system), starts);
}

// A write through a link that the folder of the file it names refuses: the failure names that
// file, the one the question named as the file Yes replaces, not the link, whose folder is
// writable.
TEST_F(AutoStartTest, AWriteRefusedThroughALinkNamesTheFileItNames) {
  if (geteuid() == 0) GTEST_SKIP() << "a read-only folder does not stop root from writing";
  const fs::path locked = fs::canonical(FHome.Path()) / "locked";
  fs::create_directories(locked);
  std::ofstream(locked / "notes.txt") << "my notes\n";
  fs::create_directories(Folder());
  fs::create_symlink(locked / "notes.txt", Folder() / "orvanta.desktop");
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  TAutoStart autoStart("/opt/orvanta/orvanta");
  try {
    autoStart.SetEnabled(true, autoStart.ForeignEntries(true));
    ADD_FAILURE() << "written";
  } catch (const EAutoStart& e) {
    EXPECT_EQ(e.Message, "Cannot add application to login items");
    EXPECT_EQ(e.Path, (locked / "notes.txt").string());
    EXPECT_EQ(e.Why, std::strerror(EACCES));
  }
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(ReadFile(locked / "notes.txt"), "my notes\n");
}

TEST_F(AutoStartTest, DefaultFolderIsUnderHome) {
  TScopedEnv config("XDG_CONFIG_HOME", nullptr);
  TScopedEnv home("HOME", (FHome.Path().string() + "/").c_str());
  TAutoStart autoStart("/opt/orvanta/orvanta");
  EXPECT_EQ(autoStart.EntryPath(), (FHome.Path() / ".config" / "autostart" / "orvanta.desktop").string());
  autoStart.SetEnabled(true);
  EXPECT_TRUE(fs::exists(FHome.Path() / ".config" / "autostart" / "orvanta.desktop"));
  struct stat st {};
  ASSERT_EQ(stat((FHome.Path() / ".config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "a configuration folder we create is private";
}

// Without HOME the folder is under the home the password database gives the user (as the
// shell's "~" is), never under the root folder.
TEST_F(AutoStartTest, WithoutHomeTheFolderIsUnderThePasswordEntrysHome) {
  TScopedEnv config("XDG_CONFIG_HOME", nullptr);
  std::string home = test::RunCommand("getent passwd \"$(id -u)\" | cut -d: -f6");
  while (!home.empty() && (home.back() == '\n' || home.back() == '/')) home.pop_back();
  ASSERT_FALSE(home.empty());
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(unset ? "empty" : "unset");
    TScopedEnv noHome("HOME", unset);
    EXPECT_EQ(TAutoStart("/opt/orvanta/orvanta").EntryPath(), home + "/.config/autostart/orvanta.desktop");
  }
}

TEST_F(AutoStartTest, FailuresRaiseTheirTexts) {
  auto messageOf = [](TAutoStart& a, bool value) -> std::string {
    try {
      a.SetEnabled(value);
    } catch (const EOSError& e) {
      return e.Message;
    }
    return "(no error)";
  };
  TAutoStart autoStart("/opt/orvanta/orvanta");
  if (geteuid() == 0) {
    // Nothing tells where the folder is: no XDG_CONFIG_HOME, no HOME, and a user the password
    // database does not know (a child process of this one, which only root can make).
    TScopedEnv config("XDG_CONFIG_HOME", nullptr);
    TScopedEnv home("HOME", nullptr);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
      std::string seen = "cannot become an unknown user";
      if (setgid(1999999999) == 0 && setuid(1999999999) == 0)
        seen = std::string(autoStart.GetEnabled() ? "enabled" : "not enabled") + "; " + messageOf(autoStart, true);
      [[maybe_unused]] const ssize_t n = write(out[1], seen.data(), seen.size());
      _exit(0);
    }
    close(out[1]);
    std::string seen;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(seen, "not enabled; Cannot access login items list");
  }
  {
    fs::create_directories(FHome.Path() / "config");
    std::ofstream(Folder()) << "not a folder";
    EXPECT_EQ(messageOf(autoStart, true), "Cannot access login items list");
    fs::remove(Folder());
  }
  {
    std::ofstream(FHome.Path() / "file") << "";
    TScopedEnv config("XDG_CONFIG_HOME", (FHome.Path() / "file").c_str());
    EXPECT_EQ(messageOf(autoStart, true), "Cannot add application to login items");
  }
  {
    TAutoStart unwritable("/opt/line\nbreak/orvanta");
    EXPECT_EQ(messageOf(unwritable, true), "Cannot add application to login items");
    EXPECT_TRUE(Entries().empty());
  }
}

TEST_F(AutoStartTest, RemoveFailureRaisesItsText) {
  if (geteuid() == 0) GTEST_SKIP() << "a read-only folder does not stop root from removing";
  TAutoStart autoStart("/opt/orvanta/orvanta");
  autoStart.SetEnabled(true);
  chmod(Folder().c_str(), 0500);
  try {
    autoStart.SetEnabled(false);
    ADD_FAILURE() << "no error";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message, "Cannot remove application from login items");
  }
  chmod(Folder().c_str(), 0700);
  EXPECT_TRUE(autoStart.GetEnabled());
}

}  // namespace
}  // namespace orv
