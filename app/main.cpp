// The program: the single-instance gate, the engine's singletons created on first use,
// the main window, the event loop, and the shut-down in reverse order.
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "engine/AppInstance.h"
#include "engine/Common.Lang.h"
#include "engine/Core.AutoStart.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "engine/General.KeptFile.h"
#include "engine/OSUtil.h"
#include "ui/GUI.AboutForm.h"
#include "ui/GUI.FormTranslate.h"
#include "ui/GUI.Main.h"

namespace {

// SIGTERM, SIGINT and SIGHUP end the event loop like the Exit command, so that the worker is
// stopped and the database closed properly (a session that ends sends SIGTERM and SIGHUP, a
// closed terminal SIGHUP).
int gSignalPipe[2] = {-1, -1};
// The program ends for a signal, or because its display went away: nobody is there to answer
// a message.
bool gNobodyAnswers = false;
// The end's work (EndChecks) is done, or under way.
bool gChecksEnded = false;

void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

void OnBrokenPipe(int) {}

// A write to a peer that has gone (the X server's socket once the display goes away, a
// child's pipe) fails with EPIPE, which its caller handles, instead of ending the program
// before its end's work. Caught rather than ignored: a program started from here (a restart,
// the browser) gets the default back, as an ignored signal would stay ignored in it.
void CatchBrokenPipes() {
  struct sigaction action {};
  action.sa_handler = OnBrokenPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &action, nullptr);
}

void InstallQuitSignals(QApplication& app) {
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char buffer[16];
    while (::read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
    }
    gNobodyAnswers = true;
    QApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

// What every end of the program does once its window is done, whichever way it ends (Exit, the
// window closed, a signal, a restart, an import that cannot be settled, the display gone): the
// worker is stopped before anything it uses goes away, and check results another program's
// lock keeps waiting are stored if the lock has gone. The end waits for no lock; what cannot be
// stored by then is lost with the program. That is said on standard error, and in a message
// box when the user is there to read it (not after a signal, such as a session that ends sends,
// nor once the display has gone).
void EndChecks() {
  using namespace orv;
  if (gChecksEnded) return;
  gChecksEnded = true;
  try {
    HostManager().StopChecking();
    std::string why;
    const size_t lost = HostManager().StoreWaitingResultsAtEnd(why);
    if (lost == 0) return;
    const std::string lines[] = {LangFormat("Check results cannot be saved: %s", {why}),
                                 LangFormat("Check results lost as Orvanta ends: %d", {static_cast<int32_t>(lost)})};
    for (const std::string& line : lines) std::fprintf(stderr, "Orvanta: %s\n", line.c_str());
    if (!gNobodyAnswers) QMessageBox::warning(nullptr, "Orvanta", QString::fromStdString(lines[0] + "\n" + lines[1]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Orvanta: %s\n", e.what());
  }
}

// Qt (and Xlib under it) ends the process with exit(1) when the display goes away (the X server
// ended with the session): the end's work is done then too, with nobody there to answer.
// Registered after the engine's objects were made, so it runs before they go. The process then
// ends at once, with that code: the library's own objects would go next, while its threads
// still run on them, which crashes the program at random (a core dump, a crash report) after
// all it keeps is stored.
void EndChecksAtExit() {
  if (gChecksEnded) return;
  gNobodyAnswers = true;
  // The window is left as the display left it: the engine no longer tells it anything.
  orv::HostManager().SetOnCheckingChanged({});
  EndChecks();
  std::fflush(nullptr);
  std::_Exit(1);
}

// Starts the program again once this one has done its end; a new program that cannot be
// started is told, and this one ends all the same. The exit code: 0, or 1 when none started.
int Restart() {
  using namespace orv;
  try {
    GOSUtil().RestartApplication();
    return 0;
  } catch (const std::exception& e) {
    const std::string message = LangFormat("Orvanta cannot restart: %s", {std::string(e.what())});
    std::fprintf(stderr, "Orvanta: %s\n", message.c_str());
    QMessageBox::critical(nullptr, "Orvanta", QString::fromStdString(message));
    return 1;
  }
}

int Run(QApplication& app) {
  using namespace orv;
  // Reading START_MINIMISED is the first use of the settings: it opens (or creates) the
  // database and selects the interface language.
  const bool startMinimised = Settings().GetBoolean(kStartMinimised);
  (void)DB();
  // Qt's own texts (standard buttons, file dialogs, shortcut names) in the same language.
  InstallQtTranslations(Lang().CurrLang());

  InstallQuitSignals(app);
  TfmMain fmMain;
  std::atexit(EndChecksAtExit);
  QPointer<TfmMain> window(&fmMain);
  GAppInstance->SetOnSecondInstance([window](const TAppInstanceParams&, const TSecondInstanceAnswerPtr& answer) {
    // Runs on the guard's listener thread, which has told the later start that its command
    // line came: the window is reached on its own thread, which answers once it is in front
    // (while that thread is busy, the later start ends without waiting for it).
    QMetaObject::invokeMethod(
        qApp,
        [window, answer] {
          if (!window) return;
          window->ShowAndActivate();
          answer->Taken();
        },
        Qt::QueuedConnection);
  });
  if (!startMinimised)
    fmMain.show();
  else if (!CanHideToTray())
    fmMain.showMinimized();  // without a tray icon a hidden window could not be reached again
  int code = QApplication::exec();
  GAppInstance->SetOnSecondInstance({});
  EndChecks();
  // A signal that came meanwhile ends the program without a new one: the session is ending.
  if (fmMain.RestartAsked() && !gNobodyAnswers) code = Restart();
  return code;
}

// A start that fails (a data folder another process holds or whose lock file cannot be
// used, an interrupted import that cannot be undone, a database that cannot be opened or is
// not this version's) is told on the screen, where the user looks, as well as on standard
// error.
void ShowStartError(const char* message) {
  std::fprintf(stderr, "Orvanta: %s\n", message);
  try {
    orv::InstallQtTranslations(orv::Lang().CurrLang());
  } catch (const std::exception&) {
    // Qt's buttons in English then.
  }
  QMessageBox::critical(nullptr, "Orvanta", QString::fromUtf8(message));
}

// The application's icon, drawn at the sizes task bars, window frames and switchers ask for:
// on X11 window managers read the pixels themselves (_NET_WM_ICON), so an SVG alone would
// give them nothing.
QIcon ApplicationIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128})
    icon.addPixmap(QPixmap::fromImage(orv::DrawMainIcon(size, size)));
  return icon;
}

void FreeEngine() {
  using namespace orv;
  DoneAutoStart();
  FreeHostManager();
  FreeSettings();
  FreeDB();
  FreeOSUtil();
  FreeLang();
  DoneAppInstance();
}

}  // namespace

int main(int argc, char** argv) {
  // The program's own paths, taken before anything can replace its file (an update while it
  // runs) or change the working folder: the single-instance guard goes by the file's real path, a
  // restart and the login item by the path it was started by.
  (void)orv::ExecutablePath();
  (void)orv::StartedProgramPath();
  // scripts/uninstall asks the installed program, before it removes it, which of the user's
  // autostart entries start it, so that the removal judges them by the program's own rule. The
  // answer comes before Qt starts: no display is needed, and no data folder or running copy is
  // touched.
  if (argc == 2 && std::string_view(argv[1]) == orv::kAutoStartQuery) {
    const std::string answer = orv::AutoStartQueryAnswer(orv::TAutoStart());
    const bool told = std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size();
    return std::fflush(stdout) == 0 && told ? 0 : 1;
  }
  // No file written for the user (a report saved by a link to it) replaces the program that runs.
  const orv::TOwnFile program(orv::TOwnFileKind::Program, orv::ExecutablePath());
  CatchBrokenPipes();
  std::setlocale(LC_ALL, "");
  QApplication app(argc, argv);
  QApplication::setApplicationName("Orvanta");
  QApplication::setApplicationDisplayName("Orvanta");
  QApplication::setApplicationVersion(ORV_VERSION);
  // The name of the menu entry (orvanta.desktop) that installs with the program: on Wayland
  // it is the windows' app id, which ties them to the entry; on X11 the entry's
  // StartupWMClass is the window class, the application name.
  QGuiApplication::setDesktopFileName("orvanta");
  QApplication::setWindowIcon(ApplicationIcon());

  const std::vector<std::string> arguments(argv, argv + argc);
  int code = 0;
  try {
    orv::InitAppInstance(arguments);
    orv::InitAutoStart();
    if (orv::GAppInstance && orv::GAppInstance->IsFirstInstance()) code = Run(app);
  } catch (const std::exception& e) {
    // The program is ending, however long its message stays: a later start that comes
    // meanwhile is answered so at once, and says why it did nothing, rather than hand over its
    // command line to a program that will never act on it.
    if (orv::GAppInstance) orv::GAppInstance->SetOnSecondInstance({});
    ShowStartError(e.what());
    code = 1;
  }
  FreeEngine();
  return code;
}
