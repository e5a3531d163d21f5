#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "base/Base.DateTime.h"
#include "engine/OSUtil.Linux.h"
#include "engine/OSUtil.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TScopedEnv;
using test::TTempDir;

// Puts an executable shell script named Name into Dir.
void WriteScript(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

TEST(OSUtilTest, DataPathFollowsXdgDataHomeThenHome) {
  // Without HOME, the home the password database gives the user (as the shell's "~" is).
  std::string own = test::RunCommand("getent passwd \"$(id -u)\" | cut -d: -f6");
  while (!own.empty() && (own.back() == '\n' || own.back() == '/')) own.pop_back();
  ASSERT_FALSE(own.empty());
  const std::string ownData = own + "/.local/share/Tarvessa/Orvanta";
  struct Case {
    const char* XdgDataHome;  // nullptr: unset
    const char* Home;
    const char* Vendor;
    const char* Product;
    const char* Expected;
  } cases[] = {
      {nullptr, "/home/ann", "Tarvessa", "Orvanta", "/home/ann/.local/share/Tarvessa/Orvanta"},
      // A home that ends in a slash gets no second one.
      {nullptr, "/home/ann/", "Tarvessa", "Orvanta", "/home/ann/.local/share/Tarvessa/Orvanta"},
      {nullptr, nullptr, "Tarvessa", "Orvanta", ownData.c_str()},
      {nullptr, "", "Tarvessa", "Orvanta", ownData.c_str()},
      {"", "/home/ann", "", "", "/home/ann/.local/share"},
      {"/data/x", "/home/ann", "Tarvessa", "Orvanta", "/data/x/Tarvessa/Orvanta"},
      {"/data/x//", "/home/ann", "Tarvessa", "", "/data/x/Tarvessa"},
      {"/data/x", "/home/ann", "", "Orvanta", "/data/x/Orvanta"},
      // A relative value is not a valid data home.
      {"data/x", "/home/ann", "Tarvessa", "Orvanta", "/home/ann/.local/share/Tarvessa/Orvanta"},
  };
  TPlatformOSUtil os;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.XdgDataHome ? c.XdgDataHome : "(unset)") + " | " +
                 (c.Home ? c.Home : "(unset)"));
    TScopedEnv xdg("XDG_DATA_HOME", c.XdgDataHome);
    TScopedEnv home("HOME", c.Home);
    EXPECT_EQ(os.GetDataPath(c.Vendor, c.Product), c.Expected);
  }
}

TEST(OSUtilTest, CommonPathIsFirstAbsoluteXdgDataDir) {
  struct Case {
    const char* XdgDataDirs;
    const char* Expected;
  } cases[] = {
      {nullptr, "/usr/local/share"},
      {"", "/usr/local/share"},
      {"/opt/share/:/usr/share", "/opt/share"},
      {"relative:/usr/share", "/usr/share"},
  };
  TPlatformOSUtil os;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.XdgDataDirs ? c.XdgDataDirs : "(unset)");
    TScopedEnv dirs("XDG_DATA_DIRS", c.XdgDataDirs);
    EXPECT_EQ(os.GetCommonPath(), c.Expected);
  }
}

TEST(OSUtilTest, ForcePrivateDirectoriesCreatesMissingFoldersPrivately) {
  TTempDir tmp;
  const mode_t oldMask = umask(022);
  const fs::path existing = tmp.Path() / "shared";
  fs::create_directory(existing);
  chmod(existing.c_str(), 0755);
  const fs::path target = existing / "Tarvessa" / "Orvanta";

  EXPECT_TRUE(ForcePrivateDirectories(target.string()));
  EXPECT_TRUE(ForcePrivateDirectories(target.string()));  // already there
  umask(oldMask);

  struct stat st {};
  for (const fs::path& p : {existing / "Tarvessa", target}) {
    SCOPED_TRACE(p.string());
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
  ASSERT_EQ(stat(existing.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "an existing folder keeps its mode";

  std::ofstream(tmp.Path() / "file") << "x";
  EXPECT_FALSE(ForcePrivateDirectories((tmp.Path() / "file").string()));
  EXPECT_FALSE(ForcePrivateDirectories((tmp.Path() / "file" / "below").string()));
  EXPECT_FALSE(ForcePrivateDirectories(""));
}

TEST(OSUtilTest, RestartArgumentsCarryRestartOnce) {
  using Args = std::vector<std::string>;
  struct Case {
    Args In;
    Args Out;
  } cases[] = {
      {{"/opt/orvanta"}, {"-restart"}},
      {{}, {"-restart"}},
      {{"/opt/orvanta", "-restart", "-x"}, {"-restart", "-x"}},
      {{"/opt/orvanta", "-RESTART", "-x", "-Restart", "two words"}, {"-restart", "-x", "two words"}},
      // Argument 0 is the program, never carried over, even when it looks like the flag.
      {{"-restart", "-restartx", ""}, {"-restart", "-restartx", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.In));
    EXPECT_EQ(RestartArguments(c.In), c.Out);
  }
}

TEST(OSUtilTest, ExpandEnvironmentReplacesEveryVariable) {
  TScopedEnv home("HOME", "/home/ann");
  TScopedEnv a("ORV_TEST_EXPAND", "two words");
  TScopedEnv missing("ORV_TEST_NOT_SET", nullptr);
  struct Case {
    const char* In;
    const char* Out;
  } cases[] = {
      {"$HOME/", "/home/ann/"},
      {"$ORV_TEST_EXPAND-$ORV_TEST_EXPAND", "two words-two words"},
      {"$ORV_TEST_NOT_SET/x", "$ORV_TEST_NOT_SET/x"},
      {"no variables $", "no variables $"},
      {"", ""},
  };
  TPlatformOSUtil os;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(os.ExpandEnvironment(c.In), c.Out);
  }
}

TEST(OSUtilTest, DarkColourByLuminance) {
  struct Case {
    TColor Color;
    bool Dark;
  } cases[] = {
      {RGBToColor(0, 0, 0), true},       {RGBToColor(255, 255, 255), false},
      {RGBToColor(127, 127, 127), true}, {RGBToColor(128, 128, 128), false},
      {RGBToColor(0, 255, 0), false},    {RGBToColor(255, 0, 0), true},
      {RGBToColor(0, 0, 255), true},     {RGBToColor(255, 0, 255), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Color);
    EXPECT_EQ(IsDarkColor(c.Color), c.Dark);
  }

  TPlatformOSUtil os;
  EXPECT_FALSE(os.IsAppDarkMode()) << "no colour source yet";
  os.OnGetWindowColor = [] { return RGBToColor(30, 30, 30); };
  EXPECT_TRUE(os.IsAppDarkMode());
  os.OnGetWindowColor = [] { return RGBToColor(240, 240, 240); };
  EXPECT_FALSE(os.IsAppDarkMode());
}

TEST(OSUtilTest, PortalReplyParsing) {
  struct Case {
    const char* Reply;
    bool Dark;
  } cases[] = {
      {"(<uint32 1>,)\n", true},  {"(<<uint32 1>>,)\n", true}, {"(<uint32 0>,)\n", false},
      {"(<uint32 2>,)\n", false}, {"(<uint32 10>,)\n", false}, {"(<int32 1>,)", false},
      {"", false},                {"uint32 ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reply);
    EXPECT_EQ(PortalReplyPrefersDark(c.Reply), c.Dark);
  }
}

TEST(OSUtilTest, SystemDarkModeAsksThePortal) {
  TTempDir bin;
  TScopedEnv path("PATH", bin.Path().c_str());
  struct Case {
    const char* Name;
    std::optional<std::string> Script;  // no script: gdbus is missing
    bool Dark;
  } cases[] = {
      {"missing gdbus", std::nullopt, false},
      {"dark", "echo '(<uint32 1>,)'\n", true},
      {"light", "echo '(<uint32 2>,)'\n", false},
      {"no portal", "echo 'Error: no such name' >&2\nexit 1\n", false},
      // An older portal without ReadOne still answers Read, wrapped in one more variant.
      {"old portal",
       "for a in \"$@\"; do case \"$a\" in *.ReadOne) exit 1;; esac; done\n"
       "echo '(<<uint32 1>>,)'\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::error_code ec;
    fs::remove(bin.Path() / "gdbus", ec);
    if (c.Script) WriteScript(bin.Path(), "gdbus", *c.Script);
    EXPECT_EQ(TPlatformOSUtil().IsSystemDarkMode(), c.Dark);
  }
}

TEST(OSUtilTest, SystemDarkModeReusesARecentAnswer) {
  // Every page refresh asks; starting gdbus each time would cost a process per refresh.
  TTempDir bin;
  TScopedEnv path("PATH", bin.Path().c_str());
  const fs::path log = bin.Path() / "log";
  WriteScript(bin.Path(), "gdbus", "echo x >> '" + log.string() + "'\necho '(<uint32 1>,)'\n");
  TPlatformOSUtil os;
  EXPECT_TRUE(os.IsSystemDarkMode());
  WriteScript(bin.Path(), "gdbus", "echo x >> '" + log.string() + "'\necho '(<uint32 0>,)'\n");
  EXPECT_TRUE(os.IsSystemDarkMode());
  EXPECT_EQ(ReadFile(log), "x\n");
}

TEST(OSUtilTest, SystemDarkModeGivesUpOnAHangingBus) {
  TTempDir bin;
  TScopedEnv path("PATH", bin.Path().c_str());
  WriteScript(bin.Path(), "gdbus", "exec /bin/sleep 30\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(TPlatformOSUtil().IsSystemDarkMode());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(OSUtilTest, OpenUrlRunsXdgOpenAndReportsItsExitCode) {
  TTempDir bin;
  TScopedEnv path("PATH", bin.Path().c_str());
  const fs::path log = bin.Path() / "log";
  TPlatformOSUtil os;

  WriteScript(bin.Path(), "xdg-open", "printf '%s|' \"$@\" >> '" + log.string() + "'\n");
  EXPECT_TRUE(os.OpenURL("https://example.com/a b?x=1&y=2"));
  EXPECT_EQ(ReadFile(log), "https://example.com/a b?x=1&y=2|");

  // Never handed over as an option of the opener.
  EXPECT_FALSE(os.OpenURL("--help"));
  EXPECT_FALSE(os.OpenURL(""));
  EXPECT_EQ(ReadFile(log), "https://example.com/a b?x=1&y=2|");

  WriteScript(bin.Path(), "xdg-open", "exit 3\n");
  EXPECT_FALSE(os.OpenURL("https://example.com/"));
  fs::remove(bin.Path() / "xdg-open");
  EXPECT_FALSE(os.OpenURL("https://example.com/"));
}

TEST(OSUtilTest, PathWritableLeavesNothingBehind) {
  TTempDir tmp;
  TPlatformOSUtil os;
  EXPECT_TRUE(os.IsPathWritable(tmp.Path().string()));
  EXPECT_TRUE(fs::is_empty(tmp.Path()));
  EXPECT_FALSE(os.IsPathWritable((tmp.Path() / "missing").string()));
}

TEST(OSUtilTest, FileInfoAndDiskSpace) {
  TTempDir tmp;
  TPlatformOSUtil os;
  const fs::path file = tmp.Path() / "f.txt";
  std::ofstream(file) << "12345";
  // 2021-06-01 12:00:00 UTC
  const timespec times[2] = {{1622548800, 0}, {1622548800, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  TDateTime created = -1, modified = -1;
  int64_t size = -1;
  ASSERT_TRUE(os.GetFileInfo(file.string(), created, modified, size));
  EXPECT_EQ(size, 5);
  EXPECT_NEAR(modified, UTCToLocal(UnixToDateTime(1622548800) + 0.5 / kSecsPerDay), 1e-7);
  EXPECT_GE(created, 0);
  EXPECT_FALSE(os.GetFileInfo((tmp.Path() / "missing").string(), created, modified, size));

  int64_t free = -1, total = -1;
  ASSERT_TRUE(os.GetDiskSpace(tmp.Path().string(), free, total));
  EXPECT_GT(total, 0);
  EXPECT_GE(free, 0);
  EXPECT_LE(free, total);
  EXPECT_FALSE(os.GetDiskSpace((tmp.Path() / "missing").string(), free, total));

  int64_t available = -1, memory = -1;
  ASSERT_TRUE(os.GetMemoryInfo(available, memory));
  EXPECT_GT(memory, 0);
  EXPECT_GT(available, 0);
  EXPECT_LE(available, memory);
}

TEST(OSUtilTest, WeekStartFollowsTheLocale) {
  TPlatformOSUtil os;
  {
    TScopedEnv all("LC_ALL", "C");
    EXPECT_EQ(os.GetDefaultWeekStart(), 1);
  }
  // A German locale starts the week on Monday; built here from the installed sources (locales).
  TTempDir locales;
  const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (locales.Path() / "de_DE.UTF-8").string() +
                          "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "localedef cannot build de_DE.UTF-8 (package locales)";
  ASSERT_TRUE(fs::exists(locales.Path() / "de_DE.UTF-8"));
  TScopedEnv locpath("LOCPATH", locales.Path().c_str());
  TScopedEnv all("LC_ALL", "de_DE.UTF-8");
#if defined(__SANITIZE_ADDRESS__)
  // glibc keeps the list of locale folders from LOCPATH for the rest of the process.
  __lsan::ScopedDisabler keptByGlibc;
#endif
  EXPECT_EQ(os.GetDefaultWeekStart(), 2);
}

// The path of a running program is the one it was started from, also once an update renamed a
// new file over it or removed it (the system then marks its link " (deleted)"); a program whose
// name really ends so keeps its name.
TEST(OSUtilTest, AProgramsPathOutlivesItsFile) {
  TTempDir dir;
  const fs::path folder = fs::canonical(dir.Path());
  for (const std::string name : {"my tool", "tool (deleted)"}) {
    SCOPED_TRACE(name);
    const fs::path program = folder / name;
    fs::copy_file("/usr/bin/sleep", program);
    fs::permissions(program, fs::perms::owner_all);
    std::vector<std::string> args{program.string(), "60"};
    std::vector<char*> argv{args[0].data(), args[1].data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    EXPECT_EQ(ProgramPathOf(pid), program.string());
    // An update: the new file written beside it and renamed over it.
    fs::copy_file("/usr/bin/sleep", folder / "new");
    fs::rename(folder / "new", program);
    EXPECT_EQ(ProgramPathOf(pid), program.string());
    fs::remove(program);
    EXPECT_EQ(ProgramPathOf(pid), program.string());
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(ProgramPathOf(pid), "") << "an ended process";
  }
}

// The path a program was started by, as the shell or a launcher gave argument 0: made absolute
// against the start's folder, links kept; a bare name is the first executable file of that name
// the PATH search meets, as the shell's search met it.
TEST(OSUtilTest, StartedPathIsArgumentZeroMadeAbsoluteWithItsLinks) {
  TTempDir dir;
  const std::string top = fs::canonical(dir.Path()).string();
  fs::create_directories(top + "/bin");
  fs::create_directories(top + "/plain");
  std::ofstream(top + "/bin/prog") << "";
  fs::permissions(top + "/bin/prog", fs::perms::owner_all);
  std::ofstream(top + "/plain/prog") << "";  // not executable: the search passes it by
  fs::create_symlink("bin/prog", top + "/link");
  fs::create_symlink("bin", top + "/linked");
  struct Case {
    const char* Argument0;
    std::string Folder;
    std::string Path;
    std::string Expected;
  } cases[] = {
      {"./bin/prog", top, "", top + "/bin/prog"},
      {"bin//./prog", top, "", top + "/bin/prog"},
      {"link", top + "/bin", top, top + "/link"},
      {"../link", top + "/bin", "", top + "/link"},
      {"bin/../link", top, "", top + "/link"},
      // The folder before ".." is a link: its ".." is not that of the folder the link is in.
      {"linked/../bin/prog", top, "", top + "/linked/../bin/prog"},
      {"/usr/bin/../bin/env", "/", "", "/usr/bin/env"},
      {"prog", "/", "/nowhere:" + top + "/plain:" + top + "/bin:/usr/bin", top + "/bin/prog"},
      {"prog", top, "plain::bin", top + "/bin/prog"},
      {"link", top, ":bin", top + "/link"},
      {"prog", top, "/nowhere", ""},
      {"", top, top + "/bin", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Argument0) + " in " + c.Folder + " with PATH " + c.Path);
    EXPECT_EQ(StartedPath(c.Argument0, c.Folder, c.Path), c.Expected);
  }
  // This test program, started by its path, is found by it.
  EXPECT_EQ(StartedProgramPath(), ExecutablePath());
}

TEST(OSUtilTest, ExecutablePathAndAccessor) {
  const std::string exe = ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe[0], '/');
  EXPECT_EQ(fs::path(exe).filename(), "orvanta_engine_tests");

  TOSUtil& first = GOSUtil();
  EXPECT_EQ(&first, &GOSUtil());
  EXPECT_NE(dynamic_cast<TPlatformOSUtil*>(&first), nullptr);
  FreeOSUtil();
  FreeOSUtil();  // freeing an empty accessor does nothing
}

}  // namespace
}  // namespace orv
