// The program as a user starts it: a real process with a temporary HOME.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/BuildPaths.h"
#include "tests/app/AppProcess.h"

extern char** environ;

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::Spawn;
using test::TProcess;
using test::TXClient;
using test::TXvfb;

class AppProcessTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::chmod(Runtime.Path().c_str(), 0700);
    test::MakeSelfSignedCertificate(Certs.Path(), "ec -pkeyopt ec_paramgen_curve:P-256");
    Server = std::make_unique<test::TOpenSSLServer>(std::vector<std::string>{
        "-cert", (Certs.Path() / "cert.pem").string(), "-key", (Certs.Path() / "key.pem").string(), "-quiet"});
    // Seed the database the program will open.
    THostManager& m = HostManager();
    m.Add("localhost", Server->Port(), "Local");
    FreeHostManager();
    File = DB().FileName();
    FreeDB();
  }

  // Starts the program; its standard error goes to errors when given.
  TProcess Start(const std::filesystem::path& errors = {}) {
    return Spawn({"HOME=" + Home.Path().string(), "XDG_RUNTIME_DIR=" + Runtime.Path().string(),
                  "QT_QPA_PLATFORM=offscreen", "LANGUAGE=en"},
                 errors);
  }

  test::TTempDir Home;
  test::TTempDir Runtime;
  test::TTempDir Certs;
  std::unique_ptr<test::TOpenSSLServer> Server;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  std::filesystem::path File;
};

TEST_F(AppProcessTest, SecondStartExitsAndTermEndsCleanly) {
  TProcess first = Start();
  // The first instance is up once its single-instance socket exists.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  bool up = false;
  while (!up && std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : std::filesystem::directory_iterator(Runtime.Path()))
      if (entry.path().extension() == ".sock") up = true;
    if (!up) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(up) << "the program did not start";
  ASSERT_EQ(first.WaitExit(200ms), -1) << "the first instance ended by itself";
  // Its worker checks the seeded host at once and records the result.
  std::string rows = "0";
  for (auto until = std::chrono::steady_clock::now() + 20s; rows == "0" && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(100ms);
    try {
      rows = test::RawValue(File, "SELECT COUNT(*) FROM CHECK_HISTORY");
    } catch (const std::exception&) {
      // busy while the program writes: ask again
    }
  }
  EXPECT_EQ(rows, "1");
  EXPECT_EQ(test::RawValue(File, "SELECT TLS_VERSION FROM CHECK_HISTORY"), "TLS 1.3");

  TProcess second = Start();
  EXPECT_EQ(second.WaitExit(3s), 0);

  ASSERT_EQ(::kill(first.Pid, SIGTERM), 0);
  EXPECT_EQ(first.WaitExit(10s), 0);
  EXPECT_EQ(test::RawValue(File, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(test::RawValue(File, "SELECT ADDRESS FROM HOST"), "localhost");
}

// A database that cannot be opened ends the start with a message that says which file: in a
// message box the user answers, and on standard error.
TEST_F(AppProcessTest, DatabaseThatCannotBeOpenedIsNamed) {
  std::filesystem::remove(File);
  std::filesystem::create_directory(File);  // a folder where the database file should be
  const auto errors = Certs.Path() / "stderr.txt";
  TXvfb x(800, 600);
  test::TWindowManager wm(x);
  TProcess p = Spawn({"HOME=" + Home.Path().string(), "XDG_RUNTIME_DIR=" + Runtime.Path().string(),
                      "DISPLAY=" + x.Display, "QT_QPA_PLATFORM=xcb", "LANGUAGE=en", "PATH=/usr/bin:/bin"},
                     errors);
  EXPECT_TRUE(test::AnswerMessageBox(x));
  EXPECT_EQ(p.WaitExit(10s), 1);
  const std::string text = test::ReadFile(errors);
  EXPECT_NE(text.find("Unable to open the database file"), std::string::npos) << text;
  EXPECT_NE(text.find("\"" + File.string() + "\""), std::string::npos) << text;
}

// The colour families of the statuses, by hue in degrees: the program darkens or lightens a
// status colour until it reads on what it is painted on, so the exact shade depends on the
// background, the hue does not.
struct THueFamily {
  int From, To;  // From > To wraps through 0 (red)
};
constexpr THueFamily kGreen{80, 135}, kAmber{38, 56}, kRed{345, 18};

// Whether c is a strongly coloured pixel of the family (greys, white and black, and the pale
// backgrounds of tiles are not).
bool OfFamily(const QColor& c, THueFamily family) {
  const int hue = c.hsvHue();
  if (hue < 0 || c.hsvSaturation() < 128 || c.value() < 80) return false;
  return family.From <= family.To ? hue >= family.From && hue <= family.To : hue >= family.From || hue <= family.To;
}

// Strongly coloured pixels of the family from line fromY down. Above fromY lie the toolbar's
// icons, whose colours would count as statuses.
int CountHue(const QImage& picture, THueFamily family, int fromY) {
  // A screenshot with few colours is stored with a palette: read it as 32-bit pixels.
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  int n = 0;
  for (int y = std::max(fromY, 0); y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) n += OfFamily(QColor(line[x]), family);
  }
  return n;
}

// The program on a real X server, checking real TLS servers on 127.0.0.1: a certificate
// under a trusted test root, one expiring in 10 days, an expired one, a self-signed one, the
// valid one reached by address (wrong name) and a closed port. Screenshots of the table and
// of the tiles, at scale 1 and 2, go to artifacts/screenshots for people to look at; the
// test checks that they show the statuses' colours, and that a row dragged with the X
// server's mouse reorders the stored hosts (the tiles then follow the new order).
class AppScreenshotTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::chmod(Runtime.Path().c_str(), 0700);
    const std::string d = Pki.Path().string();
    (void)test::RunCommand("cd '" + d + "' && " + R"(
      printf '[ca]
default_ca = ca_default
[ca_default]
database = index.txt\nnew_certs_dir = .\nserial = serial\n)"
                     R"(default_md = sha256\npolicy = any\nunique_subject = no\n[any]\ncommonName = supplied\n' > ca.cnf
      : > index.txt && echo 01 > serial
      printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n)"
                     R"(extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost\n' > leaf.ext
      openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 3650 \
        -subj '/CN=Orvanta Screenshot Root' -addext basicConstraints=critical,CA:TRUE \
        -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
      for leaf in valid expiring expired; do
        openssl req -newkey rsa:2048 -nodes -keyout $leaf.key -out $leaf.csr -subj /CN=localhost 2>/dev/null
      done
      openssl x509 -req -in valid.csr -CA root.pem -CAkey root.key -CAcreateserial -days 200 -extfile leaf.ext \
        -out valid.pem 2>/dev/null
      openssl x509 -req -in expiring.csr -CA root.pem -CAkey root.key -CAcreateserial -days 10 -extfile leaf.ext \
        -out expiring.pem 2>/dev/null
      openssl ca -batch -config ca.cnf -cert root.pem -keyfile root.key -in expired.csr -out expired.pem \
        -startdate 20240101000000Z -enddate 20250101000000Z -extfile leaf.ext -notext 2>/dev/null
      openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout self.key -out self.pem \
        -days 200 -subj /CN=localhost -addext subjectAltName=DNS:localhost 2>/dev/null
    )");
    for (const char* name : {"valid", "expiring", "expired", "self"})
      Servers.push_back(std::make_unique<test::TOpenSSLServer>(std::vector<std::string>{
          "-cert", d + "/" + name + ".pem", "-key", d + "/" + name + ".key", "-quiet"}));
    THostManager& m = HostManager();
    m.Add("localhost", Servers[0]->Port(), "Valid");
    m.Add("localhost", Servers[1]->Port(), "Expiring");
    m.Add("localhost", Servers[2]->Port(), "Expired");
    m.Add("localhost", Servers[3]->Port(), "Self-signed");
    m.Add("127.0.0.1", Servers[0]->Port(), "Wrong name");
    m.Add("127.0.0.1", Closed.Port(), "Closed port");
    FreeHostManager();
    File = DB().FileName();
    FreeDB();
  }

  // Runs the program at scale on its own X server until every host was checked and shown,
  // and takes the two screenshots.
  void Shoot(int scale) {
    TXvfb x(1024 * scale, 768 * scale);
    TProcess app = Spawn({"HOME=" + Home.Path().string(), "XDG_RUNTIME_DIR=" + Runtime.Path().string(),
                          "DISPLAY=" + x.Display, "QT_QPA_PLATFORM=xcb", "QT_SCALE_FACTOR=" + std::to_string(scale),
                          "SSL_CERT_FILE=" + (Pki.Path() / "root.pem").string(), "LANGUAGE=en",
                          "PATH=/usr/bin:/bin"},
                         Runtime.Path() / "stderr.txt");
    std::string checked = "0";
    for (auto until = std::chrono::steady_clock::now() + 60s;
         checked != "6" && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(100ms);
      try {
        checked = test::RawValue(File, "SELECT COUNT(DISTINCT HOST_ID) FROM CHECK_HISTORY");
      } catch (const std::exception&) {
        // busy while the program writes: ask again
      }
    }
    ASSERT_EQ(checked, "6") << "the program did not check every host";
    ASSERT_EQ(app.WaitExit(10ms), -1) << "the program ended";
    // The window polls the engine every 2 seconds.
    std::this_thread::sleep_for(2500ms);
    const std::filesystem::path dir = std::filesystem::current_path() / "artifacts" / "screenshots";
    std::filesystem::create_directories(dir);
    const std::string suffix = "-" + std::to_string(scale) + "x.png";
    const std::filesystem::path table = dir / ("app-table" + suffix);
    const std::filesystem::path tiles = dir / ("app-tiles" + suffix);
    x.X("import -window root '" + table.string() + "'");
    const std::string geometry = x.X(
        "xdotool getwindowgeometry --shell \"$(xsearch 60 --onlyvisible --name '^Orvanta$' | head -n 1)\" | head -n 3");
    const int left = std::stoi(geometry.substr(geometry.find("X=") + 2));
    const int top = std::stoi(geometry.substr(geometry.find("Y=") + 2));
    const QImage tableImage(QString::fromStdString(table.string()));
    ASSERT_FALSE(tableImage.isNull());

    // The rows' middles, found by their status pictures down the first column (each a disc of
    // the status colour, green, amber or red here, with a white sign inside), below the toolbar
    // whose Add Host icon is green too.
    std::vector<int> rows;
    for (int y = top + 100 * scale, run = -1; y < tableImage.height(); ++y) {
      bool dot = false;
      for (int x = left + 4 * scale; x < left + 30 * scale && !dot; ++x) {
        const QColor c(tableImage.pixel(x, y));
        dot = OfFamily(c, kGreen) || OfFamily(c, kAmber) || OfFamily(c, kRed);
      }
      if (dot && run < 0) run = y;
      if (!dot && run >= 0) {
        rows.push_back((run + y - 1) / 2);
        run = -1;
      }
    }
    ASSERT_EQ(rows.size(), 6u);
    // The last row ("Closed port") dragged by its name above the first one, dropped in the
    // empty part of its host cell: it becomes the first host, stored at once.
    const int rowHeight = rows[1] - rows[0];
    x.X("xdotool mousemove " + std::to_string(left + 60 * scale) + " " + std::to_string(rows[5]) +
        " mousedown 1 sleep 0.2 mousemove " + std::to_string(left + 60 * scale) + " " +
        std::to_string(rows[5] - rowHeight) + " sleep 0.2 mousemove " + std::to_string(left + 400 * scale) + " " +
        std::to_string(rows[0] - rowHeight / 4) + " sleep 0.2 mouseup 1");
    std::string first;
    for (auto until = std::chrono::steady_clock::now() + 10s;
         first != "Closed port" && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(100ms);
      try {
        first = test::RawValue(File, "SELECT DISPLAY_NAME FROM HOST ORDER BY SORT_ORDER, ID LIMIT 1");
      } catch (const std::exception&) {
        // busy while the program writes: ask again
      }
    }
    EXPECT_EQ(first, "Closed port");
    EXPECT_EQ(test::RawValue(File, "SELECT GROUP_CONCAT(DISPLAY_NAME, ',') FROM "
                                   "(SELECT DISPLAY_NAME FROM HOST ORDER BY SORT_ORDER, ID)"),
              "Closed port,Valid,Expiring,Expired,Self-signed,Wrong name");

    // A click on "Expiring" (now the third row) fills the detail panel below the table, which
    // showed "No host selected" before: its header repeats the row's amber C badge and dot.
    const std::filesystem::path detail = dir / ("app-detail" + suffix);
    x.X("xdotool mousemove " + std::to_string(left + 60 * scale) + " " + std::to_string(rows[2]) + " click 1");
    std::this_thread::sleep_for(3000ms);
    x.X("import -window root '" + detail.string() + "'");
    const QImage detailImage(QString::fromStdString(detail.string()));
    ASSERT_FALSE(detailImage.isNull());
    // The panel lies below the table (from about 380 px down); before the click it held no
    // amber at all.
    const int panel = top + 380 * scale;
    EXPECT_GE(CountHue(detailImage, kAmber, panel), 40 * scale * scale);
    EXPECT_GT(CountHue(detailImage, kAmber, panel), CountHue(tableImage, kAmber, panel) * 3 / 2);

    // The tiles page, through its shortcut.
    x.X("xdotool key ctrl+2");
    std::this_thread::sleep_for(1000ms);
    x.X("import -window root '" + tiles.string() + "'");

    // Both pages show the checked statuses: green (OK), amber (expiring) and red (expired,
    // wrong name, unreachable) dots, where before the first check every dot is grey.
    const QImage tilesImage(QString::fromStdString(tiles.string()));
    ASSERT_FALSE(tilesImage.isNull());
    // Below the toolbar and the filter: the table or the tiles, and the detail panel.
    const int body = top + 110 * scale;
    for (const QImage* image : {&tableImage, &tilesImage}) {
      SCOPED_TRACE(image == &tableImage ? "table" : "tiles");
      EXPECT_GE(CountHue(*image, kGreen, body), 40 * scale * scale);
      EXPECT_GE(CountHue(*image, kAmber, body), 40 * scale * scale);
      EXPECT_GE(CountHue(*image, kRed, body), 40 * scale * scale);
    }
    // The click went to the tiles: most of the window's pixels changed.
    int changed = 0;
    for (int y = 0; y < 600 * scale; y += 4)
      for (int xx = 0; xx < 900 * scale; xx += 4)
        changed += tableImage.pixel(left + xx, top + y) != tilesImage.pixel(left + xx, top + y);
    EXPECT_GT(changed, (600 * scale / 4) * (900 * scale / 4) / 4);
    // A check still running may hold the end up to the check timeout (30 s).
    ::kill(app.Pid, SIGTERM);
    EXPECT_EQ(app.WaitExit(45s), 0);
  }

  test::TTempDir Home;
  test::TTempDir Runtime;
  test::TTempDir Pki;
  std::vector<std::unique_ptr<test::TOpenSSLServer>> Servers;
  test::TLoopbackPort Closed;  // held, so that it stays closed
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  std::filesystem::path File;
};

// The tray as a user meets it: an X server with openbox as window manager and, when asked
// for, trayer as tray host; the program starts with a seeded database (closing hides the
// window to the tray) and checks a real server.
class AppTrayTest : public AppProcessTest {
protected:
  void Seed(bool startMinimised) {
    Settings().SetBoolean("MINIMISE_TO_TRAY", true);
    Settings().SetBoolean("START_MINIMISED", startMinimised);
    Settings().Flush();
    FreeSettings();
    FreeDB();
  }
  // Starts the program on the X server (without a session bus, so Qt embeds its icon in
  // the X tray).
  TProcess StartOn(const TXvfb& x) {
    return Spawn({"HOME=" + Home.Path().string(), "XDG_RUNTIME_DIR=" + Runtime.Path().string(),
                  "DISPLAY=" + x.Display, "QT_QPA_PLATFORM=xcb", "LANGUAGE=en", "PATH=/usr/bin:/bin"},
                 Runtime.Path() / "stderr.txt");
  }
  // The program's windows as "id x y width height state" lines: state is the window
  // manager's (Normal, Iconic) or "-" for a window it does not manage. A window that goes
  // away while it is read is left out.
  static std::string Windows(const TXvfb& x) {
    return x.X(R"sh(
    for w in $(xsearch 0 --class orvanta); do
      geometry=$(xdotool getwindowgeometry --shell $w 2>/dev/null) || continue
      eval "$geometry"
      state=$(xprop -id $w WM_STATE 2>/dev/null | sed -n 's/.*window state: //p')
      echo "$w $X $Y $WIDTH $HEIGHT ${state:--} $(xwininfo -id $w | sed -n 's/.*Map State: //p')"
    done)sh");
  }
  // Waits until a line of Windows matches the condition; that line, or "" at the time limit.
  static std::string WaitForWindow(const TXvfb& x, const std::function<bool(const std::string&)>& match) {
    for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;) {
      std::istringstream lines(Windows(x));
      for (std::string line; std::getline(lines, line);)
        if (match(line)) return line;
      std::this_thread::sleep_for(100ms);
    }
    return {};
  }
};

// The main window: the program's one large window (its first size fits the screen's free
// area, so it depends on the screen and the panels).
bool IsMainWindow(const std::string& line) {
  std::istringstream in(line);
  std::string id;
  int left = 0, top = 0, width = 0, height = 0;
  in >> id >> left >> top >> width >> height;
  return width >= 500 && height >= 350;
}

TEST_F(AppTrayTest, TheTrayIconsMenuBringsTheWindowBackAndExits) {
  Seed(false);
  TXvfb x(800, 600);
  test::TWindowManager wm(x);
  TXClient tray(x, "trayer --edge top --align right --widthtype pixel --width 120 --height 24");
  std::this_thread::sleep_for(500ms);
  TProcess app = StartOn(x);
  // The icon: a small window of the program inside trayer's panel at the top right.
  const std::string icon = WaitForWindow(x, [](const std::string& line) {
    std::istringstream in(line);
    std::string id;
    int left = 0, top = 0, width = 0;
    in >> id >> left >> top >> width;
    return left >= 680 && top < 24 && width <= 24;
  });
  ASSERT_FALSE(icon.empty()) << Windows(x);
  const std::string iconId = icon.substr(0, icon.find(' '));
  const std::string main =
      WaitForWindow(x, [](const std::string& l) { return IsMainWindow(l) && l.ends_with("IsViewable"); });
  ASSERT_FALSE(main.empty()) << Windows(x);
  const std::string mainId = main.substr(0, main.find(' '));
  // Closing the window hides it to the tray: the program goes on.
  auto shown = [&](bool viewable) {
    return !WaitForWindow(x, [&](const std::string& l) {
              return l.starts_with(mainId) && l.ends_with("IsViewable") == viewable;
            }).empty();
  };
  // On a loaded machine the window manager can miss the first key press; the key is sent
  // again only while the window is still shown (activating a hidden window would wait forever).
  bool hidden = false;
  for (int attempt = 0; attempt < 3 && !hidden; ++attempt) {
    x.X("timeout 10 xdotool windowactivate --sync " + mainId + " key alt+F4");
    hidden = shown(false);
  }
  EXPECT_TRUE(hidden) << Windows(x);
  ASSERT_EQ(app.WaitExit(10ms), -1) << "closing the window ended the program";
  // The icon's menu (opened by a click): Show, separator, Exit. Show brings the window back.
  // The keys wait for the menu: on a loaded machine it can take longer to come than any fixed
  // pause, and keys pressed before would go elsewhere. A click the loaded machine lost (no
  // menu within 15 s) is made again.
  auto menuItem = [&](int downs) {
    std::string keys;
    for (int i = 0; i < downs; ++i) keys += " Down";
    std::string menu;
    for (int attempt = 0; attempt < 3 && menu.empty(); ++attempt) {
      x.X("xdotool mousemove --window " + iconId + " 11 11 click 1");
      menu = WaitForWindow(x, [&](const std::string& l) {
        return !l.starts_with(iconId) && !l.starts_with(mainId) && l.ends_with("IsViewable");
      });
    }
    ASSERT_FALSE(menu.empty()) << "the icon's menu did not open\n" << Windows(x);
    x.X("xdotool key" + keys + " Return");
  };
  menuItem(1);
  EXPECT_TRUE(shown(true)) << Windows(x);
  // Closed to the tray again, Exit from the icon's menu ends the program while the window is
  // hidden, and leaves a sound database.
  hidden = false;
  for (int attempt = 0; attempt < 3 && !hidden; ++attempt) {
    x.X("timeout 10 xdotool windowactivate --sync " + mainId + " key alt+F4");
    hidden = shown(false);
  }
  ASSERT_TRUE(hidden) << Windows(x);
  menuItem(2);
  EXPECT_EQ(app.WaitExit(45s), 0);
  EXPECT_EQ(test::RawValue(File, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(test::RawValue(File, "SELECT ADDRESS FROM HOST"), "localhost");
  // The icon had its image before it was shown.
  const std::string errors = test::ReadFile(Runtime.Path() / "stderr.txt");
  EXPECT_EQ(errors.find("No Icon set"), std::string::npos) << errors;
}

// One program per data folder: a start from another session (another runtime folder) on the
// same data folder brings the running window back from the task bar and ends, instead of
// checking and writing beside it.
TEST_F(AppTrayTest, AStartFromAnotherSessionBringsTheRunningWindowBack) {
  Seed(false);
  TXvfb x(800, 600);
  test::TWindowManager wm(x);
  TProcess app = StartOn(x);
  const std::string main =
      WaitForWindow(x, [](const std::string& l) { return IsMainWindow(l) && l.ends_with("IsViewable"); });
  ASSERT_FALSE(main.empty()) << Windows(x);
  const std::string mainId = main.substr(0, main.find(' '));
  const auto inState = [&](const char* state) {
    return !WaitForWindow(x, [&](const std::string& l) {
              return l.starts_with(mainId + " ") && l.find(std::string(" ") + state + " ") != std::string::npos;
            }).empty();
  };
  x.X("xdotool windowminimize --sync " + mainId);
  ASSERT_TRUE(inState("Iconic")) << Windows(x);

  test::TTempDir otherRuntime;
  ASSERT_EQ(::chmod(otherRuntime.Path().c_str(), 0700), 0);
  TProcess second = Spawn({"HOME=" + Home.Path().string(), "XDG_RUNTIME_DIR=" + otherRuntime.Path().string(),
                           "DISPLAY=" + x.Display, "QT_QPA_PLATFORM=xcb", "LANGUAGE=en", "PATH=/usr/bin:/bin"},
                          otherRuntime.Path() / "stderr.txt");
  EXPECT_EQ(second.WaitExit(10s), 0) << "the second start runs beside the first";
  EXPECT_TRUE(inState("Normal")) << Windows(x);

  ASSERT_EQ(::kill(app.Pid, SIGTERM), 0);
  EXPECT_EQ(app.WaitExit(15s), 0);
  EXPECT_EQ(test::RawValue(File, "PRAGMA integrity_check"), "ok");
}

// Without a tray host a hidden window could never be reached again: starting minimised
// leaves a window the window manager holds (minimised), and closing it ends the program.
TEST_F(AppTrayTest, WithoutATrayHostTheUserKeepsAWindow) {
  Seed(true);
  TXvfb x(800, 600);
  test::TWindowManager wm(x);
  TProcess app = StartOn(x);
  const std::string main = WaitForWindow(x, [](const std::string& l) {
    return IsMainWindow(l) && (l.find(" Iconic ") != std::string::npos || l.find(" Normal ") != std::string::npos);
  });
  ASSERT_FALSE(main.empty()) << Windows(x);
  const std::string mainId = main.substr(0, main.find(' '));
  // A loaded window manager can miss the key: it is sent again while the program runs.
  int code = -1;
  for (int attempt = 0; attempt < 3 && code == -1; ++attempt) {
    x.X("timeout 10 xdotool windowactivate --sync " + mainId + " key alt+F4");
    code = app.WaitExit(15s);
  }
  EXPECT_EQ(code, 0) << Windows(x);
  EXPECT_EQ(test::RawValue(File, "PRAGMA integrity_check"), "ok");
}

TEST_F(AppScreenshotTest, TableAndTilesShowTheCheckedStatusesAtScaleOne) { Shoot(1); }

TEST_F(AppScreenshotTest, TableAndTilesShowTheCheckedStatusesAtScaleTwo) { Shoot(2); }

}  // namespace
}  // namespace orv
