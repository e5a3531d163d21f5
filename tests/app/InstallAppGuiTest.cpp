// The program installed as a desktop application, as a packager and a user meet it: the build's
// own install (`cmake --install`) into a staging folder and into a home, the files it lays and
// their modes, its menu entry read by desktop-file-validate and started by GLib's launcher
// (gio), the installed program's window on an X server with a window manager, its icon and
// class read as a task bar reads them, an install again while the program runs or one that
// stops partway, and scripts/uninstall removing what an install laid, keeping the caches of the
// prefix open to every user and naming what it passes over or leaves.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/Core.AutoStart.h"
#include "tests/app/AccessibleSession.h"
#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The build tree of the program under test: the folder above it that holds CMakeCache.txt.
fs::path BuildDir() {
  for (fs::path dir = fs::path(build::TargetFile("orvanta")).parent_path(); !dir.empty() && dir != dir.root_path();
       dir = dir.parent_path())
    if (fs::exists(dir / "CMakeCache.txt")) return dir;
  throw std::runtime_error("no build tree above the program");
}

// What an install or removal said and its exit status.
struct TRun {
  std::string Said;
  int Status = 0;
};

// `cmake --install` of the build tree into prefix (stripping the program when strip is set, as
// scripts/install does), staged under destdir when one is given, under the umask given (the
// caller's when none), run by the command runner names when one is given. The list of installed
// files it writes into the build tree is put back as it was (absent or the developer's own
// install's), one test at a time.
TRun TryInstall(const fs::path& prefix, const fs::path& destdir = {}, const std::string& umask = {}, bool strip = false,
                const std::string& runner = {}) {
  const std::string build = Quoted(BuildDir().string());
  const std::string said = test::RunCommand(
      "{ " + (umask.empty() ? std::string() : "umask " + umask + " && ") + "cd " + build +
      " && flock install-test.lock sh -c '" +
      R"sh(saved=$(mktemp); had=; [ -f install_manifest.txt ] && had=1 && cp install_manifest.txt "$saved"; "$@"; rc=$?; if [ -n "$had" ]; then cp "$saved" install_manifest.txt; else rm -f install_manifest.txt; fi; rm -f "$saved"; exit $rc)sh" +
      "' sh " + (destdir.empty() ? std::string("env -u DESTDIR") : "env DESTDIR=" + Quoted(destdir.string())) +
      (runner.empty() ? std::string() : " " + runner) + " cmake --install . --prefix " + Quoted(prefix.string()) +
      (strip ? " --strip" : "") + "; } 2>&1; echo \"exit $?\"");
  const size_t last = said.rfind("exit ");
  return {said.substr(0, last), std::stoi(said.substr(last + 5))};
}

// As TryInstall, failing the test (by throwing) when the install fails; what it said.
std::string Install(const fs::path& prefix, const fs::path& destdir = {}, const std::string& umask = {},
                    bool strip = false) {
  const TRun run = TryInstall(prefix, destdir, umask, strip);
  if (run.Status != 0) throw std::runtime_error("cmake --install failed:\n" + run.Said);
  return run.Said;
}

// What desktop-file-validate says of an entry, and its exit code; "exit 0" alone when the
// entry is clean (no error, warning or hint).
std::string Validation(const fs::path& entry) {
  return test::RunCommand("desktop-file-validate " + Quoted(entry.string()) + " 2>&1; echo exit $?");
}

// The keys of an entry's [Desktop Entry] group, as written (still escaped).
std::map<std::string, std::string> EntryValues(const fs::path& entry) {
  std::map<std::string, std::string> values;
  std::istringstream text(test::ReadFile(entry));
  bool inMain = false;
  for (std::string line; std::getline(text, line);) {
    if (line.starts_with("[")) inMain = line == "[Desktop Entry]";
    const size_t eq = line.find('=');
    if (inMain && eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// Every file (not folder) under root, relative to it, sorted.
std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) files.push_back(fs::relative(e.path(), root).string());
  std::sort(files.begin(), files.end());
  return files;
}

// Every file and folder under root (folders ending in "/"), relative to it, with each file's
// bytes: a whole install, compared before and after.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(root)) return tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(e.path(), root).string();
    if (e.is_directory())
      tree[name + "/"] = "";
    else
      tree[name] = test::ReadFile(e.path());
  }
  return tree;
}

// The text with a comment line after it that makes it bytes long.
std::string Padded(const std::string& text, int64_t bytes) {
  return text + std::string(static_cast<size_t>(bytes) - text.size() - 1, '#') + "\n";
}

void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// scripts/uninstall of prefix (none: its default) as the user of home runs it, with the XDG
// folders at their defaults under home, under the umask given (the caller's when none), with
// the PATH given and the variables of environment ("NAME=value" words, quoted); what it says and
// its exit status. The removal is a user's, and refuses root: a test run by root runs it as a
// user who owns what root owns (root mapped to another user in a user namespace of its own).
TRun TryUninstall(const fs::path& prefix, const fs::path& home, const std::string& umask = {},
                  const std::string& path = "/usr/bin:/bin", const std::string& environment = {}) {
  const std::string asOwner = ::geteuid() == 0 ? "unshare --map-user=4242 --map-group=4242 " : "";
  const std::string said = test::RunCommand(
      "{ " + (umask.empty() ? std::string() : "umask " + umask + " && ") + asOwner + "env -i HOME=" + Quoted(home.string()) +
      " PATH=" + Quoted(path) + " " + environment + " bash " + Quoted(build::SourcePath("scripts/uninstall")) +
      (prefix.empty() ? std::string() : " " + Quoted(prefix.string())) + "; } 2>&1; echo \"exit $?\"");
  const size_t last = said.rfind("exit ");
  return {said.substr(0, last), std::stoi(said.substr(last + 5))};
}

// As TryUninstall, failing the test (by throwing) when the removal fails; what it said.
std::string Uninstall(const fs::path& prefix, const fs::path& home, const std::string& umask = {},
                      const std::string& path = "/usr/bin:/bin", const std::string& environment = {}) {
  const TRun run = TryUninstall(prefix, home, umask, path, environment);
  if (run.Status != 0) throw std::runtime_error("scripts/uninstall failed:\n" + run.Said);
  return run.Said;
}

// The private places of a desktop session for the program: home, configuration, data, cache
// and runtime folders, under home.
std::string SessionEnvironment(const fs::path& home, const std::string& display) {
  return "env -i DISPLAY=" + display + " HOME=" + Quoted(home.string()) + " XDG_CONFIG_HOME=" +
         Quoted((home / ".config").string()) + " XDG_DATA_HOME=" + Quoted((home / ".local/share").string()) +
         " XDG_CACHE_HOME=" + Quoted((home / ".cache").string()) + " XDG_RUNTIME_DIR=" +
         Quoted((home / "run").string()) + " PATH=/usr/bin:/bin LANGUAGE=en QT_QPA_PLATFORM=xcb";
}

void MakeSessionFolders(const fs::path& home) {
  fs::create_directories(home / "run");
  ::chmod((home / "run").c_str(), 0700);
}

// Waits until the process (not a child of ours) has ended; false when it has not within limit.
bool WaitGone(pid_t pid, std::chrono::seconds limit) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    std::string stat;
    try {
      stat = test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    } catch (const std::exception&) {
      return true;
    }
    const size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z') return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The program's main window on x (titled Orvanta) and its process; {"", 0} when none showed
// within 60 s.
std::pair<std::string, pid_t> MainWindow(const test::TXvfb& x) {
  const std::string window = x.FirstWindow(60, "--onlyvisible --name '^Orvanta$'");
  if (window.empty()) return {"", 0};
  return {window, static_cast<pid_t>(std::stoi(x.X("xdotool getwindowpid " + window)))};
}

// The images of a window's _NET_WM_ICON (width, height, then that many ARGB pixels, not
// premultiplied, for each image), premultiplied for comparing.
std::vector<QImage> WindowIcons(const test::TXvfb& x, const std::string& window) {
  std::string text = x.X("xprop -id " + window + " -notype -f _NET_WM_ICON 32c _NET_WM_ICON");
  std::vector<uint32_t> words;
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return {};
  std::replace(text.begin(), text.end(), ',', ' ');
  std::istringstream numbers(text.substr(eq + 1));
  for (unsigned long long n; numbers >> n;) words.push_back(static_cast<uint32_t>(n));
  std::vector<QImage> images;
  for (size_t at = 0; at + 2 <= words.size();) {
    const uint32_t w = words[at], h = words[at + 1];
    if (w == 0 || h == 0 || w > 1024 || h > 1024 || at + 2 + size_t{w} * h > words.size()) {
      ADD_FAILURE() << "_NET_WM_ICON holds a broken image at word " << at;
      break;
    }
    QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t i = 0; i < w; ++i) image.setPixel(static_cast<int>(i), static_cast<int>(y), words[at + 2 + y * w + i]);
    images.push_back(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    at += 2 + size_t{w} * h;
  }
  return images;
}

// The mean difference, per channel of premultiplied ARGB (0-255), between image and the SVG
// file drawn at its size by librsvg.
double DifferenceFromSvg(const QImage& image, const fs::path& svg, const fs::path& scratch) {
  const fs::path png = scratch / ("reference-" + std::to_string(image.width()) + ".png");
  (void)test::RunCommand("rsvg-convert -w " + std::to_string(image.width()) + " -h " + std::to_string(image.height()) +
                         " -o " + Quoted(png.string()) + " " + Quoted(svg.string()));
  const QImage reference = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (reference.size() != image.size()) return 255;
  double sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int i = 0; i < image.width(); ++i) {
      const QRgb a = image.pixel(i, y), b = reference.pixel(i, y);
      sum += std::abs(qAlpha(a) - qAlpha(b)) + std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
             std::abs(qBlue(a) - qBlue(b));
    }
  return sum / (4.0 * image.width() * image.height());
}

// A staged install as a package build makes it (DESTDIR, prefix /usr) lays the program, its menu
// entry and its icon, and nothing else: no list of what it laid, which the package manager keeps;
// the entry is valid, runs the program by the path it has once the package is installed and
// names the icon's theme name; and the installed program's window carries that icon (the pixels
// task bars and window frames draw) and the window class the entry names for matching it.
TEST(InstallAppTest, StagedInstallLaysTheProgramItsEntryAndItsIconAndItsWindowCarriesThem) {
  test::TTempDir scratch;
  const fs::path stage = scratch.Path() / "stage";
  Install("/usr", stage);
  ASSERT_EQ(FilesUnder(stage), (std::vector<std::string>{"usr/bin/orvanta", "usr/share/applications/orvanta.desktop",
                                                         "usr/share/icons/hicolor/scalable/apps/orvanta.svg"}));
  const fs::path program = stage / "usr/bin/orvanta";
  EXPECT_EQ(::access(program.c_str(), X_OK), 0);
  const fs::path icon = stage / "usr/share/icons/hicolor/scalable/apps/orvanta.svg";
  EXPECT_EQ(test::ReadFile(icon), test::ReadFile(build::SourcePath("resources/MAIN_ICON.svg")));
  const fs::path entry = stage / "usr/share/applications/orvanta.desktop";
  EXPECT_EQ(Validation(entry), "exit 0\n");
  std::map<std::string, std::string> values = EntryValues(entry);
  EXPECT_EQ(values["Type"], "Application");
  EXPECT_EQ(values["Name"], "Orvanta");
  EXPECT_FALSE(values["Comment"].empty());
  // The installed path, quoted as an argument of Exec is: staging is no part of it.
  EXPECT_EQ(values["Exec"], "\"/usr/bin/orvanta\"");
  EXPECT_EQ(values["Icon"], "orvanta");
  EXPECT_EQ(values["Categories"], "Network;Monitor;");

  const fs::path home = scratch.Path() / "home";
  MakeSessionFolders(home);
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TXClient app(x, SessionEnvironment(home, x.Display) + " " + test::kNoSessionBus + " " + Quoted(program.string()),
                     (scratch.Path() / "errors").string());
  const auto [window, pid] = MainWindow(x);
  ASSERT_NE(window, "") << test::ReadFile(scratch.Path() / "errors");
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"), program);
  // WM_CLASS is the instance name, then the class that StartupWMClass matches.
  EXPECT_EQ(x.X("xprop -id " + window + " -notype WM_CLASS"),
            "WM_CLASS = \"orvanta\", \"" + values["StartupWMClass"] + "\"\n");
  const std::vector<QImage> icons = WindowIcons(x, window);
  std::vector<int> sizes;
  for (const QImage& image : icons) {
    EXPECT_EQ(image.width(), image.height());
    sizes.push_back(image.width());
    // The theme's icon drawn at that size by another renderer: the same picture, but for the
    // anti-aliasing of its edges.
    EXPECT_LT(DifferenceFromSvg(image, icon, scratch.Path()), 4.0) << image.width() << " pixels";
  }
  // The sizes panels, frames and switchers draw without scaling.
  for (const int size : {16, 32, 48})
    EXPECT_TRUE(std::ranges::find(sizes, size) != sizes.end()) << size << " by " << size << " is missing";
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(WaitGone(pid, 20s));
}

// Whatever the umask of the one installing (root's is often 077, and sudo keeps the user's),
// every folder the install makes is 0755, its files 0644 and the program 0755: every user of
// the machine gets the menu entry and the icon and may start the program. Into a prefix that
// does not exist yet, and into a packager's staging folder.
TEST(InstallAppTest, UnderUmask077EveryFolderAndFileTheInstallMakesIsOpenToEveryUser) {
  for (const bool staged : {false, true}) {
    SCOPED_TRACE(staged ? "a staging folder" : "a prefix of its own");
    test::TTempDir scratch;
    // Nothing of it exists before the install.
    const fs::path made = scratch.Path() / "made";
    if (staged)
      Install("/usr", made, "077");
    else
      Install(made / "prefix", {}, "077");
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(made)) {
      struct stat st {};
      ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
      const std::string name = fs::relative(e.path(), made).string();
      const bool program = name.ends_with("bin/orvanta");
      files += S_ISREG(st.st_mode);
      EXPECT_TRUE(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) << name;
      EXPECT_EQ(st.st_mode & 07777, S_ISDIR(st.st_mode) || program ? 0755u : 0644u) << name;
    }
    // The list of what it laid beside the rest, in a prefix of its own alone.
    EXPECT_EQ(files, staged ? 3u : 4u);
    struct stat top {};
    ASSERT_EQ(::stat(made.c_str(), &top), 0);
    EXPECT_EQ(top.st_mode & 07777, 0755u);
  }
}

// What each install laid is listed by the install in its own prefix: two installs, one per user
// (~/.local, beside the user's data) and one in a prefix of its own, each removed in turn by
// scripts/uninstall. An uninstall removes exactly what its install laid and the folders it made,
// leaves the other install whole, keeps the user's data folder and says so, and of the user's
// autostart entries removes only the one that starts the program it removes.
TEST(InstallAppTest, UninstallRemovesOneInstallWholeAndLeavesTheOtherTheDataAndOtherEntries) {
  test::TTempDir scratch;
  const fs::path home = scratch.Path() / "home";
  const fs::path data = home / ".local/share/Tarvessa/Orvanta";
  WriteText(data / "Orvanta.db", "the user's hosts");
  const fs::path perUser = home / ".local", own = scratch.Path() / "opt/orvanta";
  // Orvanta's entry as the program writes it when Start with system is turned on in the install
  // of the prefix of its own, and another program's entry.
  const fs::path autostart = home / ".config/autostart";
  WriteText(autostart / "orvanta.desktop", AutoStartEntryText((own / "bin/orvanta").string()));
  WriteText(autostart / "backup.desktop", "[Desktop Entry]\nType=Application\nName=Backup\nExec=/usr/bin/true\n");
  const auto before = Tree(scratch.Path());

  Install(perUser);
  Install(own);
  ASSERT_TRUE(fs::exists(perUser / "bin/orvanta"));
  const auto ownInstall = Tree(own);
  ASSERT_EQ(ownInstall.count("bin/orvanta"), 1u);

  std::string said = Uninstall(perUser, home);
  // Home as it was before: the folders the per-user install made (bin, share/applications,
  // share/icons...) gone, those that were there (~/.local/share, beside the data) kept.
  auto now = Tree(scratch.Path());
  std::erase_if(now, [](const auto& e) { return e.first.starts_with("opt/"); });
  auto expected = before;
  EXPECT_EQ(now, expected) << said;
  EXPECT_EQ(Tree(own), ownInstall) << said;
  EXPECT_NE(said.find("kept your data folder " + data.string()), std::string::npos) << said;
  EXPECT_NE(said.find("kept your autostart entry " + (autostart / "orvanta.desktop").string()), std::string::npos)
      << said;

  said = Uninstall(own, home);
  // Nothing of the second install either, its prefix made by it included; its autostart entry
  // gone with it. The folder above the prefix, which that install made on the way, lies outside
  // what it installed: the removal leaves it, and names no folder above the prefix.
  expected.erase("home/.config/autostart/orvanta.desktop");
  expected["opt/"] = "";
  EXPECT_EQ(Tree(scratch.Path()), expected) << said;
  EXPECT_EQ(said.find((scratch.Path() / "opt").string() + "\n"), std::string::npos) << said;
  EXPECT_EQ(said.find((scratch.Path() / "opt").string() + ","), std::string::npos) << said;
  EXPECT_NE(said.find("removed your autostart entry"), std::string::npos) << said;
  EXPECT_NE(said.find("kept your data folder " + data.string()), std::string::npos) << said;
}

// scripts/uninstall judges the user's autostart entries as the program does, by asking the
// installed program before removing it: under any file name, an entry that starts the program
// (through env or `sh -c`, by its name on PATH, by its path) but that the program did not write
// stays and is named with what it starts; one turned off (GNOME's switch, Hidden) stays and is
// named so; the program's own goes whatever its name; another program's entry is left alone.
// Entries are read as large as the program reads them (16 MiB), beyond which neither knows what
// they start. An earlier version that cannot answer is never run: every entry stays, and those
// that name the program, of that size too, are listed.
TEST(InstallAppTest, UninstallJudgesTheUsersAutostartEntriesAsTheProgramDoes) {
  test::TTempDir scratch;
  const fs::path home = scratch.Path() / "home";
  const fs::path prefix = scratch.Path() / "opt";
  const std::string program = (prefix / "bin/orvanta").string();
  const fs::path autostart = home / ".config/autostart";
  const std::string head = "[Desktop Entry]\nType=Application\nName=Mine\n";
  std::string comments;
  while (comments.size() < 100000) comments += "# A line of comment, as a translated entry holds many.\n";
  const auto starts = [](const std::string& command) {
    return "which Orvanta did not write: it starts this program (" + command +
           "); delete it, or each login tries to start the program removed here";
  };
  const auto off = [](const std::string& command) {
    return "which is turned off; turned on, it would start this program (" + command + ")";
  };
  struct Entry {
    const char* Name;
    std::string Text;
    std::string Said;  // the line the removal says of it; empty: it stays unnamed
  } entries[] = {
      {"orvanta.desktop", head + "Exec=env LANG=de_DE.UTF-8 " + program + "\n",
       starts("env LANG=de_DE.UTF-8 " + program)},
      {"wrapped.desktop", head + "Exec=sh -c \"sleep 20; " + program + "\"\n",
       starts("sh -c \"sleep 20; " + program + "\"")},
      {"by-name.desktop", head + "Exec=orvanta\n", starts("orvanta")},
      {"my-orvanta.desktop", head + "Exec=" + program + "\n", starts(program)},
      {"switched-off.desktop", head + "Exec=" + program + "\nX-GNOME-Autostart-enabled=false\n", off(program)},
      {"hidden.desktop", head + "Exec=" + program + "\nHidden=true\n", off(program)},
      {"backup.desktop", head + "Exec=/usr/bin/true orvanta\n", ""},
      {"large.desktop", head + comments + "Exec=" + program + "\n", starts(program)},
      {"at-the-bound.desktop", Padded(head + "Exec=" + program + "\n", kMaxAutoStartEntryBytes), starts(program)},
      {"above-the-bound.desktop", Padded(head + "Exec=" + program + "\n", kMaxAutoStartEntryBytes + 1), ""},
  };
  const std::string own = AutoStartEntryText(program);
  const std::string search = (prefix / "bin").string() + ":/usr/bin:/bin";

  Install(prefix);
  for (const Entry& e : entries) WriteText(autostart / e.Name, e.Text);
  WriteText(autostart / "written.desktop", own);
  std::string said = Uninstall(prefix, home, {}, search);
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.Name);
    ASSERT_TRUE(fs::exists(autostart / e.Name)) << said;
    EXPECT_TRUE(test::ReadFile(autostart / e.Name) == e.Text) << "changed";
    const std::string line =
        "uninstall: kept your autostart entry " + (autostart / e.Name).string() + ", " + e.Said + "\n";
    if (e.Said.empty()) {
      EXPECT_EQ(said.find((autostart / e.Name).string()), std::string::npos) << said;
    } else {
      EXPECT_NE(said.find(line), std::string::npos) << said;
    }
  }
  EXPECT_FALSE(fs::exists(autostart / "written.desktop"));
  EXPECT_NE(said.find("uninstall: removed your autostart entry " + (autostart / "written.desktop").string() +
                      ", which started this program\n"),
            std::string::npos)
      << said;
  EXPECT_FALSE(fs::exists(program)) << said;

  // An earlier version, which does not know the question (this stand-in would start its window).
  Install(prefix);
  WriteText(program, "#!/bin/sh\ntouch '" + (scratch.Path() / "ran").string() + "'\n");
  fs::permissions(program, fs::perms::owner_all);
  WriteText(autostart / "written.desktop", own);
  said = Uninstall(prefix, home, {}, search);
  EXPECT_FALSE(fs::exists(scratch.Path() / "ran")) << "an earlier version was run";
  EXPECT_NE(said.find("uninstall: kept your autostart entries, as " + program +
                      " could not tell which of them start it (it is an earlier version, which cannot tell)"),
            std::string::npos)
      << said;
  for (const char* name :
       {"by-name.desktop", "hidden.desktop", "my-orvanta.desktop", "orvanta.desktop", "switched-off.desktop",
        "backup.desktop", "wrapped.desktop", "written.desktop", "large.desktop", "at-the-bound.desktop"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::exists(autostart / name));
    EXPECT_NE(said.find("\n    " + (autostart / name).string() + "\n"), std::string::npos) << said;
  }
  EXPECT_TRUE(fs::exists(autostart / "above-the-bound.desktop"));
  EXPECT_EQ(said.find((autostart / "above-the-bound.desktop").string()), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(program)) << said;
}

// A system autostart entry ($XDG_CONFIG_DIRS/autostart) that starts the program goes on trying to
// start it at every user's login once it is removed: scripts/uninstall names it, with the command
// that removes it for an administrator, and leaves it byte for byte, also where the user's own
// entry that the removal takes stood in its place. One that an entry of the user's that stays
// stands in place of (the user's Hidden=true entry, which the program writes to turn a system
// entry off) is not named, nor one turned off or of another program. An installed program that
// cannot answer lists the system's entries that name it (those the user's stand in place of
// aside); one of a version that answers without naming system entries is still understood.
TEST(InstallAppTest, UninstallNamesTheSystemsAutostartEntriesThatStartTheProgramAndLeavesThem) {
  test::TTempDir scratch;
  const fs::path home = scratch.Path() / "home";
  const fs::path prefix = scratch.Path() / "opt";
  const std::string program = (prefix / "bin/orvanta").string();
  const fs::path autostart = home / ".config/autostart", system = scratch.Path() / "xdg";
  const fs::path first = system / "first/autostart", second = system / "second/autostart";
  const std::string environment =
      "XDG_CONFIG_DIRS=" + Quoted((system / "first").string() + ":" + (system / "second").string() + "/");
  const std::string head = "[Desktop Entry]\nType=Application\nName=Watch\n";
  const std::string admin = "sudo rm -- ";
  const auto named = [&](const fs::path& entry, const std::string& command) {
    return "uninstall: kept the system's autostart entry " + entry.string() + ", which starts this program (" +
           command + ") at every user's login: an administrator removes it (" + admin + entry.string() +
           "), or each login tries to start the program removed here\n";
  };
  struct Entry {
    fs::path Path;
    std::string Text;
    std::string Said;  // the line the removal says of a system entry; empty: it is not named
    bool Listed;       // listed by the removal when the program cannot answer
  } entries[] = {
      {second / "tls-watch.desktop", head + "Exec=" + program + " --minimised\n",
       named(second / "tls-watch.desktop", program + " --minimised"), true},
      {second / "hidden.desktop", head + "Exec=" + program + "\n", "", false},
      {autostart / "hidden.desktop", AutoStartHiddenEntryText(program), "", true},
      {second / "turned-off.desktop", head + "Exec=" + program + "\nHidden=true\n", "", true},
      {second / "backup.desktop", head + "Exec=/usr/bin/true\n", "", false},
      {first / "orvanta.desktop", AutoStartEntryText(program), named(first / "orvanta.desktop", program), false},
      {autostart / "orvanta.desktop", AutoStartEntryText(program), "", true},
  };
  const auto lay = [&] {
    fs::remove_all(system);
    fs::remove_all(autostart);
    for (const Entry& e : entries) WriteText(e.Path, e.Text);
  };

  // The program answers.
  Install(prefix);
  lay();
  const auto before = Tree(system);
  std::string said = Uninstall(prefix, home, {}, "/usr/bin:/bin", environment);
  EXPECT_EQ(Tree(system), before) << said;
  EXPECT_FALSE(fs::exists(autostart / "orvanta.desktop")) << said;
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.Path.string());
    if (!e.Said.empty()) {
      EXPECT_NE(said.find(e.Said), std::string::npos) << said;
    } else if (e.Path.string().starts_with(system.string())) {
      EXPECT_EQ(said.find(e.Path.string()), std::string::npos) << said;
    }
  }

  // An earlier version, which cannot answer (this stand-in would start its window): every entry
  // stays, and those that name the program are listed, the user's and the system's apart.
  Install(prefix);
  WriteText(program, "#!/bin/sh\ntouch '" + (scratch.Path() / "ran").string() + "'\n");
  fs::permissions(program, fs::perms::owner_all);
  lay();
  said = Uninstall(prefix, home, {}, "/usr/bin:/bin", environment);
  EXPECT_FALSE(fs::exists(scratch.Path() / "ran")) << "an earlier version was run";
  EXPECT_EQ(Tree(system), before) << said;
  const size_t systems =
      said.find("uninstall: kept the system's autostart entries that name it, as " + program +
                " could not tell which of them start it (it is an earlier version, which "
                "cannot tell): an administrator removes those that start it (" +
                admin + "<entry>), or every user's login tries to start the program removed here:\n");
  ASSERT_NE(systems, std::string::npos) << said;
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.Path.string());
    EXPECT_TRUE(fs::exists(e.Path));
    const size_t at = said.find("\n    " + e.Path.string() + "\n");
    EXPECT_EQ(at != std::string::npos, e.Listed) << said;
    if (e.Listed) {
      EXPECT_EQ(at > systems, e.Path.string().starts_with(system.string())) << said;
    }
  }

  // A version that answers as the program did before it named system entries: the user's entries
  // are judged by its answer, and the system's go unnamed.
  Install(prefix);
  const std::string earlier = "own\\0" + (autostart / "orvanta.desktop").string() + "\\0" + program + "\\0";
  WriteText(program, "#!/bin/sh\n# --autostart-entries\nprintf '" + earlier + "'\n");
  fs::permissions(program, fs::perms::owner_all);
  lay();
  said = Uninstall(prefix, home, {}, "/usr/bin:/bin", environment);
  EXPECT_EQ(Tree(system), before) << said;
  EXPECT_FALSE(fs::exists(autostart / "orvanta.desktop")) << said;
  EXPECT_TRUE(fs::exists(autostart / "hidden.desktop")) << said;
  EXPECT_NE(said.find("uninstall: removed your autostart entry " + (autostart / "orvanta.desktop").string() +
                      ", which started this program\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find(system.string()), std::string::npos) << said;
}

// An install that stops partway (here at a file where the menu entries' folder belongs) has laid
// its list first: scripts/uninstall removes what it laid, its folders included. Installed again
// once the way is clear, the new list names the folders the stopped install made too, so that
// the removal leaves the prefix as it was before either.
TEST(InstallAppTest, AnInstallThatStopsPartwayLeavesAListAndALaterInstallsListNamesItsFolders) {
  test::TTempDir scratch;
  const fs::path home = scratch.Path() / "home";
  fs::create_directories(home);
  const fs::path prefix = scratch.Path() / "prefix";
  WriteText(prefix / "share/applications", "a file where the folder of menu entries belongs");
  const auto before = Tree(scratch.Path());

  const TRun stopped = TryInstall(prefix);
  ASSERT_NE(stopped.Status, 0) << stopped.Said;
  std::string said = Uninstall(prefix, home);
  EXPECT_EQ(Tree(scratch.Path()), before) << said;

  ASSERT_NE(TryInstall(prefix).Status, 0);
  fs::remove(prefix / "share/applications");
  Install(prefix);
  said = Uninstall(prefix, home);
  auto expected = before;
  expected.erase("prefix/share/applications");
  EXPECT_EQ(Tree(scratch.Path()), expected) << said;
}

// What steps write down, run in a mount namespace of the test's own with disk (made when missing)
// a file system of its own: tmpfs with options, open to its owner alone for writing (root makes
// no prefix in a folder others may write). An exception they throw ends what they wrote down
// with a line naming it.
std::string OnADiskOfItsOwn(const fs::path& disk, const std::string& options,
                            const std::function<void(std::string& text)>& steps) {
  fs::create_directories(disk);
  const std::string owned = options + ",mode=0755";
  return test::RunWithPrivateMounts(
      [&] {
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, owned.c_str()) != 0) throw test::EMountStep{"tmpfs"};
      },
      [&] {
        std::string text;
        try {
          steps(text);
        } catch (const std::exception& e) {
          text += std::string("exception: ") + e.what() + "\n";
        }
        return text;
      });
}

// An install onto a disk too small for the program (a file system of a mount namespace of the
// test's own) stops partway: no part of a file it was copying is left under a name of its own,
// and scripts/uninstall, reading the list laid first, leaves the disk as empty as it was.
TEST(InstallAppTest, AnInstallThatFillsTheDiskLeavesNoPartOfAFileBehind) {
  test::TTempDir scratch;
  const fs::path home = scratch.Path() / "home";
  fs::create_directories(home);
  const fs::path disk = scratch.Path() / "disk";
  const std::string seen = OnADiskOfItsOwn(disk, "size=1m", [&](std::string& text) {
    const TRun run = TryInstall(disk / "prefix");
    text += run.Status != 0 ? "stopped\n" : "installed\n";
    for (const auto& [name, kind] : Tree(disk))
      if (name.find("/.") != std::string::npos || name.starts_with(".")) text += "hidden: " + name + "\n";
    (void)Uninstall(disk / "prefix", home);
    for (const auto& [name, kind] : Tree(disk)) text += "left: " + name + "\n";
  });
  EXPECT_EQ(seen, "stopped\n");
}

// The tmpfs options for a disk that holds one install of the program under test and little
// more.
std::string DiskForOneInstall() {
  return "size=" + std::to_string(fs::file_size(build::TargetFile("orvanta")) / (1024 * 1024) + 8) + "m";
}

// The names under root (relative to it) of files an install makes under a name of its own
// before it gives them theirs, one a line with its folder: what an install stopped partway left.
std::string PartMadeFiles(const fs::path& root) {
  std::string text;
  for (const auto& [name, bytes] : Tree(root))
    if (fs::path(name).filename().string().starts_with(".orvanta-"))
      text += "part-made file in " + fs::path(name).parent_path().string() + "\n";
  return text;
}

// An install onto a disk that is full (a file system of a mount namespace of the test's own)
// stops at its first write. A first install leaves the disk as it found it: no folder, and no
// empty list that a removal would pass over in silence. An install again over a whole one keeps
// the earlier list whole, so that scripts/uninstall removes that install, its folders included.
TEST(InstallAppTest, AnInstallOntoAFullDiskLeavesTheDiskAsItWasOrTheEarlierInstallWholeForItsRemoval) {
  test::TTempDir scratch;
  const fs::path home = scratch.Path() / "home";
  fs::create_directories(home);
  const fs::path disk = scratch.Path() / "disk", prefix = disk / "prefix",
                 list = prefix / "share/orvanta/installed-files";
  const std::string options = DiskForOneInstall();
  for (const bool again : {false, true}) {
    SCOPED_TRACE(again ? "installed again" : "a first install");
    const std::string seen = OnADiskOfItsOwn(disk, options, [&](std::string& text) {
      std::string earlier;
      if (again) {
        Install(prefix);
        earlier = test::ReadFile(list);
      }
      // The rest of the disk taken by another file, as full disks are.
      (void)test::RunCommand("cat /dev/zero >" + Quoted((disk / "filler").string()) + " 2>/dev/null; true");
      const TRun run = TryInstall(prefix);
      text += run.Status != 0 ? "stopped\n" : "installed\n";
      if (again) {
        const std::string now = fs::exists(list) ? test::ReadFile(list) : "(none)";
        text += now == earlier ? "the earlier list\n" : "list: [" + now + "]\n";
      }
      text += PartMadeFiles(disk);
      const TRun removal = TryUninstall(prefix, home);
      text += "removal: exit " + std::to_string(removal.Status) + "\n";
      for (const auto& [name, bytes] : Tree(disk))
        if (name != "filler") text += "left: " + name + "\n";
      if (!again && removal.Said.find("nothing to remove") == std::string::npos) text += removal.Said;
    });
    EXPECT_EQ(seen, again ? "stopped\nthe earlier list\nremoval: exit 0\n" : "stopped\nremoval: exit 0\n");
  }
}

// A list that names nothing (as an install onto a full disk left it before installs checked
// what they wrote), something else where the list belongs (a folder, a link), or a list of the
// user's that they may not read: scripts/uninstall removes nothing, says why and what to do
// (the user gives themselves the right to read their own list; root is not asked to read it),
// and fails.
TEST(InstallAppTest, ARemovalWhoseListSaysNothingOrCannotBeReadRemovesNothingAndSaysWhatToDo) {
  struct TCase {
    const char* Name;
    std::function<void(const fs::path& list)> Damage;
    std::vector<std::string> Said;
    // Whether it names the files of the install to delete by hand.
    bool NamesTheFiles;
  };
  std::vector<TCase> cases = {
      {"an empty list",
       [](const fs::path& list) { WriteText(list, ""); },
       {"names nothing to remove (it is empty or damaged)", "Install again into the same prefix"},
       true},
      {"a folder where the list belongs",
       [](const fs::path& list) {
         fs::remove(list);
         fs::create_directories(list);
       },
       {"names nothing to remove (it is empty or damaged)", "Install again into the same prefix"},
       true},
      {"a link where the list belongs, to a whole list elsewhere",
       [](const fs::path& list) {
         fs::rename(list, list.parent_path().parent_path() / "elsewhere");
         fs::create_symlink("../elsewhere", list);
       },
       {"names nothing to remove (it is empty or damaged)", "Install again into the same prefix"},
       true},
  };
  // (The removal is a user's, without root's rights, even where root runs the test.)
  cases.push_back({"a list the user may not read",
                   [](const fs::path& list) { fs::permissions(list, fs::perms::none); },
                   {"cannot be read by you: nothing was removed",
                    "Give yourself the right to read it, then run this again:\n    chmod u+r "},
                   false});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTempDir scratch;
    const fs::path home = scratch.Path() / "home";
    fs::create_directories(home);
    const fs::path prefix = scratch.Path() / "prefix", list = prefix / "share/orvanta/installed-files";
    Install(prefix);
    c.Damage(list);
    const auto before = Tree(prefix / "bin");
    const TRun removal = TryUninstall(prefix, home);
    fs::permissions(list, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_NE(removal.Status, 0) << removal.Said;
    for (const std::string& text : c.Said) EXPECT_NE(removal.Said.find(text), std::string::npos) << removal.Said;
    EXPECT_EQ(Tree(prefix / "bin"), before) << removal.Said;
    EXPECT_TRUE(fs::exists(prefix / "share/applications/orvanta.desktop")) << removal.Said;
    if (c.NamesTheFiles) {
      EXPECT_NE(removal.Said.find("    " + (prefix / "bin/orvanta").string() + "\n"), std::string::npos)
          << removal.Said;
    }
  }
}

// What a removal passes over or leaves, it names, with the true cause: folders inside the prefix
// that were there before the install and are empty now are named as kept, and no folder above
// the prefix is, though the install made the prefix and the folder above it holds nothing now;
// the list's lines of no kind the removal knows (a bare path, another kind, the second half of a
// name broken by a line break) are each named with their line; and a file an install stopped
// before it laid its list left under its own name, beside no list, is removed as such (not as the
// rest of an install made before installs laid lists).
TEST(InstallAppTest, ARemovalNamesTheFoldersThatWereThereTheLinesItPassesOverAndALoneStoppedFile) {
  test::TTempDir scratch;
  const fs::path home = scratch.Path() / "home";
  fs::create_directories(home);

  {
    SCOPED_TRACE("folders that were there before the install, and the one above the prefix");
    const fs::path above = scratch.Path() / "above", made = above / "made", there = scratch.Path() / "there";
    fs::create_directories(above);
    fs::create_directories(there / "share/icons/hicolor");
    Install(made);
    Install(there);
    std::string said = Uninstall(made, home);
    EXPECT_FALSE(fs::exists(made)) << said;
    EXPECT_TRUE(fs::is_directory(above)) << said;
    EXPECT_EQ(said.find("kept these folders"), std::string::npos) << said;
    EXPECT_EQ(said.find(above.string() + "\n"), std::string::npos) << said;
    said = Uninstall(there, home);
    const std::string kept = "uninstall: kept these folders, empty now, which the list does not name among those the "
                             "install made\n  (they were there before it): delete those nothing else needs\n";
    EXPECT_NE(said.find(kept + "    " + there.string() + "\n    " + (there / "share").string() + "\n    " +
                        (there / "share/icons").string() + "\n    " + (there / "share/icons/hicolor").string() + "\n"),
              std::string::npos)
        << said;
  }
  {
    SCOPED_TRACE("lines of no kind the removal knows");
    const fs::path prefix = scratch.Path() / "prefix", list = prefix / "share/orvanta/installed-files";
    Install(prefix);
    size_t lines = 0;
    for (const char c : test::ReadFile(list)) lines += c == '\n';
    std::ofstream(list, std::ios::app) << "/etc/passwd\ndir /etc\nfile share/first half of a name\nsecond half\n";
    const std::string said = Uninstall(prefix, home);
    const std::string passed = ", which names no file or folder as an install writes them: ";
    for (const auto& [line, text] : std::vector<std::pair<size_t, std::string>>{
             {lines + 1, "/etc/passwd"}, {lines + 2, "'dir /etc'"}, {lines + 4, "'second half'"}}) {
      EXPECT_NE(
          said.find("uninstall: passed over line " + std::to_string(line) + " of the list" + passed + text + "\n"),
          std::string::npos)
          << said;
    }
    EXPECT_FALSE(fs::exists(prefix)) << said;
  }
  {
    SCOPED_TRACE("a file of a stopped install beside no list");
    const fs::path prefix = scratch.Path() / "lone", lone = prefix / "share/orvanta/.orvanta-AbCdEf012345";
    WriteText(lone, "part of a list");
    const TRun removal = TryUninstall(prefix, home);
    EXPECT_EQ(removal.Status, 0) << removal.Said;
    EXPECT_FALSE(fs::exists(lone)) << removal.Said;
    EXPECT_NE(removal.Said.find("uninstall: removed " + lone.string() + ", which a stopped install or removal left\n"),
              std::string::npos)
        << removal.Said;
    EXPECT_EQ(removal.Said.find("made before installs laid that list"), std::string::npos) << removal.Said;
  }
}

// An install stopped by a signal while it copies the program (a closed terminal's SIGHUP,
// SIGTERM, or SIGKILL, which no program can catch) leaves that copy under a name of its own
// beside the program's; scripts/uninstall finds it there and removes it with the rest, leaving
// the disk as empty as it was. strace sends the signal at the install's 64th write, well inside
// the copy: on a file system of the test's own, tmpfs, which copies a file write by write where
// another might clone it at once.
TEST(InstallAppTest, AnInstallStoppedByASignalWhileItCopiesLeavesNothingTheRemovalDoesNotFind) {
  test::TTempDir scratch;
  const fs::path home = scratch.Path() / "home";
  fs::create_directories(home);
  const fs::path disk = scratch.Path() / "disk";
  const std::string options = DiskForOneInstall();
  for (const char* signal : {"HUP", "TERM", "KILL"}) {
    SCOPED_TRACE(signal);
    const std::string seen = OnADiskOfItsOwn(disk, options, [&](std::string& text) {
      const TRun run =
          TryInstall(disk / "prefix", {}, {}, false,
                     std::string("strace -f -qq -o /dev/null -e trace=write,writev -e inject=write,writev:signal=") +
                         signal + ":when=64");
      text += run.Status != 0 ? "stopped\n" : "installed\n";
      text += PartMadeFiles(disk);
      const TRun removal = TryUninstall(disk / "prefix", home);
      text += "removal: exit " + std::to_string(removal.Status) + "\n";
      for (const auto& [name, bytes] : Tree(disk)) text += "left: " + name + "\n";
    });
    EXPECT_EQ(seen, "stopped\npart-made file in prefix/bin\nremoval: exit 0\n");
  }
}

// The caches of menu entries and icons in a prefix are every program's there: a removal under
// umask 077 (root's, often) brings them up to date and leaves them readable by every user, as
// they were. A second removal finds nothing left, says so and succeeds.
TEST(InstallAppTest, RemovalUnderUmask077KeepsTheCachesModesAndASecondRemovalFindsNothingToRemove) {
  test::TTempDir scratch;
  const fs::path home = scratch.Path() / "home";
  fs::create_directories(home);
  const fs::path prefix = scratch.Path() / "usr-local";
  const fs::path apps = prefix / "share/applications", hicolor = prefix / "share/icons/hicolor";
  // Another program's icon, and the caches as a system made them.
  fs::create_directories(apps);
  fs::create_directories(hicolor / "scalable/apps");
  fs::copy_file(build::SourcePath("resources/MAIN_ICON.svg"), hicolor / "scalable/apps/another.svg");
  (void)test::RunCommand("umask 022 && update-desktop-database -q " + Quoted(apps.string()) +
                         " && gtk-update-icon-cache -q -t -f " + Quoted(hicolor.string()));
  const std::vector<fs::path> caches = {apps / "mimeinfo.cache", hicolor / "icon-theme.cache"};
  Install(prefix);

  const std::string said = Uninstall(prefix, home, "077");
  EXPECT_FALSE(fs::exists(prefix / "bin/orvanta")) << said;
  for (const fs::path& cache : caches) {
    struct stat st {};
    ASSERT_EQ(::stat(cache.c_str(), &st), 0) << cache;
    EXPECT_EQ(st.st_mode & 07777, 0644u) << cache << "\n" << said;
  }

  const std::string again = Uninstall(prefix, home);
  EXPECT_NE(again.find("nothing to remove"), std::string::npos) << again;
  EXPECT_EQ(again.find("removed"), std::string::npos) << again;
}

// A prefix whose path holds a space, a %, a " and a $: its menu entry is valid, and GLib's
// launcher, reading it as menus do, starts the installed program from it.
TEST(InstallAppTest, AnEntryUnderAPrefixWithPercentQuoteDollarAndSpaceStartsTheProgramThroughGLib) {
  test::TTempDir scratch;
  const fs::path prefix = scratch.Path() / "100% \"sure\" $HOME";
  Install(prefix);
  const fs::path program = prefix / "bin/orvanta";
  const fs::path entry = prefix / "share/applications/orvanta.desktop";
  EXPECT_EQ(Validation(entry), "exit 0\n");

  const fs::path home = scratch.Path() / "home";
  MakeSessionFolders(home);
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  const std::string errors = Quoted((scratch.Path() / "errors").string());
  (void)x.X(SessionEnvironment(home, x.Display) + " " + test::kNoSessionBus + " gio launch " + Quoted(entry.string()) +
            " >/dev/null 2>>" + errors);
  const auto [window, pid] = MainWindow(x);
  ASSERT_NE(window, "") << test::ReadFile(scratch.Path() / "errors");
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"), program);
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(WaitGone(pid, 20s));
}

// Installing the same build again while the installed program runs: the install lays a new
// program file that takes the old one's name, as package managers do; the running program goes
// on running the old file, which nothing writes into, and nothing alarming is said.
TEST(InstallAppTest, InstallingAgainWhileTheProgramRunsLaysANewFileAndLeavesTheRunningOne) {
  test::TTempDir scratch;
  const fs::path prefix = scratch.Path() / "prefix";
  Install(prefix, {}, {}, true);
  const fs::path program = prefix / "bin/orvanta";
  struct stat first {};
  ASSERT_EQ(::stat(program.c_str(), &first), 0);

  const fs::path home = scratch.Path() / "home";
  MakeSessionFolders(home);
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TXClient app(x,
                     SessionEnvironment(home, x.Display) + " " + test::kNoSessionBus + " " + Quoted(program.string()),
                     (scratch.Path() / "errors").string());
  const auto [window, pid] = MainWindow(x);
  ASSERT_NE(window, "") << test::ReadFile(scratch.Path() / "errors");

  const TRun again = TryInstall(prefix, {}, {}, true);
  EXPECT_EQ(again.Status, 0) << again.Said;
  EXPECT_EQ(again.Said.find("busy"), std::string::npos) << again.Said;
  EXPECT_EQ(again.Said.find("unable"), std::string::npos) << again.Said;
  struct stat now {
  }, running{};
  ASSERT_EQ(::stat(program.c_str(), &now), 0);
  ASSERT_EQ(::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &running), 0);
  EXPECT_NE(now.st_ino, first.st_ino);
  EXPECT_EQ(running.st_ino, first.st_ino);
  EXPECT_EQ(now.st_mode & 07777, 0755u);
  EXPECT_EQ(::kill(pid, 0), 0) << "the program ended";
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(WaitGone(pid, 20s));
}

// On Wayland, where a compositor matches a window to its menu entry by the app id the window
// gives (the entry's file name without .desktop), the installed program's window names the
// installed entry.
TEST(InstallAppTest, OnWaylandTheWindowsAppIdNamesTheInstalledEntry) {
  test::TTempDir scratch;
  const fs::path stage = scratch.Path() / "stage";
  Install("/usr", stage);
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(stage / "usr/share/applications")) entries.push_back(e.path());
  ASSERT_EQ(entries.size(), 1u);
  const fs::path home = scratch.Path() / "home";
  MakeSessionFolders(home);
  const std::string requests = Quoted((scratch.Path() / "requests").string());
  // weston without a screen; the program's requests to it written as the client library sends
  // them.
  const std::string script = "set -u\nexport XDG_RUNTIME_DIR=" + Quoted((home / "run").string()) +
                             "\nweston --backend=headless-backend.so --socket=orvanta-test --idle-time=0 >" +
                             Quoted((scratch.Path() / "weston.log").string()) + R"sh( 2>&1 &
compositor=$! app=
trap 'kill $app 2>/dev/null; sleep 0.5; kill $compositor 2>/dev/null; wait' EXIT
for i in $(seq 600); do [ -S "$XDG_RUNTIME_DIR/orvanta-test" ] && break; sleep 0.1; done
env -i HOME="$XDG_RUNTIME_DIR/.." XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" WAYLAND_DISPLAY=orvanta-test QT_QPA_PLATFORM=wayland \
  WAYLAND_DEBUG=client LANGUAGE=en PATH=/usr/bin:/bin )sh" + test::kNoSessionBus + " " +
                             Quoted((stage / "usr/bin/orvanta").string()) + " >/dev/null 2>" + requests + R"sh( </dev/null &
app=$!
for i in $(seq 600); do grep -q 'set_app_id(' )sh" + requests + R"sh( && break; sleep 0.1; done
sed -n 's/.*xdg_toplevel@[0-9]*\.set_app_id("\(.*\)").*/\1/p' )sh" + requests + " | head -n 1\n";
  const std::string appId = test::RunCommand("timeout 90 bash -c " + Quoted(script));
  EXPECT_EQ(appId, entries[0].stem().string() + "\n") << test::ReadFile(scratch.Path() / "weston.log");
}

// A per-user install (prefix ~/.local, no root) into a home whose path needs quoting in an Exec
// line lays its entry and icon where menus and icon themes look ($XDG_DATA_HOME); GLib's
// launcher starts the installed program from the entry; the autostart entry that program
// writes when the user turns Start with system on starts the installed program too; and
// scripts/uninstall (its default prefix, ~/.local) removes the install and that entry, and keeps
// the data folder the program made.
TEST(InstallAppTest, PerUserInstallStartsFromItsMenuEntryItsAutostartEntryStartsItAndUninstallRemovesBoth) {
  test::TTempDir scratch;
  const fs::path home = scratch.Path() / "Ann's \"desk\" $HOME `id`";
  MakeSessionFolders(home);
  const fs::path prefix = home / ".local";
  Install(prefix);
  const fs::path program = prefix / "bin/orvanta";
  const fs::path entry = home / ".local/share/applications/orvanta.desktop";
  EXPECT_EQ(Validation(entry), "exit 0\n");
  std::map<std::string, std::string> values = EntryValues(entry);
  EXPECT_TRUE(fs::exists(home / ".local/share/icons/hicolor/scalable/apps" / (values["Icon"] + ".svg")));

  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  const std::string environment = SessionEnvironment(home, x.Display) + " " + session.Environment();
  const std::string errors = Quoted((scratch.Path() / "errors").string());
  // gio reads the entry as menus do: it refuses one whose Exec program it cannot find.
  (void)x.X(environment + " gio launch " + Quoted(entry.string()) + " >/dev/null 2>>" + errors);
  auto [window, pid] = MainWindow(x);
  ASSERT_NE(window, "") << test::ReadFile(scratch.Path() / "errors");
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"), program);

  // Settings > Start with system, OK.
  ASSERT_TRUE(test::WaitUntilItCatchesTerm(pid));
  const std::string settings = test::OpenSettings(x, pid);
  ASSERT_NE(settings, "") << "Settings did not open";
  const std::string helper = test::TAccessibleSession::MessageBoxesCommand(std::to_string(pid));
  std::string acted;
  for (auto until = std::chrono::steady_clock::now() + 60s; acted.empty() && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(200ms)) {
    try {
      acted = test::RunCommand(helper + " act 'check box' 'Start with system' SetFocus; echo done");
    } catch (const std::exception&) {
      // not on the accessibility bus yet
    }
  }
  ASSERT_FALSE(acted.empty()) << "no Start with system check box";
  x.X("xdotool key space");
  test::CloseSettings(x, pid, settings, "Return");
  const fs::path autostart = home / ".config/autostart/orvanta.desktop";
  EXPECT_TRUE(fs::exists(autostart));
  ::kill(pid, SIGTERM);
  ASSERT_TRUE(WaitGone(pid, 20s));

  // The session starts the autostart entry at login as it starts any entry.
  (void)x.X(environment + " gio launch " + Quoted(autostart.string()) + " >/dev/null 2>>" + errors);
  std::tie(window, pid) = MainWindow(x);
  ASSERT_NE(window, "") << test::ReadFile(scratch.Path() / "errors");
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"), program);
  ::kill(pid, SIGTERM);
  ASSERT_TRUE(WaitGone(pid, 20s));

  const std::string said = Uninstall({}, home);
  for (const fs::path& gone : {program, entry, prefix / "bin", prefix / "share/applications", prefix / "share/icons",
                               prefix / "share/orvanta", autostart})
    EXPECT_FALSE(fs::exists(gone)) << gone << "\n" << said;
  EXPECT_TRUE(fs::exists(home / ".local/share/Tarvessa/Orvanta/Orvanta.db")) << said;
}

}  // namespace
}  // namespace orv
