// An update while the program runs, as a user meets it: the program installed at a path of the
// test's own and started from there on an X server with a window manager, its file then
// replaced as an installer replaces it (a new file written beside it and renamed over it), and
// the user then ticking Start with system in Settings and restarting it from Help > Language.
// What the restarted program is, is read where the system and the desktop read it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"
#include "engine/Core.AutoStart.h"
#include "tests/app/AccessibleSession.h"
#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class UpdateAppTest : public test::TAppDataTest {
protected:
  void SetUp() override {
    TAppDataTest::SetUp();
    // The restarted program leaves our family (a session of its own, its parent ending): as a
    // subreaper the test still collects it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }
  void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

  // The program installed as an installer lays it: a copy of the build's, written beside its
  // name and renamed over it (the first time onto nothing); at Program unless to is given. Its
  // inode.
  ino_t Install(fs::path to = {}) const {
    if (to.empty()) to = Program;
    fs::create_directories(to.parent_path());
    const fs::path beside = to.parent_path() / ".orvanta.new";
    fs::copy_file(build::TargetFile("orvanta"), beside, fs::copy_options::overwrite_existing);
    fs::permissions(beside, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::rename(beside, to);
    struct stat st {};
    EXPECT_EQ(::stat(to.c_str(), &st), 0);
    return st.st_ino;
  }

  // Starts the installed program as its menu entry does, by its path (Program unless by is
  // given), with env; or as a shell does, in the folder in, which PWD names as given.
  test::TProcess Start(std::vector<std::string> env, const fs::path& by = {}, const fs::path& in = {}) const {
    env.push_back(test::kNoSessionBus);
    if (!in.empty()) env.push_back("PWD=" + in.string());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = by.empty() ? Program.string() : by.string();
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!in.empty()) posix_spawn_file_actions_addchdir_np(&actions, in.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, Errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    test::TProcess p;
    EXPECT_EQ(posix_spawn(&p.Pid, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return p;
  }

  // Ticks Start with system in the program's Settings and waits for the entry it writes.
  void TickStartWithSystem(test::TXvfb& x, const test::TProcess& program) const {
    EXPECT_EQ(test::StartWithSystemIn(x, program.Pid, "English", true), "unchecked") << test::ReadFile(Errors);
    // Written once the dialog has closed.
    for (auto until = std::chrono::steady_clock::now() + 20s;
         !fs::exists(Entry) && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(Entry)) << "no autostart entry";
  }

  // The program a restart started: the one whose window shows now, and the language chosen.
  struct TRestarted {
    test::TProcess Process;
    std::string Window;
    std::string Language;
  };
  // Help > Language, the first language of its letter, and OK to the restart: the old program
  // ends, and the restarted one is returned.
  TRestarted RestartByLanguage(test::TXvfb& x, test::TProcess& old) const {
    const std::string window = x.FirstWindow(60, "--all --pid " + std::to_string(old.Pid) + " --name '^Orvanta$'");
    EXPECT_EQ(test::ChooseLanguage(x, window, old.Pid, "d"),
              "Your changes will take effect after a restart. Restart now?\n");
    x.X("xdotool key Return");
    EXPECT_EQ(old.WaitExit(30s), 0) << "the old program did not end for the restart";
    TRestarted restarted;
    restarted.Language = test::RawValue(File, "SELECT VALUE FROM SETTING WHERE NAME = 'LANGUAGE'");
    restarted.Window = x.FirstWindow(60, "--onlyvisible --name '^Orvanta$'");
    if (!restarted.Window.empty())
      restarted.Process.Pid = static_cast<pid_t>(std::stoi(x.X("xdotool getwindowpid " + restarted.Window)));
    return restarted;
  }

  fs::path Program = Home.Path() / "bin" / "orvanta";
  fs::path Entry = Home.Path() / ".config" / "autostart" / "orvanta.desktop";
};

// The program's file replaced while it runs: Start with system writes an entry that starts the
// program by its path; a restart from Help > Language runs the file now at that path (the
// update) under the program's own name, as the system lists it (pgrep orvanta) and as the desktop
// tells its windows apart (their class); and the restarted program shows the entry ticked and
// removes it when the user unticks it.
TEST_F(UpdateAppTest, AfterAnUpdateStartWithSystemAndARestartGoByTheProgramsPath) {
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  (void)Install();
  Program = fs::canonical(Program);
  std::vector<std::string> env = Environment(x.Display, session);
  test::TProcess old = Start(env);
  ASSERT_TRUE(test::WaitUntilItCatchesTerm(old.Pid)) << test::ReadFile(Errors);
  const ino_t update = Install();

  TickStartWithSystem(x, old);
  EXPECT_EQ(test::ReadFile(Entry), AutoStartEntryText(Program.string()));

  auto [restarted, shown, language] = RestartByLanguage(x, old);
  ASSERT_FALSE(shown.empty()) << "no window after the restart";
  const std::string proc = "/proc/" + std::to_string(restarted.Pid);
  char link[4096] = {};
  ASSERT_GT(::readlink((proc + "/exe").c_str(), link, sizeof link - 1), 0);
  EXPECT_EQ(std::string(link), Program.string());
  struct stat running {};
  ASSERT_EQ(::stat((proc + "/exe").c_str(), &running), 0);
  EXPECT_EQ(running.st_ino, update) << "the restart ran the old file";
  EXPECT_EQ(test::ReadFile(proc + "/comm"), "orvanta\n");
  EXPECT_EQ(x.X("xprop -id " + shown + " WM_CLASS"), "WM_CLASS(STRING) = \"orvanta\", \"Orvanta\"\n");
  const std::vector<std::string> arguments = SplitString(test::ReadFile(proc + "/cmdline"), '\0');
  EXPECT_EQ(arguments.front(), Program.string());
  EXPECT_NE(std::find(arguments.begin(), arguments.end(), "-restart"), arguments.end());

  EXPECT_EQ(test::StartWithSystemIn(x, restarted.Pid, language, true), "checked");
  for (auto until = std::chrono::steady_clock::now() + 20s;
       fs::exists(Entry) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Entry))) << "unticked, the entry stays";
  ASSERT_EQ(::kill(restarted.Pid, SIGTERM), 0);
  EXPECT_EQ(restarted.WaitExit(30s), 0) << test::ReadFile(Errors);
}

// An install behind a link, as alternatives, stow or a version manager lay one, started by the
// link's path, or as ./orvanta in a folder the shell reached through a link to a version's
// folder: the entry the program writes names the path as the user started it, links kept; the
// link re-pointed to a new version while the program runs, a restart from Help > Language starts
// that new version by that path, and the new version counts the entry as its own.
TEST_F(UpdateAppTest, StartedThroughALinkTheEntryAndARestartNameTheLink) {
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  const fs::path home = fs::canonical(Home.Path());
  (void)Install(home / "versions" / "1" / "orvanta");
  const ino_t second = Install(home / "versions" / "2" / "orvanta");
  fs::create_directories(home / "bin");
  struct Case {
    fs::path Link;  // re-pointed from version 1 to version 2
    const char* First;
    const char* Second;
    fs::path By;  // the program's path as started
    fs::path In;  // the folder it is started in, as the shell names it; none: by the path alone
    fs::path Named;
  } cases[] = {
      {home / "bin" / "orvanta",
       "../versions/1/orvanta",
       "../versions/2/orvanta",
       home / "bin" / "orvanta",
       {},
       home / "bin" / "orvanta"},
      {home / "current", "versions/1", "versions/2", "./orvanta", home / "current", home / "current" / "orvanta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Named);
    fs::create_symlink(c.First, c.Link);
    std::vector<std::string> env = Environment(x.Display, session);
    test::TProcess old = Start(env, c.By, c.In);
    ASSERT_TRUE(test::WaitUntilItCatchesTerm(old.Pid)) << test::ReadFile(Errors);

    TickStartWithSystem(x, old);
    EXPECT_EQ(test::ReadFile(Entry), AutoStartEntryText(c.Named.string()));

    // The update: a new link laid beside the old one and renamed over it.
    const fs::path beside = c.Link.parent_path() / ".orvanta.new";
    fs::create_symlink(c.Second, beside);
    fs::rename(beside, c.Link);
    auto [restarted, shown, language] = RestartByLanguage(x, old);
    ASSERT_FALSE(shown.empty()) << "no window after the restart";
    const std::string proc = "/proc/" + std::to_string(restarted.Pid);
    struct stat running {};
    ASSERT_EQ(::stat((proc + "/exe").c_str(), &running), 0);
    EXPECT_EQ(running.st_ino, second) << "the restart ran the version the link named before";
    EXPECT_EQ(SplitString(test::ReadFile(proc + "/cmdline"), '\0').front(), c.Named.string());
    EXPECT_EQ(test::StartWithSystemIn(x, restarted.Pid, language, false), "checked");
    ASSERT_EQ(::kill(restarted.Pid, SIGTERM), 0);
    EXPECT_EQ(restarted.WaitExit(30s), 0) << test::ReadFile(Errors);
    // The next case starts as the first did: in English, without an entry or the link.
    test::RawExec(File, "DELETE FROM SETTING WHERE NAME = 'LANGUAGE'");
    fs::remove(Entry);
    fs::remove(c.Link);
  }
}

}  // namespace
}  // namespace orv
