// The interface language as the user meets it: the one a first start takes from the desktop's
// locale environment, and a choice from Help > Language. The real program on an X server with a
// window manager and a private HOME, its menus and messages read as a screen reader reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.Strings.h"
#include "tests/app/AccessibleSession.h"
#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SQLiteShell.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

class LanguageAppTest : public test::TAppDataTest {
protected:
  // The captions of the menu bar (File, View, Help) of the program started with the locale
  // variables given in place of the test's English, on a data folder that stores no language.
  std::string MenuBarOf(const test::TXvfb& x, const test::TAccessibleSession& session,
                        const std::vector<std::string>& locale) {
    EmptyDataFolder();
    std::vector<std::string> env = Environment(x.Display);
    std::erase(env, std::string("LANGUAGE=en"));
    env.insert(env.end(), locale.begin(), locale.end());
    for (const std::string& word : session.EnvironmentWords()) env.push_back(word);
    test::TProcess app = test::Spawn(env, Errors);
    const std::string pid = std::to_string(app.Pid);
    std::string shown;
    if (!x.FirstWindow(120, "--onlyvisible --pid " + pid + " --name '^Orvanta$'").empty()) {
      for (const auto until = std::chrono::steady_clock::now() + 60s;
           shown.empty() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(200ms)) {
        std::string items;
        try {
          items = test::RunCommand(test::TAccessibleSession::NamesOfRoleCommand(pid, "menu item"));
        } catch (const std::exception&) {
          continue;  // not on the accessibility bus yet
        }
        // The menu bar's captions in English and in German, in the order the bar shows them.
        static const std::vector<std::string> kCaptions = {"File", "View", "Help", "Datei", "Ansicht", "Hilfe"};
        for (const std::string& caption : SplitString(items, '\n'))
          if (std::find(kCaptions.begin(), kCaptions.end(), caption) != kCaptions.end())
            shown += (shown.empty() ? "" : " ") + caption;
      }
    }
    EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
    return shown.empty() ? "no menu bar" : shown;
  }
  // The languages the Help menu of the program pid marks (the View menu's marked items left
  // out), one a line.
  static std::string Marked(pid_t pid) {
    std::string languages;
    const std::string items =
        test::RunCommand(test::TAccessibleSession::MessageBoxesCommand(std::to_string(pid)) + " checked 'menu item'");
    for (const std::string& item : SplitString(items, '\n'))
      if (!item.empty() && item != "Table" && item != "Tiles" && item != "Details") languages += item + "\n";
    return languages;
  }
};

// LANGUAGE is a list of fallbacks, as every program of the desktop reads it: its first
// language the program has wins over the ones before it and over the locale; a list that
// names none of the program's languages leaves the interface English.
TEST_F(LanguageAppTest, TheFirstLanguageOfTheListThatTheProgramHasWins) {
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  EXPECT_EQ(MenuBarOf(x, session, {"LANGUAGE=eo:de", "LANG=it_IT.UTF-8"}), "Datei Ansicht Hilfe");
  EXPECT_EQ(MenuBarOf(x, session, {"LANGUAGE=eo", "LANG=de_DE.UTF-8"}), "File View Help");
}

// Help > Language, the first language of its letter (Danish), while another program (a
// sqlite3 shell) holds the database locked past the program's wait: the message says that the
// change cannot be saved, no restart is offered, the menu still marks English, and once the
// lock has gone a Settings OK stores no language. Without the lock the same choice is stored,
// marked, and a restart offered.
TEST_F(LanguageAppTest, AChoiceTheDatabaseRefusesIsNotMadeNorStoredLater) {
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  (void)DB();
  FreeDB();
  test::TProcess app = test::Spawn(Environment(x.Display, session), Errors);
  ASSERT_TRUE(test::WaitUntilItCatchesTerm(app.Pid)) << test::ReadFile(Errors);
  const std::string pid = std::to_string(app.Pid);
  const std::string window = x.FirstWindow(60, "--onlyvisible --pid " + pid + " --name '^Orvanta$'");
  ASSERT_FALSE(window.empty()) << test::ReadFile(Errors);
  const auto marked = [&] { return Marked(app.Pid); };
  const std::string language = "SELECT VALUE FROM SETTING WHERE NAME = 'LANGUAGE'";
  {
    test::TSQLiteShell other(File);
    ASSERT_EQ(other.Run("BEGIN EXCLUSIVE;"), "");
    EXPECT_EQ(test::ChooseLanguage(x, window, app.Pid, "d"),
              "The change cannot be saved: the database is in use by another program, which keeps it locked\n");
    EXPECT_EQ(test::AnswerShownBox(x, app.Pid, "Return", "Error"), "") << "a question after the message";
    EXPECT_EQ(marked(), "English\n");
    EXPECT_EQ(other.Run("ROLLBACK;"), "");
  }
  const std::string settings = test::OpenSettings(x, app.Pid);
  ASSERT_FALSE(settings.empty()) << "Settings did not open";
  test::CloseSettings(x, app.Pid, settings, "Return");
  EXPECT_EQ(test::RawQuery(File, language), test::TRows{});

  EXPECT_EQ(test::ChooseLanguage(x, window, app.Pid, "d"),
            "Your changes will take effect after a restart. Restart now?\n");
  EXPECT_EQ(test::AnswerShownBox(x, app.Pid, "Escape"), "");
  EXPECT_EQ(test::RawValue(File, language), "Danish");
  EXPECT_EQ(marked(), "Danish\n");
  EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
}

// File > Import Configuration of a database that stores another language (Danish): once the
// import is told, the restart is offered, as after a choice from Help > Language; Cancel keeps
// the program in English, and the menu marks Danish, which the next start speaks.
TEST_F(LanguageAppTest, AnImportedLanguageIsMarkedAndARestartOffered) {
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  (void)DB();
  FreeDB();
  const std::filesystem::path imported = Home.Path() / "danish.db";
  std::filesystem::copy_file(File, imported);
  test::RawExec(imported, "INSERT INTO SETTING (NAME, VALUE) VALUES ('LANGUAGE', 'Danish')");
  test::TProcess app = test::Spawn(Environment(x.Display, session), Errors);
  ASSERT_TRUE(test::WaitUntilItCatchesTerm(app.Pid)) << test::ReadFile(Errors);
  const std::string window =
      x.FirstWindow(60, "--onlyvisible --pid " + std::to_string(app.Pid) + " --name '^Orvanta$'");
  ASSERT_FALSE(window.empty()) << test::ReadFile(Errors);
  ASSERT_EQ(Marked(app.Pid), "English\n");

  x.X("xdotool windowactivate --sync " + window + " key alt+f; sleep 0.5; xdotool key c");
  ASSERT_FALSE(
      x.FirstWindow(30, "--onlyvisible --pid " + std::to_string(app.Pid) + " --name '^Import Configuration'").empty());
  x.X("sleep 1; xdotool type '" + imported.string() + "'; sleep 0.3; xdotool key Return");
  EXPECT_EQ(test::TAccessibleSession::MessageBoxesOf(app.Pid),
            "Import the configuration in \"" + imported.string() +
                "\"? It replaces the hosts Orvanta holds now (0), their history and the settings.\n");
  EXPECT_EQ(test::AnswerAndRead(x, app.Pid, "alt+y", "Import Configuration"),
            "The configuration was imported from " + imported.string() + ".\n");
  EXPECT_EQ(test::AnswerAndRead(x, app.Pid, "Return"), "Your changes will take effect after a restart. Restart now?\n");
  EXPECT_EQ(test::AnswerAndRead(x, app.Pid, "Escape", {}, false), "");
  EXPECT_EQ(Marked(app.Pid), "Danish\n");
  EXPECT_EQ(test::RawValue(File, "SELECT VALUE FROM SETTING WHERE NAME = 'LANGUAGE'"), "Danish");
  EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
}

// The restart a language choice offers, answered OK where the new program cannot be started
// (the system has no room for another process): the program says so and why, in a message
// box and on standard error, and ends with exit code 1; no other program starts.
TEST_F(LanguageAppTest, ARestartThatCannotStartTheProgramSaysWhy) {
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  (void)DB();
  FreeDB();
  std::vector<std::string> env = Environment(x.Display, session);
  env.push_back("LD_PRELOAD=" + build::TargetFile("orv_no_spawn"));
  test::TProcess app = test::Spawn(env, Errors);
  ASSERT_TRUE(test::WaitUntilItCatchesTerm(app.Pid)) << test::ReadFile(Errors);
  const std::string window =
      x.FirstWindow(60, "--onlyvisible --pid " + std::to_string(app.Pid) + " --name '^Orvanta$'");
  ASSERT_FALSE(window.empty()) << test::ReadFile(Errors);
  EXPECT_EQ(test::ChooseLanguage(x, window, app.Pid, "d"),
            "Your changes will take effect after a restart. Restart now?\n");
  const std::string said = std::string("Orvanta cannot restart: ") + std::strerror(EAGAIN);
  EXPECT_EQ(test::AnswerAndRead(x, app.Pid, "Return"), said + "\n");
  EXPECT_TRUE(test::AnswerMessageBox(x, app.Pid));
  EXPECT_EQ(app.WaitExit(20s), 1) << test::ReadFile(Errors);
  EXPECT_NE(test::ReadFile(Errors).find("Orvanta: " + said + "\n"), std::string::npos) << test::ReadFile(Errors);
  EXPECT_EQ(x.FirstWindow(2, "--onlyvisible --name '^Orvanta$'"), "") << "a program started";
}

}  // namespace
}  // namespace orv
